// The ports a DOS program of the time touches, through a small map: the interrupt
// controller's mask, the timer, the keyboard controller and the speaker, the VGA's
// registers, the CRT controller's cursor and the status port's retrace. Any other
// port is an open bus.
#include <algorithm>

#include "platform/bios/bios.h"
#include "platform/guest/guest.h"
#include "platform/pc/io.h"
#include "platform/pc/speaker.h"

namespace platform::dos {

const DosMachine::PortRange DosMachine::kPorts[] = {
    {0x20, 0x21, &DosMachine::picIn, &DosMachine::picOut},
    {0x40, 0x43, &DosMachine::timerIn, &DosMachine::timerOut},
    {0x60, 0x64, &DosMachine::keyboardIn, &DosMachine::keyboardOut},
    {0x3c0, 0x3cf, &DosMachine::vgaIn, &DosMachine::vgaOut},
    {0x3d4, 0x3d5, &DosMachine::crtcIn, &DosMachine::crtcOut},
    {0x3da, 0x3da, &DosMachine::statusIn, nullptr},
};

uint8_t DosMachine::in8(uint16_t port) {
    for (const PortRange& r : kPorts)
        if (port >= r.first && port <= r.last) return r.in ? (this->*r.in)(port) : 0xff;
    return 0xff;
}

void DosMachine::out8(uint16_t port, uint8_t v) {
    if (probing_) ++probeUnsafe_;
    for (const PortRange& r : kPorts)
        if (port >= r.first && port <= r.last) {
            if (r.out) (this->*r.out)(port, v);
            return;
        }
}

// The interrupt controller: the mask (21h); an end of interrupt (20h) has nothing to do.
uint8_t DosMachine::picIn(uint16_t port) {
    return port == 0x21 ? picMask_ : 0;
}

void DosMachine::picOut(uint16_t port, uint8_t v) {
    if (port == 0x21) picMask_ = v;
}

uint8_t DosMachine::timerIn(uint16_t port) {
    if (port == 0x43) return 0xff;
    if (probing_) ++probeUnsafe_;  // the count follows every instruction
    return pit_.read(port - 0x40, cpu_->instructions() - tickStart_, budget_);
}

void DosMachine::timerOut(uint16_t port, uint8_t v) {
    if (port == 0x43) {
        pit_.control(v, cpu_->instructions() - tickStart_, budget_);
        return;
    }
    const int channel = port - 0x40;
    if (pit_.write(channel, v) && channel == 2 && (port61_ & 3) == 3) pc::sound(pit_.toneHz());
}

// The keyboard controller: the last code (60h), the speaker's gate and the refresh
// bit (61h), the status (64h).
uint8_t DosMachine::keyboardIn(uint16_t port) {
    switch (port) {
        case 0x60:
            return port60_;
        case 0x61:
            // Bit 4 follows the memory refresh and changes from read to read.
            port61_ ^= 0x10;
            return port61_;
        case 0x64:
            return uint8_t(0x1c | (scanCodes_.empty() ? 0 : 1));  // ready; bit 0: a code waits
        default:
            return 0xff;
    }
}

void DosMachine::keyboardOut(uint16_t port, uint8_t v) {
    if (port != 0x61) return;
    const bool was = (port61_ & 3) == 3;
    port61_ = uint8_t((port61_ & 0xf0) | (v & 0x0f));
    const bool on = (port61_ & 3) == 3;
    if (on && !was) pc::sound(pit_.toneHz());
    if (!on && was) pc::nosound();
}

uint8_t DosMachine::vgaIn(uint16_t port) {
    if (probing_) ++probeUnsafe_;  // reading the palette moves its index
    return pc::portIn(port);
}

void DosMachine::vgaOut(uint16_t port, uint8_t v) {
    pc::portOut(port, v);
}

uint8_t DosMachine::crtcIn(uint16_t port) {
    return port == 0x3d4 ? crtcIndex_ : crtc_[crtcIndex_ & 31];
}

void DosMachine::crtcOut(uint16_t port, uint8_t v) {
    if (port == 0x3d4) {
        crtcIndex_ = v;
        return;
    }
    crtc_[crtcIndex_ & 31] = v;
    if (crtcIndex_ == 0x0e || crtcIndex_ == 0x0f) {
        // The cursor's place, as the BIOS keeps it for page 0.
        const uint16_t at = uint16_t(crtc_[0x0e] << 8 | crtc_[0x0f]);
        pc::biosPokeWord(bios::kBdaCursorPos, uint16_t((at / 80) << 8 | (at % 80)));
    }
}

// Vertical retrace for a sixteenth of each 70 Hz frame of guest time, the
// display-enable bit changing on every read; the read resets the attribute flip-flop.
uint8_t DosMachine::statusIn(uint16_t) {
    pc::portIn(0x3da);
    const uint64_t frame = std::max<uint64_t>(1, budget_ * 182 / 700);
    const uint64_t at = cpu_->instructions() % frame;
    if (probing_) retraceReads_.push_back(cpu_->instructions());
    retraceToggle_ ^= 1;
    return uint8_t((at < frame / 16 ? 0x08 : 0) | retraceToggle_);
}

}  // namespace platform::dos
