// A DOS program's file names: whatever it asks for, the name it gets is one of the
// current directory (no separator, not "." or "..") or an error.
#include <unistd.h>

#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/guest/guest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::init();
    static bool made = false;
    if (!made) {
        fuzzsupport::putFiles({{"VCR11.DAT", "x"}, {"vcrinit.tmp", "y"}});
        // A link leading out; a link left by an earlier run serves as well.
        [[maybe_unused]] const int linked = ::symlink("/etc/hostname", "out.lnk");
        made = true;
    }
    const std::string name(reinterpret_cast<const char*>(data), size);
    std::string local;
    if (platform::dos::guestLocalName(name, local) == 0) {
        if (local.empty() || local == "." || local == ".." ||
            local.find_first_of("/\\:") != std::string::npos || local == "out.lnk")
            __builtin_trap();
    }
    return 0;
}
