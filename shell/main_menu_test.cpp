// The main menu's items, built from the state of the battle and of the two files.
#include "shell/main_menu.h"

#include <gtest/gtest.h>

#include "battle/battle_files.h"
#include "screen/vga_screen.h"
#include "tests/support/testsupport.h"

namespace {

struct MenuCase {
    const char* name;
    const char* flags;
    bool logExists;
    bool savedBattleExists;
    std::vector<int16_t> ids;  // the items' ids from the top
};

class MainMenuItemsTest : public ::testing::TestWithParam<MenuCase> {
  protected:
    void SetUp() override {
        testsupport::useHeadlessMachine();
        screen::enterGraphicsMode();
    }
    void TearDown() override { testsupport::clearKeyQueue(); }

    // The id of the item reached with `downs` Down keys and chosen with Enter.
    static int16_t choose(size_t downs) {
        std::vector<uint16_t> keys(downs, testsupport::extendedKey(0x50));
        keys.push_back(testsupport::keyWord('\r'));
        testsupport::queueKeys(keys);
        return shell::runMainMenu(GetParam().flags);
    }
};

TEST_P(MainMenuItemsTest, OffersTheItemsInOrder) {
    battle::files.logExists = GetParam().logExists;
    battle::files.savedBattleExists = GetParam().savedBattleExists;
    const auto& ids = GetParam().ids;
    for (size_t k = 0; k < ids.size(); ++k) EXPECT_EQ(choose(k), ids[k]) << "item " << k + 1;
    // Down stops at the last item: there is nothing after it.
    EXPECT_EQ(choose(ids.size() + 3), ids.back());
    testsupport::queueKeys({testsupport::keyWord(27)});
    EXPECT_EQ(shell::runMainMenu(GetParam().flags), 0);
}

INSTANTIATE_TEST_SUITE_P(
    States, MainMenuItemsTest,
    ::testing::Values(
        MenuCase{"NoShipsNoFiles", "S", false, false, {1, 4, 5, 7, 11}},
        MenuCase{"ShipsNoFiles", "DS", false, false, {1, 2, 3, 4, 5, 7, 11}},
        MenuCase{"FiftyShips", "D", false, false, {2, 3, 4, 5, 7, 11}},
        MenuCase{"ShipsLogAndSavedBattle", "DS", true, true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}),
    [](const auto& info) { return std::string(info.param.name); });

// The outcome in one line: how many engagements, and who holds the field.
TEST(MainMenuFeedback, TheOutcomeNamesWhoHoldsTheField) {
    struct {
        int engagements;
        std::vector<uint16_t> holders;
        const char* line;
    } cases[] = {
        {0, {1, 2}, "No engagement fought: the Feds and the Lizards share the field."},
        {1, {}, "1 engagement fought: no one holds the field."},
        {12, {7}, "12 engagements fought: the Crystal People hold the field."},
        {3, {7, 8}, "3 engagements fought: 2 races share the field."},  // the names would not fit
        {5, {1, 2, 9}, "5 engagements fought: 3 races share the field."},
    };
    for (const auto& c : cases) {
        const auto text = shell::battleOutcomeText({c.engagements, c.holders});
        ASSERT_EQ(text.size(), 2u);
        EXPECT_EQ(text[0], c.line);
        EXPECT_LE(text[0].size(), 72u) << "beyond the frame";
    }
}

}  // namespace
