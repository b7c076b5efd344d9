// The adapter's 8 x 16 character ROM: 256 characters in code page 437 order, 16
// bytes each from the top row, bit 7 the leftmost pixel. Made at build time from
// the console font of Debian's console-data package.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::pc {

constexpr int kCharHeight = 16;
const uint8_t* characterRom();  // 4096 bytes
// The font of a character height: 16, 14 (the 350-line modes) or 8 (the 200-line
// modes), 256 glyphs of that many bytes.
const uint8_t* characterRom(int height);

// The Unicode code point of a code page 437 character (for text dumps).
char32_t cp437ToUnicode(uint8_t c);
// Code page 437 text as UTF-8, character by character (for text dumps and names).
std::string cp437ToUtf8(std::string_view text);
// The code page 437 character for a Unicode code point, 0 when there is none.
uint8_t unicodeToCp437(char32_t u);

}  // namespace platform::pc
