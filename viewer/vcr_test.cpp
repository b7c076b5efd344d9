#include "viewer/vcr.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "viewer/vcr_test_sides.h"

#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/runstate.h"
#include "tests/support/testsupport.h"
#include "viewer/vcr_combat.h"
#include "viewer/vcr_screen.h"

namespace viewer {
namespace {

using namespace std::chrono_literals;

std::string bytesOf(const void* p, size_t n) {
    return std::string(static_cast<const char*>(p), n);
}

// A fair fight, and one that the first side loses for certain.
CombatRecord evenRecord() {
    CombatRecord r;
    std::memset(&r, 0, sizeof r);
    r.seed = 17;
    r.mass1 = 180;
    r.mass2 = 220;
    r.side1 = testSide("Lance", 1, 5, 4, 4, 3, 0, 25, 320);
    r.side2 = testSide("Hammer", 8, 0, 3, 0, 0, 6, 30, 410);
    r.side2.beamType = 6;
    r.shield1 = 100;
    r.shield2 = 100;
    return r;
}

CombatRecord lopsidedRecord() {
    CombatRecord r = evenRecord();
    r.side1 = testSide("Target", 3, 0, 0, 0, 0, 0, 0, 5000);
    r.shield1 = 0;
    r.side2 = testSide("Dreadnought", 2, 10, 10, 10, 8, 0, 120, 2000);
    return r;
}

std::string combatFile(const CombatRecord& r) {
    uint16_t count = 1;
    return bytesOf(&count, 2) + bytesOf(&r, sizeof r);
}

std::string initFile() {
    uint16_t words[4] = {11, 667, 0, 0};
    return bytesOf(words, sizeof words);
}

char cellChar(int row, int column) {
    return static_cast<char>(platform::pc::machine().text[(row * 80 + column) * 2]);
}

std::string cells(int row, int column, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += cellChar(row, column + i);
    return s;
}

// What koven's watcher makes of a figure: trailing non-digits dropped, blanks = -1.
int readFigure(int row, int column, int n) {
    std::string s = cells(row, column, n);
    while (!s.empty() && (s.back() < '0' || s.back() > '9')) s.pop_back();
    if (s.empty()) return -1;
    size_t used = 0;
    int v = std::stoi(s, &used);
    return used == s.size() ? v : 9999;
}

class Viewer : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::useHeadlessMachine(50);
        dir.enter();
    }
    void writeInputs(const CombatRecord& r) {
        testsupport::writeFile(dir.file("vcrinit.tmp"), initFile());
        testsupport::writeFile(dir.file("vcr11.dat"), combatFile(r));
    }
    testsupport::TempDir dir;
};

TEST_F(Viewer, ReadsTheCombatWhateverTheCaseOfTheNames) {
    CombatRecord r = evenRecord();
    testsupport::writeFile(dir.file("VCRINIT.TMP"), initFile());
    testsupport::writeFile(dir.file("Vcr11.Dat"), combatFile(r));
    CombatRecord got;
    ASSERT_TRUE(loadCombat(got));
    EXPECT_EQ(bytesOf(&got, sizeof got), bytesOf(&r, sizeof r));
}

TEST_F(Viewer, NoCombatWithoutBothFilesWhole) {
    struct Case {
        const char* what;
        bool init;
        std::string combat;
    };
    std::string whole = combatFile(evenRecord());
    const Case cases[] = {
        {"no vcrinit.tmp", false, whole},
        {"no vcr11.dat", true, ""},
        {"a short vcr11.dat", true, whole.substr(0, 60)},
        {"a count of no records", true, std::string(2, '\0') + whole.substr(2)},
    };
    for (const Case& c : cases) {
        std::remove(dir.file("vcrinit.tmp").c_str());
        std::remove(dir.file("vcr11.dat").c_str());
        if (c.init) testsupport::writeFile(dir.file("vcrinit.tmp"), initFile());
        if (!c.combat.empty()) testsupport::writeFile(dir.file("vcr11.dat"), c.combat);
        CombatRecord r;
        EXPECT_FALSE(loadCombat(r)) << c.what;
    }
    // The program then says so on its screen and ends with 1.
    EXPECT_EQ(vcrMain(), 1);
    std::string screen;
    for (int row = 0; row < 25; ++row) screen += cells(row, 0, 80);
    EXPECT_NE(screen.find("No combat to show"), std::string::npos);
    EXPECT_NE(cellChar(kMarkerRow, kMarkerColumn), '[');
}

TEST_F(Viewer, WeaponPowersComeFromTheSpecFilesElseBuiltIn) {
    BeamSpec beams[3];
    std::memset(beams, 0, sizeof beams);
    for (int i = 0; i < 3; ++i) {
        std::memset(beams[i].name, ' ', 20);
        std::memcpy(beams[i].name, "Ray", 3);
        beams[i].killPower = uint16_t(100 + i);
        beams[i].damagePower = uint16_t(200 + i);
    }
    testsupport::writeFile(dir.file("BEAMSPEC.DAT"), bytesOf(beams, sizeof beams));
    WeaponTables t = loadWeapons();
    WeaponTables builtIn = builtInWeapons();
    EXPECT_STREQ(t.beams[1].name, "Ray");
    EXPECT_EQ(t.beams[3].kill, 102);
    EXPECT_EQ(t.beams[3].damage, 202);
    // Records the short file does not hold, and the missing torpedo file, are built in.
    EXPECT_EQ(t.beams[4].damage, builtIn.beams[4].damage);
    for (int i = 1; i <= kWeaponTypes; ++i) {
        EXPECT_EQ(t.torps[i].damage, builtIn.torps[i].damage);
        if (i > 1) {
            EXPECT_GT(builtIn.beams[i].damage, builtIn.beams[i - 1].damage);
            EXPECT_GT(builtIn.torps[i].kill, builtIn.torps[i - 1].kill);
        }
    }
}

// The key events the machine had seen when the viewer last waited for a key with
// nothing in the buffer (a wait that blocks finds the buffer empty).
std::atomic<uint32_t> keyEventsAtWait{0};
void noteKeyWait(bool blocking) {
    if (blocking) keyEventsAtWait.store(platform::pc::keyEventCount());
}

// The viewer runs on a thread against the machine, as it runs as koven's child:
// the test watches its screen and types keys as koven's watcher does.
struct ViewerRun {
    std::atomic<bool> done{false};
    int exitCode = -1;
    std::thread thread;
    void start() {
        keyEventsAtWait.store(0);
        platform::pc::setKeyWaitHook(noteKeyWait);
        thread = std::thread([this] {
            exitCode = vcrMain();
            done = true;
        });
    }
    ~ViewerRun() {
        if (thread.joinable()) thread.join();
        platform::pc::setKeyWaitHook(nullptr);
    }
};

bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 20s) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

// Waits until the viewer has taken every key placed so far and waits for the next
// (or has ended).
bool waitUntilTheViewerWaitsForAKey(const ViewerRun& run) {
    uint32_t placed = platform::pc::keyEventCount();
    return waitFor([&] { return run.done || keyEventsAtWait.load() == placed; });
}

void expectFiguresOf(int s, const SideFigures& f) {
    int col = kFigureColumn[s];
    EXPECT_EQ(readFigure(kShieldRow, col, kShieldCells), f.shield) << "side " << s;
    EXPECT_EQ(readFigure(kDamageRow, col, kDamageCells), f.destroyed ? -1 : f.damage)
        << "side " << s;
    EXPECT_EQ(readFigure(kCrewRow, col, kCrewCells), std::min(f.crew, 9999)) << "side " << s;
    EXPECT_EQ(readFigure(kAmmoRow, col, kAmmoCells), f.ammo) << "side " << s;
}

void keepsPromises(testsupport::TempDir& dir, const CombatRecord& record) {
    testsupport::writeFile(dir.file("planets.exe"), "#!/bin/sh\necho \"$@\" > planets.args\n");
    chmod(dir.file("planets.exe").c_str(), 0755);

    // What the combat must come to: the model is deterministic for the record.
    startCombat(record, loadWeapons());
    while (!combatOver()) stepRound();
    SideFigures expected[2] = {sideFigures(0), sideFigures(1)};

    platform::pc::keyboardPut(13);  // the Enter that koven leaves waiting
    ViewerRun run;
    run.start();
    ASSERT_TRUE(waitFor([] { return cellChar(kMarkerRow, kMarkerColumn) == '['; }))
        << "the marker shows while the combat is on";
    ASSERT_TRUE(waitFor([] { return cellChar(kMarkerRow, kMarkerColumn) != '['; }));
    // The final figures are up once the marker has gone: the viewer then waits for
    // the Esc keys.
    ASSERT_TRUE(waitUntilTheViewerWaitsForAKey(run));
    expectFiguresOf(0, expected[0]);
    expectFiguresOf(1, expected[1]);

    // Nothing but two Esc keys ends it; other keys are ignored.
    for (uint16_t key : {uint16_t(13), uint16_t(0x1e61), uint16_t(0x4800), uint16_t(27)})
        platform::pc::keyboardPut(key);
    ASSERT_TRUE(waitUntilTheViewerWaitsForAKey(run));
    EXPECT_FALSE(run.done) << "left after one Esc";
    expectFiguresOf(0, expected[0]);
    EXPECT_NE(cellChar(kMarkerRow, kMarkerColumn), '[');
    platform::pc::keyboardPut(0x011b);
    ASSERT_TRUE(waitFor([&] { return run.done.load(); }));
    run.thread.join();
    EXPECT_EQ(run.exitCode, 0);
    // The machine here is the test's own, not a parent's: run on its own, the viewer
    // never starts planets.exe (the child test sees it started under koven).
    EXPECT_FALSE(testsupport::exists(dir.file("planets.args")));
}

TEST_F(Viewer, KeepsItsPromisesToTheWatcher) {
    writeInputs(evenRecord());
    keepsPromises(dir, evenRecord());
}

TEST_F(Viewer, ADestroyedSideShowsBlankDamageCells) {
    writeInputs(lopsidedRecord());
    startCombat(lopsidedRecord(), loadWeapons());
    while (!combatOver()) stepRound();
    ASSERT_EQ(fight.outcome, Outcome::destroyed1);
    keepsPromises(dir, lopsidedRecord());
    EXPECT_EQ(cells(kDamageRow, kFigureColumn[0], kDamageCells), "  ");
}

TEST_F(Viewer, FiguresHeldToTheirCells) {
    // The cells hold what they can: the planet's 10000 crew shows as 9999.
    clearFrame(0x07);
    putNumber(kCrewRow, kFigureColumn[1], kCrewCells, 10000, 0x07);
    putNumber(kDamageRow, kFigureColumn[1], kDamageCells, 120, 0x07);
    putNumber(kShieldRow, kFigureColumn[1], kShieldCells, 7, 0x07);
    putNumber(kAmmoRow, kFigureColumn[1], kAmmoCells, -3, 0x07);
    flushFrame(true);
    EXPECT_EQ(cells(kCrewRow, kFigureColumn[1], 5), "9999 ");
    EXPECT_EQ(cells(kDamageRow, kFigureColumn[1], 3), "99 ");
    EXPECT_EQ(cells(kShieldRow, kFigureColumn[1], 3), "  7");
    EXPECT_EQ(cells(kAmmoRow, kFigureColumn[1], 4), "   0");
}

}  // namespace
}  // namespace viewer
