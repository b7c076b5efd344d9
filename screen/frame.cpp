/*
 * Draws in a fixed order, the rings, then the texts if given, then the logo, setting the pen's
 * foreground colour without restoring it.
 */
#include "screen/frame.h"

#include <cstdint>

#include "screen/draw.h"

namespace screen {

namespace {

constexpr uint8_t kLogoShadowColour = 10;
constexpr uint8_t kStatusColour = 10;
constexpr uint8_t kVersionColour = 6;

void drawRings() {
    // The last two sizes are extents: for i = 2, 2 + 635 puts the right edge at 637.
    for (int16_t i = 0; i <= 2; ++i)
        drawBoxOutline(i, i, int16_t(639 - 2 * i), int16_t(479 - 2 * i), kFrameColour);
}

void drawCornerLogo() {
    drawLogo(540, 70, kFrameColour, kLogoShadowColour);
}

}  // namespace

void drawFrame() {
    drawRings();
    drawCornerLogo();
}

void drawFrame(const StatusLines& status) {
    drawRings();
    pen.foreColour = kStatusColour;
    writeText(40, 410, status.first);
    writeText(40, 430, status.second);
    pen.foreColour = kVersionColour;
    writeTextRight(620, 460, "Version " KOVEN_VERSION " ");
    drawCornerLogo();
}

}  // namespace screen
