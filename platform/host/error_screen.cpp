#include "platform/host/error_screen.h"

#include <vector>

#include "platform/pc/adapter.h"
#include "platform/pc/io.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/runstate.h"

namespace platform::host {

namespace {

constexpr int kColumns = 80, kRows = 25;
constexpr int kMargin = 2, kWidth = kColumns - 2 * kMargin;
constexpr uint8_t kTitle = 0x4f;   // white on red
constexpr uint8_t kReport = 0x0f;  // bright white
constexpr uint8_t kAdvice = 0x07;  // light grey
constexpr uint8_t kPrompt = 0x0e;  // yellow

// Straight into text memory: the costed accessors reach checkpoints, and one of them
// would end the program with the wrong exit code when the window is closed.
void put(int row, int column, const std::string& text, uint8_t attribute) {
    pc::MachineBlock& m = pc::machine();
    for (size_t i = 0; i < text.size() && column + int(i) < kColumns; ++i) {
        size_t cell = size_t(row * kColumns + column + int(i)) * 2;
        m.text[cell] = uint8_t(text[i]);
        m.text[cell + 1] = attribute;
    }
}

// Breaks text into lines of at most width characters at blanks, keeping a quoted
// command on one line when it fits; a word longer than a line is cut.
std::vector<std::string> wrap(const std::string& text, size_t width) {
    std::vector<std::string> words;
    bool quoted = false;
    for (char c : text) {
        if (c == ' ' && !quoted) {
            if (!words.empty() && !words.back().empty()) words.emplace_back();
            continue;
        }
        if (words.empty()) words.emplace_back();
        if (c == '"') quoted = !quoted;
        words.back() += c;
    }
    std::vector<std::string> lines;
    std::string line;
    for (std::string word : words) {
        while (word.size() > width) {
            if (!line.empty()) lines.push_back(line);
            line.clear();
            lines.push_back(word.substr(0, width));
            word.erase(0, width);
        }
        if (word.empty()) continue;
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            lines.push_back(line);
            line.clear();
        }
        line += (line.empty() ? "" : " ") + word;
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace

void drawErrorScreen(const std::string& programName, const std::string& report,
                     const std::string& advice) {
    pc::setVideoMode(0x03, false);
    put(1, 0, std::string(kColumns, ' '), kTitle);
    put(1, kMargin, programName + " has stopped", kTitle);
    int row = 3;
    for (const std::string& line : wrap(report, kWidth)) put(row++, kMargin, line, kReport);
    ++row;
    for (const std::string& line : wrap(advice, kWidth)) {
        if (row >= kRows - 3) break;
        put(row++, kMargin, line, kAdvice);
    }
    // The exit code is for scripts, which read the exit status; a player needs none.
    put(kRows - 2, kMargin, "Press a key or close the window to end.", kPrompt);
    pc::noteFrameChanged();
}

void showErrorScreen(const std::string& programName, const std::string& report,
                     const std::string& advice) {
    // Keys pressed before the screen came are not an answer to it.
    pc::biosPokeWord(pc::kKbdHead, pc::biosPeekWord(pc::kKbdTail));
    drawErrorScreen(programName, report, advice);
    for (;;) {
        uint32_t seen = pc::keyEventCount();
        if (pc::biosPeekWord(pc::kKbdHead) != pc::biosPeekWord(pc::kKbdTail) ||
            pc::shutdownRequested())
            return;
        pc::waitForKeyEvent(seen, 50000000);
    }
}

}  // namespace platform::host
