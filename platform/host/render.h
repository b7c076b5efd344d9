// Turning the machine's screen into pixels: graphics planes through the palette
// registers and the DAC, or the text screen in 9 x 16 cells as the VGA draws it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/machine.h"

namespace platform::host {

struct Frame {
    int width = 0, height = 0;     // 640 x 480 graphics, 720 x 400 text
    std::vector<uint32_t> pixels;  // 0x00RRGGBB
    uint32_t overscan = 0;         // border colour, 0x00RRGGBB
};

void renderFrame(const pc::MachineBlock& m, Frame& frame);
// 6-bit DAC component to 8 bits.
inline uint8_t expandComponent(uint8_t v) {
    return uint8_t((v << 2) | (v >> 4));
}

// Writes the frame to path as an 8-bit RGB PNG, through the PNG module
// (libkoven-png.so, found as platform/host/modules.h says), loaded at the first
// screenshot. False when the picture is empty, the module cannot be loaded or the
// file could not be written whole (then nothing of it is left); why says which.
bool savePng(const Frame& frame, const std::string& path, std::string& why);
bool savePng(const Frame& frame, const std::string& path);

// A line of the front-end's own over the picture (where F12's screenshot went): white
// 8 x 16 characters of code page 437 on a black bar along the frame's foot. A text
// too long for the frame keeps its end, which names the file.
void drawBanner(Frame& frame, const std::string& text);
// The text screen as 25 lines of 80 characters (UTF-8 from code page 437).
std::string textScreenDump(const pc::MachineBlock& m);

}  // namespace platform::host
