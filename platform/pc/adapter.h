// What the BIOS does to the hardware at boot and in a mode set. The machine block
// is made ready with these, and the video BIOS's mode set (int 10h, 00h) uses them.
#pragma once

#include <cstdint>

namespace platform::pc {

// The data area as the BIOS leaves it at boot: an empty keyboard buffer with its
// start and end pointers. The tick count is kept.
void resetDataArea();

// Programs the adapter for mode 03h (80 x 25 text) or 12h (640 x 480 x 16): that
// mode's palette registers, overscan 0, the default 256-colour DAC, the graphics
// controller at rest and Map Mask 0Fh; clears text memory to 0720h words and the
// planes to 0 unless keepMemory; records the mode, columns and rows in the data
// area and homes the cursors. Other modes are not supported and change nothing.
void setVideoMode(uint8_t mode, bool keepMemory = false);

// Derives the write path's masks from the registers (after they are written).
struct VgaState;
void recomputeVgaMasks(VgaState& vga);

// The keyboard buffer's tail moved: wake every program on the machine that waits
// for a key.
void signalKeyEvent();

// Rows of the screen in the current mode (25 for text, 30 for 640 x 480).
int screenRows();

}  // namespace platform::pc
