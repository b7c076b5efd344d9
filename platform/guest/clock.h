// The machine clock as a DOS program on the CPU sees it: the one place that talks
// to the machine's timer, so the guest's run loop reads as ticks and waits.
#pragma once

#include <cstdint>

namespace platform::dos::guestclock {

constexpr double kTicksPerSecond = 1193182.0 / 65536.0;

uint64_t ticksFired();
// Waits until tick n has fired (its handlers ran); ends the program in order when
// a shutdown is asked for meanwhile.
void waitForTick(uint64_t n);
// The calling thread's time is counted by its own work (an emulated CPU).
void setThreadAccounted(bool accounted);
// Waits until a key is placed after the keyboard's event count was seen.
void waitForKey(uint32_t seenKeyEvents);

}  // namespace platform::dos::guestclock
