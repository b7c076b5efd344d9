// Starting programs: what can and cannot start, the exit code, the machine shared
// with a child, and a child never left running when its parent ends.
#include "platform/dos/process.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "platform/bios/bios.h"
#include "platform/dos/runtime.h"
#include "platform/pc/io.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/runstate.h"
#include "tests/support/testsupport.h"

using namespace std::string_literals;

namespace {

namespace dos = platform::dos;
namespace pc = platform::pc;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

class ProcessTest : public ::testing::Test {
  protected:
    TempDir dir;
    void SetUp() override {
        dir.enter();
        dos::initDos();
        dos::allowNativePrograms(true);  // the scripts below stand for the player's own
    }
    void TearDown() override {
        dos::stopStartingAhead();
        dos::allowStartingAhead(true);
        dos::allowNativePrograms(false);
        dos::setStandInPrograms({});
    }

    void writeProgram(const std::string& name, const std::string& content, mode_t mode = 0755) {
        writeFile(dir.file(name), content);
        ::chmod(dir.file(name).c_str(), mode);
    }
};

// A process is gone when it no longer exists or only waits to be reaped.
bool gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    if (!stat) return true;
    std::string pidText, name, state;
    stat >> pidText >> name >> state;
    return state == "Z" || state == "X";
}

bool goneWithin(pid_t pid, std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (gone(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return gone(pid);
}

pid_t readPid(const std::string& path) {
    for (int i = 0; i < 200 && readFile(path).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return pid_t(std::atoi(readFile(path).c_str()));
}

// The processes this one started that have not been collected, of every thread.
std::set<pid_t> ourChildren() {
    std::set<pid_t> pids;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream list(task.path() / "children");
        for (pid_t pid; list >> pid;) pids.insert(pid);
    }
    return pids;
}

// The one child started since `before` was taken, once it has loaded the program
// (its own file, no longer ours); -1 when there is not exactly one.
pid_t newChildLoaded(const std::set<pid_t>& before, const std::string& program) {
    for (int i = 0; i < 300; ++i) {
        std::set<pid_t> now = ourChildren();
        for (pid_t p : before) now.erase(p);
        if (now.size() != 1) return -1;
        const pid_t pid = *now.begin();
        std::error_code e;
        if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", e).filename() ==
            program)
            return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
}

std::string screenRow(int r) {
    std::string s;
    for (int c = 0; c < 80; ++c) s += char(pc::textPeek(uint16_t((r * 80 + c) * 2)));
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

// Blank rows 0 and 1, the cursor at the top.
void clearTopOfScreen() {
    for (int c = 0; c < 160; ++c) pc::textPoke(uint16_t(c * 2), ' ');
    pc::biosPokeWord(platform::bios::kBdaCursorPos, 0);
}

TEST_F(ProcessTest, ProgramsThatCannotStartAreReportedAsMissing) {
    writeProgram("other.exe", "MZ\x90\x00 a DOS program"s);
    writeProgram("notes.txt", "just text");
    writeProgram("locked.sh", "#!/bin/sh\nexit 0\n", 0644);
    // Each with its reason, for the program to pass on.
    const std::pair<std::string, std::string> cases[] = {
        {"absent.exe", "absent.exe is not in the current directory"},
        {"other.exe", "other.exe is a DOS program, and no DOS runner is set"},
        {"notes.txt", "notes.txt is a DOS program, and no DOS runner is set"},  // a .COM
        {"locked.sh", "cannot start ./locked.sh for locked.sh: Permission denied"},
        {"../x", "../x is not in the current directory"},
    };
    for (const auto& [name, why] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(dos::execProgram(name, ""), dos::kFileNotFound);
        EXPECT_EQ(dos::lastStartFailure(), why);
    }
}

// Without the player's word a native program of the directory never runs, whatever
// its name or mode; a stand-in runs the program it names from beside the running
// program, and only one the program allows, never a path.
TEST_F(ProcessTest, NativeProgramsRunOnlyWithThePlayersWordStandInsOnlyAsOurs) {
    dos::allowNativePrograms(false);
    dos::setStandInPrograms({"machine-child"});
    writeFile(dir.file("witness"), "");
    writeProgram("planets.exe", "#!/bin/sh\necho ran > witness\n");
    writeProgram("vcr.exe", readFile("/bin/true"));
    writeProgram("ours.exe", "koven stand-in program\nmachine-child\n", 0644);
    writeProgram("shell.exe", "koven stand-in program\nsh\n", 0644);
    writeProgram("path.exe", "koven stand-in program\n/bin/sh\n", 0644);
    const std::pair<std::string, int> cases[] = {
        {"planets.exe", dos::kAccessDenied},
        {"VCR.EXE", dos::kAccessDenied},
        {"shell.exe", dos::kAccessDenied},
        {"path.exe", dos::kAccessDenied},
        {"ours.exe", 0},
    };
    for (const auto& [name, code] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(dos::execProgram(name, "x"), code) << dos::lastStartFailure();
    }
    EXPECT_EQ(dos::lastExitCode(), 20);  // machine-child ran: without a machine it ends so
    EXPECT_EQ(readFile(dir.file("witness")), "");
    dos::execProgram("planets.exe", "");
    EXPECT_EQ(dos::lastStartFailure(),
              "planets.exe is a native program, not a DOS one; it runs only with "
              "--allow-native (KOVEN_ALLOW_NATIVE=1)");
    dos::allowNativePrograms(true);
    EXPECT_EQ(dos::execProgram("planets.exe", ""), 0);
    EXPECT_EQ(readFile(dir.file("witness")), "ran\n");
}

TEST_F(ProcessTest, ANativeChildGetsItsParametersAndItsExitCodeIsReported) {
    writeProgram("run.sh",
                 "#!/bin/sh\n"
                 "[ $# = 2 ] && [ \"$1\" = QUIET ] && [ \"$2\" = 1 ] && exit 5\n"
                 "exit 1\n");
    writeProgram("seven.sh", "#!/bin/sh\nexit 7\n");
    EXPECT_EQ(dos::execProgram("RUN.SH", " QUIET  1 "), 0);
    EXPECT_EQ(dos::lastExitCode(), 5);
    EXPECT_EQ(dos::execProgram("run.sh", "QUIET"), 0);
    EXPECT_EQ(dos::lastExitCode(), 1);
    EXPECT_EQ(dos::execProgram("seven.sh", ""), 0);
    EXPECT_EQ(dos::lastExitCode(), 7);
}

TEST_F(ProcessTest, OwnFolderIsTheFolderOfTheRunningProgram) {
    EXPECT_EQ(std::filesystem::canonical(dos::ownFolder()),
              std::filesystem::canonical("/proc/self/exe").parent_path());
}

TEST_F(ProcessTest, AParentAndAChildShareOneMachine) {
    const std::string child = testsupport::binDir() + "/machine-child";
    ASSERT_TRUE(testsupport::exists(child)) << "build the machine-child program first";
    writeProgram("mchild.exe", readFile(child));
    testsupport::useHeadlessMachine();
    ASSERT_TRUE(pc::keyboardPut(pc::keyWordForChar('K')));

    ASSERT_EQ(dos::execProgram("MCHILD.EXE", "a  b"), 0);
    EXPECT_EQ(dos::lastExitCode(), 0);
    auto row = [](int r) {
        std::string s;
        for (int c = 0; c < 80; ++c) s += char(pc::textPeek(uint16_t((r * 80 + c) * 2)));
        return s.substr(0, s.find_last_not_of(' ') + 1);
    };
    EXPECT_EQ(row(0), "child on the parent's machine: a b");
    EXPECT_EQ(row(1), "key K");
    EXPECT_EQ(pc::biosPeekWord(pc::kKbdHead), pc::biosPeekWord(pc::kKbdTail));
    EXPECT_EQ(pc::biosPeekWord(platform::bios::kBdaCursorPos), 0x0105);
}

void markEnd() {
    std::ofstream("ended") << "exit procedure ran";
}

TEST_F(ProcessTest, AShutdownWhileWaitingEndsTheChildThenTheProgram) {
    writeProgram("sleeper.sh", "#!/bin/sh\necho $$ > pid\nexec sleep 30\n");
    std::fflush(stdout);
    const auto start = std::chrono::steady_clock::now();
    pid_t program = ::fork();
    if (program == 0) {
        dos::addExitProc(markEnd);
        std::thread([] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            pc::requestShutdown(143);
        }).detach();
        dos::execProgram("sleeper.sh", "");
        ::_exit(99);  // the shutdown must not return here
    }
    int status = 0;
    ::waitpid(program, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 143);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_EQ(readFile(dir.file("ended")), "exit procedure ran");
    pid_t sleeper = readPid(dir.file("pid"));
    ASSERT_GT(sleeper, 0);
    EXPECT_TRUE(gone(sleeper));
    if (!gone(sleeper)) ::kill(sleeper, SIGKILL);
}

TEST_F(ProcessTest, AChildDiesWithItsKilledParent) {
    writeProgram("sleeper.sh", "#!/bin/sh\necho $$ > pid\nexec sleep 30\n");
    std::fflush(stdout);
    pid_t program = ::fork();
    if (program == 0) {
        dos::execProgram("sleeper.sh", "");
        ::_exit(99);
    }
    pid_t sleeper = readPid(dir.file("pid"));
    ASSERT_GT(sleeper, 0);
    ::kill(program, SIGKILL);
    ::waitpid(program, nullptr, 0);
    EXPECT_TRUE(goneWithin(sleeper, std::chrono::seconds(3)));
    if (!gone(sleeper)) ::kill(sleeper, SIGKILL);
}

}  // namespace

namespace {

// A program started ahead has loaded and waits, doing nothing, until the call it was
// started for; any change in between and the program starts anew, as it is then.
TEST_F(ProcessTest, AProgramStartedAheadRunsOnlyForTheCallItWasStartedFor) {
    dos::setStandInPrograms({"machine-child"});
    testsupport::useHeadlessMachine();
    const std::string standIn = "koven stand-in program\nmachine-child\n";
    struct Case {
        const char* what;
        std::function<void()> change;
        const char* tail;
        int result;
        bool heldOneRuns;
        const char* screen;  // row 0 afterwards
    };
    const Case cases[] = {
        {"nothing changed", [] {}, "a b", 0, true, "child on the parent's machine: a b"},
        {"another tail", [] {}, "c", 0, false, "child on the parent's machine: c"},
        {"the file is now a script",
         [&] { writeProgram("child.exe", "#!/bin/sh\necho $$ > child.pid\n"); }, "a b", 0, false,
         ""},
        {"the file is no stand-in now", [&] { writeProgram("child.exe", "x" + standIn); }, "a b",
         dos::kFileNotFound, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeProgram("child.exe", standIn, 0644);
        std::filesystem::remove(dir.file("child.pid"));
        clearTopOfScreen();
        const std::set<pid_t> before = ourChildren();
        dos::startAhead("child.exe", "a b", false);
        const pid_t held = newChildLoaded(before, "machine-child");
        ASSERT_GT(held, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(testsupport::exists(dir.file("child.pid")));  // it waits
        EXPECT_EQ(screenRow(0), "");

        c.change();
        pc::biosPokeWord(pc::kKbdTail, pc::biosPeekWord(pc::kKbdHead));
        ASSERT_TRUE(pc::keyboardPut(pc::keyWordForChar('K')));
        EXPECT_EQ(dos::execProgram("child.exe", c.tail), c.result) << dos::lastStartFailure();
        EXPECT_EQ(std::atoi(readFile(dir.file("child.pid")).c_str()) == held, c.heldOneRuns);
        EXPECT_EQ(screenRow(0), c.screen);
        dos::stopStartingAhead();
        EXPECT_TRUE(gone(held));
        EXPECT_EQ(ourChildren(), before);
    }
    // Not wanted after all: it ends without having run.
    std::filesystem::remove(dir.file("child.pid"));
    writeProgram("child.exe", standIn, 0644);
    const std::set<pid_t> before = ourChildren();
    dos::startAhead("child.exe", "a b", false);
    const pid_t held = newChildLoaded(before, "machine-child");
    ASSERT_GT(held, 0);
    dos::stopStartingAhead();
    EXPECT_TRUE(gone(held));
    EXPECT_EQ(ourChildren(), before);
    EXPECT_FALSE(testsupport::exists(dir.file("child.pid")));
    // Told not to, nothing starts before it is wanted; then it starts as ever.
    dos::allowStartingAhead(false);
    dos::startAhead("child.exe", "a b", false);
    EXPECT_EQ(ourChildren(), before);
    ASSERT_TRUE(pc::keyboardPut(pc::keyWordForChar('K')));
    EXPECT_EQ(dos::execProgram("child.exe", "a b"), 0) << dos::lastStartFailure();
    EXPECT_EQ(ourChildren(), before);
    dos::allowStartingAhead(true);
}

// Started over and over, each run is the one started ahead during the run before, and
// the exit code it says at its end is the one reported.
TEST_F(ProcessTest, AProgramStartedAheadAgainIsReadyForEachRun) {
    dos::setStandInPrograms({"machine-child"});
    testsupport::useHeadlessMachine();
    writeProgram("child.exe", "koven stand-in program\nmachine-child\n", 0644);
    const std::set<pid_t> before = ourChildren();
    dos::startAhead("child.exe", "x exit7", true);
    pid_t held = newChildLoaded(before, "machine-child");
    for (int run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        ASSERT_GT(held, 0);
        std::set<pid_t> known = ourChildren();
        ASSERT_TRUE(pc::keyboardPut(pc::keyWordForChar('K')));
        ASSERT_EQ(dos::execProgram("child.exe", "x exit7"), 0) << dos::lastStartFailure();
        EXPECT_EQ(dos::lastExitCode(), 7);
        EXPECT_EQ(std::atoi(readFile(dir.file("child.pid")).c_str()), held);
        held = newChildLoaded(known, "machine-child");
    }
    dos::stopStartingAhead();
    EXPECT_EQ(ourChildren(), before);
}

}  // namespace
