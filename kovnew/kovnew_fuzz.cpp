// kovnew's command line as anyone may give it.
#include "fuzz/fuzz_support.h"
#include "kovnew/kovnew.h"
#include "platform/dos/runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::init();
    platform::dos::setCommandTail(std::string(reinterpret_cast<const char*>(data), size));
    fuzzsupport::runProgram([] {
        // Running from 0 to one past paramCount also asks paramStr for an index that has no
        // parameter behind it, which kovnewMain does not do.
        for (int i = 0; i <= platform::dos::paramCount() + 1; ++i) platform::dos::paramStr(i);
        kovnew::kovnewMain();
    });
    return 0;
}
