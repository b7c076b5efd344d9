// The title screen: the banner, the ground, the rhinoceros and the battle station
// that flies in, fires at it and bounces away, drawn as line pictures in XOR mode.
#pragma once

#include <cstdint>
#include <string>

namespace screen {

// A picture: 16-bit words of commands (0 end, 1 move x y, 3 line to x y, 4 circle
// r c, 5 colour c), coordinates in plot y about the picture's origin.
using VectorPicture = const int16_t*;

extern const int16_t kSpherePicture[];
extern const int16_t kBodyPicture[];
extern const VectorPicture kHeadPictures[4];  // heads 1 to 4, each ended by 0

void drawPicture(int16_t originX, int16_t originY, VectorPicture picture);
void moveSphere(int16_t x, int16_t y);
void showHeadFrame(int16_t x, int16_t y, int16_t k);
void writeWideText(int16_t x, int16_t y, const std::string& text);
void runTitleScreen();

// Forgets where the sphere and the body were drawn, as at program start; for tests
// that play the title more than once in one process.
void resetTitlePositions();

}  // namespace screen
