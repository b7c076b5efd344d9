#include "shell/startup.h"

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
    platform::dos::randomize();
    screen::enterGraphicsMode();
    drawFrameAndStatus(false);
    screen::runTitleScreen();
    screen::clearScreen();
    drawFrameAndStatus(false);
    battle::readSettings();
    spectables::loadHullSpecs();
    spectables::loadEngineSpecs();
    spectables::loadHullNames();
    spectables::loadBeamSpecs();
    spectables::loadTorpSpecs();
    moveHostFilesAside();
    battle::makeBattleEmpty();
    mainMenuLoop();
    screen::enterTextMode();
    restoreHostFiles();
    return 0;
}

}  // namespace shell
