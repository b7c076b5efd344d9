#include "spectables/spectables.h"

#include <array>
#include <cstring>

#include "platform/dos/files.h"
#include "platform/dos/runtime.h"

namespace dos = platform::dos;

namespace spectables {

namespace {

const std::string kUnknownHullName = "<Unknown>                 ";
const std::string kMissingHullName = "HULLSPEC.DAT not found !";

// Allocated on the first load and kept for the whole run; a table pointer stays
// null until its records have been read, so that no lookup reads storage that
// holds none.
HullSpec* hullStorage = nullptr;
HullSpec* hullTable = nullptr;                             // entries 1..105 at [n - 1]
std::array<std::string, kHulls + 1>* hullNames = nullptr;  // entries 0..105
EngineSpec* engineTable = nullptr;
BeamSpec* beamTable = nullptr;
TorpSpec* torpTable = nullptr;

// What a number out of range reads as: blank names, zero words.
template <typename Record>
Record blankRecord() {
    Record s;
    std::memset(&s, 0, sizeof s);
    std::memset(s.name, ' ', sizeof s.name);
    return s;
}
const HullSpec kZeroHull{};
const EngineSpec kBlankEngine = blankRecord<EngineSpec>();
const BeamSpec kBlankBeam = blankRecord<BeamSpec>();
const TorpSpec kBlankTorp = blankRecord<TorpSpec>();

// The whole table in one read from the start of the file; a missing or short file
// ends the program with the run-time error stop.
template <typename Record>
void loadTable(Record*& table, const char* fileName, int count) {
    if (table == nullptr) table = new Record[count];
    dos::File f;
    dos::resetFile(f, fileName);
    dos::blockRead(f, table, sizeof(Record) * static_cast<size_t>(count));
    dos::closeChecked(f);
}

template <typename Record>
const Record& lookup(const Record* table, int count, uint16_t n, const Record& blank) {
    if (table == nullptr || n < 1 || n > count) return blank;
    return table[n - 1];
}

bool openHullFile(dos::File& f) {
    if (dos::openFile(f, "hullspec.dat", dos::OpenMode::read) != 0) return false;
    // Reopen through the checked service so that short reads stop the program.
    dos::closeFile(f);
    dos::resetFile(f, "hullspec.dat");
    return true;
}

}  // namespace

void loadHullSpecs() {
    hullTable = nullptr;
    dos::File f;
    if (!openHullFile(f)) return;
    if (hullStorage == nullptr) hullStorage = new HullSpec[kHulls];
    char name[formats::kHullNameSize];
    for (int n = 0; n < kHulls; ++n) {
        dos::blockRead(f, name, sizeof name);
        dos::blockRead(f, &hullStorage[n], sizeof(HullSpec));
    }
    dos::closeChecked(f);
    hullTable = hullStorage;
}

void loadHullNames() {
    if (hullNames == nullptr) hullNames = new std::array<std::string, kHulls + 1>;
    auto* names = hullNames;
    (*names)[0] = kUnknownHullName;
    for (int n = 1; n <= kHulls; ++n) (*names)[n] = kMissingHullName;
    dos::File f;
    if (!openHullFile(f)) return;
    char record[sizeof(formats::HullRecord)];
    for (int n = 1; n <= kHulls; ++n) {
        dos::blockRead(f, record, sizeof record);
        (*names)[n] = std::string(record, formats::kHullNameSize);
    }
    dos::closeChecked(f);
}

void loadEngineSpecs() {
    loadTable(engineTable, "engspec.dat", kEngines);
}
void loadBeamSpecs() {
    loadTable(beamTable, "beamspec.dat", kBeams);
}
void loadTorpSpecs() {
    loadTable(torpTable, "torpspec.dat", kTorps);
}

bool hullRecordsLoaded() {
    return hullTable != nullptr;
}

const HullSpec& hullSpec(uint16_t hull) {
    return lookup(hullTable, kHulls, hull, kZeroHull);
}

uint16_t hullWord(uint16_t hull, int word) {
    if (word < 0 || word >= 15) return 0;
    return hullSpec(hull).words[word];
}

std::string hullName(uint16_t hull) {
    if (hull < 1 || hull > kHulls) return kUnknownHullName;
    if (hullNames == nullptr) return kMissingHullName;
    return (*hullNames)[hull];
}

const EngineSpec& engineSpec(uint16_t engine) {
    return lookup(engineTable, kEngines, engine, kBlankEngine);
}
const BeamSpec& beamSpec(uint16_t beam) {
    return lookup(beamTable, kBeams, beam, kBlankBeam);
}
const TorpSpec& torpSpec(uint16_t torp) {
    return lookup(torpTable, kTorps, torp, kBlankTorp);
}

std::string engineName(uint16_t engine) {
    return std::string(engineSpec(engine).name, sizeof(EngineSpec::name));
}
std::string beamName(uint16_t beam) {
    return std::string(beamSpec(beam).name, sizeof(BeamSpec::name));
}
std::string torpName(uint16_t torp) {
    return std::string(torpSpec(torp).name, sizeof(TorpSpec::name));
}
uint16_t engineCost(uint16_t engine) {
    return engineSpec(engine).cost;
}

}  // namespace spectables
