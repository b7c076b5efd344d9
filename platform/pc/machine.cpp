#include "platform/pc/machine.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/pc/adapter.h"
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

[[noreturn]] void fail(const char* what) {
    std::perror(what);
    std::exit(1);
}
}  // namespace

MachineBlock& machine() {
    if (!block) {
        std::fputs("koven: the virtual PC is used before it is made\n", stderr);
        std::abort();
    }
    return *block;
}

bool haveMachine() {
    return block != nullptr;
}

void createMachine(uint32_t clockFactor, bool jumps) {
    release();
    // No MFD_CLOEXEC: the descriptor is handed down to child programs.
    int fd = memfd_create("koven-machine", 0);
    if (fd < 0) fail("koven: memfd_create");
    if (ftruncate(fd, off_t(sizeof(MachineBlock))) != 0) fail("koven: ftruncate");
    void* p = mmap(nullptr, sizeof(MachineBlock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) fail("koven: mmap");
    block = new (p) MachineBlock();
    blockFd = fd;
    block->magic = kMachineMagic;
    block->version = kMachineVersion;
    block->clockFactor = clockFactor ? clockFactor : 1;
    block->clockOriginNs = monotonicNanos();
    block->clock.jumpsAllowed.store(jumps ? 1 : 0);
    resetDataArea();
    setVideoMode(0x03);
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
