// DOS programs on the CPU: instructions a second of a tight loop run (and so what a
// busy guest costs per virtual second), the same waits worked out, what the looks for
// loops cost a program that does real work, and the wall time per engagement of the
// demo battle through our DOS viewers (idling, and waiting in four ways of working)
// against the stand-in koven-vcr, side by side.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace {

constexpr double kSpinInstructions = 400.0 * (65536 + 3) + 6;
constexpr double kGuestIps = 4000000;  // the default budget: a 386-class PC

double seconds(const std::string& program, const std::vector<std::string>& args,
               const std::string& dir) {
    const auto start = std::chrono::steady_clock::now();
    const auto r = testsupport::run(program, args, dir, {}, 600);
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (r.exitCode != 0 && r.exitCode != 42)
        std::fprintf(stderr, "%s ended with %d: %s\n", program.c_str(), r.exitCode, r.err.c_str());
    return s;
}

// The processor time the program took (less sensitive to a busy machine than the
// wall time).
double cpuSeconds(const std::string& program, const std::vector<std::string>& args,
                  const std::string& dir) {
    const double before = testsupport::childrenCpuSeconds();
    seconds(program, args, dir);
    return testsupport::childrenCpuSeconds() - before;
}

double bestOf(int runs, const auto& f) {
    double b = 1e9;
    for (int i = 0; i < runs; ++i) b = std::min(b, f());
    return b;
}

const char* const kLoadAndLeave = testsupport::kLoadAndLeaveDemoKeys;
const char* const kLoadRunAndLeave = testsupport::kLoadRunAndLeaveDemoKeys;

struct Battle {
    double seconds = 0;
    size_t engagements = 0;
};

// dosViewer: the program of ours that is vcr.exe, or null for the stand-in.
Battle battle(const char* keys, const std::string& clock, const char* dosViewer) {
    testsupport::TempDir dir;
    testsupport::run(testsupport::binDir() + "/koven-gamedata", {"--demo", dir.path()}, "");
    if (dosViewer)
        testsupport::writeFile(dir.file("vcr.exe"),
                               testsupport::readFile(testsupport::binDir() + "/dos/" + dosViewer));
    testsupport::writeFile(dir.file("run.keys"), keys);
    Battle b;
    b.seconds =
        seconds(testsupport::binDir() + "/koven",
                {"--headless", "--mute", "--seed", "7", "--clock", clock, "--keys", "run.keys"},
                dir.path());
    const std::string log = testsupport::readFile(dir.file("koven.log"));
    b.engagements = testsupport::engagementsIn(log);
    return b;
}

}  // namespace

int main() {
    const std::string bin = testsupport::binDir();
    testsupport::TempDir dir;
    for (const char* p : {"spin.com", "child.com", "tickwait.com", "poll.com", "work.com"})
        testsupport::writeFile(dir.file(p), testsupport::readFile(bin + "/dos/" + p));
    const std::vector<std::string> max{"--headless", "--mute", "--clock", "max"};
    auto with = [&](const char* program, bool exact = false) {
        std::vector<std::string> a = max;
        if (exact) a.push_back("--dos-exact");
        a.push_back(program);
        return a;
    };
    const double base =
        bestOf(5, [&] { return seconds(bin + "/koven-dos", with("child.com"), dir.path()); });
    const double spin =
        bestOf(5, [&] { return seconds(bin + "/koven-dos", with("spin.com", true), dir.path()); });
    const double ips = kSpinInstructions / std::max(1e-6, spin - base);
    std::printf("tight loop: %.1f million instructions a second (start-up %.1f ms subtracted)\n",
                ips / 1e6, base * 1e3);
    std::printf(
        "a busy guest at the default %.0f instructions a second: %.1f ms of wall time "
        "per virtual second (%.0f times faster than its PC at most)\n",
        kGuestIps, kGuestIps / ips * 1e3, ips / kGuestIps);

    // Waiting by working, worked out: virtual seconds a wall second (target: 50).
    std::printf("\nbusy waits at max, virtual seconds a wall second (run | worked out):\n");
    struct Busy {
        const char* program;
        const char* what;
        double virtualSeconds;
    } const busy[] = {
        {"spin.com", "a counted LOOP", kSpinInstructions / kGuestIps},
        {"tickwait.com", "a spin on the tick count", 100 / 18.2065},
        {"poll.com", "INT 1Ah polls", 100 / 18.2065},
    };
    for (const Busy& b : busy) {
        double rate[2];
        for (int exact = 1; exact >= 0; --exact) {
            const double s = bestOf(
                3, [&] { return seconds(bin + "/koven-dos", with(b.program, exact), dir.path()); });
            rate[exact] = b.virtualSeconds / std::max(1e-6, s - base);
        }
        std::printf("  %-26s %8.1f | %8.1f\n", b.what, rate[1], rate[0]);
    }
    // Real work, no loop to work out: what the looks for loops cost (target: 5 %), in
    // processor time.
    const double cpuBase =
        bestOf(7, [&] { return cpuSeconds(bin + "/koven-dos", with("child.com"), dir.path()); });
    double run = 1e9, looked = 1e9;
    for (int i = 0; i < 7; ++i) {
        run = std::min(run, cpuSeconds(bin + "/koven-dos", with("work.com", true), dir.path()));
        looked =
            std::min(looked, cpuSeconds(bin + "/koven-dos", with("work.com", false), dir.path()));
    }
    std::printf(
        "real work (work.com, 8.4 million instructions, processor time): %.1f ms run, "
        "%.1f ms looked at for loops: %+.1f %%\n",
        (run - cpuBase) * 1e3, (looked - cpuBase) * 1e3,
        100.0 * ((looked - cpuBase) / std::max(1e-6, run - cpuBase) - 1));

    std::printf("\nper engagement of the demo battle (best of 3, load-and-leave subtracted):\n");
    const char* const viewers[] = {nullptr,        "vcr.exe",      "vcr_delay.exe",
                                   "vcr_spin.exe", "vcr_poll.exe", "vcr_retrace.exe"};
    std::printf("  %-6s", "clock");
    for (const char* v : viewers) std::printf(" %15s", v ? v : "koven-vcr");
    std::printf("\n");
    for (const std::string clock : {"1000", "max"}) {
        std::printf("  %-6s", clock.c_str());
        double standIn = 0;
        for (const char* v : viewers) {
            Battle best{1e9, 0}, leave{1e9, 0};
            for (int i = 0; i < 3; ++i) {
                Battle r = battle(kLoadRunAndLeave, clock, v);
                if (r.seconds < best.seconds) best = r;
                Battle l = battle(kLoadAndLeave, clock, v);
                if (l.seconds < leave.seconds) leave = l;
            }
            const double per =
                (best.seconds - leave.seconds) / double(std::max<size_t>(1, best.engagements));
            if (!v) standIn = per;
            std::printf(" %7.2f ms %4.1fx", per * 1e3, per / std::max(1e-9, standIn));
        }
        std::printf("\n");
    }
    return 0;
}
