// The timer: interrupt vectors and the tick thread, which keeps the machine's clock.
#include "platform/pc/timer.h"

#include <time.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "platform/pc/clock.h"
#include "platform/pc/data_area.h"
#include "platform/pc/io.h"
#include "platform/pc/machine.h"
#include "platform/pc/runstate.h"

namespace platform::pc {

namespace {

// Ticks in a day: 1573040, which at 1193182 / 65536 a second last 86400 seconds.
constexpr uint32_t kTicksPerDay = 0x1800b0;

std::atomic<InterruptHandler> vectors[256];

// Puts the BIOS handler on 1Ch during static initialisation; the other vectors start null, which
// callInterrupt skips.
struct VectorsInit {
    VectorsInit() { vectors[kTimerTickVector].store(biosTimerTickHandler); }
} vectorsInit;

std::atomic<bool> timerRunning{false};
std::thread* timerThread = nullptr;  // never destroyed: outlives static destructors

}  // namespace

void advanceTickCount(uint64_t ticks) {
    // Added in 64 bits, so that a count near the top of 32 bits does not wrap before the modulo:
    // 0x1800a0 + 0x20 is 0x1800c0, which leaves 0x10.
    uint64_t count = uint64_t(biosPeekLong(kBdaTickCount)) + ticks;
    if (count >= kTicksPerDay) {
        count %= kTicksPerDay;
        // Set to 1 however many midnights a batch crosses; it is not cleared here.
        biosPoke(kBdaTickRollover, 1);
    }
    biosPokeLong(kBdaTickCount, uint32_t(count));
}

InterruptHandler getVector(uint8_t vector) {
    return vectors[vector].load();
}

void setVector(uint8_t vector, InterruptHandler handler) {
    // The ticks before a new tick handler are not the new handler's to see.
    if (vector == kTimerTickVector && haveMachine()) tickHandlersChanging();
    vectors[vector].store(handler);
    if (vector == kTimerTickVector && haveMachine()) tickHandlersChanged();
}

bool tickHooked() {
    return vectors[kTimerTickVector].load() != biosTimerTickHandler;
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
    countTicksSoFar();
    return biosPeekLong(kBdaTickCount);
}

void timerTick() {
    advanceTickCount();
    callInterrupt(getVector(kTimerTickVector));
}

void startTimer() {
    // The exchange lets one caller through, so a second start while the timer runs makes no second
    // thread.
    if (timerRunning.exchange(true)) return;
    beginKeeping();
    timerThread = new std::thread(keepClock);
}

void stopTimer() {
    if (!timerRunning.exchange(false)) return;
    stopKeeping();
    if (timerThread) {
        // A thread cannot join itself, so a stop that comes from the timer thread, say out of a
        // tick handler, detaches it instead.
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
