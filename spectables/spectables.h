// The host game's tables of ship parts: hulls, engines, beam weapons and torpedo
// launchers, loaded once at start-up and read-only afterwards. Lookups by a number
// that came from a file or a key are bounds-safe: an unknown number reads as an
// all-zero record with the name "<Unknown>" (hulls) or a blank name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "formats/tables.h"

namespace spectables {

constexpr int kHulls = formats::kHullCount;
constexpr int kEngines = formats::kEngineCount;
constexpr int kBeams = formats::kBeamCount;
constexpr int kTorps = formats::kTorpCount;

// A hull's words (formats::HullWord numbers them).
struct HullSpec {
    uint16_t words[formats::kHullWords];
};
// The other tables' records, as the files hold them.
using EngineSpec = formats::EngineRecord;
using BeamSpec = formats::BeamRecord;
using TorpSpec = formats::TorpRecord;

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
