// Loading a DOS program into the guest's conventional memory: the memory arena of control blocks,
// the program segment prefix, the environment and the MZ or .COM image. Pure functions over the
// memory bytes, so that each can be tested without a CPU.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/errors.h"
#include "platform/dos/program_kind.h"
#include "platform/guest/records.h"

namespace platform::dos {

// Conventional memory as the loader sees it: 1 MiB and the 64 KiB above it that a
// segment of FFFFh reaches.
constexpr uint32_t kGuestMemorySize = 0x110000;
struct GuestRam {
    uint8_t* bytes;  // kGuestMemorySize bytes
    uint16_t word(uint32_t a) const { return uint16_t(bytes[a] | bytes[a + 1] << 8); }
    void setWord(uint32_t a, uint16_t v) {
        bytes[a] = uint8_t(v);
        bytes[a + 1] = uint8_t(v >> 8);
    }
    // One of DOS's records (records.h) at a linear address.
    template <class Record>
    Record& record(uint32_t a) const {
        return *reinterpret_cast<Record*>(bytes + a);
    }
};

// The arena: memory control blocks (a paragraph each: 'M' or 'Z' for the last,
// owner PSP (0 free), size in paragraphs, then the owner's name) from the first
// block to the top of conventional memory (A000h).
constexpr uint16_t kArenaStart = 0x0800;
constexpr uint16_t kArenaEnd = 0xa000;
constexpr uint16_t kProgramSegment = 0x1000;  // where a program's PSP goes

// Every service checks the chain first and answers kArenaTrashed when it is broken
// (a block that is not 'M' or 'Z', that names itself or wraps, or that runs past
// A000h), as DOS does; nothing walks further than the arena's paragraphs.
void arenaInit(GuestRam ram);
bool arenaIntact(GuestRam ram);
// Which free block a request takes, as DOS's allocation strategy says: the first
// that is large enough, the smallest that is, or the last (its top end).
enum class FitStrategy : uint8_t { first = 0, best = 1, last = 2 };
// Allocates paragraphs for the owner: the segment of the block (after its MCB), or
// the error with the largest free block in largest.
int arenaAllocate(GuestRam ram, uint16_t paragraphs, uint16_t owner, uint16_t& segment,
                  uint16_t& largest, FitStrategy fit = FitStrategy::first);
// Allocates the given block exactly at segment (it must lie in one free block).
int arenaAllocateAt(GuestRam ram, uint16_t segment, uint16_t paragraphs, uint16_t owner);
int arenaFree(GuestRam ram, uint16_t segment);
// Grows or shrinks the block; on failure largest is the most it can have.
int arenaResize(GuestRam ram, uint16_t segment, uint16_t paragraphs, uint16_t& largest);
// Frees every block the owner holds.
int arenaFreeOwner(GuestRam ram, uint16_t owner);
// The largest free block (0 when the chain is broken).
uint16_t arenaLargest(GuestRam ram);

struct LoadedProgram {
    uint16_t psp = 0;
    uint16_t cs = 0, ip = 0, ss = 0, sp = 0;
    uint32_t imageSize = 0;  // the bytes of the load image
};

// Loads the file's bytes as a program: the environment (COMSPEC, PATH, then the
// program's full name), the PSP with the command tail, and the image (for an
// .EXE only what the header gives, relocated; a .COM at 100h with the largest free
// block, its stack at the top of its segment). parentPsp is
// the PSP of the program that starts it (0 for the first). Returns 0 or a DOS
// error (8 not enough memory, 11 a bad header).
int loadProgram(GuestRam ram, std::string_view file, ProgramKind kind, const std::string& fullName,
                const std::string& commandTail, uint16_t parentPsp, LoadedProgram& loaded);

// PSP fields the services use.
constexpr uint16_t kPspEnvironment = offsetof(ProgramSegmentPrefix, environment);
constexpr uint16_t kPspParent = offsetof(ProgramSegmentPrefix, parentPsp);
constexpr uint16_t kPspTopSegment = offsetof(ProgramSegmentPrefix, topSegment);
constexpr uint16_t kPspCommandTail = offsetof(ProgramSegmentPrefix, tailLength);
constexpr uint16_t kPspHandles = offsetof(ProgramSegmentPrefix, handles);

}  // namespace platform::dos
