// The loader on any file: what kind it is, then the environment, PSP, image and
// relocations in a fresh arena. Whatever the header says, nothing is written outside
// conventional memory and the arena stays a chain that ends. Then the same bytes
// damage a chain of control blocks, and every memory service runs over it: each
// ends (a broken chain is error 7), none writes outside conventional memory.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/guest/image.h"

using namespace platform::dos;

namespace {

void loadTwice(GuestRam ram, const uint8_t* data, size_t size) {
    arenaInit(ram);
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    ProgramKind kind = programKind(file, size);
    if (kind != ProgramKind::exe && kind != ProgramKind::com) kind = ProgramKind::exe;
    LoadedProgram p;
    if (loadProgram(ram, file, kind, "C:\\FUZZ.EXE", "QUIET 1", 0, p) == 0) {
        // A child program in what is left, then both gone again.
        LoadedProgram child;
        if (loadProgram(ram, file, kind, "C:\\CHILD.EXE", "", p.psp, child) == 0)
            arenaFreeOwner(ram, child.psp);
        arenaFreeOwner(ram, p.psp);
        if (arenaLargest(ram) != kArenaEnd - kArenaStart - 1) __builtin_trap();
    }
}

// A few blocks, then the input's bytes written over their control blocks: each
// three bytes a block index, a field byte and a value.
void servicesOverDamage(GuestRam ram, const uint8_t* data, size_t size) {
    arenaInit(ram);
    uint16_t segs[6] = {}, largest = 0;
    for (int i = 0; i < 6; ++i)
        arenaAllocate(ram, uint16_t(0x10 << i), uint16_t(0x100 + i), segs[i], largest);
    for (size_t i = 0; i + 3 <= size; i += 3) {
        const uint16_t mcb = uint16_t(segs[data[i] % 6] - 1);
        ram.bytes[(uint32_t(mcb) << 4) + data[i + 1] % 5] = data[i + 2];
    }
    const bool intact = arenaIntact(ram);
    uint16_t seg = 0;
    const int allocated = arenaAllocate(ram, size > 0 ? data[0] : 1, 0x200, seg, largest);
    if (!intact && allocated != kArenaTrashed) __builtin_trap();
    arenaResize(ram, segs[size % 6], uint16_t(size * 7), largest);
    arenaAllocateAt(ram, uint16_t(segs[(size + 1) % 6] + 1), 2, 0x300);
    arenaFree(ram, segs[(size + 2) % 6]);
    arenaFreeOwner(ram, 0x103);
    arenaLargest(ram);
    LoadedProgram p;
    const std::string_view com("\xc3", 1);
    loadProgram(ram, com, ProgramKind::com, "C:\\FUZZ.COM", "", 0x100, p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> bytes(kGuestMemorySize);
    std::fill(bytes.begin(), bytes.end(), 0);
    GuestRam ram{bytes.data()};
    loadTwice(ram, data, size);
    std::fill(bytes.begin(), bytes.end(), 0);
    servicesOverDamage(ram, data, size);
    return 0;
}
