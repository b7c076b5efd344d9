// Starting a child program on the same machine and waiting for it, as the DOS
// exec service does. The child gets the machine's descriptor, so its screen and
// keyboard are the parent's, and dies with the parent.
#include "platform/dos/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/dos/child_process.h"
#include "platform/dos/files.h"
#include "platform/dos/program_kind.h"
#include "platform/pc/clock.h"
#include "platform/pc/machine.h"
#include "platform/pc/runstate.h"
#include "platform/pc/text.h"

namespace platform::dos {

namespace {

std::mutex childMutex;
ChildProcess child;        // the running child program, if any
int childSocket = -1;      // the one it says its end through, when it was started ahead
ChildProcess finishing;    // a child that said it ended, collected later
int endSocket = -1;        // started ahead: where this program says its own end
int childClockPlace = -1;  // the child's place in the machine's clock, held for it
int exitCode = 0;
std::string startFailure;    // why the last start failed
bool nativeRefused = false;  // it failed for want of the player's word
std::string dosRunner;
std::vector<std::pair<std::string, std::string>> substitutes;  // lower-case name, path
bool nativeAllowed = false;
std::vector<std::string> standInPrograms;  // what a stand-in may name

// What the file is, from its first bytes; a stand-in's program in standIn.
ProgramKind kindOf(const std::string& name, std::string& standIn) {
    File f;
    if (openFile(f, name, OpenMode::read) != 0) return ProgramKind::none;
    char buf[kMaxStandInSize + 1];
    size_t got = 0;
    readFile(f, buf, sizeof buf, got);
    struct stat st {};
    const bool sized = ::fstat(f.fd, &st) == 0;
    closeFile(f);
    if (!sized) return ProgramKind::none;
    standIn = standInProgram(std::string_view(buf, got));
    return programKind(std::string_view(buf, got), uint64_t(st.st_size));
}

// How a child program starts: on the same machine (its descriptor and the child's
// place in the clock in the environment), dying with the parent.
ChildCommand childCommand(const std::string& path, const std::vector<std::string>& args,
                          int clockPlace) {
    ChildCommand command;
    command.path = path;
    command.args = args;
    command.unset = {pc::kMachineFdVariable, pc::kClockPlaceVariable, kHeldStartVariable};
    if (pc::haveMachine() && pc::machineFd() >= 0) {
        command.inherit.push_back(pc::machineFd());
        command.set.push_back(std::string(pc::kMachineFdVariable) + "=" +
                              std::to_string(pc::machineFd()));
        if (clockPlace >= 0)
            command.set.push_back(std::string(pc::kClockPlaceVariable) + "=" +
                                  std::to_string(clockPlace));
    }
    return command;
}

// Gives back the running child's place in the clock, with its exit code. Called with
// childMutex held.
void childEnded(int code) {
    exitCode = code;
    pc::releaseChildPlace(childClockPlace);
    childClockPlace = -1;
    if (childSocket >= 0) ::close(childSocket);
    childSocket = -1;
}

// Collects the running child. Called with childMutex held.
void reapChild() {
    childEnded(exitCodeOf(child.reap()));
}

// True when the child has said its exit code (it is ending); false when it did not
// and never will, and only its end is waited for. Called with childMutex held.
bool readAnnouncedEnd(int32_t& code) {
    ssize_t n;
    do {
        n = ::recv(childSocket, &code, sizeof code, MSG_WAITALL);
    } while (n < 0 && errno == EINTR);
    if (n == ssize_t(sizeof code)) return true;
    ::close(childSocket);
    childSocket = -1;
    return false;
}

}  // namespace

namespace {

// What runs for the program's file: the path and the arguments, or the error with
// startFailure said. ours: it is one of koven's programs.
int programToRun(const std::string& name, std::string& path, std::vector<std::string>& args,
                 bool& ours) {
    ours = true;
    const std::string actual = resolveName(name);
    args = {name};
    std::string substitute;
    for (const auto& [n, p] : substitutes)
        if (n == pc::asciiLower(name)) substitute = p;
    std::string standIn;
    const ProgramKind kind = kindOf(actual, standIn);
    if (!substitute.empty()) {
        path = substitute;
    } else if (kind == ProgramKind::standIn) {
        // Resolved among the installed programs, and only to one of the host's
        // own: the file names a program, never a path.
        if (std::find(standInPrograms.begin(), standInPrograms.end(), standIn) ==
            standInPrograms.end()) {
            startFailure = name + " is not a stand-in for one of koven's programs";
            return kAccessDenied;
        }
        path = installedProgram(standIn);
    } else if (kind == ProgramKind::native) {
        // It would run with the player's rights: only when the player said so.
        if (!nativeAllowed) {
            nativeRefused = true;
            startFailure = name +
                           " is a native program, not a DOS one; it runs only with "
                           "--allow-native (KOVEN_ALLOW_NATIVE=1)";
            return kAccessDenied;
        }
        path = "./" + actual;
        ours = false;
    } else if ((kind == ProgramKind::exe || kind == ProgramKind::com) && !dosRunner.empty()) {
        path = dosRunner;
        args = {dosRunner.substr(dosRunner.rfind('/') + 1), "--", actual};
    } else if (kind == ProgramKind::exe || kind == ProgramKind::com) {
        startFailure = name + " is a DOS program, and no DOS runner is set";
        return kFileNotFound;
    } else {
        startFailure = name + " is not a program";
        return kFileNotFound;
    }
    return 0;
}

// A program started ahead: running, held before its main, until an execProgram of the
// same name and tail lets it go by sending it its place in the clock. Guarded by
// childMutex.
struct Ahead {
    ChildProcess process;
    int release = -1;  // our end of the socket it waits on
    std::string name, tail, dir;
    std::string path;  // what runs, with args and environment, as started
    std::vector<std::string> args, environment;
    struct stat file {};  // the program that runs, as it was then
};
Ahead ahead;
bool aheadAllowed = true;
constexpr int kDropGraceMs = 500;  // a program still loading gets there first
struct {
    std::string name, tail;
    bool on = false;
} aheadRule;  // what startAhead's again asked for

std::string currentDir() {
    char buf[4096];
    return ::getcwd(buf, sizeof buf) != nullptr ? std::string(buf) : std::string();
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Called with childMutex held. Closing its socket tells it to end, after it has
// collected what it started ahead itself (the kill would leave that to init).
void dropAhead() {
    if (!ahead.process.running()) return;
    if (ahead.release >= 0) ::close(ahead.release);
    ahead.release = -1;
    if (ahead.process.wait(kDropGraceMs) != ChildProcess::Wait::ended)
        ahead.process.signal(SIGKILL);
    ahead.process.reap();
}

// Starts name ahead when it is one of ours; a failure is no failure of the caller's:
// the program starts the ordinary way when it is wanted. Called with childMutex held.
void startAheadLocked(const std::string& name, const std::string& tail) {
    if (ahead.process.running() && ahead.name == name && ahead.tail == tail) return;
    dropAhead();
    const std::string failure = startFailure;
    const bool refused = nativeRefused;
    std::string path;
    std::vector<std::string> args;
    bool ours = false;
    const bool known = fileExists(name) && programToRun(name, path, args, ours) == 0;
    startFailure = failure;
    nativeRefused = refused;
    struct stat file {};
    if (!known || !ours || ::stat(path.c_str(), &file) != 0) return;
    for (auto& w : pc::splitWords(tail)) args.push_back(w);
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return;
    ChildCommand command = childCommand(path, args, -1);
    ahead.environment = childEnvironment(command);
    command.inherit.push_back(pair[1]);
    command.set.push_back(std::string(kHeldStartVariable) + "=" + std::to_string(pair[1]));
    int error = 0;
    const bool started = ahead.process.start(command, error);
    ::close(pair[1]);
    if (!started) {
        ::close(pair[0]);
        return;
    }
    ahead.release = pair[0];
    ahead.name = name;
    ahead.tail = tail;
    ahead.dir = currentDir();
    ahead.path = path;
    ahead.args = std::move(args);
    ahead.file = file;
}

// Lets the program started ahead go as the child when it is the one wanted, with its
// place in the clock. Called with childMutex held.
bool releaseAhead(const std::string& name, const std::string& tail, const std::string& path,
                  const std::vector<std::string>& args, int place) {
    if (!ahead.process.running()) return false;
    struct stat file {};
    const bool wanted = ahead.name == name && ahead.tail == tail && ahead.path == path &&
                        ahead.args == args && ::stat(path.c_str(), &file) == 0 &&
                        sameFile(file, ahead.file) && ahead.dir == currentDir() &&
                        ahead.environment == childEnvironment(childCommand(path, args, -1));
    const int32_t word = place;
    if (!wanted ||
        ::send(ahead.release, &word, sizeof word, MSG_NOSIGNAL) != ssize_t(sizeof word)) {
        dropAhead();
        return false;
    }
    childSocket = std::exchange(ahead.release, -1);
    child = std::move(ahead.process);
    return true;
}

}  // namespace

int execProgram(const std::string& name, const std::string& commandTail) {
    startFailure.clear();
    nativeRefused = false;
    if (!fileExists(name)) {
        startFailure = name + " is not in the current directory";
        return kFileNotFound;
    }
    std::string path;
    std::vector<std::string> args;
    bool ours = false;
    if (int e = programToRun(name, path, args, ours)) return e;
    for (auto& w : pc::splitWords(commandTail)) args.push_back(w);

    // The child counts as running from before it starts until it has been reaped, so
    // the clock never skips time while it starts or ends.
    int place = pc::reserveChildPlace();
    int error = 0;
    std::unique_lock<std::mutex> lock(childMutex);
    if (!releaseAhead(name, commandTail, path, args, place) &&
        !child.start(childCommand(path, args, place), error)) {
        lock.unlock();
        pc::releaseChildPlace(place);
        startFailure = "cannot start " + path + " for " + name + ": " + std::strerror(error);
        return kFileNotFound;
    }
    const pid_t pid = child.pid();
    childClockPlace = place;
    lock.unlock();
    bool announced = false;
    int32_t announcedCode = 0;
    {
        // Waiting, this thread lets the machine's time go on (at max, jump) meanwhile.
        pc::ExternalWait childRuns;
        {
            // The next run of it loads while this one runs; the one before is gone by now.
            std::lock_guard<std::mutex> held(childMutex);
            if (aheadRule.on && aheadRule.name == name && aheadRule.tail == commandTail)
                startAheadLocked(name, commandTail);
            finishing.reap();
        }
        for (;;) {
            {
                std::lock_guard<std::mutex> held(childMutex);
                if (child.pid() != pid) break;  // ended by another thread's halt
                const ChildProcess::Wait w = child.wait(50, childSocket);
                if (w == ChildProcess::Wait::ended) break;
                if (w == ChildProcess::Wait::woken && readAnnouncedEnd(announcedCode)) {
                    announced = true;
                    break;
                }
            }
            // A requested shutdown ends the program here; halt ends the child first.
            pc::checkpoint();
        }
    }
    // The child's place is given back only now that this thread runs again: time must
    // not pass between the child's end and the parent's next step.
    lock.lock();
    if (child.pid() == pid && announced) {
        finishing.reap();
        finishing = std::move(child);  // collected later, while the next child runs
        childEnded(announcedCode);
    } else if (child.pid() == pid) {
        reapChild();
    }
    lock.unlock();
    pc::notifyActivity();
    return 0;
}

void startAhead(const std::string& name, const std::string& commandTail, bool again) {
    std::lock_guard<std::mutex> lock(childMutex);
    if (!aheadAllowed) return;
    aheadRule.on = again;
    aheadRule.name = name;
    aheadRule.tail = commandTail;
    startAheadLocked(name, commandTail);
}

void stopStartingAhead() {
    std::lock_guard<std::mutex> lock(childMutex);
    aheadRule.on = false;
    dropAhead();
    finishing.reap();
}

void allowStartingAhead(bool allowed) {
    std::lock_guard<std::mutex> lock(childMutex);
    aheadAllowed = allowed;
    if (allowed) return;
    aheadRule.on = false;
    dropAhead();
}

namespace {
volatile sig_atomic_t heldEndAsked = 0;
void askHeldEnd(int) {
    heldEndAsked = 1;
}

// Ends a program started ahead before it ran, with what it started ahead itself.
[[noreturn]] void endHeld(int code) {
    stopStartingAhead();
    ::_exit(code);
}
}  // namespace

void waitIfStartedAhead(void (*whileHeld)()) {
    const char* text = std::getenv(kHeldStartVariable);
    if (text == nullptr) return;
    const int fd = std::atoi(text);
    ::unsetenv(kHeldStartVariable);  // not for the programs this one starts
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return;  // not set by a parent of ours
    // Ended while it waits (SIGTERM, as the parent's group is ended), it still takes
    // along what it started ahead; a Ctrl+C is the parent's, as once it runs.
    struct sigaction ask {};
    struct sigaction ignore {};
    struct sigaction oldTerm {};
    struct sigaction oldInt {};
    ask.sa_handler = askHeldEnd;  // no SA_RESTART: the read below returns
    sigemptyset(&ask.sa_mask);
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGTERM, &ask, &oldTerm);
    ::sigaction(SIGINT, &ignore, &oldInt);
    if (whileHeld != nullptr) whileHeld();
    int32_t place = -1;
    size_t got = 0;
    while (got < sizeof place) {
        if (heldEndAsked) endHeld(128 + SIGTERM);
        const ssize_t n = ::read(fd, reinterpret_cast<char*>(&place) + got, sizeof place - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) endHeld(0);  // not wanted after all
        got += size_t(n);
    }
    ::sigaction(SIGTERM, &oldTerm, nullptr);
    ::sigaction(SIGINT, &oldInt, nullptr);
    if (heldEndAsked) ::raise(SIGTERM);  // it came as it was let go: as if it came now
    // Kept for announceEnd, and not for the programs this one starts.
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    endSocket = fd;
    if (place >= 0) ::setenv(pc::kClockPlaceVariable, std::to_string(place).c_str(), 1);
}

void announceEnd(int exitCode) {
    if (endSocket >= 0) {
        const int32_t code = exitCode & 0xff;
        [[maybe_unused]] ssize_t n = ::send(endSocket, &code, sizeof code, MSG_NOSIGNAL);
        ::close(endSocket);
        endSocket = -1;
    }
    // A child of ours that said its end is collected now, while the parent goes on.
    std::lock_guard<std::mutex> lock(childMutex);
    finishing.reap();
}

const std::string& lastStartFailure() {
    return startFailure;
}

bool lastStartNeedsPermission() {
    return nativeRefused;
}

int lastExitCode() {
    return exitCode;
}

void endRunningChild() {
    std::lock_guard<std::mutex> lock(childMutex);
    dropAhead();
    if (!child.running()) return;
    child.end(500);
    reapChild();
}

void allowNativePrograms(bool allowed) {
    nativeAllowed = allowed;
}

void setStandInPrograms(const std::vector<std::string>& programs) {
    standInPrograms = programs;
}

void setDosRunner(const std::string& path) {
    dosRunner = path;
}

void setProgramSubstitute(const std::string& name, const std::string& path) {
    const std::string key = pc::asciiLower(name);
    std::erase_if(substitutes, [&](const auto& s) { return s.first == key; });
    if (!path.empty()) substitutes.emplace_back(key, path);
}

std::string ownFolder() {
    char buf[4096];
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string path(buf, size_t(n));
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string installedProgram(const std::string& name) {
    const std::string folder = ownFolder();
    std::string beside = folder + "/" + name;
    std::string helper = folder + "/" KOVEN_HELPERS_FROM_PROGRAMS "/" + name;
    if (::access(beside.c_str(), X_OK) != 0 && ::access(helper.c_str(), X_OK) == 0) return helper;
    return beside;
}

}  // namespace platform::dos
