// The viewer's input files as anyone may leave them: the first 8 bytes are
// vcrinit.tmp, the rest vcr11.dat. A combat that loads is fought to its end and
// drawn at its start and its result.
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "viewer/vcr.h"
#include "viewer/vcr_combat.h"
#include "viewer/vcr_screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::init();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    fuzzsupport::putFiles({{"vcrinit.tmp", bytes.substr(0, 8)},
                           {"vcr11.dat", size > 8 ? bytes.substr(8) : std::string()}});
    fuzzsupport::runProgram([] {
        viewer::CombatRecord record;
        if (!viewer::loadCombat(record)) return;
        viewer::startCombat(record, viewer::loadWeapons());
        viewer::drawCombat(viewer::Phase::intro);
        // The combat times out by itself; far more rounds than that is a hang.
        for (int round = 0; !viewer::combatOver(); ++round) {
            if (round > 1000000) std::abort();
            viewer::stepRound();
        }
        viewer::drawCombat(viewer::Phase::aftermath);
        viewer::drawCombat(viewer::Phase::result);
        viewer::sideFigures(0);
        viewer::sideFigures(1);
    });
    return 0;
}
