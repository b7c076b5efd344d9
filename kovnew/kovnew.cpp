#include "kovnew/kovnew.h"

#include "platform/dos/console.h"
#include "platform/dos/runtime.h"

namespace dos = platform::dos;

namespace kovnew {

int kovnewMain() {
    // The viewer restarts the host program as "planets QUIET <n>": nothing to do.
    if (dos::paramCount() == 2 && dos::paramStr(1) == "QUIET") return 0;
    // Each line is checked: a failed write ends with the run-time error stop.
    dos::consoleWriteLine("This is a replacement planets for the battle simulator");
    dos::consoleWriteLine("because vcr.exe insists on reloading planets.exe");
    dos::consoleWriteLine("If your are reading this then to get your real planets.exe back");
    dos::consoleWriteLine(
        "just delete planets.exe and rename planets.kov to planets.exe "
        "(and vcr11.kov to vcr11.dat, vcrinit.kov to vcrinit.tmp)");
    return 0;
}

}  // namespace kovnew
