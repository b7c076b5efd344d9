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

// Each page says where it stands; PgUp goes a page back (none from the first), any
// other key on, past the last page out. A long engagement fills more than one page.
TEST_F(LogViewerTest, PagesAreNumberedAndPgUpGoesBack) {
    std::string log = "first fight\r\n-EOF-\r\n";
    for (int i = 0; i < 30; ++i) log += "row " + std::to_string(i) + "\r\n";
    log += "-EOF-\r\nthird fight\r\n-EOF-\r\n";
    testsupport::writeFile("koven.log", log);
    auto footShows = [](const std::string& text) {
        const int x = 620 - 8 * (int(text.size()) + 1);  // as writeTextRight places it
        for (size_t k = 0; k < text.size(); ++k)
            if (!screen::testing::cellShows(x + 8 * int(k), 460, platform::pc::characterRom(),
                                            uint8_t(text[k]), 5, 0))
                return false;
        return true;
    };
    const uint16_t pgUp = testsupport::extendedKey(0x49);
    struct {
        std::vector<uint16_t> keys;
        const char* foot;
        const char* top;  // the page's first row
    } cases[] = {
        {{keyWord(27)}, "page 1 of 4", "first fight"},
        {{pgUp, keyWord(27)}, "page 1 of 4", "first fight"},
        {{keyWord(' '), keyWord(27)}, "PgUp back   page 2 of 4", "row 0"},
        {{keyWord(' '), keyWord(' '), keyWord(27)}, "PgUp back   page 3 of 4", "row 28"},
        {{keyWord(' '), keyWord(' '), pgUp, keyWord(27)}, "PgUp back   page 2 of 4", "row 0"},
        {{keyWord(' '), keyWord(' '), keyWord(' '), keyWord(27)},
         "PgUp back   page 4 of 4",
         "third fight"},
    };
    for (const auto& c : cases) {
        testsupport::queueKeys(c.keys);
        shell::viewLog();
        EXPECT_EQ(testsupport::keysLeft(), 0u) << c.foot;
        EXPECT_TRUE(footShows(c.foot)) << c.foot;
        EXPECT_TRUE(logRowShows(10, c.top)) << c.top;
    }
    // Past the last page the viewer ends by itself.
    testsupport::queueKeys({keyWord(' '), keyWord(' '), keyWord(' '), keyWord(' ')});
    shell::viewLog();
    EXPECT_EQ(testsupport::keysLeft(), 0u);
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
