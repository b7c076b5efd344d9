// What koven-odds reads from a disk it does not own: a game directory, the logs of its
// runs and the outcome files of other machines. Only regular files are read (a FIFO
// or a device is refused at once, never waited for), each kind up to a size limit.
#pragma once

#include <cstddef>
#include <string>

namespace odds {

// The largest file of each kind that is read, far beyond what a real one holds.
constexpr size_t kKiB = 1024, kMiB = 1024 * kKiB;
constexpr size_t kDataFileLimit = 8 * kMiB;       // the tables, koven.sav, vcr11.dat, ...
constexpr size_t kProgramFileLimit = 64 * kMiB;   // vcr.exe, kovnew.exe, planets.exe
constexpr size_t kLogFileLimit = 64 * kMiB;       // one run's koven.log
constexpr size_t kOutcomeFileLimit = 256 * kMiB;  // a JSON file for --merge

// "1 MiB", "64 KiB", "100 bytes".
std::string sizeText(size_t bytes);

// Reads the whole of a regular file of at most limit bytes. Returns an error text
// that names the file and, for one too large, the limit (empty on success).
std::string readRegularFile(const std::string& path, size_t limit, std::string& bytes);

}  // namespace odds
