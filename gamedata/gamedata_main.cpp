// koven-gamedata [--demo] [--force] DIR: writes our own game data files into DIR,
// and with --demo a complete playable game directory.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "gamedata/gamedata.h"

namespace {

constexpr const char* kUsage = "usage: koven-gamedata [--demo] [--force] DIR\n";

int usage(const std::string& problem) {
    std::fprintf(stderr, "koven-gamedata: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

std::string ownFolder() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return ".";
    return self.parent_path().string();
}

// A word the shell takes as it stands, or the word in single quotes.
std::string shellWord(const std::string& s) {
    if (!s.empty() && s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789/._-+") == std::string::npos)
        return s;
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

int main(int argc, char** argv) {
    bool demo = false, force = false;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--demo") {
            demo = true;
        } else if (a == "--force") {
            force = true;
        } else if (a == "--help") {
            std::printf(
                "koven-gamedata: writes sample game data for koven\n\n%s\n"
                "  writes hullspec.dat, engspec.dat, beamspec.dat and torpspec.dat into DIR;\n"
                "  with --demo also kovnew.exe and vcr.exe (stand-ins naming koven's\n"
                "  kovnew and koven-vcr), planets.exe, vcr11.dat, vcrinit.tmp and a\n"
                "  prepared battle in koven.sav.\n"
                "  A DIR that already holds a game is left alone unless --force is given.\n",
                kUsage);
            return 0;
        } else if (a == "--version") {
            std::printf("koven-gamedata " KOVEN_VERSION "\n");
            return 0;
        } else if (!a.empty() && a[0] == '-') {
            return usage("unknown option " + a);
        } else if (dir.empty()) {
            dir = a;
        } else {
            return usage("one directory only, not also \"" + a + "\"");
        }
    }
    if (dir.empty()) return usage("which directory?");
    // A player's own game directory must never lose its files to our samples.
    std::string lookError;
    const std::string found = gamedata::gameFileIn(dir, demo, lookError);
    if (!lookError.empty()) {
        std::fprintf(stderr, "koven-gamedata: %s\n", lookError.c_str());
        return 1;
    }
    if (!found.empty() && !force) {
        std::fprintf(stderr,
                     "koven-gamedata: %s already holds a game (%s); use --force to overwrite\n",
                     dir.c_str(), found.c_str());
        return 1;
    }
    const std::string error =
        demo ? gamedata::writeDemo(dir, ownFolder()) : gamedata::writeSpecFiles(dir);
    if (!error.empty()) {
        std::fprintf(stderr, "koven-gamedata: %s\n", error.c_str());
        return 1;
    }
    std::printf("koven-gamedata: wrote into %s\n", dir.c_str());
    std::printf("  hullspec.dat, engspec.dat, beamspec.dat, torpspec.dat: the game's tables\n");
    if (demo) {
        if (std::filesystem::exists(std::filesystem::path(dir) / "vcr.exe"))
            std::printf("  vcr.exe: the combat viewer\n");
        else
            std::printf("  no vcr.exe: koven-vcr is not built\n");
        std::printf("  kovnew.exe: the stand-in host program\n");
        std::printf("  planets.exe: a stand-in for the game's program\n");
        std::printf("  vcr11.dat, vcrinit.tmp: the game's own combat files\n");
        std::printf("  koven.sav: a prepared battle (\"Load battle from disk\")\n");
    }
    const std::string koven = ownFolder() + "/koven";
    std::printf("Start koven there with:\n  cd %s && %s\n", shellWord(dir).c_str(),
                shellWord(access(koven.c_str(), X_OK) == 0 ? koven : std::string("koven")).c_str());
    return 0;
}
