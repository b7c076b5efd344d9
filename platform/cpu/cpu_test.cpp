#include "platform/cpu/cpu.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace platform::cpu;

// A flat megabyte and a log of port writes.
class FlatBus : public Bus {
  public:
    std::vector<uint8_t> mem = std::vector<uint8_t>(0x100000, 0);
    std::vector<std::pair<uint16_t, uint8_t>> outs;
    Cpu* stopOnRead = nullptr;  // a read of 0:046Ch stops the slice
    uint8_t read8(uint32_t a) override {
        if (stopOnRead && a == 0x46c) stopOnRead->stopAfterInstruction();
        return mem[a & 0xfffff];
    }
    void write8(uint32_t a, uint8_t v) override { mem[a & 0xfffff] = v; }
    uint8_t in8(uint16_t port) override { return uint8_t(port); }
    void out8(uint16_t port, uint8_t v) override { outs.emplace_back(port, v); }
};

// Code at 1000:0000, the stack at 2000:FFFE, vector n at 3000:(n*2) (a HLT each).
struct CpuFixture : ::testing::Test {
    FlatBus bus;
    Cpu cpu{bus};
    void load(std::initializer_list<uint8_t> code) {
        std::copy(code.begin(), code.end(), bus.mem.begin() + 0x10000);
        for (int v = 0; v < 256; ++v) {
            bus.mem[v * 4] = uint8_t(v * 2);
            bus.mem[v * 4 + 2] = 0x00;
            bus.mem[v * 4 + 3] = 0x30;
            bus.mem[0x30000 + v * 2] = 0xf4;
        }
        cpu.setSeg(CS, 0x1000);
        cpu.setReg(IP, 0);
        cpu.setSeg(SS, 0x2000);
        cpu.setReg(SP, 0xfffe);
    }
};

TEST_F(CpuFixture, RunsTheInstructionsAskedFor) {
    load({0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90, 0x90});
    EXPECT_EQ(cpu.run(5), Stop::budget);
    EXPECT_EQ(cpu.instructions(), 5u);
    EXPECT_EQ(cpu.reg(IP), 5);
}

TEST_F(CpuFixture, HaltStopsAfterTheHlt) {
    load({0x90, 0xf4, 0x90});
    EXPECT_EQ(cpu.run(100), Stop::halt);
    EXPECT_EQ(cpu.reg(IP), 2);
}

TEST_F(CpuFixture, SoftwareInterruptsAndTheDivideErrorGoThroughTheVectorTable) {
    struct Case {
        std::vector<uint8_t> code;
        uint8_t vector;
    };
    const Case cases[] = {
        {{0xcd, 0x21}, 0x21},                             // INT 21h
        {{0xb8, 0x00, 0x01, 0xb1, 0x00, 0xf6, 0xf1}, 0},  // DIV CL by 0
        {{0xb8, 0x00, 0x10, 0xb1, 0x02, 0xf6, 0xf1}, 0},  // 1000h / 2 overflows AL
        {{0xb8, 0x34, 0x12, 0xd4, 0x00}, 0},              // AAM 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.vector));
        load({});
        std::copy(c.code.begin(), c.code.end(), bus.mem.begin() + 0x10000);
        cpu.setFlags(kInterruptEnable);
        EXPECT_EQ(cpu.run(100), Stop::halt);
        EXPECT_EQ(cpu.seg(CS), 0x3000);
        EXPECT_EQ(cpu.reg(IP), c.vector * 2 + 1);
        EXPECT_EQ(cpu.reg(SP), 0xfffe - 6);
        EXPECT_FALSE(cpu.flags() & kInterruptEnable);
    }
}

TEST_F(CpuFixture, AnInvalidOpcodeIsAFaultWithItsPlaceAndBytes) {
    load({0x90, 0x0f, 0xff, 0x90});
    EXPECT_EQ(cpu.run(100), Stop::fault);
    EXPECT_EQ(cpu.fault().vector, 6);
    EXPECT_EQ(cpu.fault().cs, 0x1000);
    EXPECT_EQ(cpu.fault().ip, 1);
    EXPECT_EQ(cpu.fault().bytes[0], 0x0f);
    EXPECT_EQ(cpu.fault().bytes[1], 0xff);
    EXPECT_EQ(cpu.run(100), Stop::fault);  // it stays stopped
}

// Without a coprocessor an x87 instruction does nothing, whatever its length.
TEST_F(CpuFixture, CoprocessorInstructionsDoNothing) {
    load({0xd9, 0xc0,                    // FLD ST(0)
          0xdd, 0x06, 0x34, 0x12,        // FLD QWORD [1234h]
          0xd8, 0x47, 0x05,              // FADD DWORD [BX+5]
          0xdb, 0xe3,                    // FNINIT
          0x2e, 0xd9, 0x06, 0x00, 0x01,  // FLD DWORD [CS:0100h]
          0x67, 0xdd, 0x44, 0x24, 0x08,  // FLD QWORD [ESP+8]
          0xf4});
    EXPECT_EQ(cpu.run(100), Stop::halt);
    EXPECT_EQ(cpu.reg(IP), 22);
}

// No interrupt may come between MOV SS / POP SS and the next instruction.
TEST_F(CpuFixture, NoInterruptRightAfterLoadingSs) {
    struct Case {
        const char* what;
        std::vector<uint8_t> code;
    };
    const Case cases[] = {
        {"mov ss, ax", {0x90, 0x8e, 0xd0, 0x90}},
        {"pop ss", {0x90, 0x17, 0x90}},
        {"mov ss, [bx] with a prefix", {0x90, 0x2e, 0x8e, 0x17, 0x90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load({});
        std::copy(c.code.begin(), c.code.end(), bus.mem.begin() + 0x10000);
        cpu.setReg(AX, 0x2000);
        cpu.setFlags(kInterruptEnable);
        EXPECT_EQ(cpu.run(1), Stop::budget);
        EXPECT_TRUE(cpu.interruptible());
        EXPECT_EQ(cpu.run(1), Stop::budget);
        EXPECT_FALSE(cpu.interruptible());
        EXPECT_EQ(cpu.run(1), Stop::budget);
        EXPECT_TRUE(cpu.interruptible());
    }
    load({0x90});
    cpu.setFlags(0);
    EXPECT_FALSE(cpu.interruptible()) << "interrupts off";
}

TEST_F(CpuFixture, AnExternalInterruptPushesTheReturnAndClearsIf) {
    load({0x90, 0x90});
    cpu.setFlags(kInterruptEnable | kCarry);
    cpu.run(1);
    cpu.interrupt(8);
    EXPECT_EQ(cpu.seg(CS), 0x3000);
    EXPECT_EQ(cpu.reg(IP), 16);
    EXPECT_FALSE(cpu.flags() & kInterruptEnable);
    const uint32_t sp = 0x20000 + cpu.reg(SP);
    EXPECT_EQ(bus.read16(sp), 1);           // IP
    EXPECT_EQ(bus.read16(sp + 2), 0x1000);  // CS
    EXPECT_EQ(bus.read16(sp + 4) & (kInterruptEnable | kCarry), kInterruptEnable | kCarry);
}

// A bus access can end the slice after its instruction; that is no HLT.
TEST_F(CpuFixture, ABusAccessStopsTheSliceAfterItsInstruction) {
    load({0x90, 0xa1, 0x6c, 0x04, 0x90, 0x90});  // NOP; MOV AX,[046Ch]; NOP; NOP
    cpu.setSeg(DS, 0);
    cpu.setFlags(0);
    bus.stopOnRead = &cpu;
    EXPECT_EQ(cpu.run(100), Stop::asked);
    EXPECT_EQ(cpu.reg(IP), 4);
    bus.stopOnRead = nullptr;
    EXPECT_EQ(cpu.run(2), Stop::budget);
    EXPECT_EQ(cpu.reg(IP), 6);
}

// The era's start-up code tells the CPU by the flag bits it keeps: an 8086 sets bits
// 12-15 always, a 286 in real mode clears them, a 386 keeps IOPL and NT (12-14) and
// clears 15, a 486 keeps AC (bit 18). koven's PC is a 386, with the stack in memory
// the bus serves and in memory the CPU writes straight.
TEST_F(CpuFixture, TheFlagsTestsOfStartUpCodeFindA386) {
    struct Case {
        const char* name;
        std::vector<uint8_t> code;
        uint32_t eax, dropped;
    };
    const Case cases[] = {
        // PUSH F000h; POPF; PUSHF; POP AX: bits 12-15 clear on a 286
        {"286", {0x68, 0x00, 0xf0, 0x9d, 0x9c, 0x58, 0xf4}, 0x7002, 0},
        // PUSHF; POP AX; AND AX,0FFFh; PUSH AX; POPF; PUSHF; POP AX: set on an 8086
        {"8086", {0x9c, 0x58, 0x25, 0xff, 0x0f, 0x50, 0x9d, 0x9c, 0x58, 0xf4}, 0x0002, 0},
        // PUSHFD; POP EAX; MOV ECX,EAX; XOR EAX,40000h; PUSH EAX; POPFD; PUSHFD; POP EAX;
        // XOR EAX,ECX: AC does not toggle below a 486
        {"486",
         {0x66, 0x9c, 0x66, 0x58, 0x66, 0x89, 0xc1, 0x66, 0x35, 0x00, 0x00, 0x04, 0x00,
          0x66, 0x50, 0x66, 0x9d, 0x66, 0x9c, 0x66, 0x58, 0x66, 0x31, 0xc8, 0xf4},
         0,
         0x40000},
        // the same with ID (bit 21): no CPUID
        {"CPUID",
         {0x66, 0x9c, 0x66, 0x58, 0x66, 0x89, 0xc1, 0x66, 0x35, 0x00, 0x00, 0x20, 0x00,
          0x66, 0x50, 0x66, 0x9d, 0x66, 0x9c, 0x66, 0x58, 0x66, 0x31, 0xc8, 0xf4},
         0,
         0x200000},
        // PUSH 3000h; POPF; PUSH 0; PUSHF; POP AX: IOPL pushed only by PUSHF
        {"IOPL", {0x68, 0x00, 0x30, 0x9d, 0x6a, 0x00, 0x9c, 0x58, 0xf4}, 0x3002, 0},
    };
    for (bool direct : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (direct ? " direct" : " through the bus"));
            load({});
            for (int page = 0; page < Bus::kPages; ++page) {
                bus.readPages[page] = direct ? bus.mem.data() + page * 4096 : nullptr;
                bus.writePages[page] = bus.readPages[page];
            }
            std::copy(c.code.begin(), c.code.end(), bus.mem.begin() + 0x10000);
            cpu.setFlags(0);
            cpu.takeDroppedFlags();
            EXPECT_EQ(cpu.run(100), Stop::halt);
            EXPECT_EQ(cpu.reg32(AX), c.eax);
            EXPECT_EQ(cpu.takeDroppedFlags(), c.dropped);
            if (std::string(c.name) == "IOPL") {
                EXPECT_EQ(bus.read16(0x2fffc), 0);  // the PUSH 0 before it kept
            }
        }
    }
    // What POPF kept is what the CPU's flags show, and what an interrupt pushes.
    load({0x68, 0x00, 0xf0, 0x9d, 0xf4});
    EXPECT_EQ(cpu.run(100), Stop::halt);
    EXPECT_EQ(cpu.flags(), 0x7002);
}

TEST_F(CpuFixture, PortsGoToTheBus) {
    load({0xb0, 0x42, 0xe6, 0x61, 0xe4, 0x60, 0xf4});  // MOV AL,42h; OUT 61h,AL; IN AL,60h
    EXPECT_EQ(cpu.run(100), Stop::halt);
    ASSERT_EQ(bus.outs.size(), 1u);
    EXPECT_EQ(bus.outs[0].first, 0x61);
    EXPECT_EQ(bus.outs[0].second, 0x42);
    EXPECT_EQ(cpu.low(AX), 0x60);
}

// A REP STOS counts as its iterations; a slice ends between two of them with the
// CPU back at the REP, which goes on at the next slice.
TEST_F(CpuFixture, RepeatedStringInstructionsCountTheirIterations) {
    load({0xf3, 0xaa, 0x90});  // REP STOSB; NOP
    cpu.setSeg(ES, 0x4000);
    cpu.setReg(DI, 0);
    cpu.setReg(CX, 10);
    cpu.setReg(AX, 0x77);
    EXPECT_EQ(cpu.run(4), Stop::budget);
    EXPECT_EQ(cpu.instructions(), 4u);
    EXPECT_EQ(cpu.reg(CX), 6);
    EXPECT_EQ(cpu.reg(DI), 4);
    EXPECT_EQ(cpu.reg(IP), 0) << "back at the REP";
    EXPECT_EQ(bus.mem[0x40003], 0x77);
    EXPECT_EQ(bus.mem[0x40004], 0x00);
    EXPECT_EQ(cpu.run(7), Stop::budget);
    EXPECT_EQ(cpu.instructions(), 11u);
    EXPECT_EQ(cpu.reg(CX), 0);
    EXPECT_EQ(cpu.reg(IP), 3) << "the NOP after it ran too";
    EXPECT_EQ(bus.mem[0x40009], 0x77);
    EXPECT_EQ(bus.mem[0x4000a], 0x00);

    // With a 32-bit count of FFFFFFFFh it is the slice that ends, not the host's patience.
    load({0x67, 0xf3, 0xaa});
    cpu.setReg32(CX, 0xffffffffu);
    cpu.setReg32(DI, 0);
    const uint64_t before = cpu.instructions();
    EXPECT_EQ(cpu.run(100000), Stop::budget);
    EXPECT_EQ(cpu.instructions() - before, 100000u);
    EXPECT_EQ(cpu.reg32(CX), 0xffffffffu - 100000);
    EXPECT_EQ(cpu.reg(IP), 0);
}

}  // namespace
