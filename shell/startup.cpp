#include "shell/startup.h"

#include <strings.h>

#include <string>

#include "battle/battle_files.h"
#include "battle/records.h"
#include "platform/dos/files.h"
#include "platform/dos/runtime.h"
#include "screen/draw.h"
#include "screen/title.h"
#include "screen/vga_screen.h"
#include "shell/main_menu.h"
#include "spectables/spectables.h"

namespace shell {

namespace {

bool filesAside = false;
bool restoreRegistered = false;

void renameQuietly(const char* from, const char* to) {
    platform::dos::renameFile(from, to);
}
void deleteQuietly(const char* name) {
    platform::dos::deleteFile(name);
}

// Whatever ends the program once the directory is swapped (an error stop, a closed
// window, a signal, an ended key script) puts the host game's files back.
void restoreOnExit() {
    if (filesAside) restoreHostFiles();
}

bool isTable(const std::string& file) {
    for (const char* table : {"hullspec.dat", "engspec.dat", "beamspec.dat", "torpspec.dat"})
        if (strcasecmp(file.c_str(), table) == 0) return true;
    return false;
}

// What a player can do about an error stop, next to its report.
std::string adviceFor(int errorNumber, const std::string& file) {
    namespace dos = platform::dos;
    if (isTable(file) && errorNumber == dos::kFileNotFound)
        return "koven runs in the game's directory, beside the game's hullspec.dat, "
               "engspec.dat, beamspec.dat and torpspec.dat; \"koven-gamedata --demo DIR\" "
               "makes a sample one to try it in.";
    if (isTable(file) && errorNumber == dos::kReadError)
        return file +
               " is shorter than the game's own: it is damaged. Copy it again from the "
               "game, or try koven in a sample directory made by \"koven-gamedata --demo DIR\".";
    if (errorNumber == dos::kAccessDenied)
        return "koven keeps its settings, saved battles and log in the game's directory and "
               "renames the game's files while it runs: the directory and its files must be "
               "writable.";
    if (errorNumber == dos::kWriteError) return "The disk may be full.";
    return "";
}

}  // namespace

bool hostFilesAside() {
    return filesAside;
}

void moveHostFilesAside() {
    // Every rename refuses to replace, so a directory left swapped by a run that
    // never reached its shutdown stays as it is and is repaired by this run's end.
    renameQuietly("planets.exe", "planets.kov");
    renameQuietly("vcr11.dat", "vcr11.kov");
    renameQuietly("vcrinit.tmp", "vcrinit.kov");
    renameQuietly("kovnew.exe", "planets.exe");
    deleteQuietly("path.dat");
    filesAside = true;
    if (!restoreRegistered) {
        platform::dos::addExitProc(restoreOnExit);
        restoreRegistered = true;
    }
}

void restoreHostFiles() {
    deleteQuietly("vcr11.dat");
    deleteQuietly("vcrinit.tmp");
    renameQuietly("planets.exe", "kovnew.exe");
    renameQuietly("planets.kov", "planets.exe");
    renameQuietly("vcr11.kov", "vcr11.dat");
    renameQuietly("vcrinit.kov", "vcrinit.tmp");
    filesAside = false;
}

int kovenMain() {
    platform::dos::setErrorAdvisor(adviceFor);
    platform::dos::randomize();
    // The tables and the settings before the title: a directory koven cannot run in
    // says so at once, and the tables are read before anything is written there.
    spectables::loadHullSpecs();
    spectables::loadEngineSpecs();
    spectables::loadHullNames();
    spectables::loadBeamSpecs();
    spectables::loadTorpSpecs();
    battle::readSettings();
    screen::enterGraphicsMode();
    drawFrameAndStatus(false);
    screen::runTitleScreen();
    screen::clearScreen();
    drawFrameAndStatus(false);
    moveHostFilesAside();
    battle::makeBattleEmpty();
    mainMenuLoop();
    screen::enterTextMode();
    restoreHostFiles();
    return 0;
}

}  // namespace shell
