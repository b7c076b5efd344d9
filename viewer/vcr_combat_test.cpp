/*
 * Plays combats through the combat model and checks the rules they keep: repeatability, the order
 * in which shield, hull and crew give way, how a fight can end, and how fighters come and go. A
 * test builds a record from two sides, hands it to startCombat with weapon powers, then steps
 * rounds and reads the result from the global fight or through sideFigures. That state is shared,
 * so another startCombat replaces the combat before it, and figures to be compared must be copied
 * out first. Some fights are decided when startCombat returns, and those checks step no round.
 */
#include "viewer/vcr_combat.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/testsupport.h"
#include "viewer/vcr_test_sides.h"

namespace viewer {
namespace {

// Builds a planet side with a crew of 10000 and no torpedo tubes. The callers put it second in the
// record and pass battle kind 1 with it.
CombatSide planet(int owner, int beamType, int beams, int bays, int fighters) {
    CombatSide p = testSide("Planet", owner, beamType, beams, 0, 0, bays, fighters, 10000);
    p.shipId = 500;
    return p;
}

CombatRecord record(const CombatSide& a, const CombatSide& b, int seed = 42, int mass1 = 200,
                    int mass2 = 200, int shield1 = 100, int shield2 = 100, int kind = 0) {
    CombatRecord r;
    // Zeroing first gives a fixed value to whatever is not set below, so equal arguments make
    // equal records.
    std::memset(&r, 0, sizeof r);
    r.seed = uint16_t(seed);
    r.battleKind = uint16_t(kind);
    r.mass1 = uint16_t(mass1);
    r.mass2 = uint16_t(mass2);
    r.side1 = a;
    r.side2 = b;
    r.shield1 = uint16_t(shield1);
    r.shield2 = uint16_t(shield2);
    return r;
}

void runToEnd() {
    while (!combatOver()) stepRound();
}

struct Trace {
    std::vector<int> figures;
    Outcome outcome;
    int rounds;
};

// Plays the combat to its end and notes four figures for both sides after each round, eight
// numbers a round. A fight of 50 rounds gives 400 numbers, so two traces match only if they ran
// equally long and agreed at each step.
Trace trace(const CombatRecord& r) {
    startCombat(r, builtInWeapons());
    Trace t;
    while (!combatOver()) {
        stepRound();
        for (int side = 0; side < 2; ++side) {
            SideFigures f = sideFigures(side);
            t.figures.insert(t.figures.end(), {f.shield, f.damage, f.crew, f.ammo});
        }
    }
    t.outcome = fight.outcome;
    t.rounds = fight.round;
    return t;
}

TEST(CombatModel, SameRecordAndSeedPlayTheSameCombat) {
    CombatRecord r =
        record(testSide("Alpha", 1, 5, 4, 4, 3, 0, 20), testSide("Beta", 3, 0, 2, 0, 0, 6, 30));
    Trace first = trace(r);
    Trace again = trace(r);
    EXPECT_EQ(first.figures, again.figures);
    EXPECT_EQ(first.outcome, again.outcome);
    EXPECT_NE(first.outcome, Outcome::running);

    r.seed = 43;
    EXPECT_NE(trace(r).figures, first.figures) << "the seed word drives the combat";
}

TEST(CombatModel, FiguresChangeAsTheFightGoesAndShieldsTakeDamageFirst) {
    startCombat(
        record(testSide("Alpha", 1, 6, 6, 5, 4, 0, 30), testSide("Beta", 4, 6, 6, 5, 4, 0, 30)),
        builtInWeapons());
    // The damage at the end of the previous round; both sides come in undamaged.
    double lastDamage[2] = {0, 0};
    while (!combatOver()) {
        stepRound();
        for (int side = 0; side < 2; ++side) {
            const SideState& s = fight.sides[side];
            // Damage passes only what the shield could not hold.
            if (s.shield > 0) {
                // A shield still above 0 after the round has held the whole of that round's fire,
                // so the damage must be exactly what it was a round ago.
                EXPECT_EQ(s.damage, lastDamage[side]) << "round " << fight.round;
            }
            lastDamage[side] = s.damage;
        }
    }
    SideFigures a = sideFigures(0), b = sideFigures(1);
    EXPECT_LT(a.shield + b.shield, 200);
    EXPECT_GT(a.damage + b.damage, 0);
    EXPECT_LT(a.ammo, 30) << "the launchers fired";
    EXPECT_LT(a.crew + b.crew, 600) << "hits through the shield kill crew";
}

TEST(CombatModel, HeavierHullsTakeLessFromTheSameFire) {
    // Lets the same two beams fire at an unarmed target of the given mass and returns shield lost
    // plus damage taken. With 40 shield left and no damage that is 60; with the shield gone and 25
    // damage it is 125.
    auto lossAfter = [](int mass) {
        startCombat(record(testSide("Gun", 1, 3, 2, 0, 0, 0, 0),
                           testSide("Target", 5, 0, 0, 0, 0, 0, 0), 7, 200, mass),
                    builtInWeapons());
        // Both masses must get the full 200 rounds. A fight that ended sooner would make the two
        // totals cover different spans of fire.
        for (int i = 0; i < 200 && !combatOver(); ++i) stepRound();
        EXPECT_FALSE(combatOver()) << "still in the exchange of fire";
        const SideState& t = fight.sides[1];
        return (100 - t.shield) + t.damage;
    };
    double light = lossAfter(100), heavy = lossAfter(800);
    EXPECT_GT(light, 0);
    EXPECT_GT(light, 3 * heavy);
}

struct DestroyCase {
    int owner;
    int damage;
    bool destroyedAtOnce;
};

class DestroyLimit : public ::testing::TestWithParam<DestroyCase> {};

TEST_P(DestroyLimit, DamageAtTheRaceLimitDestroys) {
    const DestroyCase& c = GetParam();
    // The hull arrives already damaged and no round is played, so startCombat itself must apply
    // the limit: 150 for owner 2, 100 for owners 1 and 9.
    startCombat(record(testSide("Hulk", c.owner, 0, 0, 0, 0, 0, 0, 300, c.damage),
                       testSide("Gun", 1, 5, 4, 0, 0, 0, 0)),
                builtInWeapons());
    EXPECT_EQ(fight.outcome == Outcome::destroyed1, c.destroyedAtOnce);
    EXPECT_EQ(fight.sides[0].destroyed, c.destroyedAtOnce);
}

INSTANTIATE_TEST_SUITE_P(Races, DestroyLimit,
                         ::testing::Values(DestroyCase{1, 99, false}, DestroyCase{1, 100, true},
                                           DestroyCase{2, 100, false}, DestroyCase{2, 149, false},
                                           DestroyCase{2, 150, true}, DestroyCase{9, 100, true}),
                         [](const auto& info) {
                             return testsupport::caseName(
                                 "race " + std::to_string(info.param.owner) + " damage " +
                                     std::to_string(info.param.damage),
                                 info.index);
                         });

TEST(CombatModel, AFightEndsInDestructionExactlyAtTheLimit) {
    for (int owner : {1, 2}) {
        // No shields and plenty of crew: the hull gives out before the crew.
        startCombat(record(testSide("Victim", owner, 0, 0, 0, 0, 0, 0, 5000),
                           testSide("Gun", 3, 7, 8, 6, 4, 0, 40), 11, 150, 200, 0, 100),
                    builtInWeapons());
        int limit = owner == 2 ? 150 : 100;
        while (!combatOver()) {
            stepRound();
            // Destroyed in the very round the damage reaches the limit, never before.
            ASSERT_EQ(fight.sides[0].destroyed, std::floor(fight.sides[0].damage) >= limit)
                << "owner " << owner << " round " << fight.round;
        }
        EXPECT_EQ(fight.outcome, Outcome::destroyed1) << "owner " << owner;
        EXPECT_GE(sideFigures(0).damage, limit);
    }
}

TEST(CombatModel, CrewAtZeroIsCaptured) {
    // Twelve crew and no shield against six beams: the crew runs out before the damage reaches
    // 100, so the hull must not be marked destroyed.
    startCombat(record(testSide("Skiff", 1, 0, 0, 0, 0, 0, 0, 12),
                       testSide("Raider", 5, 10, 6, 0, 0, 0, 0), 3, 300, 200, 0, 100),
                builtInWeapons());
    runToEnd();
    EXPECT_EQ(fight.outcome, Outcome::captured1);
    EXPECT_EQ(sideFigures(0).crew, 0);
    EXPECT_FALSE(sideFigures(0).destroyed);

    // A ship that comes in without crew is taken at once.
    startCombat(
        record(testSide("Ghost", 1, 3, 2, 0, 0, 0, 0), testSide("Empty", 4, 0, 0, 0, 0, 0, 0, 0)),
        builtInWeapons());
    EXPECT_EQ(fight.outcome, Outcome::captured2);
}

TEST(CombatModel, ThePlanetIsNeverCaptured) {
    startCombat(record(testSide("Siege", 1, 10, 10, 10, 10, 0, 200, 900), planet(6, 1, 1, 0, 0), 5,
                       400, 150, 100, 100, 1),
                builtInWeapons());
    runToEnd();
    EXPECT_EQ(fight.outcome, Outcome::destroyed2);
    // The crew figure has not fallen, although enough fire got through to destroy the planet.
    EXPECT_EQ(sideFigures(1).crew, 10000);
    EXPECT_FALSE(sideFigures(1).captured);

    // Even a planet record with no crew fights on.
    CombatSide empty = planet(6, 0, 0, 0, 0);
    empty.crew = 0;
    startCombat(record(testSide("Siege", 1, 4, 2, 0, 0, 0, 0), empty, 5, 200, 150, 100, 100, 1),
                builtInWeapons());
    // A ship with a crew of 0 is captured at this point, as CrewAtZeroIsCaptured shows; the
    // planet's fight stays open.
    EXPECT_EQ(fight.outcome, Outcome::running);
}

struct HarmlessCase {
    const char* what;
    CombatSide a, b;
};

class Harmless : public ::testing::TestWithParam<HarmlessCase> {};

TEST_P(Harmless, NeitherSideCanHurtTheOther) {
    const HarmlessCase& c = GetParam();
    startCombat(record(c.a, c.b), builtInWeapons());
    // One round is enough: with no usable weapon on either side the model times out at once
    // instead of playing on to kMaxRounds.
    stepRound();
    EXPECT_EQ(fight.outcome, Outcome::timedOut) << c.what;
}

// Weapon types run from 1 to 10, so 11, 200 and 65535 must count as no weapon and not be used as
// an index into the weapon tables.
INSTANTIATE_TEST_SUITE_P(
    Sides, Harmless,
    ::testing::Values(HarmlessCase{"no weapons", testSide("A", 1, 0, 0, 0, 0, 0, 0),
                                   testSide("B", 2, 0, 0, 0, 0, 0, 0)},
                      HarmlessCase{"tubes without torpedoes", testSide("A", 1, 0, 0, 3, 4, 0, 0),
                                   testSide("B", 2, 0, 0, 5, 2, 0, 0)},
                      HarmlessCase{"bays without fighters", testSide("A", 1, 0, 0, 0, 0, 4, 0),
                                   testSide("B", 2, 0, 0, 0, 0, 8, 0)},
                      HarmlessCase{"weapon types out of range",
                                   testSide("A", 1, 11, 4, 200, 4, 0, 10),
                                   testSide("B", 2, 65535, 6, 0, 0, 0, 0)}),
    [](const auto& info) { return testsupport::caseName(info.param.what, info.index); });

TEST(CombatModel, ALongFightTimesOutAfterTheRoundLimit) {
    WeaponTables feeble = builtInWeapons();
    // Beam type 1 now kills 0 and does 1 damage, and both hulls weigh 65000, near the uint16_t
    // limit of 65535. The sides are armed, so the fight is not cut short as harmless, yet the hits
    // are too weak to decide it.
    feeble.beams[1] = {"Pea", 0, 1};
    startCombat(record(testSide("Rock", 1, 1, 1, 0, 0, 0, 0),
                       testSide("Stone", 2, 1, 1, 0, 0, 0, 0), 9, 65000, 65000),
                feeble);
    runToEnd();
    EXPECT_EQ(fight.outcome, Outcome::timedOut);
    EXPECT_EQ(fight.round, kMaxRounds);
}

TEST(CombatModel, FightersLaunchAttackAndComeHome) {
    startCombat(record(testSide("Carrier", 7, 0, 0, 0, 0, 6, 40),
                       testSide("Barge", 2, 0, 0, 0, 0, 0, 0, 5000)),
                builtInWeapons());
    size_t mostOut = 0;
    int landings = 0, lastAmmo = fight.sides[0].ammo;
    for (int i = 0; i < 600 && !combatOver(); ++i) {
        stepRound();
        // The barge has no bays, so the fighters in flight are the carrier's.
        mostOut = std::max(mostOut, fight.fighters.size());
        // Counts rounds in which the number aboard rose, so two landings in one round add 1. This
        // ammo holds the fighters aboard, while sideFigures adds those in flight.
        landings += fight.sides[0].ammo > lastAmmo;
        lastAmmo = fight.sides[0].ammo;
        // In flight or aboard, no fighter is lost against a side without weapons.
        ASSERT_EQ(sideFigures(0).ammo, 40);
    }
    EXPECT_EQ(mostOut, 6u) << "one fighter out per bay";
    EXPECT_GT(landings, 0);
    EXPECT_GT(fight.sides[1].damage + (100 - fight.sides[1].shield), 0);
}

}  // namespace
}  // namespace viewer
