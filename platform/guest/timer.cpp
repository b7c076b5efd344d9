/*
 * Splits 16-bit counts and reloads into port-sized bytes, with separate low/high toggles per
 * channel for reading and writing; a control byte resets the read toggle, and the write toggle too
 * unless it only latches.
 */
#include "platform/guest/timer.h"

namespace platform::dos {

uint8_t IntervalTimer::read(int channel, uint64_t elapsed, uint64_t budget) {
    Channel& c = channels[channel];
    const uint16_t count = c.latch ? *c.latch : c.count(elapsed, budget);
    const bool low = c.readLow;
    c.readLow = !low;
    // The latch outlives the low byte so that both halves come from one count.
    if (!low) c.latch.reset();
    return low ? uint8_t(count) : uint8_t(count >> 8);
}

bool IntervalTimer::write(int channel, uint8_t value) {
    Channel& c = channels[channel];
    if (c.writeLow)
        c.reload = uint16_t((c.reload & 0xff00) | value);
    else
        c.reload = uint16_t((c.reload & 0x00ff) | value << 8);
    c.writeLow = !c.writeLow;
    // Writing 34h then 12h returns false, then true with reload 1234h.
    return c.writeLow;
}

void IntervalTimer::control(uint8_t value, uint64_t elapsed, uint64_t budget) {
    const int channel = value >> 6;
    if (channel == 3) return;  // the read-back command of the 8254: not there
    Channel& c = channels[channel];
    c.readLow = true;
    // Latching returns early, so a half-written reload keeps its place.
    if (((value >> 4) & 3) == 0) {
        c.latch = c.count(elapsed, budget);
        return;
    }
    c.writeLow = true;
}

}  // namespace platform::dos
