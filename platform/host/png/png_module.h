// The PNG module's one entry point, which the program finds with dlsym
// (platform/host/render.cpp). The module (libkoven-png.so) holds the program's only
// use of libpng: the screenshots.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
// Writes width x height pixels (0x00RRGGBB, row by row) to path as an 8-bit RGB PNG.
// False when the file could not be written whole; then nothing of it is left, and
// why (whySize bytes, at least 1) holds the reason.
bool kovenPngWrite(const uint32_t* pixels, int width, int height, const char* path, char* why,
                   size_t whySize);
}
