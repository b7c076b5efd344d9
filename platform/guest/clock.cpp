// The machine's clock (platform/pc/clock.h) as the guest's run loop uses it.
#include "platform/guest/clock.h"

#include "platform/pc/clock.h"

namespace platform::dos::guestclock {

uint64_t ticksFired() {
    return pc::ticksFired();
}

void waitForTick(uint64_t n) {
    pc::waitForTick(n);
}

void setThreadAccounted(bool accounted) {
    pc::setThreadAccounted(accounted);
}

void waitForKey(uint32_t seenKeyEvents) {
    pc::waitForKey(seenKeyEvents);
}

}  // namespace platform::dos::guestclock
