/*
 * Checks the modelled VGA from the program's side: values go in through ports and memory calls,
 * and the planes, latches, palette, DAC and frame counter are compared with results worked by
 * hand. The fixture sets a BIOS graphics mode on a headless machine. The write tests keep the
 * order the adapter needs: fill the planes directly, read the byte to load the latches, program
 * the registers, write, then compare the four planes. The last two tests check the bounds of text
 * memory and of the BIOS data area instead.
 */
#include <gtest/gtest.h>

#include <array>

#include "platform/bios/bios.h"
#include "platform/pc/io.h"
#include "platform/pc/machine.h"
#include "tests/support/testsupport.h"

namespace pc = platform::pc;

namespace {

class Vga : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::useHeadlessMachine(1000);
        pc::machine().frameShown.store(1);  // as a window does: the frames are counted
        platform::bios::Registers r;
        // Function 00h is in AH and mode 12h in AL: 640 x 480 in 16 colours, the planar layout the
        // write tests work on.
        r.ax = 0x0012;
        platform::bios::int10(r);
    }
    // A word sent to the index port fills the index register from its low byte and the data
    // register from its high byte: gc(8, 0x0f) sends 0x0f08.
    static void gc(uint8_t index, uint8_t value) {
        pc::portOutWord(0x3ce, uint16_t(value << 8 | index));
    }
    static void putPlanes(uint16_t offset, std::array<uint8_t, 4> bytes) {
        for (int p = 0; p < 4; ++p) pc::machine().vga.planes[p][offset] = bytes[p];
    }
    static std::array<uint8_t, 4> planesAt(uint16_t offset) {
        std::array<uint8_t, 4> r;
        for (int p = 0; p < 4; ++p) r[p] = pc::machine().vga.planes[p][offset];
        return r;
    }
};

// In setReset, enableSetReset and mapMask bit p stands for plane p. rotateFunction has the rotate
// count in bits 0 to 2 and the function above it: 0x19 is XOR after a rotation by one.
struct WriteCase {
    const char* name;
    uint8_t setReset, enableSetReset, rotateFunction, bitMask, mapMask;
    std::array<uint8_t, 4> latch;  // also what the planes hold before the write
    uint8_t cpu;
    std::array<uint8_t, 4> planes;
};

// For a plane the CPU byte is rotated, replaced by Set/Reset where enabled, combined with the
// latch, then mixed with the latch by Bit Mask; Map Mask decides whether it is stored. With XOR
// under a bit mask, plane 2 gives 0xff ^ 0x0f = 0xf0; mask 0x81 takes 0x80 from that and 0x0e from
// the latch, so 0x8e.
TEST_F(Vga, WriteModeZeroCombinesEverythingPerPlane) {
    const WriteCase cases[] = {
        {"cpu byte replaces", 0, 0, 0x00, 0xff, 0x0f, {1, 2, 3, 4}, 0xa5, {0xa5, 0xa5, 0xa5, 0xa5}},
        {"set/reset in all planes",
         0x05,
         0x0f,
         0x00,
         0xff,
         0x0f,
         {1, 2, 3, 4},
         0x3c,
         {0xff, 0x00, 0xff, 0x00}},
        {"set/reset in two planes only",
         0x01,
         0x03,
         0x00,
         0xff,
         0x0f,
         {0, 0, 0, 0},
         0x3c,
         {0xff, 0x00, 0x3c, 0x3c}},
        {"bit mask keeps latch bits",
         0x0f,
         0x0f,
         0x00,
         0x0f,
         0x0f,
         {0xaa, 0xaa, 0xaa, 0x55},
         0,
         {0xaf, 0xaf, 0xaf, 0x5f}},
        {"and with latch",
         0,
         0,
         0x08,
         0xff,
         0x0f,
         {0xf0, 0x0f, 0xff, 0x00},
         0x3c,
         {0x30, 0x0c, 0x3c, 0x00}},
        {"or with latch",
         0,
         0,
         0x10,
         0xff,
         0x0f,
         {0xf0, 0x0f, 0xff, 0x00},
         0x3c,
         {0xfc, 0x3f, 0xff, 0x3c}},
        {"xor with latch from set/reset",
         0x0a,
         0x0f,
         0x18,
         0xff,
         0x0f,
         {0xf0, 0x0f, 0xff, 0x00},
         0,
         {0xf0, 0xf0, 0xff, 0xff}},
        {"xor under a bit mask",
         0x0f,
         0x0f,
         0x18,
         0x81,
         0x0f,
         {0xff, 0x00, 0x0f, 0xf0},
         0,
         {0x7e, 0x81, 0x8e, 0x71}},
        {"map mask leaves planes alone",
         0,
         0,
         0x00,
         0xff,
         0x05,
         {0x11, 0x22, 0x33, 0x44},
         0x77,
         {0x77, 0x22, 0x77, 0x44}},
        {"rotate right", 0, 0, 0x03, 0xff, 0x0f, {0, 0, 0, 0}, 0x81, {0x30, 0x30, 0x30, 0x30}},
        {"rotate before the function",
         0,
         0,
         0x19,
         0xff,
         0x0f,
         {0xff, 0, 0, 0},
         0x01,
         {0x7f, 0x80, 0x80, 0x80}},
        {"set/reset ignores rotate",
         0x0f,
         0x0f,
         0x04,
         0xff,
         0x0f,
         {0, 0, 0, 0},
         0x12,
         {0xff, 0xff, 0xff, 0xff}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        putPlanes(100, c.latch);
        pc::videoRead(100);  // loads the latches
        gc(0, c.setReset);
        gc(1, c.enableSetReset);
        gc(3, c.rotateFunction);
        gc(8, c.bitMask);
        // Map Mask is sequencer register 2, behind another port pair. All five registers are set
        // anew here, so no case depends on the one before it.
        pc::portOutWord(0x3c4, uint16_t(c.mapMask << 8 | 2));
        pc::videoWrite(100, c.cpu);
        EXPECT_EQ(planesAt(100), c.planes);
    }
}

TEST_F(Vga, ReadLoadsAllLatchesAndReturnsTheSelectedPlane) {
    putPlanes(7, {0x11, 0x22, 0x33, 0x44});
    for (uint8_t map = 0; map < 4; ++map) {
        gc(4, map);
        EXPECT_EQ(pc::videoRead(7), 0x11 * (map + 1));
        EXPECT_EQ(pc::machine().vga.latch[0], 0x11);
        EXPECT_EQ(pc::machine().vga.latch[3], 0x44);
    }
    // A write with Bit Mask 0 writes the latches back: a copy from offset 7 to 9.
    gc(8, 0x00);
    // Offset 9 is not read first, because a read there would replace the latches that are to be
    // copied.
    pc::videoWrite(9, 0xff);
    EXPECT_EQ(planesAt(9), (std::array<uint8_t, 4>{0x11, 0x22, 0x33, 0x44}));
}

// The write modes a graphics library of the time uses besides 0: 1 copies the
// latches, 2 takes a colour, 3 masks Set/Reset by the rotated byte.
TEST_F(Vga, WriteModesOneToThree) {
    struct Case {
        const char* name;
        uint8_t mode, setReset, rotateFunction, bitMask;
        uint8_t cpu;
        std::array<uint8_t, 4> planes;
    };
    const std::array<uint8_t, 4> latch{0x0f, 0xf0, 0x3c, 0xc3};
    // Mode 3 ANDs the rotated byte with Bit Mask. In the last case 0x02 turned right by one is
    // 0x01, which passes 0x0f, so just bit 0 comes from Set/Reset and latch 0x3c becomes 0x3d.
    const Case cases[] = {
        {"mode 1: the latches", 1, 0x00, 0x00, 0x00, 0x55, {0x0f, 0xf0, 0x3c, 0xc3}},
        {"mode 2: colour 5 under the mask", 2, 0x00, 0x00, 0xf0, 0x05, {0xff, 0x00, 0xfc, 0x03}},
        {"mode 2: colour with XOR", 2, 0x00, 0x18, 0xff, 0x01, {0xf0, 0xf0, 0x3c, 0xc3}},
        {"mode 3: set/reset through the byte", 3, 0x0a, 0x00, 0xff, 0x81, {0x0e, 0xf1, 0x3c, 0xc3}},
        {"mode 3: rotated byte", 3, 0x0f, 0x01, 0x0f, 0x02, {0x0f, 0xf1, 0x3d, 0xc3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        putPlanes(100, latch);
        pc::videoRead(100);  // loads the latches
        gc(0, c.setReset);
        gc(3, c.rotateFunction);
        gc(5, c.mode);
        gc(8, c.bitMask);
        pc::videoWrite(100, c.cpu);
        EXPECT_EQ(planesAt(100), c.planes);
    }
    gc(5, 0);
}

// Read mode 1: where the planes match the compare colour, for the planes that count.
TEST_F(Vga, ReadModeOneComparesColours) {
    putPlanes(7, {0xff, 0x0f, 0x00, 0x33});
    gc(5, 0x08);
    gc(2, 0x03);  // colour 3: planes 0 and 1 set, 2 and 3 clear
    gc(7, 0x0f);
    EXPECT_EQ(pc::videoRead(7), 0x0c);  // bits 2, 3: ff,0f,00 and 33 has them clear
    gc(7, 0x03);                        // only planes 0 and 1 count
    // Without plane 3 its 0x33 no longer rules out bits 0 and 1, so 0x0c grows to 0x0f.
    EXPECT_EQ(pc::videoRead(7), 0x0f);
    gc(5, 0);
    gc(7, 0);
}

TEST_F(Vga, WordWriteIsTwoByteWrites) {
    gc(1, 0x0f);
    gc(0, 0x03);
    // With Set/Reset enabled in all planes the zero word only triggers the writes, and colour 3
    // must fill both bytes.
    pc::videoWriteWord(200, 0);
    EXPECT_EQ(planesAt(200), (std::array<uint8_t, 4>{0xff, 0xff, 0, 0}));
    EXPECT_EQ(planesAt(201), (std::array<uint8_t, 4>{0xff, 0xff, 0, 0}));
}

TEST_F(Vga, AttributeControllerFlipFlopAndOverscan) {
    pc::portIn(0x3da);
    pc::portOut(0x3c0, 5);
    pc::portOut(0x3c0, 0x2a);
    EXPECT_EQ(pc::machine().vga.attrPalette[5], 0x2a);
    // An index written, then 3DAh read: the next write is an index again.
    pc::portOut(0x3c0, 2);
    pc::portIn(0x3da);
    pc::portOut(0x3c0, 7);
    pc::portOut(0x3c0, 0x09);
    EXPECT_EQ(pc::machine().vga.attrPalette[7], 0x09);
    // Had the read of 3DAh not reset the flip-flop, 7 would have been stored here as the data of
    // index 2.
    EXPECT_EQ(pc::machine().vga.attrPalette[2], 0x02);
    pc::portOut(0x3c0, 0x31);  // overscan, with the palette address source bit
    pc::portOut(0x3c0, 0x04);
    EXPECT_EQ(pc::machine().vga.overscan, 0x04);
}

TEST_F(Vga, DacTakesThreeSixBitComponentsAndAdvances) {
    uint32_t before = pc::machine().frameGeneration.load();
    pc::portOut(0x3c8, 255);
    // 0xff is cut to six bits, 0x3f. The first three values fill entry 255, the next three entry
    // 0.
    for (uint8_t v : {0xff, 1, 2, 3, 4, 5}) pc::portOut(0x3c9, v);
    EXPECT_EQ(pc::machine().vga.dac[255][0], 0x3f);
    EXPECT_EQ(pc::machine().vga.dac[255][2], 2);
    EXPECT_EQ(pc::machine().vga.dac[0][0], 3);  // the index wrapped
    EXPECT_EQ(pc::machine().vga.dac[0][2], 5);
    EXPECT_GT(pc::machine().frameGeneration.load(), before);
    pc::portOut(0x3c7, 0);
    EXPECT_EQ(pc::portIn(0x3c9), 3);
    EXPECT_EQ(pc::portIn(0x3c9), 4);
    EXPECT_EQ(pc::portIn(0x3c9), 5);
}

TEST_F(Vga, OnlyChangingWritesBumpTheFrameGeneration) {
    pc::videoRead(300);
    pc::videoWrite(300, 0);  // the planes hold 0 already
    // Sampled after the setup write, so it does not matter whether that one counted.
    uint32_t before = pc::machine().frameGeneration.load();
    pc::videoWrite(300, 0);
    EXPECT_EQ(pc::machine().frameGeneration.load(), before);
    pc::videoWrite(300, 1);
    EXPECT_GT(pc::machine().frameGeneration.load(), before);
}

TEST_F(Vga, TextMemoryOutsideTheSegmentIsIgnored) {
    pc::textPokeWord(0x7ffe, 0x1e41);
    EXPECT_EQ(pc::textPeekWord(0x7ffe), 0x1e41);
    pc::textPoke(0x8000, 0x55);
    EXPECT_EQ(pc::textPeek(0x8000), 0);
    // The low byte 0x43 lands on the last byte of the area; 0x42 would belong at 0x8000 and is
    // dropped.
    pc::textPokeWord(0x7fff, 0x4243);  // the half inside is written
    EXPECT_EQ(pc::textPeek(0x7fff), 0x43);
    EXPECT_EQ(pc::machine().text[0], 0x20);  // nothing wrapped round
}

TEST_F(Vga, DataAreaWordsAndLongs) {
    pc::biosPokeWord(0x1c, 0x1234);
    EXPECT_EQ(pc::biosPeek(0x1c), 0x34);
    EXPECT_EQ(pc::biosPeek(0x1d), 0x12);
    pc::biosPokeWord(0x41, 0xabcd);  // odd: two bytes
    EXPECT_EQ(pc::biosPeekWord(0x41), 0xabcd);
    // The low word comes first, so the high word 0x0001 is found two bytes up, at 0x6e.
    pc::biosPokeLong(0x6c, 0x00010203);
    EXPECT_EQ(pc::biosPeekWord(0x6e), 0x0001);
    EXPECT_EQ(pc::biosPeekLong(0x6c), 0x00010203u);
    pc::biosPokeWord(0xff, 0xffff);  // the half beyond the area is dropped
    EXPECT_EQ(pc::biosPeek(0xff), 0xff);
    EXPECT_EQ(pc::biosPeek(0x100), 0);
}

}  // namespace
