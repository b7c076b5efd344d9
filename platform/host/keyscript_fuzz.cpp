// Key scripts as anyone may write them: parsed whole, every step within its kind.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/keyscript.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<platform::host::ScriptStep> steps;
    std::string error;
    const std::string text(reinterpret_cast<const char*>(data), size);
    const bool ok = platform::host::parseKeyScript(text, steps, error);
    // A refused script says why.
    if (ok == !error.empty()) std::abort();
    if (!ok) return 0;
    for (const auto& s : steps) {
        using Kind = platform::host::ScriptStep::Kind;
        if ((s.kind == Kind::shot || s.kind == Kind::text) &&
            (s.name.empty() || s.name.find('\0') != std::string::npos))
            std::abort();
    }
    return 0;
}
