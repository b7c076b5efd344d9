// koven-odds on the demo battle: runs per second against the number of jobs, and
// the wall time of 1000 runs on every core.
//
// Every run is a whole koven (start-up, title, the battle's engagements through the
// viewer, shutdown), so the figure is koven's own speed at the clock factor times
// how well the runs spread over the cores. The processor time of a run (user and
// system, of koven and its children) is given too: on a machine that others share,
// it shows what the cores would give if they were free.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/testsupport.h"

namespace {

struct Timing {
    double seconds = 0;
    double cpuSeconds = 0;  // of every program it started
    bool ok = false;
};

Timing oddsRun(const std::string& dir, unsigned jobs, unsigned runs, const std::string& clock) {
    const double cpu = testsupport::childrenCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const auto r = testsupport::run(
        testsupport::binDir() + "/koven-odds",
        {"--runs", std::to_string(runs), "--jobs", std::to_string(jobs), "--clock", clock}, dir, {},
        1200);
    Timing t;
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    t.cpuSeconds = testsupport::childrenCpuSeconds() - cpu;
    t.ok = r.exitCode == 0 && r.out.find(" 0 failed.") != std::string::npos;
    if (!t.ok)
        std::fprintf(stderr, "koven-odds ended with %d:\n%s%s\n", r.exitCode, r.out.c_str(),
                     r.err.c_str());
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string clock = argc > 1 ? argv[1] : "max";
    testsupport::TempDir dir;
    const auto made =
        testsupport::run(testsupport::binDir() + "/koven-gamedata", {"--demo", dir.path()}, "");
    if (made.exitCode != 0) {
        std::fprintf(stderr, "koven-gamedata failed: %s\n", made.err.c_str());
        return 1;
    }
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    std::vector<unsigned> jobs = {1, 2, 4, cores};
    jobs.erase(std::unique(jobs.begin(), jobs.end()), jobs.end());
    std::erase_if(jobs, [&](unsigned j) { return j > cores; });

    std::printf("koven-odds on the demo battle at --clock %s, %u cores\n", clock.c_str(), cores);
    std::printf("%6s %6s %9s %9s %9s %12s\n", "jobs", "runs", "wall s", "runs/s", "speed-up",
                "cpu ms/run");
    double single = 0;
    for (unsigned j : jobs) {
        // Enough runs per job that starting and ending the workers does not count.
        const unsigned runs = 24 * j;
        const Timing t = oddsRun(dir.path(), j, runs, clock);
        if (!t.ok) return 1;
        const double rate = runs / t.seconds;
        if (j == 1) single = rate;
        std::printf("%6u %6u %9.2f %9.1f %8.1fx %12.1f\n", j, runs, t.seconds, rate,
                    single > 0 ? rate / single : 0, 1000 * t.cpuSeconds / runs);
    }
    const Timing thousand = oddsRun(dir.path(), cores, 1000, clock);
    if (!thousand.ok) return 1;
    std::printf("1000 runs on %u jobs: %.2f s wall, %.1f runs/s, %.1f ms of processor time a run\n",
                cores, thousand.seconds, 1000 / thousand.seconds,
                1000 * thousand.cpuSeconds / 1000);
    return 0;
}
