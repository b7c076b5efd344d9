// Drawing on the graphics screen through the graphics controller: pixels, lines,
// circles, outlines, cleared areas, glyph bitmaps, text in 8 x 16 cells, the caret
// and the logo. Text, the caret and cleared areas take screen rows (0 at the top);
// pixels, lines, circles, spans, outlines, bitmaps and pictures take plot y
// (480 - screen row, counted upward).
#pragma once

#include <cstdint>
#include <string>

namespace screen {

// The colour of the frame, the menu panel and the forms' values. Only the low four
// bits reach the set/reset register, so it draws as colour 1.
constexpr uint8_t kFrameColour = 17;

// The colours the next text is drawn in, and the row after the last text line.
struct Pen {
    uint8_t foreColour = 7;
    uint8_t backColour = 0;
    int16_t textLineY = 0;  // advanced by 16 by every writeText
};
extern Pen pen;
// Colours 7 on 0, row 0, and no saved colours.
void resetPen();

extern const uint8_t kBlockGlyph[16];
extern const uint8_t kLogoBitmap[7][27];

void beginDrawing();
void endDrawing();
void setDrawMode(uint8_t mode);  // 0 replace, 18h XOR

void plotPixel(int16_t x, int16_t y, uint8_t colour);
void drawPixel(int16_t x, int16_t y, uint8_t colour);
void drawLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, uint8_t colour);
void drawCircle(int16_t centreX, int16_t centreY, int16_t radius, uint8_t colour);
void drawSpan(int16_t x, int16_t y, int16_t width, uint8_t colour);
void drawBoxOutline(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t colour);

void clearScreen();
void clearArea(int16_t x, int16_t row, int16_t width, int16_t rows);
void drawPanel(int16_t x, int16_t row, int16_t width, int16_t height, uint8_t colour);

void blitGlyph(int16_t x, int16_t y, uint8_t colour, uint8_t rows, const uint8_t* bitmap);
void drawLogo(int16_t x, int16_t y, uint8_t colour, uint8_t shadowColour);

void writeText(int16_t x, int16_t row, const std::string& text);
void writeTextRight(int16_t x, int16_t row, const std::string& text);
void drawCaret(int16_t x, int16_t row, bool on);

void pushColours();
void popColours();
void swapColours();

}  // namespace screen
