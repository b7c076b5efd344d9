// Console text output, as the program's run-time library writes it: straight
// into text-mode video memory when direct video is on, through the video BIOS
// teletype when it is off. A program that runs on its own with no screen of its
// own to show (kovnew) writes to standard output instead.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform::dos {

// Writes text at the cursor; CR, LF, BS and BEL act, the screen scrolls at the
// bottom. Returns 0 or a DOS error number (101 when standard output fails).
int consoleWrite(std::string_view text);
// Writes text and a line end (CR LF); a failure ends the program with the run-time
// error stop.
void consoleWriteLine(std::string_view text);
void consoleGotoXY(int column, int row);  // 1-based, as the run-time library counts
int consoleWhereX();
int consoleWhereY();
void setDirectVideo(bool on);
bool directVideo();
void setTextAttr(uint8_t attr);
void setConsoleToStdout(bool on);

}  // namespace platform::dos
