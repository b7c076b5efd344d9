#include "platform/guest/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

using namespace platform::dos;

TEST(ProgramKind, ReadFromTheFirstBytes) {
    struct Case {
        std::string head;
        uint64_t size;
        ProgramKind kind;
    };
    const Case cases[] = {
        {"\x7f"
         "ELF",
         20000, ProgramKind::native},
        {"#!/bin/sh", 40, ProgramKind::native},
        {"MZ\x10\x00"s, 900000, ProgramKind::exe},
        {"ZM\x10\x00"s, 3000, ProgramKind::exe},
        {"\xb4\x4c\xcd\x21", 4, ProgramKind::com},
        {"\xe9\x00\x00"s, 65280, ProgramKind::com},
        {"\xe9\x00\x00"s, 65281, ProgramKind::none},  // too big for a .COM
        {"", 0, ProgramKind::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        EXPECT_EQ(programKind(c.head, c.size), c.kind);
    }
}

struct DosImage : ::testing::Test {
    std::vector<uint8_t> bytes = std::vector<uint8_t>(kGuestMemorySize, 0);
    GuestRam ram{bytes.data()};
    void SetUp() override { arenaInit(ram); }
    uint8_t mcbType(uint16_t block) { return bytes[(block - 1u) << 4]; }
    uint16_t mcbOwner(uint16_t block) { return ram.word(((block - 1u) << 4) + 1); }
    uint16_t mcbSize(uint16_t block) { return ram.word(((block - 1u) << 4) + 3); }
};

TEST_F(DosImage, ArenaAllocatesFreesAndResizes) {
    const uint16_t all = uint16_t(kArenaEnd - kArenaStart - 1);
    EXPECT_EQ(arenaLargest(ram), all);
    uint16_t a = 0, b = 0, largest = 0;
    ASSERT_EQ(arenaAllocate(ram, 0x100, 0x1234, a, largest), 0);
    EXPECT_EQ(a, kArenaStart + 1);
    EXPECT_EQ(mcbType(a), 'M');
    EXPECT_EQ(mcbOwner(a), 0x1234);
    ASSERT_EQ(arenaAllocate(ram, 0x200, 0x1234, b, largest), 0);
    EXPECT_EQ(b, a + 0x101);
    EXPECT_EQ(arenaLargest(ram), all - 0x302);

    // More than there is: error 8 and the largest block.
    uint16_t c = 0;
    EXPECT_EQ(arenaAllocate(ram, 0xffff, 0x1234, c, largest), kNotEnoughMemory);
    EXPECT_EQ(largest, all - 0x302);

    // Growing into the free space after it, failing past it with what it could have.
    EXPECT_EQ(arenaResize(ram, b, 0x1000, largest), 0);
    EXPECT_EQ(mcbSize(b), 0x1000);
    EXPECT_EQ(arenaResize(ram, a, 0x200, largest), kNotEnoughMemory);
    EXPECT_EQ(largest, 0x100);
    EXPECT_EQ(arenaResize(ram, a, 0x80, largest), 0);
    EXPECT_EQ(arenaResize(ram, 0x5555, 0x10, largest), kBadBlock);

    // Freed blocks join their free neighbours again.
    EXPECT_EQ(arenaFree(ram, b), 0);
    EXPECT_EQ(arenaFree(ram, b), kBadBlock);
    arenaFreeOwner(ram, 0x1234);
    EXPECT_EQ(arenaLargest(ram), all);
    EXPECT_EQ(mcbType(kArenaStart + 1), 'Z');
}

// An .EXE of our own making: a header of 2 paragraphs with 2 relocations, an image of
// 40 bytes, data appended after the image that the loader must leave alone.
std::string makeExe(uint16_t minAlloc, uint16_t maxAlloc) {
    std::string f(32 + 40 + 8, '\0');
    auto put = [&](size_t at, uint16_t v) {
        f[at] = char(v & 0xff);
        f[at + 1] = char(v >> 8);
    };
    f[0] = 'M';
    f[1] = 'Z';
    put(2, 32 + 40);  // the header's size covers header and image only
    put(4, 1);
    put(6, 2);
    put(8, 2);
    put(0x0a, minAlloc);
    put(0x0c, maxAlloc);
    put(0x0e, 0x0003);  // SS
    put(0x10, 0x0100);  // SP
    put(0x14, 0x0010);  // IP
    put(0x16, 0x0001);  // CS
    put(0x18, 0x1c);
    put(0x1c, 0x0004);  // relocation at 0000:0004
    put(0x1e, 0x0000);
    // The second relocation at 0001:0002 = image offset 12h; the table is at 1Ch..23h.
    put(0x20, 0x0002);
    put(0x22, 0x0001);
    put(32 + 0x04, 0x0005);  // words that hold segments 5 and 7 of the image
    put(32 + 0x12, 0x0007);
    std::memcpy(&f[32 + 40], "APPENDED", 8);
    return f;
}

// A chain that does not end (a block naming itself, one that wraps round past FFFFh,
// one running past A000h, a type that is neither M nor Z): every service answers
// error 7 at once, as DOS does, and none loops.
TEST_F(DosImage, BrokenChainsAreError7ForEveryService) {
    struct Case {
        const char* what;
        uint8_t type;
        uint16_t size;
    };
    const Case cases[] = {
        {"names itself", 'M', 0xffff},  // seg + 1 + FFFFh wraps to seg
        {"wraps round", 'M', 0xfff0},       {"past the top", 'M', 0x9f00},
        {"last past the top", 'Z', 0x9f00}, {"neither M nor Z", 'X', 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        arenaInit(ram);
        uint16_t a = 0, b = 0, largest = 0;
        ASSERT_EQ(arenaAllocate(ram, 0x10, 0x1234, a, largest), 0);
        ASSERT_EQ(arenaAllocate(ram, 0x10, 0x1234, b, largest), 0);
        bytes[(b - 1u) << 4] = c.type;
        ram.setWord(((b - 1u) << 4) + 3, c.size);
        EXPECT_FALSE(arenaIntact(ram));
        uint16_t seg = 0;
        EXPECT_EQ(arenaAllocate(ram, 1, 0x1234, seg, largest), kArenaTrashed);
        EXPECT_EQ(arenaResize(ram, a, 0x20, largest), kArenaTrashed);
        EXPECT_EQ(arenaFree(ram, a), kArenaTrashed);
        EXPECT_EQ(arenaAllocateAt(ram, 0x5000, 1, 0x1234), kArenaTrashed);
        EXPECT_EQ(arenaFreeOwner(ram, 0x1234), kArenaTrashed);
        EXPECT_EQ(arenaLargest(ram), 0);
        LoadedProgram p;
        EXPECT_EQ(loadProgram(ram, std::string_view("\xc3", 1), ProgramKind::com, "C:\\A.COM", "",
                              0x1234, p),
                  kArenaTrashed);
        EXPECT_EQ(mcbOwner(a), 0x1234);  // nothing was changed
    }
}

TEST_F(DosImage, LoadsAnExeWithItsRelocationsPspAndEnvironment) {
    LoadedProgram p;
    ASSERT_EQ(
        loadProgram(ram, makeExe(0x40, 0xffff), ProgramKind::exe, "C:\\VCR.EXE", "QUIET 1", 0, p),
        0);
    EXPECT_EQ(p.psp, kProgramSegment);
    const uint16_t image = uint16_t(p.psp + 0x10);
    EXPECT_EQ(p.cs, image + 1);
    EXPECT_EQ(p.ip, 0x10);
    EXPECT_EQ(p.ss, image + 3);
    EXPECT_EQ(p.sp, 0x100);
    const uint32_t base = uint32_t(image) << 4;
    EXPECT_EQ(ram.word(base + 0x04), image + 5);
    EXPECT_EQ(ram.word(base + 0x12), image + 7);
    EXPECT_NE(std::memcmp(&bytes[base + 40], "APPENDED", 8), 0) << "appended data was loaded";

    const uint32_t psp = uint32_t(p.psp) << 4;
    EXPECT_EQ(bytes[psp], 0xcd);
    EXPECT_EQ(bytes[psp + 1], 0x20);
    EXPECT_EQ(ram.word(psp + kPspTopSegment), kArenaEnd) << "maxalloc FFFFh takes it all";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&bytes[psp + 0x80]), 10), "\x08 QUIET 1\r");
    EXPECT_EQ(bytes[psp + 0x18], 1);  // standard input, output and error are open
    EXPECT_EQ(bytes[psp + 0x18 + 5], 0xff);

    const uint32_t env = uint32_t(ram.word(psp + kPspEnvironment)) << 4;
    const std::string expected =
        std::string("COMSPEC=C:\\COMMAND.COM\0PATH=C:\\\0\0\x01\0C:\\VCR.EXE\0", 45);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(&bytes[env]), expected.size()), expected);
    EXPECT_EQ(mcbOwner(ram.word(psp + kPspEnvironment)), p.psp);
}

TEST_F(DosImage, LoadFailures) {
    LoadedProgram p;
    EXPECT_EQ(loadProgram(ram, makeExe(0xa000, 0xffff), ProgramKind::exe, "C:\\A.EXE", "", 0, p),
              kNotEnoughMemory);
    EXPECT_EQ(arenaLargest(ram), kArenaEnd - kArenaStart - 1) << "nothing is left allocated";
    EXPECT_EQ(loadProgram(ram, "MZ\x01", ProgramKind::exe, "C:\\A.EXE", "", 0, p), kBadFormat);
    std::string badTable = makeExe(0, 0xffff);
    badTable[6] = char(0x40);  // 64 relocations: the table runs past the file
    EXPECT_EQ(loadProgram(ram, badTable, ProgramKind::exe, "C:\\A.EXE", "", 0, p), kBadFormat);
}

TEST_F(DosImage, LoadsAComAt100hWithAZeroOnItsStack) {
    LoadedProgram p;
    const std::string com = "\xb4\x4c\xcd\x21";
    ASSERT_EQ(loadProgram(ram, com, ProgramKind::com, "C:\\T.COM", "", 0, p), 0);
    EXPECT_EQ(p.cs, p.psp);
    EXPECT_EQ(p.ss, p.psp);
    EXPECT_EQ(p.ip, 0x100);
    EXPECT_EQ(p.sp, 0xfffe);
    const uint32_t psp = uint32_t(p.psp) << 4;
    EXPECT_EQ(std::memcmp(&bytes[psp + 0x100], com.data(), 4), 0);
    EXPECT_EQ(ram.word(psp + 0xfffe), 0);
    EXPECT_EQ(bytes[psp + 0x80], 0) << "an empty command tail";
    EXPECT_EQ(bytes[psp + 0x81], 0x0d);
    // As DOS gives it: the largest free block, up to the top of memory.
    EXPECT_EQ(ram.word(psp + kPspTopSegment), kArenaEnd);
}

// A .COM started by a program that left less than 64 KiB free gets what there is, its
// stack at the top of it.
TEST_F(DosImage, AComInASmallBlockHasItsStackAtTheBlocksTop) {
    uint16_t seg = 0, largest = 0;
    ASSERT_EQ(
        arenaAllocate(ram, uint16_t(kArenaEnd - kArenaStart - 1 - 0x800), 0x0100, seg, largest), 0);
    LoadedProgram p;
    ASSERT_EQ(loadProgram(ram, "\xc3", ProgramKind::com, "C:\\T.COM", "", 0x0100, p), 0);
    const uint32_t psp = uint32_t(p.psp) << 4;
    const uint16_t top = ram.word(psp + kPspTopSegment);
    EXPECT_LT(top - p.psp, 0x1000);
    EXPECT_EQ(p.sp, uint16_t((top - p.psp) * 16 - 2));
}

}  // namespace
