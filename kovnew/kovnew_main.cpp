#include "kovnew/kovnew.h"
#include "platform/host/program.h"

int main(int argc, char** argv) {
    platform::host::ProgramInfo info{"kovnew", "stands in for the host game's main program",
                                     /*takesOptions=*/false, /*consoleProgram=*/true};
    return platform::host::runProgram(argc, argv, info, kovnew::kovnewMain);
}
