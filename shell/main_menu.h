// The main menu: the commands on the one battle, until the user leaves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "combat/battle_run.h"

namespace shell {

void mainMenuLoop();
int16_t runMainMenu(const std::string& flags);
// At the start: a line for the player on the battle koven.sav holds, and how to load
// it (none when there is none to load).
void noteSavedBattle();
// The lines that tell the player what a battle run came to and where to read it.
std::vector<std::string> battleOutcomeText(const combat::RunSummary& run);

}  // namespace shell
