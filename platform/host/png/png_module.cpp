// libkoven-png.so: the screenshot encoder, a module of its own so that a program
// loads libpng (and zlib with it) only when it takes a screenshot.
#include "platform/host/png/png_module.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Failure {
    char* why;
    size_t size;
};

void say(const Failure& f, const char* reason) {
    std::snprintf(f.why, f.size, "%s", reason);
}

// libpng's errors end the write through its longjmp. The reason is the system's
// when a call failed with one (a full disk), else libpng's own.
[[noreturn]] void pngError(png_structp png, png_const_charp message) {
    const Failure& f = *static_cast<Failure*>(png_get_error_ptr(png));
    say(f, errno != 0 ? std::strerror(errno) : message);
    png_longjmp(png, 1);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) bool kovenPngWrite(const uint32_t* pixels, int width,
                                                          int height, const char* path, char* why,
                                                          size_t whySize) {
    Failure failure{why, whySize};
    errno = 0;
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        say(failure, std::strerror(errno));
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, &pngError, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // No C++ library in here: the children that link theirs statically would get a
    // second one with the module.
    auto* row = static_cast<uint8_t*>(std::malloc(size_t(width) * 3));
    volatile bool ok = false;  // survives libpng's longjmp
    if (!png || !info || !row) {
        say(failure, "out of memory");
    } else if (setjmp(png_jmpbuf(png)) == 0) {
        errno = 0;  // from here on, a reason is the writes'
        png_init_io(png, f);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB,
                     PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < height; ++y) {
            const uint32_t* p = pixels + size_t(y) * size_t(width);
            for (int x = 0; x < width; ++x) {
                row[size_t(x) * 3] = uint8_t(p[x] >> 16);
                row[size_t(x) * 3 + 1] = uint8_t(p[x] >> 8);
                row[size_t(x) * 3 + 2] = uint8_t(p[x]);
            }
            png_write_row(png, row);
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    std::free(row);
    // What stdio still held is written at the close; a disk that fills there fails it.
    errno = 0;
    if (std::fclose(f) != 0 && ok) {
        say(failure, errno != 0 ? std::strerror(errno) : "the file could not be closed");
        ok = false;
    }
    if (!ok) std::remove(path);
    return ok;
}
}
