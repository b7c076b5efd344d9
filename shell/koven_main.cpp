// koven: the battle simulator, on the virtual PC.
#include "platform/host/program.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
    platform::host::ProgramInfo info{"koven", "a battle simulator for a space-strategy game", true,
                                     false};
    info.details =
        "Run it in the game's directory, beside the game's hullspec.dat, engspec.dat,\n"
        "beamspec.dat and torpspec.dat; \"koven-gamedata --demo DIR\" makes a sample one.\n"
        "A headless run types the keys of a key script (--keys FILE).\n\n";
    return platform::host::runProgram(argc, argv, info, shell::kovenMain);
}
