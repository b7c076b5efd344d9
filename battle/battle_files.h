// The program's own files: the battle file (koven.sav, and koven.tmp, the battle
// run's safety copy) and the settings file KOVEN.CFG, with the presence flags that
// decide which file commands the main menu offers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace battle {

constexpr size_t kBattleFileSize = 2716;

struct SimSettings {
    int16_t engineBoostPercent = 0;
    std::string engineBoostText = "0";
    bool scottyBonus = false;
};
// What the program knows of its own files: the settings read from KOVEN.CFG, which
// files are there, and a line for the status area about them (a battle file that
// was not loaded, a leftover that could not be removed); the main menu shows it once.
struct FileState {
    SimSettings settings;
    bool savedBattleExists = false;
    bool logExists = false;
    std::string notice;
    // What just happened, for the player (a prepared battle, a load, a battle's
    // outcome): lines the main menu shows once above the status lines.
    std::vector<std::string> feedback;
};
extern FileState files;

// A failed save leaves the file that was there before untouched: the new file is
// written beside it and put in place only when it is complete. The saved battle
// (not the battle run's copy) keeps the file it replaces as koven.bak.
void saveBattle(const std::string& name);
// Reads the whole file first: one of the wrong size, or one that cannot be read,
// leaves the battle in memory as it was, sets files.notice and gives false.
bool loadBattle(const std::string& name);
// The ships of the battle a file holds, without loading it: -1 when it cannot be
// loaded (missing, cut off or damaged).
int shipsInBattleFile(const std::string& name);
// The saved battle goes to koven.bak, so that one key never loses it.
void deleteSavedBattle(const std::string& name);
// Reads the settings and the presence flags; first it repairs what a run that was
// cut off left behind (a battle file between its renames, stale scratch files).
void readSettings();
// The value of the n-th run of decimal digits in the text, 0 when there are fewer.
int32_t nthNumber(const std::string& text, int n);

}  // namespace battle
