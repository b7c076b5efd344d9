/*
 * Checks how the two sides of a combat record are derived and what ends up in the viewer's files.
 * The first tests call the side fillers directly and compare the record with figures worked out by
 * hand, covering rounding, caps, special units and hulls without weapons. The last two run the
 * whole writer in the fixture's temporary directory and look at the files, the log lines and the
 * side names. The tests share the global engagement, so they set up the parts they depend on.
 */
#include "combat/combat_record.h"

#include "combat/combat_test_fixture.h"

namespace {

using namespace combattest;

class CombatRecordTest : public CombatTest {};

// The first row holds the inputs: planet defence, starbase defence, starbase beam tech and
// starbase fighters. The rest is what fillPlanetSide should produce from them.
struct PlanetCase {
    uint16_t d, s, t, f;
    uint16_t mass, beamType, beamCount, bays, fighters;
    int16_t ownFighters;
    const char* name;
};

TEST_F(CombatRecordTest, PlanetSideFromDefenceAndStarbase) {
    // The third row reaches both caps: sqrt(1000 / 3) is about 18 and sqrt(400) is 20, and each is
    // cut to 10. The fighters have no such cap, so sqrt(800) gives 28, which makes 33 bays and 88
    // fighters. The fourth row has no planet defence, so it gets no beams despite its starbase,
    // but keeps the starbase's 5 bays and 20 fighters.
    const PlanetCase cases[] = {
        {100, 0, 0, 0, 200, 7, 6, 10, 10, 10, "Planet"},
        {50, 100, 7, 10, 350, 7, 7, 12, 17, 7, "Starbase"},
        {800, 200, 10, 60, 1200, 10, 10, 33, 88, 28, "Starbase"},
        {0, 50, 5, 20, 250, 0, 0, 5, 20, 0, "Starbase"},
        // A starbase without beam tech is absent, yet its defence adds planet beams.
        {12, 60, 0, 30, 112, 2, 5, 3, 3, 3, "Planet"},
    };
    for (const PlanetCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "D=" << c.d << " S=" << c.s << " T=" << c.t);
        battle::planet.owner = 4;
        battle::planet.defenceUnits = c.d;
        // The starbase takes beam tech, fighters and defence in that order, which differs from the
        // order of the case columns.
        battle::starbase = {c.t, c.f, c.s};
        // A nonzero fill shows up in any checked field that the filler fails to set. The 99 below
        // does the same for planetOwnFighters, which matters in the row with zero defence.
        std::memset(&combat::engagement.record, 0xAA, sizeof combat::engagement.record);
        combat::engagement.planetOwnFighters = 99;
        combat::fillPlanetSide();
        const combat::CombatSide& p = combat::engagement.record.side2;
        EXPECT_EQ(combat::engagement.record.mass2, c.mass);
        EXPECT_EQ(p.beamType, c.beamType);
        EXPECT_EQ(p.beamCount, c.beamCount);
        EXPECT_EQ(p.fighterBays, c.bays);
        EXPECT_EQ(p.torpFighterCount, c.fighters);
        EXPECT_EQ(combat::engagement.planetOwnFighters, c.ownFighters);
        std::string name = c.name;
        name.resize(20, ' ');
        EXPECT_EQ(std::string(p.shipName, 20), name);
        EXPECT_EQ(p.damage, 0);
        EXPECT_EQ(p.crew, 10000);
        EXPECT_EQ(p.shipId, 500);
        EXPECT_EQ(p.owner, 4);
        EXPECT_EQ(p.picture, 1);
        EXPECT_EQ(p.torpType, 0);
        EXPECT_EQ(p.torpCount, 0);
        EXPECT_EQ(combat::engagement.record.shield2, 100);
        EXPECT_EQ(combat::engagement.record.battleKind, 1);
    }
}

TEST_F(CombatRecordTest, SpecialShipKeepsItsFiguresAndWeighs3000) {
    // Hull 2 has no beams, tubes or bays, but an id above 500 overrides the hull.
    addShip(1, {.id = 501, .hull = 2, .beams = 4, .tubes = 3, .bays = 2, .ammo = 40});
    combat::fillShipSide(1, 1);
    const combat::CombatSide& s = combat::engagement.record.side1;
    EXPECT_EQ(combat::engagement.record.mass1, 3000);
    // The picture comes from the hull table even for a special unit; the id exempts only the
    // weapons and the mass.
    EXPECT_EQ(s.picture, 9);
    EXPECT_EQ(s.beamCount, 4);
    EXPECT_EQ(s.beamType, 1);
    EXPECT_EQ(s.torpCount, 3);
    EXPECT_EQ(s.torpType, 1);
    EXPECT_EQ(s.fighterBays, 2);
    EXPECT_EQ(s.torpFighterCount, 40);
}

// Hull 2 has neither bays nor tubes, so the 40 rounds of ammunition go as well as the weapons.
TEST_F(CombatRecordTest, HullWithoutWeaponsZeroesThemInTheRecordOnly) {
    battle::ShipRecord& ship =
        addShip(2, {.id = 20, .hull = 2, .beams = 4, .tubes = 3, .ammo = 40, .name = "Hauler"});
    combat::fillShipSide(2, 2);
    const combat::CombatSide& s = combat::engagement.record.side2;
    EXPECT_EQ(s.picture, 9);
    EXPECT_EQ(s.beamCount, 0);
    EXPECT_EQ(s.beamType, 0);
    EXPECT_EQ(s.torpCount, 0);
    EXPECT_EQ(s.torpType, 0);
    EXPECT_EQ(s.torpFighterCount, 0);
    EXPECT_EQ(std::string(s.shipName, 20), "Hauler              ");
    EXPECT_EQ(combat::engagement.record.shield2, 100);
    // The slot itself is untouched.
    EXPECT_EQ(ship.torpCount, 3);
    EXPECT_EQ(ship.beamCount, 4);

    // A carrier hull without tubes keeps its fighters but loses the tubes.
    addShip(1, {.id = 21, .hull = 3, .beams = 2, .tubes = 3, .bays = 4, .ammo = 30});
    combat::fillShipSide(1, 1);
    EXPECT_EQ(combat::engagement.record.side1.torpFighterCount, 30);
    EXPECT_EQ(combat::engagement.record.side1.torpCount, 0);
    EXPECT_EQ(combat::engagement.record.side1.beamCount, 2);
}

TEST_F(CombatRecordTest, EngineBoostAddsATruncatedShareOfTheEngineCost) {
    struct Case {
        int16_t boost;
        uint16_t engine;
        uint16_t mass;
    };
    // Hull 1 weighs 100; engine 1 costs 300, engine 2 costs 15.
    const Case cases[] = {{0, 1, 100}, {50, 1, 250}, {10, 2, 101}, {9, 2, 101}, {6, 2, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.boost << "% of engine " << c.engine);
        battle::files.settings.engineBoostPercent = c.boost;
        addShip(1, {.id = 3, .hull = 1, .engine = c.engine});
        combat::fillShipSide(1, 1);
        EXPECT_EQ(combat::engagement.record.mass1, c.mass);
    }
}

TEST_F(CombatRecordTest, WritesBothViewerFilesAndTheLogHeader) {
    addShip(1, {.owner = 1, .id = 5, .beams = 3, .name = "Alpha"});
    addShip(2, {.owner = 2, .id = 9, .beams = 2, .name = "Beta"});
    // Both flags start out true so that the checks below prove writeCombatFiles clears them.
    combat::watcher.battleStarted = true;
    combat::watcher.resultsTaken = true;
    combat::createLog();
    combat::writeCombatFiles(1, 2);

    EXPECT_FALSE(combat::watcher.battleStarted);
    EXPECT_FALSE(combat::watcher.resultsTaken);
    // The expected string needs its explicit length of 8, because it contains zero bytes that
    // would otherwise end it.
    EXPECT_EQ(testsupport::readFile("vcrinit.tmp"), std::string("\x0b\x00\x9b\x02\0\0\0\0", 8));
    const std::string dat = testsupport::readFile("vcr11.dat");
    // The size is the 2-byte count plus the 100-byte record.
    ASSERT_EQ(dat.size(), 102u);
    EXPECT_EQ(dat.substr(0, 2), std::string("\x01\x00", 2));
    EXPECT_EQ(std::memcmp(dat.data() + 2, &combat::engagement.record, 100), 0);
    EXPECT_LT(combat::engagement.record.seed, 100);
    EXPECT_EQ(combat::engagement.record.battleKind, 0);
    EXPECT_EQ(combat::engagement.record.side2.shipId, 9);
    EXPECT_EQ(combat::engagement.sideName[1], "Alpha               ");
    EXPECT_EQ(combat::engagement.sideName[2], "Beta                ");
    EXPECT_TRUE(battle::files.logExists);

    const auto lines = logLines();
    // The nine lines are the separator, three for each fighter, the line between them and the
    // outcome header.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines[0], combat::kSeparatorLine);
    EXPECT_EQ(lines[1], "Alpha a Scout Owned by The Feds");
    EXPECT_EQ(lines[4], combat::kVsLine);
    EXPECT_EQ(lines[5], "Beta a Scout Owned by The Lizards");
    EXPECT_EQ(lines[8], combat::kOutcomeHeader);
}

TEST_F(CombatRecordTest, AgainstThePlanetTheSecondSideIsThePlanet) {
    addShip(1, {.owner = 3, .id = 5, .beams = 3, .name = "Alpha"});
    battle::planet.owner = 5;
    battle::planet.defenceUnits = 100;
    // Beam tech 3 is what makes the starbase present and gives side 2 its name; its defence of 0
    // does not matter for that.
    battle::starbase = {3, 10, 0};
    combat::createLog();
    combat::writeCombatFiles(1, combat::kPlanetFighter);
    EXPECT_EQ(combat::engagement.record.battleKind, 1);
    EXPECT_EQ(combat::engagement.record.side2.owner, 5);
    EXPECT_EQ(combat::engagement.sideName[2], "Starbase            ");
    EXPECT_EQ(testsupport::readFile("vcr11.dat").size(), 102u);
}

}  // namespace
