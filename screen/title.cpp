/*
 * Plays the title animation from pictures coded as words. The banner and ground go down in replace
 * mode, which must be set on entry; the rest is drawn in XOR mode, where an identical second
 * drawing removes the first, so no background has to be saved. moveSphere and showHeadFrame
 * remember positions in file-level state, so what a call does depends on the calls before it.
 */
#include "screen/title.h"

#include "platform/bios/bios.h"
#include "platform/dos/runtime.h"
#include "platform/pc/clock.h"
#include "platform/pc/speaker.h"
#include "platform/pc/timer.h"
#include "screen/draw.h"

namespace screen {

namespace pc = platform::pc;

namespace {

struct Position {
    int16_t x = 0, y = 0;
};

Position spherePosition;  // where the sphere was last drawn, or will start
Position bodyPosition;    // where the body was drawn

enum Command : int16_t { kEnd = 0, kMove = 1, kLine = 3, kCircle = 4, kColour = 5 };

constexpr uint8_t kXorMode = 0x18;
constexpr uint8_t kReplaceMode = 0;

// Both lines start level with the sphere's top and bottom (y 240 plus and minus 50). In XOR mode a
// second call with the same x takes them away.
void beam(int16_t x) {
    drawLine(x, 290, 190, 200, 11);
    drawLine(x, 190, 190, 200, 11);
}

void click() {
    pc::sound(200);
    pc::delayMs(10);
    pc::nosound();
}

// Turns head `on` on and head `off` off after a short pause.
void changeHead(int16_t on, int16_t off) {
    // The head `off` must be the one now showing, or XOR would draw it instead.
    pc::delayMs(50);
    showHeadFrame(100, 200, on);
    showHeadFrame(100, 200, off);
}

}  // namespace

// A line's end is the next line's start. A circle leaves the position alone and brings its own
// colour, so command 5 affects lines only.
void drawPicture(int16_t originX, int16_t originY, VectorPicture picture) {
    int16_t x = 0, y = 0;
    uint8_t colour = 0;
    for (const int16_t* p = picture;;) {
        switch (*p++) {
            case kMove:
                x = p[0];
                y = p[1];
                p += 2;
                break;
            case kLine:
                drawLine(int16_t(originX + x), int16_t(originY + y), int16_t(originX + p[0]),
                         int16_t(originY + p[1]), colour);
                x = p[0];
                y = p[1];
                p += 2;
                break;
            case kCircle:
                drawCircle(int16_t(originX + x), int16_t(originY + y), p[0], uint8_t(p[1]));
                p += 2;
                break;
            case kColour:
                colour = uint8_t(*p++);
                break;
            default:  // kEnd; the pictures hold no other codes
                return;
        }
    }
}

void moveSphere(int16_t x, int16_t y) {
    // An x of 0 means no sphere yet: this call only remembers the place, and the next one there
    // draws without erasing.
    if (spherePosition.x == 0) {
        spherePosition = {x, y};
        return;
    }
    if (x != spherePosition.x || y != spherePosition.y) {
        drawPicture(spherePosition.x, spherePosition.y, kSpherePicture);
        spherePosition = {x, y};
    }
    drawPicture(x, y, kSpherePicture);
}

void showHeadFrame(int16_t x, int16_t y, int16_t k) {
    // The body is drawn once per place, while the head toggles at each call.
    if (x != bodyPosition.x || y != bodyPosition.y) {
        drawPicture(x, y, kBodyPicture);
        bodyPosition = {x, y};
    }
    if (k >= 1 && k <= 4) drawPicture(x, y, kHeadPictures[k - 1]);
}

void writeWideText(int16_t x, int16_t y, const std::string& text) {
    platform::bios::Registers r;
    r.ax = 0x1130;
    r.bx = 0x0600;
    platform::bios::int10(r);
    const uint8_t* font = r.esPtr;
    for (unsigned char ch : text) {
        for (int row = 0; row < 16; ++row) {
            const uint8_t bits = font[16 * ch + row];
            // Plot y grows upwards: for y 440 the glyph's rows run from 456 down to 441.
            const int16_t py = int16_t(y + 16 - row);
            for (int c = 0; c < 8; ++c) {
                const uint8_t colour = (bits & (0x80 >> c)) ? pen.foreColour : 0;
                drawPixel(int16_t(x + 2 * c), py, colour);
                drawPixel(int16_t(x + 2 * c + 1), py, colour);
            }
        }
        x = int16_t(x + 16);
    }
}

void runTitleScreen() {
    pen.foreColour = 7;
    writeWideText(20, 440, "KOVEN version " KOVEN_VERSION);
    for (int16_t y = 155; y >= 153; --y) drawLine(10, y, 630, y, 1);
    setDrawMode(kXorMode);
    showHeadFrame(100, 200, 1);

    // The fly-in, at the pace of the drawing, firing now and then.
    moveSphere(500, 240);
    int16_t x = 500;
    // The last sphere drawn is at x 242; the loop ends with 239, which becomes 240 below.
    while (x > 240) {
        moveSphere(x, 240);
        if (platform::dos::random(20) < 2) {
            beam(x);
            pc::delayMs(10);
            beam(x);
        }
        x = int16_t(x - 3);
    }
    x = int16_t(x + 1);

    changeHead(2, 1);
    changeHead(3, 2);
    changeHead(4, 3);

    // Bounces away, each lower and shorter than the last.
    int16_t step = 7, peak = 550, y = 240;
    // Nine passes, with peaks from 510 down to 190; the last peak lies below 200, so that pass
    // only clicks.
    while (peak > 210) {
        if (step > 1) --step;
        peak = int16_t(peak - 40);
        while (y < peak) {
            x = int16_t(x + step);
            const int16_t next = int16_t(y + (peak - y) / 3);
            // Within 2 of the peak the third rounds to 0, so y must jump there or the loop would
            // never end.
            if (next == y) {
                y = peak;
            } else {
                y = next;
                moveSphere(x, y);
            }
        }
        while (y > 200) {
            x = int16_t(x + step);
            const int16_t next = int16_t(y - (y - 200) / 3);
            if (next == y) {
                y = 200;
            } else {
                y = next;
                moveSphere(x, y);
            }
        }
        // After four passes x is 738, so the sphere is beyond the right edge and its last drawing
        // needs no erasing.
        click();
    }

    changeHead(3, 4);
    changeHead(2, 3);
    // The last change turns head 2 off before head 1 comes back.
    pc::delayMs(50);
    showHeadFrame(100, 200, 2);
    showHeadFrame(100, 200, 1);
    setDrawMode(kReplaceMode);
}

void resetTitlePositions() {
    spherePosition = {};
    bodyPosition = {};
}

}  // namespace screen
