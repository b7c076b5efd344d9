// The drawing speed. Each access adds its virtual cost to a debt of the calling
// thread; the debt is slept off only once it is worth a couple of milliseconds of
// real time, so that the accounting costs an add and a compare per access and the
// sleeps are few. What a sleep overshoots is credited to the next slice.
#include "platform/pc/cost.h"

#include <time.h>

#include <algorithm>

#include "platform/pc/machine.h"
#include "platform/pc/runstate.h"
#include "platform/pc/timer.h"

namespace platform::pc {

const uint32_t kVideoAccessCostNs = 50;
const uint32_t kPortWriteCostNs = 5800;

namespace {

constexpr int64_t kSliceRealNs = 2000000;  // real time owed before a sleep
// A late wake-up is credited, but never more than this, so that a stalled thread
// does not draw the next seconds at full speed.
constexpr int64_t kMaxCreditRealNs = 20000000;

thread_local int64_t debt = 0;       // virtual ns, negative when ahead
thread_local int64_t threshold = 0;  // virtual ns; 0 until the first access asks

int64_t factor() {
    if (!haveMachine()) return 1;
    return std::max<int64_t>(1, machine().clockFactor);
}

// Sleeps off the whole debt, crediting an overshoot.
void sleepDebt() {
    int64_t f = factor();
    threshold = kSliceRealNs * f;
    if (debt <= 0) return;
    int64_t real = debt / f;
    int64_t start = monotonicNanos();
    timespec ts{time_t(real / 1000000000), long(real % 1000000000)};
    clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
    int64_t slept = monotonicNanos() - start;
    debt -= slept * f;
    debt = std::max(debt, -kMaxCreditRealNs * f);
}

void payDebt() {
    threshold = kSliceRealNs * factor();
    if (debt < threshold) return;
    sleepDebt();
    checkpoint();
}

}  // namespace

void chargeCost(uint32_t virtualNs) {
    debt += virtualNs;
    if (debt >= threshold) [[unlikely]]
        payDebt();
}

void settleCost() {
    sleepDebt();
    // Idle time follows: an overshoot is not credited to later drawing.
    debt = 0;
}

}  // namespace platform::pc
