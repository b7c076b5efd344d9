#include "shell/startup.h"

#include <strings.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "battle/battle_files.h"
#include "battle/records.h"
#include "combat/combat_record.h"
#include "platform/dos/files.h"
#include "platform/dos/runtime.h"
#include "platform/host/user_settings.h"
#include "screen/draw.h"
#include "screen/frame.h"
#include "screen/title.h"
#include "screen/vga_screen.h"
#include "shell/main_menu.h"
#include "spectables/spectables.h"

namespace shell {

namespace {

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
// It also notes the size and time of each file aside and of the combat files a
// battle left, and while a battle runs that it does, so that nothing is taken for
// koven's that koven did not make. (Noted once a battle, not once an engagement: each
// version of the list waits for the disk.)
constexpr const char* kSwapList = "koven.swp";
constexpr const char* kSwapScratch = "koven.sw$";  // the list's next version

// The swap's state: what the list says (the names it moves, the stamps of the files
// aside and of the combat files koven wrote, whether a battle was writing those), what
// went wrong putting the files back, whether the game's files are aside now, and
// whether the exit procedure that puts them back is in place (once a process).
struct Swap {
    std::vector<std::string> moved;
    std::map<std::string, dos::FileStamp> asideStamps;  // by the name aside
    std::map<std::string, dos::FileStamp> madeStamps;
    bool writingCombatFiles = false;
    // One line for each thing that went wrong putting the game's files back.
    std::string restoreProblems;
    bool filesAside = false;
    bool restoreRegistered = false;
};
Swap hostSwap;

bool wasMoved(const std::string& name) {
    return std::find(hostSwap.moved.begin(), hostSwap.moved.end(), name) != hostSwap.moved.end();
}

bool known(const std::string& name) {
    for (const Move& m : kMoves)
        if (name == m.host || name == m.aside) return true;
    return false;
}

// The list ends with this line: the moves begin only once the whole list is on
// disk, so a list without it (cut off while being written) means none was made.
constexpr const char* kSwapListEnd = "end\r\n";

// False when the list is not whole.
bool readSwapList() {
    hostSwap.moved.clear();
    hostSwap.asideStamps.clear();
    hostSwap.madeStamps.clear();
    hostSwap.writingCombatFiles = false;
    dos::File f;
    if (dos::openFile(f, kSwapList, dos::OpenMode::read) != 0) return false;
    std::string text(4096, '\0');
    size_t got = 0;
    dos::readFile(f, text.data(), text.size(), got);
    dos::closeFile(f);
    text.resize(got);
    const std::string end = kSwapListEnd;
    if (text.size() < end.size() || text.compare(text.size() - end.size(), end.size(), end) != 0)
        return false;
    // Only the names the swap knows count; anything else in the file is ignored.
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string kind, name;
        dos::FileStamp stamp;
        words >> kind;
        if ((kind == "aside" || kind == "made") && words >> name >> stamp.size >> stamp.mtimeNs &&
            known(name) && stamp.size >= 0)
            (kind == "aside" ? hostSwap.asideStamps : hostSwap.madeStamps)[name] = stamp;
        else if (kind == "writing")
            hostSwap.writingCombatFiles = true;
        else if ((known(kind) || kind == kReplacement) && !wasMoved(kind))
            hostSwap.moved.push_back(kind);
    }
    return true;
}

// Written aside and put in place in one step, so the list on disk is always whole.
void writeSwapList() {
    std::string text;
    for (const std::string& name : hostSwap.moved) text += name + "\r\n";
    auto stamps = [&](const char* kind, const std::map<std::string, dos::FileStamp>& m) {
        for (const auto& [name, st] : m)
            text += std::string(kind) + " " + name + " " + std::to_string(st.size) + " " +
                    std::to_string(st.mtimeNs) + "\r\n";
    };
    stamps("aside", hostSwap.asideStamps);
    stamps("made", hostSwap.madeStamps);
    if (hostSwap.writingCombatFiles) text += "writing\r\n";
    text += kSwapListEnd;
    dos::File f;
    int rc = dos::createFile(f, kSwapScratch);
    size_t put = 0;
    if (rc == 0) rc = dos::writeFile(f, text.data(), text.size(), put);
    if (rc == 0 && put != text.size()) rc = dos::kWriteError;
    if (rc == 0) rc = dos::syncFile(f);
    if (f.fd >= 0 && dos::closeFile(f) != 0 && rc == 0) rc = dos::kWriteError;
    if (rc == 0) rc = dos::replaceFile(kSwapScratch, kSwapList);
    if (rc != 0) {
        dos::deleteFile(kSwapScratch);
        dos::runErrorStop(rc, "rewrite", kSwapList);
    }
}

// The combat files: a battle is about to write them, then as the battle left them.
void noteCombatFiles(bool written) {
    hostSwap.writingCombatFiles = !written;
    if (written)
        for (const Move& m : kMoves)
            if (std::string(m.host) != "planets.exe")
                hostSwap.madeStamps[m.host] = dos::stampOf(m.host);
    writeSwapList();
}

// What went wrong while putting the game's files back, one line each (the exit code
// says the worst: a file that could not go back, its error; one gone or changed,
// kExitGameFileChanged).

void problem(const std::string& line) {
    std::fprintf(stderr, "koven: %s\n", line.c_str());
    hostSwap.restoreProblems += (hostSwap.restoreProblems.empty() ? "" : "; ") + line;
}

// Puts back what the list says was moved. Every rename refuses to replace, so a
// move that never happened (cut off before it) is skipped by itself. Returns the
// error of the first of the game's files that could not be put back (0: none); the
// list then stays, so that the next start tries again. live: the run that swapped
// the directory ends, holding its lock all along.
int undoMoves(bool live) {
    hostSwap.restoreProblems.clear();
    // A combat file is removed only when it is the one koven wrote (as the list notes
    // it), or koven was cut off while a battle wrote it and the game's own is still aside
    // (so the game, whose program is kovnew meanwhile, cannot have written it), or
    // the run ends that wrote it: then whatever its viewer made of it is koven's too,
    // as the game's own was out of the viewer's reach. Anything else under the name
    // is kept, and named when a game file of that name is waiting to come back or
    // there was none.
    for (const Move& m : kMoves) {
        if (std::string(m.host) == "planets.exe" || !dos::nameTaken(m.host)) continue;
        const auto made = hostSwap.madeStamps.find(m.host);
        const bool cutOffWriting =
            hostSwap.writingCombatFiles && wasMoved(m.host) && dos::nameTaken(m.aside);
        // (The game's own is out of reach while it is aside, or there was none; once
        // back, as after a restore that went only part of the way, it is the game's.)
        const bool ours = live && (dos::nameTaken(m.aside) || !wasMoved(m.host));
        if (ours || (made != hostSwap.madeStamps.end() && dos::stampOf(m.host) == made->second) ||
            cutOffWriting) {
            dos::deleteFile(m.host);
        } else if (!wasMoved(m.host) || dos::nameTaken(m.aside)) {
            problem(std::string(m.host) + " is not the file koven wrote there: it is kept");
        }
    }
    // planets.exe is ours only while the host's program is aside (or there was none).
    if (wasMoved(kReplacement) && (!wasMoved("planets.exe") || dos::nameTaken("planets.kov")))
        dos::renameFile("planets.exe", kReplacement);
    int failed = 0;
    bool changed = false;
    for (const Move& m : kMoves) {
        if (!wasMoved(m.host)) continue;
        const auto noted = hostSwap.asideStamps.find(m.aside);
        if (noted != hostSwap.asideStamps.end()) {
            const dos::FileStamp now = dos::stampOf(m.aside);
            // Gone from aside: fine when the player put it back by hand.
            if (now.size < 0 && dos::stampOf(m.host) != noted->second) {
                problem(std::string("the game's ") + m.host + ", kept aside as " + m.aside +
                        ", is gone");
                changed = true;
            } else if (now.size >= 0 && now != noted->second) {
                problem(std::string("the game's ") + m.host + ", kept aside as " + m.aside +
                        ", was changed while koven ran");
                changed = true;
            }
        }
        const int rc = dos::renameFile(m.aside, m.host);
        if (rc != 0 && dos::nameTaken(m.aside)) {
            problem(std::string("the game's ") + m.host + " could not be put back (error " +
                    std::to_string(rc) + "): it is " + m.aside);
            if (failed == 0) failed = rc;
        }
    }
    if (failed != 0) {
        std::fprintf(stderr, "koven: the next start in this directory tries again (%s)\n",
                     kSwapList);
        return failed;
    }
    dos::deleteFile(kSwapList);
    hostSwap.moved.clear();
    hostSwap.asideStamps.clear();
    hostSwap.madeStamps.clear();
    hostSwap.writingCombatFiles = false;
    return changed ? kExitGameFileChanged : 0;
}

// Whatever ends the program once the directory is swapped (an error stop, a closed
// window, a signal, an ended key script) puts the host game's files back.
void restoreOnExit() {
    if (hostSwap.filesAside) restoreHostFiles();
}

bool isTable(const std::string& file) {
    for (const char* table : {"hullspec.dat", "engspec.dat", "beamspec.dat", "torpspec.dat"})
        if (strcasecmp(file.c_str(), table) == 0) return true;
    return false;
}

// What a player can do about an error stop, next to its report.
std::string adviceFor(int errorNumber, const std::string& file) {
    namespace dos = platform::dos;
    if (isTable(file) && errorNumber == dos::kFileNotFound) {
        std::error_code ec;
        const std::string here = std::filesystem::current_path(ec).string();
        return "The game's tables are not in " + here +
               ". koven runs in the game's directory, beside the game's hullspec.dat, "
               "engspec.dat, beamspec.dat and torpspec.dat: start it with that directory, "
               "\"koven DIR\", or open a file of it (koven.sav, hullspec.dat) with koven in "
               "a file manager. \"koven-gamedata --demo DIR\" makes a sample one to try it in.";
    }
    if (isTable(file) && errorNumber == dos::kReadError)
        return file +
               " is shorter than the game's own: it is damaged. Copy it again from the "
               "game, or try koven in a sample directory made by \"koven-gamedata --demo DIR\".";
    if (errorNumber == dos::kAccessDenied && file.size() > 4 &&
        strcasecmp(file.c_str() + file.size() - 4, ".kov") == 0)
        return "koven puts the game's planets.exe, vcr11.dat and vcrinit.tmp aside under .kov "
               "names while it runs; " +
               file + " is in the way and is not koven's. Move it out of the game's directory.";
    if (errorNumber == dos::kAccessDenied) {
        const dos::EntryKind kind = dos::entryKind(file);
        if (kind == dos::EntryKind::directory || kind == dos::EntryKind::other)
            return file +
                   " is not a file: koven reads and writes only plain files in the "
                   "game's directory. Move it away.";
    }
    if (errorNumber == dos::kAccessDenied)
        return "koven keeps its settings, saved battles and log in the game's directory and "
               "renames the game's files while it runs: the directory and its files must be "
               "writable.";
    if (errorNumber == dos::kWriteError) return "The disk may be full.";
    return "";
}

// One koven a directory: a second would move the first one's files. The lock file
// is never part of the swap, and is removed at the end.
void releaseDirectory() {
    dos::releaseLock();
}

void holdDirectory() {
    std::string heldBy;
    int error = 0;
    const std::string holder = "koven, process " + std::to_string(::getpid()) + "\n";
    if (dos::holdLock(kLockFile, holder, heldBy, error)) {
        dos::addExitProc(releaseDirectory);  // the first registered runs last
        return;
    }
    if (error != 0) dos::runErrorStop(error, "lock", kLockFile);
    dos::stopWithReport("another koven runs in this directory (" +
                            (heldBy.empty() ? std::string("its process is not named") : heldBy) +
                            ")",
                        "One koven at a time can use a game directory: end the other one first.",
                        kExitDirectoryInUse);
}

}  // namespace

void moveHostFilesAside() {
    // A run cut off while the directory was swapped is undone first; one cut off
    // while it rewrote the list leaves the list's next version, which is litter.
    if (dos::entryKind(kSwapScratch) == dos::EntryKind::file) dos::deleteFile(kSwapScratch);
    if (dos::entryKind(kSwapList) == dos::EntryKind::file) {
        if (readSwapList()) {
            undoMoves(false);
        } else {
            dos::deleteFile(kSwapList);
        }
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
    hostSwap.moved.clear();
    hostSwap.asideStamps.clear();
    hostSwap.madeStamps.clear();
    hostSwap.writingCombatFiles = false;
    // A rename keeps a file's size and time: the stamps the files will have aside are
    // taken now, so that the list is written (and waited for on the disk) once.
    for (const Move& m : kMoves) {
        if (!dos::nameTaken(m.host)) continue;
        hostSwap.moved.push_back(m.host);
        hostSwap.asideStamps[m.aside] = dos::stampOf(m.host);
    }
    if (dos::nameTaken(kReplacement)) hostSwap.moved.push_back(kReplacement);
    writeSwapList();
    if (!hostSwap.restoreRegistered) {
        dos::addExitProc(restoreOnExit);
        hostSwap.restoreRegistered = true;
    }
    hostSwap.filesAside = true;
    for (const Move& m : kMoves) dos::renameFile(m.host, m.aside);
    dos::renameFile(kReplacement, "planets.exe");
    dos::deleteFile("path.dat");
    combat::combatFilesNote = noteCombatFiles;
}

int restoreHostFiles() {
    combat::combatFilesNote = nullptr;
    const int failed = undoMoves(true);
    hostSwap.filesAside = false;
    return failed;
}

int kovenMain() {
    platform::dos::setErrorAdvisor(adviceFor);
    holdDirectory();
    platform::dos::randomize();
    // The tables and the settings before the title: a directory koven cannot run in
    // says so at once, and the tables are read before anything is written there.
    spectables::loadHullSpecs();
    spectables::loadEngineSpecs();
    spectables::loadHullNames();
    spectables::loadBeamSpecs();
    spectables::loadTorpSpecs();
    // A directory koven can run in: the desktop entry's next start comes back to it.
    platform::host::rememberGameDirectory();
    battle::readSettings();
    noteSavedBattle();
    screen::enterGraphicsMode();
    screen::drawFrame();
    screen::runTitleScreen();
    screen::clearScreen();
    screen::drawFrame();
    moveHostFilesAside();
    battle::makeBattleEmpty();
    mainMenuLoop();
    screen::enterTextMode();
    // A game file that could not be put back, or that came back changed, is the
    // run's error: the player sees it, and the exit code says it.
    if (const int code = restoreHostFiles()) {
        dos::stopWithReport(
            "Not every one of the game's files came back as it was: " + hostSwap.restoreProblems,
            "Put the game's own copy of each file named back into the game directory.", code);
    }
    return 0;
}

}  // namespace shell
