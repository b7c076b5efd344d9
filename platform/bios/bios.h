// The BIOS services a DOS program calls: video (int 10h) and keyboard (int 16h).
// A program fills a register record and issues the interrupt.
#pragma once

#include <cstdint>

#include "platform/pc/data_area.h"

namespace platform::bios {

struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0;
    // ES:DX, ES:BP and similar far pointers are passed as plain pointers.
    const uint8_t* esPtr = nullptr;
    bool carry = false;
    bool zero = false;

    uint8_t ah() const { return ax >> 8; }
    uint8_t al() const { return ax & 0xff; }
    uint8_t bh() const { return bx >> 8; }
    uint8_t bl() const { return bx & 0xff; }
    uint8_t dh() const { return dx >> 8; }
    uint8_t dl() const { return dx & 0xff; }
    void setAh(uint8_t v) { ax = uint16_t((ax & 0x00ff) | (v << 8)); }
    void setAl(uint8_t v) { ax = uint16_t((ax & 0xff00) | v); }
};

// Video BIOS. Services:
//   AH=00h set mode AL (03h 80x25 text, 12h 640x480x16): clears the screen and
//          restores that mode's default palette registers and DAC colours;
//   AH=01h cursor shape CX (kept in the data area);
//   AH=02h set cursor of page BH to row DH, column DL;
//   AH=05h active page AL; AH=06h/07h scroll the window CH,CL to DH,DL up/down
//          by AL rows (0 clears it), blanks of attribute BH;
//   AH=09h/0Ah write character AL CX times at the cursor (09h with attribute BL);
//   AH=0Fh AL = mode, AH = columns, BH = page; AH=12h BL=10h: BX = colour, 256 KiB;
//   AH=13h write CX characters of ES:BP at DH,DL (AL bit 1: with attributes,
//          bit 0: the cursor follows); AX=1A00h: BL = 08h, a VGA with colour;
//   AH=08h read character (AL) and attribute (AH) at the cursor of page BH; carry
//          set for a page or position that does not exist;
//   AH=0Eh teletype AL (CR, LF, BS, BEL handled; scrolls), colour BL in graphics;
//   AX=1002h set the 16 palette registers and the overscan from ES:DX (17 bytes);
//   AX=1012h set CX DAC registers from BX on from ES:DX (3 bytes each);
//   AX=1130h BH=06h: ES:BP = the 8 x 16 character ROM, CX = 16, DL = rows - 1.
void int10(Registers& r);

// Keyboard BIOS. AH=00h waits for a key and returns its word in AX; AH=01h peeks:
// zero flag clear and AX the key word when one waits, zero flag set when none.
void int16(Registers& r);

// The data area's offsets (platform/pc/data_area.h), by their names here too.
using pc::kBdaActivePage, pc::kBdaColumns, pc::kBdaCursorPos, pc::kBdaCursorType;
using pc::kBdaRows, pc::kBdaTickCount, pc::kBdaTickRollover, pc::kBdaVideoMode;

// Puts the data area as the BIOS leaves it at boot (keyboard buffer empty, start
// and end pointers, mode 03h, cursor 0,0) and sets mode 03h.
void resetBios();

}  // namespace platform::bios
