// Over the machine's timer: tick n is due at n periods of virtual time.
#include "platform/dos/guest_clock.h"

#include <time.h>

#include <algorithm>

#include "platform/pc/runstate.h"
#include "platform/pc/timer.h"

namespace platform::dos::guestclock {

namespace {
constexpr double kPeriodNs = 1e9 / kTicksPerSecond;
}

uint64_t ticksFired() {
    // Rounds down, so 2.9 periods of virtual time count as 2 ticks.
    return uint64_t(double(pc::virtualNanos()) / kPeriodNs);
}

void waitForTick(uint64_t n) {
    const uint64_t due = uint64_t(double(n) * kPeriodNs);
    for (;;) {
        pc::checkpoint();
        const uint64_t now = pc::virtualNanos();
        if (now >= due) return;
        // At most 50 ms a round, so a long wait keeps reaching the checkpoint: 120 ms takes at
        // least three sleeps.
        const uint64_t real = std::clamp<uint64_t>(pc::realNanosFor(due - now), 1, 50000000);
        timespec ts{time_t(real / 1000000000), long(real % 1000000000)};
        // A signal may cut this short; the loop then reads the clock again.
        nanosleep(&ts, nullptr);
    }
}

void setThreadAccounted(bool) {}

uint64_t nowNs() {
    return pc::virtualNanos();
}

}  // namespace platform::dos::guestclock
