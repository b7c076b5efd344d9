// The VGA's ports and the indexes of the graphics controller's and the sequencer's
// registers, as the adapter models them and as programs write them.
#pragma once

#include <cstdint>

namespace platform::pc {

constexpr uint16_t kSeqIndexPort = 0x3c4, kSeqDataPort = 0x3c5;
constexpr uint16_t kGcIndexPort = 0x3ce, kGcDataPort = 0x3cf;

// Graphics controller registers (behind 3CEh/3CFh).
namespace gc {
constexpr uint8_t kSetReset = 0;
constexpr uint8_t kEnableSetReset = 1;
constexpr uint8_t kColorCompare = 2;
constexpr uint8_t kDataRotate = 3;  // rotate count and function select (replace, AND, OR, XOR)
constexpr uint8_t kReadMapSelect = 4;
constexpr uint8_t kGraphicsMode = 5;
constexpr uint8_t kMiscellaneous = 6;
constexpr uint8_t kColorDontCare = 7;
constexpr uint8_t kBitMask = 8;
}  // namespace gc

// Sequencer registers (behind 3C4h/3C5h).
namespace seq {
constexpr uint8_t kReset = 0;
constexpr uint8_t kClockingMode = 1;
constexpr uint8_t kMapMask = 2;
constexpr uint8_t kCharacterMap = 3;
constexpr uint8_t kMemoryMode = 4;
}  // namespace seq

}  // namespace platform::pc
