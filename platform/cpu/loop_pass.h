// The passes of a counted loop worked out natively: a loop whose passes differ only in
// registers stepped each pass (DEC/INC, ADD/SUB/ADC/SBB with a constant, LOOP) runs
// here as a small program of those steps and of the branches that test them, so
// that many passes cost a few host instructions each. The loop's other instructions
// must be shown to do the same every pass: they read no stepped register and no flag
// a step changed; what they leave in the flags is taken from the pass that was run.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/cpu/cpu.h"

namespace platform::cpu {

// One instruction of the last pass as the CPU ran it.
struct PassStep {
    uint32_t at = 0;          // its linear address
    uint8_t bytes[8] = {};    // its first bytes
    uint32_t nextAt = 0;      // where the CPU went on (a branch taken or not)
    uint32_t flagsAfter = 0;  // EFLAGS when it had run
};

struct CountedLoop {
    uint64_t passes = 0;  // passes worked out; 0: the loop is not one that can be
    State after;          // the state at the loop head after them
    uint8_t stepped = 0;  // the stepped registers, a bit per Reg16
};

// The loop head's state two passes back (before), one pass back (first) and now; the
// instructions of the pass from first to now. Works out at most maxPasses passes more,
// stopping before the first one that would go another way.
CountedLoop workOutPasses(const std::vector<PassStep>& pass, const State& before,
                          const State& first, const State& now, uint64_t maxPasses);

}  // namespace platform::cpu
