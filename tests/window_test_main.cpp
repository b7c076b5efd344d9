// window-test: a small program on the virtual PC that shows what the window
// front-end must get right. It draws 16 bars through the graphics controller and
// the palette, waits for a key, shows a line on the text screen and ends on Esc.
#include <cstdio>
#include <cstring>

#include "platform/bios/bios.h"
#include "platform/dos/runtime.h"
#include "platform/host/program.h"
#include "platform/pc/io.h"

namespace {

// The DAC colours of the 16 attributes (6-bit components), none of them a default,
// so a picture that skips the DAC shows the wrong colours.
constexpr uint8_t kColours[16][3] = {
    {0, 63, 0},   {4, 59, 7},   {8, 55, 14},  {12, 51, 21}, {16, 47, 28}, {20, 43, 35},
    {24, 39, 42}, {28, 35, 49}, {32, 31, 56}, {36, 27, 63}, {40, 23, 6},  {44, 19, 13},
    {48, 15, 20}, {52, 11, 27}, {56, 7, 34},  {60, 3, 41},
};

// The border: a colour of its own, so that a picture cut at its edge shows.
constexpr uint8_t kBorder[3] = {10, 10, 40};

constexpr char kKeyLine[] = "koven window test: key received";

void writeExitFile() {
    if (FILE* f = std::fopen("exitprocs.ran", "w")) {
        std::fputs("ran\n", f);
        std::fclose(f);
    }
}

void setMode(uint8_t mode) {
    platform::bios::Registers r;
    r.ax = mode;
    platform::bios::int10(r);
}

uint16_t readKey() {
    platform::bios::Registers r;
    r.setAh(0x00);
    platform::bios::int16(r);
    return r.ax;
}

void drawBars() {
    using namespace platform::pc;
    portOutWord(0x3ce, 0x0f01);  // Enable Set/Reset: all four planes
    portOutWord(0x3ce, 0xff08);  // Bit Mask: every pixel of the byte
    for (int bar = 0; bar < 16; ++bar) {
        portOutWord(0x3ce, uint16_t(bar << 8 | 0x00));  // Set/Reset: the bar's colour
        for (int y = 0; y < 480; ++y) {
            for (int b = 0; b < 5; ++b) {
                uint16_t offset = uint16_t(y * 80 + bar * 5 + b);
                videoRead(offset);  // load the latches, as a read-modify-write does
                videoWrite(offset, 0xff);
            }
        }
    }
    portOutWord(0x3ce, 0x0001);
}

void setPalette() {
    uint8_t palette[17];
    for (int i = 0; i < 16; ++i) palette[i] = uint8_t(i);
    palette[16] = 16;  // overscan
    platform::bios::Registers r;
    r.ax = 0x1002;
    r.esPtr = palette;
    platform::bios::int10(r);
    platform::bios::Registers d;
    d.ax = 0x1012;
    d.bx = 0;
    d.cx = 16;
    d.esPtr = &kColours[0][0];
    platform::bios::int10(d);
    platform::bios::Registers b;
    b.ax = 0x1012;
    b.bx = 16;
    b.cx = 1;
    b.esPtr = kBorder;
    platform::bios::int10(b);
}

int windowTestMain() {
    platform::dos::addExitProc(writeExitFile);
    setMode(0x12);
    setPalette();
    drawBars();
    readKey();
    setMode(0x03);
    for (size_t i = 0; i < std::strlen(kKeyLine); ++i)
        platform::pc::textPokeWord(uint16_t(i * 2), uint16_t(0x0700 | uint8_t(kKeyLine[i])));
    while ((readKey() & 0xff) != 0x1b) {
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    platform::host::ProgramInfo info{"window-test",
                                     "shows the window front-end's colours and keys"};
    return platform::host::runProgram(argc, argv, info, windowTestMain);
}
