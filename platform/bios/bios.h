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
    uint8_t* esOut = nullptr;  // where a call that reads a table writes it (ES:DX)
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

// Video BIOS, for every mode of platform/pc/adapter.h. Values a program may have
// written in the data area (rows, page, cursor) are kept to what the mode has.
// Services:
//   AH=00h set mode AL (bit 7: keep the memory): clears the screen and restores
//          that mode's default palette registers and DAC colours; another number
//          changes nothing;
//   AH=01h cursor shape CX (kept in the data area);
//   AH=02h set cursor of page BH to row DH, column DL;
//   AH=05h active page AL; AH=06h/07h scroll the window CH,CL to DH,DL up/down
//          by AL rows (0 clears it), blanks of attribute BH;
//   AH=09h/0Ah write character AL CX times at the cursor (09h with attribute BL);
//   AH=0Bh BH=00h background/border BL, BH=01h CGA palette BL;
//   AH=0Ch/0Dh write/read the pixel at CX, DX of page BH (AL the colour; bit 7 XOR);
//   AH=0Fh AL = mode, AH = columns, BH = page; AH=12h BL=10h: BX = colour, 256 KiB;
//   AH=13h write CX characters of ES:BP at DH,DL (AL bit 1: with attributes,
//          bit 0: the cursor follows); AX=1A00h: BL = 08h, a VGA with colour;
//   AH=08h read character (AL) and attribute (AH) at the cursor of page BH; carry
//          set for a page or position that does not exist;
//   AH=0Eh teletype AL (CR, LF, BS, BEL handled; scrolls), colour BL in graphics;
//   AH=10h palette: AL=00h register BL = BH, 01h border BH, 02h all 16 and the
//          border from ES:DX (17 bytes), 07h BH = register BL, 08h BH = border,
//          09h all 17 to esOut, 10h DAC BX = DH, CH, CL, 12h CX DAC registers from
//          BX on from ES:DX (3 bytes each), 15h DH, CH, CL = DAC BX, 17h CX DAC
//          registers from BX on to esOut;
//   AX=1130h font information: BH picks the font (00h/04h the 8 x 8 upper half,
//          01h the mode's own, 02h 8 x 14, 03h 8 x 8, 06h 8 x 16), ES:BP = it,
//          CX = the mode's character height, DL = rows - 1.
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
