// The combat viewer's record of one engagement and the writer of its input files
// vcrinit.tmp and vcr11.dat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

constexpr int16_t kPlanetFighter = 900;

extern CombatRecord combatRecord;
extern std::string sideName[3];  // sides 1 and 2, 20 characters each
extern int16_t planetOwnFighters;

void writeCombatFiles(int16_t first, int16_t second);
void fillShipSide(int side, int16_t slot);
void fillPlanetSide();

}  // namespace combat
