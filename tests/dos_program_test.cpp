// koven-dos and our DOS programs: hostile programs end in order, with a report.
#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dos/child_process.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::TempDir;

std::string dosProgram(const std::string& name) {
    return testsupport::readFile(testsupport::binDir() + "/dos/" + name);
}

struct HostileCase {
    const char* program;
    int exitCode;
    const char* report;  // a line standard error must hold, or ""
};

TEST(DosProgram, HostileProgramsEndWithTheirReport) {
    const HostileCase cases[] = {
        {"badop.exe", 255, "koven-dos: badop.exe stopped at 1010:0002: invalid opcode 0F FF\n"},
        {"garbage.exe", 0, ""},
        {"flood.com", 7, ""},
        {"escape.exe", 0, ""},
    };
    for (const HostileCase& c : cases) {
        SCOPED_TRACE(c.program);
        TempDir dir;
        testsupport::writeFile(dir.file(c.program), dosProgram(c.program));
        ASSERT_EQ(::symlink("/etc/hostname", dir.file("link.dat").c_str()), 0);
        const auto r = testsupport::run(testsupport::binDir() + "/koven-dos",
                                        {"--headless", "--clock", "1000", c.program}, dir.path());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        if (*c.report) {
            EXPECT_NE(r.err.find(c.report), std::string::npos) << r.err;
        }
    }
}

// Each way out of the directory is refused: path not found for other places and
// drives, access denied for a link that leads out; nothing is made outside.
TEST(DosProgram, FilesStayInsideTheDirectory) {
    TempDir outer;
    const std::string inner = outer.file("game");
    ASSERT_EQ(::mkdir(inner.c_str(), 0755), 0);
    testsupport::writeFile(inner + "/escape.exe", dosProgram("escape.exe"));
    ASSERT_EQ(::symlink("/etc/hostname", (inner + "/link.dat").c_str()), 0);
    const auto r =
        testsupport::run(testsupport::binDir() + "/koven-dos", {"--headless", "escape.exe"}, inner);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // ..\x, C:\..\x, /etc/passwd, D:X, the link, the create of ..\evil.txt.
    EXPECT_EQ(testsupport::readFile(inner + "/ESCAPE.OUT"), std::string("\3\3\3\3\5\3", 6));
    EXPECT_FALSE(testsupport::exists(outer.file("evil.txt")));
}

struct Sample {
    uint16_t ticks;
    uint32_t loops;
    uint16_t fileStep, memoryStep, dosChild, nativeChild, year, hourMinute, divided, command;
};

// The sampler's report of one run, in a directory with its two children.
Sample runSampler(const std::vector<std::string>& options) {
    TempDir dir;
    testsupport::writeFile(dir.file("sampler.exe"), dosProgram("sampler.exe"));
    testsupport::writeFile(dir.file("CHILD.COM"), dosProgram("child.com"));
    testsupport::writeFile(dir.file("NATIVE.EXE"), "#!/bin/sh\nexit 17\n");
    ::chmod(dir.file("NATIVE.EXE").c_str(), 0755);
    std::vector<std::string> args{"--headless", "--seed", "372300", "--allow-native"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back("sampler.exe");
    const auto r = testsupport::run(testsupport::binDir() + "/koven-dos", args, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string out = testsupport::readFile(dir.file("SAMPLER.OUT"));
    Sample s{};
    EXPECT_EQ(out.size(), 22u);
    if (out.size() != 22u) return s;
    auto word = [&](size_t at) { return uint16_t(uint8_t(out[at]) | uint8_t(out[at + 1]) << 8); };
    s = {word(0),  uint32_t(word(2) | word(4) << 16),
         word(6),  word(8),
         word(10), word(12),
         word(14), word(16),
         word(18), word(20)};
    EXPECT_FALSE(testsupport::exists(dir.file("SAMPLE.TMP")));
    EXPECT_FALSE(testsupport::exists(dir.file("EXIST.TMP")));
    return s;
}

// What a program of the time relies on, seen from inside: its own tick hook, a delay
// calibration, files, memory, children, the date and time, its own divide handler.
TEST(DosProgram, TheSamplerSeesAPcOfItsTime) {
    const Sample s = runSampler({"--clock", "max"});
    EXPECT_EQ(s.ticks, 18) << "its INT 1Ch hook runs once a tick";
    EXPECT_EQ(s.fileStep, 0) << "file step " << s.fileStep << " failed";
    EXPECT_EQ(s.memoryStep, 0) << "memory step " << s.memoryStep << " failed";
    EXPECT_EQ(s.dosChild, 42);
    EXPECT_EQ(s.nativeChild, 17);
    EXPECT_EQ(s.command, 42) << "COMMAND.COM /C runs its command";
    EXPECT_GE(s.year, 2024);
    EXPECT_EQ(s.hourMinute, 0x0102) << "the seed pins the time of day (1:02:03)";
    EXPECT_EQ(s.divided, 1);
    // A tick holds the budget of a 4 MHz-instruction PC; the loop is 4 instructions.
    EXPECT_NEAR(double(s.loops), 4000000 / 18.2065 / 4, 100);
}

// A program that hooks INT 9 sees each key as it comes, at port 60h, and the key
// is still in the BIOS buffer for INT 16h.
TEST(DosProgram, KeysReachAHookedKeyboardInterrupt) {
    TempDir dir;
    testsupport::writeFile(dir.file("keyhook.com"), dosProgram("keyhook.com"));
    testsupport::writeFile(dir.file("k.keys"), "Enter Space\n");
    const auto r = testsupport::run(
        testsupport::binDir() + "/koven-dos",
        {"--headless", "--clock", "max", "--keys", "k.keys", "keyhook.com"}, dir.path());
    EXPECT_EQ(r.exitCode, 2) << "make codes seen by the hook; " << r.err;
}

// A program sets each mode a viewer of its time may use and draws into it, by the
// BIOS and by its own writes to the mode's memory; the screenshot shows the picture
// at the mode's own size. A number no VGA knows leaves the text mode, said once.
TEST(DosProgram, EachVideoModeShowsWhatTheProgramDrew) {
    struct Case {
        const char* mode;
        int width, height;
        uint32_t corner, square;  // the program's own write at (0, 0); the BIOS's at (16, 16)
        int exitCode;
    };
    const uint32_t black = 0, white = 0xffffff, blue = 0x0000aa;
    const Case cases[] = {
        {"00", 360, 400, blue, black, 0x00},     {"01", 360, 400, blue, black, 0x01},
        {"03", 720, 400, blue, black, 0x03},     {"07", 720, 400, 0xaaaaaa, black, 0x07},
        {"04", 320, 200, white, 0x55ffff, 0x04}, {"05", 320, 200, white, 0x55ffff, 0x05},
        {"06", 640, 200, white, white, 0x06},    {"0D", 320, 200, white, blue, 0x0d},
        {"0E", 640, 200, white, blue, 0x0e},     {"10", 640, 350, white, blue, 0x10},
        {"11", 640, 480, white, white, 0x11},    {"12", 640, 480, white, blue, 0x12},
        {"13", 320, 200, white, blue, 0x13},     {"6A", 720, 400, blue, black, 0x03},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        TempDir dir;
        testsupport::writeFile(dir.file("modes.com"), dosProgram("modes.com"));
        testsupport::writeFile(dir.file("k.keys"), "shot:s Enter\n");
        const auto r = testsupport::run(
            testsupport::binDir() + "/koven-dos",
            {"--headless", "--clock", "max", "--trace", "--keys", "k.keys", "modes.com", c.mode},
            dir.path());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        const bool refused = std::string(c.mode) == "6A";
        EXPECT_EQ(
            r.err.find("video mode 6Ah is not one a VGA has; the mode stays") != std::string::npos,
            refused)
            << r.err;
        testsupport::Image shot;
        ASSERT_TRUE(testsupport::readPng(dir.file("s.png"), shot));
        ASSERT_EQ(shot.width, c.width);
        ASSERT_EQ(shot.height, c.height);
        EXPECT_EQ(shot.at(0, 0), c.corner);
        if (c.square != black) {
            const std::string mode = c.mode;
            if (mode >= "04" && mode <= "06") {
                EXPECT_EQ(shot.at(3, 1), c.corner) << "the odd rows' bank";
            }
            EXPECT_EQ(shot.at(16, 16), c.square);
            EXPECT_EQ(shot.at(31, 31), c.square);
            EXPECT_EQ(shot.at(32, 31), black);
            EXPECT_EQ(shot.at(8, 0), black);
        }
    }
}

// The probes of start-up code: the flags find a 386 (not an 8086, 286 or 486), a
// V86-mode trick changes nothing, the disk BIOS answers for no drive; --trace says
// once what the CPU did not keep and what the disk BIOS answered.
TEST(DosProgram, StartUpProbesFindA386AndNoDisk) {
    TempDir dir;
    testsupport::writeFile(dir.file("probe.com"), dosProgram("probe.com"));
    const auto r =
        testsupport::run(testsupport::binDir() + "/koven-dos",
                         {"--headless", "--clock", "max", "--trace", "probe.com"}, dir.path());
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_EQ(r.out, "386\r\n");
    for (const char* line :
         {"koven-dos: probe.com: the flags' AC bit (40000h) is not kept on this 386 and reads as "
          "0\n",
          "koven-dos: probe.com: the flags' VM bit (20000h) is not kept on this 386 and reads as "
          "0\n",
          "koven-dos: probe.com: int 13h: no disk drive 80h below DOS; function 00h answered as "
          "for a drive that is not there\n"})
        EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
}

// A .COM starts with DOS 5's registers and all memory to the top; its child, started
// through 4B00h with other registers, starts the same way.
TEST(DosProgram, AComHasTheStartOfDos5AndAllTheMemory) {
    TempDir dir;
    testsupport::writeFile(dir.file("bigmem.com"), dosProgram("bigmem.com"));
    const auto r = testsupport::run(testsupport::binDir() + "/koven-dos",
                                    {"--headless", "--clock", "max", "bigmem.com"}, dir.path());
    EXPECT_EQ(r.exitCode, 0) << "check " << r.exitCode << " failed; " << r.err;
}

// Headless from a shell, handle 1 is standard output and handle 2 standard error, as
// bytes; the screen shows TABs taken to the next multiple of 8 and the echo of a key
// read with echo, which neither stream gets.
TEST(DosProgram, ConsoleHandlesAndTabsAsUnderDos) {
    TempDir dir;
    testsupport::writeFile(dir.file("console.com"), dosProgram("console.com"));
    testsupport::writeFile(dir.file("k.keys"), "\"q\" wait:1\n");
    const auto r = testsupport::run(
        testsupport::binDir() + "/koven-dos",
        {"--headless", "--clock", "max", "--keys", "k.keys", "console.com"}, dir.path());
    EXPECT_EQ(r.exitCode, 'q') << r.err;
    EXPECT_EQ(r.out, "a\tb\r\n1234567c\td\r\n");
    EXPECT_EQ(r.err, "to error\r\n");
}

// --trace lists each service the program calls, once.
TEST(DosProgram, TraceListsEachServiceOnce) {
    TempDir dir;
    testsupport::writeFile(dir.file("flood.com"), dosProgram("flood.com"));
    const auto r =
        testsupport::run(testsupport::binDir() + "/koven-dos",
                         {"--headless", "--clock", "max", "--trace", "flood.com"}, dir.path());
    EXPECT_EQ(r.exitCode, 7);
    for (const char* line : {"koven-dos: flood.com: int 21h function 09h\n",
                             "koven-dos: flood.com: int 21h function 40h\n",
                             "koven-dos: flood.com: int 21h function 02h\n",
                             "koven-dos: flood.com: int 21h function 4Ch\n"}) {
        const size_t at = r.err.find(line);
        EXPECT_NE(at, std::string::npos) << line << r.err;
        EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << "listed twice: " << line;
    }
}

// A run of a DOS program as --stats shows it, with what it left.
struct Counted {
    int exitCode = -1;
    std::string out;
    std::map<std::string, std::string> files;
    unsigned long long total = 0, advanced = 0;
    std::string ticks, registers, memory, screen;  // the digests
};

Counted runCounted(const std::string& program, bool exact) {
    TempDir dir;
    testsupport::writeFile(dir.file(program), dosProgram(program));
    testsupport::writeFile(dir.file("CHILD.COM"), dosProgram("child.com"));
    testsupport::writeFile(dir.file("NATIVE.EXE"), "#!/bin/sh\nexit 17\n");
    ::chmod(dir.file("NATIVE.EXE").c_str(), 0755);
    // The sampler's native child is the player's own, allowed to run.
    std::vector<std::string> args{"--headless", "--seed",  "372300",        "--clock",
                                  "max",        "--stats", "--allow-native"};
    if (exact) args.push_back("--dos-exact");
    args.push_back(program);
    const auto r = testsupport::run(testsupport::binDir() + "/koven-dos", args, dir.path());
    Counted c;
    c.exitCode = r.exitCode;
    c.out = r.out;
    c.files = testsupport::snapshot(dir.path());
    const size_t at = r.err.find(program + ": ");
    const size_t stats = r.err.find(" instructions at ", at);
    if (at == std::string::npos || stats == std::string::npos) {
        ADD_FAILURE() << "no statistics: " << r.err;
        return c;
    }
    unsigned ips = 0;
    char ticks[17] = {}, registers[17] = {}, memory[17] = {}, screen[17] = {};
    EXPECT_EQ(std::sscanf(r.err.c_str() + at + program.size() + 2,
                          "%llu instructions at %u a second: %*u run, %llu advanced", &c.total,
                          &ips, &c.advanced),
              3)
        << r.err;
    const size_t digests = r.err.find("digests: ");
    EXPECT_NE(digests, std::string::npos) << r.err;
    if (digests == std::string::npos) return c;
    EXPECT_EQ(std::sscanf(r.err.c_str() + digests,
                          "digests: ticks %16[0-9a-f], registers %16[0-9a-f], memory %16[0-9a-f], "
                          "screen %16[0-9a-f]",
                          ticks, registers, memory, screen),
              4)
        << r.err;
    c.ticks = ticks;
    c.registers = registers;
    c.memory = memory;
    c.screen = screen;
    return c;
}

// Every one of our DOS programs that ends by itself, run instruction by instruction
// and with its waiting loops worked out: the same instruction count at every tick,
// the same registers, memory, screen, console and files. The programs that wait
// have most of their instructions worked out; loops that change memory, a segment
// register or a port, or rewrite their own code, have none.
TEST(DosProgram, WaitingLoopsWorkedOutComeOutAsRun) {
    struct Case {
        const char* program;
        double leastAdvanced, mostAdvanced;  // shares of the instructions
        // It keeps the machine's tick count, in its registers and in memory (the
        // stack its tick handler uses): where the count stood when it started varies
        // from run to run, in both ways alike.
        bool followsTheMachine;
    };
    const Case cases[] = {
        {"waits.com", 0.95, 1, false}, {"tickwait.com", 0.99, 1, true},
        {"spin.com", 0.99, 1, false},  {"sampler.exe", 0.5, 1, true},
        {"noskip.com", 0, 0, false},   {"work.com", 0, 0, false},
        {"child.com", 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        const Counted run = runCounted(c.program, true);
        const Counted fast = runCounted(c.program, false);
        EXPECT_EQ(run.advanced, 0u);
        EXPECT_EQ(fast.exitCode, run.exitCode);
        EXPECT_EQ(fast.out, run.out);
        EXPECT_TRUE(fast.files == run.files);
        EXPECT_EQ(fast.total, run.total);
        EXPECT_EQ(fast.ticks, run.ticks) << "the instruction count at some tick";
        EXPECT_EQ(fast.screen, run.screen);
        if (!c.followsTheMachine) {
            EXPECT_EQ(fast.memory, run.memory);
            EXPECT_EQ(fast.registers, run.registers);
        }
        const double share = double(fast.advanced) / double(std::max(1ull, fast.total));
        EXPECT_GE(share, c.leastAdvanced);
        EXPECT_LE(share, c.mostAdvanced);
    }
}

// The waits of the test program, worked out, take the virtual time they measure:
// the calibration, the tick counts of INT 1Ah, the hundredths of INT 21h 2Ch and
// the timer's count at port 40h over counted loops that end within a tick.
TEST(DosProgram, WorkedOutWaitsTakeTheirVirtualTime) {
    const Counted c = runCounted("waits.com", false);
    ASSERT_EQ(c.exitCode, 0);
    unsigned long calibration = 0, spun = 0, polled = 0, hundredths = 0, count = 0, ticks = 0;
    ASSERT_EQ(std::sscanf(c.out.c_str(), "%lu %*u %*u %*u %lu %lu %lu %lu %lu", &calibration, &spun,
                          &polled, &hundredths, &count, &ticks),
              6)
        << c.out;
    // A tick of 4000000 / 18.2 instructions, the delay's pass 5 of them.
    EXPECT_NEAR(double(calibration), 4000000 / 18.2065 / 5, 2);
    EXPECT_EQ(spun, 5u) << "its tick handler ran once a tick";
    EXPECT_EQ(polled, 1u);
    EXPECT_LT(hundredths, 100u);
    // 7 x 50000 LOOPs and 40000 DEC/JNZ: 430000 instructions, 1.96 ticks; the
    // timer's count goes round once a tick.
    EXPECT_EQ(ticks, 2u);
    EXPECT_NEAR(double(count), 430000.0 * 65536 / (4000000 / 18.2065) - 65536, 60);
}

// The guest's work between two ticks is counted in instructions: the same at any
// clock factor, and in proportion to the instructions a second asked for.
TEST(DosProgram, DelayCalibrationFollowsTheInstructionBudgetOnly) {
    const Sample max = runSampler({"--clock", "max"});
    const Sample hundred = runSampler({"--clock", "100"});
    const Sample fast = runSampler({"--clock", "max", "--ips", "8000000"});
    EXPECT_EQ(max.loops, hundred.loops);
    EXPECT_EQ(runSampler({"--clock", "max", "--dos-exact"}).loops, max.loops)
        << "the calibration loop worked out counts as it runs";
    EXPECT_NEAR(double(fast.loops) / double(max.loops), 2.0, 0.01);
}

// Processor time a process has used, in clock ticks (0 when it is gone).
long cpuTicksOf(pid_t pid) {
    std::istringstream stat(testsupport::readFile("/proc/" + std::to_string(pid) + "/stat"));
    std::string field;
    long ticks = 0;
    for (int i = 1; i <= 15 && stat >> field; ++i)
        if (i == 14 || i == 15) ticks += std::atol(field.c_str());
    return ticks;
}

// A memory chain that leads back to itself or wraps round is error 7 for every
// service that walks it, the end included; and a program that never ends leaves
// koven-dos deaf to nothing: SIGTERM and SIGINT end it in order.
TEST(DosProgram, ABrokenMemoryChainIsError7AndSignalsAlwaysEndIt) {
    for (const char* how : {"S", "W"}) {
        SCOPED_TRACE(how);
        TempDir dir;
        testsupport::writeFile(dir.file("mcbloop.exe"), dosProgram("mcbloop.exe"));
        const auto r = testsupport::run(testsupport::binDir() + "/koven-dos",
                                        {"--headless", "mcbloop.exe", how}, dir.path(), {}, 30);
        EXPECT_EQ(r.exitCode, 7) << r.err;
    }
    for (const auto& [signal, code] : {std::pair{SIGTERM, 143}, std::pair{SIGINT, 130}}) {
        SCOPED_TRACE(signal);
        TempDir dir;
        testsupport::writeFile(dir.file("loop.exe"), dosProgram("loop.exe"));
        const std::string dos = testsupport::binDir() + "/koven-dos";
        platform::dos::ChildCommand command;
        command.path = dos;
        command.args = {dos, "--headless", "loop.exe"};
        command.dir = dir.path();
        platform::dos::ChildProcess child;
        int error = 0;
        ASSERT_TRUE(child.start(command, error)) << error;
        const pid_t pid = child.pid();
        // Until it has spun a fifth of a second of processor time: the program runs.
        for (int i = 0; i < 3000 && cpuTicksOf(pid) < 20; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        child.signal(signal);
        const int status = child.reap();
        ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself, not in order";
        EXPECT_EQ(WEXITSTATUS(status), code);
        EXPECT_TRUE(testsupport::processesLeftIn(dir.path()).empty());
    }
}

// A vcr.exe that never ends (interrupts off, a jump to itself) is ended with the
// run: SIGTERM to koven ends the DOS program, puts the game's files back and
// leaves no process behind.
TEST(DosProgram, EndlessViewerIsEndedWithTheRun) {
    TempDir dir;
    const auto made =
        testsupport::run(testsupport::binDir() + "/koven-gamedata", {"--demo", dir.path()}, "");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    testsupport::writeFile(dir.file("vcr.exe"), dosProgram("loop.exe"));
    testsupport::writeFile(dir.file("run.keys"), testsupport::kLoadRunAndLeaveDemoKeys);
    const auto before = testsupport::snapshot(dir.path());

    const std::string koven = testsupport::binDir() + "/koven";
    platform::dos::ChildCommand command;
    command.path = koven;
    command.args = {koven, "--headless", "--mute", "--clock", "1000", "--keys", "run.keys"};
    command.dir = dir.path();
    platform::dos::ChildProcess child;
    int error = 0;
    ASSERT_TRUE(child.start(command, error)) << error;

    // Waits for the DOS program's runner to be there: two processes in the directory.
    bool running = false;
    for (int i = 0; i < 3000 && !running; ++i) {
        running = testsupport::processesIn(dir.path()).size() >= 2;
        if (!running) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(running) << "the viewer never started";
    child.signal(SIGTERM);
    const int status = child.reap();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 143);
    EXPECT_TRUE(testsupport::processesLeftIn(dir.path()).empty()) << "a process is left behind";
    const auto after = testsupport::snapshot(dir.path());
    for (const auto& [name, bytes] : before) {
        auto it = after.find(name);
        ASSERT_NE(it, after.end()) << name << " is gone";
        EXPECT_TRUE(it->second == bytes) << name << " changed";
    }
}

}  // namespace
