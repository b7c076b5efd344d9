// What the keyboard interrupt does with a key press: the key word goes in at the
// tail of the BIOS buffer. Head and tail are single atomic words; the tail moves
// only after the word is stored, so a reader never sees a slot before its key.
#include "platform/pc/keyboard.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <ctime>
#include <mutex>

#include "platform/pc/adapter.h"
#include "platform/pc/clock.h"
#include "platform/pc/io.h"
#include "platform/pc/machine.h"
#include "platform/pc/timer.h"

namespace platform::pc {

namespace {
std::mutex putLock;  // the front-end, scripts and tests of one process may all type

// The buffer bounds from the data area, the boot values when they make no sense.
void bufferBounds(uint16_t& start, uint16_t& end) {
    start = biosPeekWord(kKbdStartPtr);
    end = biosPeekWord(kKbdEndPtr);
    if (start % 2 || end % 2 || start < 0x1e || end > 0xfe || end < start + 4) {
        start = kKbdBufferStart;
        end = kKbdBufferEnd;
    }
}
}  // namespace

// The futex lives in the shared block, so it is a shared futex (no PRIVATE flag):
// a key stuffed by the parent's timer wakes the child that waits in int 16h.
void signalKeyEvent() {
    if (!haveMachine()) return;
    std::atomic<uint32_t>& events = machine().keyEvents;
    events.fetch_add(1, std::memory_order_release);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&events), FUTEX_WAKE, INT_MAX, nullptr, nullptr,
            0);
    wakeKeyWaiters();
}

uint32_t keyEventCount() {
    return machine().keyEvents.load(std::memory_order_acquire);
}

void waitForKeyEvent(uint32_t seen, int64_t timeoutNs) {
    if (timeoutNs <= 0) return;
    const timespec ts = timespecFromNs(timeoutNs);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&machine().keyEvents), FUTEX_WAIT, seen, &ts,
            nullptr, 0);
}

uint16_t nextKeySlot(uint16_t offset) {
    uint16_t start, end;
    bufferBounds(start, end);
    const auto next = uint16_t(offset + 2);
    return next >= end || next < start ? start : next;
}

bool keyboardPut(uint16_t keyWord) {
    std::lock_guard<std::mutex> g(putLock);
    uint16_t start, end;
    bufferBounds(start, end);
    uint16_t tail = biosPeekWord(kKbdTail);
    if (tail < start || tail >= end || tail % 2) tail = start;
    const uint16_t next = nextKeySlot(tail);
    if (next == biosPeekWord(kKbdHead)) {
        machine().speaker.beepRequests.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    biosPokeWord(tail, keyWord);
    biosPokeWord(kKbdTail, next);
    return true;
}

namespace {
// US layout: the scan code of the key that types each ASCII character 20h..7Eh.
constexpr uint8_t kAsciiScan[95] = {
    0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0a, 0x0b, 0x09, 0x0d,  //  !"#$%&'()*+
    0x33, 0x0c, 0x34, 0x35, 0x0b, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08,  // ,-./01234567
    0x09, 0x0a, 0x27, 0x27, 0x33, 0x0d, 0x34, 0x35, 0x03, 0x1e, 0x30, 0x2e,  // 89:;<=>?@ABC
    0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,  // DEFGHIJKLMNO
    0x19, 0x10, 0x13, 0x1f, 0x14, 0x16, 0x2f, 0x11, 0x2d, 0x15, 0x2c, 0x1a,  // PQRSTUVWXYZ[
    0x2b, 0x1b, 0x07, 0x0c, 0x29, 0x1e, 0x30, 0x2e, 0x20, 0x12, 0x21, 0x22,  // \]^_`abcdefg
    0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13, 0x1f,  // hijklmnopqrs
    0x14, 0x16, 0x2f, 0x11, 0x2d, 0x15, 0x2c, 0x1a, 0x2b, 0x1b, 0x29,        // tuvwxyz{|}~
};
}  // namespace

uint16_t keyWordForChar(uint8_t c) {
    switch (c) {
        case 8:
            return key::kBackspace;
        case 9:
            return key::kTab;
        case 13:
            return key::kEnter;
        case 27:
            return key::kEsc;
        default:
            break;
    }
    if (c >= 0x20 && c <= 0x7e) return key::word(kAsciiScan[c - 0x20], c);
    return c;  // no key of its own: scan code 0, as for a character typed by code
}

}  // namespace platform::pc
