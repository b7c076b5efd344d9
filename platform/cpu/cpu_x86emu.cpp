// The CPU on libx86emu. Every memory and port access is routed to the Bus through
// the engine's memory handler; software interrupts and the divide error go through
// the vector table in guest memory, as on the real CPU, so a program's own handlers
// run. The engine's stop call is not safe from another thread: everything here runs
// on the thread that calls run().
#include <setjmp.h>
#include <signal.h>
#include <x86emu.h>

#include <cstring>
#include <mutex>
#include <utility>

#include "platform/cpu/cpu.h"

namespace platform::cpu {

namespace {

constexpr unsigned kKind = 0xff00u;

// The engine keeps every bit POPF gives it but pushes only the arithmetic and control
// flags, as a 286 in real mode shows them. A 386 keeps IOPL and NT (bits 12-14) and
// reads bit 15 as 0; it has no AC (bit 18) or ID (bit 21), and POPFD in real mode
// leaves VM and RF clear. Start-up code tells the CPUs apart by exactly these bits.
constexpr uint32_t kIoplNt = 0x7000;
constexpr uint32_t kNot386 = 0x8028 | 0x10000 | 0x20000 | 0x40000 | 0x200000;

// The length of an x87 instruction's ModR/M part starting at b (after the ESC byte
// D8h-DFh), in 16-bit or, after a 67h prefix, 32-bit addressing; so that it can be
// stepped over as a PC without coprocessor runs through it.
unsigned modrmLength(const uint8_t* b, bool addr32) {
    const unsigned mod = b[0] >> 6, rm = b[0] & 7;
    if (mod == 3) return 1;
    if (!addr32) {
        if (mod == 0) return rm == 6 ? 3 : 1;
        return mod == 1 ? 2 : 3;
    }
    unsigned n = 1;
    if (rm == 4) {
        ++n;  // SIB
        if (mod == 0 && (b[1] & 7) == 5) n += 4;
    }
    if (mod == 0 && rm == 5) n += 4;
    if (mod == 1) n += 1;
    if (mod == 2) n += 4;
    return n;
}

bool isPrefix(uint8_t b) {
    return b == 0x26 || b == 0x2e || b == 0x36 || b == 0x3e || b == 0x64 || b == 0x65 ||
           b == 0x66 || b == 0x67 || b == 0xf0 || b == 0xf2 || b == 0xf3;
}

// A few instructions (AAM with 0) make the engine divide by zero on the host. The
// thread that runs the engine jumps back out of such a divide, and the guest gets the
// divide error its own CPU would raise.
thread_local sigjmp_buf* engineJump = nullptr;

void onHostDivideError(int sig, siginfo_t*, void*) {
    if (sigjmp_buf* j = engineJump) {
        engineJump = nullptr;
        siglongjmp(*j, 1);
    }
    signal(sig, SIG_DFL);  // not ours: the ordinary end
    raise(sig);
}

void catchHostDivideErrors() {
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction a {};
        a.sa_sigaction = onHostDivideError;
        a.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&a.sa_mask);
        sigaction(SIGFPE, &a, nullptr);
    });
}

enum class EngineEnd { ran, hostDivide, repCut };

// Runs the engine: how it ended (a divide by zero on the host, or a REP cut short
// because the slice ended).
EngineEnd runEngine(x86emu_t* e) {
    sigjmp_buf jump;
    // SA_NODEFER: the signal mask stays as it is.
    if (const int j = sigsetjmp(jump, 0); j != 0)
        return j == 2 ? EngineEnd::repCut : EngineEnd::hostDivide;
    engineJump = &jump;
    x86emu_run(e, X86EMU_RUN_MAX_INSTR);
    engineJump = nullptr;
    return EngineEnd::ran;
}

// The bus accesses of one iteration of a REP string instruction counted by its
// iterations; 0 for any other. Only STOS is: the engine raises a protection fault
// at the end of the other string instructions when their count is split, so they
// stay one instruction.
unsigned accessesPerIteration(uint8_t op) {
    return op == 0xaa || op == 0xab ? 1 : 0;
}

}  // namespace

uint16_t Bus::read16(uint32_t a) {
    return uint16_t(read8(a) | read8(a + 1) << 8);
}
void Bus::write16(uint32_t a, uint16_t v) {
    write8(a, uint8_t(v));
    write8(a + 1, uint8_t(v >> 8));
}
uint16_t Bus::in16(uint16_t port) {
    return uint16_t(in8(port) | in8(uint16_t(port + 1)) << 8);
}
void Bus::out16(uint16_t port, uint16_t v) {
    out8(port, uint8_t(v));
    out8(uint16_t(port + 1), uint8_t(v >> 8));
}

struct Cpu::Engine {
    x86emu_t* emu = nullptr;
    Bus* bus = nullptr;
    Fault fault;
    bool faulted = false;
    bool asked = false;
    bool lastLoadedSs = false;
    uint32_t droppedFlags = 0;
    // The REP string instruction running: it counts as its iterations, and the slice
    // may end between two of them, as a real CPU takes an interrupt there.
    bool repActive = false;
    uint64_t repStart = 0, repCutAt = 0;  // instruction counts
    uint64_t repLowered = 0;              // iterations counted by lowering the slice's end
    uint32_t repEip = 0, repAccesses = 0;
    uint32_t repEcx = 0;     // the count before the instruction
    uint32_t repCutEcx = 0;  // the count left when the slice ended within it
    unsigned repPerIteration = 0;

    static Engine* of(x86emu_t* e) { return static_cast<Engine*>(e->_private); }

    // An access of a REP string instruction: counts an iteration when it starts one;
    // false when that iteration would pass the end of the slice. The engine must not
    // see its count change within an instruction: the iterations beyond the first
    // lower the end of the slice instead, and settleRep() counts them afterwards.
    bool repIteration(x86emu_t* e) {
        if (!repActive || e->x86.R_TSC != repStart || e->x86.saved_eip != repEip) {
            settleRep(e);
            // A new instruction: its operation, past the prefixes.
            const uint32_t at = (uint32_t(e->x86.saved_cs) << 4) + uint16_t(e->x86.saved_eip);
            uint8_t op = 0;
            for (int i = 0; i < 8; ++i) {
                op = bus->read8(at + uint32_t(i));
                if (!isPrefix(op)) break;
            }
            repPerIteration = accessesPerIteration(op);
            repStart = e->x86.R_TSC;
            repEip = e->x86.saved_eip;
            repAccesses = 0;
            repActive = true;
        }
        if (repPerIteration && repAccesses % repPerIteration == 0 && repAccesses > 0) {
            const uint64_t k = repAccesses / repPerIteration;  // the iteration this starts
            if (repStart + k + 1 > e->max_instr + repLowered) {
                repCutAt = repStart + k;
                if (e->x86.mode & _MODE_ADDR32)
                    repCutEcx = uint32_t(repEcx - k);
                else
                    repCutEcx = (repEcx & 0xffff0000u) | uint16_t(repEcx - k);
                return false;
            }
            --e->max_instr;
            ++repLowered;
        }
        ++repAccesses;
        return true;
    }

    void settleRep(x86emu_t* e) {
        e->x86.R_TSC += repLowered;
        e->max_instr += repLowered;
        repLowered = 0;
        repActive = false;
    }

    static unsigned memio(x86emu_t* e, u32 addr, u32* val, unsigned type) {
        Bus& b = *of(e)->bus;
        const unsigned size = type & 0xff;
        const unsigned kind = type & kKind;
        if (kind == X86EMU_MEMIO_X && of(e)->repActive) of(e)->settleRep(e);
        if (e->x86.mode & (_MODE_REPE | _MODE_REPNE)) {
            // The count as it stands when the instruction is fetched: the engine takes
            // it over before the first iteration.
            if (kind == X86EMU_MEMIO_X) {
                of(e)->settleRep(e);
                of(e)->repEcx = e->x86.R_ECX;
            } else if (!of(e)->repIteration(e)) {
                if (sigjmp_buf* j = engineJump) {
                    engineJump = nullptr;
                    siglongjmp(*j, 2);
                }
            }
        }
        if (kind == X86EMU_MEMIO_W && size != X86EMU_MEMIO_8 &&
            (e->x86.R_EFLG & (kIoplNt | kNot386)))
            of(e)->pushAs386(addr, val);
        if (kind != X86EMU_MEMIO_I && kind != X86EMU_MEMIO_O) {
            // Plain memory, the access within one page: no call.
            const unsigned bytes = size == X86EMU_MEMIO_16 ? 2 : size == X86EMU_MEMIO_32 ? 4 : 1;
            if (addr < 0x100000 && (addr & 0xfff) + bytes <= 0x1000) {
                if (kind == X86EMU_MEMIO_W) {
                    if (uint8_t* page = b.writePages[addr >> 12]) {
                        ++b.writes;
                        std::memcpy(page + (addr & 0xfff), val, bytes);  // little-endian host
                        return 0;
                    }
                } else if (const uint8_t* page = b.readPages[addr >> 12]) {
                    *val = 0;
                    std::memcpy(val, page + (addr & 0xfff), bytes);
                    return 0;
                }
            }
        }
        switch (type & kKind) {
            case X86EMU_MEMIO_I:
                if (size == X86EMU_MEMIO_8)
                    *val = b.in8(uint16_t(addr));
                else if (size == X86EMU_MEMIO_16)
                    *val = b.in16(uint16_t(addr));
                else
                    *val = b.in16(uint16_t(addr)) | uint32_t(b.in16(uint16_t(addr + 2))) << 16;
                return 0;
            case X86EMU_MEMIO_O:
                if (size == X86EMU_MEMIO_8)
                    b.out8(uint16_t(addr), uint8_t(*val));
                else if (size == X86EMU_MEMIO_16)
                    b.out16(uint16_t(addr), uint16_t(*val));
                else {
                    b.out16(uint16_t(addr), uint16_t(*val));
                    b.out16(uint16_t(addr + 2), uint16_t(*val >> 16));
                }
                return 0;
            case X86EMU_MEMIO_W:
                if (size == X86EMU_MEMIO_16)
                    b.write16(addr, uint16_t(*val));
                else if (size == X86EMU_MEMIO_32) {
                    b.write16(addr, uint16_t(*val));
                    b.write16(addr + 2, uint16_t(*val >> 16));
                } else
                    b.write8(addr, uint8_t(*val));
                return 0;
            default:  // read or instruction fetch
                if (size == X86EMU_MEMIO_16)
                    *val = b.read16(addr);
                else if (size == X86EMU_MEMIO_32)
                    *val = b.read16(addr) | uint32_t(b.read16(addr + 2)) << 16;
                else
                    *val = b.read8(addr);
                return 0;
        }
    }

    // A word or doubleword written while the engine holds flag bits it would not
    // push as a 386 does: PUSHF's word gets IOPL and NT, and the bits a 386 would
    // not have kept are dropped from the engine's flags.
    void pushAs386(u32 addr, u32* val) {
        x86emu_regs_t& x = emu->x86;
        droppedFlags |= x.R_EFLG & kNot386 & ~0x8028u;
        const uint32_t pushed = x.R_EFLG & kIoplNt;
        x.R_EFLG &= ~kNot386;
        if (!pushed || addr != x.seg[SS].base + (x.R_ESP & 0xffff)) return;
        const uint32_t at = (uint32_t(x.saved_cs) << 4) + uint16_t(x.saved_eip);
        uint8_t op = bus->read8(at);
        for (uint32_t p = at; isPrefix(op) && p - at < 4;) op = bus->read8(++p);
        if (op == 0x9c) *val |= pushed;
    }

    static int intr(x86emu_t* e, u8 num, unsigned type) {
        Engine& g = *of(e);
        // INT n, INTO and the divide error go through the program's vector table.
        if ((type & 0xff) == INTR_TYPE_SOFT || num == 0) return 0;
        const uint16_t cs = e->x86.saved_cs;
        const uint16_t ip = uint16_t(e->x86.saved_eip);
        uint8_t bytes[16];
        for (int i = 0; i < 16; ++i)
            bytes[i] = g.bus->read8((uint32_t(cs) << 4) + uint16_t(ip + i));
        unsigned at = 0;
        bool addr32 = false;
        while (at < 8 && isPrefix(bytes[at])) addr32 |= bytes[at++] == 0x67;
        if (num == 6 && bytes[at] >= 0xd8 && bytes[at] <= 0xdf) {
            // No coprocessor: the x87 instruction does nothing.
            e->x86.R_EIP = uint16_t(ip + at + 1 + modrmLength(bytes + at + 1, addr32));
            return 1;
        }
        g.faulted = true;
        g.fault.cs = cs;
        g.fault.ip = ip;
        g.fault.vector = num;
        std::memcpy(g.fault.bytes, bytes, 4);
        x86emu_stop(e);
        return 1;
    }
};

Cpu::Cpu(Bus& bus) : engine_(std::make_unique<Engine>()) {
    engine_->bus = &bus;
    x86emu_t* e = x86emu_new(X86EMU_PERM_RWX, X86EMU_PERM_RW);
    engine_->emu = e;
    e->_private = engine_.get();
    x86emu_set_memio_handler(e, Engine::memio);
    x86emu_set_intr_handler(e, Engine::intr);
    e->x86.R_EFLG = F_ALWAYS_ON | F_IF;
    catchHostDivideErrors();
}

Cpu::~Cpu() {
    x86emu_done(engine_->emu);
}

uint16_t Cpu::reg(Reg16 r) const {
    return uint16_t(reg32(r));
}

uint32_t Cpu::reg32(Reg16 r) const {
    const x86emu_regs_t& x = engine_->emu->x86;
    switch (r) {
        case AX:
            return x.R_EAX;
        case BX:
            return x.R_EBX;
        case CX:
            return x.R_ECX;
        case DX:
            return x.R_EDX;
        case SI:
            return x.R_ESI;
        case DI:
            return x.R_EDI;
        case BP:
            return x.R_EBP;
        case SP:
            return x.R_ESP;
        case IP:
            return x.R_EIP;
    }
    return 0;
}

void Cpu::setReg32(Reg16 r, uint32_t v) {
    x86emu_regs_t& x = engine_->emu->x86;
    switch (r) {
        case AX:
            x.R_EAX = v;
            break;
        case BX:
            x.R_EBX = v;
            break;
        case CX:
            x.R_ECX = v;
            break;
        case DX:
            x.R_EDX = v;
            break;
        case SI:
            x.R_ESI = v;
            break;
        case DI:
            x.R_EDI = v;
            break;
        case BP:
            x.R_EBP = v;
            break;
        case SP:
            x.R_ESP = v;
            break;
        case IP:
            x.R_EIP = v;
            break;
    }
}

State Cpu::state() const {
    const x86emu_regs_t& x = engine_->emu->x86;
    State s;
    for (int r = AX; r <= SP; ++r) s.gpr[r] = reg32(Reg16(r));
    s.eip = x.R_EIP;
    s.eflags = (x.R_EFLG & ~kNot386) | F_ALWAYS_ON;  // as flags() shows them
    for (int i = 0; i < 6; ++i) s.seg[i] = x.seg[i].sel;
    return s;
}

void Cpu::setReg(Reg16 r, uint16_t v) {
    x86emu_regs_t& x = engine_->emu->x86;
    switch (r) {
        case AX:
            x.R_AX = v;
            break;
        case BX:
            x.R_BX = v;
            break;
        case CX:
            x.R_CX = v;
            break;
        case DX:
            x.R_DX = v;
            break;
        case SI:
            x.R_SI = v;
            break;
        case DI:
            x.R_DI = v;
            break;
        case BP:
            x.R_BP = v;
            break;
        case SP:
            x.R_SP = v;
            break;
        case IP:
            x.R_EIP = v;
            break;  // real mode: the high half stays 0
    }
}

uint16_t Cpu::seg(Seg s) const {
    return engine_->emu->x86.seg[s].sel;
}

void Cpu::setSeg(Seg s, uint16_t v) {
    x86emu_t* e = engine_->emu;
    x86emu_set_seg_register(e, e->x86.seg + s, v);
}

uint16_t Cpu::flags() const {
    return uint16_t((engine_->emu->x86.R_EFLG & ~kNot386) | F_ALWAYS_ON);
}

void Cpu::setFlags(uint16_t v) {
    x86emu_regs_t& x = engine_->emu->x86;
    x.R_EFLG = ((x.R_EFLG & 0xffff0000u) | v | F_ALWAYS_ON) & ~kNot386;
}

uint32_t Cpu::takeDroppedFlags() {
    return std::exchange(engine_->droppedFlags, 0);
}

Stop Cpu::run(uint64_t maxInstructions) {
    Engine& g = *engine_;
    x86emu_t* e = g.emu;
    g.asked = false;
    g.lastLoadedSs = false;
    if (g.faulted) return Stop::fault;
    if (maxInstructions == 0) return Stop::budget;
    // All but the last instruction in one go; the last one alone, so that we know
    // whether it loaded SS (no interrupt may come between it and the next one).
    auto slice = [&](uint64_t n) {
        e->max_instr = e->x86.R_TSC + n;
        const EngineEnd end = runEngine(e);
        if (end == EngineEnd::repCut) {
            e->max_instr += g.repLowered;
            g.repLowered = 0;
            g.repActive = false;
            e->x86.R_TSC = g.repCutAt;
            // Back at the REP's start, the iterations done counted; it goes on from there.
            e->x86.mode &= ~(_MODE_SEG_DS_SS | _MODE_REPE | _MODE_REPNE | _MODE_DATA32 |
                             _MODE_ADDR32 | _MODE_HALTED);
            setSeg(CS, e->x86.saved_cs);
            setReg(IP, uint16_t(e->x86.saved_eip));
            e->x86.R_ECX = g.repCutEcx;
            return Stop::budget;
        }
        if (end == EngineEnd::hostDivide) {
            // The engine raised the divide error and then divided all the same. The
            // instruction did nothing; the divide error is taken from its start, as
            // the CPU takes it.
            e->x86.intr_type = 0;
            e->x86.mode &= ~(_MODE_SEG_DS_SS | _MODE_REPE | _MODE_REPNE | _MODE_DATA32 |
                             _MODE_ADDR32 | _MODE_HALTED);
            setSeg(CS, e->x86.saved_cs);
            setReg(IP, uint16_t(e->x86.saved_eip));
            interrupt(0);
            return Stop::budget;
        }
        g.settleRep(e);
        if (g.faulted) return Stop::fault;
        // The engine's stop marks the CPU halted, as a HLT does: a stop we asked for
        // is told apart by our own flag.
        const bool halted = e->x86.mode & _MODE_HALTED;
        e->x86.mode &= ~_MODE_HALTED;
        if (g.asked) return Stop::asked;
        if (halted) return Stop::halt;
        return e->x86.R_TSC >= e->max_instr ? Stop::budget : Stop::asked;
    };
    if (maxInstructions > 1) {
        Stop s = slice(maxInstructions - 1);
        if (s != Stop::budget) return s;
    }
    const uint32_t at = (uint32_t(seg(CS)) << 4) + reg(IP);
    uint8_t op = g.bus->read8(at);
    uint32_t p = at;
    while (op == 0x26 || op == 0x2e || op == 0x36 || op == 0x3e || op == 0x64 || op == 0x65 ||
           op == 0x66 || op == 0x67) {
        op = g.bus->read8(++p);
        if (p - at > 4) break;
    }
    const bool loadsSs = op == 0x17 || (op == 0x8e && ((g.bus->read8(p + 1) >> 3) & 7) == 2);
    Stop s = slice(1);
    g.lastLoadedSs = loadsSs && s == Stop::budget;
    return s;
}

uint64_t Cpu::instructions() const {
    return engine_->emu->x86.R_TSC;
}

void Cpu::addInstructions(uint64_t n) {
    engine_->emu->x86.R_TSC += n;
}

void Cpu::stopAfterInstruction() {
    engine_->asked = true;
    x86emu_stop(engine_->emu);
}

const Fault& Cpu::fault() const {
    return engine_->fault;
}

bool Cpu::interruptible() {
    return (flags() & kInterruptEnable) && !engine_->lastLoadedSs;
}

void Cpu::interrupt(uint8_t vector) {
    Bus& b = *engine_->bus;
    auto push = [&](uint16_t v) {
        uint16_t sp = uint16_t(reg(SP) - 2);
        setReg(SP, sp);
        b.write16((uint32_t(seg(SS)) << 4) + sp, v);
    };
    push(flags());
    push(seg(CS));
    push(reg(IP));
    setFlags(uint16_t(flags() & ~(kInterruptEnable | kTrap)));
    const uint16_t ip = b.read16(vector * 4u);
    const uint16_t cs = b.read16(vector * 4u + 2);
    setSeg(CS, cs);
    setReg(IP, ip);
    engine_->lastLoadedSs = false;
}

}  // namespace platform::cpu
