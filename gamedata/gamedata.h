// The sample game data: our own hull, engine, beam and torpedo files (names and figures invented
// for koven, in the host game's record layouts, formats/tables.h) and a complete demo directory.
#pragma once

#include <string>

namespace gamedata {

// The file images, the same bytes on every call.
std::string hullSpecBytes();
std::string engineSpecBytes();
std::string beamSpecBytes();
std::string torpSpecBytes();
// The prepared battle of the demo directory, in the battle-file layout (2716 bytes).
std::string demoBattleBytes();
// The host game's vcr11.dat of the demo directory: one combat of two demo ships.
std::string demoCombatBytes();

// A file of dir that holds a game and that writing there would overwrite (names
// matched without regard to case, as koven matches them): the four tables, and for
// a demo directory also the battle, the settings and the game's programs and combat
// files. Empty when there is none (or dir does not exist); error says why dir
// could not be read.
std::string gameFileIn(const std::string& dir, bool demo, std::string& error);

// Writes the four game data files into dir (made when missing). Returns an
// error text, empty on success.
std::string writeSpecFiles(const std::string& dir);
// The four files and everything else a playable game directory needs: kovnew.exe
// and vcr.exe are stand-ins naming kovnew and koven-vcr (vcr.exe only when the
// viewer's path holds it), planets.exe a small DOS program.
std::string writeDemo(const std::string& dir, const std::string& viewer);

}  // namespace gamedata
