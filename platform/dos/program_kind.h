// What a program file is, read from its first bytes, as a shell and DOS tell: how a
// program is started depends on it (process.h), and the DOS guest loads the two DOS
// kinds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::dos {

// A stand-in
// is a small text file that names one of the host's own programs: this first line,
// then the program's name (letters, digits and '-') on a line of its own.
enum class ProgramKind { none, native, exe, com, standIn };
constexpr std::string_view kStandInFirstLine = "koven stand-in program\n";
constexpr size_t kMaxStandInSize = 256;
// The program a stand-in's bytes name, or empty when they are not a stand-in.
std::string standInProgram(std::string_view bytes);
constexpr uint64_t kMaxComSize = 65280;  // 64 KiB less the PSP and a stack word
ProgramKind programKind(std::string_view firstBytes, uint64_t fileSize);

}  // namespace platform::dos
