// DOS file services on a Linux directory. DOS matched names without regard to case
// and refused a rename onto an existing name; both are rebuilt here, because the
// game-directory swap relies on them.
#include "platform/dos/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace platform::dos {

namespace {

bool sameIgnoringCase(const char* a, const std::string& b) {
    size_t i = 0;
    for (; a[i] != '\0'; ++i) {
        if (i >= b.size()) return false;
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return i == b.size();
}

bool holdsPath(const std::string& name) {
    return name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
           name.find('\0') != std::string::npos;
}

// The entry of the current directory that matches, or empty when none does. An
// exact match wins over one that differs in case.
std::string findEntry(const std::string& name) {
    struct stat st;
    if (::lstat(name.c_str(), &st) == 0) return name;
    DIR* dir = ::opendir(".");
    if (dir == nullptr) return {};
    std::string found;
    while (dirent* e = ::readdir(dir)) {
        if (sameIgnoringCase(e->d_name, name)) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

int dosError(int err, int fallback) {
    switch (err) {
        case ENOENT:
            return kFileNotFound;
        case ENOTDIR:
        case ENAMETOOLONG:
            return kPathNotFound;
        case EMFILE:
        case ENFILE:
            return kTooManyFiles;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EEXIST:
        case EROFS:
        case ETXTBSY:
        case EBUSY:
            return kAccessDenied;
        default:
            return fallback;
    }
}

void resetState(File& f) {
    f.fd = -1;
    f.eof = false;
    f.pending.clear();
    f.cutAtClose = false;
}

// A file written over in place loses what lies past the written end.
int cutToWritten(File& f) {
    const off_t end = ::lseek(f.fd, 0, SEEK_CUR);
    struct stat st;
    if (end < 0 || ::fstat(f.fd, &st) != 0) return kWriteError;
    if (st.st_size > end && ::ftruncate(f.fd, end) != 0) return kWriteError;
    return 0;
}

// Takes a descriptor for a File once it is known to be a regular file. The open
// never blocks (a FIFO without a writer would wait for ever), and the type is
// checked on the descriptor itself, so nothing can be swapped in after a check.
int adoptDescriptor(File& f, int fd) {
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return kAccessDenied;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (f.fd >= 0) ::close(f.fd);  // a File reused while open lets go of the old one
    resetState(f);
    f.fd = fd;
    return 0;
}

// A file opened for writing loses its execute bits: what is written through the
// DOS services (a DOS program's bytes among them) never becomes a host program.
void dropExecBits(int fd) {
    struct stat st;
    if (::fstat(fd, &st) == 0 && (st.st_mode & 0111) != 0) ::fchmod(fd, st.st_mode & 0666);
}

int openDescriptor(File& f, const std::string& actual, int flags) {
    int fd = ::open(actual.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666);
    if (fd < 0) return dosError(errno, kAccessDenied);
    const int rc = adoptDescriptor(f, fd);
    if (rc == 0 && (flags & O_ACCMODE) != O_RDONLY) dropExecBits(f.fd);
    return rc;
}

// Every entry of the current directory whose name matches without regard to case.
std::vector<std::string> allMatches(const std::string& name) {
    std::vector<std::string> found;
    DIR* dir = ::opendir(".");
    if (dir == nullptr) return found;
    while (dirent* e = ::readdir(dir)) {
        if (sameIgnoringCase(e->d_name, name)) found.emplace_back(e->d_name);
    }
    ::closedir(dir);
    return found;
}

// After a rename onto `to`: another spelling of the name that appeared between the
// check and the rename would leave two names DOS takes for one.
bool anotherSpellingOf(const std::string& to) {
    for (const std::string& e : allMatches(to))
        if (e != to) return true;
    return false;
}

}  // namespace

std::string resolveName(const std::string& name) {
    if (holdsPath(name)) return {};
    std::string found = findEntry(name);
    return found.empty() ? name : found;
}

bool fileExists(const std::string& name) {
    if (holdsPath(name)) return false;
    std::string found = findEntry(name);
    if (found.empty()) return false;
    struct stat st;
    return ::stat(found.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

EntryKind entryKind(const std::string& name) {
    if (holdsPath(name)) return EntryKind::none;
    std::string found = findEntry(name);
    struct stat st;
    if (found.empty() || ::lstat(found.c_str(), &st) != 0) return EntryKind::none;
    if (S_ISREG(st.st_mode)) return EntryKind::file;
    if (S_ISLNK(st.st_mode)) return EntryKind::link;
    if (S_ISDIR(st.st_mode)) return EntryKind::directory;
    return EntryKind::other;
}

bool nameTaken(const std::string& name) {
    return !holdsPath(name) && !findEntry(name).empty();
}

int openFile(File& f, const std::string& name, OpenMode mode) {
    if (holdsPath(name)) return kPathNotFound;
    std::string actual = findEntry(name);
    if (actual.empty()) return kFileNotFound;
    int flags = mode == OpenMode::read    ? O_RDONLY
                : mode == OpenMode::write ? O_WRONLY | O_NOFOLLOW
                                          : O_RDWR | O_NOFOLLOW;
    int rc = openDescriptor(f, actual, flags);
    if (rc == 0) f.name = name;
    return rc;
}

int createFile(File& f, const std::string& name, CreateMode mode) {
    if (holdsPath(name)) return kPathNotFound;
    // An existing file of that name (in any case) is replaced in place, so that the
    // directory never holds two names that DOS would take for one. A few rounds,
    // because the directory may change between a look and an open.
    std::string replaced;  // a link removed keeps its spelling for the new file
    for (int round = 0; round < 4; ++round) {
        std::string actual = replaced.empty() ? findEntry(name) : replaced;
        if (actual.empty()) actual = name;
        struct stat st;
        if (::lstat(actual.c_str(), &st) != 0) {
            if (errno != ENOENT) return dosError(errno, kAccessDenied);
            // O_EXCL never follows a link: a link made meanwhile makes this fail.
            int fd =
                ::open(actual.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
            if (fd < 0 && errno == EEXIST) continue;
            if (fd < 0) return dosError(errno, kAccessDenied);
            int rc = adoptDescriptor(f, fd);
            if (rc == 0) f.name = name;
            return rc;
        }
        if (S_ISLNK(st.st_mode)) {
            // The link goes, its target stays as it is.
            if (::unlink(actual.c_str()) != 0 && errno != ENOENT)
                return dosError(errno, kAccessDenied);
            replaced = actual;
            continue;
        }
        if (!S_ISREG(st.st_mode)) return kAccessDenied;
        int fd = ::open(actual.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0 && errno == ELOOP) continue;  // became a link meanwhile
        if (fd < 0) return dosError(errno, kAccessDenied);
        int rc = adoptDescriptor(f, fd);
        if (rc != 0) return rc;
        dropExecBits(f.fd);
        if (mode == CreateMode::overwrite) {
            f.cutAtClose = true;
        } else if (::ftruncate(f.fd, 0) != 0) {
            int err = errno;
            ::close(f.fd);
            resetState(f);
            return dosError(err, kWriteError);
        }
        f.name = name;
        return 0;
    }
    return kAccessDenied;
}

int readFile(File& f, void* buffer, size_t n, size_t& got) {
    got = 0;
    if (f.fd < 0) return kFileNotOpen;
    auto* out = static_cast<char*>(buffer);
    // Bytes a text read took ahead come first.
    if (!f.pending.empty()) {
        size_t take = std::min(n, f.pending.size());
        std::memcpy(out, f.pending.data(), take);
        f.pending.erase(0, take);
        got = take;
    }
    while (got < n) {
        ssize_t r = ::read(f.fd, out + got, n - got);
        if (r < 0) {
            if (errno == EINTR) continue;
            return kReadError;
        }
        if (r == 0) break;
        got += size_t(r);
    }
    return 0;
}

int writeFile(File& f, const void* buffer, size_t n, size_t& put) {
    put = 0;
    f.diskFull = false;
    if (f.fd < 0) return kFileNotOpen;
    const auto* in = static_cast<const char*>(buffer);
    while (put < n) {
        ssize_t w = ::write(f.fd, in + put, n - put);
        if (w < 0) {
            if (errno == EINTR) continue;
            f.diskFull = errno == ENOSPC || errno == EDQUOT || errno == EFBIG;
            return kWriteError;
        }
        if (w == 0) return kWriteError;
        put += size_t(w);
    }
    return 0;
}

int closeFile(File& f) {
    if (f.fd < 0) return kFileNotOpen;
    const int cut = f.cutAtClose ? cutToWritten(f) : 0;
    int rc = ::close(f.fd);
    int err = errno;
    resetState(f);
    // A failed close can mean data the kernel had not written yet is lost.
    if (rc != 0 && err != EINTR) return kWriteError;
    return cut;
}

int deleteFile(const std::string& name) {
    if (holdsPath(name)) return kPathNotFound;
    std::string actual = findEntry(name);
    if (actual.empty()) return kFileNotFound;
    struct stat st;
    if (::lstat(actual.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return kAccessDenied;
    if (::unlink(actual.c_str()) != 0) return dosError(errno, kAccessDenied);
    return 0;
}

namespace {

// The rename proper, onto a name nothing stands under (as far as a look could tell).
int moveOnto(const std::string& source, const std::string& to) {
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return dosError(errno, kAccessDenied);
    // No RENAME_NOREPLACE on this file system: link then unlink never replaces either.
    if (::link(source.c_str(), to.c_str()) == 0) {
        if (::unlink(source.c_str()) != 0) {
            int err = errno;
            ::unlink(to.c_str());
            return dosError(err, kAccessDenied);
        }
        return 0;
    }
    if (errno == EEXIST) return kAccessDenied;
    if (errno != EPERM && errno != EOPNOTSUPP) return dosError(errno, kAccessDenied);
    // No hard links either: claim the name exclusively, then move the file onto the claim.
    int claim = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (claim < 0) return dosError(errno, kAccessDenied);
    ::close(claim);
    if (::rename(source.c_str(), to.c_str()) != 0) {
        int err = errno;
        ::unlink(to.c_str());
        return dosError(err, kAccessDenied);
    }
    return 0;
}

}  // namespace

int renameFile(const std::string& from, const std::string& to) {
    if (holdsPath(from) || holdsPath(to)) return kPathNotFound;
    std::string source = findEntry(from);
    if (source.empty()) return kFileNotFound;
    // DOS compares names without case: a target that matches in any spelling exists.
    if (!findEntry(to).empty()) return kAccessDenied;
    if (int rc = moveOnto(source, to)) return rc;
    // RENAME_NOREPLACE guards the exact spelling only; one that differs in case and
    // was made between the look and the rename shows now. Move back and refuse.
    if (anotherSpellingOf(to)) {
        moveOnto(to, source);
        return kAccessDenied;
    }
    return 0;
}

int replaceFile(const std::string& from, const std::string& to) {
    if (holdsPath(from) || holdsPath(to)) return kPathNotFound;
    struct stat st;
    if (::lstat(from.c_str(), &st) != 0) return dosError(errno, kFileNotFound);
    if (!S_ISREG(st.st_mode)) return kAccessDenied;
    if (::lstat(to.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return kAccessDenied;
    if (::rename(from.c_str(), to.c_str()) != 0) return dosError(errno, kAccessDenied);
    return 0;
}

FileStamp stampOf(const std::string& name) {
    FileStamp s;
    struct stat st;
    const std::string actual = holdsPath(name) ? std::string() : findEntry(name);
    if (actual.empty() || ::lstat(actual.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return s;
    s.size = int64_t(st.st_size);
    s.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return s;
}

namespace {
int lockFd = -1;
std::string lockName;
}  // namespace

bool holdLock(const std::string& name, const std::string& holderText, std::string& heldBy,
              int& error) {
    heldBy.clear();
    error = 0;
    if (holdsPath(name)) {
        error = kPathNotFound;
        return false;
    }
    // A few rounds: the holder removes the file as it ends, so a lock taken on a file
    // no longer under the name is no lock, and the name is tried again.
    for (int round = 0; round < 8; ++round) {
        // Kept open while the lock is held; not inherited by the programs it starts.
        const int fd = ::open(
            name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
        if (fd < 0) {
            error = dosError(errno, kAccessDenied);
            return false;
        }
        struct stat st, named;
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            error = kAccessDenied;
            return false;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            char buf[256];
            const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
            if (n > 0) heldBy.assign(buf, size_t(n));
            while (!heldBy.empty() && (heldBy.back() == '\n' || heldBy.back() == '\r'))
                heldBy.pop_back();
            ::close(fd);
            return false;
        }
        if (::lstat(name.c_str(), &named) != 0 || named.st_ino != st.st_ino ||
            named.st_dev != st.st_dev) {
            ::close(fd);
            continue;
        }
        // A lock left by a holder that died is free: this one takes it over.
        if (::ftruncate(fd, 0) == 0) {
            const ssize_t put = ::pwrite(fd, holderText.data(), holderText.size(), 0);
            (void)put;
        }
        releaseLock();
        lockFd = fd;
        lockName = name;
        return true;
    }
    error = kAccessDenied;
    return false;
}

void releaseLock() {
    if (lockFd < 0) return;
    // Removed while still held, so that no one takes a lock on a file about to go.
    struct stat st, named;
    if (::fstat(lockFd, &st) == 0 && ::lstat(lockName.c_str(), &named) == 0 &&
        named.st_ino == st.st_ino && named.st_dev == st.st_dev)
        ::unlink(lockName.c_str());
    ::close(lockFd);
    lockFd = -1;
}

int syncFile(File& f) {
    if (f.fd < 0) return kFileNotOpen;
    if (::fsync(f.fd) != 0 && errno != EINVAL && errno != EROFS) return kWriteError;
    return 0;
}

}  // namespace platform::dos
