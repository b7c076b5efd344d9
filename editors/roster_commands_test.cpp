/*
 * Runs the add, delete and review commands from queued keys and compares the roster before and
 * after. Ships are placed directly in the roster, and the keys then pass through the pick list, if
 * more than one ship is there, and on to the ship editor. Listing ships changes their friendly
 * codes and possibly their order, so tests that expect an untouched roster list it once before
 * taking their copy.
 */
#include "editors/roster_commands.h"

#include <gtest/gtest.h>

#include <cstring>

#include "battle/records.h"
#include "editors/editor_test_fixture.h"

using namespace editortest;
using battle::roster;

namespace {

class RosterCommandsTest : public EditorTest {
  protected:
    void SetUp() override {
        EditorTest::SetUp();
        // The listing cursor is global. Left part way by an earlier test, it would make the next
        // listing start in the middle and skip its normaliseRoster call.
        editors::shipListing = {};
    }
    // A listing pads the friendly codes; afterwards a command's untouched roster is this.
    static void listOnce() {
        // Reading up to the empty line also puts the cursor back to idle.
        while (!editors::nextShipListLine().empty()) {
        }
        battle::normaliseRoster();
    }
    static std::vector<uint16_t> idsInRoster() {
        std::vector<uint16_t> ids;
        // Ships occupy slots 1 to shipCount.
        for (int i = 1; i <= roster.shipCount; ++i) ids.push_back(roster.slots[i].shipId);
        return ids;
    }
};

TEST_F(RosterCommandsTest, AddGivesTheLowestFreeIdAndTheHullsValues) {
    // With 1, 2, 3 and 5 taken, the lowest free id is 4; the ship itself goes to slot 5, behind
    // the four others.
    for (uint16_t id : {1, 2, 3, 5}) placeShip(id, 1, std::to_string(id));
    battle::newShipDefaults.owner = 3;
    ts::queueKeys({kF10});
    editors::addShip();
    ASSERT_EQ(roster.shipCount, 5);
    const battle::ShipRecord& s = roster.slots[5];
    EXPECT_EQ(s.shipId, 4);
    EXPECT_EQ(battle::shortTextValue(s.friendlyCode), "4");
    EXPECT_EQ(s.owner, 3);
    EXPECT_EQ(s.hullType, 1);
    EXPECT_EQ(s.engineType, 9);
    EXPECT_EQ(s.crew, 300);
    EXPECT_EQ(s.beamCount, 8);
    EXPECT_EQ(s.torpCount, 7);
    EXPECT_EQ(s.torpFighterCount, 120);
    EXPECT_EQ(s.fighterBays, 6);
    EXPECT_EQ(s.shield, 100);
    EXPECT_EQ(s.damage, 0);
    EXPECT_NE(battle::shipNameText(s), std::string(20, ' '));
}

// One Down reaches the id field. No ship in the roster holds id 0, so it is free here, unlike in a
// review, where the reviewed slot is set to 0 during the edit.
TEST_F(RosterCommandsTest, AddAcceptsIdZero) {
    ts::queueKeys(keys({{kDown}, retype("0"), {kEnter}, {kF10}}));
    editors::addShip();
    ASSERT_EQ(roster.shipCount, 1);
    EXPECT_EQ(roster.slots[1].shipId, 0);
    EXPECT_EQ(beeps(), 0);
}

TEST_F(RosterCommandsTest, EscAfterAHullChangeKeepsTheRosterButNotTheDefault) {
    placeShip(1, 1, "1");
    battle::ShipRecord before = roster.slots[1];
    // Three Downs lead from field 1 to the hull field. The hull editor stores the new default at
    // once, so the Esc that drops the ship does not bring the old default back.
    ts::queueKeys(keys({repeat(kDown, 3), retype("2"), {kEnter}, {kEsc}}));
    editors::addShip();
    EXPECT_EQ(roster.shipCount, 1);
    EXPECT_EQ(std::memcmp(&roster.slots[1], &before, sizeof before), 0);
    EXPECT_TRUE(battle::slotIsEmpty(roster.slots[2]));
    // The next new ship starts on the changed hull.
    ts::queueKeys({kF10});
    editors::addShip();
    ASSERT_EQ(roster.shipCount, 2);
    EXPECT_EQ(roster.slots[2].hullType, 2);
    EXPECT_EQ(roster.slots[2].crew, 12);
    EXPECT_EQ(roster.slots[2].beamCount, 0);
}

TEST_F(RosterCommandsTest, PlanetOwnerBecomesTheNextShipsOwner) {
    battle::newShipDefaults.owner = 4;  // as the planet editor leaves it
    ts::queueKeys({kF10});
    editors::addShip();
    EXPECT_EQ(roster.slots[1].owner, 4);
}

// No keys are queued: a list of one line is chosen without asking. The idle cursor shows that the
// listing was read to its end.
TEST_F(RosterCommandsTest, OneShipIsDeletedWithoutAList) {
    placeShip(1, 1, "1");
    editors::deleteShip(0);
    EXPECT_EQ(roster.shipCount, 0);
    EXPECT_EQ(editors::shipListing.cursor, editors::ShipListing::kIdle);
}

TEST_F(RosterCommandsTest, DeleteTakesThePickedShipAndEscKeepsAll) {
    placeShip(1, 1, "1");
    placeShip(2, 1, "2");
    placeShip(3, 1, "3");
    // Esc makes the pick 0, which lies outside the slot range, so nothing is deleted.
    ts::queueKeys({kEsc});
    editors::deleteShip(0);
    EXPECT_EQ(idsInRoster(), (std::vector<uint16_t>{1, 2, 3}));
    ts::queueKeys({kDown, kEnter});
    editors::deleteShip(0);
    EXPECT_EQ(idsInRoster(), (std::vector<uint16_t>{1, 3}));
    // Ship 3 moved down into slot 2 when ship 2 was deleted, so giving slot 2 now removes ship 3.
    editors::deleteShip(2);
    EXPECT_EQ(idsInRoster(), (std::vector<uint16_t>{1}));
}

TEST_F(RosterCommandsTest, OneShipIsReviewedWithoutAListAndRenamedOnF10) {
    placeShip(9, 2, "9");
    ts::queueKeys({kF10});
    editors::reviewShip();
    EXPECT_EQ(roster.slots[1].shipId, 9);
    EXPECT_NE(battle::shipNameText(roster.slots[1]), "Placed              ");
    std::string first = battle::shipNameText(roster.slots[1]);
    // A second accepted review must give yet another name, because the first one is still among
    // the recent names.
    ts::queueKeys({kF10});
    editors::reviewShip();
    EXPECT_NE(battle::shipNameText(roster.slots[1]), first);
}

TEST_F(RosterCommandsTest, ReviewRefusesIdZeroAndKeepsItsOwnId) {
    placeShip(9, 2, "9");
    // Id 0 is refused with a beep, and Enter still moves on to field 3, so Up is needed to return.
    // The ship's own id 9 is then accepted because its slot is hidden during the edit.
    ts::queueKeys(keys({{kDown}, retype("0"), {kEnter}, {kUp}, retype("9"), {kEnter}, {kF10}}));
    editors::reviewShip();
    EXPECT_EQ(beeps(), 1);
    EXPECT_EQ(roster.slots[1].shipId, 9);
}

TEST_F(RosterCommandsTest, EscInReviewLeavesTheShipAsItWas) {
    placeShip(9, 2, "9");
    // The copy has to be taken after a listing, since reviewShip itself lists the ships and pads
    // their codes.
    listOnce();
    battle::ShipRecord before = roster.slots[1];
    ts::queueKeys(keys({retype("5"), {kEnter}, retype("33"), {kEnter}, {kEsc}}));
    editors::reviewShip();
    EXPECT_EQ(std::memcmp(&roster.slots[1], &before, sizeof before), 0);
}

TEST_F(RosterCommandsTest, EscInTheShipListLeavesTheRoster) {
    placeShip(1, 1, "1");
    placeShip(2, 1, "2");
    listOnce();
    battle::ShipRecord before[2] = {roster.slots[1], roster.slots[2]};
    ts::queueKeys({kEsc});
    editors::reviewShip();
    // The array holds two records and slots 1 and 2 lie next to each other, so this one comparison
    // covers both ships.
    EXPECT_EQ(std::memcmp(&roster.slots[1], before, sizeof before), 0);
}

TEST_F(RosterCommandsTest, ReviewOfThePickedShipStoresItsEdit) {
    placeShip(1, 1, "1");
    placeShip(2, 1, "2");
    // The first two keys pick slot 2 from the list. The 7 then goes into the owner field, where
    // the form opens.
    ts::queueKeys(keys({{kDown, kEnter}, retype("7"), {kEnter}, {kF10}}));
    editors::reviewShip();
    EXPECT_EQ(roster.slots[2].owner, 7);
    EXPECT_EQ(roster.slots[2].shipId, 2);
    EXPECT_EQ(roster.slots[1].owner, 1);
}

TEST_F(RosterCommandsTest, TheShipListPadsFriendlyCodes) {
    placeShip(1, 1, "9");
    placeShip(2, 1, "5");
    battle::normaliseRoster();
    EXPECT_EQ(idsInRoster(), (std::vector<uint16_t>{2, 1}));  // by code value 5, 9
    std::vector<std::string> lines;
    for (std::string line = editors::nextShipListLine(); !line.empty();
         line = editors::nextShipListLine())
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "  2 5   " + hullFileName(1));
    // Three characters of id, a blank, three of code and a blank make 8; the hull name fills the
    // other 30.
    EXPECT_EQ(lines[0].size(), 38u);
    EXPECT_EQ(editors::shipListing.cursor, editors::ShipListing::kIdle);
    EXPECT_EQ(battle::shortTextValue(roster.slots[1].friendlyCode), "5  ");
    // Padded codes are no numbers any more: the ids decide.
    battle::normaliseRoster();
    EXPECT_EQ(idsInRoster(), (std::vector<uint16_t>{1, 2}));
}

TEST_F(RosterCommandsTest, PickFromListNumbersTheLines) {
    // The source must be a plain function pointer, so the lambda cannot capture; a static counter
    // is reachable without that.
    static int calls;
    calls = 0;
    auto source = []() -> std::string { return ++calls <= 3 ? "line" : ""; };
    ts::queueKeys({kDown, kDown, kEnter});
    EXPECT_EQ(editors::pickFromList(source), 3);
    calls = 0;
    auto empty = []() -> std::string { return ""; };
    // With no lines there is nothing to choose, so the menu gives 0 without reading a key.
    EXPECT_EQ(editors::pickFromList(empty), 0);
}

}  // namespace
