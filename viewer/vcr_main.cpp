// koven-vcr: the stand-in combat viewer, installed into a game directory as vcr.exe.
#include "platform/host/program.h"
#include "viewer/vcr.h"

int main(int argc, char** argv) {
    return platform::host::runProgram(
        argc, argv,
        {.name = "koven-vcr",
         .summary = "shows one combat of vcr11.dat, as koven expects of vcr.exe",
         .screenshotPrefix = "koven"},
        viewer::vcrMain);
}
