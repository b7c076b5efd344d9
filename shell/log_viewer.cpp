#include "shell/log_viewer.h"

#include <string>

#include "battle/battle_files.h"
#include "editors/input.h"
#include "platform/dos/files.h"
#include "platform/dos/runtime.h"
#include "screen/draw.h"
#include "screen/frame.h"

namespace shell {

namespace {

const char* const kLogFile = "koven.log";

// The text operations do not clip, so the viewer keeps every row on the screen and
// inside the frame: a page holds 28 rows (10 to 442), a row at most 78 characters
// from x 8 (the frame's right edge starts at x 637). A longer line goes on on the
// rows below, indented by two, broken at a blank where one is near the end.
constexpr int16_t kFirstRow = 10;
constexpr int16_t kLastRow = 442;
constexpr size_t kRowWidth = 78;
const char* const kContinuation = "  ";
constexpr size_t kContinuationWidth = kRowWidth - 2;

void startPage() {
    screen::pen.textLineY = kFirstRow;
    screen::clearScreen();
    screen::drawFrame();
    screen::pen.foreColour = 6;
}

// Waits for a key at the foot of a page; true when the user asked to stop (Esc).
bool endPage() {
    screen::pen.foreColour = 11;
    screen::writeText(10, 460, "Any key to continue");
    editors::input.lastKey = editors::readKeyCode();
    return editors::input.lastKey == editors::key::kEsc;
}

// Shows one log line, continued on further rows (and pages) when it is too long.
// False when the user left the viewer at a page break.
bool showLine(const std::string& line) {
    size_t start = 0;
    bool first = true;
    while (true) {
        if (screen::pen.textLineY > kLastRow) {
            if (endPage()) return false;
            startPage();
        }
        size_t avail = first ? kRowWidth : kContinuationWidth;
        std::string piece;
        size_t next;
        if (line.size() - start <= avail) {
            piece = line.substr(start);
            next = line.size();
        } else {
            size_t blank = line.rfind(' ', start + avail);
            if (blank != std::string::npos && blank > start + avail / 2) {
                piece = line.substr(start, blank - start);
                while (!piece.empty() && piece.back() == ' ') piece.pop_back();
                next = line.find_first_not_of(' ', blank);
                if (next == std::string::npos) next = line.size();
            } else {
                piece = line.substr(start, avail);
                next = start + avail;
            }
        }
        screen::writeText(8, screen::pen.textLineY, first ? piece : kContinuation + piece);
        first = false;
        start = next;
        if (start >= line.size()) return true;
    }
}

}  // namespace

void viewLog() {
    screen::pushColours();
    screen::clearScreen();
    screen::drawFrame();
    platform::dos::File log;
    if (platform::dos::openFile(log, kLogFile, platform::dos::OpenMode::read) != 0) {
        screen::pen.foreColour = 11;
        screen::writeText(50, 50, "There is no logfile to view");
        editors::input.lastKey = editors::readKeyCode();
        screen::popColours();
        return;
    }
    log.textMode = true;
    editors::input.lastKey = editors::key::kSpace;
    bool leaving = false;
    while (!leaving && !platform::dos::eofText(log) &&
           editors::input.lastKey != editors::key::kEsc) {
        startPage();
        std::string line = platform::dos::readLine(log);
        while (line.find("EOF") == std::string::npos && !platform::dos::eofText(log)) {
            if (!showLine(line)) {
                leaving = true;
                break;
            }
            line = platform::dos::readLine(log);
        }
        if (!leaving) endPage();
    }
    platform::dos::closeChecked(log);
    screen::popColours();
}

void deleteLogFile() {
    // A failed deletion is ignored; the menu stops offering the log either way.
    platform::dos::deleteFile(kLogFile);
    battle::files.logExists = false;
}

}  // namespace shell
