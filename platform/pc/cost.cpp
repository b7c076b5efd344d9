// The drawing speed. Each access adds its virtual cost to the calling thread's
// position on the clock; the thread waits for virtual time to catch up only once the
// debt is worth a couple of milliseconds of real time, or would carry it past the next
// tick: a tick's handlers must see what was drawn before it and nothing drawn after.
// So the accounting costs an add and a compare per access, and the waits are few.
#include "platform/pc/cost.h"

#include <algorithm>

#include "platform/pc/clock.h"
#include "platform/pc/machine.h"

namespace platform::pc {

const uint32_t kVideoAccessCostNs = 50;
const uint32_t kPortWriteCostNs = 5800;

namespace {

constexpr int64_t kSliceRealNs = 2000000;  // real time owed before a wait
// A late wake-up is credited, but never more than this, so that a stalled thread
// does not draw the next seconds at full speed.
constexpr int64_t kMaxCreditRealNs = 20000000;

thread_local bool based = false;     // the debt counts from base
thread_local uint64_t base = 0;      // virtual ns
thread_local int64_t debt = 0;       // virtual ns drawn since base
thread_local int64_t threshold = 0;  // debt at which the thread waits; 0 until the first access

int64_t factor() {
    if (!haveMachine()) return 1;
    return std::max<int64_t>(1, machine().clockFactor);
}

// The next point at which the thread waits: a slice of real time, but never past the
// next tick.
void placeThreshold() {
    uint64_t limit = base + uint64_t(kSliceRealNs * factor());
    if (clockInLockStep()) limit = std::min(limit, tickDueNs(ticksFired() + 1));
    threshold = std::max<int64_t>(int64_t(limit) - int64_t(base), 1);
}

void payDebt() {
    if (!haveMachine()) return;
    uint64_t now = clockNowNs();
    if (!based) {
        based = true;
        base = now;
        placeThreshold();
        if (debt < threshold) return;
    }
    uint64_t target = base + uint64_t(std::max<int64_t>(debt, 0));
    waitUntilNs(target);
    now = clockNowNs();
    base = std::max<uint64_t>(target, now - std::min<uint64_t>(now, kMaxCreditRealNs * factor()));
    debt = 0;
    placeThreshold();
}

}  // namespace

void chargeCost(uint32_t virtualNs) {
    debt += virtualNs;
    if (debt >= threshold) [[unlikely]] {
        if (inTickHandlers()) {
            // An interrupt handler runs in no time of its own.
            debt = 0;
            return;
        }
        payDebt();
    }
}

uint64_t takeDrawingEndNs() {
    const uint64_t end = based && debt > 0 && !inTickHandlers() ? base + uint64_t(debt) : 0;
    // Idle time follows: an overshoot is not credited to later drawing.
    based = false;
    debt = 0;
    threshold = 0;
    return end;
}

void settleCost() {
    if (const uint64_t end = takeDrawingEndNs()) waitUntilNs(end);
}

}  // namespace platform::pc
