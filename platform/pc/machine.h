// The one block of memory that holds the whole state of the virtual PC. A parent
// program and the child programs it starts share it through an inherited memfd,
// as DOS programs share one PC: the child's text screen is the parent's, and the
// keys the parent places in the BIOS buffer are read by the child.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace platform::pc {

constexpr uint32_t kPlaneSize = 65536;
constexpr uint32_t kTextMemorySize = 0x8000;  // segment B800h: 8 pages of 4096 bytes
constexpr uint32_t kTextPageSize = 4096;
constexpr uint32_t kTextPages = 8;

// The VGA adapter's registers and memory. Masks derived from registers are
// recomputed when a register is written, not on every memory access.
struct VgaState {
    uint8_t planes[4][kPlaneSize];
    uint8_t latch[4];
    uint8_t gcIndex;
    uint8_t gc[9];  // graphics controller, indexes 0..8 behind 3CEh/3CFh
    uint8_t seqIndex;
    uint8_t seq[5];  // sequencer behind 3C4h/3C5h; seq[2] is the Map Mask
    uint8_t attrPalette[16];
    uint8_t overscan;
    uint8_t attrIndex;
    uint8_t attrFlipFlop;  // attribute controller 3C0h: 0 = next write is an index
    uint8_t dac[256][3];   // 6-bit components
    uint8_t dacWriteIndex;
    uint8_t dacWriteComponent;
    uint8_t dacReadIndex;
    uint8_t dacReadComponent;
    uint8_t mode;  // 03h text or 12h graphics, as last set through int 10h
    // Derived from the registers when they are written (one byte per plane, plane 0
    // lowest), so that a memory write needs no decoding.
    uint32_t setResetBits;     // Set/Reset spread to 00h/FFh, only where enabled
    uint32_t setResetEnabled;  // FFh for each plane with Enable Set/Reset
    uint32_t bitMaskBits;      // Bit Mask in every plane
    uint8_t mapMaskBits;       // sequencer Map Mask, low four bits
};

struct SpeakerState {
    std::atomic<uint32_t> hz;
    std::atomic<uint32_t> on;
    std::atomic<uint32_t> beepRequests;  // short beeps of the keyboard for a full buffer
};

// Words that different threads write often each have a cache line of their own (the
// block starts a page): a drawing thread's writes must not slow the clock's hand-offs.
constexpr size_t kCacheLine = 64;

// A thread that takes part in the clock (clock.h): its state is the futex it sleeps on.
struct alignas(kCacheLine) ClockPlace {
    std::atomic<uint32_t> state;  // free, running or waiting
    std::atomic<uint32_t> wakeOnKey;
    std::atomic<uint32_t> accounted;
    std::atomic<uint64_t> deadline;  // virtual ns while waiting for time
    std::atomic<int32_t> owner;      // the process that frees the place
    std::atomic<uint32_t> sleeping;  // 1 while its thread sleeps on state: a waker must wake it
    std::atomic<uint32_t> starting;  // 1 while reserved for a child that has not taken it yet
};

constexpr int kClockPlaces = 32;

// The machine's virtual clock, kept by the owner's timer thread. The anchor is where
// virtual time stood at a real moment; the keeper writes it under a sequence lock.
struct ClockState {
    alignas(kCacheLine) std::atomic<uint32_t> sequence;  // odd while the keeper writes
    std::atomic<uint64_t> anchorVirtualNs;
    std::atomic<int64_t> anchorRealNs;
    std::atomic<uint64_t> fired;    // ticks fired
    std::atomic<uint32_t> jumping;  // 1: virtual time moves only when the keeper jumps
    // 1 while no handler or guest can see a tick: time runs on between ticks, and the
    // count is brought up to date in batches (an idle machine does not wake per tick).
    std::atomic<uint32_t> unobserved;
    std::atomic<uint32_t> tickLock;        // held while the count and the anchor change
    std::atomic<uint32_t> kept;            // 1 while a keeper runs: time is in lock-step
    std::atomic<uint32_t> jumpsAllowed;    // factor max on a headless machine
    std::atomic<uint32_t> advances;        // futex: bumped at every tick and jump
    std::atomic<uint32_t> advanceWaiters;  // threads without a place sleeping on it
    alignas(kCacheLine) std::atomic<int32_t> running;  // places running
    std::atomic<uint32_t> idleEvents;                  // futex the keeper waits on for the places
    std::atomic<uint32_t> keeperWaiting;
    ClockPlace places[kClockPlaces];
};

struct MachineBlock {
    uint32_t magic;
    uint32_t version;
    uint8_t bda[256];  // BIOS data area, segment 0040h, real offsets
    uint8_t text[kTextMemorySize];
    VgaState vga;
    SpeakerState speaker;
    // Bumped on every change that a front-end shows: video memory, DAC, palette, mode
    // (through noteFrameChanged), once a front-end shows the screen (frameShown: with
    // none, as headless, nothing counts them); frameWatched while it sleeps until the
    // next one.
    alignas(kCacheLine) std::atomic<uint32_t> frameGeneration;
    std::atomic<uint32_t> frameWatched;
    std::atomic<uint32_t> frameShown;
    // The pace of the virtual clock against CLOCK_MONOTONIC (1000 at factor max); until
    // a keeper runs, virtual time = (now - clockOriginNs) * clockFactor.
    alignas(kCacheLine) uint32_t clockFactor;
    int64_t clockOriginNs;
    ClockState clock;
    // Set when the program that owns the machine must end in order (window closed,
    // signal, key script ended); holds the exit code + 1, 0 when nothing is asked.
    std::atomic<int32_t> shutdownCode;
    // Bumped whenever the keyboard buffer's tail moves (a key was placed, by any
    // process on the machine); a program waiting for a key sleeps on it as a futex.
    std::atomic<uint32_t> keyEvents;
};

constexpr uint32_t kMachineMagic = 0x4b4f564e;  // "KOVN"
constexpr uint32_t kMachineVersion = 5;

// The machine of this process. Valid after createMachine or attachMachine.
MachineBlock& machine();
bool haveMachine();

// A change that a front-end shows, by any program on the machine: wakes a front-end
// that waits for one, so that an unchanging screen costs its window nothing.
void noteFrameChanged();
// Waits until the frame generation is no longer seen, or timeoutNs of real time passed.
void waitForFrameChange(uint32_t seen, int64_t timeoutNs);

// Makes a new machine in an anonymous shared mapping (memfd): BIOS data area as the
// BIOS leaves it, text mode 03h, clock origin now. With jumps, virtual time skips
// ahead whenever everything on the machine waits for it (factor max, headless).
void createMachine(uint32_t clockFactor, bool jumps = false);
// Maps the machine of a parent program from an inherited descriptor; false when the
// descriptor does not hold a machine.
bool attachMachine(int fd);
// True when the descriptor holds a machine made by a program of another version (a
// stale copy of a program in a game directory): such a child cannot share it.
bool foreignMachine(int fd);
// The descriptor to hand to a child program (inheritable), -1 without a machine.
int machineFd();
// True when this process runs on a machine that a parent program made.
bool isChildMachine();

// Name of the environment variable that passes the descriptor to children.
constexpr const char* kMachineFdVariable = "KOVEN_MACHINE_FD";

}  // namespace platform::pc
