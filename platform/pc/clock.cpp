// The machine's virtual clock and its keeper.
//
// Every thread that runs a program's code has a place in the machine block: running,
// or waiting (for a virtual deadline, a key, or something another place brings
// about). The keeper fires tick n only at its time, and a reader's virtual time never
// reaches tick n's time before tick n's handlers have run, so a program cannot draw
// past a tick its handlers have not seen. At factor max the keeper waits until no
// place runs, then moves virtual time straight to the earliest deadline.
//
// A place changes from waiting to running only through wakePlace, which counts it
// as running before it flips the state: the keeper, which jumps only when the count
// is zero, can never jump past a thread that is about to run.
#include "platform/pc/clock.h"

#include <linux/futex.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/pc/cost.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/runstate.h"
#include "platform/pc/timer.h"

namespace platform::pc {

namespace {

constexpr uint32_t kFree = 0, kRunning = 1, kWaiting = 2;
// How long a waiting thread sleeps at most before it looks for an orderly end.
constexpr int64_t kCheckRealNs = 50'000'000;
// A poll in a window waits at least this long, so a polling loop at a high factor
// does not wake for every tick.
constexpr int64_t kPollRealNs = 1'000'000;
// With no keeper there are no ticks to wait for: a poll waits a little real time.
constexpr int64_t kUnkeptPollRealNs = 2'000'000;
// Late by more than this (a debugger, a suspended process): go on from now rather
// than firing the missed ticks one after another.
constexpr int64_t kStallRealNs = 1'000'000'000;

thread_local int myPlace = -1;
thread_local bool handlersRunning = false;

std::atomic<bool> keeping{false};

ClockState& cs() {
    return machine().clock;
}

uint64_t factor() {
    return std::max<uint32_t>(1, machine().clockFactor);
}

void futexWait(std::atomic<uint32_t>& word, uint32_t value, int64_t timeoutNs) {
    timespec ts{time_t(timeoutNs / 1000000000), long(timeoutNs % 1000000000)};
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT, value,
            timeoutNs >= 0 ? &ts : nullptr, nullptr, 0);
}

void futexWake(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr,
            0);
}

void sleepUntilReal(int64_t t) {
    timespec ts{time_t(t / 1000000000), long(t % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
}

// The keeper wakes when the count of running places may have reached zero, or an
// accounted place stopped.
void notifyKeeper() {
    ClockState& c = cs();
    c.idleEvents.fetch_add(1);
    if (c.keeperWaiting.load()) futexWake(c.idleEvents);
}

// Counts the place as running first, then flips it, so the keeper never sees a
// waiting state with no count for a thread that is already awake.
bool wakePlace(int i) {
    ClockState& c = cs();
    ClockPlace& p = c.places[i];
    c.running.fetch_add(1);
    uint32_t expected = kWaiting;
    if (!p.state.compare_exchange_strong(expected, kRunning)) {
        if (c.running.fetch_sub(1) == 1) notifyKeeper();
        return false;
    }
    futexWake(p.state);
    return true;
}

void park(ClockPlace& p, uint64_t deadline, bool onKey) {
    p.deadline.store(deadline);
    p.wakeOnKey.store(onKey ? 1 : 0);
    p.state.store(kWaiting);
    if (cs().running.fetch_sub(1) == 1 || p.accounted.load()) notifyKeeper();
}

struct Snapshot {
    uint64_t anchorVirtual;
    int64_t anchorReal;
    uint64_t fired;
    bool jumping;
    bool kept;
};

Snapshot snapshot() {
    const ClockState& c = cs();
    Snapshot s;
    for (;;) {
        uint32_t seq = c.sequence.load(std::memory_order_acquire);
        if (seq & 1) continue;
        s.anchorVirtual = c.anchorVirtualNs.load(std::memory_order_acquire);
        s.anchorReal = c.anchorRealNs.load(std::memory_order_acquire);
        s.fired = c.fired.load(std::memory_order_acquire);
        s.jumping = c.jumping.load(std::memory_order_acquire) != 0;
        s.kept = c.kept.load(std::memory_order_acquire) != 0;
        if (c.sequence.load(std::memory_order_acquire) == seq) return s;
    }
}

void publish(uint64_t anchorVirtual, int64_t anchorReal, uint64_t fired, bool jumping) {
    ClockState& c = cs();
    c.sequence.fetch_add(1, std::memory_order_acq_rel);
    c.anchorVirtualNs.store(anchorVirtual, std::memory_order_release);
    c.anchorRealNs.store(anchorReal, std::memory_order_release);
    c.fired.store(fired, std::memory_order_release);
    c.jumping.store(jumping ? 1 : 0, std::memory_order_release);
    c.sequence.fetch_add(1, std::memory_order_acq_rel);
}

// Virtual time with no keeper (a test's machine): the wall clock times the factor.
uint64_t freeRunningNow() {
    const MachineBlock& m = machine();
    int64_t real = monotonicNanos() - m.clockOriginNs;
    return uint64_t(std::max<int64_t>(real, 0)) * factor();
}

uint64_t nowFrom(const Snapshot& s) {
    if (!s.kept) return freeRunningNow();
    if (s.jumping) return s.anchorVirtual;
    int64_t real = monotonicNanos() - s.anchorReal;
    uint64_t t = s.anchorVirtual + uint64_t(std::max<int64_t>(real, 0)) * factor();
    return std::min(t, tickDueNs(s.fired + 1) - 1);
}

// Real time to sleep before virtual time may have reached the deadline.
int64_t realUntil(uint64_t deadline, uint64_t now) {
    if (deadline <= now) return 0;
    uint64_t real = (deadline - now) / factor();
    return int64_t(std::min<uint64_t>(std::max<uint64_t>(real, 1000), kCheckRealNs));
}

// A thread without a place waits on the clock's advances or the wall clock. A thread
// with a place whose keeper has not started yet waits the same way, but only until
// the keeper runs: from then on it must park, or an accounted thread would hold the
// keeper for ever.
void waitWithoutPlace(uint64_t deadline) {
    for (;;) {
        checkpoint();
        uint32_t seen = cs().advances.load();
        uint64_t now = clockNowNs();
        if (now >= deadline) return;
        const bool kept = snapshot().kept;
        if (kept && myPlace >= 0) return;
        if (kept)
            futexWait(cs().advances, seen, realUntil(deadline, now));
        else
            sleepUntilReal(monotonicNanos() + realUntil(deadline, now));
    }
}

// Parks this thread's place until the deadline has come (or, with onKey, a key is
// placed after `seenKeys`). In lock-step the keeper wakes it; at a finite pace it also
// wakes itself when the wall clock says the deadline has come.
void waitInPlace(uint64_t deadline, bool onKey, uint32_t seenKeys) {
    ClockPlace& p = cs().places[myPlace];
    park(p, deadline, onKey);
    for (;;) {
        if (onKey && keyEventCount() != seenKeys) break;
        uint64_t now = clockNowNs();
        if (deadline != kNoDeadline && now >= deadline) break;
        int64_t sleep = deadline == kNoDeadline ? kCheckRealNs : realUntil(deadline, now);
        futexWait(p.state, kWaiting, sleep);
        if (p.state.load() != kWaiting) return;
        checkpoint();
    }
    wakePlace(myPlace);
}

uint64_t pollDeadline() {
    Snapshot s = snapshot();
    uint64_t next = tickDueNs(s.fired + 1);
    if (s.jumping) return next;
    // A poll in a window or at a finite pace waits at least a moment of real time.
    return std::max(next, nowFrom(s) + uint64_t(kPollRealNs) * factor());
}

// --- the keeper ---

bool anyAccountedRunning() {
    for (ClockPlace& p : cs().places)
        if (p.accounted.load() && p.state.load() == kRunning) return true;
    return false;
}

bool anyPlaceTaken() {
    for (ClockPlace& p : cs().places)
        if (p.state.load() != kFree) return true;
    return false;
}

// A place whose owner died without freeing it (killed) would hold the clock for ever.
void freeDeadPlaces() {
    ClockState& c = cs();
    for (ClockPlace& p : c.places) {
        if (p.state.load() == kFree) continue;
        pid_t owner = p.owner.load();
        if (owner <= 0 || kill(owner, 0) == 0 || errno != ESRCH) continue;
        if (p.state.exchange(kFree) == kRunning) c.running.fetch_sub(1);
    }
}

// Waits until the condition holds; false when asked to stop meanwhile.
template <typename Condition>
bool keeperAwait(Condition ready) {
    ClockState& c = cs();
    for (;;) {
        if (!keeping.load()) return false;
        uint32_t seen = c.idleEvents.load();
        c.keeperWaiting.store(1);
        if (ready()) {
            c.keeperWaiting.store(0);
            return true;
        }
        futexWait(c.idleEvents, seen, 10'000'000);
        c.keeperWaiting.store(0);
        if (c.idleEvents.load() == seen) freeDeadPlaces();
    }
}

// Wakes the places whose time has come at virtual time t.
void wakeDue(uint64_t t) {
    ClockState& c = cs();
    for (int i = 0; i < kClockPlaces; ++i) {
        ClockPlace& p = c.places[i];
        if (p.state.load() == kWaiting && p.deadline.load() <= t) wakePlace(i);
    }
    c.advances.fetch_add(1);
    futexWake(c.advances);
}

void fireTick(uint64_t n, int64_t real, bool jumping) {
    handlersRunning = true;
    timerTick();
    handlersRunning = false;
    // Only now may any program's time reach the tick: its handlers have seen the screen.
    publish(tickDueNs(n), real, n, jumping);
    wakeDue(tickDueNs(n));
}

// The earliest deadline of a waiting place, and whether every place waits.
uint64_t earliestDeadline() {
    uint64_t earliest = kNoDeadline;
    for (ClockPlace& p : cs().places)
        if (p.state.load() == kWaiting) earliest = std::min(earliest, p.deadline.load());
    return earliest;
}

}  // namespace

uint64_t tickDueNs(uint64_t n) {
    // 65536 / 1193182 s a tick, exactly, in integer arithmetic.
    return uint64_t((unsigned __int128)n * 65536000000000ull / 1193182ull);
}

uint64_t clockNowNs() {
    return nowFrom(snapshot());
}

uint64_t ticksFired() {
    return cs().fired.load(std::memory_order_acquire);
}

uint64_t realNanosFor(uint64_t virtualNs) {
    return virtualNs / factor();
}

void waitUntilNs(uint64_t deadline) {
    if (clockNowNs() >= deadline) return;
    if (myPlace < 0 || !snapshot().kept) waitWithoutPlace(deadline);
    while (clockNowNs() < deadline) {
        checkpoint();
        waitInPlace(deadline, false, 0);
    }
}

void waitForTick(uint64_t n) {
    waitUntilNs(tickDueNs(n));
}

void delayMs(uint32_t ms) {
    settleCost();  // the drawing before the delay is on the screen first
    waitUntilNs(clockNowNs() + uint64_t(ms) * 1000000);
}

void waitForKey(uint32_t seenKeyEvents) {
    if (myPlace < 0 || !snapshot().kept) return waitForKeyEvent(seenKeyEvents, kCheckRealNs);
    waitInPlace(kNoDeadline, true, seenKeyEvents);
}

void waitForKeyOrTick(uint32_t seenKeyEvents) {
    if (!snapshot().kept) return waitForKeyEvent(seenKeyEvents, kUnkeptPollRealNs);
    uint64_t deadline = pollDeadline();
    if (myPlace < 0) return waitForKeyEvent(seenKeyEvents, realUntil(deadline, clockNowNs()));
    waitInPlace(deadline, true, seenKeyEvents);
}

void wakeKeyWaiters() {
    if (!haveMachine()) return;
    ClockState& c = cs();
    for (int i = 0; i < kClockPlaces; ++i) {
        ClockPlace& p = c.places[i];
        if (p.wakeOnKey.load() && p.state.load() == kWaiting) wakePlace(i);
    }
}

void setThreadAccounted(bool accounted) {
    if (myPlace >= 0) cs().places[myPlace].accounted.store(accounted ? 1 : 0);
}

namespace {
int claimPlace() {
    ClockState& c = cs();
    for (int i = 0; i < kClockPlaces; ++i) {
        ClockPlace& p = c.places[i];
        uint32_t expected = kFree;
        c.running.fetch_add(1);
        if (p.state.compare_exchange_strong(expected, kRunning)) {
            p.owner.store(int32_t(getpid()));
            p.deadline.store(kNoDeadline);
            p.wakeOnKey.store(0);
            p.accounted.store(0);
            return i;
        }
        if (c.running.fetch_sub(1) == 1) notifyKeeper();
    }
    return -1;
}
}  // namespace

void joinClock() {
    if (myPlace >= 0 || !haveMachine()) return;
    if (const char* text = getenv(kClockPlaceVariable)) {
        int i = atoi(text);
        unsetenv(kClockPlaceVariable);  // a grandchild gets a place of its own
        if (isChildMachine() && i >= 0 && i < kClockPlaces &&
            cs().places[i].state.load() == kRunning) {
            myPlace = i;
            return;
        }
    }
    myPlace = claimPlace();
}

void leaveClock() {
    if (myPlace < 0) return;
    ClockState& c = cs();
    ClockPlace& p = c.places[myPlace];
    if (p.state.exchange(kFree) == kRunning && c.running.fetch_sub(1) == 1) notifyKeeper();
    myPlace = -1;
}

int reserveChildPlace() {
    if (!haveMachine()) return -1;
    return claimPlace();
}

void releaseChildPlace(int place) {
    if (place < 0 || place >= kClockPlaces) return;
    ClockState& c = cs();
    ClockPlace& p = c.places[place];
    p.accounted.store(0);
    if (p.state.exchange(kFree) == kRunning && c.running.fetch_sub(1) == 1) notifyKeeper();
}

ExternalWait::ExternalWait() : active_(myPlace >= 0) {
    if (active_) park(cs().places[myPlace], kNoDeadline, false);
}

ExternalWait::~ExternalWait() {
    if (active_) wakePlace(myPlace);
}

bool inTickHandlers() {
    return handlersRunning;
}

bool keeperRunning() {
    return keeping.load();
}

void stopKeeping() {
    keeping.store(false);
    if (haveMachine()) futexWake(cs().idleEvents);
}

void beginKeeping() {
    keeping.store(true);
}

void keepClock() {
    ClockState& c = cs();
    // Virtual time goes on from where it stands; ticks the machine had before its
    // keeper started are not fired after the fact.
    uint64_t start = clockNowNs();
    uint64_t n = ticksFired();
    while (tickDueNs(n + 1) <= start) ++n;
    publish(start, monotonicNanos(), n, false);
    c.kept.store(1);
    while (keeping.load()) {
        uint64_t due = tickDueNs(n + 1);
        if (c.jumpsAllowed.load() && anyPlaceTaken()) {
            if (!keeperAwait([&] { return c.running.load() <= 0 && !anyAccountedRunning(); }))
                break;
            if (anyPlaceTaken()) {
                uint64_t t = std::min(due, earliestDeadline());
                if (t < due) {
                    publish(std::max(t, snapshot().anchorVirtual), monotonicNanos(), n, true);
                    wakeDue(t);
                } else {
                    fireTick(++n, monotonicNanos(), true);
                }
                continue;
            }
        }
        // At the clock's pace: tick n is due at the anchor's real time plus its distance.
        Snapshot s = snapshot();
        int64_t dueReal = s.anchorReal + int64_t((due - std::min(due, s.anchorVirtual)) / factor());
        int64_t now = monotonicNanos();
        if (s.jumping) {
            // Leaving the jumps: pace from here.
            publish(s.anchorVirtual, now, n, false);
            continue;
        }
        if (now - dueReal > kStallRealNs) dueReal = now;
        sleepUntilReal(dueReal);
        if (!keeping.load()) break;
        if (!keeperAwait([] { return !anyAccountedRunning(); })) break;
        fireTick(++n, dueReal, false);
    }
    // Nothing keeps the clock now: virtual time follows the wall clock from here on.
    uint64_t end = clockNowNs();
    machine().clockOriginNs = monotonicNanos() - int64_t(end / factor());
    c.kept.store(0);
}

}  // namespace platform::pc
