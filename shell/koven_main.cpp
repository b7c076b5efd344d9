// koven: the battle simulator, on the virtual PC.
#include "platform/dos/process.h"
#include "platform/host/program.h"
#include "shell/startup.h"

namespace {

// What runs the game's own programs: a DOS program through koven-dos; the combat
// viewer is our stand-in when the user asks for it.
void configure(const platform::host::Options& options) {
    const std::string bin = platform::dos::ownFolder();
    platform::dos::setDosRunner(bin + "/koven-dos");
    platform::dos::setStandInPrograms({"koven-vcr", "kovnew"});
    platform::dos::setProgramSubstitute("vcr.exe",
                                        options.viewer == "builtin" ? bin + "/koven-vcr" : "");
}

}  // namespace

int main(int argc, char** argv) {
    const platform::host::ProgramInfo info{
        .name = "koven",
        .summary = "a battle simulator for a space-strategy game",
        .details =
            "Run it in the game's directory, beside the game's hullspec.dat, engspec.dat,\n"
            "beamspec.dat and torpspec.dat; \"koven-gamedata --demo DIR\" makes a sample one.\n"
            "A headless run types the keys of a key script (--keys FILE).\n\n",
        .configure = configure,
        .screenshotPrefix = "koven",
    };
    return platform::host::runProgram(argc, argv, info, shell::kovenMain);
}
