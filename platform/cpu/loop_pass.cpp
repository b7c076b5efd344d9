/*
 * Works out how many further passes of a short guest loop would go the way a recorded one did, and
 * the registers and flags they leave, without running the guest. The recorded instructions are
 * decoded into Insn facts and then turned into a list of Op steps. Three states taken at
 * successive pass heads show which registers and flags vary: instructions that don't depend on
 * these keep their recorded effect, the rest are computed on a 16-bit Model. The list must
 * reproduce both passes between those states before it is used to count. Counting leaps while
 * stepped registers are far from values where a flag could turn, and goes pass by pass near them.
 * Nothing is kept between calls.
 */
#include "platform/cpu/loop_pass.h"

#include <algorithm>
#include <utility>

namespace platform::cpu {

namespace {

constexpr uint16_t kParity = 0x0004, kAdjust = 0x0010;
// The six flags an ALU operation sets. Varying flags outside this mask make steppedState() refuse
// the loop.
constexpr uint16_t kArith = kCarry | kParity | kAdjust | kZero | kSign | kOverflow;

// Register numbers as instructions encode them.
constexpr Reg16 kEncoded[8] = {AX, CX, DX, BX, SP, BP, SI, DI};

// The bit for r in the 8-bit register sets used throughout. r must be below 8, or the bit is lost
// in the narrowing.
uint8_t bit(Reg16 r) {
    return uint8_t(1u << r);
}

// An inert instruction is not computed: its effect is taken from the recording, provided its
// inputs don't vary. A jmp is checked in passProgram() and leaves no step; the other kinds are
// computed by runPass().
enum class Kind { inert, alu, incDec, loop, jcxz, jcc, jmp };
// The order is that of the instruction set: the value is both bits 3-5 of the opcodes below 40h
// and the reg field of 80h, 81h and 83h, so either can be used as an Alu directly.
enum Alu { kAdd = 0, kOr, kAdc, kSbb, kAnd, kSub, kXor, kCmp };

// The defaults describe an instruction without effect, so a decoder fills in just what differs;
// NOP sets nothing but its length.
struct Insn {
    Kind kind = Kind::inert;
    unsigned length = 0;
    uint8_t reads = 0, writes = 0;  // registers, a bit per Reg16
    uint16_t readsFlags = 0, writesFlags = 0;
    // Also set for ALU forms that stay inert, so it means something to runPass() only together
    // with Kind::alu.
    int alu = 0;
    Reg16 dst = AX;
    int src = -1;  // a Reg16, or -1 for imm
    uint16_t imm = 0;
    bool dec = false;
    unsigned cond = 0;
};

// The flags condition cc depends on. The low bit of cc merely negates the condition, so both of a
// pair share one case.
uint16_t condFlags(unsigned cc) {
    switch (cc >> 1) {
        case 0:
            return kOverflow;
        case 1:
            return kCarry;
        case 2:
            return kZero;
        case 3:
            return kCarry | kZero;
        case 4:
            return kSign;
        case 5:
            return kParity;
        case 6:
            return kSign | kOverflow;
        default:
            return kZero | kSign | kOverflow;
    }
}

// Evaluates the pair's positive condition, then negates it for an odd cc. For 7Dh, cc is 13: case
// 6 gives sf != of, and the odd bit turns it into sf == of.
bool condHolds(unsigned cc, uint16_t f) {
    const bool cf = f & kCarry, zf = f & kZero, sf = f & kSign, of = f & kOverflow,
               pf = f & kParity;
    bool r = false;
    switch (cc >> 1) {
        case 0:
            r = of;
            break;
        case 1:
            r = cf;
            break;
        case 2:
            r = zf;
            break;
        case 3:
            r = cf || zf;
            break;
        case 4:
            r = sf;
            break;
        case 5:
            r = pf;
            break;
        case 6:
            r = sf != of;
            break;
        default:
            r = zf || sf != of;
            break;
    }
    return (cc & 1) ? !r : r;
}

// The ModR/M part at b (16-bit addressing): its length, the registers its address
// reads, and the register operand when mod is 3.
struct ModRm {
    unsigned length = 1;
    bool isReg = false;
    unsigned rm = 0, reg = 0;
    // Stays 0 for a register operand and for a direct address, which read no register to form an
    // address.
    uint8_t addressRegs = 0;
};

// Only the ModR/M byte itself is read; displacement bytes are counted but not looked at. 46h has
// mod 1 and rm 6: one displacement byte, so length 2, with BP as the address register.
ModRm modRm(const uint8_t* b) {
    ModRm m;
    const unsigned mod = b[0] >> 6;
    m.reg = (b[0] >> 3) & 7;
    m.rm = b[0] & 7;
    if (mod == 3) {
        m.isReg = true;
        return m;
    }
    static const uint8_t kAddress[8] = {uint8_t(1 << BX | 1 << SI), uint8_t(1 << BX | 1 << DI),
                                        uint8_t(1 << BP | 1 << SI), uint8_t(1 << BP | 1 << DI),
                                        uint8_t(1 << SI),           uint8_t(1 << DI),
                                        uint8_t(1 << BP),           uint8_t(1 << BX)};
    m.addressRegs = kAddress[m.rm];
    // With mod 0, rm 6 means a plain 16-bit address instead of BP: two more bytes and no register
    // read.
    if (mod == 0 && m.rm == 6) {
        m.addressRegs = 0;
        m.length += 2;
    }
    if (mod == 1) m.length += 1;
    if (mod == 2) m.length += 2;
    return m;
}

// Encodings 4 to 7 are the high halves AH, CH, DH and BH, so e & 3 finds the register that holds
// the byte: AH is 4 and gives AX. A byte access thus counts as touching the whole register.
uint8_t reg8Bit(unsigned e) {
    return bit(kEncoded[e & 3]);
}

uint8_t reg16Bit(unsigned e) {
    return bit(kEncoded[e]);
}

// An ALU operation on r/m and a register (forms 0 to 3) or an immediate.
bool aluForm(Insn& in, unsigned at, const uint8_t* rest, int alu, const ModRm& m, bool wide,
             bool regIsDst, int immBytes) {
    in.alu = alu;
    in.length = at + 1 + m.length + unsigned(immBytes);
    in.writesFlags = kArith;
    if (alu == kAdc || alu == kSbb) in.readsFlags = kCarry;
    const uint8_t rmBits = m.isReg ? (wide ? reg16Bit(m.rm) : reg8Bit(m.rm)) : 0;
    // With an immediate the reg field holds the operation, not a register, so it must not count as
    // one.
    const uint8_t regBits = immBytes ? 0 : (wide ? reg16Bit(m.reg) : reg8Bit(m.reg));
    in.reads = uint8_t(m.addressRegs | rmBits | regBits);
    const uint8_t dstBits = regIsDst ? regBits : rmBits;
    // CMP writes flags but no register. Marking its destination as written would make
    // passProgram() treat an unchanged register as varying.
    if (alu != kCmp) in.writes = dstBits;
    // Only 16-bit ADD, ADC, SBB, SUB and CMP on a register are computed. Byte forms, memory
    // operands and OR, AND and XOR stay inert, and passProgram() refuses them if they touch a
    // register that varies.
    const bool modelled = wide && m.isReg && alu != kOr && alu != kAnd && alu != kXor;
    if (modelled) {
        in.kind = Kind::alu;
        if (immBytes) {
            in.dst = kEncoded[m.rm];
            in.src = -1;
            const uint8_t* imm = rest + m.length;
            // A one-byte immediate is sign-extended to the word the CPU uses: 83 C6 FE is ADD SI
            // with FFFEh, which moves SI down by 2.
            in.imm =
                immBytes == 1 ? uint16_t(int16_t(int8_t(imm[0]))) : uint16_t(imm[0] | imm[1] << 8);
        } else {
            in.dst = kEncoded[regIsDst ? m.reg : m.rm];
            in.src = kEncoded[regIsDst ? m.rm : m.reg];
        }
    }
    return true;
}

// The ALU instructions below 40h: forms 0 to 3 on r/m and a register, 4 and 5 on AL or
// AX with an immediate.
bool decodeAluGroup(uint8_t op, unsigned at, const uint8_t* rest, Insn& in) {
    const int alu = op >> 3;
    switch (op & 7) {
        case 0:
        case 1:
        case 2:
        case 3: {
            const ModRm m = modRm(rest);
            return aluForm(in, at, rest, alu, m, op & 1, op & 2, 0);
        }
        case 4:
            in.length = at + 2;
            in.alu = alu;
            in.reads = bit(AX);
            in.writes = alu == kCmp ? 0 : bit(AX);
            in.writesFlags = kArith;
            if (alu == kAdc || alu == kSbb) in.readsFlags = kCarry;
            return true;
        default: {
            // The AX form has no ModR/M byte. A made-up one of length 0 naming register 0 lets
            // aluForm() find the immediate right after the opcode: 3D 00 01 becomes CMP AX with
            // 0100h.
            ModRm m;
            m.isReg = true;
            m.rm = 0;
            m.length = 0;
            aluForm(in, at, rest, alu, m, true, false, 2);
            in.length = at + 3;
            return true;
        }
    }
}

// TEST (84h, 85h) and MOV (88h-8Bh) between r/m and a register.
bool decodeTestMov(uint8_t op, unsigned at, const uint8_t* rest, Insn& in) {
    const ModRm m = modRm(rest);
    in.length = at + 1 + m.length;
    const bool wide = op & 1;
    const uint8_t regBits = wide ? reg16Bit(m.reg) : reg8Bit(m.reg);
    const uint8_t rmBits = m.isReg ? (wide ? reg16Bit(m.rm) : reg8Bit(m.rm)) : 0;
    // Below 88h it is TEST, which reads both operands and writes flags alone. For MOV, bit 1 of
    // the opcode gives the direction: set, the reg field is the destination.
    if (op < 0x88) {
        in.reads = uint8_t(m.addressRegs | regBits | rmBits);
        in.writesFlags = kArith;
    } else if (op & 2) {
        in.reads = uint8_t(m.addressRegs | rmBits);
        in.writes = regBits;
    } else {
        in.reads = uint8_t(m.addressRegs | regBits);
        in.writes = rmBits;
    }
    return true;
}

// The rest: NOP, MOV between AL/AX and memory, TEST AL/AX, LOOP, JCXZ, JMP short, IN,
// CLC/STC, CLD/STD, TEST r/m with an immediate and MOV of an immediate.
bool decodeOther(uint8_t op, unsigned at, const uint8_t* rest, Insn& in) {
    switch (op) {
        case 0x90:
            in.length = at + 1;
            return true;
        case 0xa0:
        case 0xa1:
            // A0h to A3h carry a 16-bit address after the opcode and no ModR/M byte, hence three
            // bytes for the byte and the word form alike.
            in.length = at + 3;
            in.writes = bit(AX);
            return true;
        case 0xa2:
        case 0xa3:
            in.length = at + 3;
            in.reads = bit(AX);
            return true;
        case 0xa8:
        case 0xa9:
            in.length = at + (op == 0xa8 ? 2 : 3);
            in.reads = bit(AX);
            in.writesFlags = kArith;
            return true;
        case 0xe2:
            in.kind = Kind::loop;
            in.length = at + 2;
            in.reads = in.writes = bit(CX);
            return true;
        case 0xe3:
            in.kind = Kind::jcxz;
            in.length = at + 2;
            in.reads = bit(CX);
            return true;
        case 0xeb:
            in.kind = Kind::jmp;
            in.length = at + 2;
            return true;
        case 0xe4:
        case 0xe5:
            in.length = at + 2;
            in.writes = bit(AX);
            return true;
        case 0xec:
        case 0xed:
            in.length = at + 1;
            in.reads = bit(DX);
            in.writes = bit(AX);
            return true;
        case 0xf8:
        case 0xf9:
            in.length = at + 1;
            in.writesFlags = kCarry;
            return true;
        case 0xfc:
        case 0xfd:
            in.length = at + 1;
            in.writesFlags = kDirection;
            return true;
        case 0xf6:
        case 0xf7: {
            const ModRm m = modRm(rest);
            // The reg field selects the operation, and 0 is TEST. The others, such as NOT, NEG,
            // MUL and DIV, are not described here, so the loop is given up.
            if (m.reg != 0) return false;
            const bool wide = op & 1;
            in.length = at + 1 + m.length + (wide ? 2 : 1);
            in.reads =
                uint8_t(m.addressRegs | (m.isReg ? (wide ? reg16Bit(m.rm) : reg8Bit(m.rm)) : 0));
            in.writesFlags = kArith;
            return true;
        }
        default:
            break;
    }
    // Bit 3 of the opcode gives the width and the low three bits the register: B4h loads AH and is
    // marked as a write of AX.
    if (op >= 0xb0 && op < 0xc0) {
        in.length = at + (op < 0xb8 ? 2 : 3);
        in.writes = op < 0xb8 ? reg8Bit(op & 7) : reg16Bit(op & 7);
        return true;
    }
    return false;
}

// The forms a waiting loop is made of; false for any other instruction.
bool decode(const uint8_t* b, Insn& in) {
    // Segment prefixes are skipped but counted in every length through at. Decoding reads at most
    // six bytes of b: two prefixes, the opcode, the ModR/M byte and a word immediate.
    unsigned at = 0;
    while (at < 2 && (b[at] == 0x26 || b[at] == 0x2e || b[at] == 0x36 || b[at] == 0x3e)) ++at;
    const uint8_t op = b[at];
    const uint8_t* rest = b + at + 1;
    // Low bits 6 and 7 in this range are segment pushes and pops, prefixes and decimal
    // adjustments, not ALU forms. They fall through to decodeOther(), which refuses them.
    if (op < 0x40 && (op & 7) < 6) return decodeAluGroup(op, at, rest, in);
    if (op >= 0x40 && op < 0x50) {
        in.kind = Kind::incDec;
        in.length = at + 1;
        in.dst = kEncoded[op & 7];
        in.dec = op >= 0x48;
        in.reads = in.writes = bit(in.dst);
        // INC and DEC leave the carry flag alone, so a carry from an earlier instruction is still
        // valid after them.
        in.writesFlags = kArith & ~kCarry;
        return true;
    }
    if (op >= 0x70 && op < 0x80) {
        in.kind = Kind::jcc;
        in.length = at + 2;
        in.cond = op & 15;
        in.readsFlags = condFlags(in.cond);
        return true;
    }
    if (op == 0x80 || op == 0x81 || op == 0x83) {
        const ModRm m = modRm(rest);
        return aluForm(in, at, rest, int(m.reg), m, op != 0x80, false, op == 0x81 ? 2 : 1);
    }
    // 86h and 87h are XCHG, which writes both operands and does not fit the TEST and MOV rules.
    if (op >= 0x84 && op <= 0x8b && op != 0x86 && op != 0x87)
        return decodeTestMov(op, at, rest, in);
    return decodeOther(op, at, rest, in);
}

// One step of the program a pass is made of.
struct Op {
    Kind kind;
    int alu;
    Reg16 dst;
    int src;
    uint16_t imm;
    bool dec;
    unsigned cond;
    // The way the branch went in the recorded pass; runPass() gives up when the computed way
    // differs.
    bool taken;
    uint16_t flagsMask, flagsValue;  // inert: the flags it leaves
};

// The low halves of the registers, indexed by Reg16, and the low 16 flag bits. High halves are
// left out because steppedState() demands that they don't change.
struct Model {
    uint16_t r[8];
    uint16_t flags;
};

// a, b and r are the operands and the result before it is cut to 16 bits. Carry is left to the
// caller, since INC and DEC must keep the old one.
uint16_t resultFlags(uint32_t a, uint32_t b, uint32_t r, bool sub) {
    uint16_t f = 0;
    const uint16_t v = uint16_t(r);
    if (v == 0) f |= kZero;
    if (v & 0x8000) f |= kSign;
    // Parity looks at the low byte alone and is set for an even number of one bits.
    if (!(__builtin_popcount(v & 0xff) & 1)) f |= kParity;
    // a ^ b ^ r shows the carry or borrow that went into each bit; into bit 4 is the adjust flag.
    // 0Fh + 1 = 10h gives 1Eh, which has bit 4 set.
    if ((a ^ b ^ r) & 0x10) f |= kAdjust;
    // Overflow means the result's sign is one the operands' signs rule out. For 8000h - 1 = 7FFFh
    // the operands differ in sign and the result differs from a, so it is set.
    const uint32_t over = sub ? ((a ^ b) & (a ^ r)) : (~(a ^ b) & (a ^ r));
    if (over & 0x8000) f |= kOverflow;
    return f;
}

// Runs one pass; false when a branch goes another way than in the pass that was run.
bool runPass(const std::vector<Op>& prog, Model& m) {
    for (const Op& o : prog) {
        switch (o.kind) {
            case Kind::alu: {
                const uint32_t a = m.r[o.dst];
                const uint32_t b = o.src < 0 ? o.imm : m.r[o.src];
                const uint32_t cin = (o.alu == kAdc || o.alu == kSbb) && (m.flags & kCarry) ? 1 : 0;
                const bool sub = o.alu == kSub || o.alu == kSbb || o.alu == kCmp;
                const uint32_t r = sub ? a - b - cin : a + b + cin;
                uint16_t f = resultFlags(a, b, r, sub);
                // b + cin is formed in 32 bits, so FFFFh with a borrow is 10000h and still
                // compares as larger than a.
                if (sub ? a < b + cin : r > 0xffff) f |= kCarry;
                m.flags = uint16_t((m.flags & ~kArith) | f);
                if (o.alu != kCmp) m.r[o.dst] = uint16_t(r);
                break;
            }
            case Kind::incDec: {
                const uint32_t a = m.r[o.dst];
                const uint32_t r = o.dec ? a - 1 : a + 1;
                const uint16_t f = resultFlags(a, 1, r, o.dec);
                m.flags = uint16_t((m.flags & (~kArith | kCarry)) | f);
                m.r[o.dst] = uint16_t(r);
                break;
            }
            case Kind::loop:
                // LOOP decrements before it tests and touches no flags. CX = 0 therefore wraps to
                // FFFFh and the branch is taken.
                m.r[CX] = uint16_t(m.r[CX] - 1);
                // m has already been changed when this fails, so a caller that needs the state at
                // the pass head must work on a copy.
                if ((m.r[CX] != 0) != o.taken) return false;
                break;
            case Kind::jcxz:
                if ((m.r[CX] == 0) != o.taken) return false;
                break;
            case Kind::jcc:
                if (condHolds(o.cond, m.flags) != o.taken) return false;
                break;
            default:
                m.flags = uint16_t((m.flags & ~o.flagsMask) | o.flagsValue);
                break;
        }
    }
    return true;
}

Model modelOf(const State& s) {
    Model m;
    for (int r = 0; r < 8; ++r) m.r[r] = uint16_t(s.gpr[r]);
    m.flags = uint16_t(s.eflags);
    return m;
}

bool same(const Model& a, const State& s) {
    const Model b = modelOf(s);
    for (int r = 0; r < 8; ++r)
        if (a.r[r] != b.r[r]) return false;
    return a.flags == b.flags;
}

// What changes from pass to pass: registers' low halves and arithmetic flags only.
// False when anything else does, or nothing is stepped.
bool steppedState(const State& before, const State& first, const State& now, uint8_t& stepped,
                  uint16_t& changedFlags) {
    stepped = 0;
    for (int r = 0; r < 8; ++r) {
        const uint32_t a = before.gpr[r], b = first.gpr[r], c = now.gpr[r];
        // The model has no high halves, so a change there, between either pair of states, rules
        // the loop out.
        if ((a ^ b) >> 16 || (b ^ c) >> 16) return false;
        if (a != b || b != c) stepped |= bit(Reg16(r));
    }
    // A moving SP means the stack grows or shrinks from pass to pass, which the steps here don't
    // describe.
    if (stepped & bit(SP)) return false;
    if (before.eip != first.eip || first.eip != now.eip) return false;
    for (int s = 0; s < 6; ++s)
        if (before.seg[s] != first.seg[s] || first.seg[s] != now.seg[s]) return false;
    if (((before.eflags ^ first.eflags) | (first.eflags ^ now.eflags)) & ~uint32_t(kArith))
        return false;
    changedFlags = uint16_t((before.eflags ^ first.eflags) | (first.eflags ^ now.eflags));
    // Without a stepped register there is nothing to count by.
    if (!stepped) return false;
    return true;
}

// The pass as a program, each instruction shown to do the same every pass unless it
// is one of the steps or branches worked out here; false when one is not.
bool passProgram(const std::vector<PassStep>& pass, uint8_t stepped, uint16_t changedFlags,
                 std::vector<Op>& prog) {
    // tainted and taintedFlags hold what may differ between passes at the current point of the
    // walk, starting with what differs at the head. inertWritten holds registers whose value
    // inside the pass the model doesn't know.
    uint8_t tainted = stepped, inertWritten = 0;
    uint16_t taintedFlags = changedFlags;
    for (const PassStep& s : pass) {
        Insn in;
        if (!decode(s.bytes, in)) return false;
        // An instruction counts as a taken branch when the next one recorded is not the one right
        // behind it.
        const bool taken = s.nextAt != s.at + in.length;
        Op o{};
        o.kind = in.kind;
        o.alu = in.alu;
        o.dst = in.dst;
        o.src = in.src;
        o.imm = in.imm;
        o.dec = in.dec;
        o.cond = in.cond;
        o.taken = taken;
        if (in.kind == Kind::inert || in.kind == Kind::jmp) {
            if (in.kind == Kind::jmp ? !taken : taken) return false;
            if ((in.reads & tainted) || (in.readsFlags & taintedFlags)) return false;
            // An inert write over a varying register would end its stepping within the pass, and
            // the model, which doesn't carry out inert writes, would keep the old value.
            if (in.writes & tainted) return false;
            inertWritten |= in.writes;
            if (in.writesFlags) {
                // The recorded flags are put back on each pass, so from here on they no longer
                // vary, and later inert instructions may read them.
                taintedFlags &= uint16_t(~in.writesFlags);
                o.kind = Kind::inert;
                o.flagsMask = in.writesFlags;
                o.flagsValue = uint16_t(s.flagsAfter & in.writesFlags);
                prog.push_back(o);
            }
            continue;
        }
        // The model still holds the pass-head value of a register an inert instruction wrote, so
        // computing with it would use the wrong number.
        if ((in.reads | in.writes) & inertWritten) return false;
        if (in.kind == Kind::alu || in.kind == Kind::incDec) {
            tainted |= in.writes;
            taintedFlags |= in.writesFlags;
        }
        prog.push_back(o);
    }
    return true;
}

// How far passes may be leapt over: each stepped register's change a pass, the head
// values near which a step's flags could turn, and the margin kept from them.
struct LeapPlan {
    bool leaps = true;
    uint16_t delta[8] = {};
    std::vector<std::pair<Reg16, uint16_t>> critical;  // stepped register, head value
    uint32_t margin = 8;
    // The passes from the state at that surely go as the last one.
    uint64_t safePasses(const Model& at) const {
        // The largest value stands for no limit; the caller cuts it to the passes still wanted.
        uint64_t n = ~uint64_t(0);
        for (const auto& [r, c] : critical) {
            const int16_t d = int16_t(delta[r]);
            if (d == 0) continue;
            // The distance ahead in the direction of travel, modulo 10000h, so a value just passed
            // counts as far away. For a lone LOOP at CX = 1000h, delta is -1 and margin 10; the
            // nearest critical value is 1, 4095 ahead, which allows 4085 passes and leaves CX at
            // 11.
            const uint32_t dist = d < 0 ? uint16_t(at.r[r] - c) : uint16_t(c - at.r[r]);
            if (dist <= margin) return uint64_t(0);
            n = std::min<uint64_t>(n, (dist - margin) / uint32_t(d < 0 ? -d : d));
        }
        return n;
    }
};

// While every stepped register stays far from the values where a step's flags could
// turn (0, 8000h and the values of its constants), each pass goes as the last: such
// stretches are crossed at once, the rest pass by pass.
LeapPlan leapPlan(const std::vector<Op>& prog, uint8_t stepped, const State& before,
                  const State& first, const State& now) {
    LeapPlan plan;
    bool& leaps = plan.leaps;
    uint16_t* delta = plan.delta;
    auto& critical = plan.critical;
    uint32_t& margin = plan.margin;
    for (int r = 0; r < 8; ++r) {
        delta[r] = uint16_t(now.gpr[r] - first.gpr[r]);
        // Leaping multiplies one delta, so both observed passes must have moved the register by
        // the same amount. Without that, passes can still be run one by one.
        if (uint16_t(first.gpr[r] - before.gpr[r]) != delta[r]) leaps = false;
        const int16_t d = int16_t(delta[r]);
        if (d > 0x100 || d < -0x100) leaps = false;
    }
    // How far each register has moved since the pass head when the walk reaches a step.
    int16_t offset[8] = {};
    for (const Op& o : prog) {
        // Parity follows the low byte and can turn at almost any pass, so no short list of values
        // could bound it.
        if (o.kind == Kind::jcc && (o.cond >> 1) == 5) leaps = false;  // parity
        Reg16 r = o.dst;
        int16_t imm = int16_t(o.imm), step = 0;
        switch (o.kind) {
            case Kind::alu:
                // Against a register the turning point is not a constant and may itself move.
                if (o.src >= 0) leaps = false;
                if (o.alu == kAdd || o.alu == kAdc) {
                    // An addition gives 0 when the register holds minus the constant, so imm is
                    // negated to be the register value at which the result turns.
                    imm = int16_t(-imm);
                    step = int16_t(o.imm);
                } else if (o.alu != kCmp) {
                    step = int16_t(-o.imm);
                }
                break;
            case Kind::incDec:
                imm = o.dec ? 1 : -1;
                step = o.dec ? -1 : 1;
                break;
            case Kind::loop:
            case Kind::jcxz:
                r = CX;
                imm = o.kind == Kind::loop ? 1 : 0;
                step = o.kind == Kind::loop ? -1 : 0;
                break;
            default:
                continue;
        }
        // The margin grows with the size of each constant. A CMP with 2000h alone takes it past
        // the limit below, and such a loop is counted pass by pass.
        margin += uint32_t(imm < 0 ? -imm : imm) + 1;
        if (stepped & bit(r)) {
            // The critical values hold at this step, so the movement up to here is taken off to
            // get head values. After ADD SI,2, a CMP SI,100h turns at a head value of FEh.
            for (uint16_t c :
                 {uint16_t(0), uint16_t(0x8000), uint16_t(imm), uint16_t(imm + 0x8000)})
                critical.emplace_back(r, uint16_t(c - offset[r]));
        }
        offset[r] = int16_t(offset[r] + step);
    }
    if (margin >= 0x1000) leaps = false;
    return plan;
}

}  // namespace

// before, first and now must be the states at three successive heads of the same loop. The passes
// returned are counted from now, so the two already run are not among them. On refusal the result
// is returned as constructed.
CountedLoop workOutPasses(const std::vector<PassStep>& pass, const State& before,
                          const State& first, const State& now, uint64_t maxPasses) {
    CountedLoop out;
    if (pass.empty() || maxPasses == 0) return out;
    uint8_t stepped = 0;
    uint16_t changedFlags = 0;
    if (!steppedState(before, first, now, stepped, changedFlags)) return out;
    std::vector<Op> prog;
    if (!passProgram(pass, stepped, changedFlags, prog)) return out;
    // The program must give the passes that were run, exactly.
    Model m = modelOf(before);
    // A wrong decode or a missed dependence shows up here as a difference in a register or one of
    // the 16 flag bits. After both checks m equals now, which is where counting starts.
    if (!runPass(prog, m) || !same(m, first)) return out;
    if (!runPass(prog, m) || !same(m, now)) return out;
    const LeapPlan plan = leapPlan(prog, stepped, before, first, now);
    uint64_t n = 0;
    while (n < maxPasses) {
        if (plan.leaps) {
            const uint64_t leap = std::min(plan.safePasses(m), maxPasses - n);
            if (leap >= 2) {
                // All but the last pass of the leap are added as multiples of delta, and the last
                // is run to get its flags. A leap of 4085 from CX = 1000h sets CX to 12, and the
                // run makes it 11. The product wraps modulo 10000h, so negative deltas work too.
                Model t = m;
                for (int r = 0; r < 8; ++r)
                    if (stepped & bit(Reg16(r)))
                        t.r[r] = uint16_t(t.r[r] + (leap - 1) * plan.delta[r]);
                if (runPass(prog, t)) {
                    m = t;
                    n += leap;
                    continue;
                }
            }
        }
        // The pass runs on a copy, so when a branch goes the other way m stays at the head of that
        // pass, and the pass is not counted.
        Model next = m;
        if (!runPass(prog, next)) break;
        m = next;
        ++n;
    }
    out.passes = n;
    out.after = now;
    // Only low halves were computed; the high halves come from now, as they are the same in all
    // three states.
    for (int r = 0; r < 8; ++r) out.after.gpr[r] = (now.gpr[r] & 0xffff0000u) | m.r[r];
    out.after.eflags = (now.eflags & 0xffff0000u) | m.flags;
    out.stepped = stepped;
    return out;
}

}  // namespace platform::cpu
