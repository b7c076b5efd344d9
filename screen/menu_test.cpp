/*
 * Runs the menu against a headless machine: a test fills the list, queues keyboard words, calls
 * menuRun, then compares the result, the state left in menuList and the pixels in video memory.
 * The list, the pushed-back keys and the pen are globals, so the fixture resets them before each
 * test. Where the screen must be seen while the menu is still waiting, a key-wait hook takes a
 * picture and then supplies the next key.
 */
#include "screen/menu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "platform/pc/charrom.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/runstate.h"
#include "screen/draw.h"
#include "screen/screen_testing.h"
#include "screen/vga_screen.h"
#include "tests/support/testsupport.h"

namespace screen {
namespace {

using testsupport::extendedKey;
using testsupport::keyWord;

// These are words for the emulated keyboard, not the one-byte codes menuReadKey returns: Down has
// scan code 0x50 = 80 and comes back as 80 + 128 = 208, the value the tests pass to pushBackKey.
const uint16_t kDown = extendedKey(0x50), kUp = extendedKey(0x48);
const uint16_t kPgDn = extendedKey(0x51), kPgUp = extendedKey(0x49);
const uint16_t kEnter = keyWord('\r'), kEsc = keyWord(27);

class MenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::useHeadlessMachine();
        testsupport::clearKeyQueue();
        enterGraphicsMode();
        menuClear();
        // menuClear leaves pushed-back keys alone, so they need their own reset or a leftover key
        // would steer the next test's menu.
        keyPushBack = {};
        resetPen();
    }
    void TearDown() override { menuClear(); }
};

// With equal order keys the ids alone decide the order, so item i stands at index i - 1. Padding
// to 8 characters keeps the panel width the same for any n used here, and the colours run from 2
// to 13, so neighbouring lines differ and none has the border's colour 1.
void addItems(int n) {
    for (int i = 1; i <= n; ++i) {
        std::string text = "Item " + std::to_string(i);
        text.resize(8, ' ');
        menuAddItem(text, int16_t(i), 0, uint16_t(2 + i % 12));
    }
}

std::vector<uint16_t> repeat(uint16_t key, int n) {
    return std::vector<uint16_t>(size_t(n), key);
}

std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Returns (order key, id) pairs in list order and checks the back links on the way, so each
// comparison of the order also covers prev.
std::vector<std::pair<int, int>> listed() {
    std::vector<std::pair<int, int>> order;
    const MenuItem* prev = nullptr;
    for (const MenuItem* p = menuList.head.get(); p; p = p->next.get()) {
        EXPECT_EQ(p->prev, prev) << "broken back link at id " << p->id;
        order.push_back({p->orderKey, p->id});
        prev = p;
    }
    return order;
}

TEST_F(MenuTest, ItemsGoByDescendingOrderKeyThenAscendingId) {
    menuAddItem("three", 3, 0, 7);
    menuAddItem("two", 2, 5, 7);
    menuAddItem("one", 1, 5, 7);
    EXPECT_EQ(listed(), (std::vector<std::pair<int, int>>{{5, 1}, {5, 2}, {0, 3}}));

    // An equal pair goes after the earlier one; a lower key goes to the end.
    menuAddItem("two again", 2, 5, 7);
    menuAddItem("last", 1, -4, 7);
    menuAddItem("first", 9, 6, 7);
    EXPECT_EQ(listed(),
              (std::vector<std::pair<int, int>>{{6, 9}, {5, 1}, {5, 2}, {5, 2}, {0, 3}, {-4, 1}}));
    // The two (5, 2) pairs look alike in the list above; their texts show that the later one was
    // inserted behind the earlier one.
    EXPECT_EQ(menuList.head->next->next->text, "two");
    EXPECT_EQ(menuList.head->next->next->next->text, "two again");
    EXPECT_EQ(menuList.count, 6);
    EXPECT_EQ(menuList.longest, 9);
}

TEST_F(MenuTest, TextsAreCutToFortyCharacters) {
    menuAddItem(std::string(55, 'x'), 1, 0, 7);
    menuAddItem("short", 2, 0, 7);
    EXPECT_EQ(menuList.head->text, std::string(40, 'x'));
    // The width comes from the cut text, not from the 55 characters passed in, and the shorter
    // second item must not lower it.
    EXPECT_EQ(menuList.longest, 40);
}

TEST_F(MenuTest, ClearEmptiesTheListButKeepsPushedBackKeys) {
    addItems(30);
    pushBackKey(208);
    menuClear();
    EXPECT_EQ(menuList.head, nullptr);
    EXPECT_EQ(menuList.count, 0);
    EXPECT_EQ(menuList.longest, 0);
    EXPECT_EQ(menuList.windowTop, nullptr);
    EXPECT_EQ(menuList.current, nullptr);
    EXPECT_EQ(keyPushBack.count, 1);
}

// The last two fields are the window state menuRun leaves behind. As ids start at 1, an item
// chosen with Enter has the id topIndex + highlightRow + 1.
struct RunCase {
    const char* name;
    int items;
    std::vector<uint16_t> keys;
    int chosen;
    int topIndex, highlightRow;
};

// The window holds 20 rows. In "scroll back above the window", 24 Downs end at topIndex 5, row 19;
// 19 Ups reach row 0 and the other 4 scroll topIndex down to 1, so item 2 is chosen. In "PgDn
// scrolls the window", the third PgDn finds just six items left and stops at the last.
TEST_F(MenuTest, KeysMoveTheHighlightAndScrollTheWindow) {
    const std::vector<RunCase> cases = {
        {"Enter at once", 3, {kEnter}, 1, 0, 0},
        {"Down then Enter", 3, {kDown, kEnter}, 2, 0, 1},
        {"Down stops at the last item", 3, repeat(kDown, 5) + std::vector{kEnter}, 3, 0, 2},
        {"Up on the first item", 3, {kUp, kEnter}, 1, 0, 0},
        {"other keys do not move", 3, {keyWord('x'), keyWord(' '), kEnter}, 1, 0, 0},
        {"20 Downs scroll by one", 25, repeat(kDown, 20) + std::vector{kEnter}, 21, 1, 19},
        {"19 Downs reach the bottom row", 25, repeat(kDown, 19) + std::vector{kEnter}, 20, 0, 19},
        {"scroll to the end and back up", 25,
         repeat(kDown, 24) + repeat(kUp, 20) + std::vector{kEnter}, 5, 4, 0},
        {"scroll back above the window", 25,
         repeat(kDown, 24) + repeat(kUp, 23) + std::vector{kEnter}, 2, 1, 0},
        {"PgDn moves nine", 14, {kPgDn, kEnter}, 10, 0, 9},
        {"PgDn stops at the last item", 14, {kPgDn, kPgDn, kEnter}, 14, 0, 13},
        {"PgUp on the first item", 5, {kPgUp, kEnter}, 1, 0, 0},
        {"PgUp moves nine", 25, repeat(kDown, 22) + std::vector{kPgUp, kEnter}, 14, 3, 10},
        {"PgDn scrolls the window", 25, {kPgDn, kPgDn, kPgDn, kEnter}, 25, 5, 19},
        {"Esc chooses nothing", 25, {kDown, kDown, kEsc}, 0, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A run restarts at the first item only when windowTop is null, so without this call a
        // case would begin where the previous one stopped.
        menuClear();
        addItems(c.items);
        testsupport::queueKeys(c.keys);
        EXPECT_EQ(menuRun(), c.chosen);
        EXPECT_EQ(testsupport::keysLeft(), 0u);
        EXPECT_EQ(menuList.topIndex, c.topIndex);
        EXPECT_EQ(menuList.highlightRow, c.highlightRow);
        EXPECT_EQ(menuList.lastKey, c.chosen ? 13 : 27);
        // windowTop is the item at topIndex.
        const MenuItem* p = menuList.head.get();
        for (int i = 0; i < c.topIndex; ++i) p = p->next.get();
        EXPECT_EQ(menuList.windowTop, p);
    }
}

TEST_F(MenuTest, PushedBackKeysAreReadFirstAndOnlyTwentyAreKept) {
    pushBackKey(208);
    pushBackKey(208);
    pushBackKey(208);
    addItems(6);
    testsupport::queueKeys({kEnter});
    EXPECT_EQ(menuRun(), 4);

    menuClear();
    // Five of these pushes are dropped. With 30 items there is room to move further, so 25 kept
    // keys would give item 26 instead of 21.
    for (int i = 0; i < 25; ++i) pushBackKey(208);
    EXPECT_EQ(keyPushBack.count, 20);
    addItems(30);
    testsupport::queueKeys({kEnter});
    EXPECT_EQ(menuRun(), 21);
}

TEST_F(MenuTest, ReadKeyTakesPushedBackKeysLastFirstThenTheKeyboard) {
    pushBackKey('a');
    pushBackKey('b');
    EXPECT_TRUE(menuKeyPressed());
    // The extended keys come back as scan code + 128: Up is 72 + 128 = 200 and 0x44 is 68 + 128 =
    // 196. Plain keys come back as their character.
    testsupport::queueKeys({keyWord('q'), kUp, extendedKey(0x44), kEsc});
    EXPECT_EQ(menuReadKey(), 'b');
    EXPECT_EQ(menuReadKey(), 'a');
    EXPECT_EQ(menuReadKey(), 'q');
    EXPECT_EQ(menuReadKey(), 200);
    EXPECT_EQ(menuReadKey(), 196);  // F10
    EXPECT_EQ(menuReadKey(), 27);
}

TEST_F(MenuTest, KeyPressedSeesTheKeyboardWithoutTakingTheKey) {
    EXPECT_FALSE(menuKeyPressed());
    testsupport::queueKeys({keyWord('z')});
    bool seen = false;
    // Polls up to 100 times, so the queued key need not show up on the first call; the bound keeps
    // a missing key from hanging the test.
    for (int i = 0; i < 100 && !seen; ++i) seen = menuKeyPressed();
    EXPECT_TRUE(seen);
    EXPECT_TRUE(menuKeyPressed());
    EXPECT_EQ(menuReadKey(), 'z');
}

TEST_F(MenuTest, EmptyAndSingleItemMenusReturnAtOnceWithoutDrawing) {
    // A fill other than black makes even a cleared area show up in the comparison of the planes.
    testing::fillScreen(6);
    const auto before = testing::planesCopy();
    pen.foreColour = 4;
    EXPECT_EQ(menuRun(), 0);
    menuAddItem("only", 42, 0, 13);
    EXPECT_EQ(menuRun(), 42);
    // The single-item path empties the list itself, unlike a menu left with Enter or Esc, whose
    // items stay until menuClear.
    EXPECT_EQ(menuList.head, nullptr);
    EXPECT_EQ(menuList.count, 0);
    EXPECT_EQ(testing::planesCopy(), before);
    EXPECT_EQ(pen.foreColour, 4);
    EXPECT_EQ(pen.backColour, 0);
}

TEST_F(MenuTest, EnterAndEscBothClearThePanelAreaAndRestoreTheColours) {
    for (uint16_t last : {kEsc, kEnter}) {
        SCOPED_TRACE(last == kEsc ? "Esc" : "Enter");
        menuClear();
        testing::fillScreen(15);
        // Neither value is 0, so colours that were merely reset instead of restored would be
        // noticed.
        pen.foreColour = 9;
        pen.backColour = 3;
        for (int i = 1; i <= 3; ++i)
            menuAddItem("ten chars" + std::to_string(i - 1), int16_t(i), 0, 5);
        testsupport::queueKeys({kDown, last});
        EXPECT_EQ(menuRun(), last == kEsc ? 0 : 2);
        // m = 10, v = 3: left 529; whole bytes 66..77 (x 528..623), rows 50..118.
        for (int row = 40; row < 130; ++row)
            for (int x = 500; x < 640; ++x) {
                // The cleared rows follow from the bottom edge 16 * 3 + 70 = 118 and the height 16
                // * 3 + 20 = 68, which gives 118 - 68 = 50 at the top.
                const bool inside = x >= 528 && x <= 623 && row >= 50 && row <= 118;
                ASSERT_EQ(testing::pixel(x, row), inside ? 0 : 15) << x << "," << row;
            }
        EXPECT_EQ(pen.foreColour, 9);
        EXPECT_EQ(pen.backColour, 3);
    }
}

// Keys typed one per wait of the menu, with a picture of the screen taken just
// before each one: what the user saw when pressing it.
std::deque<uint16_t> seenKeys;
std::vector<std::vector<uint8_t>> seenScreens;

// Key-wait hook. The picture is taken before the key is put in, so seenScreens[n] shows the menu
// after n keys. If the typed keys run out, it records a failure and sends Esc, because the menu
// would otherwise wait for ever.
void typeAfterLooking(bool) {
    seenScreens.push_back(testing::planesCopy());
    if (seenKeys.empty()) {
        ADD_FAILURE() << "the menu waits for more keys than the test typed";
        platform::pc::keyboardPut(kEsc);
        return;
    }
    platform::pc::keyboardPut(seenKeys.front());
    seenKeys.pop_front();
}

// Copies a stored picture back into the four video planes, so that the pixel and cell checks can
// be used on a past screen.
void showScreen(const std::vector<uint8_t>& picture) {
    auto& vga = platform::pc::machine().vga;
    for (int p = 0; p < 4; ++p)
        std::memcpy(vga.planes[p], picture.data() + p * platform::pc::kPlaneSize,
                    platform::pc::kPlaneSize);
}

// Compares the glyphs cell by cell, 8 pixels apart. The cast to uint8_t keeps characters above 127
// from becoming negative.
bool lineShows(int x, int row, const std::string& text, int fore, int back) {
    for (size_t i = 0; i < text.size(); ++i)
        if (!testing::cellShows(x + 8 * int(i), row, platform::pc::characterRom(), uint8_t(text[i]),
                                fore, back))
            return false;
    return true;
}

TEST_F(MenuTest, TheHighlightBarFollowsTheKeysAndTheWindowScrolls) {
    addItems(25);  // texts of 8 characters: left 545, texts at x 550
    seenKeys.assign(20, kDown);
    seenKeys.push_back(kEsc);
    seenScreens.clear();
    platform::pc::setKeyWaitHook(typeAfterLooking);
    EXPECT_EQ(menuRun(), 0);
    // The hook is global and must be removed, or it would go on typing into later tests.
    platform::pc::setKeyWaitHook(nullptr);
    // Must be fatal: the checks below index the pictures up to 20. The 20 Downs and the Esc make
    // 21 waits.
    ASSERT_EQ(seenScreens.size(), 21u);

    auto text = [](int id) {
        std::string t = "Item " + std::to_string(id);
        t.resize(8, ' ');
        return t;
    };
    auto colour = [](int id) { return 2 + id % 12; };
    struct Look {
        int screen, firstId, litRow;
    };
    // After 19 Downs the bar is on the bottom row with item 1 still on top; the 20th scrolls by
    // one, so item 2 is on top and item 21 is lit on row 19.
    for (Look look : {Look{0, 1, 0}, Look{1, 1, 1}, Look{19, 1, 19}, Look{20, 2, 19}}) {
        SCOPED_TRACE(::testing::Message() << "before key " << look.screen);
        showScreen(seenScreens[size_t(look.screen)]);
        for (int i = 0; i < 20; ++i) {
            const int id = look.firstId + i;
            // The lit line has its colours swapped: black letters on the item's colour.
            const bool lit = i == look.litRow;
            EXPECT_TRUE(
                lineShows(550, 60 + 16 * i, text(id), lit ? 0 : colour(id), lit ? colour(id) : 0))
                << "row " << i << " item " << id;
        }
        // The border: three outlines of colour 1 from row 50 down to row 390.
        for (int k = 0; k < 3; ++k) {
            // The outer outline spans 545 to 545 + 8 * 8 + 10 = 619, and rows 50 to 16 * 20 + 70 =
            // 390; outline k lies k pixels further in.
            EXPECT_EQ(testing::pixel(545 + k, 200), 1) << k;
            EXPECT_EQ(testing::pixel(619 - k, 200), 1) << k;
            EXPECT_EQ(testing::pixel(580, 50 + k), 1) << k;
            EXPECT_EQ(testing::pixel(580, 390 - k), 1) << k;
        }
        // Columns 548 and 544 lie just inside the innermost outline and just outside the
        // outermost, so a fourth line on either side would show.
        EXPECT_EQ(testing::pixel(548, 200), 0);
        EXPECT_EQ(testing::pixel(544, 200), 0);
    }
}

TEST_F(MenuTest, CapitaliseWordLowersEveryCapitalAfterTheFirst) {
    // The first character stays as it is, even when small, as in "aBC". The last case covers a
    // byte above 127 and '[', which directly follows 'Z'; its expected text is split because the
    // 'a' would otherwise be read as part of the hex escape.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"GORBIE CLASS BATTLECARRIER", "Gorbie class battlecarrier"},
        {"MK 7B TORPEDO-2", "Mk 7b torpedo-2"},
        {"aBC", "abc"},
        {"X", "X"},
        {"", ""},
        {"\x8E\x41Z[",
         "\x8E"
         "az["},
    };
    for (auto [in, out] : cases) {
        std::string text = in;
        capitaliseWord(text);
        EXPECT_EQ(text, out) << in;
    }
}

}  // namespace
}  // namespace screen
