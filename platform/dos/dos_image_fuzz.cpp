// The loader on any file: what kind it is, then the environment, PSP, image and
// relocations in a fresh arena. Whatever the header says, nothing is written outside
// conventional memory and the arena stays a chain that ends.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/dos/dos_image.h"

using namespace platform::dos;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> bytes(kGuestMemorySize);
    std::fill(bytes.begin(), bytes.end(), 0);
    GuestRam ram{bytes.data()};
    arenaInit(ram);
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    ProgramKind kind = programKind(file, size);
    if (kind == ProgramKind::native || kind == ProgramKind::none) kind = ProgramKind::exe;
    LoadedProgram p;
    if (loadProgram(ram, file, kind, "C:\\FUZZ.EXE", "QUIET 1", 0, p) == 0) {
        // A child program in what is left, then both gone again.
        LoadedProgram child;
        if (loadProgram(ram, file, kind, "C:\\CHILD.EXE", "", p.psp, child) == 0)
            arenaFreeOwner(ram, child.psp);
        arenaFreeOwner(ram, p.psp);
        if (arenaLargest(ram) != kArenaEnd - kArenaStart - 1) __builtin_trap();
    }
    return 0;
}
