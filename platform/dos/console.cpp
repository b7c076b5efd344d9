// Console output as the run-time library's screen unit does it: character and
// attribute cells written straight into page 0 of the text screen at the BIOS
// cursor, or through the video BIOS teletype when direct video is off.
#include "platform/dos/console.h"

#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/bios/bios.h"
#include "platform/dos/files.h"
#include "platform/dos/runtime.h"
#include "platform/pc/clock.h"
#include "platform/pc/io.h"
#include "platform/pc/speaker.h"
#include "platform/pc/timer.h"

namespace platform::dos {

namespace {

constexpr int kColumns = 80;
constexpr int kRows = 25;

bool direct = true;
uint8_t attribute = 0x07;
bool toStdout = false;

void cursor(int& column, int& row) {
    uint16_t pos = pc::biosPeekWord(bios::kBdaCursorPos);
    column = pos & 0xff;
    row = pos >> 8;
    if (column >= kColumns) column = kColumns - 1;
    if (row >= kRows) row = kRows - 1;
}

void setCursor(int column, int row) {
    bios::Registers r;
    r.setAh(0x02);
    r.bx = 0;
    r.dx = uint16_t(row << 8 | column);
    bios::int10(r);
}

void scrollUp() {
    for (int offset = 0; offset < (kRows - 1) * kColumns * 2; offset += 2)
        pc::textPokeWord(uint16_t(offset), pc::textPeekWord(uint16_t(offset + kColumns * 2)));
    const uint16_t blank = uint16_t(attribute << 8 | ' ');
    for (int c = 0; c < kColumns; ++c)
        pc::textPokeWord(uint16_t(((kRows - 1) * kColumns + c) * 2), blank);
}

void beep() {
    pc::sound(800);
    pc::delayMs(100);
    pc::nosound();
}

void writeDirect(std::string_view text) {
    int column, row;
    cursor(column, row);
    for (char ch : text) {
        const auto c = static_cast<uint8_t>(ch);
        switch (c) {
            case '\r':
                column = 0;
                break;
            case '\n':
                ++row;
                break;
            case 8:
                if (column > 0) --column;
                break;
            case 7:
                beep();
                break;
            default:
                pc::textPokeWord(uint16_t((row * kColumns + column) * 2),
                                 uint16_t(attribute << 8 | c));
                if (++column >= kColumns) {
                    column = 0;
                    ++row;
                }
                break;
        }
        if (row >= kRows) {
            scrollUp();
            row = kRows - 1;
        }
    }
    setCursor(column, row);
}

void writeTeletype(std::string_view text) {
    for (char ch : text) {
        bios::Registers r;
        r.ax = uint16_t(0x0e00 | static_cast<uint8_t>(ch));
        r.bx = attribute;
        bios::int10(r);
    }
}

int writeStdout(std::string_view text) {
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) {
        std::clearerr(stdout);
        return kWriteError;
    }
    // Flushed at once, so that a full disk or a closed pipe is seen at this write.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::clearerr(stdout);
        return kWriteError;
    }
    return 0;
}

}  // namespace

int consoleWrite(std::string_view text) {
    if (toStdout) return writeStdout(text);
    if (direct)
        writeDirect(text);
    else
        writeTeletype(text);
    return 0;
}

void consoleWriteLine(std::string_view text) {
    std::string line(text);
    // Standard output is read on this system, where a line ends in LF alone.
    line += toStdout ? "\n" : "\r\n";
    if (consoleWrite(line) != 0) runErrorStop(kWriteError, "write", "console");
}

void consoleGotoXY(int column, int row) {
    // As the screen unit does, a position off the screen leaves the cursor alone.
    if (column < 1 || column > kColumns || row < 1 || row > kRows) return;
    setCursor(column - 1, row - 1);
}

int consoleWhereX() {
    int column, row;
    cursor(column, row);
    return column + 1;
}

int consoleWhereY() {
    int column, row;
    cursor(column, row);
    return row + 1;
}

void setDirectVideo(bool on) {
    direct = on;
}
bool directVideo() {
    return direct;
}
void setTextAttr(uint8_t attr) {
    attribute = attr;
}

void setConsoleToStdout(bool on) {
    toStdout = on;
    // A closed pipe must show as a failed write, not end the program by a signal.
    if (on) ::signal(SIGPIPE, SIG_IGN);
}

}  // namespace platform::dos
