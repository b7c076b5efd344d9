#include "platform/host/render.h"

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/bios/bios.h"
#include "platform/pc/adapter.h"
#include "platform/pc/charrom.h"
#include "tests/support/testsupport.h"

namespace host = platform::host;
namespace pc = platform::pc;

namespace {

class RenderTest : public ::testing::Test {
  protected:
    void SetUp() override { testsupport::useHeadlessMachine(); }
    pc::MachineBlock& m() { return pc::machine(); }
    void setDac(uint8_t index, uint8_t r, uint8_t g, uint8_t b) {
        m().vga.dac[index][0] = r;
        m().vga.dac[index][1] = g;
        m().vga.dac[index][2] = b;
    }
};

TEST(ExpandComponent, SixBitsToEight) {
    EXPECT_EQ(host::expandComponent(0), 0);
    EXPECT_EQ(host::expandComponent(63), 255);
    EXPECT_EQ(host::expandComponent(32), 130);
    EXPECT_EQ(host::expandComponent(1), 4);
}

TEST_F(RenderTest, GraphicsPixelsGoThroughPaletteAndDac) {
    pc::setVideoMode(0x12);
    auto& vga = m().vga;
    // Pixel 0 (bit 7 of byte 0) in colour 5: planes 0 and 2. Pixel 15 (bit 0 of byte
    // 1) in colour 8: plane 3. Pixel 639 of the last row in colour 15.
    vga.planes[0][0] = 0x80;
    vga.planes[2][0] = 0x80;
    vga.planes[3][1] = 0x01;
    for (auto& plane : vga.planes) plane[80 * 480 - 1] = 0x01;
    vga.attrPalette[5] = 0x21;
    vga.attrPalette[8] = 0x3a;
    vga.attrPalette[15] = 0x3f;
    vga.attrPalette[0] = 0x02;
    setDac(0x21, 63, 32, 1);
    setDac(0x3a, 0, 0, 63);
    setDac(0x3f, 10, 20, 30);
    setDac(0x02, 1, 2, 3);
    vga.overscan = 0x3a;

    host::Frame f;
    host::renderFrame(m(), f);
    ASSERT_EQ(f.width, 640);
    ASSERT_EQ(f.height, 480);
    uint32_t background = 0x04080c;
    EXPECT_EQ(f.pixels[0], 0xff8204u);
    EXPECT_EQ(f.pixels[1], background);
    EXPECT_EQ(f.pixels[14], background);
    EXPECT_EQ(f.pixels[15], 0x0000ffu);
    EXPECT_EQ(f.pixels[640 * 480 - 1], 0x285179u);
    EXPECT_EQ(f.pixels[640 * 480 - 2], background);
    EXPECT_EQ(f.overscan, 0x0000ffu);
}

TEST_F(RenderTest, TextCellsAreNineBySixteenWithTheLineCharactersJoined) {
    pc::setVideoMode(0x03);
    const uint8_t* rom = pc::characterRom();
    // A row of each glyph whose eighth pixel is lit.
    auto litRow = [&](uint8_t c) {
        for (int y = 0; y < pc::kCharHeight; ++y)
            if (rom[c * pc::kCharHeight + y] & 1) return y;
        return -1;
    };
    uint8_t plain = 0;
    for (int c = 0x01; c < 0xc0 && !plain; ++c)
        if (litRow(uint8_t(c)) >= 0) plain = uint8_t(c);
    ASSERT_NE(plain, 0) << "no character below C0h reaches its eighth column";
    ASSERT_GE(litRow(0xc4), 0);
    // Cell 0: a line character, yellow on blue; cell 1: the plain character with the
    // blink bit set, which shows as background colour 1, not 9.
    m().text[0] = 0xc4;
    m().text[1] = 0x1e;
    m().text[2] = plain;
    m().text[3] = 0x9e;
    host::Frame f;
    host::renderFrame(m(), f);
    ASSERT_EQ(f.width, 720);
    ASSERT_EQ(f.height, 400);
    auto colourOf = [&](int attrIndex) {
        const uint8_t* c = m().vga.dac[m().vga.attrPalette[attrIndex] & 0x3f];
        return uint32_t(host::expandComponent(c[0])) << 16 |
               uint32_t(host::expandComponent(c[1])) << 8 | host::expandComponent(c[2]);
    };
    int y = litRow(0xc4);
    EXPECT_EQ(f.pixels[size_t(y) * 720 + 7], colourOf(0x0e));
    EXPECT_EQ(f.pixels[size_t(y) * 720 + 8], colourOf(0x0e)) << "C4h's ninth column is not joined";
    y = litRow(plain);
    EXPECT_EQ(f.pixels[size_t(y) * 720 + 9 + 7], colourOf(0x0e));
    EXPECT_EQ(f.pixels[size_t(y) * 720 + 9 + 8], colourOf(0x01))
        << "character " << int(plain) << " repeats its eighth column";
    // The next row of cells starts 16 pixel rows down: cell (1, 0) is blank.
    EXPECT_EQ(f.pixels[size_t(16 + litRow(0xc4)) * 720 + 7], colourOf(0x00));
}

// Every mode shows at its own size (the window stretches each to 4:3), a pixel in
// the colour its palette and DAC give, and nothing of another mode's memory.
TEST_F(RenderTest, EachModeShowsItsPixelsInItsColours) {
    struct Case {
        uint8_t mode;
        int width, height;
        int x, y;
        uint8_t colour;
        uint32_t rgb;
    };
    const Case cases[] = {
        {0x04, 320, 200, 5, 3, 2, 0xff55ff},      // CGA palette 1: bright magenta
        {0x05, 320, 200, 319, 199, 3, 0xffffff},  // white
        {0x06, 640, 200, 9, 2, 1, 0xffffff},
        {0x0d, 320, 200, 9, 1, 5, 0xaa00aa},      // CGA's magenta
        {0x0e, 640, 200, 639, 199, 6, 0xaa5500},  // brown
        {0x10, 640, 350, 639, 349, 0x0c, 0xff5555},
        {0x11, 640, 480, 1, 479, 1, 0xffffff},
        {0x12, 640, 480, 1, 479, 0x0f, 0xffffff},
        {0x13, 320, 200, 5, 1, 0x04, 0xaa0000},
        {0x13, 320, 200, 319, 199, 0x1f, 0xffffff},  // the top of the grey ramp
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.mode));
        platform::bios::Registers r;
        r.ax = c.mode;
        platform::bios::int10(r);
        r = platform::bios::Registers{};
        r.ax = uint16_t(0x0c00 | c.colour);
        r.cx = uint16_t(c.x);
        r.dx = uint16_t(c.y);
        platform::bios::int10(r);
        host::Frame f;
        host::renderFrame(m(), f);
        ASSERT_EQ(f.width, c.width);
        ASSERT_EQ(f.height, c.height);
        EXPECT_EQ(f.pixels[size_t(c.y) * size_t(c.width) + size_t(c.x)], c.rgb);
        EXPECT_EQ(f.pixels[size_t(c.width / 2)], 0u) << "a pixel nobody drew";
    }
}

// The 40-column modes show cells of 9 x 16 in 360 pixels; mode 07h shows normal text
// grey, intense text white, and reverse video dark on grey.
TEST_F(RenderTest, TextModesOfFortyColumnsAndMonochrome) {
    pc::setVideoMode(0x01);
    m().text[2] = 0xdb;  // a full block in cell 1, white on black
    m().text[3] = 0x0f;
    host::Frame f;
    host::renderFrame(m(), f);
    ASSERT_EQ(f.width, 360);
    ASSERT_EQ(f.height, 400);
    EXPECT_EQ(f.pixels[360 * 8 + 9], 0xffffffu);
    EXPECT_EQ(f.pixels[360 * 8 + 8], 0u);
    pc::setVideoMode(0x07);
    const uint8_t attrs[3] = {0x07, 0x0f, 0x70};
    for (int i = 0; i < 3; ++i) {
        m().text[i * 2] = 0xdb;
        m().text[i * 2 + 1] = attrs[i];
    }
    host::renderFrame(m(), f);
    ASSERT_EQ(f.width, 720);
    EXPECT_EQ(f.pixels[720 * 8 + 0], 0xaaaaaau);
    EXPECT_EQ(f.pixels[720 * 8 + 9], 0xffffffu);
    EXPECT_EQ(f.pixels[720 * 8 + 18], 0u);
}

TEST_F(RenderTest, TextDumpIsTwentyFiveLinesOfUtf8) {
    pc::setVideoMode(0x03);
    const char* hello = "Hi";
    for (int i = 0; i < 2; ++i) m().text[i * 2] = uint8_t(hello[i]);
    m().text[24 * 160 + 79 * 2] = 0xc4;  // the last cell: U+2500
    m().text[160] = 0x82;                // row 1: U+00E9
    std::string dump = host::textScreenDump(m());
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl; (nl = dump.find('\n', start)) != std::string::npos; start = nl + 1)
        lines.push_back(dump.substr(start, nl - start));
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(start, dump.size()) << "text after the last line end";
    EXPECT_EQ(lines[0], "Hi" + std::string(78, ' '));
    EXPECT_EQ(lines[1], "\xc3\xa9" + std::string(79, ' '));
    EXPECT_EQ(lines[24], std::string(79, ' ') + "\xe2\x94\x80");
}

// The PNG module writes every pixel as it stands, rows top to bottom.
TEST(SavePng, WritesEveryPixel) {
    host::Frame f;
    f.width = 37;  // an odd width: no row is a whole number of words
    f.height = 5;
    for (int i = 0; i < f.width * f.height; ++i) f.pixels.push_back(uint32_t(i) * 0x010307u);
    testsupport::TempDir dir;
    std::string why;
    ASSERT_TRUE(host::savePng(f, dir.file("x.png"), why)) << why;
    testsupport::Image back;
    ASSERT_TRUE(testsupport::readPng(dir.file("x.png"), back));
    ASSERT_EQ(back.width, f.width);
    ASSERT_EQ(back.height, f.height);
    EXPECT_EQ(back.pixels, std::vector<uint32_t>(f.pixels.begin(), f.pixels.end()));
}

// A file that cannot be written whole leaves nothing behind, and the reason is the
// system's: a folder that is not there, or a write that fails half-way (the file
// size limit, as a disk that fills up would).
TEST(SavePng, AFileNotWrittenWholeIsRemovedWithTheReason) {
    testsupport::TempDir dir;
    host::Frame noise;
    noise.width = noise.height = 128;
    uint32_t x = 12345;
    for (int i = 0; i < noise.width * noise.height; ++i) {
        x = x * 1103515245u + 12345u;  // does not compress below the limit
        noise.pixels.push_back(x >> 8);
    }
    const host::Frame empty;
    struct Case {
        const char* name;
        const host::Frame& frame;
        std::string path;
        rlim_t sizeLimit;  // RLIM_INFINITY: none
        std::string why;
    } cases[] = {
        {"no folder", noise, dir.file("none/x.png"), RLIM_INFINITY, std::strerror(ENOENT)},
        {"cut off", noise, dir.file("x.png"), 4096, std::strerror(EFBIG)},
        {"no picture", empty, dir.file("y.png"), RLIM_INFINITY, "the picture is empty"},
    };
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    // Past the limit a write fails with EFBIG rather than ending the process.
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &old), 0);
    for (const Case& c : cases) {
        rlimit limit = before;
        limit.rlim_cur = std::min(c.sizeLimit, before.rlim_max);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0) << c.name;
        std::string why;
        const bool saved = host::savePng(c.frame, c.path, why);
        setrlimit(RLIMIT_FSIZE, &before);
        EXPECT_FALSE(saved) << c.name;
        EXPECT_EQ(why, c.why) << c.name;
        EXPECT_FALSE(testsupport::exists(c.path)) << c.name;
    }
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_TRUE(host::savePng(noise, dir.file("x.png"))) << "with no limit it fits";
}

// The characters a banner shows at its foot, read back from the pixels: each cell's
// glyph compared with the character ROM.
std::string bannerText(const host::Frame& f, size_t cells) {
    const uint8_t* rom = pc::characterRom();
    std::string text;
    const int top = f.height - 16 - 4;
    for (size_t k = 0; k < cells; ++k) {
        for (int n = 0; n < 256; ++n) {
            const int c = (n + ' ') % 256;  // a blank cell is a space, not a NUL
            bool same = true;
            for (int r = 0; r < 16 && same; ++r)
                for (int b = 0; b < 8 && same; ++b)
                    same = ((rom[16 * c + r] & (0x80 >> b)) != 0) ==
                           (f.pixels[size_t(top + r) * size_t(f.width) + 8 + 8 * k + size_t(b)] ==
                            0xffffff);
            if (same) {
                text += char(c);
                break;
            }
        }
    }
    return text;
}

TEST(Banner, StandsOnABlackBarAndKeepsTheEndOfALongText) {
    host::Frame f;
    f.width = 640;
    f.height = 480;
    f.pixels.assign(640 * 480, 0x123456);
    host::drawBanner(f, "Saved to /tmp/\xc3\xa9t\xc3\xa9/a.png");  // é is 0x82 in code page 437
    EXPECT_EQ(bannerText(f, 23), "Saved to /tmp/\x82t\x82/a.png");
    EXPECT_EQ(f.pixels[size_t(479 * 640)], 0u) << "the bar reaches the foot";
    EXPECT_EQ(f.pixels[size_t(456 * 640)], 0u) << "and is 24 rows high";
    EXPECT_EQ(f.pixels[size_t(455 * 640)], 0x123456u) << "the picture above stays";
    const std::string longName = "/" + std::string(100, 'd') + "/koven-001.png";
    host::drawBanner(f, longName);
    const std::string shown = bannerText(f, 78);
    EXPECT_EQ(shown.substr(0, 3), "...");
    EXPECT_EQ(shown.substr(78 - 13), "koven-001.png");
}

}  // namespace
