// Waiting loops, worked out rather than run. Between two events that can change what
// the program sees (a tick, a key delivered, the retrace bit turning) the program is
// a function of its own state. The run loop now and then runs it an instruction at a
// time, every access going through the bus and judged: a write that changes a byte,
// a port written, a port or a memory whose answer changes by itself, a service with
// effects. When the CPU comes back to an instruction with all it sees the same (a
// spin), or the same but for registers stepped by constants that a small program of
// the steps can follow (a counted loop), the passes up to the next event are counted
// at once and the CPU is left as running them would leave it.
#include <algorithm>
#include <cstdio>

#include "platform/bios/bios.h"
#include "platform/cpu/loop_pass.h"
#include "platform/guest/guest.h"
#include "platform/pc/io.h"
#include "platform/pc/runstate.h"

namespace platform::dos {

namespace {

// Instructions run one at a time in a look; the longest pass looked for.
constexpr size_t kProbeSteps = 96;
constexpr size_t kMaxPass = 40;

enum Shape { kSpin = 0, kCounted = 1 };
const char* const kShapeNames[] = {"spin", "counted loop"};

}  // namespace

DosMachine::Snapshot DosMachine::snapshot() const {
    Snapshot s;
    s.cpu = cpu_->state();
    s.at = cpu_->instructions();
    s.linear = (uint32_t(s.cpu.seg[cpu::CS]) << 4) + uint16_t(s.cpu.eip);
    s.keySeen = keySeen_;
    s.changes = probeLog_.size();
    s.unsafe = probeUnsafe_;
    s.polls = probePolls_;
    s.port61 = port61_;
    s.retraceToggle = retraceToggle_;
    return s;
}

// The services whose answer only a tick or a key changes and that change nothing.
bool DosMachine::pureService(uint8_t vector) {
    const cpu::Cpu& c = *cpu_;
    const uint8_t ah = c.high(cpu::AX);
    switch (vector) {
        case 0x11:
        case 0x12:
            return true;
        case 0x16:
            return ah == 0x01 || ah == 0x11 || ah == 0x02;
        case 0x1a:
            return (ah == 0x00 && pc::biosPeek(bios::kBdaTickRollover) == 0) || ah == 0x02;
        case 0x21:
            return ah == 0x2c || ah == 0x0b ||
                   (ah == 0x06 && c.low(cpu::DX) == 0xff &&
                    pc::biosPeekWord(pc::kKbdHead) == pc::biosPeekWord(pc::kKbdTail) &&
                    !pendingScan_);
        default:
            return false;
    }
}

void DosMachine::probeLoop() {
    cpu::Cpu& c = *cpu_;
    uint8_t* reads[kPages];
    uint8_t* directWrites[kPages];
    std::copy(readPages, readPages + kPages, reads);
    std::copy(writePages, writePages + kPages, directWrites);
    std::fill(readPages, readPages + kPages, nullptr);
    std::fill(writePages, writePages + kPages, nullptr);
    probing_ = true;
    retraceReads_.clear();
    probeLog_.clear();
    snaps_.clear();
    snaps_.push_back(snapshot());
    bool advanced = false;
    while (snaps_.size() <= kProbeSteps && !exited_) {
        if (skipTick_ || timerPending_ || !scanCodes_.empty() ||
            c.instructions() - tickStart_ >= budget_)
            break;
        bool halted = false;
        if (!runSlice(1, &halted)) break;
        // As the run loop does after a halt that leaves the tick going on: a key may
        // have come meanwhile.
        if (halted && !skipTick_ && c.instructions() - tickStart_ < budget_) deliverKeyboard();
        snaps_.push_back(snapshot());
        if (advanceLoop(snaps_.size() - 1)) {
            advanced = true;
            break;
        }
    }
    probing_ = false;
    std::copy(reads, reads + kPages, readPages);
    std::copy(directWrites, directWrites + kPages, writePages);
    if (advanced) {
        probeGap_ = kFirstProbeGap;
        nextProbe_ = 0;
    } else {
        nextProbe_ = c.instructions() + probeGap_;
        probeGap_ = std::min(probeGap_ * 2, std::max<uint64_t>(kFirstProbeGap, budget_ / 4));
    }
}

bool DosMachine::sameDevices(const Snapshot& a, const Snapshot& b) {
    return a.keySeen == b.keySeen && a.port61 == b.port61 && a.retraceToggle == b.retraceToggle;
}

// Nothing done since snapshot from that stays: memory as it was, no access with an
// effect or an answer of its own.
bool DosMachine::cleanSince(size_t from, const Snapshot& now) const {
    if (snaps_[from].unsafe != now.unsafe) return false;
    for (size_t n = snaps_[from].changes; n < probeLog_.size(); ++n) {
        const Change& w = probeLog_[n];
        uint8_t first = w.old;  // the byte as it was at the snapshot
        for (size_t m = snaps_[from].changes; m < n; ++m)
            if (probeLog_[m].address == w.address) {
                first = probeLog_[m].old;
                break;
            }
        if (peek(w.address) != first) return false;
    }
    return true;
}

// The instructions left before the next event: the tick, or the retrace bit turning
// for a loop that reads it.
uint64_t DosMachine::roomBeforeEvent(size_t from, const Snapshot& now) const {
    const uint64_t end = tickStart_ + budget_;
    if (now.at >= end) return 0;
    uint64_t left = end - now.at;
    const uint64_t frame = std::max<uint64_t>(1, budget_ * 182 / 700);
    uint64_t first = 0, last = 0;
    bool any = false;
    for (uint64_t t : retraceReads_) {
        if (t < snaps_[from].at) continue;
        if (!any) first = t;
        last = t;
        any = true;
    }
    if (any) {
        const uint64_t r = first % frame;
        const uint64_t change = first - r + (r < frame / 16 ? frame / 16 : frame);
        if (last >= change) return 0;
        left = std::min(left, change - 1 - last);
    }
    return left;
}

void DosMachine::recordLoop(uint32_t linear, int shape, uint64_t pass, uint64_t passes) {
    LoopRecord& r = loops_[{linear, shape}];
    ++r.visits;
    r.passes += passes;
    r.instructions += passes * pass;
    r.passLength = pass;
    advanced_ += passes * pass;
    ++advances_;
}

// A counted loop from snapshot j to i: the pass before it (from k) the same way
// through, its passes worked out natively.
DosMachine::Counted DosMachine::advanceCounted(size_t i, size_t j) {
    const Snapshot& now = snaps_[i];
    const Snapshot& then = snaps_[j];
    const size_t k = j - (i - j);
    const Snapshot& before = snaps_[k];
    const uint64_t pass = now.at - then.at;
    if (before.linear != now.linear || !cleanSince(k, now) || !sameDevices(before, now))
        return Counted::notOne;
    for (size_t t = 0; t < i - j; ++t)
        if (snaps_[k + t].linear != snaps_[j + t].linear) return Counted::notOne;
    std::vector<cpu::PassStep> steps;
    for (size_t t = j; t < i; ++t) {
        cpu::PassStep s;
        s.at = snaps_[t].linear;
        for (int b = 0; b < 8; ++b) s.bytes[b] = ram_[(s.at + b) & 0xfffff];
        s.nextAt = snaps_[t + 1].linear;
        s.flagsAfter = snaps_[t + 1].cpu.eflags;
        steps.push_back(s);
    }
    const cpu::CountedLoop loop =
        cpu::workOutPasses(steps, before.cpu, then.cpu, now.cpu, roomBeforeEvent(k, now) / pass);
    if (loop.passes == 0) return Counted::none;
    for (int r = cpu::AX; r <= cpu::SP; ++r) cpu_->setReg32(cpu::Reg16(r), loop.after.gpr[r]);
    cpu_->setFlags(uint16_t(loop.after.eflags));
    cpu_->addInstructions(loop.passes * pass);
    recordLoop(now.linear, kCounted, pass, loop.passes);
    return Counted::advanced;
}

bool DosMachine::advanceLoop(size_t i) {
    const Snapshot& now = snaps_[i];
    // A program that polls the keyboard is taken for waiting only after the polls a
    // key script waits for.
    auto pollsSettled = [&](size_t from) {
        return snaps_[from].polls == now.polls || pc::emptyPollRun() > pc::kPollsBeforeWaiting;
    };
    int seen = 0;
    for (size_t j = i; j-- > 0 && i - j <= 2 * kMaxPass && seen < 4;) {
        const Snapshot& then = snaps_[j];
        if (then.linear != now.linear) continue;
        ++seen;
        const uint64_t pass = now.at - then.at;
        if (pass == 0 || !cleanSince(j, now) || !sameDevices(then, now)) continue;
        if (then.cpu == now.cpu) {
            if (!pollsSettled(j)) return false;
            const uint64_t passes = roomBeforeEvent(j, now) / pass;
            if (passes == 0) return false;
            cpu_->addInstructions(passes * pass);
            recordLoop(now.linear, kSpin, pass, passes);
            return true;
        }
        if (seen > 1 || j < i - j) continue;
        const Counted counted = advanceCounted(i, j);
        if (counted != Counted::notOne) return counted == Counted::advanced;
    }
    return false;
}

void DosMachine::reportLoops() {
    const unsigned long long total = cpu_->instructions();
    if (options_.trace) {
        for (const auto& [key, r] : loops_)
            std::fprintf(stderr,
                         "%s: %s: %s at %05X, %llu instructions a pass: advanced %llu times, "
                         "%llu passes, %llu instructions\n",
                         options_.reporter.c_str(), name_.c_str(), kShapeNames[key.second],
                         key.first, static_cast<unsigned long long>(r.passLength),
                         static_cast<unsigned long long>(r.visits),
                         static_cast<unsigned long long>(r.passes),
                         static_cast<unsigned long long>(r.instructions));
    }
    if (options_.stats || options_.trace) {
        const double share = total ? 100.0 * double(advanced_) / double(total) : 0.0;
        std::fprintf(stderr,
                     "%s: %s: %llu instructions at %u a second: %llu run, %llu advanced "
                     "(%.1f %%) in %llu steps\n",
                     options_.reporter.c_str(), name_.c_str(), total,
                     options_.instructionsPerSecond,
                     static_cast<unsigned long long>(total - advanced_),
                     static_cast<unsigned long long>(advanced_), share,
                     static_cast<unsigned long long>(advances_));
    }
}

}  // namespace platform::dos
