// The virtual PC's options: flags of the program, or KOVEN_* variables. A flag wins
// over its variable, and the effective values go back into the environment so that
// child programs run on the same terms. One table in options.cpp names each option
// once: its flag, its variable, whether it takes a value, how it is set, what the
// children get and its usage line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::host {

struct Options {
    bool headless = false;
    std::string keysFile;
    uint32_t clock = 1;     // kMaxClock at max
    bool clockMax = false;  // max: headless, virtual time skips what everything waits for
    std::string shotsDir;
    bool haveSeed = false;
    uint32_t seed = 0;
    int scale = 0;                // 0: fit the screen
    bool integerScaling = false;  // whole multiples only; default: sharp scaling to any size
    bool mute = false;
    // What runs as the combat viewer: "dos" (what the file is: a DOS program on the
    // CPU, a native one as itself) or "builtin" (the stand-in viewer).
    std::string viewer = "dos";
    bool trace = false;  // a DOS program's services, each listed once
    // A native program (ELF, "#!") found in the game directory may run, with the
    // player's rights; without it only DOS programs and koven's own stand-ins do.
    bool allowNative = false;
    // Many runs at once fill every core (koven-odds): no child program starts ahead of
    // its time, which would only take turns from the running ones, and a wait for a
    // partner's turn at max looks only briefly before it sleeps.
    bool crowded = false;
    uint32_t ips = 0;       // a DOS program's instructions a second; 0: the default
    bool dosExact = false;  // a DOS program runs every instruction, no loop advanced at once
    bool stats = false;     // a DOS program's instruction counts at its end
    bool help = false;
    bool version = false;
    // The game directory a program that takes one starts in (empty: the current one),
    // and whether, without one, it starts in the last game directory a window run used.
    std::string directory;
    bool lastDirectory = false;
    // The command line of a program that takes no options, or the program (and its
    // arguments) that a runner of programs is given after its options.
    std::vector<std::string> args;
};

// Reads the flags (when takesOptions) and the variables; false with a message in
// error for a bad value, an unknown flag or a stray argument. A program that takes
// no options gets every argument in args; a first --help (-h) or --version is still
// ours. With takesProgram the first word that is not an option (or everything after
// "--") and all that follows it go into args. With takesDirectory one word that is
// not an option (or the word after "--") is the directory. Other programs take no
// words.
bool parseOptions(int argc, char** argv, bool takesOptions, Options& options, std::string& error,
                  bool takesProgram = false, bool takesDirectory = false);
// Checks a value of a setting that an option takes as well (scale, scaling, sound,
// clock: the names of the flags without their dashes); false with a message that
// names the source for a bad one.
bool checkSettingValue(const std::string& setting, const std::string& value,
                       const std::string& source, std::string& error);
// Puts the effective values into the environment for child programs; the key
// script stays with this program (nothing scripted is typed into a child).
void exportOptions(const Options& options);
// The options table for --help.
std::string optionsUsage();
// The KOVEN_* variables the options are read from, in the order they are read.
std::vector<std::string> optionVariables();

constexpr uint32_t kMaxClock = 1000;
constexpr uint32_t kMinIps = 100000, kMaxIps = 1000000000;
constexpr int kMaxScale = 16;

}  // namespace platform::host
