// The x86 CPU that runs DOS programs in real mode. A small interface of ours over
// the emulator engine, so that the rest of the platform never sees the engine and
// a second one could take its place.
//
// The CPU runs in slices of instructions on the calling thread; interrupts from
// outside (the timer's IRQ0) are delivered between slices. Every memory access and
// port access goes through the Bus the CPU is made with.
#pragma once

#include <cstdint>
#include <memory>

namespace platform::cpu {

// What the CPU reaches: memory by 20-bit physical address, and the I/O ports.
class Bus {
  public:
    virtual ~Bus() = default;
    virtual uint8_t read8(uint32_t address) = 0;
    virtual void write8(uint32_t address, uint8_t value) = 0;
    // Word accesses; by default two byte accesses, low byte first.
    virtual uint16_t read16(uint32_t address);
    virtual void write16(uint32_t address, uint16_t value);
    virtual uint8_t in8(uint16_t port) = 0;
    virtual void out8(uint16_t port, uint8_t value) = 0;
    virtual uint16_t in16(uint16_t port);
    virtual void out16(uint16_t port, uint16_t value);

    // The 4 KiB pages of the first megabyte that the CPU may read (or write) straight
    // in host memory, without the calls above; null where the bus decides.
    static constexpr int kPages = 256;
    uint8_t* readPages[kPages] = {};
    uint8_t* writePages[kPages] = {};
    uint64_t writes = 0;  // every write, those made straight in memory too
};

enum Reg16 { AX, BX, CX, DX, SI, DI, BP, SP, IP };
enum Seg { ES, CS, SS, DS, FS, GS };

constexpr uint16_t kCarry = 0x0001, kZero = 0x0040, kSign = 0x0080, kTrap = 0x0100;
constexpr uint16_t kInterruptEnable = 0x0200, kDirection = 0x0400, kOverflow = 0x0800;

// Why a slice ended.
enum class Stop {
    budget,  // the instructions asked for have run
    halt,    // a HLT ran (the CPU stands after it)
    fault,   // an exception the CPU cannot go on from (see fault())
    asked,   // stopAfterInstruction() was called from within a Bus access
};

struct Fault {
    uint16_t cs = 0, ip = 0;  // the instruction that faulted
    uint8_t vector = 0;       // 6 invalid opcode, 13 general protection, ...
    uint8_t bytes[4] = {};    // its first bytes
};

// Everything of the CPU that an instruction can change but memory: to compare the CPU
// with itself a loop pass later.
struct State {
    uint32_t gpr[8] = {};  // by Reg16: EAX, EBX, ECX, EDX, ESI, EDI, EBP, ESP
    uint32_t eip = 0;
    uint32_t eflags = 0;
    uint16_t seg[6] = {};
    bool operator==(const State&) const = default;
};

class Cpu {
  public:
    explicit Cpu(Bus& bus);
    ~Cpu();
    Cpu(const Cpu&) = delete;
    Cpu& operator=(const Cpu&) = delete;

    uint16_t reg(Reg16 r) const;
    void setReg(Reg16 r, uint16_t value);
    uint32_t reg32(Reg16 r) const;  // EAX ... for the rare 386 program state
    void setReg32(Reg16 r, uint32_t value);
    State state() const;
    uint16_t seg(Seg s) const;
    void setSeg(Seg s, uint16_t value);
    // FLAGS as a 386 in real mode has them: IOPL and NT kept, bit 15 clear.
    uint16_t flags() const;
    void setFlags(uint16_t value);
    // The flag bits a program set that a 386 in real mode does not keep (AC, ID, VM,
    // RF), since the last call; they read as 0.
    uint32_t takeDroppedFlags();
    uint8_t high(Reg16 r) const { return uint8_t(reg(r) >> 8); }
    uint8_t low(Reg16 r) const { return uint8_t(reg(r)); }
    void setHigh(Reg16 r, uint8_t v) { setReg(r, uint16_t((reg(r) & 0x00ff) | (v << 8))); }
    void setLow(Reg16 r, uint8_t v) { setReg(r, uint16_t((reg(r) & 0xff00) | v)); }

    // Runs up to maxInstructions instructions.
    Stop run(uint64_t maxInstructions);
    // Instructions run since the CPU was made.
    uint64_t instructions() const;
    // Counts n instructions more, for a loop whose passes were worked out rather than run.
    void addInstructions(uint64_t n);
    // Ends the running slice after the current instruction (from a Bus callback).
    void stopAfterInstruction();
    const Fault& fault() const;

    // True when an external interrupt may be taken now: interrupts on and the last
    // instruction not one that loads SS (the next one still sets up the stack).
    bool interruptible();
    // Takes interrupt n as the CPU does: pushes FLAGS, CS, IP, clears IF and TF and
    // jumps through the vector table at 0000:0000.
    void interrupt(uint8_t vector);

  private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
};

}  // namespace platform::cpu
