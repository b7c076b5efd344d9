// The host game's tables of ship parts, as the files hold them: hullspec.dat,
// engspec.dat, beamspec.dat and torpspec.dat, each a run of fixed-size records,
// words little-endian. Types and constants only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace formats {

constexpr int kHullCount = 105;
constexpr int kEngineCount = 9;
constexpr int kBeamCount = 10;
constexpr int kTorpCount = 10;
constexpr size_t kHullNameSize = 30;  // in capitals, padded with blanks
constexpr size_t kPartNameSize = 20;  // an engine's, a beam's or a torpedo's name

// The words of a hull record, by number.
enum HullWord : int {
    kHullPicture = 0,
    kHullFuelTank = 1,
    kHullEngines = 2,
    kHullCostMetal = 3,
    kHullCostAlloy = 4,
    kHullCostCrystal = 5,
    kHullCrew = 6,
    kHullPrice = 7,
    kHullMass = 8,
    kHullLevel = 9,
    kHullCargoHold = 10,
    kHullFighterBays = 11,
    kHullTorpTubes = 12,
    kHullBeams = 13,
    kHullReserved = 14,
};
constexpr int kHullWords = 15;

#pragma pack(push, 1)

struct HullRecord {
    char name[kHullNameSize];
    uint16_t words[kHullWords];
};
static_assert(sizeof(HullRecord) == 60);
static_assert(offsetof(HullRecord, words) == 30);

struct EngineRecord {
    char name[kPartNameSize];
    uint16_t cost;
    uint16_t tech;
    uint32_t fuelUse[9];  // at speeds 1 to 9
    uint8_t rest[6];      // not read
};
static_assert(sizeof(EngineRecord) == 66);
static_assert(offsetof(EngineRecord, cost) == 20);
static_assert(offsetof(EngineRecord, tech) == 22);
static_assert(offsetof(EngineRecord, fuelUse) == 24);

struct BeamRecord {
    char name[kPartNameSize];
    uint16_t cost;
    uint16_t metal;
    uint16_t crystal;
    uint16_t mass;
    uint16_t tech;
    uint16_t unknown;      // not read
    uint16_t killPower;    // against crew
    uint16_t damagePower;  // against the ship
};
static_assert(sizeof(BeamRecord) == 36);
static_assert(offsetof(BeamRecord, cost) == 20);
static_assert(offsetof(BeamRecord, tech) == 28);
static_assert(offsetof(BeamRecord, killPower) == 32);
static_assert(offsetof(BeamRecord, damagePower) == 34);

struct TorpRecord {
    char name[kPartNameSize];
    uint16_t torpCost;      // one torpedo
    uint16_t launcherCost;  // one launcher
    uint16_t metal;
    uint16_t crystal;
    uint16_t mass;
    uint16_t tech;
    uint16_t unknown;  // not read
    uint16_t killPower;
    uint16_t damagePower;
};
static_assert(sizeof(TorpRecord) == 38);
static_assert(offsetof(TorpRecord, torpCost) == 20);
static_assert(offsetof(TorpRecord, launcherCost) == 22);
static_assert(offsetof(TorpRecord, tech) == 30);
static_assert(offsetof(TorpRecord, killPower) == 34);
static_assert(offsetof(TorpRecord, damagePower) == 36);

#pragma pack(pop)

}  // namespace formats
