// The demo battle fought by the real programs: koven, the stand-in viewer and
// kovnew, headless in a demo game directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace {

using testsupport::TempDir;

const std::string kSeparator(75, '=');
const std::string kVs =
    "==============================  vs ========================================";
const std::string kOutcome =
    "============================== The outcome ================================";
const std::string kShipStatus =
    "==================== Status after battle ==================================";
const std::string kPlanetStatus =
    "===================== Status after battle =================================";

// From the empty main menu: "Load battle from disk" is the fifth item; with the
// demo's ships loaded "Run the battle" is the ninth. Esc leaves the program.
const char* const kLoadAndRunKeys =
    "Down Down Down Down Enter\n"
    "Down Down Down Down Down Down Down Down Enter\n";

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at) + "<no CR LF>");
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

struct DemoRun {
    testsupport::RunResult result;
    std::map<std::string, std::string> before, after;
    std::string log;
};

// duringRun: what the script holds between the Enter that starts the run and the Esc
// that leaves the program. With a DOS viewer given, that program of ours is vcr.exe.
DemoRun runDemo(const TempDir& dir, const std::string& duringRun = "",
                const std::string& dosViewer = "", const std::vector<std::string>& env = {}) {
    DemoRun run;
    const auto made =
        testsupport::run(testsupport::binDir() + "/koven-gamedata", {"--demo", dir.path()}, "");
    EXPECT_EQ(made.exitCode, 0) << made.err;
    if (!dosViewer.empty())
        testsupport::writeFile(dir.file("vcr.exe"),
                               testsupport::readFile(testsupport::binDir() + "/dos/" + dosViewer));
    testsupport::writeFile(dir.file("run.keys"),
                           std::string(kLoadAndRunKeys) + duringRun + "\nEsc\n");
    run.before = testsupport::snapshot(dir.path());
    run.result = testsupport::run(
        testsupport::binDir() + "/koven",
        {"--headless", "--mute", "--seed", "7", "--clock", "1000", "--keys", "run.keys"},
        dir.path(), env, 120);
    run.after = testsupport::snapshot(dir.path());
    run.log = testsupport::readFile(dir.file("koven.log"));
    return run;
}

// One engagement's lines, checked against the layout of the log.
void checkEngagement(const std::vector<std::string>& e, size_t number) {
    SCOPED_TRACE(testing::Message() << "engagement " << number);
    ASSERT_GE(e.size(), 5u);
    EXPECT_EQ(e.front(), kSeparator);
    EXPECT_EQ(e.back(), "-EOF-");
    const auto vs = std::find(e.begin(), e.end(), kVs);
    const auto outcome = std::find(e.begin(), e.end(), kOutcome);
    ASSERT_NE(vs, e.end());
    ASSERT_NE(outcome, e.end());
    ASSERT_LT(vs, outcome);
    ASSERT_LT(outcome + 1, e.end() - 1) << "no outcome line";
    const std::string result = *(outcome + 1);
    const bool known = result == "Both ships blew up" || result == "The battle timed out" ||
                       (result.size() == 25 && result.substr(20) == " won ") ||
                       (result.size() == 50 && result.substr(20, 10) == " captured ");
    EXPECT_TRUE(known) << '"' << result << '"';

    const std::string second = *(vs + 1);
    const bool planet = second.rfind("Starbase            Owned by ", 0) == 0 ||
                        second.rfind("Planet              Owned by ", 0) == 0;
    const std::vector<std::string> after(outcome + 2, e.end() - 1);
    if (planet) {
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after[0], kPlanetStatus);
        ASSERT_GE(after.size(), 3u);  // name line and at least one figure line
        return;
    }
    // Ships: a status per survivor, the header only when side 1 survived.
    const size_t endings = size_t(std::count_if(after.begin(), after.end(), [](const auto& l) {
        return l.rfind("Ending damage : ", 0) == 0;
    }));
    if (result == "Both ships blew up") {
        EXPECT_TRUE(after.empty());
    } else if (result.size() == 25 && result.substr(20) == " won ") {
        EXPECT_EQ(endings, 1u);
    } else {
        EXPECT_EQ(endings, 2u);
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after[0], kShipStatus);
        EXPECT_NE(std::find(after.begin(), after.end(), kSeparator), after.end());
    }
}

std::vector<std::vector<std::string>> engagementsOf(const std::string& log) {
    std::vector<std::vector<std::string>> engagements(1);
    for (const auto& l : splitLines(log)) {
        engagements.back().push_back(l);
        if (l == "-EOF-") engagements.emplace_back();
    }
    EXPECT_TRUE(engagements.back().empty()) << "the log does not end with -EOF-";
    engagements.pop_back();
    return engagements;
}

bool isPlanetFight(const std::vector<std::string>& engagement) {
    return std::find(engagement.begin(), engagement.end(), kPlanetStatus) != engagement.end();
}

// The whole log and the directory after a demo battle. Which engagements there are
// follows from the outcomes, so the planet's fight is the stand-in viewer's.
void checkDemoBattle(const DemoRun& run, const TempDir& dir, bool planetFought) {
    ASSERT_EQ(run.result.exitCode, 0) << run.result.err;

    ASSERT_FALSE(run.log.empty()) << "no log written";
    const auto engagements = engagementsOf(run.log);
    size_t planetFights = 0;
    for (size_t i = 0; i < engagements.size(); ++i) {
        checkEngagement(engagements[i], i + 1);
        if (isPlanetFight(engagements[i])) ++planetFights;
    }
    EXPECT_GE(engagements.size(), 2u);
    if (planetFought) {
        EXPECT_GE(planetFights, 1u) << "the planet of race 8 was never attacked";
    }
    EXPECT_EQ(run.log.find("The combat viewer"), std::string::npos) << run.log;

    // The run leaves nothing but the log (and the settings file that koven writes
    // at its end): the safety copy is gone, the saved battle and the host game's
    // files are as they were.
    EXPECT_FALSE(testsupport::exists(dir.file("koven.tmp")));
    for (const auto& [name, bytes] : run.before) {
        auto it = run.after.find(name);
        ASSERT_NE(it, run.after.end()) << name << " is gone";
        EXPECT_TRUE(it->second == bytes) << name << " changed";
    }
    for (const auto& [name, bytes] : run.after)
        EXPECT_TRUE(run.before.count(name) || name == "koven.log" || name == "KOVEN.CFG")
            << name << " was left behind";
}

TEST(BattleRunProgram, DemoBattleLogsEveryEngagementAndRestoresTheDirectory) {
    TempDir dir;
    checkDemoBattle(runDemo(dir), dir, true);
}

// Our DOS viewer as vcr.exe: the battle runs on the CPU, and the log has the same
// structure as with the stand-in.
TEST(BattleRunProgram, DemoBattleThroughTheDosViewer) {
    TempDir dir;
    checkDemoBattle(runDemo(dir, "", "vcr.exe"), dir, false);
}

TEST(BattleRunProgram, SameSeedSameLogThroughTheDosViewer) {
    TempDir one, two;
    const DemoRun a = runDemo(one, "", "vcr.exe");
    const DemoRun b = runDemo(two, "", "vcr.exe");
    ASSERT_EQ(a.result.exitCode, 0) << a.result.err;
    ASSERT_FALSE(a.log.empty());
    EXPECT_TRUE(a.log == b.log) << "first run:\n" << a.log << "\nsecond run:\n" << b.log;
}

// Viewers that wait by working (a calibrated delay loop, a spin on their own tick
// handler's counter, polls of the keyboard and INT 1Ah, retrace waits): the log is
// the one of our idling viewer, whether their loops are worked out or run.
class WaitingViewer : public ::testing::TestWithParam<const char*> {};

TEST_P(WaitingViewer, LogsAsTheIdlingViewerWorkedOutOrRun) {
    TempDir idling, fast, exact;
    const DemoRun reference = runDemo(idling, "", "vcr.exe");
    const DemoRun a = runDemo(fast, "", GetParam());
    const DemoRun b = runDemo(exact, "", GetParam(), {"KOVEN_DOS_EXACT=1"});
    ASSERT_EQ(a.result.exitCode, 0) << a.result.err;
    ASSERT_EQ(b.result.exitCode, 0) << b.result.err;
    ASSERT_FALSE(reference.log.empty());
    EXPECT_TRUE(a.log == reference.log) << "worked out:\n"
                                        << a.log << "\nidling:\n"
                                        << reference.log;
    EXPECT_TRUE(b.log == reference.log) << "run:\n" << b.log << "\nidling:\n" << reference.log;
    EXPECT_TRUE(a.after == b.after);
}

INSTANTIATE_TEST_SUITE_P(Shapes, WaitingViewer,
                         ::testing::Values("vcr_delay.exe", "vcr_spin.exe", "vcr_poll.exe",
                                           "vcr_retrace.exe"));

// The user's choice: the stand-in viewer runs in place of a DOS vcr.exe.
TEST(BattleRunProgram, TheBuiltinViewerStandsInWhenAsked) {
    TempDir builtin, asked;
    const DemoRun a = runDemo(builtin);
    const DemoRun b = runDemo(asked, "", "vcr.exe", {"KOVEN_VIEWER=builtin"});
    ASSERT_EQ(b.result.exitCode, 0) << b.result.err;
    EXPECT_TRUE(a.log == b.log) << "stand-in:\n" << a.log << "\nasked for:\n" << b.log;
}

// A vcr.exe that faults, writes garbage over the machine, reaches out of the
// directory, floods the console (a .COM under that name) or breaks the memory chain: the engagement
// ends with the line for a viewer that ended early, the run ends in order and the directory is as
// it was.
TEST(BattleRunProgram, HostileDosViewersLeaveKovenInControl) {
    for (const char* program :
         {"badop.exe", "garbage.exe", "escape.exe", "flood.com", "mcbloop.exe"}) {
        SCOPED_TRACE(program);
        TempDir dir;
        const DemoRun run = runDemo(dir, "", program);
        EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
        EXPECT_NE(run.log.find("The combat viewer ended before the result was read\r\n-EOF-"),
                  std::string::npos)
            << run.log;
        for (const auto& [name, bytes] : run.before) {
            auto it = run.after.find(name);
            ASSERT_NE(it, run.after.end()) << name << " is gone";
            EXPECT_TRUE(it->second == bytes) << name << " changed";
        }
    }
}

TEST(BattleRunProgram, SameSeedSameLog) {
    TempDir one, two;
    const DemoRun a = runDemo(one);
    const DemoRun b = runDemo(two);
    ASSERT_EQ(a.result.exitCode, 0) << a.result.err;
    ASSERT_EQ(b.result.exitCode, 0) << b.result.err;
    ASSERT_FALSE(a.log.empty());
    EXPECT_TRUE(a.log == b.log) << "first run:\n" << a.log << "\nsecond run:\n" << b.log;
}

// The space bar between engagements, typed by a script at the run's next poll: each
// press ends the phase in which the run reads it.
TEST(BattleRunProgram, ScriptedSpaceBarEndsAPhase) {
    struct Case {
        const char* keys;
        size_t shipFights;  // SIZE_MAX: as many as the battle gives
        bool planetFights;
    };
    const Case cases[] = {
        {"poll:Space", 0, true},
        {"wait:1 poll:Space", 1, true},  // the first engagement is over before the next poll
        {"poll:Space poll:Space", 0, false},
    };
    TempDir full;
    const DemoRun whole = runDemo(full);
    ASSERT_EQ(whole.result.exitCode, 0) << whole.result.err;
    const auto all = engagementsOf(whole.log);
    const size_t allShipFights = size_t(
        std::count_if(all.begin(), all.end(), [](const auto& e) { return !isPlanetFight(e); }));
    ASSERT_GE(allShipFights, 2u) << "the demo battle must have ship fights to cut short";

    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        TempDir dir;
        const DemoRun run = runDemo(dir, c.keys);
        ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
        const auto engagements = engagementsOf(run.log);
        size_t ships = 0, planets = 0;
        for (const auto& e : engagements) ++(isPlanetFight(e) ? planets : ships);
        EXPECT_EQ(ships, c.shipFights) << run.log;
        EXPECT_EQ(planets > 0, c.planetFights) << run.log;
        EXPECT_FALSE(testsupport::exists(dir.file("koven.tmp")));
    }
}

}  // namespace
