// The settings file KOVEN.CFG and the start-up repair that reads the directory
// beside it.
#include "battle/battle_files.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::init();
    fuzzsupport::putFiles({{"KOVEN.CFG", std::string(reinterpret_cast<const char*>(data), size)}});
    battle::simSettings = battle::SimSettings{};
    fuzzsupport::runProgram([] { battle::readSettings(); });
    return 0;
}
