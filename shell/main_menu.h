// The main menu: the commands on the one battle, until the user leaves.
#pragma once

#include <cstdint>
#include <string>

namespace shell {

void mainMenuLoop();
int16_t runMainMenu(const std::string& flags);

}  // namespace shell
