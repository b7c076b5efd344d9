// CPU used by a program that waits for a key, as % of one core: window-test
// headless in a blocking read that its key script holds in a long wait, an
// in-process menu-style loop polling int 16h 01h, and, when a display is there,
// window-test in its window at clock factors 1, 1000 and max, and the polling loop at
// 1 and 1000. Target: under 2%.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/bios/bios.h"
#include "platform/pc/timer.h"
#include "tests/support/testsupport.h"

namespace {

constexpr double kSeconds = 3.0;

double cpuSeconds(const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Runs window-test for a while and returns its CPU use in % of one core, -1 when it
// did not run.
double childIdle(bool headless, const char* clock = "1") {
    testsupport::TempDir dir;
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        std::string path = testsupport::binDir() + "/window-test";
        // Headless, only a key script types: it waits in the blocking read for ever.
        if (headless) {
            if (std::FILE* keys = std::fopen("idle.keys", "w")) {
                std::fputs("wait:100000000 Esc\n", keys);
                std::fclose(keys);
            }
            execl(path.c_str(), "window-test", "--headless", "--clock", clock, "--keys",
                  "idle.keys", static_cast<char*>(nullptr));
        } else {
            execl(path.c_str(), "window-test", "--mute", "--clock", clock,
                  static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    // The start (mode set, drawing the bars) is not idle: give it a second.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    auto start = std::chrono::steady_clock::now();
    // The child's own counters, read from /proc while it runs.
    auto procCpu = [pid]() {
        std::string stat = testsupport::readFile("/proc/" + std::to_string(pid) + "/stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos) return -1.0;
        unsigned long utime = 0, stime = 0;
        if (std::sscanf(stat.c_str() + close + 2,
                        "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
            return -1.0;
        return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    };
    double cpuStart = procCpu();
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    double cpuEnd = procCpu();
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (cpuStart < 0 || cpuEnd < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 143) return -1;
    return (cpuEnd - cpuStart) / wall * 100;
}

double pollingIdle(uint32_t factor) {
    testsupport::useHeadlessMachine(factor);
    platform::pc::startTimer();
    rusage before, after;
    getrusage(RUSAGE_SELF, &before);
    auto start = std::chrono::steady_clock::now();
    long polls = 0;
    while (std::chrono::steady_clock::now() - start < std::chrono::duration<double>(kSeconds)) {
        platform::bios::Registers r;
        r.setAh(0x01);
        platform::bios::int16(r);
        ++polls;
    }
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    getrusage(RUSAGE_SELF, &after);
    platform::pc::stopTimer();
    std::printf("  (%ld polls, %.0f a second)\n", polls, polls / wall);
    return (cpuSeconds(after) - cpuSeconds(before)) / wall * 100;
}

void report(const char* what, double percent) {
    if (percent < 0)
        std::printf("%-40s did not run\n", what);
    else
        std::printf("%-40s %.2f%% of one core (target under 2%%)\n", what, percent);
}

}  // namespace

int main() {
    report("window-test --headless, script waits:", childIdle(true));
    if (const char* d = std::getenv("DISPLAY"); d && *d) {
        // In a window a key may come at any moment, so max keeps the pace of 1000.
        for (const char* clock : {"1", "1000", "max"}) {
            std::string what = std::string("window-test in its window, clock ") + clock + ":";
            report(what.c_str(), childIdle(false, clock));
        }
    }
    for (uint32_t factor : {1u, 1000u}) {
        double polling = pollingIdle(factor);
        std::string what = "loop polling int 16h 01h, clock " + std::to_string(factor) + ":";
        report(what.c_str(), polling);
    }
    return 0;
}
