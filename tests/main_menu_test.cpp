// koven's main screen as a player sees it: a screenshot of the main menu, checked for
// the frame, the status lines, the logo and the menu panel where they must stand.
#include <gtest/gtest.h>

#include "tests/support/testsupport.h"

namespace {

using testsupport::Image;
using testsupport::textMismatches;

const uint32_t kBlack = 0;
const uint32_t kColour1 = testsupport::screenColour(1);
const uint32_t kColour5 = testsupport::screenColour(5);
const uint32_t kColour6 = testsupport::screenColour(6);
const uint32_t kColour10 = testsupport::screenColour(10);
const uint32_t kColour14 = testsupport::screenColour(14);

class MainMenuTest : public ::testing::Test {
  protected:
    testsupport::TempDir dir;
    Image shot;

    // Starts koven in a directory of the game data files only and takes a screenshot
    // of the first main menu.
    void takeShot(const std::string& extraKeys = "") {
        auto g = testsupport::run(testsupport::binDir() + "/koven-gamedata", {dir.path()}, "");
        ASSERT_EQ(g.exitCode, 0) << g.err;
        testsupport::writeFile(dir.file("menu.keys"), extraKeys + " shot:menu Esc");
        auto r = testsupport::run(
            testsupport::binDir() + "/koven",
            {"--headless", "--seed", "1", "--clock", "1000", "--keys", "menu.keys"}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << r.err;
        ASSERT_TRUE(testsupport::readPng(dir.file("menu.png"), shot));
        ASSERT_EQ(shot.width, 640);
        ASSERT_EQ(shot.height, 480);
    }
};

TEST_F(MainMenuTest, FrameOutlines) {
    takeShot();
    for (int x = 0; x < 640; ++x) EXPECT_EQ(shot.at(x, 0), kBlack) << "row 0, x " << x;
    for (int x = 0; x <= 638; ++x) EXPECT_EQ(shot.at(x, 1), kColour1) << "row 1, x " << x;
    EXPECT_EQ(shot.at(639, 1), kBlack);  // the outline's undrawn corner
    for (int row = 2; row < 480; ++row) {
        EXPECT_EQ(shot.at(0, row), kColour1) << "left side, row " << row;
        EXPECT_EQ(shot.at(639, row), kColour1) << "right side, row " << row;
    }
    // Three outlines one pixel apart along each side, nothing inside them.
    for (int x : {1, 2, 637, 638}) EXPECT_EQ(shot.at(x, 240), kColour1) << x;
    for (int x : {3, 636}) EXPECT_EQ(shot.at(x, 240), kBlack) << x;
    // The outermost bottom edge lies below the screen: the bottom row shows the
    // second outline's edge, and the third's is one row up.
    EXPECT_EQ(shot.at(320, 479), kColour1);
    EXPECT_EQ(shot.at(320, 478), kColour1);
    EXPECT_EQ(shot.at(320, 477), kBlack);
}

TEST_F(MainMenuTest, StatusLines) {
    takeShot();
    EXPECT_EQ(textMismatches(shot, 40, 410, "Feds scotty bonus is off", kColour10, kBlack), 0);
    EXPECT_EQ(
        textMismatches(shot, 40, 430, "Engine boost bonus is 0% of engine cost", kColour10, kBlack),
        0);
    // Right-aligned: the text ends 8 pixels before x 620.
    const std::string version = "Version " KOVEN_VERSION " ";
    EXPECT_EQ(
        textMismatches(shot, 620 - 8 * int(version.size() + 1), 460, version, kColour6, kBlack), 0);
}

TEST_F(MainMenuTest, LogoStaysInItsBox) {
    takeShot();
    int inside = 0;
    for (int row = 400; row < 450; ++row) {
        for (int x = 520; x < 620; ++x) {
            if (shot.at(x, row) == kBlack) continue;
            bool inBox = x >= 540 && x <= 597 && row >= 410 && row <= 436;
            EXPECT_TRUE(inBox) << "logo pixel outside its box at " << x << "," << row;
            if (inBox) ++inside;
        }
    }
    EXPECT_GT(inside, 100);
}

TEST_F(MainMenuTest, MenuPanelAndItems) {
    takeShot();
    // Five items of 24 characters: the panel's left edge at 639 - 8 * 24 - 30, its
    // right edge at 619, from screen row 50 to row 16 * 5 + 70.
    const int left = 639 - 8 * 24 - 30, right = 619, top = 50, bottom = 150;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(shot.at(left + i, 100), kColour1) << "left border " << i;
        EXPECT_EQ(shot.at(right - i, 100), kColour1) << "right border " << i;
        EXPECT_EQ(shot.at(500, top + i), kColour1) << "top border " << i;
        EXPECT_EQ(shot.at(500, bottom - i), kColour1) << "bottom border " << i;
    }
    EXPECT_EQ(shot.at(left + 3, 100), kBlack);
    EXPECT_EQ(shot.at(500, top - 1), kBlack);
    EXPECT_EQ(shot.at(500, bottom + 1), kBlack);
    EXPECT_EQ(shot.at(left - 1, 100), kBlack);

    const char* items[] = {"Add a ship to the battle", "Edit planet details     ",
                           "Edit starbase details   ", "Save battle to disk     ",
                           "Run the battle          "};
    for (int i = 0; i < 5; ++i) {
        uint32_t itemColour = i == 4 ? kColour14 : kColour5;
        bool highlighted = i == 0;
        EXPECT_EQ(
            textMismatches(shot, left + 5, 60 + 16 * i, items[i], highlighted ? kBlack : itemColour,
                           highlighted ? itemColour : kBlack),
            0)
            << items[i];
    }
}

TEST_F(MainMenuTest, HighlightFollowsTheCursor) {
    takeShot("Down Down");
    const int left = 639 - 8 * 24 - 30;
    EXPECT_EQ(textMismatches(shot, left + 5, 60, "Add a ship to the battle", kColour5, kBlack), 0);
    EXPECT_EQ(textMismatches(shot, left + 5, 92, "Edit starbase details   ", kBlack, kColour5), 0);
}

// What just happened stands above the status lines, in white, until the next
// screen: the prepared battle at the start, the ships a load brought, the outcome of
// a battle and where to read it.
TEST(MainMenuFeedback, SaysWhatJustHappened) {
    testsupport::TempDir dir;
    auto g =
        testsupport::run(testsupport::binDir() + "/koven-gamedata", {"--demo", dir.path()}, "");
    ASSERT_EQ(g.exitCode, 0) << g.err;
    testsupport::writeFile(
        dir.file("k.keys"),
        "shot:start menu:Load shot:loaded menu:Run shot:after menu:View Esc shot:next Esc");
    auto r = testsupport::run(testsupport::binDir() + "/koven",
                              {"--headless", "--seed", "1", "--clock", "max", "--keys", "k.keys"},
                              dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const uint32_t white = testsupport::screenColour(13);
    const size_t engagements =
        testsupport::engagementsIn(testsupport::readFile(dir.file("koven.log")));
    ASSERT_GT(engagements, 1u);
    struct {
        const char* shot;
        int row;
        std::string text;
    } lines[] = {
        {"start", 386, "koven.sav holds a battle of 8 ships: \"Load battle from disk\" loads it."},
        {"loaded", 386, "Loaded 8 ships from koven.sav"},
        {"after", 366, std::to_string(engagements) + " engagements fought: "},
        {"after", 386, "\"View log file\" shows the log, an engagement a page."},
    };
    for (const auto& l : lines) {
        Image shot;
        ASSERT_TRUE(testsupport::readPng(dir.file(std::string(l.shot) + ".png"), shot)) << l.shot;
        EXPECT_EQ(textMismatches(shot, 40, l.row, l.text, white, kBlack), 0)
            << l.shot << ": " << l.text;
    }
    // Shown once: the log viewer's screen and the menu after it no longer have it.
    Image next;
    ASSERT_TRUE(testsupport::readPng(dir.file("next.png"), next));
    for (int x = 40; x < 600; ++x) ASSERT_EQ(next.at(x, 392), kBlack) << x;
}

// The README's example, run again and again in the demo directory: once koven.log
// exists the menu has two items more, and the script still lands on "Run the battle",
// never on "Save battle to disk"; the prepared battle stays as it was.
TEST(MainMenuByName, AScriptThatNamesItsItemsKeepsThePreparedBattle) {
    testsupport::TempDir dir;
    auto g =
        testsupport::run(testsupport::binDir() + "/koven-gamedata", {"--demo", dir.path()}, "");
    ASSERT_EQ(g.exitCode, 0) << g.err;
    const std::string prepared = testsupport::readFile(dir.file("koven.sav"));
    testsupport::writeFile(dir.file("battle.keys"), "menu:Load menu:Run Esc");
    for (int run = 1; run <= 3; ++run) {
        auto r =
            testsupport::run(testsupport::binDir() + "/koven",
                             {"--headless", "--clock", "max", "--keys", "battle.keys"}, dir.path());
        ASSERT_EQ(r.exitCode, 0) << "run " << run << ": " << r.err;
        EXPECT_GT(testsupport::engagementsIn(testsupport::readFile(dir.file("koven.log"))), 1u)
            << "run " << run;
    }
    EXPECT_EQ(testsupport::readFile(dir.file("koven.sav")), prepared);
    EXPECT_FALSE(testsupport::exists(dir.file("koven.bak")));
    // A name that picks no single item ends the run with the choices.
    testsupport::writeFile(dir.file("slip.keys"), "menu:Delete");
    auto r = testsupport::run(testsupport::binDir() + "/koven",
                              {"--headless", "--clock", "max", "--keys", "slip.keys"}, dir.path());
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("several items of the menu begin with \"Delete\": \"Delete saved "
                         "battle\", \"Delete log file\""),
              std::string::npos)
        << r.err;
    EXPECT_EQ(testsupport::readFile(dir.file("koven.sav")), prepared);
}

}  // namespace
