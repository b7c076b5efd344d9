// The date and time services of a DOS program.
#include <ctime>

#include "platform/guest/clock.h"
#include "platform/guest/guest.h"

namespace platform::dos {

using namespace regs;

// The date.
void DosMachine::getDate() {
    cpu::Cpu& c = *cpu_;
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    c.setReg(CX, uint16_t(local.tm_year + 1900));
    c.setHigh(DX, uint8_t(local.tm_mon + 1));
    c.setLow(DX, uint8_t(local.tm_mday));
    c.setLow(AX, uint8_t(local.tm_wday));
    return;
}

// The time.
void DosMachine::timeOfDay() {
    cpu::Cpu& c = *cpu_;
    // The time of day at the start (pinned by the seed) and the guest's ticks since.
    const uint64_t hs = (timeBase_[0] * 3600ull + timeBase_[1] * 60ull + timeBase_[2]) * 100 +
                        timeBase_[3] + uint64_t(double(ticks_) * 100 / guestclock::kTicksPerSecond);
    c.setHigh(CX, uint8_t(hs / 360000 % 24));
    c.setLow(CX, uint8_t(hs / 6000 % 60));
    c.setHigh(DX, uint8_t(hs / 100 % 60));
    c.setLow(DX, uint8_t(hs % 100));
    return;
}

}  // namespace platform::dos
