// CPU used by a program that waits for a key, as % of one core, and how often its
// threads wake, a second: window-test headless in a blocking read that its key
// script holds in a long wait; koven at its main menu, which polls int 16h 01h,
// headless (its script waiting) at clock factors 1 and 1000; an in-process loop
// polling int 16h 01h at 1 and 1000; and, when a display is there, window-test and
// koven in their windows at 1, 1000 and max. Targets: under 1 % in a window, under
// 0.3 % headless, and no more than about 60 wake-ups a second.
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/pc/timer.h"
#include "tests/support/testsupport.h"

namespace {

constexpr double kSeconds = 3.0;

struct Idle {
    double percent = -1;  // -1: did not run
    double wakeups = 0;   // context switches of all its threads, a second
};

double cpuSeconds(const rusage& u) {
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The CPU seconds of every thread of the process (the scheduler's own count, in
// nanoseconds; /proc's stat counts whole clock ticks), -1 when it is gone.
double procCpu(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return -1.0;
    double total = 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string stat = testsupport::readFile(tasks + "/" + e->d_name + "/schedstat");
        total += std::atof(stat.c_str()) / 1e9;
    }
    closedir(dir);
    return total;
}

// Context switches of every thread of the process (each is a wake-up or a
// preemption; an idle thread's are wake-ups).
long procSwitches(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return 0;
    long total = 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        const std::string status = testsupport::readFile(tasks + "/" + e->d_name + "/status");
        for (const char* key : {"voluntary_ctxt_switches:", "nonvoluntary_ctxt_switches:"}) {
            size_t at = status.find(key);
            if (at != std::string::npos) total += std::atol(status.c_str() + at + std::strlen(key));
        }
    }
    closedir(dir);
    return total;
}

// Runs a program in a fresh game directory for a while and measures it. The
// program is ended with SIGTERM and must end in order (exit code 143).
Idle childIdle(const std::string& program, std::vector<std::string> args, const char* keys) {
    testsupport::TempDir dir;
    if (program == "koven") {
        const auto made =
            testsupport::run(testsupport::binDir() + "/koven-gamedata", {"--demo", dir.path()}, "");
        if (made.exitCode != 0) return {};
    }
    if (keys) testsupport::writeFile(dir.file("idle.keys"), keys);
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        std::string path = testsupport::binDir() + "/" + program;
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    // The start (mode set, drawing, the title) is not idle: give it a moment.
    std::this_thread::sleep_for(std::chrono::seconds(program == "koven" ? 4 : 1));
    auto start = std::chrono::steady_clock::now();
    const double cpuStart = procCpu(pid);
    const long switchesStart = procSwitches(pid);
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    const double cpuEnd = procCpu(pid);
    const long switchesEnd = procSwitches(pid);
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (cpuStart < 0 || cpuEnd < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 143) return {};
    return {(cpuEnd - cpuStart) / wall * 100, double(switchesEnd - switchesStart) / wall};
}

Idle pollingIdle(uint32_t factor) {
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
    const long switches = (after.ru_nvcsw + after.ru_nivcsw) - (before.ru_nvcsw + before.ru_nivcsw);
    return {(cpuSeconds(after) - cpuSeconds(before)) / wall * 100, double(switches) / wall};
}

void report(const std::string& what, Idle idle, bool window) {
    if (idle.percent < 0)
        std::printf("%-44s did not run\n", what.c_str());
    else
        std::printf("%-44s %5.2f%% of one core, %4.0f wake-ups a second (target under %s)\n",
                    what.c_str(), idle.percent, idle.wakeups, window ? "1%" : "0.3%");
}

// Headless, only a key script types: it holds the program in a long wait.
const char* const kLongWait = "wait:100000000 Esc\n";

}  // namespace

int main() {
    report(
        "window-test --headless, script waits:",
        childIdle("window-test", {"--headless", "--clock", "1", "--keys", "idle.keys"}, kLongWait),
        false);
    for (const char* clock : {"1", "1000"})
        report(std::string("koven --headless at the menu, clock ") + clock + ":",
               childIdle("koven", {"--headless", "--mute", "--clock", clock, "--keys", "idle.keys"},
                         kLongWait),
               false);
    if (const char* d = std::getenv("DISPLAY"); d && *d) {
        // In a window a key may come at any moment, so max keeps the pace of 1000.
        for (const char* clock : {"1", "1000", "max"}) {
            report(std::string("window-test in its window, clock ") + clock + ":",
                   childIdle("window-test", {"--mute", "--clock", clock}, nullptr), true);
            report(std::string("koven in its window at the menu, clock ") + clock + ":",
                   childIdle("koven", {"--mute", "--clock", clock}, nullptr), true);
        }
    }
    for (uint32_t factor : {1u, 1000u})
        report("loop polling int 16h 01h, clock " + std::to_string(factor) + ":",
               pollingIdle(factor), false);
    return 0;
}
