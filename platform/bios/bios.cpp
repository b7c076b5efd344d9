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

constexpr int kColumns = 80;

bool graphicsMode() {
    return pc::machine().vga.mode == pc::kGraphicsMode;
}

void bumpFrame() {
    pc::machine().frameGeneration.fetch_add(1, std::memory_order_relaxed);
}

uint16_t cursorOf(int page) {
    return pc::biosPeekWord(uint16_t(kBdaCursorPos + 2 * page));
}

void setCursor(int page, int row, int column) {
    pc::biosPokeWord(uint16_t(kBdaCursorPos + 2 * page), uint16_t(row << 8 | column));
}

// Text cells of a page, bounds-checked.
uint8_t* textCell(int page, int row, int column) {
    uint32_t offset = uint32_t(page) * pc::kTextPageSize + uint32_t(row * kColumns + column) * 2;
    return offset + 1 < pc::kTextMemorySize ? pc::machine().text + offset : nullptr;
}

void scrollText(int page, int rows) {
    uint8_t* base = textCell(page, 0, 0);
    size_t line = kColumns * 2;
    std::memmove(base, base + line, line * size_t(rows - 1));
    uint8_t* last = base + line * size_t(rows - 1);
    for (int c = 0; c < kColumns; ++c) {
        last[2 * c] = 0x20;
        last[2 * c + 1] = 0x07;
    }
    bumpFrame();
}

// Mode 12h: 80 bytes a pixel row, 16 pixel rows a character row.
constexpr uint32_t kBytesPerCharRow = 80 * pc::kCharHeight;

void scrollGraphics(int rows) {
    for (auto& plane : pc::machine().vga.planes) {
        std::memmove(plane, plane + kBytesPerCharRow, kBytesPerCharRow * uint32_t(rows - 1));
        std::memset(plane + kBytesPerCharRow * uint32_t(rows - 1), 0, kBytesPerCharRow);
    }
    bumpFrame();
}

// The glyph in the colour's planes, the rest of the cell black; bit 7 of the
// colour combines the glyph by XOR instead.
void drawGlyph(int row, int column, uint8_t c, uint8_t colour) {
    const uint8_t* glyph = pc::characterRom() + c * pc::kCharHeight;
    bool xorMode = colour & 0x80;
    for (int r = 0; r < pc::kCharHeight; ++r) {
        uint32_t offset = uint32_t(row) * kBytesPerCharRow + uint32_t(r) * 80 + uint32_t(column);
        if (offset >= pc::kPlaneSize) return;
        for (int p = 0; p < 4; ++p) {
            uint8_t bits = colour & (1 << p) ? glyph[r] : 0;
            uint8_t& b = pc::machine().vga.planes[p][offset];
            b = xorMode ? uint8_t(b ^ bits) : bits;
        }
    }
    bumpFrame();
}

void teletype(uint8_t c, uint8_t colour) {
    bool graphics = graphicsMode();
    int page = graphics ? 0 : pc::biosPeek(kBdaActivePage) & 7;
    int rows = pc::screenRows();
    uint16_t pos = cursorOf(page);
    int row = pos >> 8, column = pos & 0xff;
    if (row >= rows) row = rows - 1;
    if (column >= kColumns) column = kColumns - 1;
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
            if (++column == kColumns) {
                column = 0;
                ++row;
            }
            break;
    }
    if (row >= rows) {
        if (graphics)
            scrollGraphics(rows);
        else
            scrollText(page, rows);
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

// Scrolls the window of text rows top..bottom, columns left..right of the active
// page by n rows (up when up, else down), filling with blanks of the attribute;
// n 0 clears the window.
void scrollWindow(bool up, int n, uint8_t attr, int top, int left, int bottom, int right) {
    if (graphicsMode()) return;
    const int page = pc::biosPeek(kBdaActivePage) & 7;
    bottom = std::min(bottom, pc::screenRows() - 1);
    right = std::min(right, kColumns - 1);
    if (top > bottom || left > right) return;
    const int height = bottom - top + 1;
    if (n == 0 || n > height) n = height;
    const size_t width = size_t(right - left + 1) * 2;
    for (int i = 0; i < height; ++i) {
        const int row = up ? top + i : bottom - i;
        const int from = up ? row + n : row - n;
        uint8_t* to = textCell(page, row, left);
        if ((up && from <= bottom) || (!up && from >= top)) {
            std::memmove(to, textCell(page, from, left), width);
        } else {
            for (size_t c = 0; c < width; c += 2) {
                to[c] = 0x20;
                to[c + 1] = attr;
            }
        }
    }
    bumpFrame();
}

// Writes a character count times from the cursor of the page, without moving it;
// attr < 0 keeps each cell's attribute.
void writeCells(int page, uint8_t c, int attr, int count) {
    if (page >= 8) return;
    const uint16_t pos = cursorOf(page);
    int row = pos >> 8, column = pos & 0xff;
    if (graphicsMode()) {
        for (int i = 0; i < count && column + i < kColumns; ++i)
            drawGlyph(row, column + i, c, uint8_t(attr < 0 ? 15 : attr));
        return;
    }
    for (int i = 0; i < count; ++i, ++column) {
        if (column >= kColumns) {
            column = 0;
            ++row;
        }
        if (row >= pc::screenRows()) break;
        uint8_t* cell = textCell(page, row, column);
        cell[0] = c;
        if (attr >= 0) cell[1] = uint8_t(attr);
    }
    bumpFrame();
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
            pc::biosPokeWord(0x60, r.cx);  // the cursor's shape, kept for the program
            break;
        case 0x05:
            if (r.al() < 8) pc::biosPoke(kBdaActivePage, r.al());
            break;
        case 0x06:
        case 0x07:
            scrollWindow(r.ah() == 0x06, r.al(), r.bh(), r.cx >> 8, r.cx & 0xff, r.dh(), r.dl());
            break;
        case 0x09:
        case 0x0a:
            writeCells(r.bh(), r.al(), r.ah() == 0x09 ? r.bl() : -1, r.cx);
            break;
        case 0x0f:
            r.ax = uint16_t(kColumns << 8 | pc::machine().vga.mode);
            r.bx = uint16_t((r.bx & 0x00ff) | pc::biosPeek(kBdaActivePage) << 8);
            break;
        case 0x12:
            if (r.bl() == 0x10) r.bx = 0x0003;  // colour, 256 KiB
            break;
        case 0x13:
            // Writes CX characters of ES:BP at row DH, column DL of page BH; AL bit 1:
            // the string alternates characters and attributes; bit 0: the cursor moves.
            if (r.esPtr != nullptr && r.bh() < 8) {
                const int page = r.bh();
                const uint16_t saved = cursorOf(page);
                setCursor(page, r.dh(), r.dl());
                const bool withAttrs = r.al() & 2;
                for (int i = 0; i < r.cx; ++i) {
                    const uint8_t c = r.esPtr[withAttrs ? 2 * i : i];
                    const uint8_t a = withAttrs ? r.esPtr[2 * i + 1] : r.bl();
                    if (c == 7 || c == 8 || c == 10 || c == 13) {
                        teletype(c, a);
                        continue;
                    }
                    writeCells(page, c, a, 1);
                    uint16_t pos = cursorOf(page);
                    int row = pos >> 8, column = (pos & 0xff) + 1;
                    if (column >= kColumns) {
                        column = 0;
                        if (++row >= pc::screenRows()) {
                            scrollWindow(true, 1, 0x07, 0, 0, pc::screenRows() - 1, kColumns - 1);
                            row = pc::screenRows() - 1;
                        }
                    }
                    setCursor(page, row, column);
                }
                if (!(r.al() & 1)) setCursor(page, saved >> 8, saved & 0xff);
            }
            break;
        case 0x1a:
            if (r.al() == 0x00) {
                r.setAl(0x1a);
                r.bx = 0x0008;  // a VGA with a colour display
            }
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
        case 0x08: {
            // No character recognition in graphics: only the text pages are read.
            int page = r.bh();
            uint16_t pos = page < 8 ? cursorOf(page) : 0;
            int row = pos >> 8, column = pos & 0xff;
            uint8_t* cell = nullptr;
            if (page < 8 && !graphicsMode() && row < 25 && column < kColumns)
                cell = textCell(page, row, column);
            r.carry = cell == nullptr;
            if (cell) r.ax = uint16_t(cell[1] << 8 | cell[0]);
            break;
        }
        case 0x0e:
            teletype(r.al(), r.bl());
            break;
        case 0x10:
            if (r.al() == 0x02) setPaletteRegisters(r.esPtr);
            if (r.al() == 0x12) setDacBlock(r.bx, r.cx, r.esPtr);
            break;
        case 0x11:
            if (r.al() == 0x30 && r.bh() == 0x06) {
                r.esPtr = pc::characterRom();
                r.bp = 0;
                r.cx = pc::kCharHeight;
                r.dx = uint16_t((r.dx & 0xff00) | pc::biosPeek(kBdaRows));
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
