// The programs' command lines and KOVEN_* variables as anyone may give them: one
// argument per line; a line KOVEN_NAME=value sets that variable instead.
#include <cstdlib>
#include <cstring>

#include "platform/host/options.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (const char* name :
         {"KOVEN_DISPLAY", "KOVEN_KEYS", "KOVEN_CLOCK", "KOVEN_VIEWER", "KOVEN_SHOTS", "KOVEN_SEED",
          "KOVEN_SCALE", "KOVEN_SOUND", "KOVEN_SCALING"})
        ::unsetenv(name);
    std::vector<std::string> args{"koven"};
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        line = line.substr(0, line.find('\0'));
        const size_t eq = line.find('=');
        if (line.rfind("KOVEN_", 0) == 0 && eq != std::string::npos) {
            ::setenv(line.substr(0, eq).c_str(), line.c_str() + eq + 1, 1);
        } else {
            args.push_back(line);
        }
    }
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // As a program that takes no game directory, and as koven, which takes one.
    for (bool takesDirectory : {false, true}) {
        platform::host::Options options;
        std::string error;
        const bool ok = platform::host::parseOptions(int(args.size()), argv.data(), true, options,
                                                     error, false, takesDirectory);
        if (ok && options.clock < 1) std::abort();
        if (ok && (options.scale < 0 || options.scale > platform::host::kMaxScale)) std::abort();
        if (ok && !takesDirectory && (!options.directory.empty() || options.lastDirectory))
            std::abort();
        if (!ok && error.empty()) std::abort();
    }
    return 0;
}
