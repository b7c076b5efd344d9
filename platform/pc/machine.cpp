#include "platform/pc/machine.h"

#include <linux/futex.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/pc/adapter.h"
#include "platform/pc/data_area.h"
#include "platform/pc/timer.h"

namespace platform::pc {

namespace {
MachineBlock* block = nullptr;
int blockFd = -1;
bool attached = false;

void release() {
    if (block) munmap(block, sizeof(MachineBlock));
    if (blockFd >= 0) close(blockFd);
    block = nullptr;
    blockFd = -1;
    attached = false;
}

// The machine cannot be made: the program cannot run at all.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s: the virtual PC cannot be made (%s: %s)\n",
                 program_invocation_short_name, what, std::strerror(errno));
    std::exit(1);
}
}  // namespace

MachineBlock& machine() {
    if (!block) {
        std::fprintf(stderr, "%s: the virtual PC is used before it is made\n",
                     program_invocation_short_name);
        std::abort();
    }
    return *block;
}

void noteFrameChanged() {
    MachineBlock& m = machine();
    // Every video write comes here: headless, where no one shows the frames, it costs a
    // look at a word that never changes.
    if (!m.frameShown.load(std::memory_order_relaxed)) return;
    m.frameGeneration.fetch_add(1);
    if (m.frameWatched.load()) [[unlikely]] {
        if (m.frameWatched.exchange(0))
            syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m.frameGeneration), FUTEX_WAKE, INT_MAX,
                    nullptr, nullptr, 0);
    }
}

void waitForFrameChange(uint32_t seen, int64_t timeoutNs) {
    MachineBlock& m = machine();
    // The flag first, then the look: a change after the look finds the flag and wakes.
    m.frameWatched.store(1);
    if (m.frameGeneration.load() == seen) {
        const timespec ts = timespecFromNs(timeoutNs);
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m.frameGeneration), FUTEX_WAIT, seen, &ts,
                nullptr, 0);
    }
    m.frameWatched.store(0);
}

bool haveMachine() {
    return block != nullptr;
}

void createMachine(uint32_t clockFactor, bool jumps) {
    release();
    // No MFD_CLOEXEC: the descriptor is handed down to child programs.
    int fd = memfd_create("virtual-pc", 0);
    if (fd < 0) fail("memfd_create");
    if (ftruncate(fd, off_t(sizeof(MachineBlock))) != 0) fail("ftruncate");
    void* p = mmap(nullptr, sizeof(MachineBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) fail("mmap");
    block = new (p) MachineBlock();
    blockFd = fd;
    block->magic = kMachineMagic;
    block->version = kMachineVersion;
    block->clockFactor = clockFactor ? clockFactor : 1;
    block->clockOriginNs = monotonicNanos();
    block->clock.jumpsAllowed.store(jumps ? 1 : 0);
    resetDataArea();
    setVideoMode(kTextMode);
}

bool attachMachine(int fd) {
    struct stat st;
    // A block of another size is another program build's layout, whatever its version.
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size != off_t(sizeof(MachineBlock))) return false;
    void* p = mmap(nullptr, sizeof(MachineBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) return false;
    auto* b = static_cast<MachineBlock*>(p);
    if (b->magic != kMachineMagic || b->version != kMachineVersion) {
        munmap(p, sizeof(MachineBlock));
        return false;
    }
    release();
    block = b;
    blockFd = fd;
    attached = true;
    return true;
}

bool foreignMachine(int fd) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size < off_t(2 * sizeof(uint32_t))) return false;
    uint32_t head[2];
    if (pread(fd, head, sizeof head, 0) != ssize_t(sizeof head)) return false;
    return head[0] == kMachineMagic &&
           (head[1] != kMachineVersion || st.st_size != off_t(sizeof(MachineBlock)));
}

int machineFd() {
    return block ? blockFd : -1;
}

bool isChildMachine() {
    return block && attached;
}

}  // namespace platform::pc
