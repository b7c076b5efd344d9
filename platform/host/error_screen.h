// The run-time error stop as a player in front of the window sees it: the report
// and what to do on the text screen, until a key or the window's close.
#pragma once

#include <string>

namespace platform::host {

// Puts the report, the advice (wrapped) and how to end on the text screen.
void drawErrorScreen(const std::string& programName, const std::string& report,
                     const std::string& advice);
// Draws the screen and waits for a key, the window's close or a signal. Touches the
// machine directly, never through a key wait: nothing scripted is typed into it.
void showErrorScreen(const std::string& programName, const std::string& report,
                     const std::string& advice);

}  // namespace platform::host
