// A fixture for the tests of the editors and the roster commands: a headless
// machine in graphics mode, a game directory with small game data files of
// known contents, an empty battle and fresh editor state.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "battle/records.h"
#include "editors/input.h"
#include "editors/ship_editor.h"
#include "platform/dos/runtime.h"
#include "platform/pc/machine.h"
#include "platform/pc/speaker.h"
#include "screen/draw.h"
#include "screen/menu.h"
#include "screen/vga_screen.h"
#include "spectables/spectables.h"
#include "tests/support/table_files.h"
#include "tests/support/testsupport.h"

namespace editortest {

namespace ts = testsupport;

struct HullData {
    uint16_t hull, crew, cargo, bays, tubes, beams, level;
};

// Every hull not listed is unarmed, level 0, crew 10 + n, hold 20 + n.
inline const std::vector<HullData> kTestHulls = {
    {1, 300, 120, 6, 7, 8, 0},  // the default hull: a carrier with everything
    {2, 12, 22, 0, 0, 0, 0},    // no weapons at all
    {3, 40, 50, 0, 2, 4, 0},
    // Race 9's hulls, to see the order of the hull list.
    {15, 25, 35, 2, 0, 0, 0},
    {81, 91, 101, 0, 3, 0, 2},
    {85, 95, 105, 0, 2, 0, 1},
    {16, 26, 36, 0, 0, 5, 4},
    {82, 92, 102, 0, 0, 3, 4},
    {84, 94, 104, 0, 0, 0, 3},
};

inline std::string hullFileName(int n) {
    std::string name = "HULL NUMBER " + std::to_string(n);
    name.resize(30, ' ');
    return name;
}

inline void writeSpecFiles(const ts::TempDir& dir) {
    ts::SpecTable hulls = ts::hullTable();
    for (int n = 1; n <= 105; ++n) {
        hulls.name(n, hullFileName(n));
        ts::hullWord(hulls, n, formats::kHullPicture, uint16_t(n));
        ts::hullWord(hulls, n, formats::kHullCrew, uint16_t(10 + n));
        ts::hullWord(hulls, n, formats::kHullCargoHold, uint16_t(20 + n));
    }
    for (const HullData& h : kTestHulls) {
        ts::hullWord(hulls, h.hull, formats::kHullCrew, h.crew);
        ts::hullWord(hulls, h.hull, formats::kHullCargoHold, h.cargo);
        ts::hullWord(hulls, h.hull, formats::kHullFighterBays, h.bays);
        ts::hullWord(hulls, h.hull, formats::kHullTorpTubes, h.tubes);
        ts::hullWord(hulls, h.hull, formats::kHullBeams, h.beams);
        ts::hullWord(hulls, h.hull, formats::kHullLevel, h.level);
    }
    hulls.write(dir.file("hullspec.dat"));
    auto named = [](ts::SpecTable table, const char* word, int count) {
        for (int n = 1; n <= count; ++n) table.name(n, std::string(word) + " " + std::to_string(n));
        return table;
    };
    named(ts::engineTable(), "Engine", 9).write(dir.file("engspec.dat"));
    named(ts::beamTable(), "Beam", 10).write(dir.file("beamspec.dat"));
    named(ts::torpTable(), "Torp", 10).write(dir.file("torpspec.dat"));
}

class EditorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ts::useHeadlessMachine();
        screen::enterGraphicsMode();
        dir.enter();
        writeSpecFiles(dir);
        spectables::loadHullSpecs();
        spectables::loadEngineSpecs();
        spectables::loadHullNames();
        spectables::loadBeamSpecs();
        spectables::loadTorpSpecs();
        battle::resetBattleState();
        editors::input = {};
        editors::shipEditor = {};
        screen::menuClear();
        screen::keyPushBack = {};
        screen::resetPen();
        ts::clearKeyQueue();
        platform::pc::clearToneLog();
        platform::dos::setRandSeed(4711);
    }
    void TearDown() override { ts::clearKeyQueue(); }

    static int beeps() {
        int n = 0;
        for (const auto& tone : platform::pc::toneLog())
            if (tone.hz == 1000) ++n;
        return n;
    }

    // A ship as addShip makes it, put straight into the next roster slot.
    static battle::ShipRecord& placeShip(uint16_t id, uint16_t owner, const std::string& code,
                                         uint16_t hull = 1) {
        battle::ShipRecord& s = battle::roster.slots[++battle::roster.shipCount];
        std::memset(&s, 0, sizeof s);
        s.shipId = id;
        s.owner = owner;
        s.hullType = hull;
        s.engineType = 9;
        s.beamType = 10;
        s.torpType = 10;
        s.shield = 100;
        battle::setShortText(s.friendlyCode, code);
        battle::setShipName(s, "Placed");
        return s;
    }

    ts::TempDir dir;
};

// Key words.
inline uint16_t K(char c) {
    return ts::keyWord(c);
}
inline const uint16_t kEnter = ts::keyWord('\r');
inline const uint16_t kEsc = ts::keyWord(27);
inline const uint16_t kTab = ts::keyWord('\t');
inline const uint16_t kBackspace = ts::keyWord(8);
inline const uint16_t kUp = ts::extendedKey(0x48);
inline const uint16_t kDown = ts::extendedKey(0x50);
inline const uint16_t kLeft = ts::extendedKey(0x4b);
inline const uint16_t kRight = ts::extendedKey(0x4d);
inline const uint16_t kHome = ts::extendedKey(0x47);
inline const uint16_t kEnd = ts::extendedKey(0x4f);
inline const uint16_t kPgUp = ts::extendedKey(0x49);
inline const uint16_t kPgDn = ts::extendedKey(0x51);
inline const uint16_t kIns = ts::extendedKey(0x52);
inline const uint16_t kDel = ts::extendedKey(0x53);
inline const uint16_t kShiftTab = ts::extendedKey(0x0f);
inline const uint16_t kF1 = ts::extendedKey(0x3b);
inline const uint16_t kF5 = ts::extendedKey(0x3f);
inline const uint16_t kF10 = ts::extendedKey(0x44);

inline std::vector<uint16_t> keys(std::initializer_list<std::vector<uint16_t>> parts) {
    std::vector<uint16_t> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}
inline std::vector<uint16_t> repeat(uint16_t key, int n) {
    return std::vector<uint16_t>(size_t(n), key);
}
// Clears a number field (the cursor starts at the front) and types a new value.
inline std::vector<uint16_t> retype(const std::string& text) {
    return keys({repeat(kDel, 5), ts::typed(text)});
}

}  // namespace editortest

namespace editortest {

// The colours of a block of screen cells: w characters of 8 pixels from x, 16 rows
// from row (a character line, and the caret's row below it).
inline std::vector<int> cellPixels(int x, int row, int w, int rows = 17) {
    const auto& vga = platform::pc::machine().vga;
    std::vector<int> colours;
    for (int r = row; r < row + rows; ++r)
        for (int px = x; px < x + 8 * w; ++px) {
            uint32_t offset = uint32_t(r * 80 + px / 8);
            uint8_t bit = uint8_t(0x80 >> (px % 8));
            int c = 0;
            for (int p = 0; p < 4; ++p)
                if (vga.planes[p][offset] & bit) c |= 1 << p;
            colours.push_back(c);
        }
    return colours;
}

inline int litCount(const std::vector<int>& colours) {
    int n = 0;
    for (int c : colours) n += c != 0;
    return n;
}

}  // namespace editortest
