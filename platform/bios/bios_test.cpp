#include "platform/bios/bios.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "platform/pc/charrom.h"
#include "platform/pc/cp437.h"
#include "platform/pc/io.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/runstate.h"
#include "tests/support/testsupport.h"

namespace pc = platform::pc;
using platform::bios::int10;
using platform::bios::int16;
using platform::bios::Registers;

namespace {

class Bios : public ::testing::Test {
  protected:
    void SetUp() override { testsupport::useHeadlessMachine(1000); }
    static void call10(uint16_t ax, uint16_t bx = 0, uint16_t cx = 0, uint16_t dx = 0,
                       const uint8_t* es = nullptr) {
        Registers r;
        r.ax = ax, r.bx = bx, r.cx = cx, r.dx = dx, r.esPtr = es;
        int10(r);
    }
    static void setMode(uint8_t mode) { call10(mode); }
    static void setCursor(int row, int column, int page = 0) {
        call10(0x0200, uint16_t(page << 8), 0, uint16_t(row << 8 | column));
    }
    static void teletype(const char* s, uint8_t colour = 0) {
        for (; *s; ++s) call10(uint16_t(0x0e00 | uint8_t(*s)), colour);
    }
    static uint16_t cell(int row, int column) {
        return pc::textPeekWord(uint16_t((row * 80 + column) * 2));
    }
    static uint16_t cursor() { return pc::biosPeekWord(platform::bios::kBdaCursorPos); }
};

TEST_F(Bios, ModeSetRestoresThatModesDefaults) {
    const uint8_t palette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                 0x38, 0x39, 0x3a, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f};
    for (uint8_t mode : {0x12, 0x03}) {
        SCOPED_TRACE(int(mode));
        // Leave everything changed, as a program would.
        pc::VgaState& v = pc::machine().vga;
        std::memset(v.attrPalette, 9, sizeof v.attrPalette);
        v.overscan = 5;
        v.dac[0x14][0] = 0;
        v.dac[200][1] = 1;
        pc::portOutWord(0x3ce, 0x0f01);
        pc::portOutWord(0x3ce, 0x0a00);
        pc::portOutWord(0x3ce, 0x1803);
        pc::portOutWord(0x3ce, 0x0208);
        pc::portOutWord(0x3ce, 0x0304);
        pc::portOutWord(0x3c4, 0x0102);
        v.planes[2][1000] = 0x55;
        pc::textPokeWord(3000, 0x1e41);
        setCursor(5, 6);

        setMode(mode);
        EXPECT_EQ(0, std::memcmp(v.attrPalette, palette, 16));
        EXPECT_EQ(v.overscan, 0);
        struct Dac {
            int index;
            std::array<uint8_t, 3> rgb;
        } dacs[] = {{0, {0, 0, 0}},       {1, {0, 0, 42}},      {0x07, {42, 42, 42}},
                    {0x14, {42, 21, 0}},  {0x38, {21, 21, 21}}, {0x3c, {63, 21, 21}},
                    {0x3f, {63, 63, 63}}, {64, {63, 31, 31}},   {200, {8, 8, 16}},
                    {255, {0, 0, 0}}};
        for (const auto& d : dacs)
            EXPECT_EQ(
                (std::array<uint8_t, 3>{v.dac[d.index][0], v.dac[d.index][1], v.dac[d.index][2]}),
                d.rgb)
                << "DAC " << d.index;
        EXPECT_EQ(v.gc[0], 0);
        EXPECT_EQ(v.gc[1], 0);
        EXPECT_EQ(v.gc[3], 0);
        EXPECT_EQ(v.gc[4], 0);
        EXPECT_EQ(v.gc[8], 0xff);
        EXPECT_EQ(v.seq[2], 0x0f);
        EXPECT_EQ(v.mode, mode);
        EXPECT_EQ(pc::biosPeek(platform::bios::kBdaVideoMode), mode);
        EXPECT_EQ(pc::biosPeek(platform::bios::kBdaRows), mode == 3 ? 24 : 29);
        EXPECT_EQ(cursor(), 0);
        EXPECT_EQ(v.planes[2][1000], 0);
        EXPECT_EQ(pc::textPeekWord(3000), 0x0720);
        // The write path follows the restored registers: a plain write hits all planes.
        pc::videoWrite(10, 0x81);
        EXPECT_EQ(v.planes[3][10], 0x81);
    }
}

// The text services a DOS program calls: scroll a window, write cells at the cursor,
// write a string, and the queries.
TEST_F(Bios, TextWindowAndCellServices) {
    setMode(0x03);
    for (int row = 0; row < 5; ++row) {
        setCursor(row, 0);
        teletype(std::string(1, char('A' + row)).c_str());
    }
    call10(0x0601, 0x1e00, 0x0100, 0x034f);  // rows 1-3 up by one, blanks of 1Eh
    EXPECT_EQ(cell(0, 0), 0x0741);
    EXPECT_EQ(cell(1, 0), 0x0743);
    EXPECT_EQ(cell(2, 0), 0x0744);
    EXPECT_EQ(cell(3, 0), 0x1e20);
    EXPECT_EQ(cell(4, 0), 0x0745) << "below the window";
    call10(0x0701, 0x1700, 0x0000, 0x014f);  // rows 0-1 down by one
    EXPECT_EQ(cell(0, 0), 0x1720);
    EXPECT_EQ(cell(1, 0), 0x0741);
    call10(0x0600, 0x0700, 0x0000, 0x184f);  // AL 0 clears it all
    EXPECT_EQ(cell(1, 0), 0x0720);

    setCursor(2, 78);
    call10(0x092a, 0x004f, 3);  // three '*' in 4Fh, on into the next row
    EXPECT_EQ(cell(2, 78), 0x4f2a);
    EXPECT_EQ(cell(2, 79), 0x4f2a);
    EXPECT_EQ(cell(3, 0), 0x4f2a);
    call10(0x0a2b, 0, 1);  // '+' keeping the attribute
    EXPECT_EQ(cell(2, 78), 0x4f2b);
    EXPECT_EQ(pc::biosPeekWord(platform::bios::kBdaCursorPos), 0x024e) << "the cursor stays";

    const uint8_t text[] = {'O', 0x1f, 'K', 0x2f};
    Registers r;
    r.ax = 0x1303, r.bx = 0, r.cx = 2, r.dx = 0x0a05, r.esPtr = text;  // with attributes, moving
    int10(r);
    EXPECT_EQ(cell(10, 5), 0x1f4f);
    EXPECT_EQ(cell(10, 6), 0x2f4b);
    EXPECT_EQ(pc::biosPeekWord(platform::bios::kBdaCursorPos), 0x0a07);

    r = Registers{};
    r.ax = 0x0f00;
    int10(r);
    EXPECT_EQ(r.ax, 0x5003);
    r = Registers{};
    r.ax = 0x1a00;
    int10(r);
    EXPECT_EQ(r.al(), 0x1a);
    EXPECT_EQ(r.bl(), 0x08);
}

TEST_F(Bios, ReadCharacterSetsCarryWhereThereIsNoCell) {
    pc::textPokeWord(uint16_t((24 * 80 + 79) * 2), 0x4f5a);
    pc::textPokeWord(uint16_t(7 * 4096 + 2), 0x1742);
    struct Case {
        uint8_t mode;
        int page, row, column;
        bool carry;
        uint16_t ax;
    } cases[] = {
        {0x03, 0, 24, 79, false, 0x4f5a}, {0x03, 7, 0, 1, false, 0x1742}, {0x03, 0, 25, 0, true, 0},
        {0x03, 0, 0, 80, true, 0},        {0x03, 8, 0, 0, true, 0},       {0x12, 0, 0, 0, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << " row " << c.row << " column "
                                        << c.column << " mode " << int(c.mode));
        pc::machine().vga.mode = c.mode;  // no mode set: that would clear the text
        // The cursor is placed directly: int 10h 02h takes any position, as here.
        if (c.page < 8)
            pc::biosPokeWord(uint16_t(platform::bios::kBdaCursorPos + 2 * c.page),
                             uint16_t(c.row << 8 | c.column));
        Registers r;
        r.ax = 0x0800;
        r.bx = uint16_t(c.page << 8);
        int10(r);
        EXPECT_EQ(r.carry, c.carry);
        if (!c.carry) {
            EXPECT_EQ(r.ax, c.ax);
        }
    }
    pc::machine().vga.mode = 0x03;
}

TEST_F(Bios, TeletypeHandlesControlsAndScrollsTheText) {
    setCursor(0, 0);
    teletype("ab\bc\rX");
    EXPECT_EQ(cell(0, 0) & 0xff, 'X');
    EXPECT_EQ(cell(0, 1) & 0xff, 'c');
    EXPECT_EQ(cursor(), 1);
    pc::textPokeWord(uint16_t((24 * 80 + 5) * 2), 0x1e20);  // a coloured cell keeps its colour
    setCursor(24, 5);
    teletype("Q");
    EXPECT_EQ(cell(24, 5), 0x1e51);
    setCursor(24, 79);
    uint32_t beeps = pc::machine().speaker.beepRequests.load();
    teletype("\aZ");  // the last cell: the line wraps and the screen scrolls
    EXPECT_EQ(pc::machine().speaker.beepRequests.load(), beeps + 1);
    EXPECT_EQ(cell(23, 79) & 0xff, 'Z');
    EXPECT_EQ(cell(23, 5), 0x1e51);
    EXPECT_EQ(cell(0, 0) & 0xff, ' ');  // row 0 went off the top
    for (int c = 0; c < 80; ++c) ASSERT_EQ(cell(24, c), 0x0720) << c;
    EXPECT_EQ(cursor(), 24 << 8);
    teletype("\r\n");
    EXPECT_EQ(cell(22, 79) & 0xff, 'Z');
}

TEST_F(Bios, TeletypeInGraphicsDrawsTheGlyphAndScrollsThePlanes) {
    setMode(0x12);
    const uint8_t* a = pc::characterRom() + 'A' * 16;
    setCursor(29, 3);
    teletype("A", 0x0e);
    uint32_t top = 29 * 16 * 80 + 3;
    for (int r = 0; r < 16; ++r) {
        ASSERT_EQ(pc::machine().vga.planes[0][top + r * 80], 0) << r;
        ASSERT_EQ(pc::machine().vga.planes[1][top + r * 80], a[r]) << r;
        ASSERT_EQ(pc::machine().vga.planes[3][top + r * 80], a[r]) << r;
    }
    teletype("\n");
    uint32_t moved = top - 16 * 80;
    for (int r = 0; r < 16; ++r) {
        ASSERT_EQ(pc::machine().vga.planes[2][moved + r * 80], a[r]) << r;
        ASSERT_EQ(pc::machine().vga.planes[2][top + r * 80], 0) << r;
    }
}

TEST_F(Bios, FontPointerIsTheCharacterRom) {
    Registers r;
    r.ax = 0x1130;
    r.bx = 0x0600;
    int10(r);
    ASSERT_EQ(r.esPtr, pc::characterRom());
    EXPECT_EQ(r.cx, 16);
    EXPECT_EQ(r.dl(), 24);
    const uint8_t* a = r.esPtr + 'A' * 16;
    // An A: blank above, a closed bar across its middle, blank below.
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[15], 0);
    int bars = 0, strokes = 0;
    for (int i = 1; i < 15; ++i) {
        bars += a[i] >= 0xfc;
        strokes += a[i] != 0;
    }
    EXPECT_GE(bars, 1);
    EXPECT_GE(strokes, 8);
    // Line drawing: C4h a single horizontal line, B3h a vertical one through all rows.
    const uint8_t* h = r.esPtr + 0xc4 * 16;
    int full = 0, empty = 0;
    for (int i = 0; i < 16; ++i) full += h[i] == 0xff, empty += h[i] == 0;
    EXPECT_EQ(full + empty, 16);
    EXPECT_GE(full, 1);
    const uint8_t* v = r.esPtr + 0xb3 * 16;
    for (int i = 1; i < 16; ++i) EXPECT_EQ(v[i], v[0]) << i;
    EXPECT_NE(v[0], 0);
    EXPECT_EQ(pc::unicodeToCp437(U'─'), 0xc4);
    EXPECT_EQ(pc::cp437ToUnicode(0xb3), U'│');
    EXPECT_EQ(pc::unicodeToCp437(U' '), 0x20);
    EXPECT_EQ(pc::unicodeToCp437(U'€'), 0);
}

// Each graphics mode keeps a pixel where a program of its time looks for it: CGA's
// interleaved banks at B800h, EGA/VGA planes at A000h, 13h's byte a pixel chained
// over the planes; 0Dh reads back what 0Ch wrote, and XOR (bit 7) takes it away again.
TEST_F(Bios, EachGraphicsModeKeepsItsPixelsWhereItsMemoryHasThem) {
    struct Case {
        uint8_t mode;
        uint8_t columns, rows;
        uint16_t pageSize;
        int x, y;
        uint8_t colour;
        // where the pixel lands: plane (-1: B800h), offset, bit mask, the bits' value
        int plane;
        uint32_t offset;
        uint8_t mask, bits;
    };
    const Case cases[] = {
        {0x04, 40, 25, 0x4000, 5, 3, 2, -1, 0x2000 + 80 + 1, 0x30, 0x20},
        {0x05, 40, 25, 0x4000, 0, 0, 3, -1, 0, 0xc0, 0xc0},
        {0x06, 80, 25, 0x4000, 9, 2, 1, -1, 80 + 1, 0x40, 0x40},
        {0x0d, 40, 25, 0x2000, 9, 1, 5, 2, 40 + 1, 0x40, 0x40},
        {0x0e, 80, 25, 0x4000, 9, 1, 5, 0, 80 + 1, 0x40, 0x40},
        {0x10, 80, 25, 0x8000, 639, 349, 0x0c, 3, 349 * 80 + 79, 0x01, 0x01},
        {0x11, 80, 30, 0x9600, 1, 479, 1, 0, 479 * 80, 0x40, 0x40},
        {0x12, 80, 30, 0x9600, 1, 479, 0x0f, 3, 479 * 80, 0x40, 0x40},
        {0x13, 40, 25, 0xfa00, 5, 1, 0x9a, 1, 80 + 1, 0xff, 0x9a},
    };
    pc::MachineBlock& m = pc::machine();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.mode));
        setMode(c.mode);
        EXPECT_EQ(m.vga.mode, c.mode);
        EXPECT_EQ(pc::biosPeek(platform::bios::kBdaVideoMode), c.mode);
        EXPECT_EQ(pc::biosPeekWord(platform::bios::kBdaColumns), c.columns);
        EXPECT_EQ(pc::biosPeek(platform::bios::kBdaRows), c.rows - 1);
        EXPECT_EQ(pc::biosPeekWord(pc::kBdaPageSize), c.pageSize);
        Registers r;
        r.ax = 0x0f00;
        int10(r);
        EXPECT_EQ(r.ax, c.columns << 8 | c.mode);
        call10(uint16_t(0x0c00 | c.colour), 0, uint16_t(c.x), uint16_t(c.y));
        const uint8_t* memory = c.plane < 0 ? m.text : m.vga.planes[c.plane];
        EXPECT_EQ(memory[c.offset] & c.mask, c.bits);
        r = Registers{};
        r.ax = 0x0d00;
        r.cx = uint16_t(c.x);
        r.dx = uint16_t(c.y);
        int10(r);
        EXPECT_EQ(r.al(), c.colour);
        if (c.mode != 0x13) {
            call10(uint16_t(0x0c80 | c.colour), 0, uint16_t(c.x), uint16_t(c.y));
            EXPECT_EQ(memory[c.offset] & c.mask, 0);
        }
        // Outside the screen: nothing is written.
        call10(uint16_t(0x0c00 | c.colour), 0, 0xffff, 0xffff);
    }
}

// A number a VGA does not know leaves the mode, the screen and the data area alone.
TEST_F(Bios, AnUnknownModeIsRefusedAndTheModeStays) {
    setMode(0x03);
    pc::textPokeWord(0, 0x1e41);
    for (uint8_t mode : {0x08, 0x0f, 0x14, 0x6a, 0x7f}) {
        setMode(mode);
        EXPECT_EQ(pc::machine().vga.mode, 0x03) << int(mode);
        EXPECT_EQ(pc::biosPeek(platform::bios::kBdaVideoMode), 0x03);
        EXPECT_EQ(pc::textPeekWord(0), 0x1e41);
    }
}

// Text modes: 40 columns with pages of 2 KiB; mode 07h, the monochrome one, says so
// in the data area and the equipment word.
TEST_F(Bios, TextModesHaveTheirColumnsPagesAndDisplay) {
    setMode(0x01);
    setCursor(1, 1);
    teletype("A");
    EXPECT_EQ(pc::machine().text[(1 * 40 + 1) * 2], 'A');
    call10(0x0503);  // page 3
    EXPECT_EQ(pc::biosPeek(platform::bios::kBdaActivePage), 3);
    EXPECT_EQ(pc::biosPeekWord(pc::kBdaPageStart), 3 * 0x800);
    setCursor(0, 0, 3);
    teletype("B");
    EXPECT_EQ(pc::machine().text[3 * 0x800], 'B');
    setMode(0x07);
    EXPECT_EQ(pc::biosPeekWord(pc::kBdaCrtcPort), 0x3b4);
    EXPECT_EQ(pc::biosPeek(pc::kBdaEquipment) & 0x30, 0x30);
    EXPECT_EQ(pc::machine().vga.attrPalette[7], 0x08);
    setMode(0x03);
    EXPECT_EQ(pc::biosPeekWord(pc::kBdaCrtcPort), 0x3d4);
    EXPECT_EQ(pc::biosPeek(pc::kBdaEquipment) & 0x30, 0x20);
}

// The palette calls of a program that fades or reads back its colours, and CGA's
// colour select.
TEST_F(Bios, PaletteRegistersAndDacOneAtATime) {
    setMode(0x12);
    pc::VgaState& v = pc::machine().vga;
    call10(0x1000, 0x2a05);  // register 5 = 2Ah
    EXPECT_EQ(v.attrPalette[5], 0x2a);
    call10(0x1001, 0x0700);  // border 7
    EXPECT_EQ(v.overscan, 7);
    Registers r;
    r.ax = 0x1007;
    r.bx = 0x0005;
    int10(r);
    EXPECT_EQ(r.bh(), 0x2a);
    r = Registers{};
    r.ax = 0x1008;
    int10(r);
    EXPECT_EQ(r.bh(), 7);
    call10(0x1010, 0x0040, 0x1122, 0x3300);  // DAC 64 = 33h, 11h, 22h
    EXPECT_EQ(v.dac[64][0], 0x33);
    EXPECT_EQ(v.dac[64][1], 0x11);
    EXPECT_EQ(v.dac[64][2], 0x22);
    r = Registers{};
    r.ax = 0x1015;
    r.bx = 64;
    int10(r);
    EXPECT_EQ(r.dh(), 0x33);
    EXPECT_EQ(r.cx, 0x1122);
    uint8_t table[17 * 3] = {};
    r = Registers{};
    r.ax = 0x1009;
    r.esOut = table;
    int10(r);
    EXPECT_EQ(table[5], 0x2a);
    EXPECT_EQ(table[16], 7);
    r = Registers{};
    r.ax = 0x1017;
    r.bx = 63;
    r.cx = 2;
    r.esOut = table;
    int10(r);
    EXPECT_EQ(table[3], 0x33);
    EXPECT_EQ(table[0], 63);  // entry 63 of the EGA colours: white
    // Mode 04h: palette 0 (green, red, brown), then a blue background with intensity.
    setMode(0x04);
    call10(0x0b00, 0x0100);
    EXPECT_EQ(v.attrPalette[1], 0x12);
    EXPECT_EQ(v.attrPalette[3], 0x16);
    call10(0x0b00, 0x0001);
    EXPECT_EQ(v.attrPalette[0], 0x01);
    EXPECT_EQ(v.attrPalette[1], 0x02);
    call10(0x0b00, 0x0011);
    EXPECT_EQ(v.attrPalette[2], 0x14);
}

// Font information for a program that draws its own text: the font of each height
// and the mode's own height and rows.
TEST_F(Bios, FontInformationForEachHeight) {
    struct Case {
        uint8_t mode, font;
        const uint8_t* pointer;
        uint16_t height;
        uint8_t rows;
    };
    const Case cases[] = {
        {0x03, 0x02, pc::characterRom(14), 16, 24},
        {0x10, 0x01, pc::characterRom(14), 14, 24},
        {0x13, 0x03, pc::characterRom(8), 8, 24},
        {0x13, 0x04, pc::characterRom(8) + 128 * 8, 8, 24},
        {0x12, 0x06, pc::characterRom(), 16, 29},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.font));
        setMode(c.mode);
        Registers r;
        r.ax = 0x1130;
        r.bx = uint16_t(c.font << 8);
        int10(r);
        EXPECT_EQ(r.esPtr, c.pointer);
        EXPECT_EQ(r.cx, c.height);
        EXPECT_EQ(r.dl(), c.rows);
    }
    // The 8 x 8 A keeps its bar and its strokes.
    const uint8_t* a = pc::characterRom(8) + 'A' * 8;
    int bars = 0;
    for (int i = 0; i < 8; ++i) bars += a[i] >= 0xfc;
    EXPECT_GE(bars, 1);
}

// A program may write anything into the data area's row count, page and cursors; the
// BIOS keeps what it reads to what the mode has, so no service writes outside the
// screen's memory.
TEST_F(Bios, DataAreaValuesAreKeptToWhatTheModeHas) {
    struct Poke {
        const char* what;
        uint16_t offset;
        uint8_t value;
    };
    const Poke pokes[] = {
        {"rows", platform::bios::kBdaRows, 0xff},
        {"page", platform::bios::kBdaActivePage, 0xff},
        {"cursor row", platform::bios::kBdaCursorPos + 1, 0xff},
        {"cursor column", platform::bios::kBdaCursorPos, 0xff},
    };
    struct Call {
        const char* what;
        uint16_t ax, bx, cx, dx;
    };
    const Call calls[] = {
        {"scroll up", 0x0600, 0x0700, 0x0000, 0xffff},
        {"scroll down", 0x0701, 0x0700, 0x0000, 0xffff},
        {"write cells", 0x0941, 0x001e, 0xffff, 0},
        {"write characters", 0x0a42, 0x0000, 0xffff, 0},
        {"line feed", 0x0e0a, 0, 0, 0},
        {"teletype", 0x0e43, 0, 0, 0},
    };
    for (uint8_t mode : {0x03, 0x01, 0x07, 0x12, 0x13, 0x04}) {
        for (const Poke& p : pokes) {
            for (const Call& c : calls) {
                SCOPED_TRACE(testing::Message()
                             << std::hex << int(mode) << " " << p.what << " " << c.what);
                setMode(mode);
                pc::biosPoke(p.offset, p.value);
                const pc::VgaState before = pc::machine().vga;
                call10(c.ax, c.bx, c.cx, c.dx);
                for (int i = 0; i < 30; ++i) call10(0x0e0a);
                const pc::VgaState& after = pc::machine().vga;
                EXPECT_EQ(std::memcmp(before.latch, after.latch,
                                      sizeof before - offsetof(pc::VgaState, latch)),
                          0);
            }
        }
    }
}

TEST(Utf8, EachSequenceOrOneReplacementForABrokenOne) {
    struct Case {
        const char* what;
        std::string_view text;
        std::u32string expected;
    };
    const Case cases[] = {
        {"ASCII", "aZ", U"aZ"},
        {"two, three and four bytes", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",
         U"\u00e9\u20ac\U0001f600"},
        {"cut short at the end", "a\xe2\x82", U"a\ufffd"},
        // The byte that broke the sequence is read again on its own.
        {"broken by a lead byte", "\xc3\xc3\xa9", U"\ufffd\u00e9"},
        {"broken by ASCII",
         "\xe2\x82"
         "A",
         U"\ufffdA"},
    };
    for (const Case& c : cases) {
        std::u32string got;
        for (size_t i = 0; i < c.text.size();) got += pc::decodeUtf8(c.text, i);
        EXPECT_EQ(got, c.expected) << c.what;
    }
}

TEST_F(Bios, PaletteAndDacBlocks) {
    uint8_t map[17];
    for (int i = 0; i < 16; ++i) map[i] = uint8_t(i);
    map[16] = 4;
    call10(0x1002, 0, 0, 0, map);
    EXPECT_EQ(pc::machine().vga.attrPalette[6], 6);
    EXPECT_EQ(pc::machine().vga.attrPalette[15], 15);
    EXPECT_EQ(pc::machine().vga.overscan, 4);
    const uint8_t rgb[6] = {30, 30, 20, 63, 10, 0xff};
    call10(0x1012, 255, 2, 0, rgb);  // the second entry would be 256: not written
    EXPECT_EQ(pc::machine().vga.dac[255][0], 30);
    EXPECT_EQ(pc::machine().vga.dac[255][2], 20);
    EXPECT_EQ(pc::machine().vga.dac[0][0], 0);
    call10(0x1012, 3, 2, 0, rgb);
    EXPECT_EQ(pc::machine().vga.dac[4][0], 63);
    EXPECT_EQ(pc::machine().vga.dac[4][2], 0x3f);
}

TEST_F(Bios, ReadKeyWaitsUntilAKeyIsTyped) {
    testsupport::queueKeys({testsupport::extendedKey(0x3b), testsupport::keyWord('x')});
    Registers r;
    r.ax = 0x0000;
    int16(r);  // empty: the key-wait hook types the first queued key
    EXPECT_EQ(r.ax, 0x3b00);
    r.ax = 0x0000;
    int16(r);
    EXPECT_EQ(r.ax, 0x2d78);
    EXPECT_EQ(testsupport::keysLeft(), 0u);
}

// The first few empty polls in a row (the battle run's between two engagements, a
// key script's next key) return at once; after them a poll waits a little so a
// polling loop idles, and a key placed meanwhile ends the wait early.
TEST_F(Bios, PeekOnAnEmptyBufferWaitsOnlyALittle) {
    pc::setKeyWaitHook(nullptr);
    pc::notifyActivity();
    auto poll = [](Registers& r) {
        r.ax = 0x0100;
        auto start = std::chrono::steady_clock::now();
        int16(r);
        return std::chrono::steady_clock::now() - start;
    };
    Registers r;
    for (uint32_t i = 1; i <= pc::kPollsBeforeWaiting; ++i) {
        auto quick = poll(r);
        EXPECT_TRUE(r.zero);
        EXPECT_EQ(pc::emptyPollRun(), i);
        EXPECT_LT(quick, std::chrono::microseconds(500));
    }

    auto waiting = poll(r);
    EXPECT_TRUE(r.zero);
    EXPECT_EQ(pc::emptyPollRun(), pc::kPollsBeforeWaiting + 1);
    EXPECT_GE(waiting, std::chrono::microseconds(500));
    EXPECT_LT(waiting, std::chrono::milliseconds(50));

    // A read that waits sleeps in long slices, but a key placed by another thread
    // (or program) wakes it at once.
    std::thread typist([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        pc::keyboardPut(0x1c0d);
    });
    r.ax = 0x0000;
    auto start = std::chrono::steady_clock::now();
    int16(r);
    auto read = std::chrono::steady_clock::now() - start;
    typist.join();
    EXPECT_EQ(r.ax, 0x1c0d);
    EXPECT_LT(read, std::chrono::milliseconds(30));
    // Reading a key ends the run of empty polls.
    EXPECT_EQ(pc::emptyPollRun(), 0u);
}

}  // namespace
