// A child program for the DOS layer's tests: it attaches to the machine its parent
// passed down, writes a line on the shared text screen, reads the key the parent
// placed in the BIOS buffer and writes that key on the screen too. It notes its
// process number in child.pid, and a last parameter exitN makes N its exit code.
// Started ahead of its time, it waits as koven's programs do.
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/bios/bios.h"
#include "platform/dos/console.h"
#include "platform/dos/process.h"
#include "platform/dos/runtime.h"
#include "platform/pc/machine.h"

int main(int argc, char** argv) {
    platform::dos::waitIfStartedAhead();
    const char* fd = std::getenv(platform::pc::kMachineFdVariable);
    if (fd == nullptr) return 20;
    if (!platform::pc::attachMachine(std::atoi(fd))) return 21;
    platform::dos::initDos();
    std::ofstream("child.pid") << getpid();
    std::string params;
    for (int i = 1; i < argc; ++i) params += std::string(" ") + argv[i];
    platform::dos::consoleWriteLine("child on the parent's machine:" + params);
    platform::bios::Registers r;
    r.setAh(0x00);
    platform::bios::int16(r);
    platform::dos::consoleWrite(std::string("key ") + char(r.al()));
    const std::string last = argc > 1 ? argv[argc - 1] : "";
    platform::dos::halt(last.rfind("exit", 0) == 0 ? std::atoi(last.c_str() + 4) : 0);
}
