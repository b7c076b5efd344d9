#include "shell/startup.h"

#include <algorithm>
#include <string>
#include <vector>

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

namespace dos = platform::dos;

// The host game's files that the swap puts aside, in the order it moves them.
struct Move {
    const char* host;
    const char* aside;
};
constexpr Move kMoves[] = {
    {"planets.exe", "planets.kov"}, {"vcr11.dat", "vcr11.kov"}, {"vcrinit.tmp", "vcrinit.kov"}};
constexpr const char* kReplacement = "kovnew.exe";

// The list of the names the swap moves, written before the first rename and removed
// after the last one back: a run that is cut off leaves it, and the next start
// undoes exactly those moves. Without it a .kov name in the directory is not ours.
constexpr const char* kSwapList = "koven.swp";
std::vector<std::string> moved;

bool wasMoved(const std::string& name) {
    return std::find(moved.begin(), moved.end(), name) != moved.end();
}

void readSwapList() {
    moved.clear();
    dos::File f;
    if (dos::openFile(f, kSwapList, dos::OpenMode::read) != 0) return;
    std::string text(4096, '\0');
    size_t got = 0;
    dos::readFile(f, text.data(), text.size(), got);
    dos::closeFile(f);
    text.resize(got);
    // Only the names the swap knows count; anything else in the file is ignored.
    for (const Move& m : kMoves)
        if (text.find(std::string(m.host) + "\r\n") != std::string::npos) moved.push_back(m.host);
    if (text.find(std::string(kReplacement) + "\r\n") != std::string::npos)
        moved.push_back(kReplacement);
}

void writeSwapList() {
    std::string text;
    for (const std::string& name : moved) text += name + "\r\n";
    dos::File f;
    int rc = dos::createFile(f, kSwapList);
    size_t put = 0;
    if (rc == 0) rc = dos::writeFile(f, text.data(), text.size(), put);
    if (rc == 0) rc = dos::syncFile(f);
    if (f.fd >= 0 && dos::closeFile(f) != 0 && rc == 0) rc = dos::kWriteError;
    if (rc != 0) {
        dos::deleteFile(kSwapList);
        dos::runErrorStop(rc, "rewrite", kSwapList);
    }
}

// Puts back what the list says was moved. Every rename refuses to replace, so a
// move that never happened (cut off before it) is skipped by itself.
void undoMoves() {
    // vcr11.dat and vcrinit.tmp are the combat files we wrote, unless the host's own
    // is still in place because the run was cut off before moving it.
    for (const Move& m : kMoves) {
        if (std::string(m.host) == "planets.exe") continue;
        if (!wasMoved(m.host) || dos::nameTaken(m.aside)) dos::deleteFile(m.host);
    }
    // planets.exe is ours only while the host's program is aside (or there was none).
    if (wasMoved(kReplacement) && (!wasMoved("planets.exe") || dos::nameTaken("planets.kov")))
        dos::renameFile("planets.exe", kReplacement);
    for (const Move& m : kMoves)
        if (wasMoved(m.host)) dos::renameFile(m.aside, m.host);
    dos::deleteFile(kSwapList);
    moved.clear();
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
    // A run cut off while the directory was swapped is undone first.
    if (dos::entryKind(kSwapList) == dos::EntryKind::file) {
        readSwapList();
        undoMoves();
    }
    // A .kov name the swap needs that holds something we did not put there would be
    // lost or overwritten: refuse to start, with every file as it was.
    for (const Move& m : kMoves) {
        if (dos::nameTaken(m.host) && dos::nameTaken(m.aside))
            dos::runErrorStop(dos::kAccessDenied, "rename", m.aside);
    }
    // A link under the list's name is replaced when the list is written; a directory
    // or the like is nothing we can write the list into.
    const dos::EntryKind list = dos::entryKind(kSwapList);
    if (list == dos::EntryKind::directory || list == dos::EntryKind::other)
        dos::runErrorStop(dos::kAccessDenied, "rewrite", kSwapList);
    moved.clear();
    for (const Move& m : kMoves)
        if (dos::nameTaken(m.host)) moved.push_back(m.host);
    if (dos::nameTaken(kReplacement)) moved.push_back(kReplacement);
    writeSwapList();
    if (!restoreRegistered) {
        dos::addExitProc(restoreOnExit);
        restoreRegistered = true;
    }
    filesAside = true;
    for (const Move& m : kMoves) dos::renameFile(m.host, m.aside);
    dos::renameFile(kReplacement, "planets.exe");
    dos::deleteFile("path.dat");
}

void restoreHostFiles() {
    undoMoves();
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
