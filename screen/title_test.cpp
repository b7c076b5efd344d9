#include "screen/title.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/dos/runtime.h"
#include "platform/pc/charrom.h"
#include "platform/pc/machine.h"
#include "platform/pc/speaker.h"
#include "screen/draw.h"
#include "screen/screen_testing.h"
#include "screen/vga_screen.h"
#include "tests/support/testsupport.h"

namespace screen {
namespace {

using testing::fillScreen;
using testing::litPixels;
using testing::pixel;
using testing::planesCopy;

constexpr uint8_t kXor = 0x18;

// Colour at plot position (x, y); -1 off the screen.
int plotColour(int x, int y) {
    if (x < 0 || x > 639 || y < 1 || y > 480) return -1;
    return pixel(x, 480 - y);
}

// The whole screen to colour 0 (a clear in XOR mode would change nothing).
void wipe() {
    setDrawMode(0);
    clearScreen();
}

class TitleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::useHeadlessMachine();
        enterGraphicsMode();
        setDrawMode(0);
        resetPen();
        resetTitlePositions();
    }
    void TearDown() override { setDrawMode(0); }
};

TEST_F(TitleTest, TheFirstMoveOnlyRemembersAndAMoveErasesTheSphereWhereItWas) {
    fillScreen(9);
    const auto background = planesCopy();
    setDrawMode(kXor);
    moveSphere(300, 240);
    EXPECT_EQ(planesCopy(), background);

    moveSphere(300, 240);
    EXPECT_NE(planesCopy(), background);
    // A second drawing at the same place removes it.
    drawPicture(300, 240, kSpherePicture);
    EXPECT_EQ(planesCopy(), background);

    // Drawn again, then moved: only the sphere at the new place remains.
    drawPicture(300, 240, kSpherePicture);
    moveSphere(330, 260);
    drawPicture(330, 260, kSpherePicture);
    EXPECT_EQ(planesCopy(), background);
}

TEST_F(TitleTest, TheSpheresCirclesAreColourFourWhereverItIsAlsoWhileItBounces) {
    clearScreen();
    setDrawMode(kXor);
    // On the fly-in, in the first bounces, half off the right edge and half above
    // the top of the screen.
    struct Place {
        int16_t x, y;
    };
    const std::vector<Place> places = {{500, 240}, {497, 240}, {246, 343}, {252, 412},
                                       {610, 300}, {640, 200}, {400, 455}};
    moveSphere(places[0].x, places[0].y);
    for (const Place& p : places) {
        moveSphere(p.x, p.y);
        // Next to the axis points of the hull and the dish (the axis points themselves
        // are plotted twice and cancel in XOR).
        const std::vector<Place> circlePoints = {{int16_t(p.x + 1), int16_t(p.y - 50)},
                                                 {int16_t(p.x + 50), int16_t(p.y - 1)},
                                                 {int16_t(p.x - 50), int16_t(p.y + 1)},
                                                 {int16_t(p.x - 24), int16_t(p.y + 30)},
                                                 {int16_t(p.x - 24), int16_t(p.y + 6)}};
        for (const Place& c : circlePoints) {
            const int colour = plotColour(c.x, c.y);
            if (colour >= 0) {
                EXPECT_EQ(colour, 4) << "sphere at " << p.x << "," << p.y;
            }
        }
        // Nothing but the sphere on the screen, and all of it in colour 4.
        int lit = 0;
        for (int row = 0; row < 480; ++row) {
            for (int x = 0; x < 640; ++x) {
                const int c = pixel(x, row);
                if (c == 0) continue;
                ++lit;
                ASSERT_EQ(c, 4);
                ASSERT_LE(std::abs(x - p.x), 50);
                ASSERT_LE(std::abs(480 - row - p.y), 50);
            }
        }
        EXPECT_GT(lit, 0);
    }
}

struct PictureCase {
    const char* name;
    VectorPicture picture;
    int colour, minX, maxX, minY, maxY;
    bool noSharedPixels;  // the sphere's given strokes touch its circles
};

TEST_F(TitleTest, EveryPictureStaysInItsExtentsHasNoHolesAndASecondDrawingRemovesIt) {
    const std::vector<PictureCase> cases = {
        {"sphere", kSpherePicture, 4, -50, 50, -50, 50, false},
        {"body", kBodyPicture, 13, -64, 49, -43, 30, true},
        {"head 1", kHeadPictures[0], 13, 45, 93, -34, 29, true},
        {"head 2", kHeadPictures[1], 13, 45, 95, -30, 29, true},
        {"head 3", kHeadPictures[2], 13, 45, 96, -17, 32, true},
        {"head 4", kHeadPictures[3], 13, 45, 96, -17, 35, true},
    };
    const int16_t ox = 320, oy = 240;
    for (const PictureCase& c : cases) {
        SCOPED_TRACE(c.name);
        wipe();
        drawPicture(ox, oy, c.picture);
        const int drawn = litPixels();
        wipe();
        setDrawMode(kXor);
        drawPicture(ox, oy, c.picture);
        // A pixel that two strokes share would cancel in XOR: as many as in replace.
        if (c.noSharedPixels) {
            EXPECT_EQ(litPixels(), drawn);
        }
        EXPECT_GT(drawn, 100);
        for (int row = 0; row < 480; ++row) {
            for (int x = 0; x < 640; ++x) {
                const int colour = pixel(x, row);
                if (colour == 0) continue;
                ASSERT_EQ(colour, c.colour);
                ASSERT_GE(x - ox, c.minX);
                ASSERT_LE(x - ox, c.maxX);
                ASSERT_GE(480 - row - oy, c.minY);
                ASSERT_LE(480 - row - oy, c.maxY);
            }
        }
        drawPicture(ox, oy, c.picture);
        EXPECT_EQ(litPixels(), 0);
    }
}

TEST_F(TitleTest, EachHeadJoinsTheBodyWithoutCancellingAPixel) {
    for (int k = 1; k <= 4; ++k) {
        SCOPED_TRACE(k);
        wipe();
        drawPicture(300, 200, kBodyPicture);
        drawPicture(300, 200, kHeadPictures[k - 1]);
        const int drawn = litPixels();
        wipe();
        setDrawMode(kXor);
        resetTitlePositions();
        showHeadFrame(300, 200, int16_t(k));
        EXPECT_EQ(litPixels(), drawn);
        // The second call toggles only the head: the body alone remains.
        showHeadFrame(300, 200, int16_t(k));
        wipe();
        drawPicture(300, 200, kBodyPicture);
        const auto bodyOnly = planesCopy();
        wipe();
        setDrawMode(kXor);
        resetTitlePositions();
        showHeadFrame(300, 200, int16_t(k));
        showHeadFrame(300, 200, int16_t(k));
        EXPECT_EQ(planesCopy(), bodyOnly);
    }
}

TEST_F(TitleTest, TheLoweredHeadsHornTipIsWhereTheBeamsAim) {
    clearScreen();
    setDrawMode(kXor);
    drawPicture(100, 200, kHeadPictures[0]);
    int best = 1000;
    for (int y = 190; y <= 210; ++y) {
        for (int x = 180; x <= 200; ++x) {
            if (plotColour(x, y) == 13)
                best = std::min(best, std::abs(x - 192) + std::abs(y - 200));
        }
    }
    EXPECT_LE(best, 2);
    // Nothing of the head lies to the right of the tip on its row.
    for (int x = 194; x < 240; ++x) EXPECT_EQ(plotColour(x, 200), 0) << x;
}

TEST_F(TitleTest, WideTextFillsWholeCellsInReplaceModeOverAnyBackground) {
    fillScreen(6);
    pen.foreColour = 7;
    writeWideText(20, 440, "K1");
    const uint8_t* rom = platform::pc::characterRom();
    const char text[] = "K1";
    for (int i = 0; i < 2; ++i)
        for (int r = 0; r < 16; ++r)
            for (int c = 0; c < 16; ++c) {
                const bool set = rom[16 * uint8_t(text[i]) + r] & (0x80 >> (c / 2));
                ASSERT_EQ(plotColour(20 + 16 * i + c, 456 - r), set ? 7 : 0)
                    << "char " << i << " row " << r << " column " << c;
            }
    // Around the cells the background stays.
    EXPECT_EQ(plotColour(19, 450), 6);
    EXPECT_EQ(plotColour(52, 450), 6);
    EXPECT_EQ(plotColour(30, 440), 6);
    EXPECT_EQ(plotColour(30, 457), 6);
}

// The screen rows below the banner "KOVEN version ..." (drawn at rows 24 to 39).
constexpr int kBelowBanner = 40;
constexpr uint32_t kKnownGoodEnd = 2820560940u;

TEST_F(TitleTest, TheTitleClicksNineTimesAndLeavesBannerGroundAndRhinoceros) {
    // A seed whose fly-in fires beams, so that the end state shows they left nothing.
    uint32_t seed = 1;
    int beams = 0;
    for (; beams == 0 || beams > 20; ++seed) {
        platform::dos::setRandSeed(seed);
        beams = 0;
        for (int x = 500; x > 240; x -= 3) beams += platform::dos::random(20) < 2;
    }
    platform::dos::setRandSeed(seed - 1);

    clearScreen();
    platform::pc::clearToneLog();
    runTitleScreen();
    EXPECT_EQ(platform::pc::machine().vga.gc[3], 0) << "left in replace mode";

    const auto& tones = platform::pc::toneLog();
    ASSERT_EQ(tones.size(), 18u);
    for (size_t i = 0; i < tones.size(); i += 2) {
        EXPECT_EQ(tones[i].hz, 200u);
        EXPECT_EQ(tones[i + 1].hz, 0u);
        EXPECT_GE(tones[i + 1].virtualNs - tones[i].virtualNs, 10000000u);
    }

    // Below the banner the end state is one known-good frame: the ground lines, the
    // body and the first head, and nothing of the beams or the other heads. (The
    // banner's letters come from the console font and are checked on their own.)
    uint32_t frame = 2166136261u;  // FNV-1a over the pixels' colours
    for (int row = kBelowBanner; row < 480; ++row)
        for (int x = 0; x < 640; ++x) frame = (frame ^ uint32_t(pixel(x, row))) * 16777619u;
    EXPECT_EQ(frame, kKnownGoodEnd) << beams << " beams";
    int bannerPixels = 0;
    for (int row = 24; row < kBelowBanner; ++row)
        for (int x = 20; x < 20 + 16 * 17; ++x) bannerPixels += pixel(x, row) == 7;
    EXPECT_GT(bannerPixels, 0) << "the banner is drawn";
    // The banner's first letter and the ground are where they belong.
    EXPECT_EQ(plotColour(10, 154), 1);
    EXPECT_EQ(plotColour(630, 154), 0);
    EXPECT_EQ(plotColour(192, 200), 13);
}

}  // namespace
}  // namespace screen
