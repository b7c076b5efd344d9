// The timer: interrupt vectors, the tick thread and the virtual clock.
#include "platform/pc/timer.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/pc/cost.h"
#include "platform/pc/io.h"
#include "platform/pc/machine.h"
#include "platform/pc/runstate.h"

namespace platform::pc {

namespace {

constexpr uint16_t kTickCount = 0x6c, kRollover = 0x70;
constexpr uint32_t kTicksPerDay = 0x1800b0;
constexpr int64_t kTickPeriodNs = int64_t(65536.0 / 1193182.0 * 1e9);  // 54925 us

std::atomic<InterruptHandler> vectors[256];

struct VectorsInit {
    VectorsInit() { vectors[kTimerTickVector].store(biosTimerTickHandler); }
} vectorsInit;

void sleepUntil(int64_t t) {
    timespec ts{time_t(t / 1000000000), long(t % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
}

uint32_t factor() {
    return std::max<uint32_t>(1, machine().clockFactor);
}

std::atomic<bool> timerRunning{false};
std::thread* timerThread = nullptr;  // never destroyed: outlives static destructors

void tickOnce() {
    uint32_t count = biosPeekLong(kTickCount) + 1;
    if (count >= kTicksPerDay) {
        count = 0;
        biosPoke(kRollover, 1);
    }
    biosPokeLong(kTickCount, count);
    callInterrupt(getVector(kTimerTickVector));
}

void timerLoop() {
    // Tick n is due at origin + n periods / factor. The origin moves when the clock
    // factor changes, so the ticks already made stay where they were.
    uint32_t f = factor();
    int64_t origin = machine().clockOriginNs;
    int64_t n = (monotonicNanos() - origin) * f / kTickPeriodNs + 1;
    while (timerRunning.load(std::memory_order_acquire)) {
        int64_t due = origin + n * kTickPeriodNs / f;
        int64_t now = monotonicNanos();
        if (now - due > 1000000000) {
            // Stopped for a long while (a debugger, a suspended process): go on from
            // now rather than firing the missed ticks in a burst.
            origin = now - n * kTickPeriodNs / f;
            due = now;
        }
        sleepUntil(due);
        if (!timerRunning.load(std::memory_order_acquire)) break;
        tickOnce();
        ++n;
        uint32_t nf = factor();
        if (nf != f) {
            origin = due - n * kTickPeriodNs / nf;
            f = nf;
        }
    }
}

}  // namespace

InterruptHandler getVector(uint8_t vector) {
    return vectors[vector].load();
}

void setVector(uint8_t vector, InterruptHandler handler) {
    vectors[vector].store(handler);
}

void callInterrupt(InterruptHandler handler) {
    if (handler) handler();
}

void biosTimerTickHandler() {}

int64_t monotonicNanos() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

uint32_t tickCount() {
    return biosPeekLong(kTickCount);
}

uint64_t virtualNanos() {
    const MachineBlock& m = machine();
    int64_t real = monotonicNanos() - m.clockOriginNs;
    return uint64_t(std::max<int64_t>(real, 0)) * std::max<uint32_t>(1, m.clockFactor);
}

uint64_t realNanosFor(uint64_t virtualNs) {
    return virtualNs / factor();
}

void delayMs(uint32_t ms) {
    settleCost();  // the drawing before the delay is on the screen first
    uint64_t end = virtualNanos() + uint64_t(ms) * 1000000;
    constexpr uint64_t kSliceNs = 50000000;
    for (;;) {
        checkpoint();
        uint64_t now = virtualNanos();
        if (now >= end) break;
        uint64_t real =
            std::min<uint64_t>(std::max<uint64_t>(realNanosFor(end - now), 1), kSliceNs);
        sleepUntil(monotonicNanos() + int64_t(real));
    }
}

void timerTick() {
    tickOnce();
}

void startTimer() {
    if (timerRunning.exchange(true)) return;
    timerThread = new std::thread(timerLoop);
}

void stopTimer() {
    if (!timerRunning.exchange(false)) return;
    if (timerThread) {
        if (timerThread->get_id() != std::this_thread::get_id()) {
            timerThread->join();
            delete timerThread;
        } else {
            timerThread->detach();
        }
        timerThread = nullptr;
    }
}

}  // namespace platform::pc
