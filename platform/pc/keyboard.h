// The keyboard controller's side of the BIOS buffer: what the keyboard interrupt
// does with a key press. A key word is the scan code in the high byte and the
// character in the low byte; extended keys have character 0.
#pragma once

#include <cstdint>

#include "platform/pc/data_area.h"

namespace platform::pc {

// Places a key at the tail as the keyboard interrupt does; one entry always stays
// free, so 15 keys wait at most. A key that does not fit is dropped with a short
// beep; returns false then.
bool keyboardPut(uint16_t keyWord);

// Scan codes of the keys the program acts on.
namespace scan {
constexpr uint8_t kEsc = 0x01, kBackspace = 0x0e, kTab = 0x0f, kEnter = 0x1c, kSpace = 0x39;
constexpr uint8_t kF1 = 0x3b;  // F1..F10 are 3Bh..44h
constexpr uint8_t kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4b, kRight = 0x4d;
constexpr uint8_t kEnd = 0x4f, kDown = 0x50, kPgDn = 0x51, kIns = 0x52, kDel = 0x53;
}  // namespace scan

// Key words of the command keys, as the keyboard interrupt makes them.
namespace key {
constexpr uint16_t word(uint8_t scanCode, uint8_t character) {
    return uint16_t(scanCode << 8 | character);
}
constexpr uint16_t kEnter = word(scan::kEnter, '\r'), kEsc = word(scan::kEsc, 0x1b);
constexpr uint16_t kTab = word(scan::kTab, '\t'), kShiftTab = word(scan::kTab, 0);
constexpr uint16_t kSpace = word(scan::kSpace, ' '), kBackspace = word(scan::kBackspace, '\b');
constexpr uint16_t kHome = word(scan::kHome, 0), kUp = word(scan::kUp, 0);
constexpr uint16_t kPgUp = word(scan::kPgUp, 0), kLeft = word(scan::kLeft, 0);
constexpr uint16_t kRight = word(scan::kRight, 0), kEnd = word(scan::kEnd, 0);
constexpr uint16_t kDown = word(scan::kDown, 0), kPgDn = word(scan::kPgDn, 0);
constexpr uint16_t kIns = word(scan::kIns, 0), kDel = word(scan::kDel, 0);
// F1 to F10.
constexpr uint16_t function(int n) {
    return word(uint8_t(scan::kF1 + n - 1), 0);
}
}  // namespace key

// The buffer slot after the one at the given offset, wrapping from the buffer's end
// (the pointer at 0040:0082h) to its start (0040:0080h); an offset outside the
// buffer goes to its start. Damaged pointers count as the standard 001Eh and 003Eh.
uint16_t nextKeySlot(uint16_t offset);

// Waits up to timeoutNs real nanoseconds for the tail to move from where it was
// when keyEvents read `seen` (a key placed by this or another process wakes it).
void waitForKeyEvent(uint32_t seen, int64_t timeoutNs);
uint32_t keyEventCount();

// The key word of a printable character of code page 437 (scan code of the US
// layout's key for ASCII characters, 0 for the others).
uint16_t keyWordForChar(uint8_t cp437);

}  // namespace platform::pc
