// koven-vcr: the stand-in combat viewer, installed into a game directory as vcr.exe.
#include "platform/dos/process.h"
#include "platform/host/program.h"
#include "viewer/vcr.h"

// The planets.exe it starts at its end is kovnew's stand-in while koven runs.
namespace {
void configure(const platform::host::Options&) {
    platform::dos::setStandInPrograms({"kovnew"});
}
}  // namespace

int main(int argc, char** argv) {
    return platform::host::runProgram(
        argc, argv,
        {.name = "koven-vcr",
         .summary = "shows one combat of vcr11.dat, as koven expects of vcr.exe",
         .configure = configure,
         .screenshotPrefix = "koven",
         // Waiting for its turn, it has planets.exe load meanwhile.
         .whileHeld = viewer::startHandBackAhead},
        viewer::vcrMain);
}
