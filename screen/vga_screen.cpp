#include "screen/vga_screen.h"

#include "platform/bios/bios.h"
#include "platform/dos/console.h"
#include "platform/pc/data_area.h"
#include "platform/pc/io.h"
#include "platform/pc/vga_registers.h"

namespace screen {

namespace bios = platform::bios;

const uint8_t kScreenPalette[16][3] = {
    {0, 0, 0},    {30, 30, 20}, {35, 35, 25}, {40, 35, 25}, {45, 35, 25}, {10, 45, 45},
    {15, 35, 35}, {10, 10, 63}, {8, 50, 8},   {18, 18, 18}, {40, 40, 11}, {63, 10, 10},
    {22, 15, 15}, {63, 63, 63}, {63, 30, 30}, {50, 25, 50},
};

// Palette register n shows colour register n; the border (17th byte) is black.
const uint8_t kPaletteMap[17] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0};

const uint8_t* romFont = nullptr;

void enterGraphicsMode() {
    // Console output must go through the BIOS while text memory is not on screen.
    platform::dos::setDirectVideo(false);

    bios::Registers r;
    r.ax = 0x1130;
    r.bx = 0x0600;
    bios::int10(r);
    romFont = r.esPtr;

    r = bios::Registers{};
    r.ax = platform::pc::kGraphicsMode;  // AH 00h: set the mode in AL
    bios::int10(r);

    loadPalette(0, 16);

    r = bios::Registers{};
    r.ax = 0x1002;
    r.esPtr = kPaletteMap;
    bios::int10(r);

    // All drawing colours come from Set/Reset.
    platform::pc::portOutWord(platform::pc::kGcIndexPort,
                              uint16_t(0x0F00 | platform::pc::gc::kEnableSetReset));
}

void enterTextMode() {
    platform::dos::setDirectVideo(true);
    bios::Registers r;
    r.ax = platform::pc::kTextMode;
    bios::int10(r);
}

void loadPalette(uint16_t first, uint16_t count) {
    // The table has 16 entries; never let the BIOS read past it.
    if (count > 16) count = 16;
    bios::Registers r;
    r.ax = 0x1012;
    r.bx = first;
    r.cx = count;
    r.esPtr = &kScreenPalette[0][0];
    bios::int10(r);
}

}  // namespace screen
