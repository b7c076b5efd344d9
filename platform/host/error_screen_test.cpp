/*
 * Draws the error screen on a headless machine and compares it, row by row, with what a player
 * should read. Each test sets up the machine, draws, then splits a dump of the text screen into
 * rows numbered from 0, so the indexes in the checks are screen rows. The colours are not taken
 * from the dump but read from text memory.
 */
#include "platform/host/error_screen.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "platform/host/render.h"
#include "platform/pc/adapter.h"
#include "platform/pc/io.h"
#include "platform/pc/machine.h"
#include "tests/support/testsupport.h"

namespace host = platform::host;
namespace pc = platform::pc;

namespace {

std::vector<std::string> screenLines() {
    std::vector<std::string> lines;
    std::istringstream in(host::textScreenDump(pc::machine()));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Leading blanks stay, so the checks see the margin of two columns; a row of blanks alone gives an
// empty string.
std::string trimmed(const std::string& s) {
    size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? "" : s.substr(0, end + 1);
}

TEST(ErrorScreen, ShowsTheReportTheAdviceWrappedAndHowToEnd) {
    testsupport::useHeadlessMachine();
    pc::setVideoMode(0x12);  // the program was drawing in graphics
    const std::string longWord(90, 'x');
    host::drawErrorScreen("koven", "I/O error 5 (access denied) in create of KOVEN.CFG",
                          "the directory and its files must be writable, and this sentence "
                          "runs on past the end of one line of the screen " +
                              longWord + " end.");
    EXPECT_EQ(pc::machine().vga.mode, 0x03) << "the report is shown on the text screen";
    auto lines = screenLines();
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(trimmed(lines[1]), "  koven has stopped");
    EXPECT_EQ(trimmed(lines[3]), "  I/O error 5 (access denied) in create of KOVEN.CFG");
    // The text width is 80 - 2 * 2 = 76 columns, and this row fills it exactly: 71 characters up
    // to "on", a blank and "past". Only a line above 76 is broken.
    EXPECT_EQ(trimmed(lines[5]),
              "  the directory and its files must be writable, and this sentence runs on past");
    EXPECT_EQ(trimmed(lines[6]), "  the end of one line of the screen");
    EXPECT_EQ(trimmed(lines[7]), "  " + std::string(76, 'x')) << "a word too long is cut";
    // The 90 letters leave 90 - 76 = 14 for this row, and the next word joins them.
    EXPECT_EQ(trimmed(lines[8]), "  " + std::string(14, 'x') + " end.");
    EXPECT_EQ(trimmed(lines[23]), "  Press a key or close the window to end.")
        << "the exit code is the exit status, not a player's business";
    // The title bar spans the screen in white on red; the report stands out in white.
    EXPECT_EQ(pc::textPeek(1 * 160 + 79 * 2 + 1), 0x4f);
    EXPECT_EQ(pc::textPeek(3 * 160 + 2 * 2 + 1), 0x0f);
}

TEST(ErrorScreen, AQuotedCommandStaysOnOneLine) {
    testsupport::useHeadlessMachine();
    // The first part has 54 characters. With the command's 27 the line would need 54 + 1 + 27 =
    // 82, so the command moves down whole; split at its blanks, its first word would have stayed
    // above, at 54 + 1 + 15 = 70.
    host::drawErrorScreen("koven", "I/O error 2 (file not found) in open of engspec.dat",
                          "a line of advice that is just long enough to split it, "
                          "\"koven-gamedata --demo DIR\" makes one.");
    auto lines = screenLines();
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(trimmed(lines[5]), "  a line of advice that is just long enough to split it,");
    EXPECT_EQ(trimmed(lines[6]), "  \"koven-gamedata --demo DIR\" makes one.");
}

TEST(ErrorScreen, AdviceTooLongForTheScreenStopsAboveThePrompt) {
    testsupport::useHeadlessMachine();
    std::string advice;
    // The 60 copies wrap to 18 lines, one more than rows 5 to 21 hold, so the last line is dropped
    // instead of landing on row 22.
    for (int i = 0; i < 60; ++i) advice += "many words of advice ";
    host::drawErrorScreen("koven", "I/O error 101 (write error) in write of koven.log", advice);
    auto lines = screenLines();
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_NE(trimmed(lines[21]), "");
    EXPECT_EQ(trimmed(lines[22]), "") << "a blank line stays above the prompt";
    EXPECT_EQ(trimmed(lines[23]), "  Press a key or close the window to end.");
}

}  // namespace
