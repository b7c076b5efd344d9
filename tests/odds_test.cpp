// koven-odds run as the player runs it: on a demo game directory, its runs real
// koven programs, their logs read again here on their own.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/testsupport.h"

namespace {

using testsupport::TempDir;
namespace fs = std::filesystem;

std::string odds() {
    return testsupport::binDir() + "/koven-odds";
}

void makeDemo(const std::string& dir) {
    const auto made =
        testsupport::run(testsupport::binDir() + "/koven-gamedata", {"--demo", dir}, "");
    ASSERT_EQ(made.exitCode, 0) << made.err;
}

// A game directory and a private TMPDIR, so the test sees what the scratch
// directories leave behind.
struct Fixture {
    TempDir root;
    std::string game = root.file("game"), tmp = root.file("tmp");
    Fixture() {
        fs::create_directory(game);
        fs::create_directory(tmp);
        makeDemo(game);
    }
    testsupport::RunResult run(const std::vector<std::string>& args, double timeout = 120) {
        return testsupport::run(odds(), args, game, {"TMPDIR=" + tmp}, timeout);
    }
    bool tmpIsEmpty() const { return fs::is_empty(tmp); }
};

// The parts between the separators; an empty last part only when asked (CSV fields).
std::vector<std::string> split(const std::string& text, const std::string& by,
                               bool keepEmptyLast = false) {
    std::vector<std::string> parts;
    size_t at = 0;
    for (size_t end; (end = text.find(by, at)) != std::string::npos; at = end + by.size())
        parts.push_back(text.substr(at, end - at));
    if (at < text.size() || keepEmptyLast) parts.push_back(text.substr(at));
    return parts;
}

std::string from(const std::string& text, size_t line) {
    size_t at = 0;
    for (size_t i = 0; i < line && at != std::string::npos; ++i) at = text.find('\n', at) + 1;
    return at == std::string::npos ? "" : text.substr(at);
}

std::string trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The demo's ships and races, as the log writes them.
const std::map<std::string, std::string> kDemoRaces = {
    {"1", "The Feds"}, {"4", "The Fascists"}, {"8", "The Evil Empire"}};

struct Fate {
    bool left = true;
    int damage = 0;
    std::string race;
};

// What a log says of one ship, read plainly: the last engagement it fought in
// decides. The race of its last description holds unless that engagement's outcome
// is its capture.
Fate fateInLog(const std::string& log, const std::string& name, const std::string& race) {
    Fate f;
    f.race = race;
    const std::string padded = name + std::string(20 - name.size(), ' ');
    for (const std::string& block : split(log, "-EOF-\r\n")) {
        const auto lines = split(block, "\r\n");
        std::map<std::string, std::string> raceOf;  // trimmed name -> race in this block
        bool fought = false;
        for (const std::string& l : lines) {
            const size_t a = l.find(" a "), o = l.find(" Owned by ");
            if (a != std::string::npos && o != std::string::npos && a < o) {
                raceOf[l.substr(0, a)] = l.substr(o + 10);
                if (l.substr(0, a) == name) fought = true;
            } else if (l.size() > 29 && l.compare(20, 9, "Owned by ") == 0) {
                raceOf[trim(l.substr(0, 20))] = trim(l.substr(29));  // the planet side
            }
        }
        if (!fought) continue;
        f.race = raceOf[name];
        f.left = false;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (lines[i] != padded) continue;
            for (size_t k = i + 1; k < lines.size(); ++k) {
                if (lines[k].rfind("Ending damage : ", 0) == 0) {
                    f.damage = std::stoi(lines[k].substr(16));
                    f.left = f.damage < 100;
                    break;
                }
            }
        }
        const size_t captured = block.find(" captured " + padded);
        if (captured != std::string::npos) {
            const size_t lineStart = block.rfind('\n', captured) + 1;
            f.race = raceOf[trim(block.substr(lineStart, 20))];
        }
    }
    return f;
}

TEST(OddsProgram, DemoOddsAreWhatTheLogsSay) {
    Fixture fx;
    // koven deletes the host game's path.dat at its start: the player's stays.
    testsupport::writeFile(fx.game + "/path.dat", "C:\\GAME\r\n");
    const auto before = testsupport::snapshot(fx.game);
    const auto r =
        fx.run({"--runs", "6", "--jobs", "2", "--csv", fx.root.file("runs.csv"), "--json",
                fx.root.file("runs.json"), "--plot", fx.root.file("odds.png")});
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    EXPECT_NE(r.out.find("6 runs (seeds 1 to 6); 6 counted, 0 failed."), std::string::npos)
        << r.out;
    for (const char* row : {"Morning Star", "Silent Herald", "Holds the field",
                            "Planet of The Evil Empire taken", "Engagements per run"})
        EXPECT_NE(r.out.find(row), std::string::npos) << row;
    EXPECT_TRUE(r.err.empty()) << "a progress line without a terminal: " << r.err;
    EXPECT_TRUE(testsupport::snapshot(fx.game) == before) << "the player's directory changed";
    EXPECT_TRUE(fx.tmpIsEmpty()) << "a scratch directory was left behind";

    testsupport::Image png;
    ASSERT_TRUE(testsupport::readPng(fx.root.file("odds.png"), png));
    EXPECT_GE(png.width, 800);
    EXPECT_GE(png.height, 8 * 30);

    // Each seed once more by koven itself, and its log read here.
    const std::string csv = testsupport::readFile(fx.root.file("runs.csv"));
    const auto rows = split(csv, "\n");
    ASSERT_EQ(rows.size(), 1u + 6 * 8) << csv;
    testsupport::writeFile(fx.root.file("run.keys"), testsupport::kLoadRunAndLeaveDemoKeys);
    // All six at once, each in its own copy of the game.
    const auto k = testsupport::run(
        "/bin/sh",
        {"-c",
         ("for s in 1 2 3 4 5 6; do cp -r \"$1\" \"s$s\" && (cd \"s$s\" && \"$2\" "
          "--headless --mute --clock max --seed $s --keys ../run.keys || echo \"seed $s "
          "failed\" >&2) & done; wait"),
         "sh", fx.game, testsupport::binDir() + "/koven"},
        fx.root.path());
    ASSERT_EQ(k.err, "");
    for (int seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        const std::string log =
            testsupport::readFile(fx.root.file("s" + std::to_string(seed) + "/koven.log"));
        const size_t engagements = testsupport::engagementsIn(log);
        for (size_t i = 1; i < rows.size(); ++i) {
            const auto c = split(rows[i], ",", true);
            ASSERT_EQ(c.size(), 14u) << rows[i];
            if (c[0] != std::to_string(seed)) continue;
            SCOPED_TRACE(c[8]);
            EXPECT_EQ(c[1], "ok");
            EXPECT_EQ(c[3], std::to_string(engagements));
            const Fate f = fateInLog(log, c[8], kDemoRaces.at(c[9]));
            EXPECT_EQ(c[10] == "destroyed", !f.left) << c[10];
            if (f.left) {
                EXPECT_EQ(c[12], std::to_string(f.damage));
                EXPECT_EQ(kDemoRaces.at(c[11]), f.race);
                EXPECT_EQ(c[10], f.race == kDemoRaces.at(c[9]) ? "survived" : "captured");
            }
        }
    }

    // The same command gives the same numbers.
    const auto again = fx.run({"--runs", "6", "--jobs", "3", "--json", fx.root.file("again.json")});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(again.out, r.out);
    EXPECT_EQ(testsupport::readFile(fx.root.file("again.json")),
              testsupport::readFile(fx.root.file("runs.json")));
}

// Two ships, and only one of them can shoot: whatever the seed, it wins.
std::string certainBattle(const std::string& demoSav) {
    const size_t slot = 54;
    std::string sav(2716, '\xff');
    sav[0] = 2;
    sav[1] = 0;
    std::string armed = demoSav.substr(2 + 2 * slot, slot);    // Steadfast, of the Feds
    std::string unarmed = demoSav.substr(2 + 3 * slot, slot);  // Grim Resolve, a Fascist
    for (size_t field : {44, 46, 50, 52}) unarmed[field] = unarmed[field + 1] = 0;
    sav.replace(2, slot, armed);
    sav.replace(2 + slot, slot, unarmed);
    sav.replace(2702, 14, std::string(14, '\0'));  // no planet, no starbase
    return sav;
}

TEST(OddsProgram, ACertainBattleGivesAllOrNothing) {
    Fixture fx;
    testsupport::writeFile(fx.game + "/koven.sav",
                           certainBattle(testsupport::readFile(fx.game + "/koven.sav")));
    const auto r = fx.run({"--runs", "6", "--jobs", "2"});
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    const auto lines = split(r.out, "\n");
    auto row = [&](const std::string& ship) {
        for (const auto& l : lines)
            if (l.find(ship) != std::string::npos) return l;
        return std::string();
    };
    // Survived, captured, destroyed: six of six is 100 % with its interval.
    EXPECT_NE(row("Steadfast").find("100.0 % [ 61.0-100.0]    0.0 % [  0.0- 39.0]    0.0 % "),
              std::string::npos)
        << r.out;
    EXPECT_NE(row("Grim Resolve").find("The Fascists          0.0 % [  0.0- 39.0]"),
              std::string::npos)
        << r.out;
    EXPECT_NE(row("The Feds   ").find("100.0 % [ 61.0-100.0]"), std::string::npos) << r.out;
}

TEST(OddsProgram, NoBattleToFightIsExitCodeTwo) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> spoil;
        const char* message;
    } cases[] = {
        {"no saved battle", [](const std::string& d) { fs::remove(d + "/koven.sav"); },
         "no koven.sav"},
        {"no hull table", [](const std::string& d) { fs::remove(d + "/hullspec.dat"); },
         "has no hullspec.dat"},
        {"a short beam table",
         [](const std::string& d) { testsupport::writeFile(d + "/beamspec.dat", "short"); },
         "beamspec.dat is 5 bytes long"},
        {"every ship of one race, no planet",
         [](const std::string& d) {
             std::string sav = testsupport::readFile(d + "/koven.sav");
             for (size_t n = 0; n < 8; ++n) sav[2 + 54 * n + 38] = 1;
             sav[2702 + 4] = 0;
             testsupport::writeFile(d + "/koven.sav", sav);
         },
         "no possible engagement"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture fx;
        c.spoil(fx.game);
        const auto r = fx.run({"--runs", "3"});
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_TRUE(fx.tmpIsEmpty());
    }
}

TEST(OddsProgram, FailedRunsAreNamedAndNotCounted) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        bool brokenViewer;
        const char* reason;
    } cases[] = {
        {"a viewer that shows no combat", {}, true, "unreadable koven.log: engagement 1"},
        {"a run that takes too long", {"--timeout", "0.002"}, false, "no end after 0.002 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture fx;
        if (c.brokenViewer) {
            testsupport::writeFile(fx.game + "/vcr.exe", "#!/bin/sh\nexit 0\n");
            fs::permissions(fx.game + "/vcr.exe", fs::perms::owner_all);
        }
        const auto before = testsupport::snapshot(fx.game);
        std::vector<std::string> args = {"--runs", "3", "--jobs", "2"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = fx.run(args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.out.find("0 counted, 3 failed"), std::string::npos) << r.out;
        for (int seed = 1; seed <= 3; ++seed)
            EXPECT_NE(r.out.find("seed " + std::to_string(seed) + ": " + c.reason),
                      std::string::npos)
                << r.out;
        EXPECT_TRUE(testsupport::snapshot(fx.game) == before);
        EXPECT_TRUE(fx.tmpIsEmpty());
    }
}

TEST(OddsProgram, CtrlCStopsTheRunsAndCleansUp) {
    Fixture fx;
    const auto before = testsupport::snapshot(fx.game);
    const std::string outPath = fx.root.file("out.txt");
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(out, 1);
        if (chdir(fx.game.c_str()) != 0) _exit(127);
        setenv("TMPDIR", fx.tmp.c_str(), 1);
        execl(odds().c_str(), odds().c_str(), "--runs", "100000", "--jobs", "2", nullptr);
        _exit(127);
    }
    // Interrupt once the runs are under way: a worker's copy of the game is there.
    bool started = false;
    for (int i = 0; i < 2000 && !started; ++i) {
        for (const auto& e : fs::directory_iterator(fx.tmp))
            if (fs::exists(e.path() / "w0" / "game" / "koven.log")) started = true;
        if (!started) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(started) << "no run began";
    kill(pid, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    const std::string out = testsupport::readFile(outPath);
    EXPECT_NE(out.find("interrupted"), std::string::npos) << out;
    EXPECT_NE(out.find("of 100000 were done"), std::string::npos) << out;
    EXPECT_TRUE(fx.tmpIsEmpty()) << "a scratch directory was left behind";
    EXPECT_TRUE(testsupport::snapshot(fx.game) == before) << "the player's directory changed";
}

TEST(OddsProgram, ShardsMergeIntoTheWholeRun) {
    Fixture fx;
    const auto whole = fx.run({"--runs", "6", "--jobs", "2"});
    const auto a = fx.run({"--runs", "3", "--jobs", "2", "--json", fx.root.file("a.json")});
    const auto b = fx.run(
        {"--runs", "3", "--seed-base", "4", "--jobs", "2", "--json", fx.root.file("b.json")});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    ASSERT_EQ(a.exitCode, 0) << a.err;
    ASSERT_EQ(b.exitCode, 0) << b.err;
    const auto merged = fx.run({"--merge", fx.root.file("b.json"), fx.root.file("a.json")});
    ASSERT_EQ(merged.exitCode, 0) << merged.err;
    EXPECT_NE(merged.out.find("merged from 2 files"), std::string::npos) << merged.out;
    EXPECT_EQ(from(merged.out, 1), from(whole.out, 1));

    const auto twice = fx.run({"--merge", fx.root.file("a.json"), fx.root.file("a.json")});
    EXPECT_EQ(twice.exitCode, 2);
    EXPECT_NE(twice.err.find("seed 1 is in both"), std::string::npos) << twice.err;

    std::string other = testsupport::readFile(fx.root.file("b.json"));
    const size_t hash = other.find("\"hash\": \"") + 9;
    other[hash] = other[hash] == '0' ? '1' : '0';
    testsupport::writeFile(fx.root.file("c.json"), other);
    const auto foreign = fx.run({"--merge", fx.root.file("a.json"), fx.root.file("c.json")});
    EXPECT_EQ(foreign.exitCode, 2);
    EXPECT_NE(foreign.err.find("holds another battle"), std::string::npos) << foreign.err;
}

}  // namespace
