// The battle file (koven.sav and the run's copy): the count of ships, then the 50
// ship slots, the planet and the starbase. Each ship record holds its combat image,
// the combat record's side as the viewer gets it. Types and constants only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/combat_files.h"

namespace formats {

constexpr int kMaxShips = 50;

#pragma pack(push, 1)

// A length-prefixed text of capacity 3 (the friendly codes).
struct ShortText {
    uint8_t length;
    char chars[3];
};
static_assert(sizeof(ShortText) == 4);

struct ShipRecord {
    ShortText friendlyCode;
    int16_t friendlyCodeValue;
    uint16_t shield;
    uint16_t engineType;
    uint16_t hullType;
    // Bytes 12 to 53 are the ship's combat image: a CombatSide, field for field.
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

constexpr size_t kCombatImageOffset = 12;  // where a ship's combat image starts
constexpr size_t kCombatImageSize = sizeof(CombatSide);

static_assert(sizeof(ShipRecord) == 54);
static_assert(sizeof(ShipRecord) == kCombatImageOffset + kCombatImageSize);
static_assert(offsetof(ShipRecord, friendlyCodeValue) == 4);
static_assert(offsetof(ShipRecord, shield) == 6);
static_assert(offsetof(ShipRecord, engineType) == 8);
static_assert(offsetof(ShipRecord, hullType) == 10);
// The combat image's fields stand where the combat record has them.
constexpr size_t kImage = kCombatImageOffset;
static_assert(offsetof(ShipRecord, shipName) == kImage + offsetof(CombatSide, shipName));
static_assert(offsetof(ShipRecord, damage) == kImage + offsetof(CombatSide, damage));
static_assert(offsetof(ShipRecord, crew) == kImage + offsetof(CombatSide, crew));
static_assert(offsetof(ShipRecord, shipId) == kImage + offsetof(CombatSide, shipId));
static_assert(offsetof(ShipRecord, owner) == kImage + offsetof(CombatSide, owner));
static_assert(offsetof(ShipRecord, picture) == kImage + offsetof(CombatSide, picture));
static_assert(offsetof(ShipRecord, beamType) == kImage + offsetof(CombatSide, beamType));
static_assert(offsetof(ShipRecord, beamCount) == kImage + offsetof(CombatSide, beamCount));
static_assert(offsetof(ShipRecord, fighterBays) == kImage + offsetof(CombatSide, fighterBays));
static_assert(offsetof(ShipRecord, torpType) == kImage + offsetof(CombatSide, torpType));
static_assert(offsetof(ShipRecord, torpFighterCount) ==
              kImage + offsetof(CombatSide, torpFighterCount));
static_assert(offsetof(ShipRecord, torpCount) == kImage + offsetof(CombatSide, torpCount));

struct PlanetRecord {
    ShortText friendlyCode;
    uint16_t owner;  // 0: the planet takes no part in the battle
    uint16_t defenceUnits;
};
static_assert(sizeof(PlanetRecord) == 8);
static_assert(offsetof(PlanetRecord, owner) == 4);
static_assert(offsetof(PlanetRecord, defenceUnits) == 6);

struct StarbaseRecord {
    uint16_t beamTech;  // 0: there is no starbase
    uint16_t fighters;
    uint16_t defence;
};
static_assert(sizeof(StarbaseRecord) == 6);

#pragma pack(pop)

// The whole file: the count word, the slots, the planet, the starbase (2716 bytes).
constexpr size_t kBattleFileSize =
    2 + sizeof(ShipRecord) * kMaxShips + sizeof(PlanetRecord) + sizeof(StarbaseRecord);
static_assert(kBattleFileSize == 2716);

}  // namespace formats
