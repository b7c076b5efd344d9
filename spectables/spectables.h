// The host game's tables of ship parts: hulls, engines, beam weapons and torpedo
// launchers, loaded once at start-up and read-only afterwards. Lookups by a number
// that came from a file or a key are bounds-safe: an unknown number reads as an
// all-zero record with the name "<Unknown>" (hulls) or a blank name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace spectables {

constexpr int kHulls = 105;
constexpr int kEngines = 9;
constexpr int kBeams = 10;
constexpr int kTorps = 10;

// Hull words, numbered as in the file record (word k at record byte 30 + 2k).
enum HullWord : int {
    kPicture = 0,
    kCrew = 6,
    kHullMass = 8,
    kLevel = 9,
    kCargoHold = 10,
    kFighterBays = 11,
    kTorpTubes = 12,
    kBeamsWord = 13,
};

struct HullSpec {
    uint16_t words[15];
};
static_assert(sizeof(HullSpec) == 30);

#pragma pack(push, 1)
struct EngineSpec {
    char specName[20];
    uint16_t engineCost;
    uint8_t unused[44];
};
static_assert(sizeof(EngineSpec) == 66);
struct BeamSpec {
    char specName[20];
    uint8_t unused[16];
};
static_assert(sizeof(BeamSpec) == 36);
struct TorpSpec {
    char specName[20];
    uint8_t unused[18];
};
static_assert(sizeof(TorpSpec) == 38);
#pragma pack(pop)

// Loaded at start-up, in the order hull records, engines, hull names, beams, torpedoes.
void loadHullSpecs();
void loadEngineSpecs();
void loadHullNames();
void loadBeamSpecs();
void loadTorpSpecs();

// Word k of hull n; 0 for a hull out of range or when no hull records were loaded.
uint16_t hullWord(uint16_t hull, int word);
const HullSpec& hullSpec(uint16_t hull);
// Hull name n (0..105): 30 characters for a loaded hull, "<Unknown>" and 17 blanks
// for 0 and out of range, "HULLSPEC.DAT not found !" without the file.
std::string hullName(uint16_t hull);
// The 20-character names (blank for a number out of range) and the engine's cost.
const EngineSpec& engineSpec(uint16_t engine);
const BeamSpec& beamSpec(uint16_t beam);
const TorpSpec& torpSpec(uint16_t torp);
std::string engineName(uint16_t engine);
std::string beamName(uint16_t beam);
std::string torpName(uint16_t torp);
uint16_t engineCost(uint16_t engine);
bool hullRecordsLoaded();

}  // namespace spectables
