// The hardware side of the BIOS: the data area at boot and the adapter's state
// after a mode set.
#include <cstring>

#include "platform/pc/adapter.h"
#include "platform/pc/data_area.h"
#include "platform/pc/io.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/vga_registers.h"

namespace platform::pc {

namespace {

// Palette registers of both modes: the 16 text colours picked from the 64 EGA
// colours (6 is brown, 14h, not dark yellow; 8..15 the bright half, 38h..3Fh).
constexpr uint8_t kDefaultPalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                         0x38, 0x39, 0x3a, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f};

// The default 256-colour DAC: the 64 EGA colours (bits 0..2 give 2/3 of blue, green
// and red, bits 3..5 another 1/3), then, as the 256-colour default has them from 64
// on, the rest of its hue wheel and black.
struct DacTable {
    uint8_t rgb[256][3];
};

DacTable makeDefaultDac() {
    DacTable t{};
    for (int i = 0; i < 64; ++i) {
        t.rgb[i][0] = uint8_t((i & 4 ? 42 : 0) + (i & 32 ? 21 : 0));
        t.rgb[i][1] = uint8_t((i & 2 ? 42 : 0) + (i & 16 ? 21 : 0));
        t.rgb[i][2] = uint8_t((i & 1 ? 42 : 0) + (i & 8 ? 21 : 0));
    }
    // The 256-colour default from entry 32: nine rings of 24 hues (three intensities
    // times three saturations), each ring going blue, magenta, red, yellow, green,
    // cyan; entry k of a ring uses five levels from the ring's low to high value.
    static const uint8_t levels[9][5] = {
        {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
    };
    for (int ring = 0; ring < 9; ++ring) {
        const uint8_t* l = levels[ring];
        for (int k = 0; k < 24; ++k) {
            int index = 32 + ring * 24 + k;
            if (index < 64) continue;  // those are the EGA colours here
            int phase = k / 4, step = k % 4;
            uint8_t up = l[step], down = l[4 - step], hi = l[4], lo = l[0];
            uint8_t r = lo, g = lo, b = lo;
            switch (phase) {
                case 0:
                    r = up, b = hi;
                    break;  // blue to magenta
                case 1:
                    r = hi, b = down;
                    break;  // magenta to red
                case 2:
                    r = hi, g = up;
                    break;  // red to yellow
                case 3:
                    g = hi, r = down;
                    break;  // yellow to green
                case 4:
                    g = hi, b = up;
                    break;  // green to cyan
                default:
                    b = hi, g = down;
                    break;  // cyan to blue
            }
            t.rgb[index][0] = r;
            t.rgb[index][1] = g;
            t.rgb[index][2] = b;
        }
    }
    return t;  // 248..255 stay black
}

const DacTable kDefaultDac = makeDefaultDac();

}  // namespace

void resetDataArea() {
    biosPokeWord(kKbdStartPtr, kKbdBufferStart);
    biosPokeWord(kKbdEndPtr, kKbdBufferEnd);
    for (uint16_t o = kKbdBufferStart; o < kKbdBufferEnd; o += 2) biosPokeWord(o, 0);
    biosPokeWord(kKbdHead, kKbdBufferStart);
    biosPokeWord(kKbdTail, kKbdBufferStart);
    biosPoke(kBdaShiftFlags, 0);
    biosPoke(kBdaShiftFlags + 1, 0);
}

void setVideoMode(uint8_t mode, bool keepMemory) {
    if (mode != kTextMode && mode != kGraphicsMode) return;
    MachineBlock& m = machine();
    VgaState& v = m.vga;
    if (!keepMemory) {
        for (uint32_t o = 0; o < kTextMemorySize; o += 2) {
            m.text[o] = 0x20;
            m.text[o + 1] = 0x07;
        }
        std::memset(v.planes, 0, sizeof v.planes);
    }
    std::memset(v.latch, 0, sizeof v.latch);
    std::memset(v.gc, 0, sizeof v.gc);
    v.gc[gc::kGraphicsMode] = mode == kTextMode ? 0x10 : 0x00;  // odd/even addressing in text
    v.gc[gc::kMiscellaneous] =
        mode == kTextMode ? 0x0e : 0x05;  // memory map B800h / A000h, graphics
    v.gc[gc::kColorDontCare] = 0x0f;
    v.gc[gc::kBitMask] = 0xff;
    v.gcIndex = 0;
    v.seq[seq::kReset] = 0x03;
    v.seq[seq::kClockingMode] = 0x01;
    v.seq[seq::kMapMask] = 0x0f;
    v.seq[seq::kCharacterMap] = 0x00;
    v.seq[seq::kMemoryMode] = mode == kTextMode ? 0x02 : 0x06;
    v.seqIndex = 0;
    std::memcpy(v.attrPalette, kDefaultPalette, sizeof v.attrPalette);
    v.overscan = 0;
    v.attrIndex = 0;
    v.attrFlipFlop = 0;
    std::memcpy(v.dac, kDefaultDac.rgb, sizeof v.dac);
    v.dacWriteIndex = v.dacWriteComponent = v.dacReadIndex = v.dacReadComponent = 0;
    v.mode = mode;
    recomputeVgaMasks(v);

    bool text = mode == kTextMode;
    biosPoke(kBdaVideoMode, mode);
    biosPokeWord(kBdaColumns, 80);
    biosPokeWord(kBdaPageSize, text ? 0x1000 : 0x9600);
    biosPokeWord(kBdaPageStart, 0);
    for (int page = 0; page < 8; ++page) biosPokeWord(uint16_t(kBdaCursorPos + 2 * page), 0);
    biosPokeWord(kBdaCursorType, 0x0607);
    biosPoke(kBdaActivePage, 0);
    biosPokeWord(kBdaCrtcPort, 0x3d4);
    biosPoke(kBdaRows, uint8_t(text ? 24 : 29));
    biosPokeWord(kBdaCharHeight, 16);
    m.frameGeneration.fetch_add(1, std::memory_order_relaxed);
}

int screenRows() {
    return biosPeek(kBdaRows) + 1;
}

}  // namespace platform::pc
