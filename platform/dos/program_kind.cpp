#include "platform/dos/program_kind.h"

namespace platform::dos {

std::string standInProgram(std::string_view b) {
    if (b.size() > kMaxStandInSize || !b.starts_with(kStandInFirstLine)) return {};
    std::string_view name = b.substr(kStandInFirstLine.size());
    // One closing newline is optional; a second stays in the name and fails the character check.
    if (name.ends_with('\n')) name.remove_suffix(1);
    if (name.empty() || name.size() > 32) return {};
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return {};
    return std::string(name);
}

ProgramKind programKind(std::string_view b, uint64_t size) {
    // Only the first line counts here, so standInProgram may still return empty for a standIn.
    if (b.starts_with(kStandInFirstLine)) return ProgramKind::standIn;
    if (b.size() >= 4 && b.substr(0, 4) ==
                             "\x7f"
                             "ELF")
        return ProgramKind::native;
    if (b.size() >= 2 && b.substr(0, 2) == "#!") return ProgramKind::native;
    if (b.size() >= 2 && (b.substr(0, 2) == "MZ" || b.substr(0, 2) == "ZM"))
        return ProgramKind::exe;
    if (size > 0 && size <= kMaxComSize) return ProgramKind::com;
    return ProgramKind::none;
}

}  // namespace platform::dos
