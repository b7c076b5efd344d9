// The sample game data: our own hull, engine, beam and torpedo files (names and figures invented
// for koven, in the host game's record layouts) and a complete demo directory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gamedata {

// hullspec.dat: 105 records of 60 bytes. Bytes 0-29 the name in capitals padded
// with blanks, then 15 little-endian words at byte 30 + 2k.
constexpr int kHullCount = 105;
constexpr size_t kHullRecordSize = 60;
constexpr size_t kHullNameSize = 30;
constexpr size_t kHullWordsOffset = 30;
enum HullWord : int {
    kHullPicture = 0,
    kHullFuelTank = 1,
    kHullEngines = 2,
    kHullCostMetal = 3,
    kHullCostAlloy = 4,
    kHullCostCrystal = 5,
    kHullCrew = 6,
    kHullPrice = 7,
    kHullMass = 8,
    kHullLevel = 9,
    kHullCargoHold = 10,
    kHullFighterBays = 11,
    kHullTorpTubes = 12,
    kHullBeams = 13,
    kHullReserved = 14,
};

// engspec.dat: 9 records of 66 bytes.
constexpr int kEngineCount = 9;
constexpr size_t kEngineRecordSize = 66;
constexpr size_t kSpecNameSize = 20;      // every record starts with its name
constexpr size_t kEngineCostOffset = 20;  // word
constexpr size_t kEngineTechOffset = 22;  // word
constexpr size_t kEngineFuelOffset = 24;  // 9 x 32-bit: fuel use at speeds 1 to 9

// beamspec.dat: 10 records of 36 bytes.
constexpr int kBeamCount = 10;
constexpr size_t kBeamRecordSize = 36;
constexpr size_t kBeamCostOffset = 20;
constexpr size_t kBeamMetalOffset = 22;
constexpr size_t kBeamCrystalOffset = 24;
constexpr size_t kBeamMassOffset = 26;
constexpr size_t kBeamTechOffset = 28;
constexpr size_t kBeamKillOffset = 32;    // word: kill power (crew)
constexpr size_t kBeamDamageOffset = 34;  // word: damage power

// torpspec.dat: 10 records of 38 bytes.
constexpr int kTorpCount = 10;
constexpr size_t kTorpRecordSize = 38;
constexpr size_t kTorpCostOffset = 20;      // one torpedo
constexpr size_t kLauncherCostOffset = 22;  // one launcher
constexpr size_t kTorpMetalOffset = 24;
constexpr size_t kTorpCrystalOffset = 26;
constexpr size_t kTorpMassOffset = 28;
constexpr size_t kTorpTechOffset = 30;
constexpr size_t kTorpKillOffset = 34;    // word: kill power (crew)
constexpr size_t kTorpDamageOffset = 36;  // word: damage power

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
