// What the BIOS does to the hardware at boot and in a mode set. The machine block
// is made ready with these, and the video BIOS's mode set (int 10h, 00h) uses them.
#pragma once

#include <cstdint>

namespace platform::pc {

// The data area as the BIOS leaves it at boot: an empty keyboard buffer with its
// start and end pointers. The tick count is kept.
void resetDataArea();

// How a video mode keeps its picture: text cells at B800h (B000h for mode 07h), CGA
// pixels in two interleaved banks at B800h (even rows, then odd rows from 2000h) of
// 2 bits or 1 bit a pixel, EGA/VGA planes at A000h, or 13h's byte a pixel chained
// over the four planes (pixel x of a row in plane x & 3).
enum class VideoKind : uint8_t { text, cga4, cga2, planar, chained };

struct VideoMode {
    uint8_t number;
    VideoKind kind;
    uint16_t width, height;  // pixels (text: cells of 9 x 16, 8 x 16 in 40 columns)
    uint8_t columns, rows;   // character cells
    uint8_t charHeight;      // the font's height
    uint16_t pageSize;       // bytes a page, as the data area says
    uint8_t pages;           // display pages the memory holds
    uint8_t planeMask;       // the planes a planar mode shows
};

// The standard modes of a VGA: text 00h-03h and 07h, CGA 04h-06h, EGA 0Dh, 0Eh, 10h,
// VGA 11h-13h; null for any other number.
const VideoMode* findVideoMode(uint8_t mode);
// The mode the adapter is in (03h until a mode is set).
const VideoMode& currentVideoMode();

// Programs the adapter for one of the modes above as the VGA BIOS does: that mode's
// palette registers, overscan 0, its DAC colours, the graphics controller and the
// sequencer as the mode uses them; clears its memory (text to 0720h words, pixels
// to 0) unless keepMemory; records the mode, columns, rows, page size and font in
// the data area and homes the cursors. A mode not in the table changes nothing and
// gives false.
bool setVideoMode(uint8_t mode, bool keepMemory = false);

// Derives the write path's masks from the registers (after they are written).
struct VgaState;
void recomputeVgaMasks(VgaState& vga);

// The keyboard buffer's tail moved: wake every program on the machine that waits
// for a key.
void signalKeyEvent();

// Rows of the screen: the data area's count, which a program may change, kept to
// 1 .. the current mode's rows; the active page kept to the mode's pages.
int screenRows();
int activePage();

}  // namespace platform::pc
