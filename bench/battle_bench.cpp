// The demo battle run by the real programs at clock factors 100 and 1000.
//
// What a run takes beyond the watcher's protocol (the viewer's start, the files,
// the child program and the screen switches) does not shrink with the clock
// factor; the protocol's own waiting (the combat display, then seven samples of
// 19 ticks) does. With the wall time W(F) = V / F + N * O at two factors, the
// virtual time V the protocol needs and the overhead O per engagement follow.
// A run that loads the battle, moves to "Run the battle" and leaves is subtracted
// first, so start-up, the title screen and the typing of the same keys do not count.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "tests/support/testsupport.h"

namespace {

const char* const kLoadAndLeave =
    "Down Down Down Down Enter Down Down Down Down Down Down Down Down Esc\n";
const char* const kLoadRunAndLeave =
    "Down Down Down Down Enter Down Down Down Down Down Down Down Down Enter Esc\n";

struct Timing {
    double seconds = 1e9;
    size_t engagements = 0;
    bool ok = true;
};

Timing runOnce(const char* keys, int clock) {
    testsupport::TempDir dir;
    Timing t;
    const auto made =
        testsupport::run(testsupport::binDir() + "/koven-gamedata", {"--demo", dir.path()}, "");
    if (made.exitCode != 0) {
        std::fprintf(stderr, "koven-gamedata failed: %s\n", made.err.c_str());
        t.ok = false;
        return t;
    }
    testsupport::writeFile(dir.file("run.keys"), keys);
    const auto start = std::chrono::steady_clock::now();
    const auto r = testsupport::run(testsupport::binDir() + "/koven",
                                    {"--headless", "--mute", "--seed", "7", "--clock",
                                     std::to_string(clock), "--keys", "run.keys"},
                                    dir.path(), {}, 600);
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r.exitCode != 0) {
        std::fprintf(stderr, "koven ended with %d: %s\n", r.exitCode, r.err.c_str());
        t.ok = false;
    }
    const std::string log = testsupport::readFile(dir.file("koven.log"));
    for (size_t at = log.find("-EOF-"); at != std::string::npos; at = log.find("-EOF-", at + 1))
        ++t.engagements;
    return t;
}

// The best of a few runs: the least disturbed by the rest of the machine.
Timing best(const char* keys, int clock, int runs) {
    Timing b;
    for (int i = 0; i < runs; ++i) {
        const Timing t = runOnce(keys, clock);
        if (!t.ok) return t;
        if (t.seconds < b.seconds) b = t;
    }
    return b;
}

}  // namespace

int main() {
    const int kRuns = 3;
    const int factors[2] = {100, 1000};
    double battle[2] = {};
    size_t engagements = 0;
    for (int i = 0; i < 2; ++i) {
        const Timing base = best(kLoadAndLeave, factors[i], kRuns);
        const Timing full = best(kLoadRunAndLeave, factors[i], kRuns);
        if (!base.ok || !full.ok) return 1;
        battle[i] = full.seconds - base.seconds;
        engagements = full.engagements;
        std::printf("clock %4d: start-up and load %.3f s, with the battle %.3f s\n", factors[i],
                    base.seconds, full.seconds);
    }
    if (engagements == 0) {
        std::fprintf(stderr, "the demo battle logged no engagement\n");
        return 1;
    }
    const double n = double(engagements);
    // W(F) = V / F + N * O, solved from the two factors.
    const double virtualSeconds = (battle[0] - battle[1]) / (1.0 / factors[0] - 1.0 / factors[1]);
    const double overhead = (battle[1] - virtualSeconds / factors[1]) / n;
    std::printf("engagements: %zu\n", engagements);
    for (int i = 0; i < 2; ++i)
        std::printf("clock %4d: wall time per engagement %.2f ms\n", factors[i],
                    1000 * battle[i] / n);
    std::printf("virtual time of the watcher's protocol per engagement: %.2f s\n",
                virtualSeconds / n);
    std::printf("overhead per engagement: %.2f ms (target under 10 ms)\n", 1000 * overhead);
    return 0;
}
