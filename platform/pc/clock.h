// The machine's one virtual clock. Virtual time lives in the machine block and is the
// same for every program on the machine. The machine's owner keeps it on its timer
// thread (the clock's keeper), in lock-step with the ticks: no program's virtual time
// passes a tick before that tick's interrupt handlers have run, and a tick fires only
// once every program taking part waits, so a handler sees the screen as it was at its
// moment however loaded the host is.
//
// At a clock factor of 1 to 1000 virtual time follows the wall clock, that many
// times faster. At factor max (headless) it jumps to the earliest deadline whenever
// every thread of every program on the machine waits for virtual time, so a
// scripted run costs what its work costs, not what its waiting costs.
//
// Threads that run a program's code take part in the clock (the program thread, and
// the main thread of a child program); a thread that does not (a test's, a
// front-end's) still reads and waits on the clock but never holds it back.
#pragma once

#include <cstdint>

namespace platform::pc {

constexpr uint32_t kMaxClockFactor = 1000;
constexpr uint64_t kNoDeadline = UINT64_MAX;

// Machine virtual nanoseconds since the machine was made.
uint64_t clockNowNs();
// Ticks fired so far (64-bit, never wraps; 0040:006Ch holds the count of the day).
uint64_t ticksFired();
// Virtual time at which tick n is due (tick 1 is the first after the machine starts).
uint64_t tickDueNs(uint64_t n);
// Real nanoseconds that a span of virtual nanoseconds takes at the clock's pace.
uint64_t realNanosFor(uint64_t virtualNs);

// Waits until virtual time reaches deadline; counts as waiting for time. Returns
// only once every tick due at or before the deadline has fired with its handlers.
// Ends the program in order when a shutdown is asked for meanwhile.
void waitUntilNs(uint64_t deadline);
// Waits until tick n has fired.
void waitForTick(uint64_t n);
// Waits the given virtual milliseconds, the drawing before it settled first.
void delayMs(uint32_t ms);

// A blocking key read that finds the keyboard empty: sleeps until any program on the
// machine places a key (or a short real time passes, for the orderly-end check).
void waitForKey(uint32_t seenKeyEvents);
// A poll that finds no key: waits until a key is placed or the next tick fires (at a
// finite pace at least 40 ms of real time, so a polling loop never burns a core).
void waitForKeyOrTick(uint32_t seenKeyEvents);

// Wakes the threads that wait for a key (the keyboard calls this when a key is placed).
void wakeKeyWaiters();
// Wakes every thread that waits on the machine, so that it looks for an orderly end
// now (a shutdown request calls this) rather than at its next look.
void wakeAllWaiters();

// Many programs at once fill every core: a wait at max looks for its partner's turn
// only briefly before it sleeps, as the partner is often off its core. Set before the
// machine's threads start.
void setHostCrowded(bool crowded);

// A thread whose time is counted by its own work (an emulated CPU) sees every tick, so
// the clock is kept in lock-step while it takes part. Like every thread that takes part
// it holds the clock while it runs (is not inside a wait above): virtual time waits for
// it, and it never loses work to a busy host. It must reach a wait at each of its tick
// boundaries.
void setThreadAccounted(bool accounted);

// Makes the calling thread take part in the clock (see above). A child program's
// main thread takes over the place its parent reserved for it.
void joinClock();
void leaveClock();

// A wait for something that is not time and that another participant brings about
// (a child program's end): the clock may go on without this thread meanwhile.
class ExternalWait {
  public:
    ExternalWait();
    ~ExternalWait();
    ExternalWait(const ExternalWait&) = delete;
    ExternalWait& operator=(const ExternalWait&) = delete;

  private:
    bool active_;
};

// A place in the clock for a child program about to start: it counts as running from
// now until the parent releases it after the child has ended, so the clock never
// jumps while the child starts or ends. -1 when there is none (no clock, or full).
int reserveChildPlace();
void releaseChildPlace(int place);
// The environment variable that names the reserved place to the child.
constexpr const char* kClockPlaceVariable = "KOVEN_CLOCK_PLACE";

// The clock's keeper: the timer thread of the machine's owner calls this; it returns
// when stopKeeping is called (beginKeeping first, before the thread starts). Jumps are
// allowed only for a headless machine at max.
void beginKeeping();
void keepClock();
void stopKeeping();
// While the keeper runs a tick's handlers (drawing cost is not charged then).
bool inTickHandlers();
// Around a change of the 1Ch vector (the timer calls these): the ticks due before it
// are counted first, and from then on every tick is fired at its moment.
void tickHandlersChanging();
void tickHandlersChanged();
// True while virtual time is in lock-step with the ticks (a tick's handlers or a guest
// may see each tick); false while nothing can, when time runs on between ticks.
bool clockInLockStep();
// Brings the tick count up to date while nothing sees the ticks (a reader of the
// count calls this).
void countTicksSoFar();

}  // namespace platform::pc
