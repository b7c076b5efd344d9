// The combat viewer's record of one engagement and the writer of its input files
// vcrinit.tmp and vcr11.dat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "battle/records.h"

namespace combat {

#pragma pack(push, 1)
struct CombatSide {
    char shipName[20];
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
static_assert(offsetof(CombatRecord, side1) == 12);
static_assert(offsetof(CombatRecord, side2) == 54);
static_assert(offsetof(CombatRecord, shield1) == 96);
#pragma pack(pop)

// vcrinit.tmp: the four words the host game's viewer is started with, the same for
// every engagement (our viewer reads the file but not the words).
constexpr uint16_t kViewerStartWords[4] = {11, 667, 0, 0};

// The combatants of an engagement are roster slots, or the planet side in place of
// side 2.
constexpr int16_t kPlanetFighter = 900;
constexpr bool isPlanetFighter(int16_t fighter) {
    return fighter > battle::kMaxShips;
}

// The engagement the files were last written for.
struct Engagement {
    CombatRecord record{};
    std::string sideName[3];        // sides 1 and 2, 20 characters each
    int16_t planetOwnFighters = 0;  // the planet's own share of the planet side's fighters
};
extern Engagement engagement;

void writeCombatFiles(int16_t side1, int16_t side2);
// Called before the files are written (false) and once both are (true): the
// game-directory swap notes what it makes, so that a later repair removes only that.
extern void (*combatFilesNote)(bool written);
void fillShipSide(int side, int16_t slot);
void fillPlanetSide();

}  // namespace combat
