// The hardware side of the BIOS: the data area at boot and the adapter's state
// after a mode set.
#include <algorithm>
#include <cstring>

#include "platform/pc/adapter.h"
#include "platform/pc/data_area.h"
#include "platform/pc/io.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/vga_registers.h"

namespace platform::pc {

namespace {

// The 16 text colours picked from the 64 EGA colours (6 is brown, 14h, not dark
// yellow; 8..15 the bright half, 38h..3Fh): the text modes and the 350- and 480-line
// modes.
constexpr uint8_t kDefaultPalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07,
                                         0x38, 0x39, 0x3a, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f};
// The 200-line modes read a palette value as a CGA colour (bit 4 the intensity).
constexpr uint8_t kCgaPalette[16] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                     0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
// Mode 04h/05h: black and the bright cyan, magenta and white of CGA palette 1.
constexpr uint8_t kCga4Palette[16] = {0x00, 0x13, 0x15, 0x17, 0x02, 0x04, 0x06, 0x07,
                                      0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
constexpr uint8_t kCga2Palette[16] = {0x00, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17,
                                      0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17, 0x17};
// Mode 07h: bit 3 is the video signal, bit 4 the intensity.
constexpr uint8_t kMonoPalette[16] = {0x00, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08, 0x08,
                                      0x10, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18, 0x18};
constexpr uint8_t kMono2Palette[16] = {0x00, 0x3f, 0x3f, 0x3f, 0x3f, 0x3f, 0x3f, 0x3f,
                                       0x3f, 0x3f, 0x3f, 0x3f, 0x3f, 0x3f, 0x3f, 0x3f};
constexpr uint8_t kIdentityPalette[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

constexpr VideoMode kModes[] = {
    // number kind               width height cols rows font page   pages planes
    {0x00, VideoKind::text, 360, 400, 40, 25, 16, 0x0800, 8, 0x0f},
    {0x01, VideoKind::text, 360, 400, 40, 25, 16, 0x0800, 8, 0x0f},
    {0x02, VideoKind::text, 720, 400, 80, 25, 16, 0x1000, 8, 0x0f},
    {0x03, VideoKind::text, 720, 400, 80, 25, 16, 0x1000, 8, 0x0f},
    {0x04, VideoKind::cga4, 320, 200, 40, 25, 8, 0x4000, 1, 0x0f},
    {0x05, VideoKind::cga4, 320, 200, 40, 25, 8, 0x4000, 1, 0x0f},
    {0x06, VideoKind::cga2, 640, 200, 80, 25, 8, 0x4000, 1, 0x0f},
    {0x07, VideoKind::text, 720, 400, 80, 25, 16, 0x1000, 8, 0x0f},
    {0x0d, VideoKind::planar, 320, 200, 40, 25, 8, 0x2000, 8, 0x0f},
    {0x0e, VideoKind::planar, 640, 200, 80, 25, 8, 0x4000, 4, 0x0f},
    {0x10, VideoKind::planar, 640, 350, 80, 25, 14, 0x8000, 2, 0x0f},
    {0x11, VideoKind::planar, 640, 480, 80, 30, 16, 0x9600, 1, 0x01},
    {0x12, VideoKind::planar, 640, 480, 80, 30, 16, 0x9600, 1, 0x0f},
    {0x13, VideoKind::chained, 320, 200, 40, 25, 8, 0xfa00, 1, 0x0f},
};

const uint8_t* paletteOf(const VideoMode& m) {
    switch (m.number) {
        case 0x04:
        case 0x05:
            return kCga4Palette;
        case 0x06:
            return kCga2Palette;
        case 0x07:
            return kMonoPalette;
        case 0x0d:
        case 0x0e:
            return kCgaPalette;
        case 0x11:
            return kMono2Palette;
        case 0x13:
            return kIdentityPalette;
        default:
            return kDefaultPalette;
    }
}

// The default DACs: the first 64 entries as the mode reads its palette values (EGA
// rgbRGB, CGA IRGB, or the monochrome signal), the rest the 256-colour default.
struct DacTable {
    uint8_t rgb[256][3];
};

enum class DacKind { ega, cga, mono, vga256 };

DacTable makeDac(DacKind kind) {
    DacTable t{};
    for (int i = 0; i < 64; ++i) {
        uint8_t* c = t.rgb[i];
        if (kind == DacKind::cga) {
            const int bright = i & 16 ? 21 : 0;
            c[0] = uint8_t((i & 4 ? 42 : 0) + bright);
            c[1] = uint8_t((i & 2 ? 42 : 0) + bright);
            c[2] = uint8_t((i & 1 ? 42 : 0) + bright);
            if ((i & 0x17) == 6) c[1] = 21;  // brown
        } else if (kind == DacKind::mono) {
            c[0] = c[1] = c[2] = uint8_t((i & 8 ? 42 : 0) + (i & 16 ? 21 : 0));
        } else {
            c[0] = uint8_t((i & 4 ? 42 : 0) + (i & 32 ? 21 : 0));
            c[1] = uint8_t((i & 2 ? 42 : 0) + (i & 16 ? 21 : 0));
            c[2] = uint8_t((i & 1 ? 42 : 0) + (i & 8 ? 21 : 0));
        }
    }
    // Mode 13h's own first 32: the 16 text colours, then a grey ramp.
    const bool vga256 = kind == DacKind::vga256;
    if (vga256) {
        const DacTable ega = makeDac(DacKind::ega);
        static const uint8_t grey[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                         28, 32, 36, 40, 45, 50, 56, 63};
        for (int i = 0; i < 16; ++i) {
            std::memcpy(t.rgb[i], ega.rgb[kDefaultPalette[i]], 3);
            t.rgb[16 + i][0] = t.rgb[16 + i][1] = t.rgb[16 + i][2] = grey[i];
        }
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
            if (index < 64 && !vga256) continue;  // those are the mode's 64 colours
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

const DacTable kEgaDac = makeDac(DacKind::ega);
const DacTable kCgaDac = makeDac(DacKind::cga);
const DacTable kMonoDac = makeDac(DacKind::mono);
const DacTable kVgaDac = makeDac(DacKind::vga256);

const DacTable& dacOf(const VideoMode& m) {
    if (m.number == 0x07) return kMonoDac;
    if (m.number == 0x13) return kVgaDac;
    if (m.height == 200) return kCgaDac;
    return kEgaDac;
}

}  // namespace

void resetDataArea() {
    biosPokeWord(kKbdStartPtr, kKbdBufferStart);
    biosPokeWord(kKbdEndPtr, kKbdBufferEnd);
    for (uint16_t o = kKbdBufferStart; o < kKbdBufferEnd; o += 2) biosPokeWord(o, 0);
    biosPokeWord(kKbdHead, kKbdBufferStart);
    biosPokeWord(kKbdTail, kKbdBufferStart);
    biosPoke(kBdaShiftFlags, 0);
    biosPoke(kBdaShiftFlags + 1, 0);
    // A diskette drive, 80 x 25 colour, no coprocessor.
    biosPokeWord(kBdaEquipment, 0x0021);
}

const VideoMode* findVideoMode(uint8_t mode) {
    for (const VideoMode& m : kModes)
        if (m.number == mode) return &m;
    return nullptr;
}

const VideoMode& currentVideoMode() {
    const VideoMode* m = findVideoMode(machine().vga.mode);
    return m ? *m : kModes[3];
}

bool setVideoMode(uint8_t mode, bool keepMemory) {
    const VideoMode* found = findVideoMode(mode);
    if (!found) return false;
    const VideoMode& info = *found;
    const bool text = info.kind == VideoKind::text;
    const bool cga = info.kind == VideoKind::cga4 || info.kind == VideoKind::cga2;
    MachineBlock& m = machine();
    VgaState& v = m.vga;
    if (!keepMemory) {
        // CGA's pixels live at B800h; the other modes leave the text screen blank.
        for (uint32_t o = 0; o < kTextMemorySize; o += 2) {
            m.text[o] = cga ? 0 : 0x20;
            m.text[o + 1] = cga ? 0 : 0x07;
        }
        std::memset(v.planes, 0, sizeof v.planes);
    }
    std::memset(v.latch, 0, sizeof v.latch);
    std::memset(v.gc, 0, sizeof v.gc);
    // Odd/even addressing in text, CGA's interleave, 13h's 256-colour shift.
    v.gc[gc::kGraphicsMode] = text                              ? 0x10
                              : info.kind == VideoKind::cga4    ? 0x30
                              : info.kind == VideoKind::chained ? 0x40
                                                                : 0x00;
    // The memory map: B000h for mode 07h, B800h for text and CGA, A000h for the rest.
    v.gc[gc::kMiscellaneous] = mode == 0x07 ? 0x0a : text ? 0x0e : cga ? 0x0f : 0x05;
    v.gc[gc::kColorDontCare] = 0x0f;
    v.gc[gc::kBitMask] = 0xff;
    v.gcIndex = 0;
    v.seq[seq::kReset] = 0x03;
    v.seq[seq::kClockingMode] = info.width == 320 || info.columns == 40 ? 0x09 : 0x01;
    v.seq[seq::kMapMask] = 0x0f;
    v.seq[seq::kCharacterMap] = 0x00;
    v.seq[seq::kMemoryMode] = text || cga ? 0x02 : info.kind == VideoKind::chained ? 0x0e : 0x06;
    v.seqIndex = 0;
    std::memcpy(v.attrPalette, paletteOf(info), sizeof v.attrPalette);
    v.overscan = 0;
    v.attrIndex = 0;
    v.attrFlipFlop = 0;
    std::memcpy(v.dac, dacOf(info).rgb, sizeof v.dac);
    v.dacWriteIndex = v.dacWriteComponent = v.dacReadIndex = v.dacReadComponent = 0;
    v.mode = mode;
    recomputeVgaMasks(v);

    biosPoke(kBdaVideoMode, mode);
    biosPokeWord(kBdaColumns, info.columns);
    biosPokeWord(kBdaPageSize, info.pageSize);
    biosPokeWord(kBdaPageStart, 0);
    for (int page = 0; page < 8; ++page) biosPokeWord(uint16_t(kBdaCursorPos + 2 * page), 0);
    biosPokeWord(kBdaCursorType, 0x0607);
    biosPoke(kBdaActivePage, 0);
    biosPokeWord(kBdaCrtcPort, mode == 0x07 ? 0x3b4 : 0x3d4);
    biosPoke(kBdaRows, uint8_t(info.rows - 1));
    biosPokeWord(kBdaCharHeight, info.charHeight);
    // The equipment word's initial video: 80 x 25 monochrome for mode 07h, else colour.
    biosPoke(kBdaEquipment,
             uint8_t((biosPeek(kBdaEquipment) & ~0x30) | (mode == 0x07 ? 0x30 : 0x20)));
    noteFrameChanged();
    return true;
}

int screenRows() {
    return std::clamp(biosPeek(kBdaRows) + 1, 1, int(currentVideoMode().rows));
}

int activePage() {
    return std::min(biosPeek(kBdaActivePage), uint8_t(currentVideoMode().pages - 1));
}

}  // namespace platform::pc
