#include "platform/pc/charrom.h"

#include "platform/pc/cp437.h"

namespace platform::pc {

extern const uint8_t kCharacterRomData[4096];  // generated at build time

const uint8_t* characterRom() {
    return kCharacterRomData;
}

char32_t cp437ToUnicode(uint8_t c) {
    return kCp437Unicode[c];
}

uint8_t unicodeToCp437(char32_t u) {
    if (u >= 0x20 && u < 0x7f) return uint8_t(u);
    // Code 0 also shows as a blank, but a space is 20h: the search starts at 1.
    for (int c = 1; c < 256; ++c)
        if (kCp437Unicode[c] == u) return uint8_t(c);
    return 0;
}

}  // namespace platform::pc
