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

}  // namespace
