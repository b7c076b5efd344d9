// The programmable interval timer (8253/8254) as a DOS program sees it: three
// channels counting down at 1193182 Hz of guest time. Channel 0's period is the tick;
// channel 2 is the speaker's tone. A count follows the instructions run since the
// tick began, a tick being a budget of instructions, so a program that times itself
// by the counter sees the same on any host.
#pragma once

#include <cstdint>
#include <optional>

namespace platform::dos {

constexpr uint32_t kPitHz = 1193182;

class IntervalTimer {
  public:
    struct Channel {
        uint16_t reload = 0;   // 0 counts 65536
        bool writeLow = true;  // the next byte written is the low one
        bool readLow = true;   // the next byte read is the low one
        std::optional<uint16_t> latch;
        uint32_t period() const { return reload ? reload : 65536u; }
        // The count after elapsed of a tick's budget instructions.
        uint16_t count(uint64_t elapsed, uint64_t budget) const {
            return uint16_t(period() - (elapsed * 65536 / budget) % period());
        }
    };

    // Ports 40h-42h: a byte of the channel's count, low then high (the latched count
    // when one was latched).
    uint8_t read(int channel, uint64_t elapsed, uint64_t budget);
    // Ports 40h-42h: a byte of the reload, low then high; true once both are there.
    bool write(int channel, uint8_t value);
    // Port 43h: latch a channel's count, or set how its bytes go.
    void control(uint8_t value, uint64_t elapsed, uint64_t budget);
    // The speaker's tone from channel 2.
    uint32_t toneHz() const { return kPitHz / channels[2].period(); }

    Channel channels[3];
};

}  // namespace platform::dos
