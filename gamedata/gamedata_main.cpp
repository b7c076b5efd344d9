// koven-gamedata [--demo] DIR: writes our own game data files into DIR, and
// with --demo a complete playable game directory.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "gamedata/gamedata.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: koven-gamedata [--demo] DIR\n");
    return 2;
}

std::string ownFolder() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return ".";
    return self.parent_path().string();
}

}  // namespace

int main(int argc, char** argv) {
    bool demo = false;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--demo") {
            demo = true;
        } else if (a == "--help") {
            std::printf(
                "koven-gamedata [--demo] DIR\n"
                "  writes hullspec.dat, engspec.dat, beamspec.dat and torpspec.dat into DIR;\n"
                "  with --demo also kovnew.exe, vcr.exe, planets.exe, vcr11.dat,\n"
                "  vcrinit.tmp and a prepared battle in koven.sav\n");
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            return usage();
        } else if (dir.empty()) {
            dir = a;
        } else {
            return usage();
        }
    }
    if (dir.empty()) return usage();
    const std::string error =
        demo ? gamedata::writeDemo(dir, ownFolder()) : gamedata::writeSpecFiles(dir);
    if (!error.empty()) {
        std::fprintf(stderr, "koven-gamedata: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
