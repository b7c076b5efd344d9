#include "platform/pc/runstate.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "platform/pc/clock.h"

#ifdef KOVEN_COVERAGE
extern "C" void __gcov_dump();
#endif

namespace platform::pc {

namespace {
// The exit code + 1, 0 while nothing is asked. In-process: a child program on the
// same machine is ended by its parent, not through this.
std::atomic<int> requested{0};
std::atomic<bool> terminating{false};
std::atomic<Terminator> terminatorFn{nullptr};
std::atomic<KeyWaitHook> keyWaitHook{nullptr};
std::atomic<uint32_t> emptyPolls{0};
}  // namespace

void endProcessNow(int exitCode) {
#ifdef KOVEN_COVERAGE
    __gcov_dump();
#endif
    ::_exit(exitCode & 0xff);
}

void requestShutdown(int exitCode) {
    int expected = 0;
    if (requested.compare_exchange_strong(expected, exitCode + 1)) wakeAllWaiters();
}

bool shutdownRequested() {
    return requested.load(std::memory_order_acquire) != 0;
}

int requestedExitCode() {
    int r = requested.load(std::memory_order_acquire);
    return r ? r - 1 : 0;
}

void checkpoint() {
    if (!shutdownRequested()) [[likely]]
        return;
    // The ending runs once, even when the exit procedures reach a checkpoint again.
    if (terminating.exchange(true)) return;
    Terminator t = terminatorFn.load();
    int code = requestedExitCode();
    if (t) t(code);
    std::exit(code);
}

void setTerminator(Terminator terminator) {
    terminatorFn.store(terminator);
}

void setKeyWaitHook(KeyWaitHook hook) {
    keyWaitHook.store(hook);
}

void notifyKeyWait(bool blocking) {
    if (!blocking) emptyPolls.fetch_add(1, std::memory_order_relaxed);
    if (KeyWaitHook h = keyWaitHook.load()) h(blocking);
}

void notifyActivity() {
    emptyPolls.store(0, std::memory_order_relaxed);
}

uint32_t emptyPollRun() {
    return emptyPolls.load(std::memory_order_relaxed);
}

}  // namespace platform::pc
