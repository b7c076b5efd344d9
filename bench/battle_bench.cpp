// Battles run by the real programs at clock factors 100, 1000 and max.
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
//
// Then whole runs, start-up included, of a 5-engagement battle (the demo's first
// ships) at 1000 and max, and a battle of 50 ships at max.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "battle/records.h"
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

// The demo's battle file with `ships` ships: the demo's own in turn, numbered anew,
// the other slots empty (0: the demo's battle as it is).
void writeBattle(const std::string& dir, int ships) {
    if (ships == 0) return;
    using battle::ShipRecord;
    std::string bytes = testsupport::readFile(dir + "/koven.sav");
    uint16_t demoShips = 0;
    std::memcpy(&demoShips, bytes.data(), 2);
    std::vector<ShipRecord> demo(demoShips);
    std::memcpy(demo.data(), bytes.data() + 2, demoShips * sizeof(ShipRecord));
    for (int i = 0; i < battle::kMaxShips; ++i) {
        ShipRecord s = demo[size_t(i) % demo.size()];
        s.shipId = uint16_t(i + 1);
        if (i >= ships) std::memset(&s, 255, sizeof s);  // an empty slot
        std::memcpy(bytes.data() + 2 + size_t(i) * sizeof s, &s, sizeof s);
    }
    const auto count = uint16_t(ships);
    std::memcpy(bytes.data(), &count, 2);
    testsupport::writeFile(dir + "/koven.sav", bytes);
}

Timing runOnce(const char* keys, const std::string& clock, int ships = 0) {
    testsupport::TempDir dir;
    Timing t;
    const auto made =
        testsupport::run(testsupport::binDir() + "/koven-gamedata", {"--demo", dir.path()}, "");
    if (made.exitCode != 0) {
        std::fprintf(stderr, "koven-gamedata failed: %s\n", made.err.c_str());
        t.ok = false;
        return t;
    }
    writeBattle(dir.path(), ships);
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

// The best of a few runs: the least disturbed by the rest of the machine; the
// worst is kept too, for the range.
struct Runs {
    Timing best;
    double worst = 0;
};

Runs best(const char* keys, const std::string& clock, int runs, int ships = 0) {
    Runs b;
    for (int i = 0; i < runs; ++i) {
        const Timing t = runOnce(keys, clock, ships);
        if (!t.ok) {
            b.best = t;
            return b;
        }
        if (t.seconds < b.best.seconds) b.best = t;
        b.worst = std::max(b.worst, t.seconds);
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
        const Runs base = best(kLoadAndLeave, clocks[i], kRuns);
        const Runs full = best(kLoadRunAndLeave, clocks[i], kRuns);
        if (!base.best.ok || !full.best.ok) return 1;
        battle[i] = full.best.seconds - base.best.seconds;
        battleCpu[i] = full.best.cpuSeconds - base.best.cpuSeconds;
        engagements = full.best.engagements;
        std::printf(
            "clock %4s: start-up and load %.3f s (worst %.3f), with the battle %.3f s (worst "
            "%.3f)\n",
            clocks[i], base.best.seconds, base.worst, full.best.seconds, full.worst);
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
    std::printf("clock  max: the whole battle %.1f ms (goal under 40 ms, 3 ms an engagement)\n",
                1000 * battle[2]);
    std::printf("virtual time of the watcher's protocol per engagement: %.2f s\n",
                virtualSeconds / n);
    std::printf("overhead per engagement at a finite factor: %.2f ms (target under 10 ms)\n",
                1000 * overhead);

    // Whole runs, start-up included: what a user of koven-odds or a script waits for.
    const int kFiveEngagementShips = 5;  // each fights one engagement
    const Runs small1000 = best(kLoadRunAndLeave, "1000", kRuns, kFiveEngagementShips);
    const Runs smallMax = best(kLoadRunAndLeave, "max", kRuns, kFiveEngagementShips);
    if (!small1000.best.ok || !smallMax.best.ok) return 1;
    std::printf(
        "a %zu-engagement battle, whole run: clock 1000 %.1f ms (worst %.1f), max %.1f ms (worst "
        "%.1f): max %.1fx faster (goal at least 3x)\n",
        smallMax.best.engagements, 1000 * small1000.best.seconds, 1000 * small1000.worst,
        1000 * smallMax.best.seconds, 1000 * smallMax.worst,
        small1000.best.seconds / smallMax.best.seconds);

    const int kFullRoster = battle::kMaxShips;
    const Runs fullBase = best(kLoadAndLeave, "max", 3, kFullRoster);
    const Runs fullRun = best(kLoadRunAndLeave, "max", 3, kFullRoster);
    if (!fullBase.best.ok || !fullRun.best.ok) return 1;
    const double fullBattle = fullRun.best.seconds - fullBase.best.seconds;
    std::printf(
        "a %d-ship battle at max: %zu engagements, the battle %.3f s (worst run %.3f s whole), "
        "%.2f ms an engagement (goal under 0.3 s)\n",
        kFullRoster, fullRun.best.engagements, fullBattle, fullRun.worst,
        1000 * fullBattle / double(std::max<size_t>(1, fullRun.best.engagements)));
    return 0;
}
