// The game's tables as anyone may leave them. The first byte picks the table; the
// rest is the file. Every record's name and figures are then looked up, in range
// and out of it.
#include <algorithm>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "spectables/spectables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    fuzzsupport::init();
    static const char* const kFiles[] = {"hullspec.dat", "engspec.dat", "beamspec.dat",
                                         "torpspec.dat"};
    const int table = data[0] % 4;
    fuzzsupport::putFiles(
        {{kFiles[table], std::string(reinterpret_cast<const char*>(data + 1), size - 1)}});
    fuzzsupport::runProgram([table] {
        size_t longest = 0;
        auto name = [&longest](const std::string& n) { longest = std::max(longest, n.size()); };
        switch (table) {
            case 0:
                spectables::loadHullSpecs();
                spectables::loadHullNames();
                for (int n = 0; n <= spectables::kHulls + 1; ++n) {
                    name(spectables::hullName(uint16_t(n)));
                    for (int w = 0; w < 15; ++w) spectables::hullWord(uint16_t(n), w);
                }
                break;
            case 1:
                spectables::loadEngineSpecs();
                for (int n = 0; n <= spectables::kEngines + 1; ++n)
                    name(spectables::engineName(uint16_t(n))), spectables::engineCost(uint16_t(n));
                break;
            case 2:
                spectables::loadBeamSpecs();
                for (int n = 0; n <= spectables::kBeams + 1; ++n)
                    name(spectables::beamName(uint16_t(n)));
                break;
            default:
                spectables::loadTorpSpecs();
                for (int n = 0; n <= spectables::kTorps + 1; ++n)
                    name(spectables::torpName(uint16_t(n)));
                break;
        }
        // A name is at most its record's field (30 characters for a hull, 20 otherwise).
        if (longest > 30) std::abort();
    });
    return 0;
}
