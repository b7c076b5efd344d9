// The battle file koven.sav as anyone may leave it: loaded, saved again and loaded
// back, which must give the same battle.
#include <cstdlib>
#include <cstring>

#include "battle/battle_files.h"
#include "battle/records.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::init();
    fuzzsupport::putFiles({{"koven.sav", std::string(reinterpret_cast<const char*>(data), size)}});
    battle::makeBattleEmpty();
    fuzzsupport::runProgram([] {
        if (!battle::loadBattle("koven.sav")) return;
        const battle::BattleRoster roster = battle::roster;
        battle::saveBattle("koven.sav");
        battle::makeBattleEmpty();
        if (!battle::loadBattle("koven.sav") ||
            std::memcmp(&roster, &battle::roster, sizeof roster) != 0)
            std::abort();  // a saved battle must load back as it was
    });
    return 0;
}
