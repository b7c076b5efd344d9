#include "platform/cpu/loop_pass.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace platform::cpu;

class FlatBus : public Bus {
  public:
    std::vector<uint8_t> mem = std::vector<uint8_t>(0x100000, 0);
    uint8_t read8(uint32_t a) override { return mem[a & 0xfffff]; }
    void write8(uint32_t a, uint8_t v) override { mem[a & 0xfffff] = v; }
    uint8_t in8(uint16_t) override { return 0xff; }
    void out8(uint16_t, uint8_t) override {}
};

uint32_t linearOf(const Cpu& c) {
    return (uint32_t(c.seg(CS)) << 4) + c.reg(IP);
}

struct Loop {
    const char* name;
    std::vector<uint8_t> code;  // at 1000:0000, the loop head at its start
    uint16_t ax, bx, cx, dx;
    bool workedOut;  // false: the loop must be refused
};

// A loop run to its third visit of the head, worked out from there, and run on
// as far on a second CPU: the two must agree on every register and flag.
TEST(LoopPass, WorkedOutPassesLeaveTheCpuAsRunningThem) {
    const Loop loops[] = {
        {"LOOP", {0xe2, 0xfe}, 0, 0, 5000, 0, true},
        {"DEC CX, JNZ", {0x49, 0x75, 0xfd}, 0, 0, 3000, 0, true},
        // SUB AX,1 / SBB DX,0 / JNC: a 32-bit count, its low word wrapping twice.
        {"SUB and SBB", {0x83, 0xe8, 0x01, 0x83, 0xda, 0x00, 0x73, 0xf8}, 5, 0, 0, 2, true},
        // The delay of the era's runtimes: SUB, SBB, JC out, CMP BL,[DI], JE back.
        {"delay",
         {0x83, 0xe8, 0x01, 0x83, 0xda, 0x00, 0x72, 0x04, 0x3a, 0x1d, 0x74, 0xf4},
         40000,
         0x5a,
         0,
         0,
         true},
        // ADD BX,3 / CMP BX,7000h / JB: the end at a constant, not at zero.
        {"ADD and CMP", {0x83, 0xc3, 0x03, 0x81, 0xfb, 0x00, 0x70, 0x72, 0xf7}, 0, 7, 0, 0, true},
        // DEC CX / JNS: the end where the sign turns.
        {"sign", {0x49, 0x79, 0xfd}, 0, 0, 700, 0, true},
        // MOV SI,CX / LOOP: the counter read by another instruction.
        {"counter read", {0x8b, 0xf1, 0xe2, 0xfc}, 0, 0, 5000, 0, false},
        // PUSH CX / POP CX / LOOP: the stack is not a form of a waiting loop.
        {"stack", {0x51, 0x59, 0xe2, 0xfc}, 0, 0, 5000, 0, false},
    };
    for (const Loop& l : loops) {
        SCOPED_TRACE(l.name);
        FlatBus bus, other;
        Cpu cpu(bus), check(other);
        for (auto* b : {&bus, &other}) {
            std::copy(l.code.begin(), l.code.end(), b->mem.begin() + 0x10000);
            b->mem[0x5a] = 0x5a;  // the byte the delay compares with, at DS:DI
        }
        for (Cpu* c : {&cpu, &check}) {
            c->setSeg(CS, 0x1000);
            c->setReg(IP, 0);
            c->setSeg(SS, 0x2000);
            c->setReg(SP, 0xfffe);
            c->setSeg(DS, 0);
            c->setReg(DI, 0x5a);
            c->setReg(AX, l.ax);
            c->setReg(BX, l.bx);
            c->setReg(CX, l.cx);
            c->setReg(DX, l.dx);
        }
        // Three visits of the head; the steps of the last pass.
        std::vector<State> heads{cpu.state()};
        std::vector<PassStep> steps;
        for (int guard = 0; heads.size() < 3; ++guard) {
            ASSERT_LT(guard, 100) << "the head is not reached again";
            PassStep s;
            s.at = linearOf(cpu);
            for (int i = 0; i < 8; ++i) s.bytes[i] = bus.mem[s.at + i];
            ASSERT_EQ(cpu.run(1), Stop::budget);
            s.nextAt = linearOf(cpu);
            s.flagsAfter = cpu.state().eflags;
            if (heads.size() == 2) steps.push_back(s);
            if (cpu.reg(IP) == 0) heads.push_back(cpu.state());
        }
        const uint64_t pass = steps.size();
        const CountedLoop w = workOutPasses(steps, heads[0], heads[1], heads[2], 1000000);
        if (!l.workedOut) {
            EXPECT_EQ(w.passes, 0u);
            continue;
        }
        ASSERT_GT(w.passes, 0u);
        ASSERT_EQ(check.run(cpu.instructions() + w.passes * pass), Stop::budget);
        EXPECT_TRUE(check.state() == w.after) << "after " << w.passes << " passes";
        EXPECT_EQ(check.reg(IP), 0);
        // Short of the limit, the pass after the last one worked out goes another way.
        if (w.passes == 1000000) continue;
        bool sameWay = true;
        for (uint64_t i = 0; i < pass && sameWay; ++i) {
            sameWay = linearOf(check) == steps[i].at;
            check.run(1);
        }
        EXPECT_FALSE(sameWay && check.reg(IP) == 0) << "a pass more would have gone the same way";
    }
}

}  // namespace
