/*
 * Runs kovnewMain as a console program through the shared host start-up, supplying the name, usage
 * and help text for it.
 */
#include "kovnew/kovnew.h"
#include "platform/host/program.h"

int main(int argc, char** argv) {
    // These four values are matched by position, so they must follow the order of ProgramInfo's
    // members.
    platform::host::ProgramInfo info{"kovnew", "stands in for the host game's main program",
                                     /*takesOptions=*/false, /*consoleProgram=*/true};
    info.usage = "[QUIET N]";
    info.details =
        "koven puts it in a game directory under the name planets.exe while it runs,\n"
        "because the combat viewer starts planets.exe when it ends. Started as the\n"
        "viewer starts it (QUIET and one more word) it ends at once; started any other\n"
        "way it says what it is and how to get the game's own planets.exe back.\n\n";
    return platform::host::runProgram(argc, argv, info, kovnew::kovnewMain);
}
