#include "platform/pc/charrom.h"

#include "platform/pc/cp437.h"

namespace platform::pc {

extern const uint8_t kCharacterRomData[4096];  // generated at build time

const uint8_t* characterRom() {
    return kCharacterRomData;
}

namespace {

// The 8 x 14 font of the 350-line modes leaves out the top and bottom rows of the 8 x 16
// glyphs; the 8 x 8 font of the 200-line modes joins each two rows, so that no stroke
// of a glyph is lost.
struct SmallFonts {
    uint8_t font14[256 * 14];
    uint8_t font8[256 * 8];
    SmallFonts() {
        for (int c = 0; c < 256; ++c) {
            const uint8_t* g = kCharacterRomData + c * kCharHeight;
            for (int r = 0; r < 14; ++r) font14[c * 14 + r] = g[r + 1];
            for (int r = 0; r < 8; ++r) font8[c * 8 + r] = uint8_t(g[2 * r] | g[2 * r + 1]);
        }
    }
};

const SmallFonts& smallFonts() {
    static const SmallFonts fonts;
    return fonts;
}

}  // namespace

const uint8_t* characterRom(int height) {
    if (height == 14) return smallFonts().font14;
    if (height == 8) return smallFonts().font8;
    return kCharacterRomData;
}

char32_t cp437ToUnicode(uint8_t c) {
    return kCp437Unicode[c];
}

std::string cp437ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        const char32_t u = kCp437Unicode[uint8_t(c)];  // all of them below U+10000
        if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            out += char(0xc0 | (u >> 6));
            out += char(0x80 | (u & 0x3f));
        } else {
            out += char(0xe0 | (u >> 12));
            out += char(0x80 | ((u >> 6) & 0x3f));
            out += char(0x80 | (u & 0x3f));
        }
    }
    return out;
}

uint8_t unicodeToCp437(char32_t u) {
    if (u >= 0x20 && u < 0x7f) return uint8_t(u);
    // Code 0 also shows as a blank, but a space is 20h: the search starts at 1.
    for (int c = 1; c < 256; ++c)
        if (kCp437Unicode[c] == u) return uint8_t(c);
    return 0;
}

}  // namespace platform::pc
