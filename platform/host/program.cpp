#include "platform/host/program.h"

#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/dos/console.h"
#include "platform/dos/runtime.h"
#include "platform/host/keyscript.h"
#include "platform/host/options.h"
#include "platform/host/window.h"
#include "platform/pc/clock.h"
#include "platform/pc/machine.h"
#include "platform/pc/runstate.h"
#include "platform/pc/timer.h"

namespace platform::host {

namespace {

constexpr int64_t kShutdownGraceNs = 5000000000;

int (*programEntry)() = nullptr;

sigset_t endSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

int exitCodeFor(int signal) {
    return 128 + signal;  // 130 for SIGINT, 143 for SIGTERM
}

void runProgramThread() {
    pc::joinClock();
    int code = programEntry();
    dos::halt(code);
}

// Takes SIGINT/SIGTERM for a front-end that is busy elsewhere: asks for the orderly
// end, and ends the process when the program does not get there in time.
void signalThread(bool window) {
    sigset_t set = endSignals();
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    pc::requestShutdown(exitCodeFor(sig));
    if (window) {
        wakeWindow();  // the window loop keeps the grace period itself
        for (;;) pause();
    }
    timespec grace{time_t(kShutdownGraceNs / 1000000000), 0};
    while (nanosleep(&grace, &grace) != 0 && errno == EINTR) {
    }
    _exit(pc::requestedExitCode() & 0xff);
}

[[noreturn]] void runHeadless() {
    sigset_t set = endSignals();
    int64_t shutdownAt = 0;
    for (;;) {
        timespec wait{0, 100000000};
        int sig = sigtimedwait(&set, nullptr, &wait);
        if (sig > 0) pc::requestShutdown(exitCodeFor(sig));
        if (pc::shutdownRequested()) {
            int64_t now = pc::monotonicNanos();
            if (shutdownAt == 0)
                shutdownAt = now;
            else if (now - shutdownAt > kShutdownGraceNs)
                _exit(pc::requestedExitCode() & 0xff);
        }
    }
}

bool readWholeFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return !in.bad();
}

void startDos(const ProgramInfo& info, const Options& options) {
    dos::initDos();
    dos::setProgramName(info.name);
    std::string tail;
    for (const std::string& a : options.args) {
        if (!tail.empty()) tail += ' ';
        tail += a;
    }
    dos::setCommandTail(tail);
    if (options.haveSeed) dos::pinTime(options.seed);
}

}  // namespace

int runProgram(int argc, char** argv, const ProgramInfo& info, int (*programMain)()) {
    programEntry = programMain;
    Options options;
    std::string error;
    if (!parseOptions(argc, argv, info.takesOptions, options, error)) {
        std::fprintf(stderr, "%s: %s (see %s --help)\n", info.name, error.c_str(), info.name);
        return 2;
    }
    if (options.help) {
        std::printf("%s: %s\n\nusage: %s [options]\n\n%s", info.name, info.summary, info.name,
                    optionsUsage().c_str());
        return 0;
    }
    if (options.version) {
        std::printf("%s 1.1\n", info.name);
        return 0;
    }
    exportOptions(options);
    if (info.configure) info.configure(options);

    // A child program on its parent's machine: the parent shows the screen, feeds the
    // keys and keeps the clock.
    if (const char* fdText = std::getenv(pc::kMachineFdVariable)) {
        char* end = nullptr;
        long fd = std::strtol(fdText, &end, 10);
        if (end != fdText && *end == '\0' && fd >= 0 && fd < 65536 && pc::attachMachine(int(fd))) {
            // The parent ends its children in order; a Ctrl+C at the terminal is its.
            // SIGTERM (how the parent ends a child) must reach us even if the mask we
            // inherited blocks it.
            signal(SIGINT, SIG_IGN);
            sigset_t set = endSignals();
            pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
            startDos(info, options);
            pc::joinClock();
            dos::halt(programMain());
        }
    }

    std::vector<ScriptStep> steps;
    if (!options.keysFile.empty()) {
        std::string text;
        if (!readWholeFile(options.keysFile, text)) {
            std::fprintf(stderr, "%s: cannot read the key script %s\n", info.name,
                         options.keysFile.c_str());
            return 2;
        }
        if (!parseKeyScript(text, steps, error)) {
            std::fprintf(stderr, "%s: key script %s: %s\n", info.name, options.keysFile.c_str(),
                         error.c_str());
            return 2;
        }
    }

    // Every thread made from here on leaves SIGINT and SIGTERM to us.
    sigset_t set = endSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    bool window = !info.consoleProgram && !options.headless;
    if (window && !openWindow(info.name, options.scale, error)) {
        std::fprintf(stderr,
                     "%s: no display can be opened (%s); use --headless to run without a "
                     "window\n",
                     info.name, error.c_str());
        return 1;
    }

    // In a window the player may type at any moment, so max keeps the fastest pace
    // there instead of skipping time.
    pc::createMachine(options.clock, options.clockMax && !window);
    bios::resetBios();
    startDos(info, options);
    if (info.consoleProgram) dos::setConsoleToStdout(true);
    pc::startTimer();
    if (!options.keysFile.empty()) installKeyFeeder(std::move(steps), options.shotsDir, info.name);

    if (info.consoleProgram) {
        std::thread(signalThread, false).detach();
        pc::joinClock();
        dos::halt(programMain());
    }
    if (window && !options.mute) startSound();
    std::thread(runProgramThread).detach();
    if (window) {
        std::thread(signalThread, true).detach();
        runWindowLoop();
    }
    runHeadless();
}

}  // namespace platform::host
