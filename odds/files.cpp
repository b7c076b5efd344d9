#include "odds/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace odds {

std::string sizeText(size_t bytes) {
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string readRegularFile(const std::string& path, size_t limit, std::string& bytes) {
    bytes.clear();
    // Opening a FIFO without a writer would wait: the open never blocks, and the
    // type is asked of the descriptor itself, so nothing is swapped in between.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return "cannot read " + path + ": " + std::strerror(errno);
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return "cannot read " + path + ": not a regular file (koven-odds reads no FIFO, " +
               "device or directory)";
    }
    const std::string tooLarge =
        path + " is larger than " + sizeText(limit) + ", more than such a file holds: not read";
    if (uint64_t(st.st_size) > limit) {
        close(fd);
        return tooLarge;
    }
    // The size can change while it is read: at most one byte past the limit is read.
    std::string error;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = "cannot read " + path + ": " + std::strerror(errno);
            break;
        }
        if (n == 0) break;
        if (bytes.size() + size_t(n) > limit) {
            error = tooLarge;
            break;
        }
        bytes.append(buffer, size_t(n));
    }
    close(fd);
    if (!error.empty()) bytes.clear();
    return error;
}

}  // namespace odds
