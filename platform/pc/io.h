// What a DOS program does to the hardware: port I/O and the memory segments it
// reaches. Every video-memory access and port write costs virtual time (cost.h).
#pragma once

#include <cstdint>

namespace platform::pc {

// Port output. The VGA registers: graphics controller 3CEh/3CFh, sequencer
// 3C4h/3C5h, attribute controller 3C0h (3DAh read resets its flip-flop), DAC
// 3C7h/3C8h/3C9h. A word written to an index port puts the low byte in the index
// port and the high byte in the data port, as the 16-bit OUT does.
void portOut(uint16_t port, uint8_t value);
void portOutWord(uint16_t port, uint16_t value);
uint8_t portIn(uint16_t port);

// Segment A000h, the graphics planes: a read loads the four latches and returns the
// plane named by Read Map Select (read mode 0); a write goes through write mode 0
// (rotate, Set/Reset, Enable Set/Reset, function, Bit Mask, Map Mask).
uint8_t videoRead(uint16_t offset);
void videoWrite(uint16_t offset, uint8_t value);
void videoWriteWord(uint16_t offset, uint16_t value);  // low byte first

// Segment B800h, the text screen: character and attribute of each cell.
uint8_t textPeek(uint16_t offset);
void textPoke(uint16_t offset, uint8_t value);
uint16_t textPeekWord(uint16_t offset);
void textPokeWord(uint16_t offset, uint16_t value);

// Segment 0040h, the BIOS data area. Word accesses at even offsets are atomic:
// the front-end, the program and the timer thread all touch the keyboard buffer.
uint8_t biosPeek(uint16_t offset);
void biosPoke(uint16_t offset, uint8_t value);
uint16_t biosPeekWord(uint16_t offset);
void biosPokeWord(uint16_t offset, uint16_t value);
uint32_t biosPeekLong(uint16_t offset);
void biosPokeLong(uint16_t offset, uint32_t value);  // atomic at offsets that are multiples of 4

}  // namespace platform::pc
