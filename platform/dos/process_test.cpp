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
#include <thread>

#include <gtest/gtest.h>

#include "platform/bios/bios.h"
#include "platform/dos/runtime.h"
#include "platform/pc/io.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/runstate.h"
#include "tests/support/testsupport.h"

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

TEST_F(ProcessTest, ProgramsThatCannotStartAreReportedAsMissing) {
    writeProgram("other.exe", "MZ\x90\x00 a DOS program");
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
