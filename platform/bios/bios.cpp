// The video BIOS (int 10h) and the keyboard BIOS (int 16h). The BIOS works on the
// machine directly, without the access costs of a program: the viewer watcher
// calls it from the timer tick, which must not sleep.
#include "platform/bios/bios.h"

#include <time.h>

#include <algorithm>
#include <cstring>

#include "platform/pc/adapter.h"
#include "platform/pc/charrom.h"
#include "platform/pc/clock.h"
#include "platform/pc/cost.h"
#include "platform/pc/io.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/runstate.h"
#include "platform/pc/timer.h"

namespace platform::bios {

namespace pc = platform::pc;

namespace {

const pc::VideoMode& mode() {
    return pc::currentVideoMode();
}

bool graphicsMode() {
    return mode().kind != pc::VideoKind::text;
}

int columns() {
    return mode().columns;
}

void bumpFrame() {
    pc::noteFrameChanged();
}

uint16_t cursorOf(int page) {
    return pc::biosPeekWord(uint16_t(kBdaCursorPos + 2 * (page & 7)));
}

void setCursor(int page, int row, int column) {
    pc::biosPokeWord(uint16_t(kBdaCursorPos + 2 * (page & 7)), uint16_t(row << 8 | column));
}

// The cursor of a page, kept on the screen whatever a program wrote in the data area.
void cursorPlace(int page, int& row, int& column) {
    const uint16_t pos = cursorOf(page);
    row = std::min(pos >> 8, pc::screenRows() - 1);
    column = std::min(pos & 0xff, columns() - 1);
}

// Text cells of a page, bounds-checked.
uint8_t* textCell(int page, int row, int column) {
    const pc::VideoMode& m = mode();
    if (page >= m.pages || row >= m.rows || column >= m.columns) return nullptr;
    uint32_t offset = uint32_t(page) * m.pageSize + uint32_t(row * m.columns + column) * 2;
    return offset + 1 < pc::kTextMemorySize ? pc::machine().text + offset : nullptr;
}

// The pixel rows of a graphics mode: each plane's bytes of one row (one "plane" for
// the CGA modes, whose pixels share a byte).
struct PixelRows {
    const pc::VideoMode& m;
    int page;
    int planes() const { return m.kind == pc::VideoKind::planar || chained() ? 4 : 1; }
    bool chained() const { return m.kind == pc::VideoKind::chained; }
    int pixelsPerByte() const { return m.kind == pc::VideoKind::cga4 || chained() ? 4 : 8; }
    int bytesPerRow() const { return m.width / pixelsPerByte(); }
    uint8_t* row(int plane, int y) const {
        pc::MachineBlock& mb = pc::machine();
        if (m.kind == pc::VideoKind::cga4 || m.kind == pc::VideoKind::cga2)
            return mb.text + (y & 1) * 0x2000 + (y >> 1) * 80;
        const uint32_t at = uint32_t(page) * m.pageSize + uint32_t(y * bytesPerRow());
        return at + uint32_t(bytesPerRow()) <= pc::kPlaneSize ? mb.vga.planes[plane] + at : nullptr;
    }
    // A byte of the plane that is all pixels of the colour.
    uint8_t fill(int plane, uint8_t colour) const {
        switch (m.kind) {
            case pc::VideoKind::cga4:
                return uint8_t((colour & 3) * 0x55);
            case pc::VideoKind::cga2:
                return colour & 1 ? 0xff : 0x00;
            case pc::VideoKind::chained:
                return colour;
            default:
                return colour & (1 << plane) ? 0xff : 0x00;
        }
    }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < m.width && y < m.height; }

    uint8_t read(int x, int y) const {
        if (!inside(x, y)) return 0;
        if (chained()) {
            const uint8_t* r = row(x & 3, y);
            return r ? r[x / 4] : 0;
        }
        if (m.kind != pc::VideoKind::planar) {
            const int bits = 8 / pixelsPerByte(), shift = 8 - bits * (x % pixelsPerByte() + 1);
            return uint8_t((row(0, y)[x / pixelsPerByte()] >> shift) & ((1 << bits) - 1));
        }
        uint8_t colour = 0;
        for (int p = 0; p < 4; ++p) {
            const uint8_t* r = row(p, y);
            if (r && (r[x / 8] & (0x80 >> (x & 7)))) colour |= uint8_t(1 << p);
        }
        return colour;
    }
    // Bit 7 of the colour combines it by XOR (not in 13h, where it is a colour bit).
    void write(int x, int y, uint8_t colour) const {
        if (!inside(x, y)) return;
        if (chained()) {
            if (uint8_t* r = row(x & 3, y)) r[x / 4] = colour;
            return;
        }
        const bool xorMode = colour & 0x80;
        if (m.kind != pc::VideoKind::planar) {
            const int bits = 8 / pixelsPerByte(), shift = 8 - bits * (x % pixelsPerByte() + 1);
            const uint8_t mask = uint8_t(((1 << bits) - 1) << shift);
            uint8_t& b = row(0, y)[x / pixelsPerByte()];
            const uint8_t v = uint8_t((colour << shift) & mask);
            b = xorMode ? uint8_t(b ^ v) : uint8_t((b & ~mask) | v);
            return;
        }
        const uint8_t bit = uint8_t(0x80 >> (x & 7));
        for (int p = 0; p < 4; ++p) {
            uint8_t* r = row(p, y);
            if (!r) return;
            uint8_t& b = r[x / 8];
            if (xorMode)
                b = colour & (1 << p) ? uint8_t(b ^ bit) : b;
            else
                b = colour & (1 << p) ? uint8_t(b | bit) : uint8_t(b & ~bit);
        }
    }
    // Pixel row y from x0 for n character columns: copied from row from, or filled.
    void copyRow(int y, int from, int column, int n) const {
        const int perChar = 8 / pixelsPerByte();
        for (int p = 0; p < planes(); ++p) {
            uint8_t *to = row(p, y), *src = row(p, from);
            if (to && src)
                std::memmove(to + column * perChar, src + column * perChar,
                             size_t(n) * size_t(perChar));
        }
    }
    void fillRow(int y, int column, int n, uint8_t colour) const {
        const int perChar = 8 / pixelsPerByte();
        for (int p = 0; p < planes(); ++p)
            if (uint8_t* to = row(p, y))
                std::memset(to + column * perChar, fill(p, colour), size_t(n) * size_t(perChar));
    }
};

PixelRows pixels() {
    return PixelRows{mode(), pc::activePage()};
}

// The glyph in the colour, the rest of the cell 0; bit 7 of the colour combines the
// glyph by XOR instead (not in 13h).
void drawGlyph(int row, int column, uint8_t c, uint8_t colour) {
    const PixelRows px = pixels();
    const int height = px.m.charHeight;
    const uint8_t* glyph = pc::characterRom(height) + c * height;
    const bool xorMode = colour & 0x80 && !px.chained();
    for (int r = 0; r < height; ++r) {
        const int y = row * height + r;
        if (px.m.kind == pc::VideoKind::planar) {
            // A byte of each plane: the fast path of the 16-colour modes.
            for (int p = 0; p < 4; ++p) {
                uint8_t* line = px.row(p, y);
                if (!line || column >= px.bytesPerRow()) return;
                const uint8_t bits = colour & (1 << p) ? glyph[r] : 0;
                line[column] = xorMode ? uint8_t(line[column] ^ bits) : bits;
            }
            continue;
        }
        for (int i = 0; i < 8; ++i) {
            const bool on = glyph[r] & (0x80 >> i);
            if (xorMode) {
                if (on) px.write(column * 8 + i, y, colour);
            } else {
                px.write(column * 8 + i, y, on ? colour : 0);
            }
        }
    }
    bumpFrame();
}

// Scrolls the window of character rows top..bottom, columns left..right of the active
// page by n rows (up when up, else down), filling with blanks of the attribute (in
// graphics: pixels of that colour); n 0 clears the window.
void scrollWindow(bool up, int n, uint8_t attr, int top, int left, int bottom, int right) {
    const int page = pc::activePage();
    bottom = std::min(bottom, pc::screenRows() - 1);
    right = std::min(right, columns() - 1);
    if (top > bottom || left > right) return;
    const int height = bottom - top + 1;
    if (n == 0 || n > height) n = height;
    const int width = right - left + 1;
    const PixelRows px = pixels();
    const int ch = px.m.charHeight;
    for (int i = 0; i < height; ++i) {
        const int row = up ? top + i : bottom - i;
        const int from = up ? row + n : row - n;
        const bool move = (up && from <= bottom) || (!up && from >= top);
        if (graphicsMode()) {
            for (int y = 0; y < ch; ++y) {
                if (move)
                    px.copyRow(row * ch + y, from * ch + y, left, width);
                else
                    px.fillRow(row * ch + y, left, width, attr);
            }
            continue;
        }
        uint8_t* to = textCell(page, row, left);
        if (!to) continue;
        if (move) {
            std::memmove(to, textCell(page, from, left), size_t(width) * 2);
        } else {
            for (int c = 0; c < width; ++c) {
                to[2 * c] = 0x20;
                to[2 * c + 1] = attr;
            }
        }
    }
    bumpFrame();
}

void teletype(uint8_t c, uint8_t colour) {
    const bool graphics = graphicsMode();
    const int page = pc::activePage();
    const int rows = pc::screenRows(), cols = columns();
    int row, column;
    cursorPlace(page, row, column);
    switch (c) {
        case 7:
            // The beep; the front-end plays it.
            pc::machine().speaker.beepRequests.fetch_add(1, std::memory_order_relaxed);
            return;
        case 8:
            if (column > 0) --column;
            break;
        case 13:
            column = 0;
            break;
        case 10:
            ++row;
            break;
        default:
            if (graphics) {
                drawGlyph(row, column, c, colour);
            } else if (uint8_t* cell = textCell(page, row, column)) {
                cell[0] = c;  // the cell keeps its attribute
                bumpFrame();
            }
            if (++column == cols) {
                column = 0;
                ++row;
            }
            break;
    }
    if (row >= rows) {
        scrollWindow(true, 1, graphics ? 0 : 0x07, 0, 0, rows - 1, cols - 1);
        row = rows - 1;
    }
    setCursor(page, row, column);
}

void setPaletteRegisters(const uint8_t* table) {
    if (!table) return;
    pc::VgaState& v = pc::machine().vga;
    for (int i = 0; i < 16; ++i) v.attrPalette[i] = table[i] & 0x3f;
    v.overscan = table[16];
    bumpFrame();
}

void setDacBlock(uint16_t first, uint16_t count, const uint8_t* table) {
    if (!table) return;
    pc::VgaState& v = pc::machine().vga;
    for (uint32_t i = 0; i < count && first + i < 256; ++i)
        for (int k = 0; k < 3; ++k) v.dac[first + i][k] = table[3 * i + k] & 0x3f;
    bumpFrame();
}

// The key at the head, or false when the buffer is empty.
bool peekKey(uint16_t& word) {
    uint16_t head = pc::biosPeekWord(pc::kKbdHead);
    if (head == pc::biosPeekWord(pc::kKbdTail)) return false;
    word = pc::biosPeekWord(head);
    return true;
}

uint16_t takeKey() {
    uint16_t head = pc::biosPeekWord(pc::kKbdHead);
    uint16_t word = pc::biosPeekWord(head);
    pc::biosPokeWord(pc::kKbdHead, pc::nextKeySlot(head));
    pc::notifyActivity();
    return word;
}

// Writes a character count times from the cursor of the page, without moving it;
// attr < 0 keeps each cell's attribute (in graphics the colour is always given).
void writeCells(int page, uint8_t c, int attr, int count) {
    if (page >= mode().pages) return;
    int row, column;
    cursorPlace(page, row, column);
    if (graphicsMode()) {
        for (int i = 0; i < count && column + i < columns(); ++i)
            drawGlyph(row, column + i, c, uint8_t(attr < 0 ? 15 : attr));
        return;
    }
    for (int i = 0; i < count; ++i, ++column) {
        if (column >= columns()) {
            column = 0;
            ++row;
        }
        uint8_t* cell = row < pc::screenRows() ? textCell(page, row, column) : nullptr;
        if (!cell) break;
        cell[0] = c;
        if (attr >= 0) cell[1] = uint8_t(attr);
    }
    bumpFrame();
}

// CGA's colour select (int 10h 0Bh) on the palette registers: BH 0 sets the
// background (the border in text) and the intensity of the three colours, BH 1 picks
// palette 0 (green, red, brown) or 1 (cyan, magenta, white).
void setCgaPalette(uint8_t which, uint8_t value) {
    pc::VgaState& v = pc::machine().vga;
    const uint8_t colour = uint8_t((value & 7) | (value & 8 ? 0x10 : 0));
    if (which == 0) {
        if (!graphicsMode()) {
            v.overscan = colour;
        } else {
            v.attrPalette[0] = colour;
            if (mode().kind == pc::VideoKind::cga4)
                for (int i = 1; i < 4; ++i)
                    v.attrPalette[i] = uint8_t((v.attrPalette[i] & 0x0f) | (value & 0x10));
        }
    } else if (which == 1 && mode().kind == pc::VideoKind::cga4) {
        for (int i = 1; i < 4; ++i)
            v.attrPalette[i] = uint8_t((v.attrPalette[1] & 0x10) | (2 * i + (value & 1)));
    }
    bumpFrame();
}

// The palette calls of int 10h 10h: single registers, the border, the DAC.
void paletteCall(Registers& r) {
    pc::VgaState& v = pc::machine().vga;
    switch (r.al()) {
        case 0x00:
            if (r.bl() < 16)
                v.attrPalette[r.bl()] = r.bh() & 0x3f;
            else if (r.bl() == 0x11)
                v.overscan = r.bh();
            break;
        case 0x01:
            v.overscan = r.bh();
            break;
        case 0x02:
            setPaletteRegisters(r.esPtr);
            break;
        case 0x07:
            if (r.bl() < 16) r.bx = uint16_t((r.bx & 0x00ff) | v.attrPalette[r.bl()] << 8);
            break;
        case 0x08:
            r.bx = uint16_t((r.bx & 0x00ff) | v.overscan << 8);
            break;
        case 0x09:
            if (r.esOut) {
                std::memcpy(r.esOut, v.attrPalette, 16);
                r.esOut[16] = v.overscan;
            }
            break;
        case 0x10:
            v.dac[r.bx & 0xff][0] = r.dh() & 0x3f;
            v.dac[r.bx & 0xff][1] = uint8_t(r.cx >> 8) & 0x3f;
            v.dac[r.bx & 0xff][2] = uint8_t(r.cx) & 0x3f;
            break;
        case 0x12:
            setDacBlock(r.bx, r.cx, r.esPtr);
            break;
        case 0x15:
            r.dx = uint16_t((r.dx & 0x00ff) | v.dac[r.bx & 0xff][0] << 8);
            r.cx = uint16_t(v.dac[r.bx & 0xff][1] << 8 | v.dac[r.bx & 0xff][2]);
            break;
        case 0x17:
            for (uint32_t i = 0; r.esOut && i < r.cx && r.bx + i < 256; ++i)
                std::memcpy(r.esOut + 3 * i, v.dac[r.bx + i], 3);
            break;
        default:
            return;
    }
    bumpFrame();
}

// Int 10h 1130h: a font's pointer (ES:BP), the current height (CX) and rows - 1 (DL).
// BH 00h: the upper half of the 8 x 8 font (int 1Fh), 01h: the current mode's font
// (int 43h), 02h: 8 x 14, 03h: 8 x 8, 04h: its upper half, 06h: 8 x 16.
void fontInformation(Registers& r) {
    switch (r.bh()) {
        case 0x00:
        case 0x04:
            r.esPtr = pc::characterRom(8) + 128 * 8;
            break;
        case 0x01:
            r.esPtr = pc::characterRom(mode().charHeight);
            break;
        case 0x02:
            r.esPtr = pc::characterRom(14);
            break;
        case 0x03:
            r.esPtr = pc::characterRom(8);
            break;
        case 0x06:
            r.esPtr = pc::characterRom(16);
            break;
        default:
            return;
    }
    r.bp = 0;
    r.cx = mode().charHeight;
    r.dx = uint16_t((r.dx & 0xff00) | (pc::screenRows() - 1));
}

// Int 10h 0Ch/0Dh: writes (with AL's bit 7, XOR) or reads the pixel at CX, DX of
// page BH; nothing in text.
void pixelCall(Registers& r) {
    if (!graphicsMode()) return;
    const PixelRows px{mode(), std::min<int>(r.bh(), mode().pages - 1)};
    if (r.ah() == 0x0d) {
        r.setAl(px.read(r.cx, r.dx));
        return;
    }
    px.write(r.cx, r.dx, r.al());
    bumpFrame();
}

// Int 10h 13h: CX characters of ES:BP at row DH, column DL of page BH; AL bit 1:
// the string alternates characters and attributes; bit 0: the cursor moves.
void writeString(Registers& r) {
    if (r.esPtr == nullptr || r.bh() >= mode().pages) return;
    const int page = r.bh();
    const uint16_t saved = cursorOf(page);
    setCursor(page, r.dh(), r.dl());
    const bool withAttrs = r.al() & 2;
    const int rows = pc::screenRows();
    for (int i = 0; i < r.cx; ++i) {
        const uint8_t c = r.esPtr[withAttrs ? 2 * i : i];
        const uint8_t a = withAttrs ? r.esPtr[2 * i + 1] : r.bl();
        if (c == 7 || c == 8 || c == 10 || c == 13) {
            teletype(c, a);
            continue;
        }
        writeCells(page, c, a, 1);
        int row, column;
        cursorPlace(page, row, column);
        if (++column >= columns()) {
            column = 0;
            if (++row >= rows) {
                scrollWindow(true, 1, 0x07, 0, 0, rows - 1, columns() - 1);
                row = rows - 1;
            }
        }
        setCursor(page, row, column);
    }
    if (!(r.al() & 1)) setCursor(page, saved >> 8, saved & 0xff);
}

// A read that waits sleeps until a key is placed (checking for an orderly end now
// and then); a poll waits until a key is placed or the next tick, so a polling loop
// never burns a core. Either wakes as soon as any program on the machine places a key.
bool awaitKey(uint16_t& word, bool poll) {
    uint32_t seen = pc::keyEventCount();
    if (peekKey(word)) return true;
    if (poll)
        pc::waitForKeyOrTick(seen);
    else
        pc::waitForKey(seen);
    return peekKey(word);
}

}  // namespace

// One case per function of int 10h. NOLINTNEXTLINE(readability-function-size)
void int10(Registers& r) {
    switch (r.ah()) {
        case 0x00:
            pc::setVideoMode(r.al() & 0x7f, r.al() & 0x80);
            break;
        case 0x01:
            pc::biosPokeWord(kBdaCursorType, r.cx);  // the cursor's shape, kept for the program
            break;
        case 0x02:
            if (r.bh() < 8) setCursor(r.bh(), r.dh(), r.dl());
            break;
        case 0x03:
            if (r.bh() < 8) {
                r.dx = cursorOf(r.bh());
                r.cx = pc::biosPeekWord(kBdaCursorType);
            }
            break;
        case 0x05:
            if (r.al() < mode().pages) {
                pc::biosPoke(kBdaActivePage, r.al());
                pc::biosPokeWord(pc::kBdaPageStart, uint16_t(r.al() * mode().pageSize));
                bumpFrame();
            }
            break;
        case 0x06:
        case 0x07:
            scrollWindow(r.ah() == 0x06, r.al(), r.bh(), r.cx >> 8, r.cx & 0xff, r.dh(), r.dl());
            break;
        case 0x08: {
            // No character recognition in graphics: only the text pages are read.
            const uint16_t pos = cursorOf(r.bh());
            uint8_t* cell = nullptr;
            if (r.bh() < 8 && !graphicsMode() && (pos >> 8) < pc::screenRows())
                cell = textCell(r.bh(), pos >> 8, pos & 0xff);
            r.carry = cell == nullptr;
            if (cell) r.ax = uint16_t(cell[1] << 8 | cell[0]);
            break;
        }
        case 0x09:
        case 0x0a:
            writeCells(r.bh(), r.al(), r.ah() == 0x09 || graphicsMode() ? r.bl() : -1, r.cx);
            break;
        case 0x0b:
            setCgaPalette(r.bh(), r.bl());
            break;
        case 0x0c:
        case 0x0d:
            pixelCall(r);
            break;
        case 0x0e:
            teletype(r.al(), r.bl());
            break;
        case 0x0f:
            r.ax = uint16_t(columns() << 8 | pc::machine().vga.mode);
            r.bx = uint16_t((r.bx & 0x00ff) | pc::activePage() << 8);
            break;
        case 0x10:
            paletteCall(r);
            break;
        case 0x11:
            if (r.al() == 0x30) fontInformation(r);
            break;
        case 0x12:
            if (r.bl() == 0x10) r.bx = 0x0003;  // colour, 256 KiB
            break;
        case 0x13:
            writeString(r);
            break;
        case 0x1a:
            if (r.al() == 0x00) {
                r.setAl(0x1a);
                r.bx = 0x0008;  // a VGA with a colour display
            }
            break;
        default:
            break;  // not supported: nothing happens
    }
}

void int16(Registers& r) {
    uint16_t word = 0;
    switch (r.ah()) {
        case 0x00:
        case 0x10:
            while (!peekKey(word)) {
                pc::settleCost();  // the finished drawing is on the screen
                pc::notifyKeyWait(true);
                if (awaitKey(word, false)) break;
                pc::checkpoint();
            }
            r.ax = takeKey();
            break;
        case 0x01:
        case 0x11:
            if (!peekKey(word)) {
                pc::settleCost();
                pc::notifyKeyWait(false);
                // A polling loop never burns a core: after a few empty polls in a row
                // a poll waits for a key or the next tick. The first few (the battle
                // run's between two engagements, a key script's next key) cost nothing.
                if (pc::emptyPollRun() > pc::kPollsBeforeWaiting && !awaitKey(word, true))
                    pc::checkpoint();
            }
            r.zero = !peekKey(word);
            if (!r.zero) r.ax = word;
            break;
        default:
            break;
    }
}

void resetBios() {
    pc::resetDataArea();
    pc::setVideoMode(pc::kTextMode);
    pc::setVector(pc::kTimerTickVector, pc::biosTimerTickHandler);
}

}  // namespace platform::bios
