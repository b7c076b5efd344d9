// The demo battle run by the real programs at clock factors 100, 1000 and max.
//
// What a run takes beyond the watcher's protocol (the viewer's start, the files,
// the child program and the screen switches) does not shrink with the clock
// factor; the protocol's own waiting (the combat display, then seven samples of
// 19 ticks) does. With the wall time W(F) = V / F + N * O at two factors, the
// virtual time V the protocol needs and the overhead O per engagement follow.
// A run that loads the battle, moves to "Run the battle" and leaves is subtracted
// first, so start-up, the title screen and the typing of the same keys do not count.
// At max the clock skips what every program waits for, so a battle costs its work;
// the share of the wall time in which no thread ran is at least 1 - CPU / wall.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "tests/support/testsupport.h"

namespace {

const char* const kLoadAndLeave = testsupport::kLoadAndLeaveDemoKeys;
const char* const kLoadRunAndLeave = testsupport::kLoadRunAndLeaveDemoKeys;

struct Timing {
    double seconds = 1e9;
    double cpuSeconds = 0;  // of koven and its children
    size_t engagements = 0;
    bool ok = true;
};

Timing runOnce(const char* keys, const std::string& clock) {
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
    const double cpuBefore = testsupport::childrenCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const auto r = testsupport::run(
        testsupport::binDir() + "/koven",
        {"--headless", "--mute", "--seed", "7", "--clock", clock, "--keys", "run.keys"}, dir.path(),
        {}, 600);
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.cpuSeconds = testsupport::childrenCpuSeconds() - cpuBefore;
    if (r.exitCode != 0) {
        std::fprintf(stderr, "koven ended with %d: %s\n", r.exitCode, r.err.c_str());
        t.ok = false;
    }
    const std::string log = testsupport::readFile(dir.file("koven.log"));
    t.engagements = testsupport::engagementsIn(log);
    return t;
}

// The best of a few runs: the least disturbed by the rest of the machine.
Timing best(const char* keys, const std::string& clock, int runs) {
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
    const int kRuns = 5;
    const char* const clocks[3] = {"100", "1000", "max"};
    double battle[3] = {}, battleCpu[3] = {};
    size_t engagements = 0;
    for (int i = 0; i < 3; ++i) {
        const Timing base = best(kLoadAndLeave, clocks[i], kRuns);
        const Timing full = best(kLoadRunAndLeave, clocks[i], kRuns);
        if (!base.ok || !full.ok) return 1;
        battle[i] = full.seconds - base.seconds;
        battleCpu[i] = full.cpuSeconds - base.cpuSeconds;
        engagements = full.engagements;
        std::printf("clock %4s: start-up and load %.3f s, with the battle %.3f s\n", clocks[i],
                    base.seconds, full.seconds);
    }
    if (engagements == 0) {
        std::fprintf(stderr, "the demo battle logged no engagement\n");
        return 1;
    }
    const double n = double(engagements);
    // W(F) = V / F + N * O, solved from the two finite factors.
    const double f0 = 100, f1 = 1000;
    const double virtualSeconds = (battle[0] - battle[1]) / (1.0 / f0 - 1.0 / f1);
    const double overhead = (battle[1] - virtualSeconds / f1) / n;
    std::printf("engagements: %zu\n", engagements);
    for (int i = 0; i < 3; ++i) {
        const double idle = battle[i] > 0 ? std::max(0.0, 1.0 - battleCpu[i] / battle[i]) : 0;
        std::printf(
            "clock %4s: wall time per engagement %.2f ms, no thread running at least %.0f %% of "
            "it\n",
            clocks[i], 1000 * battle[i] / n, 100 * idle);
    }
    std::printf("clock  max: the whole battle %.1f ms (goal under 60 ms, 6 ms an engagement)\n",
                1000 * battle[2]);
    std::printf("virtual time of the watcher's protocol per engagement: %.2f s\n",
                virtualSeconds / n);
    std::printf("overhead per engagement at a finite factor: %.2f ms (target under 10 ms)\n",
                1000 * overhead);
    return 0;
}
