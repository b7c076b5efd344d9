// The timer: 1193182 / 65536 ticks a second of virtual time, made by the timer
// thread, which keeps the machine's clock (clock.h). Each tick advances the count at
// 0040:006Ch and calls the handler on vector 1Ch.
#pragma once

#include <time.h>

#include <cstdint>

namespace platform::pc {

using InterruptHandler = void (*)();

constexpr uint8_t kTimerTickVector = 0x1c;
constexpr double kTicksPerSecond = 1193182.0 / 65536.0;

// Interrupt vectors (1Ch is the one the machine calls; others are only stored).
InterruptHandler getVector(uint8_t vector);
void setVector(uint8_t vector, InterruptHandler handler);
// True while a handler other than the BIOS's own is on vector 1Ch.
bool tickHooked();
// Calls a handler as an interrupt call, the way a handler chains to the previous one.
void callInterrupt(InterruptHandler handler);
// The BIOS's own 1Ch handler: it does nothing.
void biosTimerTickHandler();

// The tick count at 0040:006Ch.
uint32_t tickCount();

// Real time, CLOCK_MONOTONIC in nanoseconds (the same clock in every process).
int64_t monotonicNanos();
// Nanoseconds (0 or more) as a timespec, for the sleeps and waits of the host.
constexpr timespec timespecFromNs(int64_t ns) {
    return timespec{time_t(ns / 1000000000), long(ns % 1000000000)};
}

// The timer thread of a machine's owner; a child program on a parent's machine has
// none: the count it reads is the parent's.
void startTimer();
// One tick as the timer thread makes it: count, midnight rollover, vector 1Ch.
void timerTick();
// Only the count and the midnight rollover, for ticks nobody hooked (one, or many at
// once: an idle machine counts its ticks in batches).
void advanceTickCount(uint64_t ticks = 1);
void stopTimer();

}  // namespace platform::pc
