#include "screen/vga_screen.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/dos/console.h"
#include "platform/pc/charrom.h"
#include "platform/pc/io.h"
#include "platform/pc/machine.h"
#include "screen/draw.h"
#include "screen/screen_testing.h"
#include "tests/support/testsupport.h"

namespace screen {
namespace {

namespace pc = platform::pc;

class VgaScreenTest : public ::testing::Test {
  protected:
    void SetUp() override { testsupport::useHeadlessMachine(); }
};

// Pixel value n goes through palette register n to a colour register; that register
// must hold entry n of the program's palette, and the border must be black.
void expectProgramPaletteOnScreen() {
    const pc::MachineBlock& m = pc::machine();
    EXPECT_EQ(m.vga.mode, 0x12);
    for (int n = 0; n < 16; ++n) {
        const uint8_t reg = m.vga.attrPalette[n];
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(m.vga.dac[reg][c], kScreenPalette[n][c]) << "colour " << n;
    }
    const uint8_t border = m.vga.overscan;
    for (int c = 0; c < 3; ++c) EXPECT_EQ(m.vga.dac[border][c], 0);
    EXPECT_EQ(m.vga.gc[1], 0x0F);  // Enable Set/Reset, all planes from Set/Reset
    ASSERT_NE(romFont, nullptr);
    EXPECT_EQ(std::memcmp(romFont, pc::characterRom(), 4096), 0);
    EXPECT_FALSE(platform::dos::directVideo());
}

TEST_F(VgaScreenTest, GraphicsModeShowsTheProgramsPaletteWithABlackBorder) {
    enterGraphicsMode();
    EXPECT_EQ(testing::litPixels(), 0);
    expectProgramPaletteOnScreen();
}

TEST_F(VgaScreenTest, EnteringGraphicsAgainAfterTextModeGivesTheSameScreen) {
    enterGraphicsMode();
    drawLine(0, 10, 600, 400, 13);
    enterTextMode();
    EXPECT_EQ(pc::machine().vga.mode, 0x03);
    EXPECT_TRUE(platform::dos::directVideo());
    // Someone else's program changes colours while the text screen is up.
    pc::portOut(0x3C8, 5);
    for (int i = 0; i < 3; ++i) pc::portOut(0x3C9, 1);

    enterGraphicsMode();
    EXPECT_EQ(testing::litPixels(), 0);
    expectProgramPaletteOnScreen();
}

TEST_F(VgaScreenTest, LoadPaletteSetsTheColourRegistersFromTheTable) {
    enterGraphicsMode();
    pc::portOut(0x3C8, 0);
    for (int i = 0; i < 48; ++i) pc::portOut(0x3C9, 33);
    loadPalette(0, 16);
    for (int n = 0; n < 16; ++n)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(pc::machine().vga.dac[n][c], kScreenPalette[n][c]);
}

}  // namespace
}  // namespace screen
