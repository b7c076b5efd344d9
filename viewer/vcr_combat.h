// The viewer's combat model: two sides on a battle line close in, beams charge and
// fire, launchers fire torpedoes, bays launch fighters. Deterministic for a record
// (its seed word seeds the model's own generator); one call of stepRound is one
// round, which the display paces on the virtual clock.
#pragma once

#include <cstdint>
#include <vector>

#include "viewer/vcr_record.h"

namespace viewer {

// The battle line, in metres from the left end.
constexpr int kLineLength = 76000;
constexpr int kMaxRounds = 2000;  // a combat that runs this long has timed out
constexpr int kMaxBeams = 10;
constexpr int kMaxLaunchers = 10;
constexpr int kMaxBays = 20;  // bays that launch at once; more bays still hold fighters

enum class Outcome : uint8_t {
    running,
    destroyed1,
    destroyed2,
    bothDestroyed,
    captured1,
    captured2,
    timedOut
};

struct SideState {
    char name[21];
    int owner;
    int shipId;
    int mass;
    bool isPlanet;  // never captured, never moves
    bool carrier;   // its torpFighterCount counts fighters
    int destroyLimit;
    // Exact figures; the screen and the results show them rounded down.
    double shield, damage, crew;
    int ammo;  // torpedoes in the launchers' magazine or fighters in the bays
    int beamType, beamCount, torpType, launchers, bays;
    WeaponPower beam, torp;
    int beamCharge[kMaxBeams];  // 0..100
    int launcherCharge[kMaxLaunchers];
    int bayCharge[kMaxBays];
    int x;  // position on the line
    bool destroyed, captured;
    int hitFlash;         // rounds left to show a hit
    int beamFlash;        // rounds left to show its beams firing
    int beamFlashTarget;  // x where the last beam struck
};

struct Torpedo {
    int side;  // 0 or 1: who fired it
    int x;
    bool hits;  // decided at launch; a miss flies on past
};

struct Fighter {
    int side;
    int x;
    bool homeward;
    int strikesLeft;
    int strikeWait;
};

struct Fight {
    SideState sides[2];
    std::vector<Torpedo> torpedoes;
    std::vector<Fighter> fighters;
    int round;
    Outcome outcome;
    uint32_t rng;
    bool planetBattle;
};

extern Fight fight;

// Sets up the combat of a record with the given weapon powers.
void startCombat(const CombatRecord& record, const WeaponTables& weapons);
// Plays one round; does nothing once the outcome is decided.
void stepRound();
bool combatOver();
int distance();

// A side's figures as the screen shows them at the end (fighters in flight count as
// fighters of their carrier: they come home).
struct SideFigures {
    int shield, damage, crew, ammo;
    bool destroyed, captured;
};
SideFigures sideFigures(int side);

// The model's generator: 0 .. range - 1.
int rollBelow(int range);

}  // namespace viewer
