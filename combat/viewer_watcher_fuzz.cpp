// The watcher's decisions on any text screen a viewer may show: the marker, the
// figures of both sides and the outcome, read from 80 x 25 cells of input.
#include "combat/viewer_watcher.h"
#include "fuzz/fuzz_support.h"
#include "platform/bios/bios.h"
#include "platform/pc/io.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::init();
    platform::bios::resetBios();
    for (size_t i = 0; i < 80 * 25 * 2; ++i)
        platform::pc::textPoke(uint16_t(i), i < size ? data[i] : (i % 2 ? 0x07 : ' '));
    fuzzsupport::runProgram([size, data] {
        combat::watcher.reset();
        combat::watcher.battleStarted = size > 4000 && (data[4000] & 1);
        combat::watcher.ticksSinceLook = combat::kTicksBetweenLooks;
        combat::ViewerWatcher();
        combat::takeReadings();
        combat::decideOutcome();
        std::string line;
        for (uint8_t c = 20; c < 40; ++c) line += combat::readScreenChar(16, c);
        combat::parseScreenNumber(line);
    });
    return 0;
}
