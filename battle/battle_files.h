// The program's own files: the battle file (koven.sav, and koven.tmp, the battle
// run's safety copy) and the settings file KOVEN.CFG, with the presence flags that
// decide which file commands the main menu offers.
#pragma once

#include <cstdint>
#include <string>

namespace battle {

constexpr size_t kBattleFileSize = 2716;

struct SimSettings {
    int16_t engineBoostPercent = 0;
    std::string engineBoostText = "0";
    bool scottyBonus = false;
};
extern SimSettings simSettings;
extern bool savedBattleExists;
extern bool logExists;

// A failed save leaves the file that was there before untouched: the new file is
// written beside it and put in place only when it is complete.
void saveBattle(const std::string& name);
void loadBattle(const std::string& name);
void deleteSavedBattle(const std::string& name);
void readSettings();
// The value of the n-th run of decimal digits in the text, 0 when there are fewer.
int32_t nthNumber(const std::string& text, int n);

}  // namespace battle
