/*
 * Keys go in through keyboardPut and come back out through int 16h, so writer and reader are
 * checked against the same head and tail words in the BIOS data area. Some tests set those words
 * or the buffer pointers directly to reach the wrap and damaged-pointer cases without typing many
 * keys first.
 */
#include "platform/pc/keyboard.h"

#include <gtest/gtest.h>

#include "platform/bios/bios.h"
#include "platform/pc/io.h"
#include "platform/pc/machine.h"
#include "tests/support/testsupport.h"

namespace pc = platform::pc;
using platform::bios::Registers;

namespace {

class Keyboard : public ::testing::Test {
  protected:
    void SetUp() override { testsupport::useHeadlessMachine(1000); }
    static uint16_t readKey() {
        Registers r;
        r.ax = 0x0000;
        platform::bios::int16(r);
        return r.ax;
    }
    // The zero flag is set when no key waits, so word means something only when this returns true.
    static bool peekKey(uint16_t& word) {
        Registers r;
        r.ax = 0x0100;
        platform::bios::int16(r);
        word = r.ax;
        return !r.zero;
    }
};

TEST_F(Keyboard, TailWrapsAtTheEndOfTheBuffer) {
    // Start near the end, as after many keys.
    pc::biosPokeWord(pc::kKbdHead, 0x3a);
    // Equal head and tail mean an empty buffer. From 3Ah the three keys land at 3Ah, 3Ch and,
    // after the wrap, 1Eh, which leaves the tail at 20h.
    pc::biosPokeWord(pc::kKbdTail, 0x3a);
    for (uint16_t k : {0x1e61, 0x3062, 0x2e63}) ASSERT_TRUE(pc::keyboardPut(k));
    EXPECT_EQ(pc::biosPeekWord(pc::kKbdTail), 0x20);
    EXPECT_EQ(pc::biosPeekWord(0x1e), 0x2e63);
    EXPECT_EQ(readKey(), 0x1e61);
    EXPECT_EQ(readKey(), 0x3062);
    EXPECT_EQ(pc::biosPeekWord(pc::kKbdHead), 0x1e);  // the head wrapped as well
    EXPECT_EQ(readKey(), 0x2e63);
}

TEST_F(Keyboard, NextSlotWrapsAndRepairs) {
    struct Case {
        const char* what;
        uint16_t startPtr, endPtr, offset, next;
    };
    // In the last case the odd start 3Fh rejects both pointers, so 1Eh and 3Eh apply and 3Ch + 2
    // reaches the end and wraps.
    const Case cases[] = {
        {"inside", 0x1e, 0x3e, 0x20, 0x22},
        {"the last slot wraps", 0x1e, 0x3e, 0x3c, 0x1e},
        {"a moved buffer", 0x40, 0x60, 0x5e, 0x40},
        {"below the buffer", 0x40, 0x60, 0x1e, 0x40},
        {"damaged pointers count as the standard ones", 0x3f, 0x1e, 0x3c, 0x1e},
    };
    for (const Case& c : cases) {
        pc::biosPokeWord(pc::kKbdStartPtr, c.startPtr);
        pc::biosPokeWord(pc::kKbdEndPtr, c.endPtr);
        EXPECT_EQ(pc::nextKeySlot(c.offset), c.next) << c.what;
    }
    // The pointers live in the machine, not in the test, so the standard bounds are put back.
    pc::biosPokeWord(pc::kKbdStartPtr, pc::kKbdBufferStart);
    pc::biosPokeWord(pc::kKbdEndPtr, pc::kKbdBufferEnd);
}

// A sixteenth key would move the tail onto the head, which reads as empty, so one of the 16 slots
// stays unused.
TEST_F(Keyboard, FullBufferDropsTheSixteenthKeyWithABeep) {
    uint32_t beeps = pc::machine().speaker.beepRequests.load();
    for (uint16_t i = 0; i < 15; ++i) ASSERT_TRUE(pc::keyboardPut(uint16_t(0x100 + i)));
    EXPECT_EQ(pc::machine().speaker.beepRequests.load(), beeps);
    EXPECT_FALSE(pc::keyboardPut(0x0f09));
    EXPECT_EQ(pc::machine().speaker.beepRequests.load(), beeps + 1);
    for (uint16_t i = 0; i < 15; ++i) EXPECT_EQ(readKey(), 0x100 + i);
    uint16_t word;
    EXPECT_FALSE(peekKey(word));  // the dropped key never arrives
}

TEST_F(Keyboard, ExtendedKeysKeepCharacterZero) {
    ASSERT_TRUE(pc::keyboardPut(uint16_t(pc::scan::kDown << 8)));
    uint16_t word = 0;
    EXPECT_TRUE(peekKey(word));
    EXPECT_EQ(word, 0x5000);
    EXPECT_TRUE(peekKey(word));  // a peek leaves the key waiting
    EXPECT_EQ(readKey(), 0x5000);
    EXPECT_FALSE(peekKey(word));
}

// Shifted pairs share a scan code: 'a' and 'A' both give 1Eh, '1' and '!' both 02h. 82h lies
// outside the ASCII table and gets scan code 0.
TEST_F(Keyboard, KeyWordsOfCharacters) {
    struct Case {
        uint8_t c;
        uint16_t word;
    } cases[] = {{'a', 0x1e61}, {'A', 0x1e41}, {'1', 0x0231}, {'!', 0x0221}, {' ', 0x3920},
                 {'~', 0x297e}, {'/', 0x352f}, {13, 0x1c0d},  {27, 0x011b},  {0x82, 0x0082}};
    for (const auto& c : cases) EXPECT_EQ(pc::keyWordForChar(c.c), c.word) << int(c.c);
}

}  // namespace
