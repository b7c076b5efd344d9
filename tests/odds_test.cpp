// koven-odds run as the player runs it: on a demo game directory, its runs real
// koven programs, their logs read again here on their own.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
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
    // ThreadSanitizer's runtime makes a file of its own there at each start and removes
    // it at once; a program ended in between leaves it. That is none of koven-odds's.
    bool tmpIsEmpty() const {
        for (const auto& e : fs::directory_iterator(tmp))
            if (e.path().filename().string().rfind("tsan.rodata.", 0) != 0) return false;
        return true;
    }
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
    // Run in the directory itself: the battle is named by the directory's name.
    EXPECT_EQ(r.out.rfind("The odds of the battle in game (battle ", 0), 0u) << r.out;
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
            ASSERT_EQ(c.size(), 17u) << rows[i];
            if (c[0] != std::to_string(seed)) continue;
            SCOPED_TRACE(c[9]);
            EXPECT_EQ(c[1], "ok");
            EXPECT_EQ(c[3], std::to_string(engagements));
            EXPECT_EQ(c[11], kDemoRaces.at(c[10]));
            EXPECT_EQ(c[7], c[6] == "shared" ? "shared"
                            : c[6] == "none" ? "no one"
                                             : kDemoRaces.at(c[6]));
            const Fate f = fateInLog(log, c[9], c[11]);
            EXPECT_EQ(c[12] == "destroyed", !f.left) << c[12];
            if (f.left) {
                EXPECT_EQ(c[15], std::to_string(f.damage));
                EXPECT_EQ(c[14], f.race);
                EXPECT_EQ(kDemoRaces.at(c[13]), f.race);
                EXPECT_EQ(c[12], f.race == c[11] ? "survived" : "captured");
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

// A FIFO in place of a file: opening it to read would wait for a writer for ever.
void fifoFor(const std::string& path) {
    fs::remove(path);
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
}

TEST(OddsProgram, NoBattleToFightOrAFileNotToReadIsExitCodeTwo) {
    struct Case {
        const char* what;
        std::function<void(const std::string&)> spoil;
        const char* message;
    } cases[] = {
        {"koven.sav a FIFO", [](const std::string& d) { fifoFor(d + "/koven.sav"); },
         "koven.sav: not a regular file"},
        {"a table a FIFO", [](const std::string& d) { fifoFor(d + "/hullspec.dat"); },
         "hullspec.dat: not a regular file"},
        {"KOVEN.CFG a FIFO", [](const std::string& d) { fifoFor(d + "/KOVEN.CFG"); },
         "KOVEN.CFG: not a regular file"},
        {"a file of the runs a FIFO", [](const std::string& d) { fifoFor(d + "/vcr11.dat"); },
         "vcr11.dat: not a regular file"},
        {"koven.sav a link to /dev/zero",
         [](const std::string& d) {
             fs::remove(d + "/koven.sav");
             fs::create_symlink("/dev/zero", d + "/koven.sav");
         },
         "koven.sav: not a regular file"},
        {"a table larger than any",
         [](const std::string& d) { fs::resize_file(d + "/engspec.dat", 8 * 1024 * 1024 + 1); },
         "engspec.dat is larger than 8 MiB"},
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
        const auto r = fx.run({"--runs", "3"}, 20);
        EXPECT_EQ(r.exitCode, 2) << "-1: it hung";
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

// The names of the entries of a directory.
std::set<std::string> namesIn(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename());
    return names;
}

TEST(OddsProgram, ASignalStopsTheRunsAndCleansUp) {
    const struct {
        int signal;
        int exitCode;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}, {SIGQUIT, 131}};
    for (const auto& c : cases) {
        SCOPED_TRACE(strsignal(c.signal));
        Fixture fx;
        // Strangers beside the game that no run needs: a file larger than any the game
        // has, a FIFO, a folder.
        testsupport::writeFile(fx.game + "/big.dat", "");
        fs::resize_file(fx.game + "/big.dat", 16 * 1024 * 1024);  // sparse: no disk
        ASSERT_EQ(mkfifo((fx.game + "/pipe.dat").c_str(), 0600), 0);
        fs::create_directory(fx.game + "/saves");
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
        // Once the runs are under way, a worker's copy of the game is there.
        std::string copy;
        for (int i = 0; i < 2000 && copy.empty(); ++i) {
            for (const auto& e : fs::directory_iterator(fx.tmp))
                if (fs::exists(e.path() / "w0" / "game" / "koven.log"))
                    copy = (e.path() / "w0" / "game").string();
            if (copy.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(copy.empty()) << "no run began";
        // The copy holds the files of a run and what koven makes there, nothing else.
        std::set<std::string> names;
        if (!copy.empty()) names = namesIn(copy);
        for (const char* stranger : {"big.dat", "pipe.dat", "saves"})
            EXPECT_EQ(names.count(stranger), 0u) << stranger;
        for (const char* needed : {"koven.sav", "hullspec.dat", "vcr.exe"})
            EXPECT_EQ(names.count(needed), 1u) << needed;
        kill(pid, c.signal);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
        const std::string out = testsupport::readFile(outPath);
        EXPECT_NE(out.find("interrupted"), std::string::npos) << out;
        EXPECT_NE(out.find("of 100000 were done"), std::string::npos) << out;
        EXPECT_TRUE(fx.tmpIsEmpty()) << "a scratch directory was left behind";
        EXPECT_TRUE(testsupport::snapshot(fx.game) == before) << "the player's directory changed";
    }
}

// Options: --opt=value, -h, --, and what is refused before any run begins.
TEST(OddsProgram, OptionsAndTheirErrors) {
    Fixture fx;
    const std::string dir = fx.root.file("-odd name");  // a game folder that looks like an option
    fs::copy(fx.game, dir);
    const auto ok = fx.run({"--runs=2", "--jobs=2", "--seed-base=5", "--", dir});
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_NE(ok.out.find("The odds of the battle in -odd name ("), std::string::npos) << ok.out;
    EXPECT_NE(ok.out.find("2 runs (seeds 5 to 6)"), std::string::npos) << ok.out;
    const auto help = fx.run({"-h"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("usage: koven-odds", 0), 0u) << help.out;

    testsupport::writeFile(fx.root.file("file"), "");
    const std::string inputs = fx.root.file("inputs");
    fs::create_directory(inputs);
    ASSERT_EQ(mkfifo((inputs + "/pipe.json").c_str(), 0600), 0);
    testsupport::writeFile(inputs + "/huge.json", "");
    fs::resize_file(inputs + "/huge.json", 256 * 1024 * 1024 + 1);  // sparse: no disk
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--plot", "odds.jpg"}, "--plot takes a file name ending in .png or .svg"},
        {{"--csv", fx.root.file("no such folder/runs.csv")}, "there is no directory"},
        {{"--json=" + fx.root.file("file/runs.json")}, "cannot write"},
        {{"--plot=" + fx.tmp + "/"}, "--plot takes a file name ending"},
        {{"--csv", fx.tmp}, "it is a directory"},
        {{"--runs=many"}, "--runs takes a whole number"},
        {{"--runs"}, "--runs takes a whole number"},
        {{"--help=me"}, "--help takes no value"},
        {{"--shard", "3/2"}, "--shard takes K/N"},
        {{"--shard=0/2"}, "--shard takes K/N"},
        {{"--shard", "2"}, "--shard takes K/N"},
        {{"--runs", "3", "--shard", "1/4"}, "more parts than --runs has runs"},
        {{"--merge", "--shard", "1/2", "a.json"}, "--merge only joins files"},
        {{"--merge"}, "--merge needs at least one JSON file"},
        {{"--merge", inputs + "/pipe.json"}, "pipe.json: not a regular file"},
        {{"--merge=" + inputs + "/huge.json"}, "huge.json is larger than 256 MiB"},
        {{"-x"}, "unknown option -x"},
        {{"--", "-x", "-y"}, "one game directory only, not also -y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        const auto r = fx.run(c.args, 20);
        EXPECT_EQ(r.exitCode, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << "refused after a run";
        EXPECT_TRUE(fx.tmpIsEmpty());
    }
    EXPECT_EQ(namesIn(fx.root.path()),
              (std::set<std::string>{"-odd name", "file", "game", "inputs", "tmp"}))
        << "a refused command wrote a file";

    // A file that cannot be written after all (a full disk) is exit code 2 with the odds
    // reported; 1 stays "no run could be counted".
    const auto full = fx.run({"--runs", "2", "--csv", "/dev/full"});
    EXPECT_EQ(full.exitCode, 2);
    EXPECT_NE(full.out.find("2 counted"), std::string::npos) << full.out;
    EXPECT_NE(full.err.find("cannot write /dev/full"), std::string::npos) << full.err;
}

// The progress line on a terminal: redrawn in place, with the escape sequence that
// clears the rest of the line only where TERM knows it.
TEST(OddsProgram, ProgressLineFitsTheTerminal) {
    Fixture fx;
    for (const char* term : {"xterm", "dumb"}) {
        SCOPED_TRACE(term);
        int master = -1, slave = -1;
        ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(slave, 2);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            if (chdir(fx.game.c_str()) != 0) _exit(127);
            setenv("TERM", term, 1);
            setenv("TMPDIR", fx.tmp.c_str(), 1);
            execl(odds().c_str(), odds().c_str(), "--runs", "16", "--jobs", "2", nullptr);
            _exit(127);
        }
        close(slave);
        std::string shown;
        char buf[4096];
        for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) shown.append(buf, size_t(n));
        close(master);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_NE(shown.find(" of 16 runs"), std::string::npos) << shown;
        EXPECT_EQ(shown.find('\033') != std::string::npos, std::string(term) == "xterm") << shown;
        // The line is cleared at the end, the report free to start at the left.
        const std::string end = std::string(term) == "xterm" ? "\r\033[K" : "\r";
        EXPECT_EQ(shown.substr(shown.size() - end.size()), end) << shown;
    }
}

// The parts of --shard K/N are the seeds of one run, however they are run: here by
// hand, with GNU parallel (local workers, as over ssh), and by the Slurm array
// script with the variables Slurm sets. Merged, each is the report of that one run.
TEST(OddsProgram, ShardsRunAnywhereMergeIntoTheWholeRun) {
    Fixture fx;
    const auto whole = fx.run({"--runs", "8", "--jobs", "2", fx.game});
    ASSERT_EQ(whole.exitCode, 0) << whole.err;
    auto mergedOf = [&](const std::vector<std::string>& files) {
        std::vector<std::string> args = {"--merge"};
        for (const auto& f : files) args.push_back(fx.root.file(f));
        const auto m = testsupport::run(odds(), args, fx.root.path(), {}, 60);
        EXPECT_EQ(m.exitCode, 0) << m.err;
        return m.out;
    };
    std::vector<std::string> shards;
    for (int k = 1; k <= 3; ++k) {
        const std::string name = "hand-" + std::to_string(k) + ".json";
        const auto r = testsupport::run(
            odds(),
            {"--runs=8", "--jobs=2", "--shard=" + std::to_string(k) + "/3", "--json", name, "game"},
            fx.root.path(), {"TMPDIR=" + fx.tmp});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NE(r.out.find(", part " + std::to_string(k) + " of 3 ("), std::string::npos)
            << r.out;
        shards.push_back(name);
    }
    const std::string byHand = mergedOf(shards);
    EXPECT_EQ(byHand.substr(0, byHand.find('\n')),
              whole.out.substr(0, whole.out.find(" (battle")) + ", merged from 3 files" +
                  whole.out.substr(whole.out.find(" (battle"),
                                   whole.out.find('\n') - whole.out.find(" (battle")));
    EXPECT_EQ(from(byHand, 1), from(whole.out, 1));

    const std::string path = "PATH=" + testsupport::binDir() + ":" + std::getenv("PATH");
    // The README's recipe, with this machine as both workers.
    if (testsupport::run("/bin/sh", {"-c", "command -v parallel"}, "").exitCode != 0) {
        ADD_FAILURE() << "GNU parallel is not installed (scripts/deps.sh installs it)";
    } else {
        const auto p = testsupport::run(
            "/bin/sh",
            {"-c",
             "parallel --will-cite --sshlogin 2/: --basefile game --return 'shard-{}.json' "
             "--cleanup koven-odds --runs 8 --jobs 2 --shard {}/4 --json 'shard-{}.json' game "
             "'>/dev/null' ::: 1 2 3 4"},
            fx.root.path(), {path, "TMPDIR=" + fx.tmp}, 120);
        EXPECT_EQ(p.exitCode, 0) << p.err;
        EXPECT_EQ(
            from(mergedOf({"shard-1.json", "shard-2.json", "shard-3.json", "shard-4.json"}), 1),
            from(whole.out, 1));
    }

    // The Slurm array job: its tasks need not be numbered from 1.
    std::vector<std::string> tasks;
    for (int id = 0; id < 2; ++id) {
        const auto r = testsupport::run(
            "/bin/sh", {testsupport::sourceDir() + "/share/koven-odds.slurm", "game", "8"},
            fx.root.path(),
            {path, "TMPDIR=" + fx.tmp, "SLURM_ARRAY_TASK_ID=" + std::to_string(id),
             "SLURM_ARRAY_TASK_MIN=0", "SLURM_ARRAY_TASK_COUNT=2", "SLURM_CPUS_PER_TASK=2"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        tasks.push_back("shard-" + std::to_string(id + 1) + "-of-2.json");
    }
    EXPECT_EQ(from(mergedOf(tasks), 1), from(whole.out, 1));
    EXPECT_TRUE(fx.tmpIsEmpty());
}

}  // namespace
