#include "platform/host/program.h"

#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/bios/bios.h"
#include "platform/dos/console.h"
#include "platform/dos/process.h"
#include "platform/dos/runtime.h"
#include "platform/host/error_screen.h"
#include "platform/host/keyscript.h"
#include "platform/host/options.h"
#include "platform/host/user_settings.h"
#include "platform/host/window.h"
#include "platform/pc/clock.h"
#include "platform/pc/machine.h"
#include "platform/pc/runstate.h"
#include "platform/pc/timer.h"

namespace platform::host {

namespace {

int (*programEntry)() = nullptr;
const char* ownName = "";

void errorScreen(const std::string& report, const std::string& advice, int) {
    showErrorScreen(ownName, report, advice);
}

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
    timespec grace = pc::timespecFromNs(pc::kShutdownGraceNs);
    while (nanosleep(&grace, &grace) != 0 && errno == EINTR) {
    }
    pc::endProcessNow(pc::requestedExitCode());
}

[[noreturn]] void runHeadless() {
    sigset_t set = endSignals();
    int64_t shutdownAt = 0;
    for (;;) {
        // Only the end's grace period needs a close look; until then a signal wakes us.
        const timespec wait = pc::shutdownRequested() ? timespec{0, 100000000} : timespec{1, 0};
        int sig = sigtimedwait(&set, nullptr, &wait);
        if (sig > 0) pc::requestShutdown(exitCodeFor(sig));
        pc::endAfterShutdownGrace(shutdownAt);
    }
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

namespace {

// --help, --version or an option it cannot take: the exit code; -1 to go on.
int answerWithoutRunning(const ProgramInfo& info, const Options& options, bool parsed,
                         const std::string& error) {
    if (!parsed) {
        std::fprintf(stderr, "%s: %s\nusage: %s %s (%s --help says more)\n", info.name,
                     error.c_str(), info.name, info.usage, info.name);
        return 2;
    }
    if (options.help) {
        std::printf("%s: %s\n\nusage: %s %s\n\n%s", info.name, info.summary, info.name, info.usage,
                    info.details ? info.details : "");
        if (info.takesOptions)
            std::printf("%s", optionsUsage().c_str());
        else
            std::printf(
                "The machine's options come from the environment (KOVEN_CLOCK, ...).\n\n"
                "  -h, --help     this text (as the first argument)\n"
                "  --version      the version (as the first argument)\n");
        return 0;
    }
    if (options.version) {
        std::printf("%s " KOVEN_VERSION "\n", info.name);
        return 0;
    }
    // Said before any window is looked for: nothing to run is a slip, not a display's fault.
    if (info.takesProgram && options.args.empty()) {
        std::fprintf(stderr, "%s: which program?\nusage: %s %s (%s --help says more)\n", info.name,
                     info.name, info.usage, info.name);
        return 2;
    }
    return -1;
}

// A child program on its parent's machine (named in the environment) runs on it at
// once: the parent shows the screen, feeds the keys and keeps the clock. Returns
// the exit code when it cannot, -1 when the program is no child.
int runAsChild(const ProgramInfo& info, const Options& options) {
    const char* fdText = std::getenv(pc::kMachineFdVariable);
    if (!fdText) return -1;
    char* end = nullptr;
    long fd = std::strtol(fdText, &end, 10);
    if (end != fdText && *end == '\0' && fd >= 0 && fd < 65536 && pc::attachMachine(int(fd))) {
        // Started ahead of its time, it has loaded and waits here for its time.
        dos::waitIfStartedAhead(info.whileHeld);
        // The parent ends its children in order; a Ctrl+C at the terminal is its.
        // SIGTERM (how the parent ends a child) must reach us even if the mask we
        // inherited blocks it.
        signal(SIGINT, SIG_IGN);
        sigset_t set = endSignals();
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        startDos(info, options);
        pc::joinClock();
        dos::halt(programEntry());
    }
    if (end != fdText && *end == '\0' && fd >= 0 && fd < 65536 && pc::foreignMachine(int(fd))) {
        // Running on a machine of our own instead would wait for keys no one sends.
        std::fprintf(stderr,
                     "%s: the program that started it is of another version; install the "
                     "programs of one build together\n",
                     info.name);
        return 1;
    }
    return -1;
}

// The screenshot folder, checked now rather than at the first screenshot a long run
// takes; false (said) when it cannot take them.
bool shotsFolderUsable(const ProgramInfo& info, const Options& options) {
    if (options.shotsDir.empty()) return true;
    struct stat st {};
    const char* problem = nullptr;
    if (stat(options.shotsDir.c_str(), &st) != 0)
        problem = "does not exist";
    else if (!S_ISDIR(st.st_mode))
        problem = "is not a folder";
    else if (access(options.shotsDir.c_str(), W_OK | X_OK) != 0)
        problem = "cannot be written";
    if (!problem) return true;
    std::fprintf(stderr, "%s: the screenshot folder %s %s\n", info.name, options.shotsDir.c_str(),
                 problem);
    return false;
}

// The key script's steps (none without one); false (said) when it cannot be read
// or holds a mistake.
bool loadKeyScript(const ProgramInfo& info, const Options& options,
                   std::vector<ScriptStep>& steps) {
    if (options.keysFile.empty()) return true;
    std::string text, error;
    if (!readWholeFile(options.keysFile, text)) {
        std::fprintf(stderr, "%s: cannot read the key script %s\n", info.name,
                     options.keysFile.c_str());
        return false;
    }
    if (!parseKeyScript(text, steps, error)) {
        std::fprintf(stderr, "%s: key script %s: %s\n", info.name, options.keysFile.c_str(),
                     error.c_str());
        return false;
    }
    return true;
}

WindowSetup windowSetupFor(const ProgramInfo& info, const Options& options) {
    return {.title = info.name,
            .shotPrefix = info.screenshotPrefix ? info.screenshotPrefix : info.name,
            .shotsDir = options.shotsDir,
            .scale = options.scale,
            .integerScaling = options.integerScaling};
}

// A folder named relative to where the player started the program keeps meaning
// that folder once the program has gone into its game directory.
void makeAbsolute(std::string& path) {
    if (path.empty() || path[0] == '/') return;
    std::string here(4096, '\0');
    if (getcwd(here.data(), here.size())) path = here.c_str() + ("/" + path);
}

// The player's settings as defaults under the variables and flags; the options are
// read again over them. The game directory with --last-dir comes from there too.
bool readWithUserSettings(int argc, char** argv, const ProgramInfo& info, Options& options,
                          std::string& error) {
    const UserSettings settings = loadUserSettings(info.name);
    applyUserSettings(settings);
    if (!parseOptions(argc, argv, info.takesOptions, options, error, info.takesProgram,
                      info.takesGameDirectory))
        return false;
    if (options.lastDirectory && options.directory.empty() && !settings.lastDirectory.empty()) {
        struct stat st {};
        if (stat(settings.lastDirectory.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            options.directory = settings.lastDirectory;
        else
            std::fprintf(stderr, "%s: the last game directory %s is gone; starting here\n",
                         info.name, settings.lastDirectory.c_str());
    }
    return true;
}

// Goes into the game directory (or the folder of a file named instead); false, said,
// when it cannot.
bool enterGameDirectory(const ProgramInfo& info, const Options& options) {
    if (options.directory.empty()) return true;
    std::string dir = options.directory;
    struct stat st {};
    const char* problem = nullptr;
    if (stat(dir.c_str(), &st) != 0) {
        problem = "does not exist";
    } else if (S_ISREG(st.st_mode)) {
        // A file of the game directory, as a file manager opens koven.sav with us.
        const size_t slash = dir.rfind('/');
        dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    } else if (!S_ISDIR(st.st_mode)) {
        problem = "is neither a folder nor a file";
    }
    if (!problem && chdir(dir.c_str()) != 0) problem = "cannot be entered";
    if (!problem) return true;
    std::fprintf(stderr, "%s: the game directory %s %s\nusage: %s %s (%s --help says more)\n",
                 info.name, options.directory.c_str(), problem, info.name, info.usage, info.name);
    return false;
}

// The machine of a program started on its own: the block, the BIOS and DOS, the
// timer, and the key script's feeder (or the stop for a run no one can type into).
void startMachine(const ProgramInfo& info, const Options& options, bool window,
                  std::vector<ScriptStep> steps) {
    // In a window the player may type at any moment, so max keeps the fastest pace
    // there instead of skipping time.
    pc::createMachine(options.clock, options.clockMax && !window);
    bios::resetBios();
    startDos(info, options);
    if (info.consoleProgram) dos::setConsoleToStdout(true);
    pc::startTimer();
    if (!options.keysFile.empty())
        installKeyFeeder(std::move(steps), options.shotsDir, info.name);
    else if (!window && !info.consoleProgram)
        installNoScriptStop(info.name);  // no one could ever press the key it waits for
}

// Runs the program's main: a console program on this thread; any other on a
// program thread of its own while this one serves the window, or waits for signals.
[[noreturn]] void runMain(const ProgramInfo& info, const Options& options, bool window) {
    if (info.consoleProgram) {
        std::thread(signalThread, false).detach();
        pc::joinClock();
        dos::halt(programEntry());
    }
    if (window) {
        // A player who started the program from a desktop sees no terminal.
        ownName = info.name;
        dos::setErrorScreen(errorScreen);
    }
    if (window && !options.mute) startSound();
    std::thread(runProgramThread).detach();
    if (window) {
        std::thread(signalThread, true).detach();
        runWindowLoop();
    }
    runHeadless();
}

}  // namespace

int runProgram(int argc, char** argv, const ProgramInfo& info, int (*programMain)()) {
    programEntry = programMain;
    Options options;
    std::string error;
    bool parsed = parseOptions(argc, argv, info.takesOptions, options, error, info.takesProgram,
                               info.takesGameDirectory);
    if (int code = answerWithoutRunning(info, options, parsed, error); code >= 0) return code;
    const bool child = std::getenv(pc::kMachineFdVariable) != nullptr;
    if (info.takesGameDirectory && !child) {
        parsed = readWithUserSettings(argc, argv, info, options, error);
        if (int code = answerWithoutRunning(info, options, parsed, error); code >= 0) return code;
    }
    exportOptions(options);
    dos::allowNativePrograms(options.allowNative);
    dos::allowStartingAhead(!options.crowded);
    pc::setHostCrowded(options.crowded);
    if (info.configure) info.configure(options);
    if (int code = runAsChild(info, options); code >= 0) return code;
    dos::waitIfStartedAhead(nullptr);  // started ahead by a program without a machine
    if (!shotsFolderUsable(info, options)) return 2;
    std::vector<ScriptStep> steps;
    if (!loadKeyScript(info, options, steps)) return 2;
    makeAbsolute(options.shotsDir);
    if (!enterGameDirectory(info, options)) return 2;

    // Every thread made from here on leaves SIGINT and SIGTERM to us.
    sigset_t set = endSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);

    const bool window = !info.consoleProgram && !options.headless;
    if (window && !openWindow(windowSetupFor(info, options), error)) {
        std::fprintf(stderr, "%s: %s; use --headless to run without a window\n", info.name,
                     error.c_str());
        return 1;
    }
    if (window && info.takesGameDirectory) enableRememberingDirectory(info.name);
    startMachine(info, options, window, std::move(steps));
    runMain(info, options, window);
}

}  // namespace platform::host
