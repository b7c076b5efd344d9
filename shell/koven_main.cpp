// koven: the battle simulator, on the virtual PC.
#include "platform/host/program.h"
#include "shell/startup.h"

int main(int argc, char** argv) {
    platform::host::ProgramInfo info{"koven", "a battle simulator for a space-strategy game", true,
                                     false};
    return platform::host::runProgram(argc, argv, info, shell::kovenMain);
}
