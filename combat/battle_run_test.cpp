/*
 * Checks the rules of the battle run without a working viewer: who fights whom, what the bonus and
 * the losses come to, and what is stored and logged after an engagement. The engagement tests
 * write the combat files first, then put figures into the watcher as if read from the viewer's
 * screen, then call the finishing step, which copies the engagement record back into the roster
 * slots. That order matters, since each step works on global state left by the one before. Two
 * tests go through the whole run, one with a viewer that can't start and one with nothing to
 * fight.
 */
#include "combat/battle_run.h"

#include "combat/combat_test_fixture.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/timer.h"

namespace {

using namespace combattest;
namespace pc = platform::pc;

class BattleRunTest : public CombatTest {
  protected:
    // The roster as the run sees it: sorted and counted.
    void settle() { battle::normaliseRoster(); }

    // What the watcher leaves after an engagement whose screen showed these figures.
    void viewerShowed(const std::vector<int16_t>& readings) {
        // The figures are shield, damage, crew and ammunition of side 1, then the same four of
        // side 2. A damage of -1 stands for blank cells, a side that blew up.
        std::copy(readings.begin(), readings.end(), combat::watcher.readings);
        // Has to follow the copy: it judges the readings just stored and carries them into the
        // engagement record, from which the finishing step fills the slots.
        combat::decideOutcome();
        combat::watcher.resultsTaken = true;
    }
    // The same slot twice means no pair. Picking also takes one waiting key out of the keyboard
    // buffer, so a key placed before this call can change the answer.
    std::pair<int16_t, int16_t> pair() {
        combat::pickShipPair();
        return {combat::shipPair.side1Slot, combat::shipPair.side2Slot};
    }
};

using Pair = std::pair<int16_t, int16_t>;

TEST_F(BattleRunTest, ShipPairingRules) {
    struct Case {
        const char* what;
        std::vector<Ship> ships;
        int16_t second;  // 1: no pair
    };
    const Ship armed{.beams = 2};
    // Ships are armed unless a case says otherwise, so that race and friendly code alone decide
    // the other cases.
    const auto ship = [&](uint16_t owner, uint16_t id, const char* code, bool isArmed = true) {
        Ship s = armed;
        s.owner = owner;
        s.id = id;
        s.code = code;
        if (!isArmed) s.beams = 0;
        return s;
    };
    // Slot 1 is the fixed lead and the first slot that fits is taken. In the last case slot 2
    // fails on race and slot 3 on code, slot 4 passes both, and slot 5 is not reached.
    const Case cases[] = {
        {"no ships", {}, 1},
        {"a single ship", {ship(1, 1, "abc")}, 1},
        {"one race", {ship(3, 1, "abc"), ship(3, 2, "xyz"), ship(3, 3, "qqq")}, 1},
        {"one friendly code", {ship(1, 1, "abc"), ship(2, 2, "abc"), ship(4, 3, "abc")}, 1},
        {"codes differ in case", {ship(1, 1, "ab"), ship(2, 2, "AB")}, 2},
        {"a trailing blank differs", {ship(1, 1, "ab"), ship(2, 2, "ab ")}, 2},
        {"two unarmed ships", {ship(1, 1, "abc", false), ship(2, 2, "xyz", false)}, 1},
        {"one armed ship is enough", {ship(1, 1, "abc", false), ship(2, 2, "xyz")}, 2},
        {"the first fitting opponent",
         {ship(1, 1, "abc"), ship(1, 2, "xyz"), ship(2, 3, "abc"), ship(3, 4, "q"),
          ship(4, 5, "r")},
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this, ships of a longer earlier case would stay in the slots that a shorter one
        // doesn't fill.
        battle::makeBattleEmpty();
        for (size_t i = 0; i < c.ships.size(); ++i) addShip(int(i + 1), c.ships[i]);
        settle();
        EXPECT_EQ(pair(), Pair(1, c.second));
    }
}

// Beams need no ammunition. Tubes or bays without it don't arm a ship, nor does ammunition with
// nothing to launch it.
TEST_F(BattleRunTest, ArmedMeansBeamsOrAmmunitionForTubesOrBays) {
    struct Case {
        Ship ship;
        bool armed;
    };
    const Case cases[] = {
        {{.beams = 1}, true},  {{.tubes = 2, .ammo = 1}, true},
        {{.tubes = 2}, false}, {{.bays = 2, .ammo = 5}, true},
        {{.bays = 2}, false},  {{.ammo = 5}, false},
    };
    for (const Case& c : cases) {
        // No settling is needed, because isArmed reads the slot directly and doesn't look at the
        // ship count.
        addShip(1, c.ship);
        EXPECT_EQ(combat::isArmed(1), c.armed)
            << c.ship.beams << " beams " << c.ship.tubes << " tubes " << c.ship.bays << " bays";
    }
}

TEST_F(BattleRunTest, ASpaceBetweenEngagementsEndsThePhaseOtherKeysAreDropped) {
    addShip(1, {.owner = 1, .id = 1, .code = "a", .beams = 1});
    addShip(2, {.owner = 2, .id = 2, .code = "b", .beams = 1});
    settle();
    pc::keyboardPut(testsupport::keyWord('x'));
    EXPECT_EQ(pair(), Pair(1, 2));
    // Equal head and tail mean an empty buffer: the x was taken out although it changed nothing.
    EXPECT_EQ(pc::biosPeekWord(pc::kKbdHead), pc::biosPeekWord(pc::kKbdTail));
    pc::keyboardPut(testsupport::keyWord(' '));
    // The pair 1 and 2 is found as before, then the space overrides it.
    EXPECT_EQ(pair(), Pair(1, 1));

    battle::planet = {};
    battle::planet.owner = 5;
    battle::planet.defenceUnits = 10;
    // The space was used up by the pick before, so no key is waiting and slot 1 is free to attack.
    EXPECT_EQ(combat::pickPlanetAttacker(), 1);
    pc::keyboardPut(testsupport::keyWord(' '));
    EXPECT_EQ(combat::pickPlanetAttacker(), 0);
}

// Each of the first three ships fails a different condition, race, code or arms, so the pick moves
// on to slot 4. Arming the planet lifts the last condition and slot 3, being earlier, wins.
TEST_F(BattleRunTest, PlanetAttackerRules) {
    battle::planet.owner = 2;
    battle::setShortText(battle::planet.friendlyCode, "pla");
    addShip(1, {.owner = 2, .id = 1, .code = "zzz", .beams = 3});  // the planet's race
    addShip(2, {.owner = 3, .id = 2, .code = "pla", .beams = 3});  // the planet's code
    addShip(3, {.owner = 4, .id = 3, .code = "zzz"});              // unarmed
    addShip(4, {.owner = 5, .id = 4, .code = "zzz", .beams = 1});
    settle();
    // Roster order: owners 2, 3, 4, 5.
    EXPECT_EQ(combat::pickPlanetAttacker(), 4);
    battle::planet.defenceUnits = 1;  // an armed planet takes on the unarmed ship too
    EXPECT_EQ(combat::pickPlanetAttacker(), 3);
    battle::planet.defenceUnits = 0;
    battle::starbase.fighters = 3;  // starbase fighters arm it even without a starbase
    EXPECT_TRUE(combat::planetIsArmed());
    EXPECT_EQ(combat::pickPlanetAttacker(), 3);

    battle::makeBattleEmpty();
    battle::planet.owner = 2;
    addShip(1, {.owner = 2, .code = "abc", .beams = 1});
    settle();
    // Slots count from 1, which leaves 0 free to mean that no attacker is left.
    EXPECT_EQ(combat::pickPlanetAttacker(), 0);
}

TEST_F(BattleRunTest, ScottyBonusForTheFedsOnly) {
    struct Case {
        bool on;
        uint16_t owner, shield, after;
    };
    // 60 + 25 gives 85, 75 + 25 lands exactly on the limit, and 80 + 25 = 105 is cut to 100. Other
    // races and a switched-off bonus leave the shield as it was.
    const Case cases[] = {{true, 1, 60, 85}, {true, 1, 80, 100}, {true, 1, 75, 100},
                          {true, 2, 60, 60}, {true, 11, 60, 60}, {false, 1, 60, 60}};
    for (const Case& c : cases) {
        battle::files.settings.scottyBonus = c.on;
        // Fills the slot again for each case, so that bonuses don't add up from one case to the
        // next.
        addShip(1, {.owner = c.owner, .shield = c.shield});
        combat::applyScottyBonus(1);
        EXPECT_EQ(battle::roster.slots[1].shield, c.after)
            << "bonus " << c.on << " owner " << c.owner << " shield " << c.shield;
    }
}

TEST_F(BattleRunTest, StarbaseLosesTheFightersThePlanetSideLost) {
    combat::engagement.planetOwnFighters = 10;
    EXPECT_EQ(combat::starbaseFightersAfter(30), 20);
    EXPECT_EQ(combat::starbaseFightersAfter(10), 0);
    EXPECT_EQ(combat::starbaseFightersAfter(8), 0);
    // -1 is the reading of a side that blew up. Subtracting 10 from it would give -11, or 65525 as
    // an unsigned count, so readings up to the planet's own number must end at 0.
    EXPECT_EQ(combat::starbaseFightersAfter(-1), 0);
}

// Stands where the run is when the viewer returns: both ships in their slots, the log open with
// the engagement's header in it, and the record filled.
class ShipEngagementTest : public BattleRunTest {
  protected:
    void SetUp() override {
        BattleRunTest::SetUp();
        addShip(1, {.owner = 1, .id = 4, .code = "a", .beams = 2, .name = "Alpha"});
        addShip(2, {.owner = 2, .id = 7, .code = "b", .beams = 3, .name = "Beta"});
        settle();
        // Set by hand because the finishing step finds its slots here, not through the arguments
        // given to writeCombatFiles. The smaller id is on side 1, as the run arranges it.
        combat::shipPair.side1Slot = 1;
        combat::shipPair.side2Slot = 2;
        combat::createLog();
        combat::writeCombatFiles(1, 2);
    }
    // The log after the header written before the viewer started.
    std::vector<std::string> afterHeader() {
        auto lines = logLines();
        const auto header = std::find(lines.begin(), lines.end(), combat::kOutcomeHeader);
        // Skips the header line itself. A log without the header gives an empty list.
        return {header == lines.end() ? lines.end() : header + 1, lines.end()};
    }
};

TEST_F(ShipEngagementTest, BothSurviveAndTheFedsGetTheirBonus) {
    battle::files.settings.scottyBonus = true;
    viewerShowed({60, 10, 40, 0, 30, 20, 33, 0});
    combat::finishShipEngagement();
    const battle::ShipRecord& a = battle::roster.slots[1];
    const battle::ShipRecord& b = battle::roster.slots[2];
    // 60 + 25 = 85, still under the 90 that damage 10 allows. The status line below shows 85 too,
    // because it is written after the bonus.
    EXPECT_EQ(a.shield, 85);
    EXPECT_EQ(a.damage, 10);
    EXPECT_EQ(a.crew, 40);
    EXPECT_EQ(b.shield, 30);
    EXPECT_EQ(b.damage, 20);
    EXPECT_EQ(b.owner, 2);
    const std::vector<std::string> expected = {
        "The battle timed out",
        combat::kShipStatusHeader,
        "Alpha               ",
        "Ending damage : 10  Ending shield : 85",
        combat::kSeparatorLine,
        "Beta                ",
        "Ending damage : 20  Ending shield : 30",
        combat::kEndLine,
    };
    EXPECT_EQ(afterHeader(), expected);
}

// The bonus must come before the limit. The other way round, 80 would be cut to 60 first and then
// raised to 85, too much for a ship with 40 damage.
TEST_F(ShipEngagementTest, DamageLimitsFollowTheBonus) {
    battle::files.settings.scottyBonus = true;
    viewerShowed({80, 40, 40, 0, 30, 20, 33, 0});
    combat::finishShipEngagement();
    EXPECT_EQ(battle::roster.slots[1].shield, 60);  // 80 + 25 -> 100, then 100 - 40
}

TEST_F(ShipEngagementTest, ACapturedShipJoinsItsCaptor) {
    viewerShowed({50, 30, 0, 0, 40, 5, 12, 0});
    combat::finishShipEngagement();
    // The new owner is part of the record's side 1 and reaches the slot with the copy back.
    EXPECT_EQ(battle::roster.slots[1].owner, 2);
    EXPECT_EQ(battle::roster.slots[1].crew, 10);
    const auto lines = afterHeader();
    ASSERT_FALSE(lines.empty());
    // The outcome line uses the padded names, hence the run of blanks before "captured".
    EXPECT_EQ(lines[0], "Beta                 captured Alpha               ");
}

TEST_F(ShipEngagementTest, ABlownUpSideGetsNoStatus) {
    viewerShowed({60, -1, 40, 0, 30, 20, 33, 0});
    combat::finishShipEngagement();
    // -1 kept in an unsigned field; the damage limits must leave it alone, as it marks the wreck
    // for removal.
    EXPECT_EQ(battle::roster.slots[1].damage, 65535);
    // The status header goes with side 1's status, so with side 1 gone Beta's lines follow the
    // outcome directly.
    EXPECT_EQ(afterHeader(), (std::vector<std::string>{
                                 "Beta                 won ", "Beta                ",
                                 "Ending damage : 20  Ending shield : 30", combat::kEndLine}));
    settle();
    EXPECT_EQ(battle::roster.shipCount, 1);  // the wreck is gone before the next pairing
}

// A separator stands between two statuses, so a lone survivor gets none.
TEST_F(ShipEngagementTest, SecondSideBlownUp) {
    viewerShowed({60, 5, 40, 0, 0, -1, 33, 0});
    combat::finishShipEngagement();
    EXPECT_EQ(afterHeader(),
              (std::vector<std::string>{
                  "Alpha                won ", combat::kShipStatusHeader, "Alpha               ",
                  "Ending damage : 5  Ending shield : 60", combat::kEndLine}));
}

TEST_F(ShipEngagementTest, BothBlownUp) {
    viewerShowed({0, -1, 40, 0, 0, -1, 33, 0});
    combat::finishShipEngagement();
    EXPECT_EQ(afterHeader(), (std::vector<std::string>{"Both ships blew up", combat::kEndLine}));
}

class PlanetEngagementTest : public BattleRunTest {
  protected:
    void SetUp() override {
        BattleRunTest::SetUp();
        addShip(1, {.owner = 1, .id = 4, .code = "a", .beams = 2, .name = "Alpha"});
        settle();
        battle::planet.owner = 6;
        battle::planet.defenceUnits = 100;  // 10 fighters of its own
        // Beam tech 4 and 30 fighters. These join the planet's own 10 on side 2, and the finishing
        // step has to take the 10 off again.
        battle::starbase = {4, 30, 20};
        combat::createLog();
        combat::writeCombatFiles(1, combat::kPlanetFighter);
    }
    std::vector<std::string> afterHeader() {
        auto lines = logLines();
        const auto header = std::find(lines.begin(), lines.end(), combat::kOutcomeHeader);
        return {header == lines.end() ? lines.end() : header + 1, lines.end()};
    }
};

TEST_F(PlanetEngagementTest, AttackerSurvives) {
    viewerShowed({40, 30, 20, 0, 90, 10, 9000, 25});
    EXPECT_TRUE(combat::finishPlanetEngagement(1));
    // 25 fighters are left and 10 of them are the planet's own, so the starbase keeps 15. Put the
    // other way, the 15 lost out of 40 all fall on its 30.
    EXPECT_EQ(battle::starbase.fighters, 15);
    EXPECT_EQ(battle::starbase.beamTech, 4);
    // The planet side's shield, damage and crew readings are not stored, so its defence units stay
    // at 100.
    EXPECT_EQ(battle::planet.defenceUnits, 100);
    EXPECT_EQ(battle::roster.slots[1].damage, 30);
    // Neither the bonus nor the damage limit is applied after a planet engagement; the shield goes
    // back as read.
    EXPECT_EQ(battle::roster.slots[1].shield, 40);
    EXPECT_EQ(afterHeader(),
              (std::vector<std::string>{
                  "The battle timed out", combat::kPlanetStatusHeader, "Alpha               ",
                  "Ending damage : 30  Ending shield : 40", combat::kEndLine}));
}

TEST_F(PlanetEngagementTest, AttackerBlownUpShowsThePlanet) {
    viewerShowed({0, -1, 20, 0, 90, 10, 9000, 8});
    // Losing the attacker doesn't end the phase; the run goes on to look for another one.
    EXPECT_TRUE(combat::finishPlanetEngagement(1));
    // The 8 fighters left are fewer than the planet's own 10, so none go back to the starbase,
    // while the log still reports the 8.
    EXPECT_EQ(battle::starbase.fighters, 0);
    EXPECT_EQ(afterHeader(),
              (std::vector<std::string>{"Starbase             won ", combat::kPlanetStatusHeader,
                                        "Starbase            ", "It had 8 fighters remaining",
                                        "       6 Beam 7              ", combat::kEndLine}));
}

TEST_F(PlanetEngagementTest, PlanetBlownUpEndsThePhase) {
    viewerShowed({40, 30, 20, 0, 0, -1, 9000, -1});
    // False stops the planet phase and also keeps the planet's owner, as such, off the list of
    // races holding the field.
    EXPECT_FALSE(combat::finishPlanetEngagement(1));
    EXPECT_EQ(battle::starbase.fighters, 0);
}

// Without vcr.exe in the directory the run must end with a line in the log
// instead of fighting the same pair again and again.
TEST_F(BattleRunTest, AMissingViewerEndsTheRunWithALogLine) {
    // Roster order puts the larger id first; side 1 must still be the smaller id.
    addShip(1, {.owner = 1, .id = 30, .code = "a", .beams = 2, .name = "Big"});
    addShip(2, {.owner = 2, .id = 8, .code = "b", .beams = 3, .name = "Small"});
    // This planet could be attacked, but a failed viewer in the ship phase must skip the planet
    // phase too; the line count below would show a second engagement.
    battle::planet.owner = 5;
    battle::planet.defenceUnits = 50;
    settle();  // as the main menu leaves it
    // Taken after settling, since the run saves the battle before it sorts and restores exactly
    // that.
    const battle::BattleRoster before = battle::roster;
    // The run hooks the timer tick for its watcher and must put this handler back even when the
    // viewer fails.
    const pc::InterruptHandler vector = pc::getVector(pc::kTimerTickVector);
    ::testing::internal::CaptureStderr();
    combat::runBattle();
    // The log says what happened, standard error why.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "koven: vcr.exe is not in the current directory\n");

    const auto lines = logLines();
    // Nine lines up to the outcome header, then the reason and the end line. A second try at the
    // same pair would add more.
    ASSERT_EQ(lines.size(), 11u);
    EXPECT_EQ(lines[0], combat::kSeparatorLine);
    EXPECT_EQ(lines[1], "Small a Scout Owned by The Lizards");
    EXPECT_EQ(lines[8], combat::kOutcomeHeader);
    EXPECT_EQ(lines[9], "The combat viewer vcr.exe could not be started");
    EXPECT_EQ(lines[10], combat::kEndLine);
    // No key of the run is left for the menu, the battle is as before, the copy gone.
    EXPECT_EQ(pc::biosPeekWord(pc::kKbdHead), pc::biosPeekWord(pc::kKbdTail));
    EXPECT_EQ(std::memcmp(&before.slots, &battle::roster.slots, sizeof before.slots), 0);
    EXPECT_FALSE(testsupport::exists("koven.tmp"));
    EXPECT_EQ(pc::getVector(pc::kTimerTickVector), vector);
}

// Both ships are of one race, which rules out a pair, and a planet without an owner is passed over
// although its 50 defence units would arm it.
TEST_F(BattleRunTest, NoOpponentsAndNoPlanetOwnerMeanNoEngagement) {
    addShip(1, {.owner = 1, .id = 3, .code = "a", .beams = 2});
    addShip(2, {.owner = 1, .id = 4, .code = "b", .beams = 2});
    battle::planet.owner = 0;
    battle::planet.defenceUnits = 50;
    combat::runBattle();
    // The log is created all the same, but without an engagement nothing is written to it.
    EXPECT_TRUE(logLines().empty());
    EXPECT_FALSE(testsupport::exists("vcr11.dat"));
}

}  // namespace
