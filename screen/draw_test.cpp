/*
 * Checks the drawing calls by the pixels they leave in the modelled video memory. The fixture
 * enters graphics mode on a headless machine and starts each test in replace mode with a fresh
 * pen. A test draws, then compares single pixels, whole character cells, the number of lit pixels
 * or copies of the planes with values worked by hand. The pixel helpers take screen rows while
 * plotted shapes take plot y, which is why many expectations convert with 480 - y.
 */
#include "screen/draw.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "platform/pc/charrom.h"
#include "platform/pc/machine.h"
#include "screen/screen_testing.h"
#include "screen/vga_screen.h"
#include "tests/support/testsupport.h"

namespace screen {
namespace {

using testing::cellShows;
using testing::litPixels;
using testing::pixel;

class DrawTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::useHeadlessMachine();
        enterGraphicsMode();
        setDrawMode(0);
        resetPen();
    }
    // The draw mode is a register outside the pen, and some tests end in XOR; it must not reach
    // whatever draws next.
    void TearDown() override { setDrawMode(0); }
};

struct LineCase {
    int16_t x1, y1, x2, y2;
    std::vector<std::pair<int, int>> points;  // plot (x, y), in drawing order
};

std::vector<std::pair<int, int>> horizontal(int from, int to, int y) {
    std::vector<std::pair<int, int>> p;
    for (int x = from; x <= to; ++x) p.push_back({x, y});
    return p;
}

TEST_F(DrawTest, LinesDrawFromTheStartUpToButNotIncludingTheEnd) {
    // In the last case the spans are 2 and 10, so error gains 2 a step and reaches 10 after five
    // steps: x moves from 30 to 29 at y 35.
    const std::vector<LineCase> cases = {
        {50, 50, 50, 50, {}},
        {10, 100, 630, 100, horizontal(10, 629, 100)},
        // The error term starts at 0: the minor step comes after a whole step.
        {0,
         0,
         10,
         5,
         {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 3}, {8, 4}, {9, 4}}},
        {5, 10, 5, 6, {{5, 10}, {5, 9}, {5, 8}, {5, 7}}},
        {20, 20, 17, 17, {{20, 20}, {19, 19}, {18, 18}}},
        {30,
         40,
         28,
         30,
         {{30, 40},
          {30, 39},
          {30, 38},
          {30, 37},
          {30, 36},
          {29, 35},
          {29, 34},
          {29, 33},
          {29, 32},
          {29, 31}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "line " << c.x1 << "," << c.y1 << " to " << c.x2 << "," << c.y2);
        testing::fillScreen(0);
        for (int p = 0; p < 4; ++p)  // the row under the screen, where plot y 0 falls
            std::memset(platform::pc::machine().vga.planes[p] + 38400, 0, 80);
        drawLine(c.x1, c.y1, c.x2, c.y2, 6);
        int expectedVisible = 0;
        for (auto [x, y] : c.points) {
            EXPECT_EQ(pixel(x, 480 - y), 6) << "at " << x << "," << y;
            // A point at plot y 0 can be read back but lies below the visible screen, so it is
            // left out of the count that litPixels must match.
            expectedVisible += y > 0;
        }
        EXPECT_EQ(litPixels(), expectedVisible);
    }
}

TEST_F(DrawTest, PixelsOffTheScreenAreDropped) {
    const auto before = testing::planesCopy();
    // Values one step outside each edge, then the extremes of int16_t, which must not wrap back
    // into range.
    for (auto [x, y] : std::vector<std::pair<int16_t, int16_t>>{
             {100, 481}, {-1, 100}, {640, 100}, {100, -1}, {-32768, 5}, {5, 32767}})
        drawPixel(x, y, 13);
    EXPECT_EQ(testing::planesCopy(), before);
    drawPixel(100, 0, 13);  // on the row below the screen: nothing visible
    EXPECT_EQ(litPixels(), 0);
    drawPixel(639, 480, 13);  // the top right corner is on the screen
    EXPECT_EQ(pixel(639, 0), 13);
    EXPECT_EQ(litPixels(), 1);
}

TEST_F(DrawTest, AColourAboveFifteenDrawsItsLowFourBits) {
    // 17 is 0x11, so its low four bits give colour 1. The line, the span and the text reach
    // Set/Reset by three separate paths, and each has to cut the colour itself.
    drawLine(0, 200, 100, 200, 17);
    drawSpan(0, 150, 40, 17);
    pen.foreColour = 17;
    writeText(200, 100, "W");
    EXPECT_EQ(pixel(0, 280), 1);
    EXPECT_EQ(pixel(99, 280), 1);
    EXPECT_EQ(pixel(39, 330), 1);
    EXPECT_TRUE(cellShows(200, 100, platform::pc::characterRom(), 'W', 1, 0));
}

TEST_F(DrawTest, BeginDrawingForgetsThePlottersColour) {
    drawPixel(10, 10, 4);
    drawSpan(64, 20, 8, 9);  // writes Set/Reset behind the plotter
    // Same colour as the first pixel. If the cache survived, plotPixel would skip Set/Reset and
    // draw with the 0 that endDrawing left there.
    drawPixel(12, 10, 4);
    EXPECT_EQ(pixel(10, 470), 4);
    EXPECT_EQ(pixel(12, 470), 4);
    EXPECT_EQ(pixel(64, 460), 9);
}

TEST_F(DrawTest, SpansCoverExactlyTheirWidthAcrossPartialBytes) {
    struct Case {
        int16_t x, width;
    };
    // In order: a partial byte at both ends, whole bytes alone, a right part alone, a left part
    // alone, and a span near the right edge that ends at 638.
    for (Case c : {Case{3, 20}, Case{8, 16}, Case{0, 5}, Case{5, 3}, Case{601, 38}}) {
        SCOPED_TRACE(::testing::Message() << "span at " << c.x << " width " << c.width);
        testing::fillScreen(0);
        drawSpan(c.x, 300, c.width, 11);
        for (int x = 0; x < 640; ++x)
            EXPECT_EQ(pixel(x, 180), x >= c.x && x < c.x + c.width ? 11 : 0) << "x " << x;
        EXPECT_EQ(litPixels(), c.width);
    }
}

TEST_F(DrawTest, TheScreenFrameOutlineLeavesItsBottomEdgeBelowTheScreen) {
    // Plot y 0 is the row under the screen and 479 is row 1, so row 0 stays empty. The sides stop
    // short of plot y 479, and the top edge ends at x 638, so the top right corner is blank.
    drawBoxOutline(0, 0, 639, 479, 2);
    for (int x = 0; x < 640; ++x) {
        EXPECT_EQ(pixel(x, 0), 0) << x;
        EXPECT_EQ(pixel(x, 1), x <= 638 ? 2 : 0) << x;
    }
    for (int row = 2; row < 480; ++row) {
        EXPECT_EQ(pixel(0, row), 2) << row;
        EXPECT_EQ(pixel(639, row), 2) << row;
    }
    // The top edge gives 639 pixels and each side 478, on rows 2 to 479.
    EXPECT_EQ(litPixels(), 639 + 2 * 478);
}

TEST_F(DrawTest, CirclesPlotTheAxisAndDiagonalPointsTwice) {
    drawCircle(100, 100, 10, 5);
    for (auto [x, y] : std::vector<std::pair<int, int>>{
             {110, 100}, {90, 100}, {100, 110}, {100, 90}, {101, 110}, {110, 99}, {107, 107}})
        EXPECT_EQ(pixel(x, 480 - y), 5) << x << "," << y;
    testing::fillScreen(0);
    // In XOR mode a point plotted twice toggles back to what it was.
    setDrawMode(0x18);
    // At a = 0 the eight mirrored points fall on four axis points, so each is toggled twice and
    // vanishes. At a = 1 they are eight different points and stay.
    drawCircle(100, 100, 10, 5);
    for (auto [x, y] :
         std::vector<std::pair<int, int>>{{110, 100}, {90, 100}, {100, 110}, {100, 90}})
        EXPECT_EQ(pixel(x, 480 - y), 0) << x << "," << y;
    EXPECT_EQ(pixel(107, 373), 0);  // diagonal point, plotted twice at a = b
    EXPECT_EQ(pixel(101, 370), 5);
    EXPECT_EQ(pixel(99, 390), 5);
}

TEST_F(DrawTest, TextCellsMatchTheCharacterRomAtAnyX) {
    const uint8_t* rom = platform::pc::characterRom();
    // The last character is above 127, so a signed character code would index in front of the
    // font.
    const std::string text = "Ag!\xDB";
    // 16 and 0 start on a byte boundary; 13 and 605 start five pixels into a byte, so each cell is
    // split over two bytes.
    for (int16_t x : {int16_t(16), int16_t(13), int16_t(0), int16_t(605)}) {
        SCOPED_TRACE(::testing::Message() << "x " << x);
        // Colour 9 is neither of the text's colours, so a pixel changed outside the cells would
        // show.
        testing::fillScreen(9);
        pen.foreColour = 13;
        pen.backColour = 2;
        writeText(x, 200, text);
        for (size_t i = 0; i < text.size(); ++i)
            EXPECT_TRUE(cellShows(x + 8 * int(i), 200, rom, uint8_t(text[i]), 13, 2)) << i;
        // Nothing around the cells changes.
        EXPECT_EQ(pixel(x + 32, 200), 9);
        EXPECT_EQ(pixel(x, 199), 9);
        EXPECT_EQ(pixel(x, 216), 9);
        if (x > 0) {
            EXPECT_EQ(pixel(x - 1, 200), 9);
        }
    }
}

TEST_F(DrawTest, WriteTextMovesTheLineDownEvenWhenEmpty) {
    pen.textLineY = 60;
    const auto before = testing::planesCopy();
    writeText(100, 300, "");
    EXPECT_EQ(testing::planesCopy(), before);
    EXPECT_EQ(pen.textLineY, 76);
    // The row is passed before the line moves, so the text goes to 76 and the pen ends at 92.
    writeText(100, pen.textLineY, "x");
    EXPECT_EQ(pen.textLineY, 92);
}

TEST_F(DrawTest, RightAlignedTextEndsEightPixelsBeforeX) {
    // A background other than 0 lights each pixel of the cells, so their extent shows in the
    // colour alone. Two characters and one blank cell are 24 pixels: 620 - 24 = 596.
    pen.backColour = 3;
    writeTextRight(620, 100, "ab");
    for (int x = 590; x < 620; ++x)
        EXPECT_EQ(pixel(x, 100) != 0, x >= 596 && x <= 611) << "x " << x;
    EXPECT_TRUE(cellShows(596, 100, platform::pc::characterRom(), 'a', 7, 3));
    EXPECT_TRUE(cellShows(604, 100, platform::pc::characterRom(), 'b', 7, 3));
}

TEST_F(DrawTest, XorTextTwiceRestoresTheScreen) {
    // This line and the span below pass through rows 180 to 195, so the XOR text also falls on
    // coloured pixels.
    drawLine(0, 300, 639, 250, 14);
    drawSpan(100, 290, 80, 6);
    const auto before = testing::planesCopy();
    setDrawMode(0x18);
    pen.foreColour = 10;
    pen.backColour = 0;
    writeText(101, 180, "Xor me");
    EXPECT_NE(testing::planesCopy(), before);
    writeText(101, 180, "Xor me");
    setDrawMode(0);
    EXPECT_EQ(testing::planesCopy(), before);
}

TEST_F(DrawTest, SwappedColoursDrawInverseText) {
    pen.foreColour = 5;
    pen.backColour = 0;
    swapColours();
    writeText(40, 40, "M");
    EXPECT_TRUE(cellShows(40, 40, platform::pc::characterRom(), 'M', 0, 5));
    swapColours();
    EXPECT_EQ(pen.foreColour, 5);
    EXPECT_EQ(pen.backColour, 0);
}

TEST_F(DrawTest, TheColourStackRestoresPairsInReverseOrder) {
    pen.foreColour = 1;
    pen.backColour = 2;
    pushColours();
    pen.foreColour = 3;
    swapColours();
    pushColours();  // 2 / 3
    pen.foreColour = 9;
    // The pen is now 3 on 9, so the next pop has to change both colours.
    swapColours();
    popColours();
    EXPECT_EQ(pen.foreColour, 2);
    EXPECT_EQ(pen.backColour, 3);
    popColours();
    EXPECT_EQ(pen.foreColour, 1);
    EXPECT_EQ(pen.backColour, 2);
}

TEST_F(DrawTest, ClearAreaClearsWholeBytesOnRowsPlusOneLines) {
    struct Case {
        int16_t x, row, width, rows;
        int firstX, lastX, topRow;  // expected cleared block, bottom row = row
    };
    // Zero rows still clear one line. A width of 7 holds no whole byte, so nothing is cleared;
    // lastX below firstX marks that empty block.
    for (Case c : {Case{16, 100, 24, 0, 16, 39, 100}, Case{8, 100, 16, 2, 8, 23, 98},
                   Case{21, 300, 30, 5, 16, 39, 295}, Case{16, 100, 7, 3, 0, -1, 0}}) {
        SCOPED_TRACE(::testing::Message()
                     << "clearArea " << c.x << "," << c.row << "," << c.width << "," << c.rows);
        testing::fillScreen(15);
        clearArea(c.x, c.row, c.width, c.rows);
        int cleared = 0;
        for (int row = 0; row < 480; ++row)
            for (int x = 0; x < 640; ++x) {
                const bool inside =
                    x >= c.firstX && x <= c.lastX && row >= c.topRow && row <= c.row;
                if (inside) {
                    EXPECT_EQ(pixel(x, row), 0) << x << "," << row;
                }
                // Counted over the whole screen, so a byte cleared outside the block spoils the
                // total.
                cleared += pixel(x, row) == 0;
            }
        EXPECT_EQ(cleared,
                  c.lastX < c.firstX ? 0 : (c.lastX - c.firstX + 1) * (c.row - c.topRow + 1));
    }
}

TEST_F(DrawTest, PanelsAreClearedAndOutlined) {
    testing::fillScreen(4);
    // Row 150 is the bottom edge and the panel grows upward to row 110. The clear covers x 200 to
    // 263; the right side stands just outside it, at 264.
    drawPanel(200, 150, 64, 40, 17);
    EXPECT_EQ(pixel(200, 150), 1);  // lower left corner: bottom edge and left side
    EXPECT_EQ(pixel(263, 150), 1);
    EXPECT_EQ(pixel(264, 149), 1);  // right side
    EXPECT_EQ(pixel(230, 110), 1);  // top edge
    EXPECT_EQ(pixel(230, 130), 0);  // inside
    EXPECT_EQ(pixel(199, 130), 4);  // outside
}

TEST_F(DrawTest, TheCaretIsTheEightPixelsOfItsByte) {
    // 53 lies in the byte that starts at 48, so the caret is not shifted to x.
    drawCaret(53, 77, true);
    for (int x = 40; x < 64; ++x) EXPECT_EQ(pixel(x, 77), x >= 48 && x < 56 ? 13 : 0) << x;
    EXPECT_EQ(litPixels(), 8);
    drawCaret(53, 77, false);
    EXPECT_EQ(litPixels(), 0);
}

TEST_F(DrawTest, TheLogoShowsInShadowWithAnEdgeOfColourOnItsLeft) {
    testing::fillScreen(15);
    clearArea(0, 10, 8, 0);  // leaves Enable Set/Reset off behind it
    drawLogo(540, 70, 17, 10);
    auto set = [](int c, int r) {
        return c >= 0 && c < 56 && (kLogoBitmap[c / 8][r] & (0x80 >> (c % 8)));
    };
    int shown = 0;
    for (int r = 0; r < 27; ++r)
        for (int c = 0; c < 57; ++c) {
            // The shadow is asked for first because it is drawn last. It sits one pixel to the
            // right, so column c shows bitmap column c - 1, and the loop runs one column past the
            // 56 of the bitmap.
            const int expected = set(c - 1, r) ? 10 : set(c, r) ? 1 : 15;
            EXPECT_EQ(pixel(540 + c, 410 + r), expected) << c << "," << r;
            shown += expected != 15;
        }
    EXPECT_GT(shown, 200);  // a real mark, not an empty table
    int changed = 0;
    for (int row = 0; row < 480; ++row)
        for (int x = 0; x < 640; ++x) changed += pixel(x, row) != 15;
    EXPECT_EQ(changed, shown + 8);  // the logo and the cleared byte

    // The logo leaves a partial Bit Mask and loaded latches behind; clears after it
    // must still reach every pixel they cover.
    clearArea(0, 300, 64, 3);
    for (int x = 0; x < 64; ++x) EXPECT_EQ(pixel(x, 298), 0) << x;
    // clearArea has put the full mask back, so the logo is drawn again to give clearScreen a
    // partial one to overcome.
    drawLogo(540, 70, 17, 10);
    clearScreen();
    EXPECT_EQ(litPixels(), 0);
}

}  // namespace
}  // namespace screen
