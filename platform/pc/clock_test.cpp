#include "platform/pc/clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/pc/cost.h"
#include "platform/pc/machine.h"
#include "platform/pc/timer.h"

namespace pc = platform::pc;

namespace {

// What a tick's handler saw of a drawing thread: the latest virtual time it drew at.
std::atomic<uint64_t> drawnAt{0};
std::atomic<int> ticksSeen{0};
std::atomic<int> drawnPastTheTick{0};

void watchingHandler() {
    ++ticksSeen;
    // This tick's time is the next after the ones fired so far.
    if (drawnAt.load() >= pc::tickDueNs(pc::ticksFired() + 1)) ++drawnPastTheTick;
}

// A thread that draws without pause (charging the drawing cost) at a high factor on a
// busy host: each tick's handler must still see only what was drawn before its time.
TEST(Clock, NoDrawingPassesATickBeforeItsHandlersRan) {
    pc::createMachine(1000);
    pc::setVector(pc::kTimerTickVector, watchingHandler);
    pc::startTimer();
    std::thread drawer([] {
        pc::joinClock();
        const uint64_t end = pc::clockNowNs() + 3'000'000'000ull;
        while (pc::clockNowNs() < end) {
            drawnAt.store(pc::clockNowNs());
            pc::chargeCost(20000);
        }
        pc::settleCost();
        pc::leaveClock();
    });
    // Other work on the host takes the CPU from the timer thread now and then.
    std::atomic<bool> busy{true};
    std::vector<std::thread> hogs;
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
        hogs.emplace_back([&busy] {
            while (busy.load()) {
            }
        });
    drawer.join();
    busy = false;
    for (auto& h : hogs) h.join();
    pc::stopTimer();
    pc::setVector(pc::kTimerTickVector, pc::biosTimerTickHandler);
    EXPECT_GE(ticksSeen.load(), 50);
    EXPECT_EQ(drawnPastTheTick.load(), 0);
}

// At max a thread that waits for time lets the clock jump: a minute of virtual delays
// passes to the nanosecond, with every tick of it counted.
TEST(Clock, AtMaxWaitingCostsNoWallTime) {
    pc::createMachine(pc::kMaxClockFactor, true);
    pc::startTimer();
    uint64_t start = 0, end = 0, firstTick = 0, lastTick = 0;
    uint32_t countBefore = 0, countAfter = 0;
    std::thread program([&] {
        pc::joinClock();
        start = pc::clockNowNs();
        firstTick = pc::ticksFired();
        countBefore = pc::tickCount();
        for (int i = 0; i < 600; ++i) pc::delayMs(100);
        end = pc::clockNowNs();
        lastTick = pc::ticksFired();
        countAfter = pc::tickCount();
        pc::leaveClock();
    });
    program.join();
    pc::stopTimer();
    EXPECT_EQ(end - start, 60'000'000'000ull);
    uint64_t due = 0;
    for (uint64_t n = firstTick + 1; pc::tickDueNs(n) <= end; ++n) ++due;
    EXPECT_EQ(lastTick - firstTick, due);
    EXPECT_EQ(countAfter - countBefore, due);
    // Only jumps land on every deadline to the nanosecond: paced at factor 1000 each
    // delay would end a little after its deadline.
}

// A delay after a drawing counts from the drawing's end: the virtual time drawn is
// all paid, however much of it was still owed when the delay began (one wait for
// both, exact at max).
TEST(Clock, ADelayAfterDrawingStartsWhereTheDrawingEnds) {
    pc::createMachine(pc::kMaxClockFactor, true);
    pc::startTimer();
    const uint64_t drawn[] = {0, 50, 1'000'000, 70'000'000, 250'000'000};
    std::vector<uint64_t> took;
    std::thread program([&] {
        pc::joinClock();
        for (uint64_t ns : drawn) {
            const uint64_t start = pc::clockNowNs();
            for (uint64_t left = ns; left > 0; left -= std::min<uint64_t>(left, 50'000))
                pc::chargeCost(uint32_t(std::min<uint64_t>(left, 50'000)));
            pc::delayMs(100);
            took.push_back(pc::clockNowNs() - start);
        }
        pc::leaveClock();
    });
    program.join();
    pc::stopTimer();
    ASSERT_EQ(took.size(), std::size(drawn));
    for (size_t i = 0; i < took.size(); ++i) EXPECT_EQ(took[i], drawn[i] + 100'000'000) << drawn[i];
}

// With nobody taking part in the clock there is nothing to skip for: max keeps the
// fastest pace instead of racing through time.
TEST(Clock, AtMaxWithoutParticipantsTimeKeepsAPace) {
    pc::createMachine(pc::kMaxClockFactor, true);
    pc::startTimer();
    const auto wallStart = std::chrono::steady_clock::now();
    const uint64_t start = pc::clockNowNs();
    pc::waitUntilNs(start + 200'000'000);
    const auto wall = std::chrono::steady_clock::now() - wallStart;
    pc::stopTimer();
    EXPECT_GE(wall, std::chrono::microseconds(150));
}

// A child's place counts as running from its reservation until its release, so the
// clock cannot jump while the child starts or ends.
TEST(Clock, AReservedChildPlaceHoldsTheClockUntilReleased) {
    pc::createMachine(pc::kMaxClockFactor, true);
    pc::startTimer();
    const int place = pc::reserveChildPlace();
    ASSERT_GE(place, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the keeper takes note
    const uint64_t held = pc::clockNowNs();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(pc::clockNowNs(), held);
    pc::releaseChildPlace(place);
    // Released, and nobody else takes part: time goes on at the fastest pace.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (pc::clockNowNs() == held && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    pc::stopTimer();
    EXPECT_GT(pc::clockNowNs(), held);
}

}  // namespace
