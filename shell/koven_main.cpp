// koven: the battle simulator, on the virtual PC.
#include "platform/dos/process.h"
#include "platform/host/program.h"
#include "shell/startup.h"

namespace {

// What runs the game's own programs: a DOS program through koven-dos; the combat
// viewer is our stand-in when the user asks for it.
void configure(const platform::host::Options& options) {
    using platform::dos::installedProgram;
    platform::dos::setDosRunner(installedProgram("koven-dos"));
    platform::dos::setStandInPrograms({"koven-vcr", "kovnew"});
    platform::dos::setProgramSubstitute(
        "vcr.exe", options.viewer == "builtin" ? installedProgram("koven-vcr") : "");
}

}  // namespace

int main(int argc, char** argv) {
    const platform::host::ProgramInfo info{
        .name = "koven",
        .summary = "a battle simulator for a space-strategy game",
        .usage = "[options] [DIR]",
        .details =
            "It runs in the game's directory DIR (default: the current one), beside the game's\n"
            "hullspec.dat, engspec.dat, beamspec.dat and torpspec.dat; a file in it, such as\n"
            "koven.sav, stands for its folder. \"koven-gamedata --demo DIR\" makes a sample\n"
            "one. A headless run types the keys of a key script (--keys FILE).\n\n"
            "Settings: $XDG_CONFIG_HOME/koven/koven.conf (~/.config/koven/koven.conf), written\n"
            "with its defaults at the first start; the options and variables below win over it.\n"
            "  --last-dir     without DIR, start in the game directory of the last window run\n",
        .configure = configure,
        .screenshotPrefix = "koven",
        .takesGameDirectory = true,
    };
    return platform::host::runProgram(argc, argv, info, shell::kovenMain);
}
