// The BIOS data area (segment 0040h): the offsets of its fields that the machine,
// the BIOS services and the programs use. One place for them all.
#pragma once

#include <cstdint>

namespace platform::pc {

// The equipment word (int 11h): bits 4-5 the initial video mode.
constexpr uint16_t kBdaEquipment = 0x10;

// The keyboard: shift flags, the buffer's head and tail, the buffer of 16 words, and
// the pointers to its start and end (they hold 001Eh and 003Eh).
constexpr uint16_t kBdaShiftFlags = 0x17;  // and 0018h, the second byte
constexpr uint16_t kKbdHead = 0x1a;
constexpr uint16_t kKbdTail = 0x1c;
constexpr uint16_t kKbdBufferStart = 0x1e;  // the buffer, 16 words to 003Dh
constexpr uint16_t kKbdBufferEnd = 0x3e;
constexpr uint16_t kKbdStartPtr = 0x80;
constexpr uint16_t kKbdEndPtr = 0x82;

// The video BIOS.
constexpr uint16_t kBdaVideoMode = 0x49;
constexpr uint16_t kBdaColumns = 0x4a;
constexpr uint16_t kBdaPageSize = 0x4c;
constexpr uint16_t kBdaPageStart = 0x4e;
constexpr uint16_t kBdaCursorPos = 0x50;  // 8 words, column low byte, row high byte
constexpr uint16_t kBdaCursorType = 0x60;
constexpr uint16_t kBdaActivePage = 0x62;
constexpr uint16_t kBdaCrtcPort = 0x63;
constexpr uint16_t kBdaRows = 0x84;  // rows - 1
constexpr uint16_t kBdaCharHeight = 0x85;

// The timer.
constexpr uint16_t kBdaTickCount = 0x6c;  // 32 bits
constexpr uint16_t kBdaTickRollover = 0x70;

// The video modes koven and its programs use.
constexpr uint8_t kTextMode = 0x03;      // 80 x 25 text
constexpr uint8_t kGraphicsMode = 0x12;  // 640 x 480, 16 colours

}  // namespace platform::pc
