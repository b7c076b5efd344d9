// The stand-in viewer run the way koven runs it: as a child program on this test's
// own machine, started through the DOS exec service, with the Enter key waiting. The
// test plays koven's watcher: it reads the shared text screen and places the Esc keys.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <thread>

#include "platform/dos/process.h"
#include "platform/dos/runtime.h"
#include "platform/pc/clock.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/timer.h"
#include "tests/support/testsupport.h"

namespace {

namespace dos = platform::dos;
namespace pc = platform::pc;

// Fast enough for the whole run to take well under a second, slow enough that the
// combat display (at least 2.5 s of virtual time) stays up for tens of real ms.
constexpr uint32_t kClock = 100;
constexpr auto kRealLimit = std::chrono::seconds(30);

constexpr uint16_t kEnterKey = 0x1c0d;
constexpr uint16_t kWatcherEsc = 0x001b;   // what koven's watcher places
constexpr uint16_t kKeyboardEsc = 0x011b;  // what the Esc key itself gives

char cell(int row, int column) {
    return char(pc::machine().text[2 * (80 * row + column)]);
}

std::string cells(int row, int column, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += cell(row, column + i);
    return s;
}

bool markerUp() {
    return cell(11, 32) == '[';
}

// Right-aligned decimal digits, at least one.
bool isFigure(const std::string& s) {
    size_t first = s.find_first_not_of(' ');
    return first != std::string::npos &&
           s.find_first_not_of("0123456789", first) == std::string::npos;
}

// Rows 16 to 19 of both sides as the watcher reads them.
struct Figures {
    std::string shield[2], damage[2], crew[2], ammo[2];
    bool operator==(const Figures&) const = default;
};

Figures readFigures() {
    Figures f;
    const int column[2] = {27, 66};
    for (int side = 0; side < 2; ++side) {
        f.shield[side] = cells(16, column[side], 3);
        f.damage[side] = cells(17, column[side], 2);
        f.crew[side] = cells(18, column[side], 4);
        f.ammo[side] = cells(19, column[side], 4);
    }
    return f;
}

std::string describe(const Figures& f) {
    std::string s;
    for (int side = 0; side < 2; ++side)
        s += "side " + std::to_string(side + 1) + ": shield '" + f.shield[side] + "' damage '" +
             f.damage[side] + "' crew '" + f.crew[side] + "' ammo '" + f.ammo[side] + "'\n";
    return s;
}

// Polls until the condition holds; false when the real-time limit passes first.
bool waitFor(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + kRealLimit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return true;
}

// Waits the given virtual milliseconds on the machine's clock.
void waitVirtual(uint32_t ms) {
    const uint64_t end = pc::clockNowNs() + uint64_t(ms) * 1000000;
    while (pc::clockNowNs() < end) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// One combat of the demo directory, as it stands or with side 2 made too strong in
// crew to be captured and already badly damaged, so that it is destroyed.
struct Case {
    const char* name;
    bool makeSide2Destroyed;
    bool damageBlank[2];  // the destroyed sides
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const Case kCases[] = {
    {"Captured", false, {false, false}},
    {"Destroyed", true, {false, true}},
};

void putWord(std::string& bytes, size_t offset, uint16_t value) {
    bytes[offset] = char(value & 0xff);
    bytes[offset + 1] = char(value >> 8);
}

class ViewerChildRun : public ::testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        auto r =
            testsupport::run(testsupport::binDir() + "/koven-gamedata", {"--demo", dir.path()}, "");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // A script of the player's own in place of planets.exe, which the viewer runs
        // with the player's word; vcr.exe is the stand-in for koven-vcr.
        testsupport::writeFile(dir.file("planets.exe"), "#!/bin/sh\necho \"$@\" > planets.args\n");
        ::chmod(dir.file("planets.exe").c_str(), 0755);
        ::setenv("KOVEN_ALLOW_NATIVE", "1", 1);
        dos::setStandInPrograms({"koven-vcr"});
        if (GetParam().makeSide2Destroyed) {
            // vcr11.dat: a count word, then the record; side 2 starts at record byte 54.
            std::string combat = testsupport::readFile(dir.file("vcr11.dat"));
            ASSERT_EQ(combat.size(), 102u);
            putWord(combat, 2 + 54 + 20, 80);     // damage
            putWord(combat, 2 + 54 + 22, 10000);  // crew
            testsupport::writeFile(dir.file("vcr11.dat"), combat);
        }
        dir.enter();
        // As a program that owns its machine starts: machine, BIOS, DOS, timer.
        testsupport::useHeadlessMachine(kClock);
        dos::initDos();
        pc::startTimer();
    }
    void TearDown() override {
        // A viewer that never leaves is ended, so that a failed test does not hang.
        if (child.joinable()) {
            if (!ended) dos::endRunningChild();
            child.join();
        }
        pc::stopTimer();
        ::unsetenv("KOVEN_ALLOW_NATIVE");
        dos::setStandInPrograms({});
    }
    void startViewer() {
        child = std::thread([this] {
            execResult = dos::execProgram("vcr.exe", "");
            ended = true;
        });
    }

    testsupport::TempDir dir;
    std::thread child;
    std::atomic<bool> ended{false};
    std::atomic<int> execResult{-1};
};

TEST_P(ViewerChildRun, ShowsTheCombatKeepsTheResultUntilTwoEscKeysThenStartsPlanets) {
    ASSERT_TRUE(testsupport::exists("vcr.exe"));
    ASSERT_FALSE(markerUp());
    const uint32_t ticksBefore = pc::tickCount();
    ASSERT_TRUE(pc::keyboardPut(kEnterKey));
    startViewer();

    ASSERT_TRUE(waitFor([] { return markerUp(); })) << "the combat display never came up";
    EXPECT_FALSE(ended) << "the viewer ended during the combat";
    ASSERT_TRUE(waitFor([this] { return !markerUp() || ended; }))
        << "the combat display never ended";
    ASSERT_FALSE(ended) << "the viewer ended without waiting for the Esc keys";

    // The result screen is written row by row after the marker goes: let it settle.
    waitVirtual(1000);
    const Figures result = readFigures();
    for (int side = 0; side < 2; ++side) {
        SCOPED_TRACE(describe(result));
        EXPECT_TRUE(isFigure(result.shield[side])) << "shield of side " << side + 1;
        if (GetParam().damageBlank[side])
            EXPECT_EQ(result.damage[side], "  ") << "side " << side + 1 << " was destroyed";
        else
            EXPECT_TRUE(isFigure(result.damage[side])) << "damage of side " << side + 1;
        EXPECT_TRUE(isFigure(result.crew[side])) << "crew of side " << side + 1;
        EXPECT_TRUE(isFigure(result.ammo[side])) << "torpedoes or fighters of side " << side + 1;
    }

    // The watcher samples the figures for about seven seconds after the marker has
    // gone, then places its two Esc keys; neither the figures nor the viewer go before.
    waitVirtual(8000);
    EXPECT_FALSE(ended) << "the viewer left before any Esc key";
    EXPECT_EQ(readFigures(), result) << describe(readFigures());
    EXPECT_FALSE(markerUp());

    ASSERT_TRUE(pc::keyboardPut(kWatcherEsc));
    waitVirtual(5000);
    EXPECT_FALSE(ended) << "one Esc key was enough to leave";
    EXPECT_EQ(readFigures(), result) << describe(readFigures());
    EXPECT_FALSE(testsupport::exists("planets.args"));

    ASSERT_TRUE(pc::keyboardPut(kKeyboardEsc));
    ASSERT_TRUE(waitFor([this] { return bool(ended); })) << "two Esc keys did not end the viewer";
    child.join();
    EXPECT_EQ(execResult, 0);
    EXPECT_EQ(dos::lastExitCode(), 0);
    EXPECT_EQ(testsupport::readFile(dir.file("planets.args")), "QUIET 1\n");
    // This process kept the clock the child read.
    EXPECT_GT(pc::tickCount(), ticksBefore);
}

// The processes a process started that have not been collected, of every thread.
std::set<pid_t> childrenOf(pid_t pid) {
    std::set<pid_t> pids;
    std::error_code e;
    for (const auto& task :
         std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", e)) {
        std::ifstream list(task.path() / "children");
        for (pid_t p; list >> p;) pids.insert(p);
    }
    return pids;
}

std::string programOf(pid_t pid) {
    std::error_code e;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", e)
        .filename()
        .string();
}

// Started ahead by koven, the viewer has planets.exe (kovnew) load while it waits;
// not wanted after all, it takes that along when it goes, rather than leave it to
// whatever collects orphans.
TEST(ViewerStartedAhead, HasPlanetsLoadWhileItWaitsAndTakesItAlongWhenNotWanted) {
    testsupport::TempDir dir;
    auto r =
        testsupport::run(testsupport::binDir() + "/koven-gamedata", {"--demo", dir.path()}, "");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    testsupport::writeFile(dir.file("planets.exe"), "koven stand-in program\nkovnew\n");
    dir.enter();
    testsupport::useHeadlessMachine(kClock);
    dos::initDos();
    dos::setStandInPrograms({"koven-vcr"});
    const std::set<pid_t> before = childrenOf(::getpid());
    dos::startAhead("vcr.exe", "", false);
    pid_t viewer = -1, planets = -1;
    EXPECT_TRUE(waitFor([&] {
        std::set<pid_t> now = childrenOf(::getpid());
        for (pid_t p : before) now.erase(p);
        viewer = now.size() == 1 ? *now.begin() : -1;
        const std::set<pid_t> its = viewer > 0 ? childrenOf(viewer) : std::set<pid_t>{};
        planets = its.size() == 1 ? *its.begin() : -1;
        return planets > 0 && programOf(planets) == "kovnew";
    })) << "the viewer did not start planets.exe ahead";
    EXPECT_EQ(cell(11, 32), ' ');  // nor did it show anything
    dos::stopStartingAhead();
    EXPECT_EQ(childrenOf(::getpid()), before);
    if (planets > 0) {
        EXPECT_FALSE(std::filesystem::exists("/proc/" + std::to_string(planets)))
            << "planets.exe was left behind";
    }
    dos::setStandInPrograms({});
}

INSTANTIATE_TEST_SUITE_P(ViewerChild, ViewerChildRun, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
