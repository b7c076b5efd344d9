// A small game directory for the combat run's unit tests: three hulls, two
// engines, one beam and one torpedo, an empty battle, a fresh watcher.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "battle/battle_files.h"
#include "battle/records.h"
#include "combat/battle_log.h"
#include "combat/combat_record.h"
#include "combat/viewer_watcher.h"
#include "platform/bios/bios.h"
#include "platform/pc/io.h"
#include "spectables/spectables.h"
#include "tests/support/table_files.h"
#include "tests/support/testsupport.h"

namespace combattest {

// The numbers go into the hull table words that fillShipSide looks up, so a change here alters the
// expected figures in the record tests.
struct HullRow {
    const char* name;
    uint16_t picture, mass, bays, tubes, beams;
};
// Hull 1 has tubes and beams, hull 2 nothing, hull 3 bays and beams but no tubes.
inline const HullRow kHulls[] = {
    {"Scout", 7, 100, 0, 2, 3},
    {"Barge", 9, 500, 0, 0, 0},
    {"Carrier", 11, 300, 4, 0, 2},
};

// The tables are written into the current directory and then loaded from there through the
// program's own loaders, so the test directory must be entered first.
inline void writeSpecFiles() {
    namespace ts = testsupport;
    ts::SpecTable hulls = ts::hullTable();
    // Every hull gets a placeholder name, and the three rows of kHulls then replace the first
    // ones.
    for (int n = 1; n <= 105; ++n) hulls.name(n, "Hull " + std::to_string(n));
    for (size_t i = 0; i < std::size(kHulls); ++i) {
        const HullRow& h = kHulls[i];
        // Hull numbers start at 1, so row 0 of kHulls becomes hull 1.
        const int n = int(i + 1);
        hulls.name(n, h.name);
        ts::hullWord(hulls, n, formats::kHullPicture, h.picture);
        ts::hullWord(hulls, n, formats::kHullMass, h.mass);
        ts::hullWord(hulls, n, formats::kHullFighterBays, h.bays);
        ts::hullWord(hulls, n, formats::kHullTorpTubes, h.tubes);
        ts::hullWord(hulls, n, formats::kHullBeams, h.beams);
    }
    hulls.write("hullspec.dat");
    // The values 300 and 15 are the engine costs used by the mass boost. The small one makes the
    // dropped fraction visible.
    ts::engineTable()
        .name(1, "Drive One")
        .word(1, 20, 300)
        .name(2, "Drive Two")
        .word(2, 20, 15)
        .write("engspec.dat");
    ts::SpecTable beams = ts::beamTable(), torps = ts::torpTable();
    for (int n = 1; n <= 10; ++n) {
        beams.name(n, "Beam " + std::to_string(n));
        torps.name(n, "Torp " + std::to_string(n));
    }
    beams.name(1, "Laser").write("beamspec.dat");
    torps.name(1, "Photon").write("torpspec.dat");

    spectables::loadHullSpecs();
    spectables::loadEngineSpecs();
    spectables::loadHullNames();
    spectables::loadBeamSpecs();
    spectables::loadTorpSpecs();
}

// The defaults let a test name just the fields it cares about. Designated initialisers must follow
// the order of declaration, so reordering these members breaks the callers.
struct Ship {
    uint16_t owner = 1;
    uint16_t id = 1;
    const char* code = "abc";
    uint16_t hull = 1;
    uint16_t beams = 0;
    uint16_t tubes = 0;
    uint16_t bays = 0;
    uint16_t ammo = 0;
    const char* name = "Ship";
    uint16_t shield = 100;
    uint16_t engine = 1;
};

// Fills a roster slot from zero and returns a reference to the slot itself, so a test can check
// later whether the roster was changed.
inline battle::ShipRecord& addShip(int slot, const Ship& s) {
    battle::ShipRecord& r = battle::roster.slots[slot];
    std::memset(&r, 0, sizeof r);
    battle::setShortText(r.friendlyCode, s.code);
    battle::setShipName(r, s.name);
    r.owner = s.owner;
    r.shipId = s.id;
    r.hullType = s.hull;
    r.engineType = s.engine;
    // A ship with beams gets type 1 and one without gets type 0; the torpedo type follows the same
    // rule.
    r.beamType = s.beams ? 1 : 0;
    r.beamCount = s.beams;
    r.torpType = s.tubes ? 1 : 0;
    r.torpCount = s.tubes;
    r.fighterBays = s.bays;
    r.torpFighterCount = s.ammo;
    r.shield = s.shield;
    r.crew = 50;
    return r;
}

// The log is closed before it is read back, so a test calls this after its last write.
inline std::vector<std::string> logLines() {
    combat::closeLog();
    const std::string text = testsupport::readFile("koven.log");
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            // A last line without CR LF is marked, so that it fails a comparison instead of
            // passing as a complete line.
            lines.push_back(text.substr(at) + "<no line end>");
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// Each cell of the 80-column text screen takes two bytes, character then attribute, and just the
// character is changed. Row 11, column 32 lies at (11 * 80 + 32) * 2 = 1824. Rows and columns
// count from 0.
inline void putText(uint8_t row, uint8_t column, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i)
        platform::pc::textPoke(uint16_t((row * 80 + column + i) * 2), uint8_t(text[i]));
}

inline std::string screenText(uint8_t row, uint8_t column, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += char(platform::pc::textPeek(uint16_t((row * 80 + column + i) * 2)));
    return s;
}

class CombatTest : public ::testing::Test {
  protected:
    // The machine and the directory must be ready before the tables are written. The watcher is
    // global, so it is reset to keep one test's flags and counts out of the next.
    void SetUp() override {
        testsupport::useHeadlessMachine(1000);
        dir.enter();
        writeSpecFiles();
        battle::makeBattleEmpty();
        battle::files = {};
        combat::watcher.reset();
    }
    // TearDown runs before the fixture's members are destroyed, so the log is closed while dir
    // still exists.
    void TearDown() override { combat::closeLog(); }

    testsupport::TempDir dir;
};

}  // namespace combattest
