// koven-dos: runs a DOS .EXE or .COM of the current directory on the virtual PC.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/dos/process.h"
#include "platform/dos/runtime.h"
#include "platform/guest/guest.h"
#include "platform/host/program.h"
#include "platform/pc/machine.h"

namespace {

platform::dos::GuestOptions guest;
std::vector<std::string> args;
bool headless = false;

void configure(const platform::host::Options& options) {
    guest.reporter = "koven-dos";
    guest.trace = options.trace;
    guest.exact = options.dosExact;
    guest.stats = options.stats;
    headless = options.headless;
    if (options.ips) guest.instructionsPerSecond = options.ips;
    args = options.args;
    // A DOS program may start the stand-ins a game directory holds (vcr.exe starts
    // planets.exe, which is kovnew while koven runs).
    platform::dos::setStandInPrograms({"koven-vcr", "kovnew"});
    // koven's own files and the game's files it keeps aside are out of a DOS
    // program's reach: its settings, battles, log, lists and their scratch copies.
    platform::dos::hideFromGuests({"koven.*", "*.kov"});
}

int dosMain() {
    // Under koven (as its combat viewer) the game's programs and tables are the
    // player's: the program may read and run them, never change them.
    if (platform::pc::isChildMachine())
        platform::dos::keepFromChange({"planets.exe", "vcr.exe", "kovnew.exe", "hullspec.dat",
                                       "engspec.dat", "beamspec.dat", "torpspec.dat"});
    // Run headless from a shell, the program's console output is the shell's too.
    guest.echoConsole = headless && !platform::pc::isChildMachine();
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    return platform::dos::runDosProgram(args[0], rest, guest);
}

}  // namespace

int main(int argc, char** argv) {
    const platform::host::ProgramInfo info{
        .name = "koven-dos",
        .summary = "runs a DOS .EXE or .COM of the current directory on the virtual PC",
        .usage = "[options] PROGRAM [ARGS...]",
        .details =
            "PROGRAM is an MZ .EXE or a .COM (a file of at most 65280 bytes) in the current\n"
            "directory; it sees that directory as C:\\ and nothing else. Its exit code is\n"
            "koven-dos's; a fault ends it with a report and exit code 255.\n\n",
        .configure = configure,
        .takesProgram = true,
        .screenshotPrefix = "koven",
    };
    return platform::host::runProgram(argc, argv, info, dosMain);
}
