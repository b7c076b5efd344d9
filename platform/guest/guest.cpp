// The DOS program's PC: memory map, ports, the tick and the BIOS services. The
// vectors a program finds point at small stubs in the BIOS segment; a stub of a
// served vector halts, and the run loop serves it there, so a program that hooks a
// vector and chains to the old one reaches the same service.
#include "platform/guest/guest.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/bios/bios.h"
#include "platform/dos/runtime.h"
#include "platform/guest/clock.h"
#include "platform/pc/adapter.h"
#include "platform/pc/charrom.h"
#include "platform/pc/data_area.h"
#include "platform/pc/io.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/runstate.h"
#include "platform/pc/speaker.h"
#include "platform/pc/text.h"

namespace platform::dos {

namespace {

using namespace regs;

constexpr uint32_t kBdaStart = 0x400, kBdaEnd = 0x500;
constexpr uint32_t kVgaStart = 0xa0000, kVgaEnd = 0xb0000;
constexpr uint32_t kTextStart = 0xb8000, kTextEnd = 0xc0000;
constexpr uint32_t kMonoStart = 0xb0000;  // mode 07h's text screen

bool monoText() {
    return pc::machine().vga.mode == 0x07;
}
constexpr uint32_t kRomStart = 0xc0000;
constexpr uint32_t kTickCountAddress = kBdaStart + 0x6c;
// A look for a loop needs some of the tick left to be worth it.
constexpr uint64_t kProbeRoom = 256;
// While a timer interrupt waits for interrupts to come on, the CPU runs in short
// slices so it is taken soon after.
constexpr uint64_t kPendingSlice = 64;
// What the console showed, kept for the tests: the start of it.
constexpr size_t kKeptOutput = 65536;

// Vectors whose stub halts into a service of ours.
bool served(uint8_t v) {
    switch (v) {
        case 0x00:
        case 0x10:
        case 0x11:
        case 0x12:
        case 0x13:
        case 0x15:
        case 0x16:
        case 0x1a:
        case 0x20:
        case 0x21:
        case 0x28:
        case 0x2f:
        case 0x33:
            return true;
        default:
            return false;
    }
}

// FNV-1a over the bytes of a value: the digests --stats prints.
uint64_t digest(uint64_t h, const void* data, size_t n) {
    const auto* b = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 0x100000001b3ull;
    return h;
}

uint64_t digest(uint64_t h, uint64_t v) {
    return digest(h, &v, sizeof v);
}

uint8_t bcd(int v) {
    return uint8_t((v / 10) << 4 | (v % 10));
}

const char* faultName(uint8_t vector) {
    switch (vector) {
        case 6:
            return "invalid opcode";
        case 12:
            return "stack fault";
        case 13:
            return "general protection fault";
        default:
            return "processor exception";
    }
}

}  // namespace

DosMachine::DosMachine(const GuestOptions& options)
    : options_(options), ram_(kGuestMemorySize, 0), sft_(3) {
    if (options_.reporter.empty()) options_.reporter = program_invocation_short_name;
    cpu_ = std::make_unique<cpu::Cpu>(*this);
    budget_ = std::max<uint64_t>(
        1000, uint64_t(double(options.instructionsPerSecond) / guestclock::kTicksPerSecond));
    // The stubs and the vector table.
    const uint32_t stubs = linear(kBiosSegment, 0);
    for (int v = 0; v < 256; ++v) {
        uint8_t* s = &ram_[stubs + 4u * v];
        if (v == 0x08) {
            const uint8_t timer[4] = {0xcd, 0x1c, 0xcf, 0x90};  // INT 1Ch, IRET
            std::memcpy(s, timer, 4);
        } else if (served(uint8_t(v))) {
            s[0] = 0xf4;  // HLT: the run loop serves the vector here
            s[1] = 0xcf;
        } else {
            s[0] = 0xcf;
        }
        ram().setWord(4u * v, uint16_t(4 * v));
        ram().setWord(4u * v + 2, kBiosSegment);
    }
    ram_[stubs + kCaseMapOffset] = 0xcb;  // RETF
    loadFonts();
    // Conventional memory and the ROMs are plain memory to the CPU; the first page
    // (the data area), the VGA and the text screen go through the machine.
    for (uint32_t page = 1; page < Bus::kPages; ++page) {
        const uint32_t a = page << 12;
        if (a >= kVgaStart && a < kRomStart) continue;
        readPages[page] = &ram_[a];
        if (a < kVgaStart) writePages[page] = &ram_[a];
    }
    arenaInit(ram());
    sft_[1].emplace();  // CON, AUX, PRN: open devices
    sft_[0].emplace();
    sft_[2].emplace();
    for (auto& f : sft_) f->refs = 1000;
    const TimeOfDay t = getTime();
    timeBase_[0] = t.hour;
    timeBase_[1] = t.minute;
    timeBase_[2] = t.second;
    timeBase_[3] = t.hundredths;
}

DosMachine::~DosMachine() {
    for (auto& f : sft_)
        if (f && f->file.fd >= 0) closeFile(f->file);
}

int DosMachine::load(const std::string& dosName, std::string_view bytes, const std::string& tail) {
    LoadedProgram p;
    std::string upperName = dosName;
    for (char& ch : upperName)
        if (ch >= 'a' && ch <= 'z') ch = char(ch - 32);
    const int error =
        loadProgram(ram(), bytes, programKind(bytes, bytes.size()), "C:\\" + upperName, tail, 0, p);
    if (error) return error;
    name_ = dosName;
    psp_ = p.psp;
    setDta(p.psp, kPspCommandTail);
    startRegisters(p, programKind(bytes, bytes.size()), tail);
    return 0;
}

namespace {
// AL (AH): FFh when the first (second) word of the command tail names a drive that
// does not exist, as DOS tells a program whose FCBs it filled.
uint16_t driveValidity(const std::string& tail) {
    const std::vector<std::string> words = pc::splitWords(tail);
    uint16_t ax = 0;
    for (size_t i = 0; i < 2 && i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w.size() >= 2 && w[1] == ':' && (w[0] | 0x20) != 'c') ax |= uint16_t(0xff << (8 * i));
    }
    return ax;
}
}  // namespace

// The registers DOS 5 starts a program with, the first one and a child alike.
void DosMachine::startRegisters(const LoadedProgram& p, ProgramKind kind, const std::string& tail) {
    cpu::Cpu& c = *cpu_;
    c.setSeg(CS, p.cs);
    c.setReg(IP, p.ip);
    c.setSeg(SS, p.ss);
    c.setReg(SP, p.sp);
    c.setSeg(DS, p.psp);
    c.setSeg(ES, p.psp);
    c.setReg(AX, driveValidity(tail));
    const bool exe = kind == ProgramKind::exe;
    c.setReg(BX, exe ? uint16_t(p.imageSize >> 16) : 0);
    c.setReg(CX, exe ? uint16_t(p.imageSize) : 0x00ff);
    c.setReg(DX, p.psp);
    c.setReg(SI, p.ip);
    c.setReg(DI, p.sp);
    c.setReg(BP, 0x091c);
    c.setFlags(cpu::kInterruptEnable);
}

// --- memory ---------------------------------------------------------------

uint8_t DosMachine::read8(uint32_t a) {
    a &= 0xfffff;
    if (a >= kBdaStart && a < kBdaEnd) {
        return pc::machine().bda[a - kBdaStart];
    }
    if (a >= kVgaStart && a < kVgaEnd) {
        if (probing_) ++probeUnsafe_;  // the read loads the latches
        return pc::videoRead(uint16_t(a - kVgaStart));
    }
    if (a >= kTextStart && a < kTextEnd) return pc::machine().text[a - kTextStart];
    if (a >= kMonoStart && a < kTextStart && monoText()) return pc::machine().text[a - kMonoStart];
    return ram_[a];
}

uint8_t DosMachine::peek(uint32_t a) const {
    if (a >= kBdaStart && a < kBdaEnd) return pc::machine().bda[a - kBdaStart];
    if (a >= kTextStart && a < kTextEnd) return pc::machine().text[a - kTextStart];
    if (a >= kMonoStart && a < kTextStart && monoText()) return pc::machine().text[a - kMonoStart];
    return ram_[a];
}

void DosMachine::write8(uint32_t a, uint8_t v) {
    a &= 0xfffff;
    ++writes;
    if (a >= kBdaStart && a < kBdaEnd) {
        if (probing_) noteWrite(a, pc::machine().bda[a - kBdaStart], v);
        pc::biosPoke(uint16_t(a - kBdaStart), v);
    } else if (a >= kVgaStart && a < kVgaEnd) {
        if (probing_) ++probeUnsafe_;
        pc::videoWrite(uint16_t(a - kVgaStart), v);
    } else if ((a >= kTextStart && a < kTextEnd) ||
               (a >= kMonoStart && a < kTextStart && monoText())) {
        uint8_t& cell = pc::machine().text[a - (a >= kTextStart ? kTextStart : kMonoStart)];
        if (cell != v) {
            if (probing_) noteWrite(a, cell, v);
            cell = v;
            textDirty_ = true;
        }
    } else if (a < kRomStart) {
        if (probing_) noteWrite(a, ram_[a], v);
        ram_[a] = v;
    }
}

uint16_t DosMachine::read16(uint32_t a) {
    a &= 0xfffff;
    if (a < kBdaStart || (a >= kBdaEnd && a + 1 < kVgaStart) || (a >= kRomStart && a < 0xfffff))
        return uint16_t(ram_[a] | ram_[a + 1] << 8);
    if (a >= kBdaStart && a + 1 < kBdaEnd && !(a & 1) &&
        (a < kTickCountAddress || a >= kTickCountAddress + 4))
        return pc::biosPeekWord(uint16_t(a - kBdaStart));  // the keyboard pointers, atomic
    return uint16_t(read8(a) | read8(a + 1) << 8);
}

void DosMachine::write16(uint32_t a, uint16_t v) {
    a &= 0xfffff;
    if ((a >= kBdaEnd && a + 1 < kVgaStart) || a < kBdaStart) {
        ++writes;
        if (probing_) {
            noteWrite(a, ram_[a], uint8_t(v));
            noteWrite(a + 1, ram_[a + 1], uint8_t(v >> 8));
        }
        ram_[a] = uint8_t(v);
        ram_[a + 1] = uint8_t(v >> 8);
        return;
    }
    if (a >= kBdaStart && a + 1 < kBdaEnd && !(a & 1)) {
        ++writes;
        if (probing_) {
            const uint16_t old = pc::biosPeekWord(uint16_t(a - kBdaStart));
            noteWrite(a, uint8_t(old), uint8_t(v));
            noteWrite(a + 1, uint8_t(old >> 8), uint8_t(v >> 8));
        }
        pc::biosPokeWord(uint16_t(a - kBdaStart), v);
        return;
    }
    write8(a, uint8_t(v));
    write8(a + 1, uint8_t(v >> 8));
}

uint8_t* DosMachine::guestPointer(uint16_t seg, uint16_t off, size_t n) {
    const uint32_t a = linear(seg, off);
    if (a + n > kVgaStart) return nullptr;  // only conventional memory is passed on
    return &ram_[a];
}

std::string DosMachine::readString(uint16_t seg, uint16_t off, size_t max) {
    std::string s;
    for (size_t i = 0; i < max; ++i) {
        const uint8_t c = read8(linear(seg, uint16_t(off + i)));
        if (c == 0) break;
        s += char(c);
    }
    return s;
}

// --- ports ----------------------------------------------------------------

// --- the run loop ---------------------------------------------------------

void DosMachine::tickBoundary() {
    if (textDirty_) {
        pc::noteFrameChanged();
        textDirty_ = false;
    }
    ++ticks_;
    if (options_.stats) tickDigest_ = digest(tickDigest_, cpu_->instructions());
    guestclock::waitForTick(firstTick_ + ticks_);
    tickStart_ = cpu_->instructions();
    skipTick_ = false;
    timerPending_ = true;
}

// The keyboard's interrupt, for a program that hooked INT 9: each key placed in the
// buffer (by the window, a key script or the watcher) comes as its make and break
// codes at port 60h. The BIOS's own handler has nothing to do, the key being in the
// buffer already.
void DosMachine::deliverKeyboard() {
    const uint16_t tail = pc::biosPeekWord(pc::kKbdTail);
    for (int n = 0; lastTail_ != tail && n < 16; ++n) {
        if (lastTail_ < pc::kKbdBufferStart || lastTail_ >= pc::kKbdBufferEnd) {
            lastTail_ = tail;
            break;
        }
        const uint8_t scan = uint8_t(pc::biosPeekWord(lastTail_) >> 8);
        if (scanCodes_.size() < 32) {
            scanCodes_.push_back(scan);
            scanCodes_.push_back(uint8_t(scan | 0x80));
        }
        lastTail_ = pc::nextKeySlot(lastTail_);
    }
    if (!scanCodes_.empty() && read16(9 * 4 + 2) == kBiosSegment)
        scanCodes_.clear();  // nobody listens
    if (scanCodes_.empty() || (picMask_ & 2) || !cpu_->interruptible()) return;
    port60_ = scanCodes_.front();
    scanCodes_.pop_front();
    cpu_->interrupt(0x09);
}

void DosMachine::deliverTimer() {
    if (!timerPending_ || (picMask_ & 1) || !cpu_->interruptible()) return;
    timerPending_ = false;
    cpu_->interrupt(0x08);
}

void DosMachine::reportFault() {
    const cpu::Fault& f = cpu_->fault();
    std::fprintf(stderr, "%s: %s stopped at %04X:%04X: %s %02X %02X\n", options_.reporter.c_str(),
                 name_.c_str(), f.cs, f.ip, faultName(f.vector), f.bytes[0], f.bytes[1]);
    faulted_ = true;
    exited_ = true;
    exitCode_ = kFaultExitCode;
}

void DosMachine::trace(uint8_t vector, uint16_t function) {
    if (!options_.trace) return;
    if (!traced_.insert(uint32_t(vector) << 16 | function).second) return;
    std::fprintf(stderr, "%s: %s: int %02Xh function %02Xh\n", options_.reporter.c_str(),
                 name_.c_str(), vector, function >> 8);
}

// A program that tries flag bits a 386 in real mode does not keep (the 486's AC, the
// ID of CPUID, V86 mode) finds them clear, as on a 386; said once under --trace.
void DosMachine::traceDroppedFlags(uint32_t bits) {
    static const struct {
        uint32_t bit;
        const char* name;
    } kBits[] = {{0x10000, "RF"}, {0x20000, "VM"}, {0x40000, "AC"}, {0x200000, "ID"}};
    for (const auto& b : kBits) {
        if (!(bits & b.bit) || !traced_.insert(0x1000000u | b.bit).second) continue;
        std::fprintf(stderr,
                     "%s: %s: the flags' %s bit (%Xh) is not kept on this 386 and reads as 0\n",
                     options_.reporter.c_str(), name_.c_str(), b.name, b.bit);
    }
}

bool DosMachine::runSlice(uint64_t n, bool* halted) {
    cpu::Cpu& c = *cpu_;
    const cpu::Stop stop = c.run(n);
    if (options_.trace) traceDroppedFlags(c.takeDroppedFlags());
    if (stop == cpu::Stop::fault) {
        reportFault();
        return false;
    }
    if (halted) *halted = stop == cpu::Stop::halt;
    if (stop != cpu::Stop::halt) return true;
    const uint16_t at = uint16_t(c.reg(IP) - 1);
    if (c.seg(CS) == kBiosSegment && at < 0x400 && at % 4 == 0 && served(uint8_t(at / 4))) {
        if (probing_ && !pureService(uint8_t(at / 4))) ++probeUnsafe_;
        service(uint8_t(at / 4));
    } else if (c.flags() & cpu::kInterruptEnable) {
        // HLT: nothing to do before the next interrupt (a key's may be there now).
        if (scanCodes_.empty()) waitRestOfTick();
    } else {
        waitRestOfTick();  // halted for good: only the end of the run ends it
        c.setReg(IP, at);
    }
    return true;
}

int DosMachine::run() {
    guestclock::setThreadAccounted(true);
    lastTail_ = pc::biosPeekWord(pc::kKbdTail);
    firstTick_ = guestclock::ticksFired();
    tickStart_ = cpu_->instructions();
    cpu::Cpu& c = *cpu_;
    probeGap_ = kFirstProbeGap;
    bool halted = false;
    while (!exited_) {
        const uint64_t used = c.instructions() - tickStart_;
        if (skipTick_ || used >= budget_) {
            tickBoundary();
            continue;
        }
        deliverTimer();
        deliverKeyboard();
        uint64_t slice = budget_ - used;
        if (timerPending_ || !scanCodes_.empty()) {
            // A served interrupt returns at its IRET: the one instruction alone, so a
            // program that keeps calling services still takes its interrupts.
            slice = std::min(slice, halted ? 1 : kPendingSlice);
        } else if (!options_.exact) {
            // Nothing waits to be delivered: a slice may end anywhere, and a loop the
            // program waits in may be worked out.
            if (c.instructions() >= nextProbe_ && slice > kProbeRoom) {
                probeLoop();
                continue;
            }
            slice = std::min(slice, nextProbe_ - c.instructions());
        }
        if (!runSlice(slice, &halted)) break;
    }
    guestclock::setThreadAccounted(false);
    repairKeyboardBuffer();
    if (options_.trace)
        std::fprintf(stderr, "%s: %s: ended with %d after %llu instructions and %llu ticks\n",
                     options_.reporter.c_str(), name_.c_str(), exitCode_,
                     static_cast<unsigned long long>(cpu_->instructions()),
                     static_cast<unsigned long long>(ticks_));
    reportLoops();
    if (options_.stats) {
        // What must come out the same whether loops are worked out or run.
        const cpu::State st = cpu_->state();
        const uint64_t seed = 0xcbf29ce484222325ull;
        std::fprintf(stderr,
                     "%s: %s: digests: ticks %016llx, registers %016llx, memory %016llx, "
                     "screen %016llx\n",
                     options_.reporter.c_str(), name_.c_str(),
                     static_cast<unsigned long long>(tickDigest_),
                     static_cast<unsigned long long>(digest(seed, &st, sizeof st)),
                     static_cast<unsigned long long>(digest(seed, ram_.data(), kVgaStart)),
                     static_cast<unsigned long long>(
                         digest(seed, pc::machine().text, sizeof pc::machine().text)));
    }
    if (textDirty_) pc::noteFrameChanged();
    return exitCode_;
}

// A program that wrote over the data area must not leave the machine's keyboard
// without a buffer: the programs after it read their keys there.
void DosMachine::repairKeyboardBuffer() {
    const uint16_t head = pc::biosPeekWord(pc::kKbdHead), tail = pc::biosPeekWord(pc::kKbdTail);
    auto inside = [](uint16_t p) {
        return p >= pc::kKbdBufferStart && p < pc::kKbdBufferEnd && p % 2 == 0;
    };
    if (pc::biosPeekWord(pc::kKbdStartPtr) == pc::kKbdBufferStart &&
        pc::biosPeekWord(pc::kKbdEndPtr) == pc::kKbdBufferEnd && inside(head) && inside(tail))
        return;
    pc::biosPokeWord(pc::kKbdStartPtr, pc::kKbdBufferStart);
    pc::biosPokeWord(pc::kKbdEndPtr, pc::kKbdBufferEnd);
    pc::biosPokeWord(pc::kKbdHead, pc::kKbdBufferStart);
    pc::biosPokeWord(pc::kKbdTail, pc::kKbdBufferStart);
}

// --- helpers of the services ----------------------------------------------

void DosMachine::setCarry(bool on) {
    const uint32_t flags = linear(cpu_->seg(SS), uint16_t(cpu_->reg(SP) + 4));
    uint16_t f = read16(flags);
    f = on ? uint16_t(f | cpu::kCarry) : uint16_t(f & ~cpu::kCarry);
    write16(flags, f);
}

void DosMachine::setZero(bool on) {
    const uint32_t flags = linear(cpu_->seg(SS), uint16_t(cpu_->reg(SP) + 4));
    uint16_t f = read16(flags);
    f = on ? uint16_t(f | cpu::kZero) : uint16_t(f & ~cpu::kZero);
    write16(flags, f);
}

void DosMachine::fail(int error) {
    lastError_ = uint16_t(error);
    cpu_->setReg(AX, uint16_t(error));
    setCarry(true);
}

void DosMachine::repeatService() {
    cpu_->setReg(IP, uint16_t(cpu_->reg(IP) - 1));
    cpu_->setFlags(uint16_t(cpu_->flags() | cpu::kInterruptEnable));
    // A program with no tick handler of its own sees nothing of the ticks while it
    // waits for a key: it sleeps until one comes (not holding the clock to its ticks
    // meanwhile), and its tick count catches up.
    if (read16(0x08 * 4 + 2) == kBiosSegment && read16(0x1c * 4 + 2) == kBiosSegment) {
        guestclock::setThreadAccounted(false);
        guestclock::waitForKey(keySeen_);
        guestclock::setThreadAccounted(true);
        ticks_ = std::max(ticks_, guestclock::ticksFired() - firstTick_);
        tickStart_ = cpu_->instructions();
        return;
    }
    waitRestOfTick();
}

bool DosMachine::waitForKey(bool wait) {
    auto keyThere = [] { return pc::biosPeekWord(pc::kKbdHead) != pc::biosPeekWord(pc::kKbdTail); };
    keySeen_ = pc::keyEventCount();
    if (!keyThere()) {
        // A key script types here, into a program that waits.
        pc::notifyKeyWait(wait);
        if (!keyThere()) return false;
    }
    pc::notifyActivity();
    return true;
}

// The console device: the screen through the BIOS teletype, a TAB taken to the next
// multiple of 8 columns as DOS's console does (the teletype itself draws its glyph).
// Headless from a shell, what the program writes to its output or error handle also
// goes to the host's standard output or error, as bytes.
void DosMachine::consoleOut(uint8_t c, HostStream stream) {
    if (output_.size() < kKeptOutput) output_ += char(c);
    if (options_.echoConsole && stream != HostStream::none)
        std::fputc(c, stream == HostStream::err ? stderr : stdout);
    bios::Registers r;
    r.bx = 0x0007;
    if (c == '\t') {
        r.ax = 0x0f00;
        bios::int10(r);  // BH: the active page
        r.ax = 0x0300;
        bios::int10(r);
        const int spaces = 8 - (r.dx & 0xff) % 8;
        for (int i = 0; i < spaces; ++i) {
            r.ax = 0x0e20;
            bios::int10(r);
        }
        return;
    }
    r.ax = uint16_t(0x0e00 | c);
    bios::int10(r);
}

void DosMachine::consoleString(const std::string& s, HostStream stream) {
    for (char c : s) consoleOut(uint8_t(c), stream);
}

// --- BIOS services --------------------------------------------------------

void DosMachine::service(uint8_t vector) {
    cpu::Cpu& c = *cpu_;
    trace(vector, c.reg(AX) & 0xff00);
    switch (vector) {
        case 0x00:
            // No handler of the program's own: DOS's.
            consoleString("Divide overflow\r\n");
            exitProgram(kFaultExitCode);
            break;
        case 0x10:
            int10();
            break;
        case 0x11:
            c.setReg(AX, pc::biosPeekWord(pc::kBdaEquipment));  // the video as the mode says
            break;
        case 0x12:
            c.setReg(AX, 640);
            break;
        case 0x13:
            // No disk the program can reach below DOS: a reset finds the drive not
            // ready, every other call has no drive to answer for.
            if (options_.trace && traced_.insert(0x3000000u | c.low(DX)).second)
                std::fprintf(stderr,
                             "%s: %s: int 13h: no disk drive %02Xh below DOS; function %02Xh "
                             "answered as for a drive that is not there\n",
                             options_.reporter.c_str(), name_.c_str(), c.low(DX), c.high(AX));
            c.setHigh(AX, c.high(AX) == 0x00 ? 0x80 : 0x01);
            setCarry(true);
            break;
        case 0x15:
            c.setHigh(AX, 0x86);  // not supported
            setCarry(true);
            break;
        case 0x16:
            int16();
            break;
        case 0x1a:
            int1a();
            break;
        case 0x20:
            exitProgram(0);
            break;
        case 0x21:
            int21();
            break;
        case 0x28:
            waitRestOfTick();  // DOS is idle
            break;
        case 0x2f:
            int2f();
            break;
        case 0x33:
            c.setReg(AX, 0);  // no mouse
            break;
        default:
            break;
    }
}

void DosMachine::int16() {
    cpu::Cpu& c = *cpu_;
    const uint8_t ah = c.high(AX);
    switch (ah) {
        case 0x00:
        case 0x10:
            if (!waitForKey(true)) {
                repeatService();
                return;
            }
            break;
        case 0x01:
        case 0x11:
            if (!waitForKey(false)) {
                ++probePolls_;
                setZero(true);
                return;
            }
            break;
        case 0x02:
            c.setLow(AX, pc::biosPeek(0x17));
            return;
        default:
            return;
    }
    bios::Registers r;
    r.ax = c.reg(AX);
    bios::int16(r);
    c.setReg(AX, r.ax);
    if (ah == 0x01 || ah == 0x11) setZero(r.zero);
}

void DosMachine::int1a() {
    cpu::Cpu& c = *cpu_;
    switch (c.high(AX)) {
        case 0x00: {
            const uint32_t t = pc::biosPeekLong(bios::kBdaTickCount);
            c.setReg(CX, uint16_t(t >> 16));
            c.setReg(DX, uint16_t(t));
            c.setLow(AX, pc::biosPeek(bios::kBdaTickRollover));
            pc::biosPoke(bios::kBdaTickRollover, 0);
            break;
        }
        case 0x02: {
            const uint64_t s = timeBase_[0] * 3600ull + timeBase_[1] * 60ull + timeBase_[2] +
                               uint64_t(double(ticks_) / guestclock::kTicksPerSecond);
            c.setHigh(CX, bcd(int(s / 3600 % 24)));
            c.setLow(CX, bcd(int(s / 60 % 60)));
            c.setHigh(DX, bcd(int(s % 60)));
            c.setLow(DX, 0);
            setCarry(false);
            break;
        }
        case 0x04: {
            const time_t now = time(nullptr);
            tm local{};
            localtime_r(&now, &local);
            const int year = local.tm_year + 1900;
            c.setHigh(CX, bcd(year / 100));
            c.setLow(CX, bcd(year % 100));
            c.setHigh(DX, bcd(local.tm_mon + 1));
            c.setLow(DX, bcd(local.tm_mday));
            setCarry(false);
            break;
        }
        default:
            break;
    }
}

void DosMachine::int2f() {
    cpu::Cpu& c = *cpu_;
    switch (c.reg(AX)) {
        case 0x4300:  // no XMS driver
        case 0x1600:  // no Windows
            c.setLow(AX, 0);
            break;
        default:
            break;  // 1687h (DPMI) and the rest: AX unchanged, nobody there
    }
}

}  // namespace platform::dos
