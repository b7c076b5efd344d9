/*
 * Checks the ship name pool, then the whole ship form by queueing keys, calling editShip on a
 * local record and reading that record back. Because the form edits the record in place, most
 * tests can close it with Esc and still see the new values; F10 would also rename the ship and
 * apply the damage limits. Expected numbers rest on the starting values in newShip, and the key
 * sequences rely on Enter and Down stepping forward and Up from field 1 wrapping to field 13.
 */
#include "editors/ship_editor.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "editors/editor_test_fixture.h"

using namespace editortest;

namespace {

TEST(ShipNamePool, Holds131NamesOf4To15CharactersIn950) {
    EXPECT_EQ(std::string(editors::kShipNamePoolText).size(), 950u);
    EXPECT_EQ(editors::kShipNamePoolStart[0], 1);
    // The table has 132 entries for 131 names. The last points one past the 950 characters and so
    // marks where the final name ends.
    EXPECT_EQ(editors::kShipNamePoolStart[131], 951);
    std::set<std::string> names;
    size_t total = 0;
    for (int n = 1; n <= 131; ++n) {
        std::string name = editors::shipPoolName(n);
        EXPECT_GE(name.size(), 4u) << n;
        EXPECT_LE(name.size(), 15u) << n;
        total += name.size();
        names.insert(name);
    }
    // Together with the distinct names counted below, this shows that the names use up the pool's
    // text.
    EXPECT_EQ(total, 950u);
    EXPECT_EQ(names.size(), 131u);
    for (const char* given : {"Ark Royal", "Repulse", "Courageous", "Swordfish", "Thunderbolt"})
        EXPECT_EQ(names.count(given), 1u) << given;
    // Numbers on either side of 1 to 131 give an empty name, not a read outside the table.
    EXPECT_EQ(editors::shipPoolName(0), "");
    EXPECT_EQ(editors::shipPoolName(132), "");
}

TEST_F(EditorTest, NoNameComesBackWithin21Picks) {
    std::vector<std::string> picked;
    for (int i = 0; i < 200; ++i) {
        std::string name = editors::pickShipName();
        // The shortest pool name has 4 characters and 38 blanks follow it.
        ASSERT_GE(name.size(), 4u + 38u);
        EXPECT_EQ(name.substr(name.size() - 38), std::string(38, ' '));
        picked.push_back(name);
    }
    // Each name is compared with the 20 picked after it, the same number that recentShipNames
    // holds.
    for (size_t i = 0; i < picked.size(); ++i)
        for (size_t j = i + 1; j < picked.size() && j <= i + 20; ++j)
            EXPECT_NE(picked[i], picked[j]) << i << " " << j;
    // Newest first.
    EXPECT_EQ(editors::shipPoolName(editors::shipEditor.recentShipNames[0]) + std::string(38, ' '),
              picked.back());
}

// A new ship in the scratch slot as addShip makes it: hull 1, id 1.
battle::ShipRecord newShip() {
    // The record stays outside the roster, so its id 1 is free unless a test places a ship with
    // that id.
    battle::ShipRecord s{};
    s.owner = 1;
    s.shipId = 1;
    s.hullType = 1;
    s.engineType = 9;
    s.beamType = 10;
    s.torpType = 10;
    s.crew = 300;
    s.picture = 1;
    s.beamCount = 8;
    s.torpCount = 7;
    s.torpFighterCount = 120;
    s.fighterBays = 6;
    s.shield = 100;
    battle::setShortText(s.friendlyCode, "1");
    return s;
}

// Down to field n (from field 1), passing every field unchanged.
std::vector<uint16_t> toField(int n) {
    // The form opens on field 1, so field 4 takes three Downs.
    return repeat(kDown, n - 1);
}

TEST_F(EditorTest, HullChangeTakesTheHullsValues) {
    battle::ShipRecord ship = newShip();
    ts::queueKeys(keys({toField(4), retype("3"), {kEnter}, {kEsc}}));
    editors::editShip(ship);
    EXPECT_EQ(ship.hullType, 3);
    EXPECT_EQ(ship.crew, 40);
    EXPECT_EQ(ship.picture, 3);
    EXPECT_EQ(ship.beamCount, 4);
    EXPECT_EQ(ship.torpCount, 2);
    EXPECT_EQ(ship.torpFighterCount, 50);
    EXPECT_EQ(ship.fighterBays, 0);
    EXPECT_EQ(battle::newShipDefaults.hullType, 3);
    EXPECT_EQ(editors::input.lastKey, editors::key::kEsc);
}

TEST_F(EditorTest, SameHullAgainKeepsHandEditedValues) {
    battle::ShipRecord ship = newShip();
    // Crew 99 by hand (field 13, Up from field 1), then hull 1 again.
    ts::queueKeys(keys({{kUp}, retype("99"), {kEnter}, toField(4), retype("1"), {kEnter}, {kEsc}}));
    editors::editShip(ship);
    EXPECT_EQ(ship.crew, 99);
    EXPECT_EQ(ship.hullType, 1);
}

TEST_F(EditorTest, BeamCountOfAnUnarmedHullStoresZero) {
    battle::ShipRecord ship = newShip();
    ts::queueKeys(
        keys({toField(4), retype("2"), {kEnter}, {kDown, kDown}, retype("5"), {kEnter}, {kEsc}}));
    editors::editShip(ship);
    EXPECT_EQ(ship.hullType, 2);
    EXPECT_EQ(ship.beamCount, 0);
}

TEST_F(EditorTest, BoundsOfTheHullFieldsComeFromTheHull) {
    battle::ShipRecord ship = newShip();
    // Beam count 9 of 8: one digit, so the limit 8; crew 400 of 300: 40.
    ts::queueKeys(
        keys({toField(7), retype("9"), {kEnter}, repeat(kUp, 8), retype("400"), {kEnter}, {kEsc}}));
    editors::editShip(ship);
    EXPECT_EQ(ship.beamCount, 8);
    EXPECT_EQ(ship.crew, 40);
}

TEST_F(EditorTest, TypeFieldsKeepTheOldValueOnZeroOrEsc) {
    struct Case {
        std::vector<uint16_t> keys;
        uint16_t engine;
    };
    for (const Case& c :
         {Case{{kF5, kEsc, kEsc}, 7}, Case{keys({retype("0"), {kEnter}, {kEsc}}), 7},
          Case{{kF5, kDown, kEnter, kEsc}, 2}, Case{keys({retype("12"), {kEnter}, {kEsc}}), 1}}) {
        battle::ShipRecord ship = newShip();
        ship.engineType = 7;
        // The default starts out different from the ship's engine, so the check below proves that
        // the field sets it even when the engine stays at 7.
        battle::newShipDefaults.engineType = 9;
        ts::queueKeys(keys({toField(5), c.keys}));
        editors::editShip(ship);
        EXPECT_EQ(ship.engineType, c.engine);
        EXPECT_EQ(battle::newShipDefaults.engineType, c.engine);
        // Leftover keys would mean that the form closed on an earlier Esc than intended.
        EXPECT_EQ(ts::keysLeft(), 0u);
    }
}

TEST_F(EditorTest, BeamAndTorpTypeFieldsSetTheDefaults) {
    battle::ShipRecord ship = newShip();
    // Enter moves from the beam type to the beam count, and Down passes that to reach the torpedo
    // type.
    ts::queueKeys(keys({toField(6), retype("4"), {kEnter, kDown}, retype("6"), {kEnter}, {kEsc}}));
    editors::editShip(ship);
    EXPECT_EQ(ship.beamType, 4);
    EXPECT_EQ(ship.torpType, 6);
    EXPECT_EQ(battle::newShipDefaults.beamType, 4);
    EXPECT_EQ(battle::newShipDefaults.torpType, 6);
}

TEST_F(EditorTest, IdHeldByAnotherShipBeepsAndKeepsTheOldId) {
    placeShip(7, 1, "7");
    battle::ShipRecord ship = newShip();
    ship.shipId = 3;
    // The 7 is refused and the id goes back to 3, but Enter still steps on to field 3. Up returns
    // for the 8, which no ship holds.
    ts::queueKeys(keys({toField(2), retype("7"), {kEnter}, {kUp}, retype("8"), {kEnter}, {kEsc}}));
    editors::editShip(ship);
    EXPECT_EQ(beeps(), 1);
    EXPECT_EQ(ship.shipId, 8);
}

TEST_F(EditorTest, KeysThatDoNotStepEditTheSameFieldAgain) {
    // Each of these keys ends the edit of field 1 without stepping, so the loop opens the same
    // field again.
    for (uint16_t k : {kTab, kPgUp, kPgDn, kShiftTab, kF1, ts::extendedKey(0x42)}) {
        battle::ShipRecord ship = newShip();
        // If the key moved on, "5" would land in the id field.
        ts::queueKeys(keys({{k}, retype("5"), {kEnter}, {kEsc}}));
        editors::editShip(ship);
        EXPECT_EQ(ship.owner, 5) << k;
        EXPECT_EQ(ship.shipId, 1) << k;
    }
}

TEST_F(EditorTest, FriendlyCodeTakesAnyPrintableText) {
    battle::ShipRecord ship = newShip();
    // Three Dels empty the field. The fourth typed character finds it full and beeps, which leaves
    // "a$c".
    ts::queueKeys(keys({toField(3), repeat(kDel, 3), ts::typed("a$cd"), {kEnter}, {kEsc}}));
    editors::editShip(ship);
    EXPECT_EQ(battle::shortTextValue(ship.friendlyCode), "a$c");
    EXPECT_EQ(beeps(), 1);
}

TEST_F(EditorTest, F10NamesTheShipAndAppliesTheDamageLimits) {
    battle::ShipRecord ship = newShip();
    battle::setShipName(ship, "Old name");
    ts::queueKeys(keys({toField(12), retype("50"), {kF10}}));
    editors::editShip(ship);
    EXPECT_EQ(editors::input.lastKey, editors::key::kF10);
    EXPECT_EQ(ship.damage, 50);
    // Damage 50 brings 8 beams, 7 tubes and 6 bays down to 5 each, and the shield from 100 to 50.
    EXPECT_EQ(ship.beamCount, 5);
    EXPECT_EQ(ship.torpCount, 5);
    EXPECT_EQ(ship.fighterBays, 5);
    EXPECT_EQ(ship.shield, 50);
    std::string name = battle::shipNameText(ship);
    EXPECT_EQ(name.size(), 20u);
    std::string pool = editors::shipPoolName(editors::shipEditor.recentShipNames[0]);
    EXPECT_EQ(name, pool + std::string(20 - pool.size(), ' '));
}

TEST_F(EditorTest, EscLeavesTheNameAndLimitsAlone) {
    battle::ShipRecord ship = newShip();
    battle::setShipName(ship, "Old name");
    // The same damage as in the F10 test, but Esc skips the last step: the 8 beams stay and no
    // name is drawn from the pool.
    ts::queueKeys(keys({toField(12), retype("50"), {kEsc}}));
    editors::editShip(ship);
    EXPECT_EQ(battle::shipNameText(ship), "Old name            ");
    EXPECT_EQ(ship.beamCount, 8);
    EXPECT_EQ(editors::shipEditor.recentShipNames[0], 0);
}

}  // namespace

namespace {

TEST_F(EditorTest, ShipValuesDrawOnlyTheMarkedFields) {
    screen::clearScreen();
    battle::ShipRecord ship = newShip();
    // The marks are global, so those left by an earlier form are cleared first.
    for (bool& flag : editors::shipEditor.valueRedraw) flag = false;
    editors::shipEditor.valueRedraw[1] = true;
    editors::shipEditor.valueRedraw[13] = true;
    screen::pen.foreColour = 17;
    editors::showShipValues(ship);
    EXPECT_EQ(screen::pen.foreColour, 17);  // the name's colour is put back
    EXPECT_FALSE(editors::shipEditor.valueRedraw[1]);
    EXPECT_FALSE(editors::shipEditor.valueRedraw[13]);
    // The cells are copied before the screen is cleared, because the expected picture is then
    // drawn on the same screen. Row 232 is field 13: 40 + 16 * 12.
    std::vector<int> owner = cellPixels(184, 40, 4, 16), race = cellPixels(254, 40, 15, 16),
                     crew = cellPixels(184, 232, 6, 16), id = cellPixels(184, 56, 4, 16);
    screen::clearScreen();
    screen::pen.foreColour = 17;
    screen::writeText(184, 40, "1   ");
    screen::writeText(184, 232, "300   ");
    screen::pen.foreColour = 6;
    screen::writeText(254, 40, "Fed            ");
    EXPECT_EQ(owner, cellPixels(184, 40, 4, 16));
    EXPECT_EQ(race, cellPixels(254, 40, 15, 16));
    EXPECT_EQ(crew, cellPixels(184, 232, 6, 16));
    EXPECT_EQ(litCount(id), 0);  // field 2 was not marked
}

}  // namespace
