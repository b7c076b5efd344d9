// The memory services of a DOS program: the arena's blocks and the strategy.
#include "platform/guest/guest.h"

namespace platform::dos {

using namespace regs;

// Allocate memory.
void DosMachine::allocate() {
    cpu::Cpu& c = *cpu_;
    uint16_t seg = 0, largest = 0;
    const auto fit = FitStrategy(allocationStrategy_ & 3);
    if (int e = arenaAllocate(ram(), c.reg(BX), psp_, seg, largest, fit)) {
        fail(e);
        c.setReg(BX, largest);
        return;
    }
    c.setReg(AX, seg);
    succeed();
    return;
}

// Free memory.
void DosMachine::freeMemory() {
    cpu::Cpu& c = *cpu_;
    if (int e = arenaFree(ram(), c.seg(ES))) {
        fail(e);
        return;
    }
    succeed();
    return;
}

// Resize a memory block.
void DosMachine::resizeMemory() {
    cpu::Cpu& c = *cpu_;
    uint16_t largest = 0;
    if (int e = arenaResize(ram(), c.seg(ES), c.reg(BX), largest)) {
        fail(e);
        if (e == kNotEnoughMemory) c.setReg(BX, largest);
        return;
    }
    if (c.seg(ES) == psp_) ram().setWord(linear(psp_, kPspTopSegment), uint16_t(psp_ + c.reg(BX)));
    succeed();
    return;
}

// The allocation strategy and the upper memory link.
void DosMachine::allocationStrategy() {
    cpu::Cpu& c = *cpu_;
    const uint8_t al = c.low(AX);
    // The allocation strategy (first, best or last fit; the upper-memory ones
    // are kept but there is no upper memory) and the link of upper memory,
    // which has no blocks: it stays unlinked.
    if (al == 0) {
        c.setReg(AX, allocationStrategy_);
    } else if (al == 1 && (c.reg(BX) & 0x3f) <= 2 && (c.reg(BX) & ~0xc3) == 0 &&
               (c.reg(BX) & 0xc0) != 0xc0) {
        allocationStrategy_ = uint8_t(c.reg(BX));
    } else if (al == 2) {
        c.setLow(AX, 0);
    } else if (!(al == 3 && c.reg(BX) == 0)) {
        fail(kInvalidFunction);
        return;
    }
    succeed();
    return;
}

}  // namespace platform::dos
