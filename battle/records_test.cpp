/*
 * Checks the roster rules and the fixed-width texts against worked examples. The roster tests
 * share the program's one global battle, so their fixture empties it before each test and then
 * writes ships straight into the slots, past appendShip, to set up disorder, gaps and wrong
 * counts. Damage limits and friendly codes run as tables of cases, each row holding an input and
 * the results wanted. They work on local records and need no fixture state.
 */
#include "battle/records.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/testsupport.h"

namespace battle {
namespace {

ShipRecord makeShip(uint16_t id, uint16_t owner, const std::string& code, uint16_t damage = 0) {
    ShipRecord s;
    // Fields not set below stay 0, the code value among them, so a right value after
    // normaliseRoster can only come from the code text.
    std::memset(&s, 0, sizeof s);
    s.shipId = id;
    s.owner = owner;
    s.damage = damage;
    s.shield = 100;
    s.hullType = 1;
    setShortText(s.friendlyCode, code);
    setShipName(s, "Ship " + std::to_string(id));
    return s;
}

class RosterTest : public ::testing::Test {
  protected:
    // The roster is global and would otherwise keep the ships of the test before.
    void SetUp() override { makeBattleEmpty(); }
    // Places ships in slots 1.. in the given order, as a loaded file would.
    void place(const std::vector<ShipRecord>& ships) {
        // Writes only as many slots as there are ships; the rest must already be empty, or old
        // ships would join the battle at the next normaliseRoster.
        for (size_t i = 0; i < ships.size(); ++i) roster.slots[i + 1] = ships[i];
        roster.shipCount = static_cast<int16_t>(ships.size());
    }
    std::vector<uint16_t> idsInOrder() const {
        std::vector<uint16_t> ids;
        // Goes by shipCount, so comparing this list checks the recount as well as the order.
        for (int i = 1; i <= roster.shipCount; ++i) ids.push_back(roster.slots[i].shipId);
        return ids;
    }
};

TEST_F(RosterTest, EmptyBattleHasAllSlotsEmptyAndAZeroScratchSlot) {
    EXPECT_EQ(roster.shipCount, 0);
    for (int i = 1; i <= kMaxShips; ++i) EXPECT_TRUE(slotIsEmpty(roster.slots[i])) << i;
    // The scratch slot is read byte by byte because slotIsEmpty looks for 255, while this slot
    // starts as 0.
    const auto* scratch = reinterpret_cast<const uint8_t*>(&roster.slots[0]);
    for (size_t b = 0; b < sizeof(ShipRecord); ++b) EXPECT_EQ(scratch[b], 0) << b;
    EXPECT_EQ(planet.owner, 0);
    EXPECT_EQ(starbase.beamTech, 0);
}

// The first row holds the ship before applyDamageLimits, the second the same fields after it.
struct DamageCase {
    uint16_t damage, shield, beams, torps, bays;
    uint16_t wantShield, wantBeams, wantTorps, wantBays;
};

class DamageLimitsTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamageLimitsTest, LowersShieldAndCountsToTheLimits) {
    const DamageCase& c = GetParam();
    ShipRecord s = makeShip(1, 2, "1", c.damage);
    s.shield = c.shield;
    s.beamCount = c.beams;
    s.torpCount = c.torps;
    s.fighterBays = c.bays;
    applyDamageLimits(s);
    EXPECT_EQ(s.shield, c.wantShield);
    EXPECT_EQ(s.beamCount, c.wantBeams);
    EXPECT_EQ(s.torpCount, c.wantTorps);
    EXPECT_EQ(s.fighterBays, c.wantBays);
}

// The pairs 4 and 5, and 94 and 95, sit on both sides of a rounding step: (4 + 5) / 10 = 0 keeps
// 10 weapons, (5 + 5) / 10 = 1 keeps 9.
INSTANTIATE_TEST_SUITE_P(
    Cases, DamageLimitsTest,
    ::testing::Values(
        // 12 beams at damage 0: the limit is 10.
        DamageCase{0, 100, 12, 12, 12, 100, 10, 10, 10},
        DamageCase{4, 100, 10, 10, 10, 96, 10, 10, 10}, DamageCase{5, 100, 10, 10, 10, 95, 9, 9, 9},
        // Damage 50: shield 80 drops to 50, 30 stays; counts under the limit stay.
        DamageCase{50, 80, 6, 2, 0, 50, 5, 2, 0}, DamageCase{50, 30, 5, 5, 5, 30, 5, 5, 5},
        DamageCase{94, 100, 3, 3, 3, 6, 1, 1, 1}, DamageCase{95, 100, 3, 3, 3, 5, 0, 0, 0},
        DamageCase{99, 100, 3, 3, 3, 1, 0, 0, 0},
        // Owner 2 ships live on past 100: limits below 0 count as 0, never wrap.
        DamageCase{100, 100, 3, 3, 3, 0, 0, 0, 0}, DamageCase{120, 40, 8, 8, 8, 0, 0, 0, 0},
        DamageCase{149, 100, 10, 10, 10, 0, 0, 0, 0}),
    [](const auto& info) {
        // Damage alone would not tell the cases apart, as 50 comes twice with different shields.
        return testsupport::caseName("damage " + std::to_string(info.param.damage) + " shield " +
                                         std::to_string(info.param.shield),
                                     info.index);
    });

struct CodeCase {
    // Kept apart from the characters, so a case can have bytes past its text or a length the field
    // cannot hold.
    uint8_t length;
    // Four bytes, to make room for the literal's terminator; only the first three go into the
    // ShortText.
    const char chars[4];
    int16_t wantValue;  // friendlyCodeValueOf
};

class FriendlyCodeTest : public ::testing::TestWithParam<CodeCase> {};

TEST_P(FriendlyCodeTest, ValueFollowsTheNumberRules) {
    const CodeCase& c = GetParam();
    ShortText t{c.length, {c.chars[0], c.chars[1], c.chars[2]}};
    EXPECT_EQ(friendlyCodeValueOf(t), c.wantValue)
        << "length " << int(c.length) << " text '" << shortTextValue(t) << "'";
}

// With length 2, "7  " is read as "7 " and fails on the blank, while " 7 " is read as " 7" and
// gives 7.
INSTANTIATE_TEST_SUITE_P(
    Cases, FriendlyCodeTest,
    ::testing::Values(CodeCase{2, " 7 ", 7},     // leading space skipped
                      CodeCase{2, "7  ", 1000},  // trailing space: no number
                      CodeCase{2, "-5 ", -5}, CodeCase{3, "$10", 16}, CodeCase{3, "$ff", 255},
                      CodeCase{3, "-$A", -10}, CodeCase{3, "+12", 12}, CodeCase{3, "123", 123},
                      CodeCase{1, "0  ", 1000},  // 0 counts as none
                      CodeCase{3, "abc", 1000}, CodeCase{3, "12x", 1000},
                      CodeCase{0, "   ", 1000},  // empty
                      CodeCase{1, "-  ", 1000},  // sign alone
                      CodeCase{1, "$  ", 1000},  // $ alone
                      CodeCase{3, "  5", 5},
                      // A damaged length byte is never a number.
                      CodeCase{4, "123", 1000}, CodeCase{255, "\xff\xff\xff", 1000}),
    [](const auto& info) {
        // The count of 3 takes the stored characters whatever the length says.
        return testsupport::caseName(
            "length " + std::to_string(info.param.length) + " " + std::string(info.param.chars, 3),
            info.index);
    });

TEST(ShortTextTest, ALengthBeyondTheFieldStandsForItsThreeCharacters) {
    ShortText t{200, {'a', 'b', 'c'}};
    EXPECT_EQ(shortTextValue(t), "abc");
    int16_t v = 0;
    EXPECT_FALSE(friendlyCodeNumber(t, v));
    // Writing also repairs the damaged length: 200 becomes 3, the number of characters kept.
    setShortText(t, "wxyz");
    EXPECT_EQ(t.length, 3);
    EXPECT_EQ(shortTextValue(t), "wxy");
    // Only the new length of 1 hides the two blanks that now follow the 7.
    setShortText(t, "7");
    EXPECT_EQ(shortTextValue(t), "7");
}

TEST(ShipNameTest, NameIsPaddedAndCutToTwentyCharacters) {
    // Left uninitialised, which is fine here because setShipName writes all 20 bytes of the only
    // field read.
    ShipRecord s;
    setShipName(s, "Vigil");
    EXPECT_EQ(shipNameText(s), "Vigil               ");
    setShipName(s, "A name much longer than twenty");
    EXPECT_EQ(shipNameText(s), "A name much longer t");
}

TEST_F(RosterTest, SortsByOwnerThenCodeValueThenId) {
    place({
        makeShip(10, 3, "5"),
        makeShip(20, 1, "5"),   // owner 1 before owner 3 whatever the ids
        makeShip(4, 1, "-5"),   // negative: after every non-negative code of owner 1
        makeShip(3, 1, "abc"),  // 1000
        makeShip(2, 1, "5"),    // equal owner and code: smaller id first
        makeShip(7, 2, "-5"),
    });
    // Owner 1 comes out as 2 and 20 (both 5), 3 (1000), then 4 (-5, compared as 65531); owners 2
    // and 3 follow. The six ships leave slot 7 as the first empty one.
    normaliseRoster();
    EXPECT_EQ(idsInOrder(), (std::vector<uint16_t>{2, 20, 3, 4, 7, 10}));
    EXPECT_EQ(roster.slots[4].friendlyCodeValue, -5);
    EXPECT_EQ(roster.slots[3].friendlyCodeValue, 1000);
    EXPECT_TRUE(slotIsEmpty(roster.slots[7]));
}

TEST_F(RosterTest, RemovesDestroyedShipsAtOneHundredOrOneFiftyForOwnerTwo) {
    place({
        makeShip(1, 1, "1", 99), makeShip(2, 1, "2", 100), makeShip(3, 2, "3", 149),
        makeShip(4, 2, "4", 150), makeShip(5, 3, "5", 65535),  // blew up in the viewer
    });
    roster.shipCount = 5;
    // 99 and 149 are the highest damages that survive for their owners. The survivors start in
    // slots 1 and 3, so the result also shows the gap closing.
    normaliseRoster();
    EXPECT_EQ(idsInOrder(), (std::vector<uint16_t>{1, 3}));
    for (int i = 3; i <= kMaxShips; ++i) EXPECT_TRUE(slotIsEmpty(roster.slots[i])) << i;
}

TEST_F(RosterTest, NormalisingIgnoresTheStoredCountAndStopsAfterSlotFifty) {
    std::vector<ShipRecord> ships;
    for (uint16_t id = 1; id <= 50; ++id) ships.push_back(makeShip(id, 1, "x"));
    place(ships);
    // Far too low for the 50 ships placed. With every slot taken, no empty one ends the count,
    // only the bound does.
    roster.shipCount = 3;
    normaliseRoster();
    EXPECT_EQ(roster.shipCount, 50);

    // Without this, ships 3 to 50 of the first half would still be there and be counted.
    makeBattleEmpty();
    place({makeShip(1, 1, "a"), makeShip(2, 1, "b")});
    // Too high this time; the empty slot 3 has to end the count at 2.
    roster.shipCount = 40;
    normaliseRoster();
    EXPECT_EQ(roster.shipCount, 2);
}

TEST_F(RosterTest, NewShipGetsTheLowestFreeId) {
    place({makeShip(1, 1, "1"), makeShip(2, 1, "2"), makeShip(3, 1, "3"), makeShip(5, 1, "5")});
    EXPECT_EQ(lowestFreeShipId(), 4);
    EXPECT_FALSE(shipIdIsFree(5));
    EXPECT_TRUE(shipIdIsFree(4));
    // The scratch slot is not part of the roster.
    roster.slots[kScratchSlot].shipId = 4;
    // Still 4, although the scratch slot now holds that id.
    EXPECT_EQ(lowestFreeShipId(), 4);
}

TEST_F(RosterTest, LowestFreeIdOfAFullRosterIsFiftyOne) {
    std::vector<ShipRecord> ships;
    for (uint16_t id = 1; id <= 50; ++id) ships.push_back(makeShip(id, 1, "x"));
    place(ships);
    // With ids 1 to 50 taken the search ends at 51, the highest result 50 slots can force.
    EXPECT_EQ(lowestFreeShipId(), 51);
}

}  // namespace
}  // namespace battle
