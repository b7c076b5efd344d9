/*
 * Plays a two-sided battle along a line, with its whole state in the global fight. startCombat
 * seeds the generator and sets up both sides, so it has to run before stepRound. A round moves the
 * ships, lets the sides fire, then moves torpedoes and fighters; decide runs last and sets the
 * outcome, after which stepRound changes nothing. Torpedoes and fighters that leave play get side
 * -1 and are erased once the loop that marked them ends. Random draws share one sequence, so an
 * added or reordered draw changes the course of the combat for a given seed.
 */
#include "viewer/vcr_combat.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace viewer {

Fight fight;

namespace {

// Distances on the battle line, in metres.
constexpr int kCloseRange = 3000;  // the ships stop closing in here
// Two ships start 56000 apart and close by 400 a round, so torpedoes come within range in round 60
// and beams in round 85. Against a planet the gap is 54000, closing by 320, which makes it rounds
// 69 and 100.
constexpr int kBeamRange = 22000;
constexpr int kTorpRange = 32000;
constexpr int kShipSpeed = 200;  // per round; a ship against a planet closes alone, faster
constexpr int kSoloSpeed = 320;
constexpr int kTorpSpeed = 900;
constexpr int kFighterSpeed = 500;
constexpr int kStrikeRange = 1500;
constexpr int kPointDefenceRange = 10000;  // beams may turn on fighters this close

constexpr int kTorpHitPercent = 70;
// A hit's effect is its power times this over the target's mass + 20.
constexpr double kHitScale = 60.0;
// Crew fall faster than hulls fail, so that a boarding-size crew can be overcome.
constexpr double kCrewLossFactor = 2.5;
constexpr int kStrikesPerSortie = 3;
constexpr int kStrikeInterval = 8;
constexpr WeaponPower kFighterStrike = {"Fighter", 3, 3};

int clampInt(int v, int lo, int hi) {
    return std::max(lo, std::min(hi, v));
}

// The state must never be zero, since xorshift would then return zero for ever; startCombat sees
// to that.
uint32_t nextRandom() {
    // xorshift32: small, and the same sequence on every machine.
    uint32_t x = fight.rng;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    fight.rng = x;
    return x;
}

void setupSide(SideState& s, const CombatSide& c, int mass, int shield, bool planet,
               const WeaponTables& weapons) {
    // Zeroed counts and weapons are what a side keeps when its weapon types are rejected below, so
    // the firing loops then run no times.
    std::memset(&s, 0, sizeof s);
    for (int i = 0; i < 20; ++i) {
        unsigned char ch = static_cast<unsigned char>(c.shipName[i]);
        s.name[i] = (ch < 32) ? ' ' : static_cast<char>(ch);
    }
    s.name[20] = 0;
    s.owner = c.owner;
    s.shipId = c.shipId;
    // Keeps the divisor in hit, mass + 20, at 21 or more.
    s.mass = std::max(1, mass);
    s.isPlanet = planet;
    s.destroyLimit = c.owner == 2 ? 150 : 100;
    s.shield = shield;
    s.damage = c.damage;
    s.crew = c.crew;
    s.ammo = c.torpFighterCount;
    // Out-of-range weapon types carry no weapon at all.
    if (c.beamType >= 1 && c.beamType <= kWeaponTypes) {
        s.beamType = c.beamType;
        // The clamp keeps the firing loop inside beamCharge, which has kMaxBeams slots.
        s.beamCount = clampInt(c.beamCount, 0, kMaxBeams);
        s.beam = weapons.beams[c.beamType];
    }
    s.bays = c.fighterBays;
    s.carrier = s.bays > 0;
    // A ship with both bays and tubes fights as a carrier: the count is one figure.
    if (!s.carrier && !planet && c.torpType >= 1 && c.torpType <= kWeaponTypes) {
        s.torpType = c.torpType;
        s.launchers = clampInt(c.torpCount, 0, kMaxLaunchers);
        s.torp = weapons.torps[c.torpType];
    }
    // All 40 slots are rolled whatever the side carries, so the number of draws does not depend on
    // its weapons. Random starts keep the weapons out of step: launchers begin at 0 to 59 and need
    // 21 to 50 rounds at 2 a round, bays begin at 40 to 99 and need 1 to 30.
    for (int i = 0; i < kMaxBeams; ++i) s.beamCharge[i] = rollBelow(60);
    for (int i = 0; i < kMaxLaunchers; ++i) s.launcherCharge[i] = rollBelow(60);
    for (int i = 0; i < kMaxBays; ++i) s.bayCharge[i] = 40 + rollBelow(60);
}

int enemyOf(int side) {
    return 1 - side;
}

// Moving from a side's position towards its enemy.
int towardsEnemy(int side) {
    return side == 0 ? 1 : -1;
}

// Worked example: a weapon with damage 6 and kill 10 against mass 100 gives scale 60 / 120 = 0.5,
// so 3 damage and 12.5 crew. With 1 point of shield left, 1 is absorbed, 2 reach the hull, and two
// thirds of the crew loss, about 8.3, gets through.
void hit(SideState& target, const WeaponPower& weapon, int percent) {
    // Damage is relative to mass: a heavy hull shrugs off what wrecks a light one.
    double scale = kHitScale / (target.mass + 20) * percent / 100.0;
    double damage = weapon.damage * scale;
    double kill = weapon.kill * scale * kCrewLossFactor;
    double through = 1.0;
    if (target.shield > 0) {
        double absorbed = std::min(target.shield, damage);
        target.shield -= absorbed;
        // Crew are hurt only by what gets past the shield.
        through = damage > 0 ? (damage - absorbed) / damage : 0.0;
        damage -= absorbed;
    }
    target.damage += damage;
    if (!target.isPlanet) target.crew = std::max(0.0, target.crew - kill * through);
    target.hitFlash = 3;
}

int fightersOut(int side) {
    int n = 0;
    for (const Fighter& f : fight.fighters) n += f.side == side;
    return n;
}

void fireBeams(int side) {
    SideState& me = fight.sides[side];
    SideState& enemy = fight.sides[enemyOf(side)];
    // Integer division: types 1 to 3 charge by 2 a round and need 50 rounds from empty, type 4
    // charges by 3 and needs 34.
    int rate = 2 + me.beamType / 4;
    bool fired = false;
    for (int i = 0; i < me.beamCount; ++i) {
        me.beamCharge[i] = std::min(100, me.beamCharge[i] + rate);
        // One beam a round: a battery fires in a ripple, not in one blow.
        if (fired || me.beamCharge[i] < 100 || distance() > kBeamRange) continue;
        fired = true;
        me.beamCharge[i] = 0;
        me.beamFlash = 2;
        // Point defence: a beam may turn on the nearest enemy fighter close by.
        Fighter* nearest = nullptr;
        for (Fighter& f : fight.fighters) {
            if (f.side == side || std::abs(f.x - me.x) > kPointDefenceRange) continue;
            if (!nearest || std::abs(f.x - me.x) < std::abs(nearest->x - me.x)) nearest = &f;
        }
        // With a fighter in reach, 60 in 100 shots turn on it and 75 in 100 of those down it, 45
        // in 100 overall. The shot is spent either way and does not touch the enemy ship.
        if (nearest && rollBelow(100) < 60) {
            me.beamFlashTarget = nearest->x;
            if (rollBelow(100) < 75) nearest->side = -1;  // shot down, removed below
            continue;
        }
        me.beamFlashTarget = enemy.x;
        hit(enemy, me.beam, 100);
    }
    std::erase_if(fight.fighters, [](const Fighter& f) { return f.side < 0; });
}

void fireLaunchers(int side) {
    SideState& me = fight.sides[side];
    for (int i = 0; i < me.launchers; ++i) {
        me.launcherCharge[i] = std::min(100, me.launcherCharge[i] + 2);
        // Unlike beams, several launchers may fire in the same round, as long as ammo lasts.
        if (me.launcherCharge[i] < 100 || me.ammo <= 0 || distance() > kTorpRange) continue;
        me.launcherCharge[i] = 0;
        --me.ammo;
        fight.torpedoes.push_back({side, me.x, rollBelow(100) < kTorpHitPercent});
    }
}

void launchFighters(int side) {
    SideState& me = fight.sides[side];
    if (!me.carrier) return;
    int bays = std::min(me.bays, kMaxBays);
    for (int i = 0; i < bays; ++i) {
        me.bayCharge[i] = std::min(100, me.bayCharge[i] + 2);
        // Fighters in flight are capped at the number of launching bays: with 5 bays and 5 out, a
        // charged bay waits until one lands or is lost.
        if (me.bayCharge[i] < 100 || me.ammo <= 0 || fightersOut(side) >= bays) continue;
        me.bayCharge[i] = 0;
        --me.ammo;
        fight.fighters.push_back({side, me.x, false, kStrikesPerSortie, kStrikeInterval});
    }
}

void moveTorpedoes() {
    for (Torpedo& t : fight.torpedoes) {
        int dir = towardsEnemy(t.side);
        SideState& target = fight.sides[enemyOf(t.side)];
        t.x += dir * kTorpSpeed;
        // Tests for passing the target rather than meeting it, because a step of 900 would seldom
        // end exactly on its position. A miss goes on until it leaves the line.
        bool reached = dir > 0 ? t.x >= target.x : t.x <= target.x;
        if (reached && t.hits) {
            hit(target, fight.sides[t.side].torp, 100);
            t.side = -1;
        } else if (t.x < 0 || t.x > kLineLength) {
            t.side = -1;
        }
    }
    std::erase_if(fight.torpedoes, [](const Torpedo& t) { return t.side < 0; });
}

void moveFighters() {
    for (Fighter& f : fight.fighters) {
        if (f.side < 0) continue;
        SideState& home = fight.sides[f.side];
        SideState& target = fight.sides[enemyOf(f.side)];
        if (f.homeward) {
            if (std::abs(f.x - home.x) <= kFighterSpeed) {
                // Launching took this fighter out of ammo, so landing puts it back and it can be
                // launched again.
                ++home.ammo;  // landed: back in its bay
                f.side = -1;
                continue;
            }
            f.x += (home.x > f.x ? 1 : -1) * kFighterSpeed;
            continue;
        }
        int gap = std::abs(target.x - f.x);
        if (gap > kStrikeRange) {
            // The last step ends 100 inside strike range: at a gap of 1800 the fighter moves 400
            // and stands at 1400.
            f.x += (target.x > f.x ? 1 : -1) * std::min(kFighterSpeed, gap - kStrikeRange + 100);
            continue;
        }
        // The wait starts at 8, so the first strike falls on the eighth round within range and the
        // third on the 24th, after which the fighter turns home.
        if (--f.strikeWait > 0) continue;
        hit(target, kFighterStrike, 100);
        f.strikeWait = kStrikeInterval;
        if (--f.strikesLeft <= 0) f.homeward = true;
    }
    // Dogfights: fighters of the two sides that meet may shoot each other down.
    for (Fighter& a : fight.fighters) {
        for (Fighter& b : fight.fighters) {
            // Fixing a to side 0 and b to side 1 takes each pair once. The sides are tested again
            // for each pair, so a fighter just shot down, now -1, takes no further part.
            if (a.side != 0 || b.side != 1 || std::abs(a.x - b.x) > 600) continue;
            if (rollBelow(100) < 10) (rollBelow(2) ? a : b).side = -1;
        }
    }
    std::erase_if(fight.fighters, [](const Fighter& f) { return f.side < 0; });
}

void moveShips() {
    int gap = distance();
    if (gap <= kCloseRange) return;
    SideState& a = fight.sides[0];
    SideState& b = fight.sides[1];
    if (b.isPlanet) {
        a.x += std::min(kSoloSpeed, gap - kCloseRange);
        return;
    }
    // Halving the remainder stops the ships from overshooting: at a gap of 3200 each moves 100
    // instead of 200, leaving exactly 3000.
    int step = std::min(kShipSpeed, (gap - kCloseRange) / 2);
    a.x += step;
    b.x -= step;
}

// Tells decide whether a side still has a way to do harm; when neither has, the combat ends
// without running to kMaxRounds. Kill power alone does not count against a planet, as hit leaves a
// planet's crew untouched. A torpedo already flying counts if it is due to hit.
bool canHurt(int side) {
    const SideState& me = fight.sides[side];
    bool targetIsPlanet = fight.sides[enemyOf(side)].isPlanet;
    auto hurts = [&](const WeaponPower& w) {
        return w.damage > 0 || (!targetIsPlanet && w.kill > 0);
    };
    if (me.beamCount > 0 && hurts(me.beam)) return true;
    if (me.launchers > 0 && me.ammo > 0 && hurts(me.torp)) return true;
    for (const Torpedo& t : fight.torpedoes)
        if (t.side == side && t.hits) return true;
    if (me.carrier && (me.ammo > 0 || fightersOut(side) > 0)) return true;
    return false;
}

void decide() {
    SideState* s = fight.sides;
    for (int i = 0; i < 2; ++i) {
        // Rounding down matches sideFigures, so outcome and displayed figures agree: damage 99.9
        // against a limit of 100 shows 99 and the ship survives, while crew 0.9 shows 0 and the
        // ship is captured.
        s[i].destroyed = std::floor(s[i].damage) >= s[i].destroyLimit;
        s[i].captured = !s[i].isPlanet && !s[i].destroyed && std::floor(s[i].crew) <= 0;
        if (s[i].captured) s[i].crew = 0;
    }
    // A side blown up counts before a capture.
    if (s[0].destroyed && s[1].destroyed)
        fight.outcome = Outcome::bothDestroyed;
    else if (s[0].destroyed)
        fight.outcome = Outcome::destroyed1;
    else if (s[1].destroyed)
        fight.outcome = Outcome::destroyed2;
    else if (s[0].captured)
        fight.outcome = Outcome::captured1;
    else if (s[1].captured)
        fight.outcome = Outcome::captured2;
    else if (fight.round >= kMaxRounds || (!canHurt(0) && !canHurt(1)))
        fight.outcome = Outcome::timedOut;
}

}  // namespace

// A range of zero or less returns 0 without drawing, so it leaves the sequence where it was.
int rollBelow(int range) {
    if (range <= 0) return 0;
    return static_cast<int>(nextRandom() % static_cast<uint32_t>(range));
}

// Positive as long as side 0 stands left of side 1, which holds because moveShips stops closing at
// kCloseRange.
int distance() {
    return fight.sides[1].x - fight.sides[0].x;
}

void startCombat(const CombatRecord& record, const WeaponTables& weapons) {
    fight.torpedoes.clear();
    fight.fighters.clear();
    fight.round = 0;
    fight.outcome = Outcome::running;
    // Must come before setupSide, which draws the starting charges from this state.
    fight.rng = (record.seed + 1u) * 2654435761u;
    if (fight.rng == 0) fight.rng = 1;
    fight.planetBattle = record.battleKind == 1;
    setupSide(fight.sides[0], record.side1, record.mass1, record.shield1, false, weapons);
    setupSide(fight.sides[1], record.side2, record.mass2, record.shield2, fight.planetBattle,
              weapons);
    fight.sides[0].x = 10000;
    fight.sides[1].x = fight.planetBattle ? 64000 : 66000;
    // A side may come in already wrecked or without crew.
    decide();
}

void stepRound() {
    if (fight.outcome != Outcome::running) return;
    ++fight.round;
    for (SideState& s : fight.sides) {
        // Counted down before the round's new hits, so a hitFlash of 3 reads 3, 2 and 1 after this
        // round and the next two.
        if (s.hitFlash > 0) --s.hitFlash;
        if (s.beamFlash > 0) --s.beamFlash;
    }
    moveShips();
    // Alternate who fires first, so that neither side always has the first shot.
    int first = fight.round % 2;
    for (int k = 0; k < 2; ++k) {
        int side = k == 0 ? first : 1 - first;
        fireBeams(side);
        fireLaunchers(side);
        launchFighters(side);
    }
    moveTorpedoes();
    moveFighters();
    // Judged only after both sides have acted, so a ship wrecked earlier in the round still gets
    // its shots and both can be destroyed together.
    decide();
}

bool combatOver() {
    return fight.outcome != Outcome::running;
}

SideFigures sideFigures(int side) {
    const SideState& s = fight.sides[side];
    SideFigures f;
    f.shield = std::max(0, static_cast<int>(std::floor(s.shield)));
    f.damage = std::max(0, static_cast<int>(std::floor(s.damage)));
    f.crew = std::max(0, static_cast<int>(std::floor(s.crew)));
    // A carrier with 12 fighters aboard and 3 in flight shows 15; torpedoes in flight are spent
    // and not added.
    f.ammo = s.ammo + (s.carrier ? fightersOut(side) : 0);
    f.destroyed = s.destroyed;
    f.captured = s.captured;
    return f;
}

WeaponTables builtInWeapons() {
    // Weapon types count from 1, so entry 0 stays blank. Type 3 gives a beam with kill 20 and
    // damage 14 and a torpedo with kill 18 and damage 25; loadWeapons then overwrites the entries
    // it can read from the data files.
    WeaponTables t{};
    for (int i = 1; i <= kWeaponTypes; ++i) {
        std::snprintf(t.beams[i].name, sizeof t.beams[i].name, "Beam %d", i);
        t.beams[i].kill = 5 + 5 * i;
        t.beams[i].damage = 2 + 4 * i;
        std::snprintf(t.torps[i].name, sizeof t.torps[i].name, "Torpedo %d", i);
        t.torps[i].kill = 6 + 4 * i;
        t.torps[i].damage = 10 + 5 * i;
    }
    return t;
}

}  // namespace viewer
