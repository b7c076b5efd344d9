// koven's start and end in a game directory: the host game's files are put aside while
// it runs and come back byte for byte however it ends.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <iterator>
#include <sstream>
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

const std::string kSettingsCreated = "<BOOST>0\r\n";

class StartupTest : public ::testing::Test {
  protected:
    TempDir dir;

    void SetUp() override {
        auto r = testsupport::run(binDir() + "/koven-gamedata", {dir.path()}, "");
        ASSERT_EQ(r.exitCode, 0) << r.err;
    }

    // The host game's own files, as a game directory holds them.
    void addHostFiles(bool withVcr11 = true) {
        writeFile(dir.file("planets.exe"), "MZ host game main program");
        if (withVcr11) writeFile(dir.file("vcr11.dat"), std::string("\x01\x00host combat", 13));
        writeFile(dir.file("vcrinit.tmp"), std::string("\x0b\x00\x9b\x02\x00\x00\x00\x00", 8));
        writeFile(dir.file("kovnew.exe"), readFile(binDir() + "/kovnew"));
    }

    testsupport::RunResult runKoven(const std::string& script, double timeout = 60) {
        writeFile(dir.file("test.keys"), script);
        return testsupport::run(
            binDir() + "/koven",
            {"--headless", "--seed", "3", "--clock", "1000", "--keys", "test.keys"}, dir.path(), {},
            timeout);
    }

    // What the directory must hold after a run: what it held before, the settings
    // file koven creates when there is none, and never the test's key script.
    static Files expectedAfter(Files before) {
        before.erase("test.keys");
        if (!before.count("KOVEN.CFG")) before["KOVEN.CFG"] = kSettingsCreated;
        return before;
    }
    Files after() {
        Files f = snapshot(dir.path());
        f.erase("test.keys");
        return f;
    }

    // Starts koven waiting in its main menu and returns its process id once the
    // directory is swapped.
    pid_t startWaiting() {
        writeFile(dir.file("test.keys"), "wait:1000000 Esc");
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.path().c_str()) != 0) _exit(126);
            execl((binDir() + "/koven").c_str(), "koven", "--headless", "--clock", "100", "--keys",
                  "test.keys", static_cast<char*>(nullptr));
            _exit(127);
        }
        // Until the swap is complete: the game's program aside, kovnew in its place
        // and the list noting what is aside.
        auto swapped = [&] {
            return testsupport::exists(dir.file("planets.kov")) &&
                   !testsupport::exists(dir.file("kovnew.exe")) &&
                   !testsupport::exists(dir.file("koven.sw$")) &&
                   readFile(dir.file("koven.swp")).find("aside planets.kov ") != std::string::npos;
        };
        for (int i = 0; i < 600 && !swapped(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return pid;
    }
};

TEST_F(StartupTest, OnlyTheGameDataFiles) {
    Files before = snapshot(dir.path());
    auto r = runKoven("Esc");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(after(), expectedAfter(before));
}

TEST_F(StartupTest, FullGameDirectoryComesBackAsItWas) {
    addHostFiles();
    Files before = snapshot(dir.path());
    auto r = runKoven("Esc");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(after(), expectedAfter(before));
}

TEST_F(StartupTest, WithoutVcr11ThereIsNoneAfterwards) {
    addHostFiles(/*withVcr11=*/false);
    Files before = snapshot(dir.path());
    auto r = runKoven("Esc");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(after(), expectedAfter(before));
    EXPECT_FALSE(testsupport::exists(dir.file("vcr11.dat")));
}

TEST_F(StartupTest, PathDatIsGoneAfterwards) {
    addHostFiles();
    Files before = snapshot(dir.path());
    writeFile(dir.file("path.dat"), "C:\\GAME");
    auto r = runKoven("Esc");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(after(), expectedAfter(before));
}

TEST_F(StartupTest, KilledWhileSwappedIsRepairedByTheNextRun) {
    addHostFiles();
    Files before = snapshot(dir.path());
    pid_t pid = startWaiting();
    ASSERT_TRUE(testsupport::exists(dir.file("planets.kov")));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // Left swapped: the host game's program aside, kovnew in its place.
    EXPECT_EQ(readFile(dir.file("planets.exe")), before["kovnew.exe"]);
    EXPECT_FALSE(testsupport::exists(dir.file("kovnew.exe")));

    auto r = runKoven("Esc");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(after(), expectedAfter(before));
}

// The list of moves a killed run leaves may name moves that never happened (killed
// right after writing it) or that the player undid by hand: only the moves that did
// happen are undone, and no host file is taken for one of ours.
TEST_F(StartupTest, AStaleSwapListTouchesNoHostFile) {
    struct Case {
        const char* what;
        bool kovnewGone;
        const char* list;
    };
    const char* const whole = "planets.exe\r\nvcr11.dat\r\nvcrinit.tmp\r\nkovnew.exe\r\nend\r\n";
    for (const Case& c :
         {Case{"killed before the first move", false, whole}, Case{"put back by hand", true, whole},
          Case{"killed while the list was written", false, "planets.exe\r\nvcr1"},
          Case{"killed as the list was made", false, ""}}) {
        SCOPED_TRACE(c.what);
        addHostFiles();
        if (c.kovnewGone) unlink(dir.file("kovnew.exe").c_str());
        Files before = snapshot(dir.path());
        writeFile(dir.file("koven.swp"), c.list);
        auto r = runKoven("Esc");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(after(), expectedAfter(before));
    }
}

// A list that does not show koven wrote the combat files there (one written by hand,
// binary, cut off, or one whose files were rewritten since by the game after the
// player put things right by hand) never costs the game's vcr11.dat or vcrinit.tmp:
// only a file whose size and time are those koven noted is removed.
TEST_F(StartupTest, TheSwapListRemovesOnlyWhatKovenProvablyWrote) {
    const std::string moves = "planets.exe\r\nvcr11.dat\r\nvcrinit.tmp\r\nkovnew.exe\r\n";
    const std::pair<const char*, std::string> cases[] = {
        {"written by hand", "my notes\r\nvcr11.dat\r\n"},
        {"binary", std::string("\x00\xff\x01vcr11.dat\r\n\x00end\r\n", 18)},
        {"end alone", "end\r\n"},
        {"end past what is read", std::string(4096, ' ') + "vcr11.dat\r\nend\r\n"},
        {"noted files rewritten since", moves + "made vcr11.dat 13 1000000000\r\n"
                                                "made vcrinit.tmp 8 1000000000\r\nend\r\n"},
        {"cut off while writing, put right by hand", moves + "writing\r\nend\r\n"},
    };
    for (const auto& [what, list] : cases) {
        SCOPED_TRACE(what);
        addHostFiles();
        Files before = snapshot(dir.path());
        writeFile(dir.file("koven.swp"), list);
        auto r = runKoven("Esc");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        Files now = after();
        EXPECT_EQ(now["vcr11.dat"], before["vcr11.dat"]);
        EXPECT_EQ(now["vcrinit.tmp"], before["vcrinit.tmp"]);
        EXPECT_EQ(now, expectedAfter(before)) << r.err;
    }
}

// One koven a directory: a second start says which process holds the directory and
// ends with its own code, touching nothing; a lock left by a process that is gone is
// taken over.
TEST_F(StartupTest, ASecondKovenIsTurnedAwayAStaleLockTakenOver) {
    addHostFiles();
    Files before = snapshot(dir.path());
    const pid_t first = startWaiting();
    ASSERT_TRUE(testsupport::exists(dir.file("planets.kov")));
    const Files swapped = after();
    auto second = runKoven("Esc");
    EXPECT_EQ(second.exitCode, 75) << second.err;
    EXPECT_NE(second.err.find("koven: another koven runs in this directory (koven, process " +
                              std::to_string(first) + ")\n"),
              std::string::npos)
        << second.err;
    EXPECT_EQ(after(), swapped) << "the second start changed the directory";
    kill(first, SIGTERM);
    int status = 0;
    waitpid(first, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 143) << status;
    EXPECT_EQ(after(), expectedAfter(before));

    writeFile(dir.file("koven.lck"), "koven, process 999999\n");
    auto stale = runKoven("Esc");
    EXPECT_EQ(stale.exitCode, 0) << stale.err;
    EXPECT_EQ(after(), expectedAfter(before));
}

// Many kovens started at once in one directory: each either runs alone or is turned
// away, and the directory comes back as it was whichever order they take.
TEST_F(StartupTest, KovensStartedTogetherNeverShareTheDirectory) {
    addHostFiles();
    Files before = snapshot(dir.path());
    writeFile(dir.file("test.keys"), "Esc");
    std::vector<pid_t> pids;
    for (int i = 0; i < 8; ++i) {
        const pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.path().c_str()) != 0) _exit(126);
            execl((binDir() + "/koven").c_str(), "koven", "--headless", "--clock", "max", "--keys",
                  "test.keys", static_cast<char*>(nullptr));
            _exit(127);
        }
        pids.push_back(pid);
    }
    int ran = 0;
    for (const pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << status;
        const int code = WEXITSTATUS(status);
        EXPECT_TRUE(code == 0 || code == 75) << code;
        if (code == 0) ++ran;
    }
    EXPECT_GE(ran, 1);
    EXPECT_EQ(after(), expectedAfter(before));
}

// A player who finds kovnew under the game's program name after a crash follows its
// advice by hand: that must give the game directory back.
TEST_F(StartupTest, KovnewsAdviceRepairsADirectoryLeftSwapped) {
    addHostFiles();
    Files before = snapshot(dir.path());
    pid_t pid = startWaiting();
    ASSERT_TRUE(testsupport::exists(dir.file("planets.kov")));
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);

    chmod(dir.file("planets.exe").c_str(), 0755);
    auto advice = testsupport::run(dir.file("planets.exe"), {}, dir.path());
    ASSERT_EQ(advice.exitCode, 0) << advice.err;
    std::string text = advice.out;
    std::erase(text, '\r');
    std::erase(text, '\n');
    std::erase(text, '(');
    std::erase(text, ')');
    std::erase(text, ',');
    // "delete A" and "rename B to C" (the following "and D to E" rename as well).
    std::istringstream words(text.substr(text.find("just ")));
    std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
    bool renaming = false;
    int renames = 0;
    for (size_t i = 0; i < w.size(); ++i) {
        if (w[i] == "delete" && i + 1 < w.size()) {
            EXPECT_EQ(unlink(dir.file(w[i + 1]).c_str()), 0) << w[i + 1];
        } else if (w[i] == "rename") {
            renaming = true;
        } else if (renaming && i + 2 < w.size() && w[i + 1] == "to") {
            EXPECT_EQ(rename(dir.file(w[i]).c_str(), dir.file(w[i + 2]).c_str()), 0) << w[i];
            ++renames;
            i += 2;
        }
    }
    EXPECT_EQ(renames, 3) << advice.out;
    before.erase("kovnew.exe");  // the advice deletes it: the game needs it no more
    // The list of the moves stays for koven's next start, which finds nothing to undo
    // (AStaleSwapListTouchesNoHostFile).
    Files now = after();
    now.erase("koven.swp");
    now.erase("koven.lck");  // the killed run's lock, which the next start takes over
    EXPECT_EQ(now, expectedAfter(before)) << advice.out;
}

struct OrderlyEnd {
    const char* name;
    int signal;  // 0: the key script ends while koven waits for a key
    int exitCode;
};

class OrderlyEndTest : public StartupTest, public ::testing::WithParamInterface<OrderlyEnd> {};

TEST_P(OrderlyEndTest, PutsTheHostFilesBack) {
    addHostFiles();
    Files before = snapshot(dir.path());
    int code;
    if (GetParam().signal) {
        pid_t pid = startWaiting();
        ASSERT_TRUE(testsupport::exists(dir.file("planets.kov")));
        kill(pid, GetParam().signal);
        int status = 0;
        waitpid(pid, &status, 0);
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    } else {
        auto r = runKoven("Down Down");
        code = r.exitCode;
        EXPECT_NE(r.err.find("script"), std::string::npos) << r.err;
    }
    EXPECT_EQ(code, GetParam().exitCode);
    EXPECT_EQ(after(), expectedAfter(before));
}

INSTANTIATE_TEST_SUITE_P(Ends, OrderlyEndTest,
                         ::testing::Values(OrderlyEnd{"Interrupt", SIGINT, 130},
                                           OrderlyEnd{"Terminate", SIGTERM, 143},
                                           OrderlyEnd{"ScriptEnded", 0, 124}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StartupTest, ErrorStopAfterStartUpPutsTheHostFilesBack) {
    addHostFiles();
    Files before = snapshot(dir.path());
    // A folder where the save writes its new file: start-up cannot clear it away, and
    // the save is a run-time error after the swap (the first menu item past the
    // editors saves the battle). Nothing here waits on time, so it runs at max.
    ASSERT_EQ(mkdir(dir.file("koven.sa$").c_str(), 0755), 0);
    writeFile(dir.file("test.keys"), "Down Down Down Enter");
    const auto r = testsupport::run(
        binDir() + "/koven", {"--headless", "--clock", "max", "--keys", "test.keys"}, dir.path());
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_NE(r.err.find("koven.sa$"), std::string::npos) << r.err;
    EXPECT_EQ(after(), expectedAfter(before));
}

}  // namespace

namespace {

struct SpecFileFault {
    const char* file;
    long keepBytes;  // -1: the file is missing
    int exitCode;
};

class SpecFileFaultTest : public StartupTest,
                          public ::testing::WithParamInterface<SpecFileFault> {};

// A missing or short game data file ends koven before any host file is moved.
TEST_P(SpecFileFaultTest, EndsBeforeTheSwap) {
    addHostFiles();
    const auto& fault = GetParam();
    if (fault.keepBytes < 0) {
        unlink(dir.file(fault.file).c_str());
    } else {
        writeFile(dir.file(fault.file),
                  readFile(dir.file(fault.file)).substr(0, size_t(fault.keepBytes)));
    }
    Files before = snapshot(dir.path());
    before.erase("test.keys");
    auto r = runKoven("Esc");
    EXPECT_EQ(r.exitCode, fault.exitCode) << r.err;
    EXPECT_NE(r.err.find(fault.file), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("\"koven-gamedata --demo DIR\""), std::string::npos)
        << "what to do: " << r.err;
    // The tables are read first: nothing is written, not even the settings file.
    EXPECT_TRUE(after() == before);
}

INSTANTIATE_TEST_SUITE_P(Files, SpecFileFaultTest,
                         ::testing::Values(SpecFileFault{"engspec.dat", 593, 100},
                                           SpecFileFault{"engspec.dat", -1, 2},
                                           SpecFileFault{"beamspec.dat", -1, 2},
                                           SpecFileFault{"torpspec.dat", 379, 100},
                                           SpecFileFault{"hullspec.dat", 6299, 100}),
                         [](const auto& info) {
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.'));
                             return name + (info.param.keepBytes < 0 ? "Missing" : "Short");
                         });

// The settings file cannot be made (here a folder holds its name, as a read-only
// directory would refuse it): koven says what is wrong before its title and swap.
// (The advice names the folder; for a read-only directory it asks for a writable one.)
TEST_F(StartupTest, SettingsThatCannotBeWrittenStopBeforeTheSwap) {
    addHostFiles();
    ASSERT_EQ(mkdir(dir.file("KOVEN.CFG").c_str(), 0755), 0);
    Files before = snapshot(dir.path());
    before.erase("test.keys");
    auto r = runKoven("Esc");
    EXPECT_EQ(r.exitCode, 5) << r.err;
    EXPECT_NE(r.err.find("I/O error 5 (access denied) in create of KOVEN.CFG"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("KOVEN.CFG is not a file"), std::string::npos) << r.err;
    EXPECT_TRUE(after() == before);
}

TEST_F(StartupTest, WithoutHullspecKovenStillRuns) {
    addHostFiles();
    unlink(dir.file("hullspec.dat").c_str());
    Files before = snapshot(dir.path());
    auto r = runKoven("Esc");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(after(), expectedAfter(before));
}

}  // namespace
