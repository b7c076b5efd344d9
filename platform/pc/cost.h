// What the hardware's accesses cost on the virtual clock. On the PCs of its time
// every video-memory access and port write took time, and animations were paced
// by it; this is the one place that says how much.
#pragma once

#include <cstdint>

namespace platform::pc {

// Virtual nanoseconds charged per access.
extern const uint32_t kVideoAccessCostNs;  // one byte read or written in A000h or B800h
extern const uint32_t kPortWriteCostNs;    // one OUT to a port

// Charges virtual time to the calling thread; the debt is slept off in slices, so
// that drawing keeps the pace of the virtual clock (faster at a larger clock factor).
void chargeCost(uint32_t virtualNs);
// Sleeps off what is owed now (called before waiting for input, so a finished
// drawing is on the screen when the program waits).
void settleCost();
// The virtual time at which what is owed is paid (0 when nothing is), the debt taken
// off the thread: the caller waits until then or later (one wait for a settle and a
// delay after it).
uint64_t takeDrawingEndNs();

}  // namespace platform::pc
