/*
 * Exercises the tick handlers, the tick count, the virtual clock, the drawing cost, the speaker
 * log and the shutdown request. The machine tests run headless with a clock factor, the virtual
 * time that passes per unit of real time, so 2 virtual seconds at factor 100 take about 20 ms. The
 * handler and midnight tests make their ticks by direct calls, and the rate test alone starts the
 * timer thread. Upper bounds on real time are wide, because a busy host can lengthen a sleep.
 */
#include "platform/pc/timer.h"
#include "platform/pc/clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/pc/cost.h"
#include "platform/pc/io.h"
#include "platform/pc/machine.h"
#include "platform/pc/runstate.h"
#include "platform/pc/speaker.h"
#include "tests/support/testsupport.h"

namespace pc = platform::pc;

namespace {

std::vector<int> calls;
// Set before chainingHandler is installed; while it is null the chain call does nothing.
pc::InterruptHandler previous = nullptr;
void firstHandler() {
    calls.push_back(1);
}
void chainingHandler() {
    pc::callInterrupt(previous);
    calls.push_back(2);
}

TEST(Timer, InstalledHandlerChainsToThePreviousFirst) {
    testsupport::useHeadlessMachine(100);
    EXPECT_EQ(pc::getVector(pc::kTimerTickVector), &pc::biosTimerTickHandler);
    pc::setVector(pc::kTimerTickVector, firstHandler);
    previous = pc::getVector(pc::kTimerTickVector);
    pc::setVector(pc::kTimerTickVector, chainingHandler);
    calls.clear();
    uint32_t before = pc::tickCount();
    pc::timerTick();
    EXPECT_EQ(pc::tickCount(), before + 1);
    EXPECT_EQ(calls, (std::vector<int>{1, 2}));
    // The vectors are process-wide, so without this the chaining handler would stay on 1Ch after
    // the test.
    pc::setVector(pc::kTimerTickVector, pc::biosTimerTickHandler);
}

TEST(Timer, MidnightRollsTheCountOver) {
    testsupport::useHeadlessMachine(100);
    pc::biosPoke(0x70, 0);
    // One tick short of the day's 0x1800b0, so the next tick gives 0 and sets the rollover flag at
    // 70h.
    pc::biosPokeLong(0x6c, 0x1800af);
    pc::timerTick();
    EXPECT_EQ(pc::tickCount(), 0u);
    EXPECT_EQ(pc::biosPeek(0x70), 1);

    // Ticks counted in a batch (an idle machine's) land where one by one would.
    const struct {
        uint32_t before;
        uint64_t ticks;
        uint32_t after;
        uint8_t rolledOver;
    } batches[] = {
        {5, 100, 105, 0},
        {0x1800a0, 0x10, 0, 1},
        {0x1800a0, 0x20, 0x10, 1},
        {0x1800af, 0x1800b0 + 3, 2, 1},
    };
    // The last batch is a whole day and 3 ticks: from 0x1800af, the 3 ticks pass midnight and end
    // at 2.
    for (const auto& b : batches) {
        SCOPED_TRACE(b.before);
        // Cleared for each case, since advanceTickCount sets the flag and does not clear it.
        pc::biosPoke(0x70, 0);
        pc::biosPokeLong(0x6c, b.before);
        pc::advanceTickCount(b.ticks);
        EXPECT_EQ(pc::tickCount(), b.after);
        EXPECT_EQ(pc::biosPeek(0x70), b.rolledOver);
    }
}

TEST(Timer, TicksPerVirtualSecondAtTwoClockFactors) {
    for (uint32_t factor : {10u, 100u}) {
        SCOPED_TRACE(factor);
        testsupport::useHeadlessMachine(factor);
        pc::startTimer();
        // Let the thread settle onto its schedule, then count over 5 virtual seconds.
        std::this_thread::sleep_for(std::chrono::nanoseconds(pc::realNanosFor(200000000)));
        uint32_t firstTicks = pc::tickCount();
        uint64_t firstNs = pc::clockNowNs();
        std::this_thread::sleep_for(std::chrono::nanoseconds(pc::realNanosFor(5000000000)));
        uint32_t ticks = pc::tickCount() - firstTicks;
        double seconds = double(pc::clockNowNs() - firstNs) / 1e9;
        pc::stopTimer();
        // Five virtual seconds hold about 91 ticks, so one tick more or less moves the rate by
        // only about 0.2.
        EXPECT_NEAR(ticks / seconds, pc::kTicksPerSecond, 1.5);
    }
}

TEST(Timer, DelayWaitsOnTheVirtualClock) {
    testsupport::useHeadlessMachine(100);
    auto start = std::chrono::steady_clock::now();
    uint64_t v = pc::clockNowNs();
    pc::delayMs(2000);
    auto real = std::chrono::steady_clock::now() - start;
    EXPECT_GE(pc::clockNowNs() - v, 2000000000u);
    EXPECT_GE(real, std::chrono::milliseconds(19));
    EXPECT_LT(real, std::chrono::milliseconds(500));
}

TEST(Cost, DrawingDebtIsSleptOffOnTheVirtualClock) {
    testsupport::useHeadlessMachine(10);
    // Settles earlier debt, so that the timing covers just the charges below.
    pc::settleCost();
    auto start = std::chrono::steady_clock::now();
    // 300 ms of virtual drawing time at factor 10: about 30 ms real.
    for (int i = 0; i < 1000; ++i) pc::chargeCost(300000);
    pc::settleCost();
    auto real = std::chrono::steady_clock::now() - start;
    EXPECT_GE(real, std::chrono::milliseconds(28));
    EXPECT_LT(real, std::chrono::milliseconds(300));
}

TEST(Speaker, ToneLogKeepsSoundAndSilence) {
    testsupport::useHeadlessMachine(100);
    // The log belongs to the process, so tones from earlier tests would upset the size checked
    // below.
    pc::clearToneLog();
    pc::sound(1000);
    EXPECT_EQ(pc::machine().speaker.on.load(), 1u);
    EXPECT_EQ(pc::machine().speaker.hz.load(), 1000u);
    pc::nosound();
    EXPECT_EQ(pc::machine().speaker.on.load(), 0u);
    ASSERT_EQ(pc::toneLog().size(), 2u);
    EXPECT_EQ(pc::toneLog()[0].hz, 1000u);
    EXPECT_EQ(pc::toneLog()[1].hz, 0u);
    EXPECT_LE(pc::toneLog()[0].virtualNs, pc::toneLog()[1].virtualNs);
}

void endWithCodePlusTen(int code) {
    // The added 10 shows that the ending went through the terminator; checkpoint's own exit would
    // give the plain code.
    _exit(code + 10);
}

TEST(RunStateDeathTest, FirstShutdownRequestWinsAtTheCheckpoint) {
    // The block runs in a child process, as it ends by exiting. Code 13 is 3 + 10: the second
    // request finds the first one stored and changes nothing, where 15 would mean that it had won.
    EXPECT_EXIT(
        {
            pc::setTerminator(endWithCodePlusTen);
            pc::checkpoint();  // nothing asked: returns
            pc::requestShutdown(3);
            pc::requestShutdown(5);
            pc::checkpoint();
        },
        ::testing::ExitedWithCode(13), "");
}

}  // namespace
