/*
 * Keeps the tone as a frequency and an on flag in the machine's block, and logs each call with its
 * virtual time; without a machine only the log is written, at time 0.
 */
#include "platform/pc/speaker.h"
#include "platform/pc/clock.h"

#include <mutex>

#include "platform/pc/machine.h"
#include "platform/pc/timer.h"

namespace platform::pc {

namespace {
std::mutex logLock;
std::vector<ToneEvent> tones;

void record(uint32_t hz) {
    uint64_t now = haveMachine() ? clockNowNs() : 0;
    std::lock_guard<std::mutex> g(logLock);
    tones.push_back({hz, now});
}
}  // namespace

void sound(uint32_t hz) {
    if (haveMachine()) {
        machine().speaker.hz.store(hz, std::memory_order_relaxed);
        // Stored after hz with release order, so a reader that acquires this 1 also sees the
        // frequency.
        machine().speaker.on.store(1, std::memory_order_release);
    }
    record(hz);
}

void nosound() {
    if (haveMachine()) machine().speaker.on.store(0, std::memory_order_release);
    record(0);
}

const std::vector<ToneEvent>& toneLog() {
    return tones;
}

void clearToneLog() {
    std::lock_guard<std::mutex> g(logLock);
    tones.clear();
}

}  // namespace platform::pc
