// The video BIOS (int 10h) and the keyboard BIOS (int 16h). The BIOS works on the
// machine directly, without the access costs of a program: the viewer watcher
// calls it from the timer tick, which must not sleep.
#include "platform/bios/bios.h"

#include <time.h>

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
    return pc::machine().vga.mode == 0x12;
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
    uint16_t start = pc::biosPeekWord(pc::kKbdStartPtr);
    uint16_t end = pc::biosPeekWord(pc::kKbdEndPtr);
    uint16_t next = uint16_t(head + 2);
    if (next >= end || next < start) next = start;
    pc::biosPokeWord(pc::kKbdHead, next);
    pc::notifyActivity();
    return word;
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

void int10(Registers& r) {
    switch (r.ah()) {
        case 0x00:
            pc::setVideoMode(r.al() & 0x7f, r.al() & 0x80);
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
    pc::setVideoMode(0x03);
    pc::setVector(pc::kTimerTickVector, pc::biosTimerTickHandler);
}

}  // namespace platform::bios
