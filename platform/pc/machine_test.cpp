#include "platform/pc/machine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "platform/pc/io.h"
#include "platform/pc/keyboard.h"
#include "tests/support/testsupport.h"

namespace pc = platform::pc;

namespace {

TEST(Machine, ChildProcessSharesTheMachine) {
    testsupport::useHeadlessMachine(100);
    pc::textPoke(0, 'K');
    int fd = pc::machineFd();
    ASSERT_GE(fd, 0);
    pid_t pid = fork();
    if (pid == 0) {
        // A fresh mapping of the handed-down descriptor, as a child program makes.
        bool ok = pc::attachMachine(dup(fd)) && pc::isChildMachine() && pc::textPeek(0) == 'K';
        if (ok) pc::biosPoke(0xf0, 0x5a);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(pc::biosPeek(0xf0), 0x5a);
    EXPECT_FALSE(pc::isChildMachine());
}

// A window sleeps until the screen changes, whichever program on the machine draws:
// a child's drawing must wake it, and a screen no one shows counts no frames.
TEST(Machine, AChildsDrawingWakesAFrontEndThatWaitsForAChange) {
    testsupport::useHeadlessMachine(100);
    pc::textPoke(0, 'A');
    EXPECT_EQ(pc::machine().frameGeneration.load(), 0u) << "counted with no front-end";
    pc::machine().frameShown.store(1);
    const uint32_t seen = pc::machine().frameGeneration.load();
    const int fd = pc::machineFd();
    pid_t pid = fork();
    if (pid == 0) {
        if (!pc::attachMachine(dup(fd))) _exit(1);
        usleep(100000);  // the parent is asleep by now, most likely
        pc::textPoke(0, 'B');
        _exit(0);
    }
    const auto start = std::chrono::steady_clock::now();
    pc::waitForFrameChange(seen, 30'000'000'000);
    const double waited =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(pc::machine().frameGeneration.load(), seen);
    EXPECT_LT(waited, 20.0) << "slept to its timeout: the change did not wake it";
    EXPECT_EQ(pc::machine().frameWatched.load(), 0u);
}

TEST(Machine, AttachRefusesWhatIsNoMachine) {
    testsupport::useHeadlessMachine(100);
    int small = memfd_create("not-a-machine", 0);
    ASSERT_GE(small, 0);
    EXPECT_FALSE(pc::attachMachine(small));
    ASSERT_EQ(ftruncate(small, sizeof(pc::MachineBlock)), 0);  // big enough, but zeros
    EXPECT_FALSE(pc::attachMachine(small));
    close(small);
    EXPECT_FALSE(pc::attachMachine(-1));
    EXPECT_TRUE(pc::haveMachine());  // the own machine is kept
    EXPECT_FALSE(pc::isChildMachine());
}

// A child built with another layout of the block (a stale copy of a program in a game
// directory) must not read the parent's machine through the wrong offsets.
TEST(Machine, AMachineOfAnotherBuildIsRecognisedAndRefused) {
    testsupport::useHeadlessMachine(100);
    struct Case {
        const char* what;
        uint32_t version;
        off_t size;
        bool foreign;
    } cases[] = {
        {"this build", pc::kMachineVersion, off_t(sizeof(pc::MachineBlock)), false},
        {"another version", pc::kMachineVersion + 1, off_t(sizeof(pc::MachineBlock)), true},
        {"another size", pc::kMachineVersion, off_t(sizeof(pc::MachineBlock)) + 64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int fd = memfd_create("machine", 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, c.size), 0);
        const uint32_t head[2] = {pc::kMachineMagic, c.version};
        ASSERT_EQ(pwrite(fd, head, sizeof head, 0), ssize_t(sizeof head));
        EXPECT_EQ(pc::foreignMachine(fd), c.foreign);
        if (c.foreign) {
            EXPECT_FALSE(pc::attachMachine(fd));
        }
        close(fd);
    }
}

TEST(Machine, NewMachineIsReadyToUse) {
    testsupport::useHeadlessMachine(100);
    pc::createMachine(7);
    EXPECT_EQ(pc::machine().clockFactor, 7u);
    EXPECT_EQ(pc::biosPeekWord(pc::kKbdStartPtr), 0x1e);
    EXPECT_EQ(pc::biosPeekWord(pc::kKbdEndPtr), 0x3e);
    EXPECT_EQ(pc::biosPeekWord(0x1a), 0x1e);
    EXPECT_EQ(pc::biosPeekWord(0x1c), 0x1e);
    EXPECT_EQ(pc::biosPeek(0x49), 0x03);
    EXPECT_EQ(pc::textPeekWord(0), 0x0720);
    EXPECT_EQ(pc::textPeekWord(0x7ffe), 0x0720);
    EXPECT_EQ(pc::machine().vga.attrPalette[6], 0x14);
    EXPECT_EQ(pc::machine().vga.dac[1][2], 42);
    int flags = fcntl(pc::machineFd(), F_GETFD);
    EXPECT_EQ(flags & FD_CLOEXEC, 0);  // handed down to children
}

}  // namespace
