// koven-gamedata [--demo] [--force] DIR: writes our own game data files into DIR,
// and with --demo a complete playable game directory.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "gamedata/gamedata.h"
#include "platform/dos/process.h"

namespace {

constexpr const char* kUsage = "usage: koven-gamedata [--demo] [--force] [--] DIR\n";

// The 2 becomes the program's exit status for a bad command line, apart from the 1 main returns
// when the directory cannot be read, already holds a game or cannot be written.
int usage(const std::string& problem) {
    std::fprintf(stderr, "koven-gamedata: %s\n%s", problem.c_str(), kUsage);
    return 2;
}

// A word the shell takes as it stands, or the word in single quotes; a relative
// path beginning with - as ./-..., so that cd does not take it for an option.
std::string shellWord(const std::string& s) {
    // The recursion goes one step deep, because the new word begins with a dot. It still passes
    // through the tests below, so "-my game" comes out as './-my game'.
    if (!s.empty() && s[0] == '-') return shellWord("./" + s);
    // An empty word fails this test and ends as '' below; printed bare, it would vanish from the
    // command line.
    if (!s.empty() && s.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                          "0123456789/._-+") == std::string::npos)
        return s;
    std::string q = "'";
    // A single quote cannot stand inside single quotes, so each one closes the quoted run, adds an
    // escaped quote and opens a new run: it's becomes 'it'\''s'.
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

int main(int argc, char** argv) {
    bool demo = false, force = false;
    std::string dir;
    bool optionsEnded = false;
    // Options and the directory may come in either order. Words are judged from left to right and
    // --help or --version returns at once, so a mistake before them is reported and one after them
    // is not.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (!optionsEnded && a == "--") {
            // What follows is the directory, whatever it looks like.
            optionsEnded = true;
            continue;
        }
        // A lone "-" is too short to be an option and counts as the directory. An empty argument
        // also lands here but leaves dir empty, so on its own it ends at "which directory?".
        if (optionsEnded || a.size() < 2 || a[0] != '-') {
            if (!dir.empty()) return usage("one directory only, not also \"" + a + "\"");
            dir = a;
            continue;
        }
        // Only the exact word is replaced, so "-h=x" stays as typed and is refused as an unknown
        // option.
        if (a == "-h") a = "--help";
        // None of the options takes a value: --demo=yes is a slip, said as one.
        const std::string name = a.substr(0, a.find('='));
        const bool known =
            name == "--demo" || name == "--force" || name == "--help" || name == "--version";
        if (known && name != a) return usage(name + " takes no value");
        if (a == "--demo") {
            demo = true;
        } else if (a == "--force") {
            force = true;
        } else if (a == "--help") {
            std::printf(
                "koven-gamedata: writes sample game data for koven\n\n%s\n"
                "Writes hullspec.dat, engspec.dat, beamspec.dat and torpspec.dat into DIR\n"
                "(made when missing). A DIR that already holds a game is left alone unless\n"
                "--force is given.\n\n"
                "  --demo         also kovnew.exe and vcr.exe (stand-ins naming koven's\n"
                "                 kovnew and koven-vcr), planets.exe, vcr11.dat,\n"
                "                 vcrinit.tmp and a prepared battle in koven.sav\n"
                "  --force        write into a DIR that already holds a game\n"
                "  -h, --help     this text\n"
                "  --version      the version\n"
                "  --             what follows is DIR, even when it begins with -\n",
                kUsage);
            return 0;
        } else if (a == "--version") {
            std::printf("koven-gamedata " KOVEN_VERSION "\n");
            return 0;
        } else {
            return usage("unknown option " + a);
        }
    }
    if (dir.empty()) return usage("which directory?");
    // A player's own game directory must never lose its files to our samples.
    std::string lookError;
    // This look has to come before anything is written. An error here stops the run even with
    // --force, which only overrides the finding of a game.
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
        demo ? gamedata::writeDemo(dir, platform::dos::installedProgram("koven-vcr"))
             : gamedata::writeSpecFiles(dir);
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
    const std::string koven = platform::dos::installedProgram("koven");
    // Both words go through shellWord so that the printed command can be pasted as it is. When the
    // installed path cannot be executed, the bare name is shown and the shell searches its PATH.
    std::printf("Start koven there with:\n  cd %s && %s\n", shellWord(dir).c_str(),
                shellWord(access(koven.c_str(), X_OK) == 0 ? koven : std::string("koven")).c_str());
    return 0;
}
