#include "platform/guest/guest.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "platform/dos/runtime.h"
#include "platform/pc/charrom.h"
#include "platform/pc/keyboard.h"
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
    // A TAB goes on to the next multiple of 8 columns, from column 4 and from 8.
    call(0x21, 0x0200, 0, 0, '\t');
    call(0x21, 0x0200, 0, 0, '>');
    call(0x21, 0x0200, 0, 0, '\t');
    call(0x21, 0x0200, 0, 0, '<');
    EXPECT_EQ(t[8 * 2], '>');
    EXPECT_EQ(t[16 * 2], '<');
    EXPECT_EQ(t[4 * 2], ' ');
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

// The services of the console, the drive, the country, directories, the PSP and the
// memory strategy, each as DOS 5 answers: the registers it sets and the carry.
TEST_F(GuestFixture, ServicesAnswerAsDos5) {
    testsupport::writeFile("HERE.DAT", "x");
    struct Case {
        const char* what;
        uint16_t ax, bx, cx, dx;
        std::string keys;  // typed while the service waits for them
        std::optional<uint16_t> ax_, bx_, cx_, dx_;
        bool carry;
        uint16_t axMask = 0xffff;
        std::optional<bool> zero = std::nullopt;
    };
    using std::nullopt;
    const Case cases[] = {
        {"01h reads a key with echo", 0x0100, 0, 0, 0, "a", 0x0061, nullopt, nullopt, nullopt,
         false, 0x00ff},
        {"07h reads a key without echo", 0x0700, 0, 0, 0, "b", 0x0062, nullopt, nullopt, nullopt,
         false, 0x00ff},
        {"08h reads a key", 0x0800, 0, 0, 0, "c", 0x0063, nullopt, nullopt, nullopt, false, 0x00ff},
        {"06h DL=FFh finds no key", 0x0600, 0, 0, 0x00ff, "", 0x0000, nullopt, nullopt, nullopt,
         false, 0x00ff, true},
        {"06h DL=FFh takes a key", 0x0600, 0, 0, 0x00ff, "d", 0x0064, nullopt, nullopt, nullopt,
         false, 0x00ff, false},
        {"06h writes DL", 0x0600, 0, 0, 'x', "", 'x', nullopt, nullopt, nullopt, false, 0x00ff},
        {"0Bh: no key waits", 0x0b00, 0, 0, 0, "", 0x0000, nullopt, nullopt, nullopt, false,
         0x00ff},
        {"0Ch with no function flushes only", 0x0c00, 0, 0, 0, "", 0x0c00, nullopt, nullopt,
         nullopt, false},
        {"0Ch 08h flushes, then reads", 0x0c08, 0, 0, 0, "e", 0x0065, nullopt, nullopt, nullopt,
         false, 0x00ff},
        {"0Eh: five drive letters", 0x0e02, 0, 0, 0x0002, "", 0x0005, nullopt, nullopt, nullopt,
         false, 0x00ff},
        {"3300h: break checking off", 0x3300, 0, 0, 0xffff, "", nullopt, nullopt, nullopt, 0xff00,
         false},
        {"3305h: booted from C:", 0x3305, 0, 0, 0, "", nullopt, nullopt, nullopt, 0x0003, false},
        {"3306h: DOS 5.0", 0x3306, 0, 0, 0xffff, "", nullopt, 0x0005, nullopt, 0x0000, false},
        {"33h unknown", 0x3307, 0, 0, 0, "", 0x33ff, nullopt, nullopt, nullopt, false},
        {"36h on C:", 0x3603, 0, 0, 0, "", 64, nullopt, 512, nullopt, false},
        {"36h on the default drive", 0x3600, 0, 0, 0, "", 64, nullopt, 512, nullopt, false},
        {"36h on A:, no diskette", 0x3600, 0, 0, 1, "", 0xffff, nullopt, nullopt, nullopt, false},
        {"36h on E:", 0x3600, 0, 0, 5, "", 0xffff, nullopt, nullopt, nullopt, false},
        {"38h: the United States", 0x3800, 0, 0, 0x600, "", 1, 1, nullopt, nullopt, false},
        {"39h: no directory is made", 0x3900, 0, 0, 0x200, "", 5, nullopt, nullopt, nullopt, true},
        {"3Ah: none to remove", 0x3a00, 0, 0, 0x200, "", 3, nullopt, nullopt, nullopt, true},
        {"3Bh to the root", 0x3b00, 0, 0, 0x240, "", nullopt, nullopt, nullopt, nullopt, false},
        {"3Bh elsewhere", 0x3b00, 0, 0, 0x200, "", 3, nullopt, nullopt, nullopt, true},
        {"4300h: an archive", 0x4300, 0, 0, 0x280, "", nullopt, nullopt, 0x0020, nullopt, false},
        {"4300h: no such file", 0x4300, 0, 0, 0x200, "", 2, nullopt, nullopt, nullopt, true},
        {"4301h keeps the attributes", 0x4301, 0, 0x0001, 0x280, "", nullopt, nullopt, nullopt,
         nullopt, false},
        {"47h: the root of C:", 0x4703, 0, 0, 0x0003, "", 0x0100, nullopt, nullopt, nullopt, false},
        {"47h on a drive that is not there", 0x4700, 0, 0, 0x0007, "", 15, nullopt, nullopt,
         nullopt, true},
        {"51h: the PSP", 0x5100, 0, 0, 0, "", nullopt, 0x1000, nullopt, nullopt, false},
        {"62h: the PSP", 0x6200, 0, 0, 0, "", nullopt, 0x1000, nullopt, nullopt, false},
        {"5700h on a device", 0x5700, 1, 0, 0, "", 6, nullopt, nullopt, nullopt, true},
        {"5800h: first fit", 0x5800, 0, 0, 0, "", 0, nullopt, nullopt, nullopt, false},
        {"5801h: best fit", 0x5801, 1, 0, 0, "", nullopt, nullopt, nullopt, nullopt, false},
        {"5801h: no such strategy", 0x5801, 3, 0, 0, "", 1, nullopt, nullopt, nullopt, true},
        {"5802h: upper memory not linked", 0x5802, 0, 0, 0, "", 0x5800, nullopt, nullopt, nullopt,
         false},
        {"5803h: no upper memory to link", 0x5803, 1, 0, 0, "", 1, nullopt, nullopt, nullopt, true},
        {"5803h: unlinked it stays", 0x5803, 0, 0, 0, "", nullopt, nullopt, nullopt, nullopt,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        text(0x200, "SUB");
        text(0x240, "\\");
        text(0x280, "HERE.DAT");
        if (!c.keys.empty()) testsupport::queueKeys(testsupport::typed(c.keys));
        const Flags f = call(0x21, c.ax, c.bx, c.cx, c.dx);
        EXPECT_EQ(ax() & c.axMask, c.ax_.value_or(ax() & c.axMask));
        EXPECT_EQ(cpu().reg(BX), c.bx_.value_or(cpu().reg(BX)));
        EXPECT_EQ(cpu().reg(CX), c.cx_.value_or(cpu().reg(CX)));
        EXPECT_EQ(cpu().reg(DX), c.dx_.value_or(cpu().reg(DX)));
        EXPECT_EQ(f.zero, c.zero.value_or(f.zero));
        EXPECT_EQ(f.carry, c.carry);
        EXPECT_EQ(testsupport::keysLeft(), 0u);
        testsupport::clearKeyQueue();
    }
    // The country's separators and the upper-casing routine, a far return.
    const uint32_t info = (uint32_t(cpu().seg(DS)) << 4) + 0x600;
    EXPECT_EQ(m->read8(info + 7), ',');
    EXPECT_EQ(m->read8(info + 9), '.');
    EXPECT_EQ(m->read8(info + 0x0b), '-');
    EXPECT_EQ(m->read8(info + 0x0d), ':');
    EXPECT_EQ(m->read8((uint32_t(m->read16(info + 0x14)) << 4) + m->read16(info + 0x12)), 0xcb);
    // Break checking set is what it reads back; 5801h's strategy too.
    call(0x21, 0x3301, 0, 0, 1);
    call(0x21, 0x3300);
    EXPECT_EQ(cpu().reg(DX) & 0xff, 1);
    call(0x21, 0x5800);
    EXPECT_EQ(ax(), 1);
}

// Console input: an extended key comes as 0 and then its scan code; 0Bh sees a key;
// what 01h echoes and 09h writes is on the screen.
TEST_F(GuestFixture, ConsoleKeysAndTheirEcho) {
    testsupport::queueKeys({testsupport::extendedKey(0x3b)});  // F1
    call(0x21, 0x0800);
    EXPECT_EQ(ax() & 0xff, 0);
    call(0x21, 0x0800);
    EXPECT_EQ(ax() & 0xff, 0x3b);
    platform::pc::keyboardPut(testsupport::keyWord('k'));
    call(0x21, 0x0b00);
    EXPECT_EQ(ax() & 0xff, 0xff);
    call(0x21, 0x0100);
    EXPECT_EQ(ax() & 0xff, 'k');
    EXPECT_EQ(platform::pc::machine().text[0], 'k') << "the echo";
    // 0Ch empties what was typed ahead before it reads.
    platform::pc::keyboardPut(testsupport::keyWord('z'));
    testsupport::queueKeys(testsupport::typed("y"));
    call(0x21, 0x0c07);
    EXPECT_EQ(ax() & 0xff, 'y');
    testsupport::clearKeyQueue();
}

// 0Ah twice into the same buffer: each line stands alone (the count of the first call
// is not taken for the start of the second), backspace takes a character back, and
// the line stops one short of the buffer's size.
TEST_F(GuestFixture, BufferedInputStartsEachLineAfresh) {
    const uint32_t buf = (uint32_t(cpu().seg(DS)) << 4) + 0x300;
    m->write8(buf, 6);
    auto line = [&] {
        const uint8_t n = m->read8(buf + 1);
        std::string s;
        for (uint8_t i = 0; i <= n; ++i) s += char(m->read8(buf + 2 + i));
        return s;
    };
    testsupport::queueKeys(testsupport::typed("abx\b\r"));
    call(0x21, 0x0a00, 0, 0, 0x300);
    EXPECT_EQ(line(), "ab\r");
    testsupport::queueKeys(testsupport::typed("cdefghi\r"));
    call(0x21, 0x0a00, 0, 0, 0x300);
    EXPECT_EQ(line(), "cdefg\r") << "five characters and the CR fill six bytes";
    EXPECT_EQ(testsupport::keysLeft(), 0u);
    testsupport::clearKeyQueue();
}

// 29h parses a file name into an FCB: drive, name and extension in capitals, blanks
// after them; AL says 0 (plain), 1 (wildcards) or FFh (no such drive).
TEST_F(GuestFixture, ParseFileNameFillsTheFcb) {
    struct Case {
        const char* name;
        uint8_t al;  // the parsing options
        uint8_t result, drive;
        const char* fcbName;  // 11 characters
        uint16_t consumed;
    };
    const Case cases[] = {
        {"c:foo.bar rest", 0x01, 0, 3, "FOO     BAR", 9},
        {"  *.dat", 0x01, 1, 0, "????????DAT", 7},
        {"vcr?.e*", 0x00, 1, 0, "VCR?    E??", 7},
        {"q:x", 0x00, 0xff, 17, "X          ", 3},
        {"longername.txt", 0x00, 0, 0, "LONGERNATXT", 14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        text(0x200, c.name);
        cpu().setSeg(ES, cpu().seg(DS));
        cpu().setReg(DI, 0x400);
        cpu().setReg(platform::cpu::SI, 0x200);
        call(0x21, uint16_t(0x2900 | c.al));
        const uint32_t fcb = (uint32_t(cpu().seg(DS)) << 4) + 0x400;
        EXPECT_EQ(ax() & 0xff, c.result);
        EXPECT_EQ(m->read8(fcb), c.drive);
        std::string got;
        for (int i = 1; i <= 11; ++i) got += char(m->read8(fcb + uint32_t(i)));
        EXPECT_EQ(got, c.fcbName);
        EXPECT_EQ(cpu().reg(platform::cpu::SI), 0x200 + c.consumed);
    }
}

// 2Fh gives back the DTA exactly as 1Ah was given it; 4Eh and 4Fh clear AX when they
// find a file; 59h tells what the last error was.
TEST_F(GuestFixture, DtaSearchAndTheLastError) {
    testsupport::writeFile("ONE.DAT", "1");
    testsupport::writeFile("TWO.DAT", "22");
    cpu().setSeg(DS, 0x2000);
    call(0x21, 0x1a00, 0, 0, 0x0123);
    call(0x21, 0x2f00);
    EXPECT_EQ(cpu().seg(ES), 0x2000);
    EXPECT_EQ(cpu().reg(BX), 0x0123);
    EXPECT_FALSE(call(0x21, 0x4e00, 0, 0x0027, text(0x200, "*.DAT")).carry);
    EXPECT_EQ(ax(), 0);
    EXPECT_FALSE(call(0x21, 0x4f00).carry);
    EXPECT_EQ(ax(), 0);
    EXPECT_TRUE(call(0x21, 0x4f00).carry);
    EXPECT_EQ(ax(), 18);
    EXPECT_TRUE(call(0x21, 0x3d00, 0, 0, text(0x200, "NONE.DAT")).carry);
    call(0x21, 0x5900, 0);
    EXPECT_EQ(ax(), 2);
    EXPECT_EQ(cpu().reg(BX), 0x0803) << "not found; ask the user";
    EXPECT_EQ(cpu().reg(CX) >> 8, 2) << "on a block device";
    // 50h makes another PSP the current one.
    call(0x21, 0x5000, 0x2345);
    call(0x21, 0x6200);
    EXPECT_EQ(cpu().reg(BX), 0x2345);
}

// 57h gives a file's date and time and sets them.
TEST_F(GuestFixture, FileDateAndTime) {
    ASSERT_FALSE(call(0x21, 0x3c00, 0, 0, text(0x200, "STAMP.DAT")).carry);
    const uint16_t h = ax();
    // 1995-06-15 13:45:30
    const uint16_t date = (15 << 9) | (6 << 5) | 15, time = (13 << 11) | (45 << 5) | 15;
    EXPECT_FALSE(call(0x21, 0x5701, h, time, date).carry);
    EXPECT_FALSE(call(0x21, 0x5700, h).carry);
    EXPECT_EQ(cpu().reg(CX), time);
    EXPECT_EQ(cpu().reg(DX), date);
    EXPECT_TRUE(call(0x21, 0x5702, h).carry);
    EXPECT_EQ(ax(), 1);
    call(0x21, 0x3e00, h);
}

// 58h's strategies: first fit takes the lowest block that is large enough, best fit
// the smallest, last fit the top end of the highest.
TEST_F(GuestFixture, AllocationStrategies) {
    cpu().setSeg(ES, m->currentPsp());
    ASSERT_FALSE(call(0x21, 0x4a00, 0x100).carry);
    // Free blocks of 0x200 (low), 0x80 and the rest (high), kept apart by used ones.
    uint16_t blocks[4];
    for (uint16_t& b : blocks) {
        ASSERT_FALSE(call(0x21, 0x4800, &b == &blocks[0] ? 0x200 : 0x80).carry);
        b = ax();
    }
    cpu().setSeg(ES, blocks[0]);
    ASSERT_FALSE(call(0x21, 0x4900).carry);
    cpu().setSeg(ES, blocks[2]);
    ASSERT_FALSE(call(0x21, 0x4900).carry);
    struct Case {
        uint16_t strategy;
        uint16_t want;  // the block a request of 0x40 gets
    };
    const uint16_t top = kArenaEnd - 0x40;
    const Case cases[] = {{0, blocks[0]}, {1, blocks[2]}, {2, top}, {0x80, blocks[0]}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strategy);
        ASSERT_FALSE(call(0x21, 0x5801, c.strategy).carry);
        ASSERT_FALSE(call(0x21, 0x4800, 0x40).carry);
        EXPECT_EQ(ax(), c.want);
        cpu().setSeg(ES, ax());
        ASSERT_FALSE(call(0x21, 0x4900).carry);
    }
}

// The video BIOS as a DOS program finds it: the fonts in the ROM segment where 1130h
// and the vectors 1Fh and 43h point, a palette read into its memory, the equipment
// word of the monochrome mode, and a mode no VGA has left alone.
TEST_F(GuestFixture, VideoServicesInTheProgramsMemory) {
    using platform::cpu::BP;
    call(0x10, 0x0013);
    EXPECT_EQ(m->read16(0x43 * 4), 0x1e00) << "13h's font: 8 x 8";
    EXPECT_EQ(m->read16(0x43 * 4 + 2), kFontSegment);
    EXPECT_EQ(m->read16(0x1f * 4), 0x1e00 + 128 * 8) << "the upper half of the 8 x 8 font";
    call(0x10, 0x1130, 0x0200);
    EXPECT_EQ(cpu().seg(ES), kFontSegment);
    EXPECT_EQ(cpu().reg(BP), 0x1000);
    EXPECT_EQ(cpu().reg(CX), 8);
    const uint8_t* font14 = platform::pc::characterRom(14);
    for (uint32_t i = 0; i < 256 * 14; i += 97)
        EXPECT_EQ(m->read8((uint32_t(kFontSegment) << 4) + 0x1000 + i), font14[i]);
    call(0x10, 0x0012);
    EXPECT_EQ(m->read16(0x43 * 4), 0x0000) << "12h's font: 8 x 16";
    cpu().setSeg(ES, cpu().seg(DS));
    call(0x10, 0x1009, 0, 0, 0x300);
    EXPECT_EQ(m->read8((uint32_t(cpu().seg(DS)) << 4) + 0x300 + 6), 0x14) << "brown";
    call(0x10, 0x0007);
    call(0x11, 0);
    EXPECT_EQ(ax() & 0x30, 0x30) << "the monochrome display";
    m->write8(0xb0000, 'M');
    EXPECT_EQ(platform::pc::machine().text[0], 'M') << "mode 07h's text at B000h";
    call(0x10, 0x0042);
    EXPECT_EQ(platform::pc::machine().vga.mode, 0x07);
    call(0x10, 0x0003);
    call(0x11, 0);
    EXPECT_EQ(ax() & 0x30, 0x20);
}

// koven's own files are not there for the program, whatever the service; the names
// kept from change may be read, run and found, never created, written, deleted,
// renamed, given attributes or a new date.
TEST_F(GuestFixture, HiddenNamesAreNotThereKeptNamesNeverChange) {
    struct Lists {
        Lists() {
            hideFromGuests({"koven.*", "*.kov"});
            keepFromChange({"planets.exe"});
        }
        ~Lists() {
            hideFromGuests({});
            keepFromChange({});
        }
    } lists;
    testsupport::writeFile("koven.sav", "battle");
    testsupport::writeFile("planets.kov", "game aside");
    testsupport::writeFile("PLANETS.EXE", "MZ game");
    testsupport::writeFile("other.dat", "other");
    struct Case {
        const char* what;
        uint16_t ax;
        const char* name;
        int error;  // 0: it works
    };
    const Case cases[] = {
        {"open a hidden name", 0x3d00, "KOVEN.SAV", kFileNotFound},
        {"create one", 0x3c00, "koven.sav", kFileNotFound},
        {"create a new one", 0x3c00, "KOVEN.NEW", kFileNotFound},
        {"delete one", 0x4100, "PLANETS.KOV", kFileNotFound},
        {"its attributes", 0x4300, "planets.kov", kFileNotFound},
        {"find it", 0x4e00, "KOVEN.SAV", kFileNotFound},
        {"read a kept name", 0x3d00, "PLANETS.EXE", 0},
        {"its attributes", 0x4300, "planets.exe", 0},
        {"find it", 0x4e00, "PLANETS.EXE", 0},
        {"create it", 0x3c00, "planets.exe", kAccessDenied},
        {"delete it", 0x4100, "PLANETS.EXE", kAccessDenied},
        {"set its attributes", 0x4301, "PLANETS.EXE", kAccessDenied},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what + std::string(" ") + c.name);
        const Flags f = call(0x21, c.ax, 0, 0, text(0x200, c.name));
        EXPECT_EQ(f.carry, c.error != 0);
        if (c.error) {
            EXPECT_EQ(ax(), c.error);
        }
    }
    // A rename from or to a kept name, or to a hidden one.
    cpu().setSeg(ES, cpu().seg(DS));
    const std::pair<const char*, const char*> renames[] = {
        {"PLANETS.EXE", "GAME.EXE"}, {"OTHER.DAT", "PLANETS.EXE"}, {"OTHER.DAT", "KOVEN.SAV"}};
    for (const auto& [from, to] : renames) {
        SCOPED_TRACE(std::string(from) + " to " + to);
        cpu().setReg(DI, text(0x300, to));
        EXPECT_TRUE(call(0x21, 0x5600, 0, 0, text(0x200, from)).carry);
    }
    // Opened for writing, it reads and refuses every write, a cut included, and a
    // new date.
    for (const uint16_t open : {0x3d01, 0x3d02}) {
        SCOPED_TRACE(open);
        ASSERT_FALSE(call(0x21, open, 0, 0, text(0x200, "C:\\PLANETS.EXE")).carry);
        const uint16_t h = ax();
        ASSERT_FALSE(call(0x21, 0x3f00, h, 2, 0x300).carry);
        EXPECT_EQ(ax(), 2);
        for (const uint16_t n : {4, 0}) {
            EXPECT_TRUE(call(0x21, 0x4000, h, n, 0x300).carry);
            EXPECT_EQ(ax(), kAccessDenied);
        }
        EXPECT_TRUE(call(0x21, 0x5701, h, 0, 0x2121).carry);
        EXPECT_EQ(ax(), kAccessDenied);
        call(0x21, 0x3e00, h);
    }
    // Find-first lists neither hidden name.
    cpu().setSeg(DS, 0x2000);
    call(0x21, 0x1a00, 0, 0, 0x0080);
    std::vector<std::string> found;
    bool carry = call(0x21, 0x4e00, 0, 0, text(0x200, "*.*")).carry;
    while (!carry) {
        found.push_back(m->readStringForTest(0x2000, 0x80 + 0x1e));
        carry = call(0x21, 0x4f00).carry;
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"OTHER.DAT", "PLANETS.EXE"}));
    EXPECT_EQ(testsupport::snapshot("."),
              (std::map<std::string, std::string>{{"PLANETS.EXE", "MZ game"},
                                                  {"koven.sav", "battle"},
                                                  {"other.dat", "other"},
                                                  {"planets.kov", "game aside"}}));
}

// Devices are never files on disk, a name DOS could not hold is error 3 rather than
// cut, the FCB services answer FFh, a link is listed as itself and a full disk takes
// what fits.
TEST_F(GuestFixture, DevicesNamesFcbsLinksAndAFullDiskAsDosHasThem) {
    for (const char* device : {"NUL", "nul.txt", "Clock$", "C:\\PRN.DAT", "aux", "CON"}) {
        SCOPED_TRACE(device);
        ASSERT_FALSE(call(0x21, 0x3d02, 0, 0, text(0x200, device)).carry);
        const uint16_t h = ax();
        ASSERT_FALSE(call(0x21, 0x4000, h, 0, 0x300).carry);
        ASSERT_FALSE(call(0x21, 0x3e00, h).carry);
        ASSERT_FALSE(call(0x21, 0x3c00, 0, 0, text(0x200, device)).carry);
        ASSERT_FALSE(call(0x21, 0x3e00, ax()).carry);
    }
    const std::string longName(128, 'A');
    for (const std::string& name :
         {std::string("ABCDEFGHI.DAT"), std::string("A.DATA"), std::string("A.B.C"), longName}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(call(0x21, 0x3c00, 0, 0, text(0x200, name)).carry);
        EXPECT_EQ(ax(), kPathNotFound);
    }
    for (uint16_t fcb : {0x0f00, 0x1600, 0x1300, 0x1500}) {
        SCOPED_TRACE(fcb);
        text(0x200,
             "\x01"
             "FCBFILE DAT");
        call(0x21, fcb, 0, 0, 0x200);
        EXPECT_EQ(ax() & 0xff, 0xff);
    }
    EXPECT_TRUE(testsupport::snapshot(".").empty()) << "a device or a name was made a file";

    // The link's own entry: its size is its target's name, not the target's.
    ASSERT_EQ(::symlink("/etc/passwd", "link.dat"), 0);
    cpu().setSeg(DS, 0x2000);
    call(0x21, 0x1a00, 0, 0, 0x0080);
    ASSERT_FALSE(call(0x21, 0x4e00, 0, 0, text(0x200, "LINK.DAT")).carry);
    EXPECT_EQ(m->ram().word(0x20000 + 0x80 + 0x1a), std::strlen("/etc/passwd"));
    EXPECT_EQ(m->ram().word(0x20000 + 0x80 + 0x1c), 0);

    // A disk with room for four bytes more: a write of ten puts four, without an error.
    ASSERT_FALSE(call(0x21, 0x3c00, 0, 0, text(0x200, "FULL.DAT")).carry);
    const uint16_t h = ax();
    struct rlimit was {};
    ::getrlimit(RLIMIT_FSIZE, &was);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = was;
    small.rlim_cur = 4;
    ::setrlimit(RLIMIT_FSIZE, &small);
    const Flags f = call(0x21, 0x4000, h, 10, 0x300);
    const uint16_t put = ax();
    ::setrlimit(RLIMIT_FSIZE, &was);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(f.carry);
    EXPECT_EQ(put, 4);
    call(0x21, 0x3e00, h);
    EXPECT_EQ(testsupport::readFile("FULL.DAT").size(), 4u);
}

TEST_F(GuestFixture, ExitEndsWithTheCode) {
    call(0x21, 0x4c03);
    EXPECT_TRUE(m->exited());
    EXPECT_EQ(m->exitCode(), 3);
}

TEST_F(GuestFixture, Function00EndsWithCodeZero) {
    call(0x21, 0x0000);
    EXPECT_TRUE(m->exited());
    EXPECT_EQ(m->exitCode(), 0);
}

}  // namespace
