// The combat viewer's input files, as koven writes them and a viewer reads them:
// vcr11.dat, a count word and then that many combat records, and vcrinit.tmp, four
// words. Types and constants only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace formats {

#pragma pack(push, 1)

// One side of a combat: a ship, or the planet with its starbase.
struct CombatSide {
    char shipName[20];  // blank padded, no length byte
    uint16_t damage;
    uint16_t crew;
    uint16_t shipId;
    uint16_t owner;
    uint16_t picture;
    uint16_t beamType;
    uint16_t beamCount;
    uint16_t fighterBays;
    uint16_t torpType;
    uint16_t torpFighterCount;
    uint16_t torpCount;
};
static_assert(sizeof(CombatSide) == 42);
static_assert(offsetof(CombatSide, damage) == 20);
static_assert(offsetof(CombatSide, crew) == 22);
static_assert(offsetof(CombatSide, shipId) == 24);
static_assert(offsetof(CombatSide, owner) == 26);
static_assert(offsetof(CombatSide, picture) == 28);
static_assert(offsetof(CombatSide, beamType) == 30);
static_assert(offsetof(CombatSide, beamCount) == 32);
static_assert(offsetof(CombatSide, fighterBays) == 34);
static_assert(offsetof(CombatSide, torpType) == 36);
static_assert(offsetof(CombatSide, torpFighterCount) == 38);
static_assert(offsetof(CombatSide, torpCount) == 40);

struct CombatRecord {
    uint16_t seed;
    uint16_t unused1;
    uint16_t unused2;
    uint16_t battleKind;  // 0 ship against ship, 1 ship against planet
    uint16_t mass1;
    uint16_t mass2;
    CombatSide side1;
    CombatSide side2;
    uint16_t shield1;
    uint16_t shield2;
};
static_assert(sizeof(CombatRecord) == 100);
static_assert(offsetof(CombatRecord, battleKind) == 6);
static_assert(offsetof(CombatRecord, mass1) == 8);
static_assert(offsetof(CombatRecord, mass2) == 10);
static_assert(offsetof(CombatRecord, side1) == 12);
static_assert(offsetof(CombatRecord, side2) == 54);
static_assert(offsetof(CombatRecord, shield1) == 96);
static_assert(offsetof(CombatRecord, shield2) == 98);

#pragma pack(pop)

// vcr11.dat's first word: the count of the records that follow.
constexpr size_t kCombatCountSize = 2;
// vcrinit.tmp: the four words the host game's viewer is started with, the same for
// every engagement (a viewer reads the file but not the words).
constexpr uint16_t kViewerStartWords[4] = {11, 667, 0, 0};

}  // namespace formats
