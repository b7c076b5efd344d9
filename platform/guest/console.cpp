// The console services of a DOS program: keys read with and without echo, lines
// typed at the keyboard, text written to the screen.
#include "platform/bios/bios.h"
#include "platform/guest/guest.h"
#include "platform/pc/io.h"
#include "platform/pc/keyboard.h"

namespace platform::dos {

using namespace regs;

int DosMachine::readKeyChar(uint8_t& c, bool wait) {
    if (pendingScan_) {
        c = *pendingScan_;
        pendingScan_.reset();
        return 0;
    }
    if (!waitForKey(wait)) return -1;
    bios::Registers r;
    r.ax = 0;
    bios::int16(r);
    c = r.al();
    if (c == 0 || c == 0xe0) {
        c = 0;
        pendingScan_ = r.ah();
    }
    return 0;
}

// Gathers a line from the keyboard into consoleLine_ (once it ends in CR LF, what is
// left of it is given first); false while the line is still being typed.
bool DosMachine::readConsoleLine() {
    if (consoleLineDone_ && !consoleLine_.empty()) return true;
    consoleLineDone_ = false;
    for (;;) {
        uint8_t ch = 0;
        if (readKeyChar(ch, true) != 0) {
            repeatService();
            return false;
        }
        if (ch == 0) {
            pendingScan_.reset();
        } else if (ch == 13) {
            consoleString("\r\n", HostStream::none);
            consoleLine_ += "\r\n";
            consoleLineDone_ = true;
            return true;
        } else if (ch == 8) {
            if (!consoleLine_.empty()) {
                consoleString("\b \b", HostStream::none);
                consoleLine_.pop_back();
            }
        } else if (consoleLine_.size() < 127) {
            consoleLine_ += char(ch);
            consoleOut(ch, HostStream::none);
        }
    }
}

// Read a key (01h echoes it).
void DosMachine::readKey() {
    cpu::Cpu& c = *cpu_;
    const uint8_t ah = c.high(AX);
    uint8_t ch = 0;
    if (readKeyChar(ch, true) != 0) {
        repeatService();
        return;
    }
    c.setLow(AX, ch);
    if (ah == 0x01) consoleOut(ch, HostStream::none);  // the echo
    return;
}

// Write a character.
void DosMachine::writeCharacter() {
    cpu::Cpu& c = *cpu_;
    consoleOut(c.low(DX));
    c.setLow(AX, c.low(DX));
    return;
}

// Direct console input or output.
void DosMachine::directConsole() {
    cpu::Cpu& c = *cpu_;
    if (c.low(DX) == 0xff) {
        uint8_t ch = 0;
        const bool got = readKeyChar(ch, false) == 0;
        if (!got) ++probePolls_;
        setZero(!got);
        c.setLow(AX, got ? ch : 0);
    } else {
        consoleOut(c.low(DX));
        c.setLow(AX, c.low(DX));
    }
    return;
}

// Write a text up to "$".
void DosMachine::writeText() {
    cpu::Cpu& c = *cpu_;
    // The text up to '$', at most 64 KiB.
    for (uint32_t i = 0; i < 0x10000; ++i) {
        const uint8_t ch = read8(linear(c.seg(DS), uint16_t(c.reg(DX) + i)));
        if (ch == '$') break;
        consoleOut(ch);
    }
    c.setLow(AX, '$');
    return;
}

// Buffered keyboard input.
void DosMachine::bufferedInput() {
    cpu::Cpu& c = *cpu_;
    // Buffered input, a key at a time; the call runs again while it waits for
    // one. Each call starts with an empty line, whatever the buffer holds.
    const uint32_t buf = linear(c.seg(DS), c.reg(DX));
    if (lineInput_ != buf) {
        lineInput_ = buf;
        write8(buf + 1, 0);
    }
    const uint8_t max = read8(buf);
    for (;;) {
        uint8_t ch = 0;
        if (readKeyChar(ch, true) != 0) {
            repeatService();
            return;
        }
        uint8_t n = read8(buf + 1);
        if (ch == 0) {
            pendingScan_.reset();
        } else if (ch == 13) {
            write8(buf + 2 + n, 13);
            consoleOut(13, HostStream::none);
            lineInput_.reset();
            return;
        } else if (ch == 8) {
            if (n > 0) {
                consoleString("\b \b", HostStream::none);
                write8(buf + 1, uint8_t(n - 1));
            }
        } else if (max > 0 && n + 1 < max) {
            write8(buf + 2 + n, ch);
            write8(buf + 1, uint8_t(n + 1));
            consoleOut(ch, HostStream::none);
        }
    }
}

// Is a key there.
void DosMachine::inputStatus() {
    cpu::Cpu& c = *cpu_;
    c.setLow(AX, waitForKey(false) || pendingScan_ ? 0xff : 0x00);
    if (c.low(AX) == 0) ++probePolls_;
    return;
}

// Empty the keyboard buffer, then read.
void DosMachine::flushAndRead() {
    cpu::Cpu& c = *cpu_;
    const uint8_t al = c.low(AX);
    const uint16_t head = pc::biosPeekWord(pc::kKbdTail);
    pc::biosPokeWord(pc::kKbdHead, head);
    pendingScan_.reset();
    if (al == 0x01 || al == 0x06 || al == 0x07 || al == 0x08 || al == 0x0a) {
        c.setHigh(AX, al);
        int21();
    }
    return;
}

}  // namespace platform::dos
