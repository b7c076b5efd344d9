// Starting a child program on the same machine and waiting for it, as the DOS
// exec service does. The child gets the machine's descriptor, so its screen and
// keyboard are the parent's, and dies with the parent.
#include "platform/dos/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/dos/files.h"
#include "platform/dos/program_kind.h"
#include "platform/pc/clock.h"
#include "platform/pc/machine.h"
#include "platform/pc/runstate.h"
#include "platform/pc/text.h"

extern char** environ;

namespace platform::dos {

namespace {

std::mutex childMutex;
pid_t childPid = -1;
int childPidFd = -1;
int childClockPlace = -1;  // the child's place in the machine's clock, held for it
int exitCode = 0;
std::string startFailure;    // why the last start failed
bool nativeRefused = false;  // it failed for want of the player's word
std::string dosRunner;
std::vector<std::pair<std::string, std::string>> substitutes;  // lower-case name, path
bool nativeAllowed = false;
std::vector<std::string> standInPrograms;  // what a stand-in may name

int statusToCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 0;
}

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

bool waitChildExit(int pidFd, pid_t pid, int timeoutMs) {
    if (pidFd >= 0) {
        pollfd p{pidFd, POLLIN, 0};
        return ::poll(&p, 1, timeoutMs) > 0;
    }
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        siginfo_t info{};
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == pid)
            return true;
        ::usleep(10000);
    }
    return false;
}

// Starts the program; returns the child's pid, or -1 with the system's
// error in error when it could not start.
pid_t startChild(const std::string& path, const std::vector<std::string>& args, int clockPlace,
                 int& error) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    const int machineFd = pc::haveMachine() ? pc::machineFd() : -1;
    const std::string prefix = std::string(pc::kMachineFdVariable) + "=";
    const std::string placePrefix = std::string(pc::kClockPlaceVariable) + "=";
    std::vector<std::string> envStore;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0 &&
            std::strncmp(*e, placePrefix.c_str(), placePrefix.size()) != 0)
            envStore.push_back(*e);
    if (machineFd >= 0) envStore.push_back(prefix + std::to_string(machineFd));
    if (machineFd >= 0 && clockPlace >= 0)
        envStore.push_back(placePrefix + std::to_string(clockPlace));
    std::vector<char*> envp;
    for (auto& e : envStore) envp.push_back(e.data());
    envp.push_back(nullptr);

    // vfork: the child borrows the parent's memory until it executes, so a start costs
    // no copy of the page tables of a parent that maps megabytes. The child makes
    // system calls only, and reports a failed exec in the borrowed memory. Every signal
    // stays blocked until just before the exec, so no handler of the parent runs on
    // the borrowed stack.
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    volatile int execError = 0;
    const pid_t parent = ::getpid();
    const pid_t pid = ::vfork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);
        // The program thread may block signals the front-end waits for; the child
        // must start with none blocked and none ignored that matter.
        ::signal(SIGPIPE, SIG_DFL);
        ::signal(SIGFPE, SIG_DFL);  // the CPU's handler is the parent's
        if (machineFd >= 0) ::fcntl(machineFd, F_SETFD, 0);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(path.c_str(), argv.data(), envp.data());
        execError = errno;
        ::_exit(127);
    }
    const int startError = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) {
        error = startError;
        return -1;
    }
    if (execError != 0) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        error = execError;
        return -1;
    }
    return pid;
}

// Collects the running child's exit code and gives back what it held (its pidfd,
// its place in the clock). Called with childMutex held.
void reapChild() {
    int status = 0;
    while (::waitpid(childPid, &status, 0) < 0 && errno == EINTR) {
    }
    exitCode = statusToCode(status);
    childPid = -1;
    if (childPidFd >= 0) ::close(childPidFd);
    childPidFd = -1;
    pc::releaseChildPlace(childClockPlace);
    childClockPlace = -1;
}

}  // namespace

namespace {

// What runs for the program's file: the path and the arguments, or the error with
// startFailure said.
int programToRun(const std::string& name, std::string& path, std::vector<std::string>& args) {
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
    if (int e = programToRun(name, path, args)) return e;
    for (auto& w : pc::splitWords(commandTail)) args.push_back(w);

    // The child counts as running from before it starts until it has been reaped, so
    // the clock never skips time while it starts or ends.
    int place = pc::reserveChildPlace();
    int error = 0;
    pid_t pid = startChild(path, args, place, error);
    if (pid < 0) {
        pc::releaseChildPlace(place);
        startFailure = "cannot start " + path + " for " + name + ": " + std::strerror(error);
        return kFileNotFound;
    }
    int pidFd = int(::syscall(SYS_pidfd_open, pid, 0));
    {
        std::lock_guard<std::mutex> lock(childMutex);
        childPid = pid;
        childPidFd = pidFd;
        childClockPlace = place;
    }
    {
        pc::ExternalWait childRuns;
        for (;;) {
            if (waitChildExit(pidFd, pid, 50)) break;
            // A requested shutdown ends the program here; halt ends the child first.
            pc::checkpoint();
            std::lock_guard<std::mutex> lock(childMutex);
            if (childPid < 0) break;  // ended by another thread's halt
        }
    }
    {
        std::lock_guard<std::mutex> lock(childMutex);
        if (childPid == pid) reapChild();
    }
    pc::notifyActivity();
    return 0;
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
    if (childPid < 0) return;
    ::kill(childPid, SIGTERM);
    if (!waitChildExit(childPidFd, childPid, 500)) ::kill(childPid, SIGKILL);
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
    const std::string beside = folder + "/" + name;
    const std::string helper = folder + "/" KOVEN_HELPERS_FROM_PROGRAMS "/" + name;
    if (::access(beside.c_str(), X_OK) != 0 && ::access(helper.c_str(), X_OK) == 0) return helper;
    return beside;
}

}  // namespace platform::dos
