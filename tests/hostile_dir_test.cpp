// koven in a game directory that someone else prepared, and on a machine that fails
// it: links leading out, FIFOs and directories where files belong, names the swap
// needs already taken, leftovers of runs that were cut off, a full disk and kills.
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/testsupport.h"

namespace {

using testsupport::binDir;
using testsupport::readFile;
using testsupport::snapshot;
using testsupport::TempDir;
using testsupport::writeFile;
using Files = std::map<std::string, std::string>;

// Main menu keys. Empty battle, with a saved battle and no log: Add, Edit planet,
// Edit starbase, Save, Load, Delete saved, Run.
const char* const kSaveEmpty = "Down Down Down Enter\n";
const char* const kLoad = "Down Down Down Down Enter\n";
const char* const kDeleteSaved = "Down Down Down Down Down Enter\n";
// With ships and no log: Add, Delete, Review, planet, starbase, Save, Load, Delete
// saved, Run; a log adds View log before Save and Delete log before Run.
const char* const kSaveShips = "Down Down Down Down Down Enter\n";
const char* const kDeleteFirstShip = "Down Enter Enter\n";
const char* const kRunShips = "Down Down Down Down Down Down Down Down Enter\n";
const char* const kSaveShipsWithLog = "Down Down Down Down Down Down Enter\n";
// Empty battle with a saved battle and a log: View log is the fourth item.
const char* const kViewLog = "Down Down Down Enter\n";

const std::string kSettingsCreated = "<BOOST>0\r\n";

// The names whose contents differ between two directory snapshots, for messages
// that do not print whole programs.
std::string differences(const Files& got, const Files& want) {
    std::string d;
    for (const auto& [name, bytes] : got)
        if (!want.count(name))
            d += " +" + name;
        else if (want.at(name) != bytes)
            d += " ~" + name;
    for (const auto& [name, bytes] : want)
        if (!got.count(name)) d += " -" + name;
    return d;
}

bool isRegular(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
bool isThere(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// The names of koven's scratch files and of a swapped directory: none may outlive
// a run, or the start after a run that was killed.
const char* const kNeverLeft[] = {"koven.sa$",   "koven.sa~", "koven.tmp",   "koven.tm$",
                                  "koven.tm~",   "koven.swp", "planets.kov", "vcr11.kov",
                                  "vcrinit.kov", "KOVEN.CF$", "koven.sw$"};

class HostileDirTest : public ::testing::Test {
  protected:
    TempDir dir;
    TempDir outside;

    void SetUp() override {
        auto r = testsupport::run(binDir() + "/koven-gamedata", {"--demo", dir.path()}, "");
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    testsupport::RunResult runKoven(const std::string& script, double timeout = 60) {
        writeFile(dir.file("test.keys"), script);
        return testsupport::run(
            binDir() + "/koven",
            {"--headless", "--mute", "--seed", "3", "--clock", "1000", "--keys", "test.keys"},
            dir.path(), {}, timeout);
    }
    pid_t startKoven(const std::string& script, const char* clock) {
        writeFile(dir.file("test.keys"), script);
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.path().c_str()) != 0) _exit(126);
            execl((binDir() + "/koven").c_str(), "koven", "--headless", "--mute", "--seed", "3",
                  "--clock", clock, "--keys", "test.keys", static_cast<char*>(nullptr));
            _exit(127);
        }
        return pid;
    }
    static int waitFor(pid_t pid) {
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    Files after(std::initializer_list<const char*> ignore = {}) {
        Files f = snapshot(dir.path());
        f.erase("test.keys");
        for (const char* name : ignore) f.erase(name);
        return f;
    }
    static Files withSettings(Files before) {
        before.erase("test.keys");
        if (!before.count("KOVEN.CFG")) before["KOVEN.CFG"] = kSettingsCreated;
        return before;
    }
    void expectNoLeftovers() {
        for (const char* name : kNeverLeft) EXPECT_FALSE(isThere(dir.file(name))) << name;
    }
    // The status line below the main menu shows the text, in light red.
    void expectNotice(const std::string& shot, const std::string& text) {
        testsupport::Image image;
        ASSERT_TRUE(testsupport::readPng(dir.file(shot), image)) << shot;
        EXPECT_EQ(testsupport::textMismatches(image, 40, 450, text, testsupport::screenColour(12),
                                              testsupport::screenColour(0)),
                  0)
            << shot << ": " << text;
    }
};

// A link in the directory that leads out is never written, created or renamed
// through: each is replaced by a regular file or removed, and the outside files stay
// as they were (nothing new appears there either).
TEST_F(HostileDirTest, LinksLeadingOutAreNeverWrittenThrough) {
    writeFile(outside.file("victim.sav"), "precious save");
    writeFile(outside.file("victim.tmp"), "precious copy");
    writeFile(outside.file("victim.bak"), "precious backup");
    const Files outsideBefore = snapshot(outside.path());
    struct Link {
        const char* name;
        const char* target;  // in the outside directory; absent ones dangle
    };
    for (const Link& l : {Link{"KOVEN.CFG", "new.cfg"}, Link{"koven.log", "new.log"},
                          Link{"koven.sa$", "victim.sav"}, Link{"koven.tm$", "victim.tmp"},
                          Link{"koven.tmp", "victim.tmp"}, Link{"koven.bak", "victim.bak"},
                          Link{"vcr11.dat", "victim.sav"}}) {
        if (std::string(l.name) == "vcr11.dat") std::filesystem::remove(dir.file(l.name));
        ASSERT_EQ(::symlink(outside.file(l.target).c_str(), dir.file(l.name).c_str()), 0);
    }
    // The stored count is off (it has no effect of its own), so that the save below
    // writes a file that differs from the one it replaces.
    std::string saved = readFile(dir.file("koven.sav"));
    saved[0] = saved[1] = 0;
    writeFile(dir.file("koven.sav"), saved);
    auto r = runKoven(std::string(kLoad) + kRunShips + kSaveShipsWithLog + "Esc\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(differences(snapshot(outside.path()), outsideBefore), "");
    for (const char* name : {"KOVEN.CFG", "koven.log", "koven.sav", "koven.bak"})
        EXPECT_TRUE(isRegular(dir.file(name))) << name;
    EXPECT_EQ(readFile(dir.file("KOVEN.CFG")), kSettingsCreated);
    EXPECT_NE(readFile(dir.file("koven.log")).find("-EOF-"), std::string::npos);
    expectNoLeftovers();
    // The host's own linked combat file went aside and came back as the link it was.
    EXPECT_EQ(std::filesystem::read_symlink(dir.file("vcr11.dat")), outside.file("victim.sav"));
}

struct TakenName {
    const char* name;
    const char* kind;  // directory, fifo, file, link
};

class KovNameTakenTest : public HostileDirTest, public ::testing::WithParamInterface<TakenName> {};

// The swap would lose or overwrite what stands under a .kov name it needs: it
// refuses to start, and every file stays as it was.
TEST_P(KovNameTakenTest, RefusesToStart) {
    const TakenName& t = GetParam();
    const std::string kind = t.kind;
    const std::string path = dir.file(t.name);
    if (kind == "directory") std::filesystem::create_directory(path);
    if (kind == "fifo") {
        ASSERT_EQ(::mkfifo(path.c_str(), 0666), 0);
    }
    if (kind == "file") writeFile(path, "not koven's");
    if (kind == "link") {
        ASSERT_EQ(::symlink(outside.file("x").c_str(), path.c_str()), 0);
    }
    const Files before = snapshot(dir.path());
    auto r = runKoven("Esc\n", 20);
    EXPECT_EQ(r.exitCode, 5) << r.err;
    std::string reported = t.name;
    std::transform(reported.begin(), reported.end(), reported.begin(), ::tolower);
    EXPECT_NE(r.err.find(reported), std::string::npos) << r.err;
    EXPECT_EQ(differences(after(), withSettings(before)), "");
    EXPECT_TRUE(isThere(path));
    EXPECT_FALSE(isThere(dir.file("koven.swp")));
}

INSTANTIATE_TEST_SUITE_P(Names, KovNameTakenTest,
                         ::testing::Values(TakenName{"vcr11.kov", "directory"},
                                           TakenName{"vcrinit.kov", "fifo"},
                                           TakenName{"planets.kov", "file"},
                                           TakenName{"VCR11.KOV", "link"}),
                         [](const auto& info) {
                             std::string n = info.param.name;
                             return n.substr(0, n.find('.')) + "_" + info.param.kind;
                         });

struct FifoCase {
    const char* program;
    const char* name;
    int exitCode;
};

class FifoTest : public HostileDirTest, public ::testing::WithParamInterface<FifoCase> {};

// A FIFO where a file is read is an I/O error or an absent file, as a directory in
// its place is, never a wait.
TEST_P(FifoTest, NeverWaits) {
    const FifoCase& c = GetParam();
    std::filesystem::remove(dir.file(c.name));
    ASSERT_EQ(::mkfifo(dir.file(c.name).c_str(), 0666), 0);
    const Files before = snapshot(dir.path());
    testsupport::RunResult r;
    if (std::string(c.program) == "koven") {
        r = runKoven("Esc\n", 20);
    } else {
        writeFile(dir.file("test.keys"), "Enter Esc Esc\n");
        r = testsupport::run(binDir() + "/koven-vcr",
                             {"--headless", "--keys", "test.keys", "--clock", "1000"}, dir.path(),
                             {}, 20);
    }
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    if (std::string(c.program) == "koven" && std::string(c.name) != "KOVEN.CFG") {
        // The tables are read before the settings file is made.
        Files want = c.exitCode == 0 ? withSettings(before) : before;
        want.erase("test.keys");
        EXPECT_EQ(differences(after(), want), "");
    }
    struct stat st;
    ASSERT_EQ(::lstat(dir.file(c.name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

INSTANTIATE_TEST_SUITE_P(
    Files, FifoTest,
    ::testing::Values(FifoCase{"koven", "KOVEN.CFG", 5}, FifoCase{"koven", "koven.sav", 0},
                      FifoCase{"koven", "koven.log", 0}, FifoCase{"koven", "hullspec.dat", 0},
                      FifoCase{"koven", "engspec.dat", 5}, FifoCase{"koven", "beamspec.dat", 5},
                      FifoCase{"koven", "torpspec.dat", 5}, FifoCase{"koven-vcr", "vcrinit.tmp", 1},
                      FifoCase{"koven-vcr", "vcr11.dat", 1},
                      FifoCase{"koven-vcr", "beamspec.dat", 0}),
    [](const auto& info) {
        std::string n = info.param.name;
        std::string p = info.param.program;
        std::replace(n.begin(), n.end(), '.', '_');
        return (p == "koven" ? "koven_" : "viewer_") + n;
    });

// What runs that were cut off leave is removed by the next start; what cannot be
// removed is named in the status line.
TEST_F(HostileDirTest, LeftoversAreRemovedByTheNextStart) {
    const Files before = snapshot(dir.path());
    const std::string battle = before.at("koven.sav");
    writeFile(dir.file("koven.sa$"), battle.substr(0, 100));  // a save cut off while writing
    writeFile(dir.file("koven.sa~"), battle);                 // an old battle parked
    writeFile(dir.file("koven.tm$"), battle);
    writeFile(dir.file("koven.sw$"), "planets.exe\r\n");  // the swap list, cut off
    ASSERT_EQ(::mkfifo(dir.file("koven.tmp").c_str(), 0666), 0);
    auto r = runKoven("Esc\n", 20);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(differences(after(), withSettings(before)), "");
    expectNoLeftovers();

    writeFile(dir.file("koven.tmp"), battle);
    std::filesystem::create_directory(dir.file("koven.tm~"));
    r = runKoven("shot:notice Esc\n", 20);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(isThere(dir.file("koven.tmp")));
    EXPECT_TRUE(std::filesystem::is_directory(dir.file("koven.tm~")));
    expectNotice("notice.png", "Could not remove koven.tm~");
}

// A damaged saved battle never ends the program: the battle in memory stays, the
// status line says so, and the menu goes on.
TEST_F(HostileDirTest, DamagedSavedBattleIsNotLoaded) {
    const std::string cut = readFile(dir.file("koven.sav")).substr(0, 1000);
    writeFile(dir.file("koven.sav"), cut);
    auto r = runKoven(std::string(kLoad) + "shot:damaged " + kSaveEmpty + "Esc\n", 20);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    expectNotice("damaged.png", "koven.sav is damaged: not loaded");
    // The empty battle was still there to save; the damaged file is the backup now.
    const std::string saved = readFile(dir.file("koven.sav"));
    ASSERT_EQ(saved.size(), 2716u);
    EXPECT_EQ(saved.substr(0, 2), std::string(2, '\0'));
    EXPECT_EQ(readFile(dir.file("koven.bak")), cut);
}

// Saving and deleting keep the battle they replace as koven.bak, one generation.
TEST_F(HostileDirTest, SaveAndDeleteKeepTheBackup) {
    const std::string demo = readFile(dir.file("koven.sav"));
    auto r = runKoven(std::string(kSaveEmpty) + "Esc\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string empty = readFile(dir.file("koven.sav"));
    EXPECT_NE(empty, demo);
    EXPECT_EQ(readFile(dir.file("koven.bak")), demo);
    r = runKoven(std::string(kSaveEmpty) + kDeleteSaved + "Esc\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(isThere(dir.file("koven.sav")));
    EXPECT_EQ(readFile(dir.file("koven.bak")), empty);
}

// The battle run's copy koven.tmp goes with an orderly end during the battle, and a
// kill's leftover copy goes with the next start.
TEST_F(HostileDirTest, BattleCopyOutlivesNoEnd) {
    const Files before = snapshot(dir.path());
    for (const int sig : {SIGTERM, SIGKILL}) {
        SCOPED_TRACE(sig);
        std::filesystem::remove(dir.file("koven.log"));  // the menu keys are for no log
        pid_t pid = startKoven(std::string(kLoad) + kRunShips + "Esc\n", "5");
        for (int i = 0; i < 2000 && !isThere(dir.file("koven.tmp")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(isThere(dir.file("koven.tmp")));
        kill(pid, sig);
        EXPECT_EQ(waitFor(pid), 128 + sig);
        if (sig == SIGTERM) {
            EXPECT_EQ(differences(after({"koven.log"}), withSettings(before)), "");
            expectNoLeftovers();
        } else {
            EXPECT_TRUE(isThere(dir.file("koven.tmp")));
            auto r = runKoven("Esc\n");
            EXPECT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(differences(after({"koven.log"}), withSettings(before)), "");
            expectNoLeftovers();
        }
    }
}

// Kills at random moments of a loop of saves, of a battle and of the log viewer:
// after each, koven.sav is a whole battle file koven wrote, and the next start puts
// every file of the game back. KOVEN_KILL_ROUNDS sets the number of kills per loop
// (scripts/kill-test runs 200).
class KillTest : public HostileDirTest {
  protected:
    int rounds() const {
        const char* v = std::getenv("KOVEN_KILL_ROUNDS");
        return v != nullptr && std::atoi(v) > 0 ? std::atoi(v) : 12;
    }

    // Runs the script to its end once, then kills it at random moments of that span.
    // `valid` holds every battle file the loop may leave as koven.sav.
    // `ignored` names files whose contents the loop may change (the log, the backup).
    void killAtRandom(const std::string& script, const std::set<std::string>& valid,
                      const Files& start, std::initializer_list<const char*> ignored) {
        for (const auto& [name, bytes] : start) writeFile(dir.file(name), bytes);
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_EQ(waitFor(startKoven(script, "1000")), 0);
        const auto span = std::chrono::steady_clock::now() - t0;
        std::mt19937 random(12345);
        const Files expected = withSettings(start);
        for (int round = 0; round < rounds(); ++round) {
            SCOPED_TRACE(round);
            for (const auto& [name, bytes] : after()) std::filesystem::remove(dir.file(name));
            for (const auto& [name, bytes] : start) writeFile(dir.file(name), bytes);
            const auto delay = std::chrono::duration_cast<std::chrono::microseconds>(span) *
                               std::uniform_real_distribution<double>(0.0, 1.0)(random);
            pid_t pid = startKoven(script, "1000");
            std::this_thread::sleep_for(delay);
            kill(pid, SIGKILL);
            waitFor(pid);
            auto r = runKoven("Esc\n");
            ASSERT_EQ(r.exitCode, 0) << r.err;
            Files now = after(ignored);
            ASSERT_TRUE(now.count("koven.sav"));
            EXPECT_TRUE(valid.count(now["koven.sav"])) << "koven.sav is no battle koven wrote";
            if (isThere(dir.file("koven.bak"))) {
                EXPECT_TRUE(valid.count(readFile(dir.file("koven.bak"))));
            }
            now.erase("koven.sav");
            Files want = expected;
            want.erase("koven.sav");
            for (const char* name : ignored) want.erase(name);
            EXPECT_EQ(differences(now, want), "");
            expectNoLeftovers();
        }
    }
};

TEST_F(KillTest, DuringSaves) {
    const Files start = snapshot(dir.path());
    // Load the demo, then save and drop a ship in turn, so that every save differs.
    std::string script = kLoad;
    std::set<std::string> valid{start.at("koven.sav")};
    std::vector<std::string> steps;
    for (int ship = 8; ship > 2; --ship)
        steps.push_back(std::string(kSaveShips) + kDeleteFirstShip);
    steps.push_back(kSaveShips);
    for (const std::string& step : steps) {
        script += step;
        auto r = runKoven(script + "Esc\n");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        valid.insert(readFile(dir.file("koven.sav")));
        for (const auto& [name, bytes] : start) writeFile(dir.file(name), bytes);
    }
    // The first save of the demo as loaded is the demo's file itself.
    ASSERT_EQ(valid.size(), steps.size());
    killAtRandom(script + "Esc\n", valid, start, {"koven.bak"});
}

TEST_F(KillTest, DuringABattle) {
    const Files start = snapshot(dir.path());
    killAtRandom(std::string(kLoad) + kRunShips + "Esc\n", {start.at("koven.sav")}, start,
                 {"koven.log"});
}

TEST_F(KillTest, InTheLogViewer) {
    auto r = runKoven(std::string(kLoad) + kRunShips + "Esc\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::filesystem::remove(dir.file("test.keys"));
    const Files start = snapshot(dir.path());
    std::string script;
    for (int i = 0; i < 4; ++i) script += std::string(kViewLog) + "Space Space Space Space Esc\n";
    killAtRandom(script + "Esc\n", {start.at("koven.sav")}, start, {});
}

// A disk that fills up: the save, the battle log and the combat files fail with
// the run-time error stop, the earlier koven.sav stays whole, and the game's files
// are put back. Needs a small tmpfs of its own; without the right to mount one the
// test says it skips.
class FullDiskTest : public HostileDirTest {
  protected:
    std::string mountPoint;
    void SetUp() override {
        HostileDirTest::SetUp();
        mountPoint = outside.file("disk");
        std::filesystem::create_directory(mountPoint);
        if (::mount("koven-test", mountPoint.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                    "size=32m,mode=0755") != 0) {
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                         << "): the full-disk test skips";
        }
        mounted = true;
    }
    void TearDown() override {
        if (mounted) ::umount2(mountPoint.c_str(), MNT_DETACH);
    }
    bool mounted = false;

    // The game directory on the small disk, then the disk filled to all but `room` bytes.
    std::string prepare(const Files& game, size_t room) {
        const std::string game_dir = mountPoint + "/game";
        std::filesystem::create_directory(game_dir);
        for (const auto& [name, bytes] : game) writeFile(game_dir + "/" + name, bytes);
        ::chmod((game_dir + "/vcr.exe").c_str(), 0755);
        ::chmod((game_dir + "/kovnew.exe").c_str(), 0755);
        ::chmod((game_dir + "/planets.exe").c_str(), 0755);
        FILE* filler = std::fopen((mountPoint + "/filler").c_str(), "wb");
        std::string block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
        }
        std::fclose(filler);
        // Give back the room asked for.
        std::filesystem::resize_file(
            mountPoint + "/filler",
            std::filesystem::file_size(mountPoint + "/filler") -
                std::min<uintmax_t>(room, std::filesystem::file_size(mountPoint + "/filler")));
        return game_dir;
    }
};

TEST_F(FullDiskTest, NothingIsLost) {
    Files game = snapshot(dir.path());
    game["KOVEN.CFG"] = kSettingsCreated;
    struct Case {
        const char* what;
        std::string keys;
        size_t room;
    };
    // tmpfs hands out whole pages: one page holds the swap's list, the next the
    // battle run's copy, the next the start of the log.
    const std::string battle = std::string(kLoad) + kRunShips + "Esc\n";
    for (const Case& c : {Case{"no room at all", battle, 0},
                          Case{"save", std::string(kLoad) + kSaveShips + "Esc\n", 4096},
                          Case{"battle copy", battle, 4096}, Case{"battle log", battle, 8192},
                          Case{"battle log grows", battle, 12288}}) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(mountPoint + "/game");
        std::filesystem::remove(mountPoint + "/filler");
        const std::string gameDir = prepare(game, c.room);
        ASSERT_EQ(differences(snapshot(gameDir), game), "") << "the game does not fit the disk";
        writeFile(gameDir + "/test.keys", c.keys);
        auto r = testsupport::run(
            binDir() + "/koven",
            {"--headless", "--mute", "--seed", "3", "--clock", "1000", "--keys", "test.keys"},
            gameDir, {}, 60);
        EXPECT_NE(r.exitCode, 0) << "a full disk must never look like success";
        EXPECT_TRUE(r.exitCode == 101 || r.exitCode == 5) << r.exitCode << " " << r.err;
        Files now = snapshot(gameDir);
        now.erase("test.keys");
        now.erase("koven.log");
        EXPECT_EQ(differences(now, game), "");
        for (const char* name : kNeverLeft) EXPECT_FALSE(isThere(gameDir + "/" + name)) << name;
    }
}

}  // namespace
