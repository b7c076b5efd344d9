// The log viewer's pages and the log commands of the main menu, on an in-process
// machine.
#include "shell/log_viewer.h"

#include <gtest/gtest.h>

#include "battle/battle_files.h"
#include "editors/input.h"
#include "platform/pc/charrom.h"
#include "screen/draw.h"
#include "screen/menu.h"
#include "screen/screen_testing.h"
#include "screen/vga_screen.h"
#include "shell/main_menu.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::keyWord;

class LogViewerTest : public ::testing::Test {
  protected:
    testsupport::TempDir dir;

    void SetUp() override {
        testsupport::useHeadlessMachine();
        dir.enter();
        screen::enterGraphicsMode();
    }
    void TearDown() override { testsupport::clearKeyQueue(); }

    // True when the text stands at (8, row) in colour 6, the log's colour.
    static bool logRowShows(int row, const std::string& text) {
        for (size_t k = 0; k < text.size(); ++k)
            if (!screen::testing::cellShows(int(8 + 8 * k), row, platform::pc::characterRom(),
                                            uint8_t(text[k]), 6, 0))
                return false;
        return true;
    }
};

TEST_F(LogViewerTest, EscAtThePageFootEndsTheViewer) {
    testsupport::writeFile("koven.log", "first fight\r\n-EOF-\r\nsecond fight\r\n-EOF-\r\n");
    testsupport::queueKeys({keyWord(27)});
    shell::viewLog();
    EXPECT_EQ(editors::input.lastKey, 27);
    EXPECT_EQ(testsupport::keysLeft(), 0u);
    EXPECT_TRUE(logRowShows(10, "first fight"));
    EXPECT_FALSE(logRowShows(10, "second fight"));
}

TEST_F(LogViewerTest, AnyOtherKeyShowsTheNextEngagement) {
    testsupport::writeFile("koven.log", "first fight\r\n-EOF-\r\nsecond fight\r\n-EOF-\r\n");
    testsupport::queueKeys({keyWord(' '), keyWord(' ')});
    shell::viewLog();
    EXPECT_EQ(testsupport::keysLeft(), 0u);
    EXPECT_TRUE(logRowShows(10, "second fight"));
}

TEST_F(LogViewerTest, ALastLineWithoutEndMarkerIsNeverShown) {
    testsupport::writeFile("koven.log", "one\r\ntwo\r\nthe last line");
    testsupport::queueKeys({keyWord(' ')});
    shell::viewLog();
    EXPECT_TRUE(logRowShows(10, "one"));
    EXPECT_TRUE(logRowShows(26, "two"));
    EXPECT_EQ(screen::testing::pixel(8 + 4, 42 + 8), 0);  // nothing on the third row
    EXPECT_FALSE(logRowShows(42, "the last line"));
}

TEST_F(LogViewerTest, AMissingLogIsReportedAndTheKeyKept) {
    testsupport::queueKeys({keyWord('x')});
    shell::viewLog();
    EXPECT_EQ(editors::input.lastKey, 'x');
    for (size_t k = 0; k < 5; ++k)
        EXPECT_TRUE(screen::testing::cellShows(int(50 + 8 * k), 50, platform::pc::characterRom(),
                                               uint8_t("There"[k]), 11, 0));
}

// After the log is deleted the menu no longer offers its two items, also when the
// deletion failed. The fourth item tells: "View log file" with a log, "Save battle
// to disk" without one.
TEST_F(LogViewerTest, DeletingTheLogTakesItsItemsOffTheMenu) {
    const std::vector<uint16_t> fourthItem = {testsupport::extendedKey(0x50),
                                              testsupport::extendedKey(0x50),
                                              testsupport::extendedKey(0x50), keyWord('\r')};
    for (bool fileThere : {true, false}) {
        if (fileThere) testsupport::writeFile("koven.log", "x\r\n-EOF-\r\n");
        battle::files.logExists = true;
        testsupport::queueKeys(fourthItem);
        EXPECT_EQ(shell::runMainMenu("S"), 6);
        shell::deleteLogFile();
        EXPECT_FALSE(battle::files.logExists);
        EXPECT_FALSE(testsupport::exists("koven.log"));
        testsupport::queueKeys(fourthItem);
        EXPECT_EQ(shell::runMainMenu("S"), 7) << (fileThere ? "deleted" : "nothing to delete");
    }
}

}  // namespace
