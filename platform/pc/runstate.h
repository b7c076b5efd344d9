// The machine's run state: how a program is asked to end in order, and how the
// places where a program waits (keys, delays, child programs) learn of it.
#pragma once

#include <cstdint>

#include "platform/pc/timer.h"

namespace platform::pc {

// Asks the program to end in order with this exit code (first request wins).
void requestShutdown(int exitCode);
bool shutdownRequested();
int requestedExitCode();

// Ends the process at once with the exit code's low byte (no exit handlers run).
// A coverage build writes its counters first, which _exit alone would lose.
[[noreturn]] void endProcessNow(int exitCode);

// A program asked to end has this long to reach its orderly end; then the process
// ends anyway, with the exit code asked for.
constexpr int64_t kShutdownGraceNs = 5000000000;
// Called now and then by a front-end's loop; seenAt keeps when the loop first saw
// the request (0 before).
inline void endAfterShutdownGrace(int64_t& seenAt) {
    if (!shutdownRequested()) return;
    const int64_t now = monotonicNanos();
    if (seenAt == 0)
        seenAt = now;
    else if (now - seenAt > kShutdownGraceNs)
        endProcessNow(requestedExitCode());
}

// Called where a program waits: ends it in order when a shutdown is asked for.
// The ending itself (exit procedures, then exit) belongs to the DOS layer, which
// registers it here.
void checkpoint();
using Terminator = void (*)(int exitCode);
void setTerminator(Terminator terminator);

// Called when the program finds the keyboard empty: blocking for a read that waits,
// not blocking for a poll. The front-end that feeds key scripts hooks in here.
using KeyWaitHook = void (*)(bool blocking);
void setKeyWaitHook(KeyWaitHook hook);
void notifyKeyWait(bool blocking);
// Resets the run of empty polls (a child program ran, a key was read, ...).
void notifyActivity();
// Empty polls (notifyKeyWait(false)) since the last activity: how long a polling
// program has found nothing, for a hook that types only into a program that waits.
uint32_t emptyPollRun();
// Empty polls in a row that return at once; from the next one on, a poll waits for a
// key or the next tick, and a key script counts the program as waiting for a key. A
// battle run polls at most twice in a row between two engagements.
constexpr uint32_t kPollsBeforeWaiting = 3;

}  // namespace platform::pc
