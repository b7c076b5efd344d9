// The graphics screen (640 x 480, 16 colours) and the text screen, the program's
// palette, and the pointer to the adapter's 8 x 16 character bitmaps.
#pragma once

#include <cstdint>

namespace screen {

extern const uint8_t kScreenPalette[16][3];
extern const uint8_t kPaletteMap[17];
extern const uint8_t* romFont;

void enterGraphicsMode();
void enterTextMode();
void loadPalette(uint16_t first, uint16_t count);

}  // namespace screen
