// The keyboard controller's side of the BIOS buffer: what the keyboard interrupt
// does with a key press. A key word is the scan code in the high byte and the
// character in the low byte; extended keys have character 0.
#pragma once

#include <cstdint>

namespace platform::pc {

// BIOS data area offsets of the keyboard buffer.
constexpr uint16_t kKbdHead = 0x1a;
constexpr uint16_t kKbdTail = 0x1c;
constexpr uint16_t kKbdBufferStart = 0x1e;  // the buffer, 16 words to 003Dh
constexpr uint16_t kKbdBufferEnd = 0x3e;
constexpr uint16_t kKbdStartPtr = 0x80;  // holds 001Eh
constexpr uint16_t kKbdEndPtr = 0x82;    // holds 003Eh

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

// Waits up to timeoutNs real nanoseconds for the tail to move from where it was
// when keyEvents read `seen` (a key placed by this or another process wakes it).
void waitForKeyEvent(uint32_t seen, int64_t timeoutNs);
uint32_t keyEventCount();

// The key word of a printable character of code page 437 (scan code of the US
// layout's key for ASCII characters, 0 for the others).
uint16_t keyWordForChar(uint8_t cp437);

}  // namespace platform::pc
