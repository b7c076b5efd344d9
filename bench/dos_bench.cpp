// DOS programs on the CPU: instructions a second of a tight loop (and so what a busy
// guest costs per virtual second), and the wall time per engagement of the demo
// battle through our DOS viewer against the stand-in koven-vcr, side by side.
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

Battle battle(const char* keys, const std::string& clock, bool dosViewer) {
    testsupport::TempDir dir;
    testsupport::run(testsupport::binDir() + "/koven-gamedata", {"--demo", dir.path()}, "");
    if (dosViewer)
        testsupport::writeFile(dir.file("vcr.exe"),
                               testsupport::readFile(testsupport::binDir() + "/dos/vcr.exe"));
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
    testsupport::writeFile(dir.file("spin.com"), testsupport::readFile(bin + "/dos/spin.com"));
    testsupport::writeFile(dir.file("child.com"), testsupport::readFile(bin + "/dos/child.com"));
    const std::vector<std::string> max{"--headless", "--mute", "--clock", "max"};
    auto with = [&](const char* program) {
        std::vector<std::string> a = max;
        a.push_back(program);
        return a;
    };
    const double base =
        bestOf(5, [&] { return seconds(bin + "/koven-dos", with("child.com"), dir.path()); });
    const double spin =
        bestOf(5, [&] { return seconds(bin + "/koven-dos", with("spin.com"), dir.path()); });
    const double ips = kSpinInstructions / std::max(1e-6, spin - base);
    std::printf("tight loop: %.1f million instructions a second (start-up %.1f ms subtracted)\n",
                ips / 1e6, base * 1e3);
    std::printf(
        "a busy guest at the default %.0f instructions a second: %.1f ms of wall time "
        "per virtual second (%.0f times faster than its PC at most)\n",
        kGuestIps, kGuestIps / ips * 1e3, ips / kGuestIps);

    std::printf("\nper engagement of the demo battle (best of 3, load-and-leave subtracted):\n");
    std::printf("  %-6s %14s %14s\n", "clock", "koven-vcr", "DOS vcr.exe");
    for (const std::string clock : {"1000", "max"}) {
        double perEngagement[2];
        size_t engagements[2];
        for (int dos = 0; dos < 2; ++dos) {
            Battle run{1e9, 0}, leave{1e9, 0};
            for (int i = 0; i < 3; ++i) {
                Battle r = battle(kLoadRunAndLeave, clock, dos);
                if (r.seconds < run.seconds) run = r;
                Battle l = battle(kLoadAndLeave, clock, dos);
                if (l.seconds < leave.seconds) leave = l;
            }
            engagements[dos] = run.engagements;
            perEngagement[dos] =
                (run.seconds - leave.seconds) / double(std::max<size_t>(1, run.engagements));
        }
        std::printf("  %-6s %10.2f ms %10.2f ms   (%zu and %zu engagements)\n", clock.c_str(),
                    perEngagement[0] * 1e3, perEngagement[1] * 1e3, engagements[0], engagements[1]);
    }
    return 0;
}
