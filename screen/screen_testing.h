// Test helpers of the screen toolkit: reading pixels back out of the adapter's planes.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/pc/machine.h"

namespace screen::testing {

// The colour 0..15 of the pixel at x on a screen row (480 reads the row just below
// the screen, where plot y 0 falls).
inline int pixel(int x, int row) {
    const auto& vga = platform::pc::machine().vga;
    const uint32_t offset = uint32_t(row * 80 + x / 8);
    const uint8_t bit = uint8_t(0x80 >> (x % 8));
    int colour = 0;
    for (int p = 0; p < 4; ++p)
        if (vga.planes[p][offset] & bit) colour |= 1 << p;
    return colour;
}

// Number of visible pixels not of colour 0.
inline int litPixels() {
    int n = 0;
    for (int row = 0; row < 480; ++row)
        for (int x = 0; x < 640; ++x) n += pixel(x, row) != 0;
    return n;
}

// Every visible pixel to one colour, straight into the planes.
inline void fillScreen(int colour) {
    auto& vga = platform::pc::machine().vga;
    for (int p = 0; p < 4; ++p) std::memset(vga.planes[p], (colour >> p) & 1 ? 0xFF : 0, 38400);
}

// A copy of all four planes, for comparing before and after.
inline std::vector<uint8_t> planesCopy() {
    const auto& vga = platform::pc::machine().vga;
    std::vector<uint8_t> copy(4 * platform::pc::kPlaneSize);
    for (int p = 0; p < 4; ++p)
        std::memcpy(copy.data() + p * platform::pc::kPlaneSize, vga.planes[p],
                    platform::pc::kPlaneSize);
    return copy;
}

// True when the 8 x 16 cell at (x, row) shows glyph code c of the character ROM,
// strokes in fore and the rest in back.
inline bool cellShows(int x, int row, const uint8_t* font, uint8_t c, int fore, int back) {
    for (int r = 0; r < 16; ++r)
        for (int i = 0; i < 8; ++i) {
            const bool stroke = font[16 * c + r] & (0x80 >> i);
            if (pixel(x + i, row + r) != (stroke ? fore : back)) return false;
        }
    return true;
}

}  // namespace screen::testing
