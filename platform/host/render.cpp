#include "platform/host/render.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdio>

#include "platform/bios/bios.h"
#include "platform/host/modules.h"
#include "platform/host/png/png_module.h"
#include "platform/pc/adapter.h"
#include "platform/pc/charrom.h"
#include "platform/pc/cp437.h"

namespace platform::host {

namespace {

constexpr int kTextRows = 25, kCellHeight = 16;

// The PNG encoder is a module of its own (platform/host/png/): libpng and zlib cost
// every start of a program some 0.6 ms, and the children koven starts for every
// engagement never take a screenshot.
struct PngModule {
    decltype(&kovenPngWrite) write = nullptr;
    std::string error;  // why it could not be loaded
};

PngModule loadPngModule() {
    PngModule m;
    std::string path;
    void* handle = loadModule("libkoven-png.so", "the PNG module", path, m.error);
    if (!handle) return m;
    m.write = reinterpret_cast<decltype(&kovenPngWrite)>(dlsym(handle, "kovenPngWrite"));
    if (!m.write) m.error = "the PNG module " + path + " lacks its entry point";
    return m;
}

// spread[b] puts bit 7 - i of b into byte i as 0 or 1: eight pixels of one plane at
// once, so four lookups and three shifts give eight colour indexes.
struct SpreadTable {
    std::array<uint64_t, 256> v{};
    constexpr SpreadTable() {
        for (int b = 0; b < 256; ++b) {
            uint64_t x = 0;
            for (int i = 0; i < 8; ++i)
                if (b & (0x80 >> i)) x |= uint64_t(1) << (8 * i);
            v[size_t(b)] = x;
        }
    }
};
constexpr SpreadTable kSpread;

uint32_t dacColour(const pc::VgaState& vga, uint8_t index) {
    const uint8_t* c = vga.dac[index];
    return uint32_t(expandComponent(c[0] & 0x3f)) << 16 |
           uint32_t(expandComponent(c[1] & 0x3f)) << 8 | expandComponent(c[2] & 0x3f);
}

// The 16 attribute colours as RGB: palette register -> DAC.
std::array<uint32_t, 16> attributeColours(const pc::VgaState& vga) {
    std::array<uint32_t, 16> colours;
    for (int i = 0; i < 16; ++i) colours[size_t(i)] = dacColour(vga, vga.attrPalette[i] & 0x3f);
    return colours;
}

size_t textPageOffset(const pc::MachineBlock& m, const pc::VideoMode& mode) {
    return size_t(std::min<int>(m.bda[bios::kBdaActivePage], mode.pages - 1)) * mode.pageSize;
}

// The planes of a 16-colour mode (the planes the mode shows), a byte of each plane
// making eight pixels.
void renderPlanar(const pc::VgaState& vga, const pc::VideoMode& mode, Frame& frame) {
    std::array<uint32_t, 16> colours = attributeColours(vga);
    uint32_t* out = frame.pixels.data();
    const int bytes = mode.width / 8 * mode.height;
    const uint64_t shown = 0x0101010101010101ull * mode.planeMask;
    for (int offset = 0; offset < bytes; ++offset) {
        uint64_t indexes =
            kSpread.v[vga.planes[0][offset]] | kSpread.v[vga.planes[1][offset]] << 1 |
            kSpread.v[vga.planes[2][offset]] << 2 | kSpread.v[vga.planes[3][offset]] << 3;
        indexes &= shown;
        for (int i = 0; i < 8; ++i) out[i] = colours[(indexes >> (8 * i)) & 0x0f];
        out += 8;
    }
}

// CGA's two banks at B800h: even pixel rows from 0000h, odd ones from 2000h, 80 bytes
// a row, the leftmost pixel in the high bits.
void renderCga(const pc::MachineBlock& m, const pc::VideoMode& mode, Frame& frame) {
    std::array<uint32_t, 16> colours = attributeColours(m.vga);
    const int bits = mode.kind == pc::VideoKind::cga4 ? 2 : 1;
    const int perByte = 8 / bits, mask = (1 << bits) - 1;
    for (int y = 0; y < mode.height; ++y) {
        const uint8_t* row = m.text + (y & 1) * 0x2000 + (y >> 1) * 80;
        uint32_t* out = frame.pixels.data() + size_t(y) * size_t(frame.width);
        for (int x = 0; x < mode.width; ++x) {
            const int shift = 8 - bits * (x % perByte + 1);
            out[x] = colours[(row[x / perByte] >> shift) & mask];
        }
    }
}

// Mode 13h: a byte a pixel through the DAC, pixel x of a row in plane x & 3.
void renderChained(const pc::VgaState& vga, const pc::VideoMode& mode, Frame& frame) {
    for (int y = 0; y < mode.height; ++y) {
        uint32_t* out = frame.pixels.data() + size_t(y) * size_t(frame.width);
        for (int x = 0; x < mode.width; ++x)
            out[x] = dacColour(vga, vga.planes[x & 3][y * (mode.width / 4) + x / 4]);
    }
}

// Text in cells of 9 x 16, the page the data area names.
void renderText(const pc::MachineBlock& m, const pc::VideoMode& mode, Frame& frame) {
    std::array<uint32_t, 16> colours = attributeColours(m.vga);
    const uint8_t* rom = pc::characterRom();
    const int columns = mode.columns, cellWidth = frame.width / columns;
    const uint8_t* cells = m.text + textPageOffset(m, mode);
    for (int row = 0; row < kTextRows; ++row) {
        for (int column = 0; column < columns; ++column) {
            uint8_t ch = cells[(row * columns + column) * 2];
            uint8_t attr = cells[(row * columns + column) * 2 + 1];
            uint32_t fg = colours[attr & 0x0f];
            uint32_t bg = colours[(attr >> 4) & 0x07];
            // The line-drawing characters reach into the ninth column so boxes join.
            bool lineGraphic = ch >= 0xc0 && ch <= 0xdf;
            const uint8_t* glyph = rom + ch * pc::kCharHeight;
            for (int y = 0; y < kCellHeight; ++y) {
                uint8_t bits = glyph[y];
                uint32_t* out = frame.pixels.data() +
                                size_t(row * kCellHeight + y) * size_t(frame.width) +
                                size_t(column * cellWidth);
                for (int x = 0; x < 8; ++x) out[x] = (bits & (0x80 >> x)) ? fg : bg;
                if (cellWidth == 9) out[8] = (lineGraphic && (bits & 1)) ? fg : bg;
            }
        }
    }
}

}  // namespace

void renderFrame(const pc::MachineBlock& m, Frame& frame) {
    const pc::VideoMode* found = pc::findVideoMode(m.vga.mode);
    const pc::VideoMode& mode = found ? *found : *pc::findVideoMode(pc::kTextMode);
    frame.width = mode.width;
    frame.height = mode.height;
    frame.pixels.resize(size_t(frame.width) * size_t(frame.height));
    frame.overscan = dacColour(m.vga, m.vga.overscan);
    switch (mode.kind) {
        case pc::VideoKind::text:
            renderText(m, mode, frame);
            break;
        case pc::VideoKind::cga4:
        case pc::VideoKind::cga2:
            renderCga(m, mode, frame);
            break;
        case pc::VideoKind::planar:
            renderPlanar(m.vga, mode, frame);
            break;
        case pc::VideoKind::chained:
            renderChained(m.vga, mode, frame);
            break;
    }
}

bool savePng(const Frame& frame, const std::string& path, std::string& why) {
    if (frame.width <= 0 || frame.height <= 0 ||
        frame.pixels.size() < size_t(frame.width) * size_t(frame.height)) {
        why = "the picture is empty";
        return false;
    }
    // Loaded at the first screenshot, by whichever thread takes it first.
    static const PngModule module = loadPngModule();
    if (!module.write) {
        why = module.error;
        return false;
    }
    char reason[256] = "";
    if (module.write(frame.pixels.data(), frame.width, frame.height, path.c_str(), reason,
                     sizeof reason))
        return true;
    why = reason;
    return false;
}

bool savePng(const Frame& frame, const std::string& path) {
    std::string why;
    return savePng(frame, path, why);
}

std::string textScreenDump(const pc::MachineBlock& m) {
    const pc::VideoMode* found = pc::findVideoMode(m.vga.mode);
    const pc::VideoMode& mode =
        found && found->kind == pc::VideoKind::text ? *found : *pc::findVideoMode(pc::kTextMode);
    const int columns = mode.columns;
    const uint8_t* cells = m.text + textPageOffset(m, mode);
    std::string out;
    out.reserve(size_t(kTextRows) * size_t(columns + 1));
    for (int row = 0; row < kTextRows; ++row) {
        std::string line(size_t(columns), ' ');
        for (int column = 0; column < columns; ++column)
            line[size_t(column)] = char(cells[(row * columns + column) * 2]);
        out += pc::cp437ToUtf8(line);
        out += '\n';
    }
    return out;
}

void drawBanner(Frame& frame, const std::string& text) {
    constexpr int kPad = 4;
    const int columns = frame.width / 8 - 2;
    if (columns <= 3 || frame.height < kCellHeight + 2 * kPad) return;
    // UTF-8 (a path) to the adapter's characters; what it lacks shows as "?".
    std::string shown;
    for (size_t i = 0; i < text.size();) {
        const uint8_t c = pc::unicodeToCp437(pc::decodeUtf8(text, i));
        shown += char(c >= 0x20 ? c : '?');
    }
    if (int(shown.size()) > columns)
        shown = "..." + shown.substr(shown.size() - size_t(columns - 3));
    const int top = frame.height - kCellHeight - 2 * kPad;
    for (int y = top; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            frame.pixels[size_t(y) * size_t(frame.width) + size_t(x)] = 0;
    const uint8_t* rom = pc::characterRom();
    for (size_t k = 0; k < shown.size(); ++k) {
        const uint8_t* glyph = rom + kCellHeight * uint8_t(shown[k]);
        for (int r = 0; r < kCellHeight; ++r)
            for (int b = 0; b < 8; ++b)
                if (glyph[r] & (0x80 >> b))
                    frame.pixels[size_t(top + kPad + r) * size_t(frame.width) + 8 + 8 * k +
                                 size_t(b)] = 0xffffff;
    }
}

}  // namespace platform::host
