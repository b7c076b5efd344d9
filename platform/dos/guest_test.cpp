#include "platform/dos/guest.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/dos/runtime.h"
#include "platform/pc/machine.h"
#include "tests/support/testsupport.h"

namespace {

using namespace platform::dos;
using platform::cpu::AX;
using platform::cpu::BX;
using platform::cpu::CX;
using platform::cpu::DI;
using platform::cpu::DS;
using platform::cpu::DX;
using platform::cpu::ES;
using platform::cpu::SP;
using platform::cpu::SS;

// A machine with a one-byte .COM loaded (its PSP at 1000h) in a scratch directory;
// call() serves an interrupt as the stub does, on an interrupt frame.
struct GuestFixture : ::testing::Test {
    testsupport::TempDir dir;
    std::unique_ptr<DosMachine> m;
    void SetUp() override {
        testsupport::useHeadlessMachine();
        dir.enter();
        m = std::make_unique<DosMachine>(GuestOptions{});
        ASSERT_EQ(m->load("T.COM", "\xc3", ""), 0);
    }
    platform::cpu::Cpu& cpu() { return m->cpu(); }
    struct Flags {
        bool carry, zero;
    };
    Flags call(uint8_t vector, uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0) {
        cpu().setReg(AX, ax);
        cpu().setReg(BX, bx);
        cpu().setReg(CX, cx);
        cpu().setReg(DX, dx);
        const uint16_t sp = uint16_t(cpu().reg(SP) - 6);
        cpu().setReg(SP, sp);
        const uint32_t frame = (uint32_t(cpu().seg(SS)) << 4) + sp;
        m->write16(frame + 4, 0x0202);  // the caller's flags: interrupts on, carry clear
        m->service(vector);
        const uint16_t flags = m->read16(frame + 4);
        cpu().setReg(SP, uint16_t(sp + 6));
        return {bool(flags & platform::cpu::kCarry), bool(flags & platform::cpu::kZero)};
    }
    // An ASCIIZ string at DS:offset.
    uint16_t text(uint16_t offset, const std::string& s) {
        for (size_t i = 0; i <= s.size(); ++i)
            m->write8((uint32_t(cpu().seg(DS)) << 4) + offset + uint32_t(i),
                      i < s.size() ? uint8_t(s[i]) : 0);
        return offset;
    }
    uint16_t ax() { return cpu().reg(AX); }
};

TEST_F(GuestFixture, NamesStayInTheDirectory) {
    testsupport::writeFile("Mixed.Dat", "x");
    ASSERT_EQ(::symlink("/etc/hostname", "out.lnk"), 0);
    ASSERT_EQ(::symlink("Mixed.Dat", "in.lnk"), 0);
    struct Case {
        const char* name;
        int error;
        const char* local;
    };
    const Case cases[] = {
        {"C:\\MIXED.DAT", 0, "Mixed.Dat"}, {"\\mixed.dat", 0, "Mixed.Dat"},
        {"c:new.dat", 0, "new.dat"},       {"..\\x", kPathNotFound, ""},
        {"C:\\..\\x", kPathNotFound, ""},  {"/etc/passwd", kPathNotFound, ""},
        {"D:FOO", kPathNotFound, ""},      {"SUB\\FOO", kPathNotFound, ""},
        {"..", kPathNotFound, ""},         {"C:\\", kPathNotFound, ""},
        {"OUT.LNK", kAccessDenied, ""},    {"IN.LNK", 0, "in.lnk"},
        {"*.*", kPathNotFound, ""},        {"A?.DAT", kPathNotFound, ""},
        {"   ", kPathNotFound, ""},        {"BAD\x01.DAT", kPathNotFound, ""},
        {"A|B", kPathNotFound, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string local;
        EXPECT_EQ(guestLocalName(c.name, local), c.error);
        if (c.error == 0) {
            EXPECT_EQ(local, c.local);
        }
    }
}

TEST_F(GuestFixture, FileServices) {
    testsupport::writeFile("OTHER.BIN", "other");
    ASSERT_FALSE(call(0x21, 0x3c00, 0, 0, text(0x200, "DATA.BIN")).carry);
    const uint16_t h = ax();
    EXPECT_EQ(h, 5) << "the first handle after the five devices";
    text(0x300, "0123456789");
    ASSERT_FALSE(call(0x21, 0x4000, h, 10, 0x300).carry);
    EXPECT_EQ(ax(), 10);

    // Seeks are signed from the current place and the end.
    ASSERT_FALSE(call(0x21, 0x4202, h, 0xffff, 0xfffc).carry);
    EXPECT_EQ(ax(), 6);
    EXPECT_EQ(cpu().reg(DX), 0);
    ASSERT_FALSE(call(0x21, 0x3f00, h, 10, 0x400).carry);
    EXPECT_EQ(ax(), 4) << "a short count at the end";
    ASSERT_FALSE(call(0x21, 0x4201, h, 0xffff, 0xfffe).carry);
    EXPECT_EQ(ax(), 8);
    ASSERT_FALSE(call(0x21, 0x3f00, h, 10, 0x400).carry);
    EXPECT_EQ(ax(), 2);
    EXPECT_EQ(m->read8((uint32_t(cpu().seg(DS)) << 4) + 0x400), '8');

    // Handles 0-2 are devices, a file is not.
    ASSERT_FALSE(call(0x21, 0x4400, 1).carry);
    EXPECT_TRUE(cpu().reg(DX) & 0x80);
    ASSERT_FALSE(call(0x21, 0x4400, h).carry);
    EXPECT_FALSE(cpu().reg(DX) & 0x80);

    ASSERT_FALSE(call(0x21, 0x3e00, h).carry);
    EXPECT_TRUE(call(0x21, 0x3e00, h).carry);
    EXPECT_EQ(ax(), 6) << "closed twice: an invalid handle";
    EXPECT_EQ(testsupport::readFile("DATA.BIN"), "0123456789");

    // A rename never replaces.
    cpu().setSeg(ES, cpu().seg(DS));
    cpu().setReg(DI, text(0x500, "other.bin"));
    EXPECT_TRUE(call(0x21, 0x5600, 0, 0, text(0x200, "DATA.BIN")).carry);
    EXPECT_EQ(ax(), kAccessDenied);
    EXPECT_EQ(testsupport::readFile("OTHER.BIN"), "other");
    cpu().setReg(DI, text(0x500, "NEW.BIN"));
    ASSERT_FALSE(call(0x21, 0x5600, 0, 0, text(0x200, "data.bin")).carry);
    EXPECT_EQ(testsupport::readFile("NEW.BIN"), "0123456789");

    ASSERT_FALSE(call(0x21, 0x4100, 0, 0, text(0x200, "NEW.BIN")).carry);
    EXPECT_TRUE(call(0x21, 0x3d00, 0, 0, text(0x200, "NEW.BIN")).carry);
    EXPECT_EQ(ax(), kFileNotFound);
    EXPECT_TRUE(call(0x21, 0x3d00, 0, 0, text(0x200, "..\\OTHER.BIN")).carry);
    EXPECT_EQ(ax(), kPathNotFound);
}

TEST_F(GuestFixture, FindFirstAndNextListTheDirectory) {
    testsupport::writeFile("B.DAT", "bb");
    testsupport::writeFile("a.dat", "a");
    testsupport::writeFile("c.txt", "");
    testsupport::writeFile("long-name.dat", "");  // no DOS name: not shown
    cpu().setSeg(DS, 0x2000);
    ASSERT_FALSE(call(0x21, 0x1a00, 0, 0, 0x0080).carry);  // the DTA at 2000:0080
    std::vector<std::string> found;
    bool carry = call(0x21, 0x4e00, 0, 0, text(0x200, "*.DAT")).carry;
    while (!carry) {
        found.push_back(m->readStringForTest(0x2000, 0x80 + 0x1e));
        carry = call(0x21, 0x4f00).carry;
    }
    EXPECT_EQ(ax(), 18) << "no more files";
    EXPECT_EQ(found, (std::vector<std::string>{"A.DAT", "B.DAT"}));
}

TEST_F(GuestFixture, MemoryServices) {
    // A .COM holds all the memory above it, as DOS gives it: it gives back what it
    // does not use before it asks for more. Its PSP says where it ends.
    EXPECT_EQ(m->ram().word((uint32_t(m->currentPsp()) << 4) + 2), kArenaEnd);
    cpu().setSeg(ES, m->currentPsp());
    EXPECT_FALSE(call(0x21, 0x4a00, 0x100).carry);
    EXPECT_EQ(m->ram().word((uint32_t(m->currentPsp()) << 4) + 2), m->currentPsp() + 0x100);
    EXPECT_TRUE(call(0x21, 0x4800, 0xffff).carry);
    EXPECT_EQ(ax(), kNotEnoughMemory);
    const uint16_t largest = cpu().reg(BX);
    EXPECT_EQ(largest, arenaLargest(m->ram()));
    EXPECT_GT(largest, 0x7000);
    ASSERT_FALSE(call(0x21, 0x4800, 0x10).carry);
    const uint16_t block = ax();
    cpu().setSeg(ES, block);
    EXPECT_FALSE(call(0x21, 0x4a00, 0x20).carry);
    EXPECT_FALSE(call(0x21, 0x4900).carry);
    EXPECT_TRUE(call(0x21, 0x4900).carry);
    EXPECT_EQ(ax(), kBadBlock);
}

// What a bare PC of the time reports, and the services with plain answers.
TEST_F(GuestFixture, PlainAnswers) {
    struct Case {
        const char* what;
        uint8_t vector;
        uint16_t ax, bx;
        uint16_t wantAx, mask;  // AX & mask must equal wantAx
        bool carry;
    };
    const Case cases[] = {
        {"DOS 5", 0x21, 0x3000, 0, 0x0005, 0xffff, false},
        {"drive C:", 0x21, 0x1900, 0, 0x0002, 0x00ff, false},
        {"an unknown call", 0x21, 0xee00, 0, 0x0001, 0xffff, true},
        {"an unknown IOCTL", 0x21, 0x4408, 1, 0x0001, 0xffff, true},
        {"no XMS", 0x2f, 0x4300, 0, 0x4300, 0xffff, false},
        {"no DPMI", 0x2f, 0x1687, 0, 0x1687, 0xffff, false},
        {"no Windows", 0x2f, 0x1600, 0, 0x1600, 0xffff, false},
        {"no mouse", 0x33, 0x0000, 0, 0x0000, 0xffff, false},
        {"no coprocessor", 0x11, 0x0000, 0, 0x0000, 0x0002, false},
        {"640 KiB", 0x12, 0x0000, 0, 640, 0xffff, false},
        {"no system services", 0x15, 0x8800, 0, 0x8600, 0xff00, true},
        {"text mode, 80 columns", 0x10, 0x0f00, 0, 0x5003, 0xffff, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Flags f = call(c.vector, c.ax, c.bx);
        EXPECT_EQ(ax() & c.mask, c.wantAx);
        EXPECT_EQ(f.carry, c.carry);
    }
}

TEST_F(GuestFixture, VectorsSetAndGet) {
    cpu().setSeg(DS, 0x1234);
    call(0x21, 0x2560, 0, 0, 0x5678);
    call(0x21, 0x3560);
    EXPECT_EQ(cpu().seg(ES), 0x1234);
    EXPECT_EQ(cpu().reg(BX), 0x5678);
    call(0x21, 0x3521);
    EXPECT_EQ(cpu().seg(ES), kBiosSegment) << "DOS's own vector points at its stub";
}

TEST_F(GuestFixture, DivideWithoutAHandlerEndsTheProgram) {
    call(0x00, 0);
    EXPECT_TRUE(m->exited());
    EXPECT_EQ(m->exitCode(), kFaultExitCode);
    EXPECT_EQ(m->output(), "Divide overflow\r\n");
}

TEST_F(GuestFixture, ConsoleOutputGoesToTheScreen) {
    text(0x200, "DOS$ignored");
    call(0x21, 0x0900, 0, 0, 0x200);
    call(0x21, 0x0200, 0, 0, '!');
    EXPECT_EQ(m->output(), "DOS!");
    const uint8_t* t = platform::pc::machine().text;
    EXPECT_EQ(std::string({char(t[0]), char(t[2]), char(t[4]), char(t[6])}), "DOS!");
}

// The ports a program of the time reads for its timing follow the instructions run.
TEST_F(GuestFixture, TimerAndRetraceFollowTheGuestsInstructions) {
    // A run of NOPs at 2000:0000 to let instructions pass.
    for (uint32_t i = 0; i < 0x10000; ++i) m->write8(0x20000 + i, 0x90);
    auto pass = [&](uint64_t n) {
        while (n > 0) {
            cpu().setSeg(platform::cpu::CS, 0x2000);
            cpu().setReg(platform::cpu::IP, 0);
            const uint64_t step = std::min<uint64_t>(n, 0xf000);
            cpu().run(step);
            n -= step;
        }
    };
    auto latch = [&] {
        m->out8(0x43, 0x00);  // latch channel 0
        const uint8_t low = m->in8(0x40);
        return uint16_t(low | m->in8(0x40) << 8);
    };
    pass(1000);  // (at a tick's start the count is 0, which is 65536)
    const uint16_t first = latch();
    pass(20000);
    const uint16_t later = latch();
    EXPECT_LT(later, first) << "the count runs down";
    // 20000 of the 219701 instructions of a tick: about 5966 counts of 65536.
    EXPECT_NEAR(double(first - later), 20000.0 * 65536 / 219701, 40);

    // The retrace bit comes and goes within a frame of guest time (a 70th of a second).
    bool on = false, off = false;
    for (int i = 0; i < 200; ++i) {
        (m->in8(0x3da) & 0x08 ? on : off) = true;
        pass(300);
    }
    EXPECT_TRUE(on);
    EXPECT_TRUE(off);

    m->out8(0x21, 0xfe);
    EXPECT_EQ(m->in8(0x21), 0xfe) << "the interrupt mask reads back";
    EXPECT_NE(m->in8(0x61) & 0x10, m->in8(0x61) & 0x10) << "the refresh bit changes";
}

// A read from standard input is a line typed at the keyboard, given in pieces as
// the program asks; each key is typed when the program waits for it.
TEST_F(GuestFixture, ConsoleReadsALine) {
    testsupport::queueKeys(testsupport::typed("hiy"));
    testsupport::queueKeys({testsupport::keyWord('\b'), testsupport::keyWord('\r')});
    ASSERT_FALSE(call(0x21, 0x3f00, 0, 3, 0x300).carry);
    EXPECT_EQ(ax(), 3);
    EXPECT_EQ(m->readStringForTest(cpu().seg(DS), 0x300).substr(0, 3), "hi\r");
    ASSERT_FALSE(call(0x21, 0x3f00, 0, 3, 0x300).carry);
    EXPECT_EQ(ax(), 1) << "the rest of the line";
    EXPECT_EQ(m->read8((uint32_t(cpu().seg(DS)) << 4) + 0x300), '\n');
    EXPECT_EQ(testsupport::keysLeft(), 0u);
    testsupport::clearKeyQueue();
}

TEST_F(GuestFixture, ExitEndsWithTheCode) {
    call(0x21, 0x4c03);
    EXPECT_TRUE(m->exited());
    EXPECT_EQ(m->exitCode(), 3);
}

}  // namespace
