/*
 * Checks the text written to the battle log by building ships, a planet and a starbase in the
 * global battle state, starting a log, calling the writers and comparing the lines read back. Ship
 * descriptions come from the roster slot, while the planet's status figures come from side 2 of
 * the engagement record, so some tests make the two sources differ on purpose. The log has to be
 * started before a writer is called, and starting it again drops the earlier lines.
 */
#include "combat/battle_log.h"

#include "combat/combat_test_fixture.h"

namespace {

using namespace combattest;

class BattleLogTest : public CombatTest {
  protected:
    std::vector<std::string> describe(const Ship& s) {
        addShip(1, s);
        // Starts afresh on each call, so the lines returned belong to this ship alone.
        combat::createLog();
        // The name field is taken at its full 20 characters; the writer trims the trailing blanks,
        // so "Plain  " is followed by a single blank in the expected line.
        combat::writeFighterDescription(1, std::string(battle::roster.slots[1].shipName, 20));
        return logLines();
    }
};

// Weapon names keep their padding inside a log line, unlike the ship's name in its description.
const std::string kLaser = "Laser               ";
const std::string kPhoton = "Photon              ";

TEST_F(BattleLogTest, ShipDescriptionListsOnlyWhatTheShipCarries) {
    struct Case {
        const char* what;
        Ship ship;
        std::vector<std::string> lines;
    };
    // Tubes and bays share one ammunition count: "Both", with 12, shows 12 torpedos and 12
    // fighters.
    const Case cases[] = {
        {"unarmed",
         {.owner = 2, .hull = 2, .name = "Plain  "},
         {"Plain a Barge Owned by The Lizards", "Starting damage : 0   Starting shield : 100"}},
        {"bays, no tubes",
         {.owner = 7, .hull = 3, .beams = 2, .bays = 4, .ammo = 30, .name = "Hive", .shield = 60},
         {"Hive a Carrier Owned by The Crystal People", "2 " + kLaser + "   ", "It had 30 fighters",
          "Starting damage : 0   Starting shield : 60"}},
        {"tubes and bays",
         {.owner = 11, .hull = 1, .tubes = 2, .bays = 1, .ammo = 12, .name = "Both"},
         {"Both a Scout Owned by The Colonies", "2 " + kPhoton + " with 12 torpedos",
          "It had 12 fighters", "Starting damage : 0   Starting shield : 100"}},
        // The slot is described, not the record the viewer gets: hull 2 has no tubes.
        {"tubes on a hull without tubes",
         {.owner = 1, .hull = 2, .tubes = 3, .ammo = 20, .name = "Odd"},
         {"Odd a Barge Owned by The Feds", "3 " + kPhoton + " with 20 torpedos",
          "Starting damage : 0   Starting shield : 100"}},
        {"race out of range",
         {.owner = 40, .hull = 2, .name = "Stray"},
         {"Stray a Barge Owned by The Unknown", "Starting damage : 0   Starting shield : 100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(describe(c.ship), c.lines);
    }
    EXPECT_TRUE(battle::files.logExists);
}

TEST_F(BattleLogTest, ShipDescriptionComesFromTheSlotEvenAfterTheRecordWasFilled) {
    addShip(1, {.owner = 1, .id = 3, .hull = 2, .tubes = 3, .ammo = 20, .name = "Odd"});
    addShip(2, {.owner = 2, .id = 4, .hull = 1, .beams = 1, .name = "Even"});
    combat::createLog();
    combat::writeCombatFiles(1, 2);
    // The record drops the 3 tubes because hull 2 has none, but the slot still holds them, so the
    // line checked below can't have come from the record.
    EXPECT_EQ(combat::engagement.record.side1.torpCount, 0);
    const auto lines = logLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], "3 " + kPhoton + " with 20 torpedos");
}

TEST_F(BattleLogTest, PlanetLinesKeepTheirBlanks) {
    battle::planet.owner = 3;
    battle::planet.defenceUnits = 0;
    battle::starbase = {5, 20, 50};
    combat::fillPlanetSide();
    combat::createLog();
    combat::writeFighterDescription(combat::kPlanetFighter, "Starbase            ");
    // Status reads the record, not the starbase: the starbase still has 20 fighters, yet the log
    // must say 7.
    combat::engagement.record.side2.torpFighterCount = 7;
    combat::writeSideStatus(combat::kPlanetFighter, "Starbase            ");
    const std::vector<std::string> expected = {
        "Starbase            Owned by The Bird Men        ",
        "It had 20 fighters",
        // No defence units: beam type 0 names no beam.
        "       0                     ",
        "Starbase            ",
        "It had 7 fighters remaining",
        "       0                     ",
    };
    EXPECT_EQ(logLines(), expected);

    battle::planet.defenceUnits = 100;
    battle::starbase = {0, 0, 0};
    // Side 2 still holds the figures of the first half, so it has to be filled again after the
    // planet and starbase change.
    combat::fillPlanetSide();
    combat::createLog();
    combat::writeFighterDescription(combat::kPlanetFighter, "Planet              ");
    const auto lines = logLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2], "       6 Beam 7              ");
}

TEST_F(BattleLogTest, ShipStatusShowsAmmunitionAndDamage) {
    // The reference points into the roster, so the assignments below change slot 1 itself.
    battle::ShipRecord& s = addShip(1, {.tubes = 2, .bays = 3, .ammo = 9, .name = "Tail"});
    s.damage = 65535;  // a field holding -1 is written unsigned
    s.shield = 0;
    combat::createLog();
    combat::writeSideStatus(1, "Tail                ");
    addShip(1, {.name = "Bare"});
    combat::writeSideStatus(1, "Bare                ");
    const std::vector<std::string> expected = {
        "Tail                ",        "It had 9 torpedoes remaining",
        "It had 9 fighters remaining", "Ending damage : 65535  Ending shield : 0",
        "Bare                ",        "Ending damage : 0  Ending shield : 100",
    };
    EXPECT_EQ(logLines(), expected);
}

TEST_F(BattleLogTest, FixedLinesAndNames) {
    for (const char* line : {combat::kSeparatorLine, combat::kVsLine, combat::kOutcomeHeader,
                             combat::kShipStatusHeader, combat::kPlanetStatusHeader})
        EXPECT_EQ(std::string(line).size(), 75u) << line;
    EXPECT_EQ(std::string(combat::kShipStatusHeader).find(' '), 20u);
    // The first blank sits one column further right than in the ship header; aligning the two
    // would change the log.
    EXPECT_EQ(std::string(combat::kPlanetStatusHeader).find(' '), 21u);
    EXPECT_EQ(combat::raceLogName(7), "The Crystal People  ");
    EXPECT_EQ(combat::raceLogName(12), combat::raceLogName(0));
    EXPECT_EQ(combat::raceLogName(0), "The Unknown         ");

    // Trimming stops at the first character from the end that isn't a blank, so a tab stays and
    // protects what stands before it.
    const std::pair<const char*, const char*> trims[] = {
        {"", ""}, {"   ", ""}, {"a b  ", "a b"}, {" lead", " lead"}, {"x\t ", "x\t"}};
    for (const auto& [in, out] : trims) EXPECT_EQ(combat::trimTrailingBlanks(in), out) << in;
}

}  // namespace
