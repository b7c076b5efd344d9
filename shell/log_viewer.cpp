#include "shell/log_viewer.h"

#include <string>
#include <vector>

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
// from x 8 (the frame's right edge starts at x 637).
constexpr int16_t kFirstRow = 10;
constexpr size_t kPageRows = 28;
constexpr size_t kRowWidth = 78;
const char* const kContinuation = "  ";
constexpr size_t kContinuationWidth = kRowWidth - 2;

using Page = std::vector<std::string>;  // its rows, from the top

// The rows a log line takes: the line, and when it is too long, the rest on the rows
// below, indented by two, broken at a blank where one is near the end.
std::vector<std::string> rowsOf(const std::string& line) {
    std::vector<std::string> rows;
    size_t start = 0;
    do {
        const size_t avail = rows.empty() ? kRowWidth : kContinuationWidth;
        std::string piece;
        size_t next;
        if (line.size() - start <= avail) {
            piece = line.substr(start);
            next = line.size();
        } else {
            const size_t blank = line.rfind(' ', start + avail);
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
        rows.push_back(rows.empty() ? piece : kContinuation + piece);
        start = next;
    } while (start < line.size());
    return rows;
}

// Each engagement on pages of its own: the lines up to its EOF marker (not shown),
// as many screens as they fill. The line at which the file ends is not shown either.
std::vector<Page> readPages(platform::dos::File& log) {
    std::vector<Page> pages;
    while (!platform::dos::eofText(log)) {
        pages.emplace_back();
        std::string line = platform::dos::readLine(log);
        while (line.find("EOF") == std::string::npos && !platform::dos::eofText(log)) {
            for (const std::string& row : rowsOf(line)) {
                if (pages.back().size() == kPageRows) pages.emplace_back();
                pages.back().push_back(row);
            }
            line = platform::dos::readLine(log);
        }
    }
    return pages;
}

// Shows the page and waits for a key at its foot.
void showPage(const std::vector<Page>& pages, size_t n) {
    screen::pen.textLineY = kFirstRow;
    screen::clearScreen();
    screen::drawFrame();
    screen::pen.foreColour = 6;
    for (const std::string& row : pages[n]) screen::writeText(8, screen::pen.textLineY, row);
    screen::pen.foreColour = 11;
    screen::writeText(10, 460, "Any key to continue");
    screen::pen.foreColour = 5;
    screen::writeTextRight(620, 460,
                           std::string(n > 0 ? "PgUp back   " : "") + "page " +
                               std::to_string(n + 1) + " of " + std::to_string(pages.size()));
    editors::input.lastKey = editors::readKeyCode();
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
    const std::vector<Page> pages = readPages(log);
    platform::dos::closeChecked(log);
    // Esc leaves, PgUp goes a page back, any other key on; past the last page, out.
    editors::input.lastKey = editors::key::kSpace;
    size_t n = 0;
    while (n < pages.size() && editors::input.lastKey != editors::key::kEsc) {
        showPage(pages, n);
        if (editors::input.lastKey != editors::key::kPgUp)
            ++n;
        else if (n > 0)
            --n;
    }
    screen::popColours();
}

void deleteLogFile() {
    // A failed deletion is ignored; the menu stops offering the log either way.
    platform::dos::deleteFile(kLogFile);
    battle::files.logExists = false;
}

}  // namespace shell
