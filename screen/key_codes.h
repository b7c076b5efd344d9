// koven's key codes, as its key readers return them: an ordinary key is its
// character, an extended key (character 0) its scan code + 128.
#pragma once

#include <cstdint>

#include "platform/pc/keyboard.h"

namespace screen::key {

constexpr uint8_t extended(uint8_t scanCode) {
    return uint8_t(scanCode + 128);
}

namespace scan = platform::pc::scan;
constexpr uint8_t kBackspace = 8, kTab = 9, kEnter = 13, kEsc = 27, kSpace = 32;
constexpr uint8_t kShiftTab = extended(scan::kTab), kF1 = extended(scan::kF1);
constexpr uint8_t kF5 = uint8_t(kF1 + 4), kF10 = uint8_t(kF1 + 9);
constexpr uint8_t kHome = extended(scan::kHome), kUp = extended(scan::kUp);
constexpr uint8_t kPgUp = extended(scan::kPgUp), kLeft = extended(scan::kLeft);
constexpr uint8_t kRight = extended(scan::kRight), kEnd = extended(scan::kEnd);
constexpr uint8_t kDown = extended(scan::kDown), kPgDn = extended(scan::kPgDn);
constexpr uint8_t kIns = extended(scan::kIns), kDel = extended(scan::kDel);

}  // namespace screen::key
