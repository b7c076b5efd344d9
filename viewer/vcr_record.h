// The viewer's input: the combat record that the simulator writes into vcr11.dat,
// and the weapon records of beamspec.dat and torpspec.dat. Our own copy of the
// layouts, so that the viewer depends on nothing but the platform.
#pragma once

#include <cstddef>
#include <cstdint>

namespace viewer {

#pragma pack(push, 1)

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
static_assert(offsetof(CombatSide, owner) == 26);
static_assert(offsetof(CombatSide, beamType) == 30);
static_assert(offsetof(CombatSide, fighterBays) == 34);
static_assert(offsetof(CombatSide, torpType) == 36);
static_assert(offsetof(CombatSide, torpFighterCount) == 38);
static_assert(offsetof(CombatSide, torpCount) == 40);

struct CombatRecord {
    uint16_t seed;
    uint16_t reserved1;
    uint16_t reserved2;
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
static_assert(offsetof(CombatRecord, side1) == 12);
static_assert(offsetof(CombatRecord, side2) == 54);
static_assert(offsetof(CombatRecord, shield1) == 96);
static_assert(offsetof(CombatRecord, shield2) == 98);

struct BeamSpec {
    char name[20];
    uint8_t other[12];
    uint16_t killPower;
    uint16_t damagePower;
};
static_assert(sizeof(BeamSpec) == 36);
static_assert(offsetof(BeamSpec, killPower) == 32);

struct TorpSpec {
    char name[20];
    uint8_t other[14];
    uint16_t killPower;
    uint16_t damagePower;
};
static_assert(sizeof(TorpSpec) == 38);
static_assert(offsetof(TorpSpec, killPower) == 34);

#pragma pack(pop)

constexpr int kWeaponTypes = 10;  // beam and torpedo types 1..10

// What the combat needs of one weapon type.
struct WeaponPower {
    char name[21];  // terminated
    int kill;
    int damage;
};

struct WeaponTables {
    WeaponPower beams[kWeaponTypes + 1];  // index 0 unused: no weapon
    WeaponPower torps[kWeaponTypes + 1];
};

// Built-in powers, rising with the type number, for a missing or short weapon file.
WeaponTables builtInWeapons();

}  // namespace viewer
