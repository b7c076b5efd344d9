/*
 * Draws on the planar 16-colour screen by letting Set/Reset supply the colour and Bit Mask pick
 * the pixels, while a read before the write keeps the rest of the byte. Shapes made of single
 * pixels go through plotPixel, which caches both registers in the shared drawing state; spans,
 * glyphs and clears write the registers directly and bypass that cache. A beginDrawing must
 * therefore come before each run of plotPixel calls. Text takes its colours from the pen, which
 * can be saved on a small stack.
 */
#include "screen/draw.h"

#include "platform/pc/charrom.h"
#include "platform/pc/io.h"
#include "platform/pc/vga_registers.h"
#include "screen/vga_screen.h"

namespace screen {

namespace pc = platform::pc;

Pen pen;

const uint8_t kBlockGlyph[16] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

namespace {

namespace gc = platform::pc::gc;
constexpr uint16_t kGraphicsController = platform::pc::kGcIndexPort;
constexpr uint8_t kSetReset = gc::kSetReset, kEnableSetReset = gc::kEnableSetReset;
constexpr uint8_t kFunctionSelect = gc::kDataRotate, kBitMask = gc::kBitMask;
// Equals no colour from 0 to 15 and no single-bit mask, so the next pixel writes both registers.
constexpr int kUnknown = -1;

constexpr int kStackSlots = 5;

// The drawing's state beside the pen (resetPen resets both).
struct Drawing {
    // The plotter's copies of Set/Reset and Bit Mask, so that runs of pixels in one
    // colour write no registers.
    int cachedColour = kUnknown;
    int cachedMask = kUnknown;
    // Saved text colour pairs; slot 0 is unused because the depth starts at 1.
    uint8_t stackFore[kStackSlots + 1]{};
    uint8_t stackBack[kStackSlots + 1]{};
    int stackDepth = 1;
};
Drawing drawing;

void setRegister(uint8_t index, uint8_t value) {
    pc::portOutWord(kGraphicsController, uint16_t(index | (value << 8)));
}

// Offsets are 16-bit as on the adapter: text run off the screen wraps inside the
// 64 KiB plane and never leaves video memory.
uint16_t byteOffset(int row, int x) {
    return uint16_t(row * 80 + (x >> 3));
}

// The read loads the latches, so the write changes only the pixels of Bit Mask.
void latchWrite(uint16_t offset) {
    pc::videoWrite(offset, pc::videoRead(offset));
}

const uint8_t* font() {
    return romFont ? romFont : pc::characterRom();
}

}  // namespace

// With Set/Reset enabled in all four planes, the byte a write carries no longer matters. The cache
// is dropped because other drawing may have changed the registers since it was filled.
void beginDrawing() {
    setRegister(kEnableSetReset, 0x0F);
    drawing.cachedColour = kUnknown;
    drawing.cachedMask = kUnknown;
}

// The cache is not told of these values and Enable Set/Reset stays on, so plotPixel needs a new
// beginDrawing after this.
void endDrawing() {
    setRegister(kSetReset, 0);
    setRegister(kBitMask, 0xFF);
}

// The mode stays in force across beginDrawing and endDrawing, which leave this register alone;
// whoever sets XOR has to set 0 again.
void setDrawMode(uint8_t mode) {
    setRegister(kFunctionSelect, mode);
}

void plotPixel(int16_t x, int16_t y, uint8_t colour) {
    // The casts turn negative values into large ones, so one comparison covers both ends: -1
    // becomes 65535. Plot y 480 is the top row, and 0 falls on the row just below the visible
    // ones.
    if (uint16_t(x) > 639 || uint16_t(y) > 480) return;
    uint16_t offset = byteOffset(480 - y, x);
    int mask = 0x80 >> (x & 7);
    colour &= 0x0F;
    if (colour != drawing.cachedColour) {
        setRegister(kSetReset, colour);
        drawing.cachedColour = colour;
    }
    if (mask != drawing.cachedMask) {
        setRegister(kBitMask, uint8_t(mask));
        drawing.cachedMask = mask;
    }
    latchWrite(offset);
}

void drawPixel(int16_t x, int16_t y, uint8_t colour) {
    beginDrawing();
    plotPixel(x, y, colour);
    endDrawing();
}

// Steps along the longer axis and adds the shorter span to error; when error reaches the longer
// span, the other axis moves too. From (0,0) to (10,5) error goes 5, 10, so y first moves at x =
// 2. The end point is left out, so a line of no length draws nothing.
void drawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour) {
    beginDrawing();
    int x = x1, y = y1;
    const int stepX = x1 > x2 ? -1 : 1;
    const int stepY = y1 > y2 ? -1 : 1;
    const int spanX = x1 > x2 ? x1 - x2 : x2 - x1;
    const int spanY = y1 > y2 ? y1 - y2 : y2 - y1;
    int error = 0;
    if (spanX > spanY) {
        while (x != x2) {
            plotPixel(int16_t(x), int16_t(y), colour);
            x += stepX;
            error += spanY;
            if (error >= spanX) {
                error -= spanX;
                y += stepY;
            }
        }
    } else {
        while (y != y2) {
            plotPixel(int16_t(x), int16_t(y), colour);
            y += stepY;
            error += spanX;
            if (error >= spanY) {
                error -= spanY;
                x += stepX;
            }
        }
    }
    endDrawing();
}

void drawCircle(int16_t centreX, int16_t centreY, int16_t radius, uint8_t colour) {
    beginDrawing();
    const int cx = centreX, cy = centreY;
    int a = 0, b = radius, d = 3 - 2 * radius;
    auto octants = [&] {
        plotPixel(int16_t(cx + a), int16_t(cy + b), colour);
        plotPixel(int16_t(cx + a), int16_t(cy - b), colour);
        plotPixel(int16_t(cx - a), int16_t(cy - b), colour);
        plotPixel(int16_t(cx - a), int16_t(cy + b), colour);
        plotPixel(int16_t(cx + b), int16_t(cy + a), colour);
        plotPixel(int16_t(cx + b), int16_t(cy - a), colour);
        plotPixel(int16_t(cx - b), int16_t(cy - a), colour);
        plotPixel(int16_t(cx - b), int16_t(cy + a), colour);
    };
    while (a < b) {
        octants();
        if (d < 0) {
            d += 4 * a + 6;
        } else {
            d += 4 * (a - b) + 10;
            b -= 1;
        }
        a += 1;
    }
    // On the diagonal the eight mirrored points fall on four, each plotted twice. Radius 0 comes
    // straight here and plots the centre; a negative radius draws nothing.
    if (a == b) octants();
    endDrawing();
}

void drawSpan(int16_t x, int16_t y, int16_t width, uint8_t colour) {
    beginDrawing();
    setRegister(kSetReset, colour & 0x0F);
    uint16_t offset = byteOffset(480 - y, x);
    int left = width;
    const int shift = x & 7;
    if (shift != 0) {
        // The first byte is masked from x to its right end. For x 3 and width 20 the masks are
        // 0x1F, 0xFF and 0xFE: 5, 8 and 7 pixels.
        setRegister(kBitMask, uint8_t(0xFF >> shift));
        latchWrite(offset++);
        left -= 8 - shift;
    }
    if (left > 0) {
        setRegister(kBitMask, 0xFF);
        // Full bytes are read first as well, because under XOR the result depends on the latches.
        for (int i = 0; i < left / 8; ++i) latchWrite(offset++);
        if (left % 8 != 0) {
            setRegister(kBitMask, uint8_t(0xFF << (8 - left % 8)));
            latchWrite(offset);
        }
    }
    endDrawing();
}

void drawBoxOutline(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t colour) {
    drawSpan(x, y, width, colour);
    drawSpan(x, int16_t(y + height), width, colour);
    drawLine(int16_t(x + width), y, int16_t(x + width), int16_t(y + height), colour);
    drawLine(x, y, x, int16_t(y + height), colour);
}

void clearScreen() {
    beginDrawing();
    setRegister(kSetReset, 0);
    // The logo leaves a partial Bit Mask behind; a clear must reach every pixel.
    setRegister(kBitMask, 0xFF);
    // 38400 bytes are 480 rows of 80. Draw mode must be 0: under XOR, colour 0 would store
    // whatever the latches hold.
    for (uint16_t offset = 0; offset < 38400; offset += 2) pc::videoWriteWord(offset, 0);
    endDrawing();
}

// Clears whole bytes, from row upward through row - rows, so one line more than rows. With x 21,
// width 30, row 300 and rows 5, that is pixels 16 to 39 on rows 295 to 300.
void clearArea(int16_t x, int16_t row, int16_t width, int16_t rows) {
    setRegister(kSetReset, 0);
    setRegister(kEnableSetReset, 0x0F);
    setRegister(kBitMask, 0xFF);
    const int bytes = width / 8;
    const int lastRow = row - rows;
    int line = row;
    do {
        uint16_t offset = byteOffset(line, x);
        for (int i = 0; i < bytes; ++i) pc::videoWrite(offset++, 0);
        --line;
    } while (line >= lastRow);
    setRegister(kSetReset, 0);
    // Set/Reset is now off, so blitGlyph shows its colour only after another beginDrawing.
    setRegister(kEnableSetReset, 0);
}

void drawPanel(int16_t x, int16_t row, int16_t width, int16_t height, uint8_t colour) {
    clearArea(x, row, width, height);
    drawBoxOutline(x, int16_t(480 - row), width, height, colour);
}

// Needs Enable Set/Reset on. A glyph that starts inside a byte takes two writes a row: for shift
// 5, 0xFF becomes 0x07 and then 0xF8. The mask of the last row stays in the register.
void blitGlyph(int16_t x, int16_t y, uint8_t colour, uint8_t rows, const uint8_t* bitmap) {
    setRegister(kSetReset, colour & 0x0F);
    uint16_t offset = byteOffset(480 - y, x);
    const int shift = x & 7;
    for (int r = 0; r < rows; ++r) {
        const uint8_t b = bitmap[r];
        setRegister(kBitMask, uint8_t(b >> shift));
        latchWrite(offset);
        if (shift != 0) {
            setRegister(kBitMask, uint8_t(b << (8 - shift)));
            latchWrite(uint16_t(offset + 1));
        }
        offset = uint16_t(offset + 80);
    }
}

void drawLogo(int16_t x, int16_t y, uint8_t colour, uint8_t shadowColour) {
    // A clearArea before it leaves Enable Set/Reset off, which would draw the
    // latched bytes instead of the colour.
    beginDrawing();
    // The shadow pass must come second: it covers this one shifted right by a pixel, leaving
    // colour just at left edges.
    for (int k = 0; k < 7; ++k) blitGlyph(int16_t(x + 8 * k), y, colour, 27, kLogoBitmap[k]);
    for (int k = 0; k < 7; ++k)
        blitGlyph(int16_t(x + 1 + 8 * k), y, shadowColour, 27, kLogoBitmap[k]);
}

void writeText(int16_t x, int16_t row, const std::string& text) {
    if (!text.empty()) {
        beginDrawing();
        const uint8_t* glyphs = font();
        const int16_t y = int16_t(480 - row);
        int cellX = x;
        for (unsigned char c : text) {
            // The solid block goes first, or it would cover the character. Under XOR with
            // background 0 it changes nothing.
            blitGlyph(int16_t(cellX), y, pen.backColour, 16, kBlockGlyph);
            blitGlyph(int16_t(cellX), y, pen.foreColour, 16, glyphs + 16 * c);
            cellX += 8;
        }
        endDrawing();
    }
    pen.textLineY = int16_t(pen.textLineY + 16);
}

void writeTextRight(int16_t x, int16_t row, const std::string& text) {
    writeText(int16_t(x - 8 * (int(text.size()) + 1)), row, text);
}

void drawCaret(int16_t x, int16_t row, bool on) {
    beginDrawing();
    setRegister(kSetReset, on ? 13 : 0);
    setRegister(kBitMask, 0xFF);
    latchWrite(byteOffset(row, x));
    endDrawing();
}

void resetPen() {
    pen = Pen{};
    drawing = Drawing{};
}

void pushColours() {
    // Deeper saves than the five slots still count, so that pops stay paired.
    if (drawing.stackDepth <= kStackSlots) {
        drawing.stackFore[drawing.stackDepth] = pen.foreColour;
        drawing.stackBack[drawing.stackDepth] = pen.backColour;
    }
    ++drawing.stackDepth;
}

// Pops of saves too deep to be stored leave the pen alone: after seven pushes the first two pops
// change nothing and the third restores slot 5. With nothing saved a pop is ignored.
void popColours() {
    if (drawing.stackDepth <= 1) return;
    --drawing.stackDepth;
    if (drawing.stackDepth <= kStackSlots) {
        pen.foreColour = drawing.stackFore[drawing.stackDepth];
        pen.backColour = drawing.stackBack[drawing.stackDepth];
    }
}

void swapColours() {
    const uint8_t c = pen.foreColour;
    pen.foreColour = pen.backColour;
    pen.backColour = c;
}

}  // namespace screen
