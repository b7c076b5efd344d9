#include "platform/guest/timer.h"

#include <gtest/gtest.h>

namespace {

using platform::dos::IntervalTimer;

// A channel as programs drive it: the reload in two bytes, a latched count read low
// then high while the count runs on, 0 as 65536.
TEST(IntervalTimer, ReloadLatchAndCount) {
    IntervalTimer t;
    constexpr uint64_t kBudget = 65536;  // a count a instruction
    EXPECT_FALSE(t.write(2, 0x34));
    EXPECT_TRUE(t.write(2, 0x12)) << "both bytes are there";
    EXPECT_EQ(t.channels[2].reload, 0x1234);
    EXPECT_EQ(t.toneHz(), platform::dos::kPitHz / 0x1234);
    EXPECT_EQ(t.channels[0].count(1, kBudget), 65535) << "a reload of 0 counts 65536";
    t.control(0x00, 100, kBudget);  // latch channel 0
    const uint8_t low = t.read(0, 5000, kBudget);
    const uint8_t high = t.read(0, 6000, kBudget);
    EXPECT_EQ(uint16_t(low | high << 8), 65536 - 100) << "the latched count, not the running one";
    EXPECT_EQ(t.read(0, 200, kBudget), uint8_t(65536 - 200)) << "the latch is gone";
    t.control(0x36, 0, kBudget);  // channel 0, low then high: the next byte read is low
    EXPECT_EQ(t.read(0, 0x1ff, kBudget), uint8_t(65536 - 0x1ff));
    t.control(0xc0, 0, kBudget);  // the 8254's read-back: nothing
}

}  // namespace
