// The battle log as anyone may leave it, paged through by the log viewer: three
// pages with the space bar, then Esc.
#include "fuzz/fuzz_support.h"
#include "platform/pc/machine.h"
#include "screen/vga_screen.h"
#include "shell/log_viewer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::init();
    static bool graphics = false;
    if (!graphics) {
        screen::enterGraphicsMode();
        graphics = true;
    }
    fuzzsupport::putFiles({{"koven.log", std::string(reinterpret_cast<const char*>(data), size)}});
    std::vector<uint16_t> keys(3, 0x3920);  // Space
    keys.push_back(0x011b);                 // Esc
    fuzzsupport::feedKeys(keys);
    fuzzsupport::runProgram([] { shell::viewLog(); });
    return 0;
}
