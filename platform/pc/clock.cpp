// The machine's virtual clock and its keeper.
//
// Every thread that runs a program's code has a place in the machine block: running,
// or waiting (for a virtual deadline, a key, or something another place brings
// about). The keeper fires tick n at its time once no place runs (a thread behind
// the tick catches up first), and a reader's virtual time never reaches tick n's time
// before tick n's handlers have run: the handlers see each program as it stood at the
// tick, neither ahead of it nor half-way to it. At factor max the keeper does not wait
// for the wall clock: when no place runs it moves virtual time straight to the
// earliest deadline.
//
// A place changes from waiting to running only through wakePlace, which counts it
// as running before it flips the state: the keeper, which jumps only when the count
// is zero, can never jump past a thread that is about to run.
#include "platform/pc/clock.h"

#include <linux/futex.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pc/cost.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/runstate.h"
#include "platform/pc/timer.h"

namespace platform::pc {

namespace {

constexpr uint32_t kFree = 0, kRunning = 1, kWaiting = 2;
// How long a waiting thread sleeps at most before it looks for an orderly end. The
// request wakes the waiters itself (wakeAllWaiters); this only bounds a wake that
// came just before its sleep began.
constexpr int64_t kCheckRealNs = 250'000'000;
// A poll at a finite pace waits at least this long, so a polling loop at a high
// factor wakes 25 times a second at most (each wake costs tens of microseconds of a
// core on a virtual machine); a key placed meanwhile ends the wait at once.
constexpr int64_t kPollRealNs = 40'000'000;
// With no keeper there are no ticks to wait for: a poll waits a little real time.
constexpr int64_t kUnkeptPollRealNs = 2'000'000;
// Late by more than this (a debugger, a suspended process): go on from now rather
// than firing the missed ticks one after another.
constexpr int64_t kStallRealNs = 1'000'000'000;
// While nothing sees the ticks, the keeper counts them at most this often (a reader
// of the count brings it up to date itself, so this only keeps an idle machine's
// count from falling far behind).
constexpr int64_t kUnobservedRealNs = 250'000'000;

// At a finite pace a waiter looks at a word this often (a few microseconds) before
// sleeping on it.
constexpr int kSpins = 200;
// While time jumps, the partner of a hand-off answers within microseconds, but a wake
// from a sleep costs 20 to 110 us on a virtual machine (median 43 us, 99th percentile
// 100 us measured here): a waiter looks for this long before it sleeps.
constexpr int64_t kJumpSpinRealNs = 200'000;
// On a host whose cores many runs fill (setHostCrowded), a long look mostly waits for
// a partner that is off its core: 50 us served koven-odds's runs best (4.3 s for 1000
// runs on 15 cores against 4.7 s; 10 us 4.4 s).
constexpr int64_t kCrowdedJumpSpinRealNs = 50'000;
int64_t jumpSpinRealNs = kJumpSpinRealNs;
// A look that finds more real time gone than this since the last one was taken off
// its core: the host has more to run than cores, the partner may be waiting for a core
// too, and a sleep, which the scheduler rewards with a quick turn at the wake, serves
// better. For a while after, the looking is as short as at a finite pace. (The
// looking never yields its core: that would hand it to any busy thread for a slice.)
constexpr int64_t kPreemptedRealNs = 50'000;
constexpr int64_t kCrowdedRealNs = 100'000'000;

void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

thread_local int64_t crowdedUntil = 0;

// Looks until done() holds or the spin of a jumping clock is over (or the clock
// stopped jumping); false then. done() should read one word: the partner writes the
// clock's other words meanwhile, and every look at them would slow it down.
template <typename Done, typename Jumping>
bool spinWhileJumping(Done done, Jumping jumping) {
    const int64_t start = monotonicNanos();
    const bool crowded = start < crowdedUntil;
    int64_t last = start;
    for (uint32_t i = 1;; ++i) {
        if (done()) return true;
        spinPause();
        if (crowded && i >= uint32_t(kSpins)) return done();
        if (i % 32 != 0) continue;
        if (!jumping()) return done();
        const int64_t now = monotonicNanos();
        if (now - last > kPreemptedRealNs) {
            crowdedUntil = now + kCrowdedRealNs;
            return done();
        }
        last = now;
        if (now - start >= jumpSpinRealNs) return done();
    }
}

thread_local int myPlace = -1;
thread_local bool handlersRunning = false;

std::atomic<bool> keeping{false};

ClockState& cs() {
    return machine().clock;
}

uint64_t factor() {
    return std::max<uint32_t>(1, machine().clockFactor);
}

// The program ends with this code when the clock cannot be kept.
constexpr int kClockFailedExitCode = 1;

void futexWait(std::atomic<uint32_t>& word, uint32_t value, int64_t timeoutNs) {
    const timespec ts = timespecFromNs(timeoutNs);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT, value,
            timeoutNs >= 0 ? &ts : nullptr, nullptr, 0);
}

void futexWake(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE, INT_MAX, nullptr, nullptr,
            0);
}

// False when the host refuses the sleep for a reason other than a signal: retrying
// would spin a core for ever, so the caller gives up keeping time.
bool sleepUntilReal(int64_t t) {
    const timespec ts = timespecFromNs(t);
    for (;;) {
        const int rc = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        if (rc == 0) return true;
        if (rc != EINTR) {
            std::fprintf(stderr, "%s: the machine's clock cannot wait for the host's time: %s\n",
                         program_invocation_short_name, std::strerror(rc));
            return false;
        }
    }
}

// The keeper wakes when the count of running places may have reached zero.
void notifyKeeper() {
    ClockState& c = cs();
    c.idleEvents.fetch_add(1);
    if (c.keeperWaiting.load()) futexWake(c.idleEvents);
}

// Something the keeper plans by changed (a handler hooked, a place taken): it looks
// again at once, even from a sleep that no waiting place would end.
void replan() {
    ClockState& c = cs();
    c.idleEvents.fetch_add(1);
    futexWake(c.idleEvents);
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
    // A thread that is still looking sees the flip by itself (the sleeper sets its flag
    // before it looks at the state a last time, so one of the two always sees the other).
    if (p.sleeping.load()) futexWake(p.state);
    return true;
}

// Sleeps on the place's state while it waits (at most timeoutNs).
void sleepInPlace(ClockPlace& p, int64_t timeoutNs) {
    p.sleeping.store(1);
    futexWait(p.state, kWaiting, timeoutNs);
    p.sleeping.store(0);
}

void park(ClockPlace& p, uint64_t deadline, bool onKey) {
    p.deadline.store(deadline);
    p.wakeOnKey.store(onKey ? 1 : 0);
    p.state.store(kWaiting);
    if (cs().running.fetch_sub(1) == 1) notifyKeeper();
}

struct Snapshot {
    uint64_t anchorVirtual;
    int64_t anchorReal;
    uint64_t fired;
    bool jumping;
    bool unobserved;
    bool kept;
};

// Held while the count, the ticks fired and the anchor change; never while a tick's
// handlers run, so a handler may change the 1Ch vector.
class TickLock {
  public:
    TickLock() {
        while (cs().tickLock.exchange(1, std::memory_order_acquire)) sched_yield();
    }
    ~TickLock() { cs().tickLock.store(0, std::memory_order_release); }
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
        s.unobserved = c.unobserved.load(std::memory_order_acquire) != 0;
        s.kept = c.kept.load(std::memory_order_acquire) != 0;
        if (c.sequence.load(std::memory_order_acquire) == seq) return s;
    }
}

void publish(uint64_t anchorVirtual, int64_t anchorReal, uint64_t fired, bool jumping,
             bool unobserved = false) {
    ClockState& c = cs();
    c.sequence.fetch_add(1, std::memory_order_acq_rel);
    c.anchorVirtualNs.store(anchorVirtual, std::memory_order_release);
    c.anchorRealNs.store(anchorReal, std::memory_order_release);
    c.fired.store(fired, std::memory_order_release);
    c.jumping.store(jumping ? 1 : 0, std::memory_order_release);
    c.unobserved.store(unobserved ? 1 : 0, std::memory_order_release);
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
    if (s.unobserved) return t;
    return std::min(t, tickDueNs(s.fired + 1) - 1);
}

// The number of ticks due at or before virtual time t.
uint64_t ticksDueBy(uint64_t t) {
    uint64_t n = uint64_t((unsigned __int128)t * 1193182ull / 65536000000000ull);
    while (tickDueNs(n + 1) <= t) ++n;
    while (n > 0 && tickDueNs(n) > t) --n;
    return n;
}

// Counts the ticks after `fired` that are due by t, all at once; the new number fired.
uint64_t countTicksDue(uint64_t fired, uint64_t t) {
    const uint64_t due = ticksDueBy(t);
    if (due <= fired) return fired;
    advanceTickCount(due - fired);
    return due;
}

// While nothing sees the ticks, the count is brought up to date by whoever needs it.
void countTicksUpTo(uint64_t t) {
    TickLock lock;
    Snapshot s = snapshot();
    if (!s.unobserved) return;
    const uint64_t n = countTicksDue(s.fired, t);
    if (n != s.fired) publish(s.anchorVirtual, s.anchorReal, n, false, true);
}

}  // namespace

void countTicksSoFar() {
    if (!haveMachine()) return;
    Snapshot s = snapshot();
    if (s.kept && s.unobserved && tickDueNs(s.fired + 1) <= nowFrom(s)) countTicksUpTo(nowFrom(s));
}

namespace {

// The end of every wait: the ticks up to now are counted.
void arrived() {
    countTicksSoFar();
}

// Real time to sleep before virtual time may have reached the deadline.
int64_t realUntil(uint64_t deadline, uint64_t now) {
    if (deadline <= now) return 0;
    uint64_t real = (deadline - now) / factor();
    return int64_t(std::min<uint64_t>(std::max<uint64_t>(real, 1000), kCheckRealNs));
}

// A thread without a place waits on the clock's advances or the wall clock.
// (one sleep of at most a few milliseconds; the caller looks again).
void waitWithoutPlace(uint64_t deadline) {
    uint32_t seen = cs().advances.load();
    uint64_t now = clockNowNs();
    if (now >= deadline) return;
    if (snapshot().kept) {
        cs().advanceWaiters.fetch_add(1);
        futexWait(cs().advances, seen, realUntil(deadline, now));
        cs().advanceWaiters.fetch_sub(1);
    } else if (!sleepUntilReal(monotonicNanos() + realUntil(deadline, now))) {
        requestShutdown(kClockFailedExitCode);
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
        // At max the keeper moves time on within microseconds when all wait.
        if (snapshot().jumping)
            spinWhileJumping([&] { return p.state.load() != kWaiting; },
                             [] { return snapshot().jumping; });
        if (p.state.load() != kWaiting) return arrived();
        sleepInPlace(p, sleep);
        if (p.state.load() != kWaiting) return arrived();
        checkpoint();
    }
    wakePlace(myPlace);
    arrived();
}

uint64_t pollDeadline() {
    Snapshot s = snapshot();
    const uint64_t now = nowFrom(s);
    // While nothing sees the ticks their count lags behind: the next is reckoned from now.
    const uint64_t next =
        tickDueNs((s.unobserved ? std::max(s.fired, ticksDueBy(now)) : s.fired) + 1);
    if (s.jumping) return next;
    // A poll in a window or at a finite pace waits at least a moment of real time.
    return std::max(next, now + uint64_t(kPollRealNs) * factor());
}

// --- the keeper ---

// A tick is seen by a 1Ch handler of the machine's owner or by an accounted guest.
bool ticksObserved() {
    if (tickHooked()) return true;
    for (ClockPlace& p : cs().places)
        if (p.accounted.load() && p.state.load() != kFree) return true;
    return false;
}

// From now on every tick is fired at its moment: the ticks due so far are counted
// first, without handlers, and time is anchored where it stands.
void observeFromNow(bool jumping = false) {
    TickLock lock;
    Snapshot s = snapshot();
    if (!s.kept || (!s.unobserved && s.jumping == jumping)) return;
    uint64_t now = nowFrom(s);
    const uint64_t n = s.unobserved ? countTicksDue(s.fired, now) : s.fired;
    publish(now, monotonicNanos(), n, jumping, false);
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

// A place reserved for a child program that has not started yet.
bool childStarting() {
    for (ClockPlace& p : cs().places)
        if (p.starting.load()) return true;
    return false;
}

// Waits until the condition holds; false when asked to stop meanwhile.
template <typename Condition>
bool keeperAwait(Condition ready) {
    ClockState& c = cs();
    for (;;) {
        if (!keeping.load()) return false;
        // The thread just woken usually waits again within microseconds: look for a
        // while before going to sleep (at max, as long as a wake would take). A child
        // program that is still starting takes a millisecond: sleep at once then.
        if (snapshot().jumping) {
            if (!childStarting() && spinWhileJumping(ready, [] { return keeping.load(); }))
                return true;
        } else {
            for (int i = 0; i < kSpins; ++i) {
                if (ready()) return true;
                spinPause();
            }
        }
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
    if (c.advanceWaiters.load()) futexWake(c.advances);
}

void fireTick(uint64_t n, int64_t real, bool jumping) {
    {
        TickLock lock;
        advanceTickCount();
    }
    handlersRunning = true;
    callInterrupt(getVector(kTimerTickVector));
    handlersRunning = false;
    // Only now may any program's time reach the tick: its handlers have seen the screen.
    {
        TickLock lock;
        publish(tickDueNs(n), real, n, jumping);
    }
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
    while (clockNowNs() < deadline) {
        checkpoint();
        // A place waits where the keeper sees it; it must never sleep unseen, or the
        // keeper would wait for it at max while it waits for time.
        if (myPlace >= 0 && snapshot().kept)
            waitInPlace(deadline, false, 0);
        else
            waitWithoutPlace(deadline);
    }
    arrived();
}

void waitForTick(uint64_t n) {
    waitUntilNs(tickDueNs(n));
}

void delayMs(uint32_t ms) {
    // The drawing before the delay is on the screen first and the delay counts from
    // its end: one wait for both, so a paced loop hands the clock over once a round.
    const uint64_t from = std::max(clockNowNs(), takeDrawingEndNs());
    waitUntilNs(from + uint64_t(ms) * 1000000);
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

void wakeAllWaiters() {
    if (!haveMachine()) return;
    ClockState& c = cs();
    for (ClockPlace& p : c.places)
        if (p.sleeping.load()) futexWake(p.state);
    futexWake(c.advances);
    futexWake(c.idleEvents);
    futexWake(machine().keyEvents);
}

void wakeKeyWaiters() {
    if (!haveMachine()) return;
    ClockState& c = cs();
    for (int i = 0; i < kClockPlaces; ++i) {
        ClockPlace& p = c.places[i];
        if (p.wakeOnKey.load() && p.state.load() == kWaiting) wakePlace(i);
    }
}

void setHostCrowded(bool crowded) {
    jumpSpinRealNs = crowded ? kCrowdedJumpSpinRealNs : kJumpSpinRealNs;
}

void setThreadAccounted(bool accounted) {
    if (myPlace < 0) return;
    // An accounted thread sees every tick: the ticks so far are counted first.
    if (accounted) observeFromNow();
    cs().places[myPlace].accounted.store(accounted ? 1 : 0);
    replan();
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
            p.sleeping.store(0);
            p.starting.store(0);
            p.wakeOnKey.store(0);
            p.accounted.store(0);
            // At max, time stands still from the moment a thread takes part.
            if (c.jumpsAllowed.load()) observeFromNow(true);
            replan();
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
            cs().places[i].starting.store(0);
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
    const int i = claimPlace();
    if (i >= 0) cs().places[i].starting.store(1);
    return i;
}

void releaseChildPlace(int place) {
    if (place < 0 || place >= kClockPlaces) return;
    ClockState& c = cs();
    ClockPlace& p = c.places[place];
    p.accounted.store(0);
    p.starting.store(0);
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

void tickHandlersChanging() {
    observeFromNow();
}

void tickHandlersChanged() {
    replan();
}

bool clockInLockStep() {
    if (!haveMachine()) return false;
    Snapshot s = snapshot();
    return s.kept && !s.unobserved;
}

void stopKeeping() {
    keeping.store(false);
    if (haveMachine()) futexWake(cs().idleEvents);
}

void beginKeeping() {
    keeping.store(true);
    // The clock is kept from here on, before the keeper's thread runs, so that a thread
    // that waits meanwhile waits where the keeper will see it. Virtual time goes on from
    // where it stands; ticks the machine had before are not fired after the fact.
    ClockState& c = cs();
    TickLock lock;
    uint64_t start = clockNowNs();
    uint64_t n = ticksFired();
    while (tickDueNs(n + 1) <= start) ++n;
    publish(start, monotonicNanos(), n, false);
    c.kept.store(1);
}

void keepClock() {
    ClockState& c = cs();
    while (keeping.load()) {
        Snapshot s = snapshot();
        uint64_t n = s.fired;
        uint64_t due = tickDueNs(n + 1);
        if (c.jumpsAllowed.load() && anyPlaceTaken()) {
            if (s.unobserved) observeFromNow();
            if (!s.jumping) {
                // From here on time moves only when the keeper moves it.
                TickLock lock;
                Snapshot t = snapshot();
                publish(nowFrom(t), monotonicNanos(), t.fired, true);
                continue;
            }
            if (!keeperAwait([&] { return c.running.load() <= 0; })) break;
            if (anyPlaceTaken()) {
                uint64_t t = std::min(due, earliestDeadline());
                if (t < due) {
                    {
                        TickLock lock;
                        publish(std::max(t, snapshot().anchorVirtual), monotonicNanos(), n, true);
                    }
                    wakeDue(t);
                } else {
                    fireTick(n + 1, monotonicNanos(), true);
                }
                continue;
            }
        }
        int64_t now = monotonicNanos();
        if (s.jumping) {
            // Leaving the jumps: pace from here.
            TickLock lock;
            publish(s.anchorVirtual, now, n, false);
            continue;
        }
        // At the clock's pace: tick n is due at the anchor's real time plus its distance.
        int64_t dueReal = s.anchorReal + int64_t((due - std::min(due, s.anchorVirtual)) / factor());
        if (!ticksObserved()) {
            // Nothing sees the ticks: let time run on and count them in batches, waking
            // at most every few milliseconds (or when a handler is hooked).
            if (!s.unobserved) {
                TickLock lock;
                Snapshot t = snapshot();
                publish(t.anchorVirtual, t.anchorReal, t.fired, false, true);
            }
            uint32_t seen = c.idleEvents.load();
            int64_t wake = std::max(dueReal, now + kUnobservedRealNs);
            if (!ticksObserved() && !(c.jumpsAllowed.load() && anyPlaceTaken()))
                futexWait(c.idleEvents, seen, std::max<int64_t>(wake - now, 0));
            countTicksUpTo(clockNowNs());
            continue;
        }
        if (s.unobserved) {
            observeFromNow();
            continue;
        }
        if (now - dueReal > kStallRealNs) dueReal = now;
        if (!sleepUntilReal(dueReal)) {
            requestShutdown(kClockFailedExitCode);
            break;
        }
        if (!keeping.load()) break;
        // A thread that is behind the tick (busy, or slow to wake on a loaded host)
        // catches up first: the tick's handlers see the screen as it was at its time,
        // not half-way through what a program drew before it.
        wakeDue(due - 1);
        if (!keeperAwait([&] { return c.running.load() <= 0; })) break;
        if (snapshot().fired != n) continue;  // counted meanwhile
        fireTick(n + 1, dueReal, false);
    }
    // Nothing keeps the clock now: virtual time follows the wall clock from here on.
    TickLock lock;
    uint64_t end = clockNowNs();
    machine().clockOriginNs = monotonicNanos() - int64_t(end / factor());
    c.kept.store(0);
}

}  // namespace platform::pc
