// The main menu with the screen frame and status lines.
#pragma once

#include <cstdint>
#include <string>

namespace shell {

void mainMenuLoop();
int16_t runMainMenu(const std::string& flags);
void drawFrameAndStatus(bool showStatus);

}  // namespace shell
