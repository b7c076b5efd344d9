// Build-time tool: turns a PSF1 console font (16 bytes a glyph, 256 glyphs with a
// Unicode table) into the adapter's character ROM, a C++ source of 4096 bytes in
// code page 437 order. Usage: charrom-gen FONT.psf OUT.cpp
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <vector>

#include "platform/pc/cp437.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FONT.psf OUT.cpp\n", argv[0]);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr size_t kGlyphs = 256, kHeight = 16, kHeader = 4;
    if (f.size() < kHeader + kGlyphs * kHeight || f[0] != 0x36 || f[1] != 0x04 || f[3] != kHeight ||
        (f[2] & 0x01)) {
        std::fprintf(stderr, "%s: not a PSF1 font of 256 glyphs of 8 x 16\n", argv[1]);
        return 1;
    }
    // Unicode table: per glyph, code points (16-bit little-endian) up to FFFFh;
    // FFFEh starts sequences of several code points, which cannot stand for one
    // character and are skipped.
    std::map<char32_t, size_t> glyphOf;
    if (f[2] & 0x02) {
        size_t pos = kHeader + kGlyphs * kHeight;
        for (size_t g = 0; g < kGlyphs && pos + 1 < f.size(); ++g) {
            bool inSequence = false;
            while (pos + 1 < f.size()) {
                char32_t u = char32_t(f[pos] | f[pos + 1] << 8);
                pos += 2;
                if (u == 0xffff) break;
                if (u == 0xfffe) inSequence = true;
                if (!inSequence) glyphOf.emplace(u, g);
            }
        }
    }
    std::FILE* out = std::fopen(argv[2], "w");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    std::fprintf(out,
                 "// Generated at build time from the console font; do not edit.\n"
                 "#include <cstdint>\n\nnamespace platform::pc {\n"
                 "extern const uint8_t kCharacterRomData[4096];\n"
                 "const uint8_t kCharacterRomData[4096] = {\n");
    size_t missing = 0;
    for (size_t c = 0; c < 256; ++c) {
        size_t g = c;  // without a Unicode entry, the glyph at the code's own place
        auto it = glyphOf.find(c == 0 ? 0x20 : platform::pc::kCp437Unicode[c]);
        if (it != glyphOf.end())
            g = it->second;
        else
            ++missing;
        std::fprintf(out, "   ");
        for (size_t r = 0; r < kHeight; ++r)
            std::fprintf(out, " 0x%02x,", f[kHeader + g * kHeight + r]);
        std::fprintf(out, "  // %02zx\n", c);
    }
    std::fprintf(out, "};\n}  // namespace platform::pc\n");
    std::fclose(out);
    if (missing)
        std::fprintf(stderr, "charrom-gen: %zu characters not in the font's table\n", missing);
    return 0;
}
