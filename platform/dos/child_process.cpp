#include "platform/dos/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <utility>

namespace platform::dos {

namespace {

// Everything the child needs, made before the fork: between fork and exec the child
// may only make system calls (another thread may hold the allocator's lock).
struct Prepared {
    std::vector<char*> argv, envp;
    std::vector<std::string> environment;
};

// True when the environment entry NAME=value is of one of the names (or of the
// names of NAME=value words).
bool namedIn(const char* entry, const std::vector<std::string>& names) {
    for (const std::string& n : names) {
        const size_t length = std::min(n.find('='), n.size());
        if (std::strncmp(entry, n.c_str(), length) == 0 && entry[length] == '=') return true;
    }
    return false;
}

void prepare(const ChildCommand& command, Prepared& p) {
    p.argv.reserve(command.args.size() + 1);
    for (const std::string& a : command.args) p.argv.push_back(const_cast<char*>(a.c_str()));
    p.argv.push_back(nullptr);
    p.environment = childEnvironment(command);
    p.envp.reserve(p.environment.size() + 1);
    for (std::string& e : p.environment) p.envp.push_back(e.data());
    p.envp.push_back(nullptr);
}

// In the child, on the parent's memory until the exec: system calls only. A failed
// start writes its errno into report.
[[noreturn]] void becomeChild(const ChildCommand& command, const Prepared& p, pid_t parent,
                              const sigset_t& unblocked, int report) {
    if (command.ownGroup) ::setpgid(0, 0);
    if (command.dieWithParent) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(127);  // the parent is already gone
    }
    // What the parent ignores or handles is not the child's business: the exec resets
    // handled signals, these two it might otherwise keep ignored or caught.
    ::signal(SIGPIPE, SIG_DFL);
    ::signal(SIGFPE, SIG_DFL);
    int err = 0;
    const int wanted[3] = {command.in, command.out, command.err};
    for (int fd = 0; fd < 3 && err == 0; ++fd)
        if (wanted[fd] >= 0 && ::dup2(wanted[fd], fd) < 0) err = errno;
    for (const int fd : command.inherit)
        if (err == 0 && ::fcntl(fd, F_SETFD, 0) != 0) err = errno;
    if (err == 0 && !command.dir.empty() && ::chdir(command.dir.c_str()) != 0) err = errno;
    if (err == 0) {
        ::sigprocmask(SIG_SETMASK, &unblocked, nullptr);
        ::execve(command.path.c_str(), p.argv.data(), p.envp.data());
        err = errno;
    }
    [[maybe_unused]] ssize_t n = ::write(report, &err, sizeof err);
    ::_exit(127);
}

}  // namespace

std::vector<std::string> childEnvironment(const ChildCommand& command) {
    std::vector<std::string> environment;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        if (!namedIn(*e, command.unset) && !namedIn(*e, command.set)) environment.emplace_back(*e);
    for (const std::string& s : command.set) environment.push_back(s);
    return environment;
}

int exitCodeOf(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 0;
}

ChildProcess::~ChildProcess() {
    if (!running()) return;
    signal(SIGKILL);
    reap();
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidFd_(std::exchange(other.pidFd_, -1)),
      ownGroup_(other.ownGroup_) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this == &other) return *this;
    if (running()) {
        signal(SIGKILL);
        reap();
    }
    pid_ = std::exchange(other.pid_, -1);
    pidFd_ = std::exchange(other.pidFd_, -1);
    ownGroup_ = other.ownGroup_;
    return *this;
}

bool ChildProcess::start(const ChildCommand& command, int& error) {
    Prepared p;
    prepare(command, p);
    // vfork: the child borrows the parent's memory until it executes, so a start costs
    // no copy of the page tables of a parent that maps megabytes. Every signal stays
    // blocked until just before the exec, so that no handler of the parent runs on the
    // borrowed stack; the child starts with none blocked.
    // A failed start comes back through this pipe; the exec closes it. (A pipe, not the
    // borrowed memory: under ThreadSanitizer vfork is a fork.)
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error = errno;
        return false;
    }
    sigset_t all, before, none;
    sigfillset(&all);
    sigemptyset(&none);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t parent = ::getpid();
    const pid_t pid = ::vfork();
    if (pid == 0) becomeChild(command, p, parent, none, report[1]);
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        error = forkError;
        return false;
    }
    int startError = 0;
    ssize_t n;
    do {
        n = ::read(report[0], &startError, sizeof startError);
    } while (n < 0 && errno == EINTR);
    ::close(report[0]);
    pid_ = pid;
    ownGroup_ = command.ownGroup;
    if (n > 0) {
        reap();
        error = startError;
        return false;
    }
    pidFd_ = int(::syscall(SYS_pidfd_open, pid, 0));
    return true;
}

ChildProcess::Wait ChildProcess::wait(int timeoutMs, int wakeFd) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int left = -1;
        if (timeoutMs >= 0) {
            left =
                int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                        .count());
            if (left < 0) left = 0;
        }
        pollfd fds[2] = {{pidFd_, POLLIN, 0}, {wakeFd, POLLIN, 0}};
        if (pidFd_ < 0) {
            // No pidfd: look at the child now and then.
            siginfo_t info{};
            if (::waitid(P_PID, id_t(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid_)
                return Wait::ended;
            if (left == 0) return Wait::timedOut;
            left = left < 0 ? 5 : std::min(left, 5);
        }
        const int n = ::poll(fds, 2, left);
        if (n < 0 && errno != EINTR) return Wait::ended;  // nothing to wait with: reap
        if (n > 0 && (fds[0].revents & POLLIN)) return Wait::ended;
        if (n > 0 && (fds[1].revents & POLLIN)) return Wait::woken;
        if (n == 0 && pidFd_ >= 0 && left == 0) return Wait::timedOut;
    }
}

void ChildProcess::signal(int sig) {
    if (!running()) return;
    ::kill(ownGroup_ ? -pid_ : pid_, sig);
}

void ChildProcess::end(int graceMs) {
    signal(SIGTERM);
    if (wait(graceMs) != Wait::ended) signal(SIGKILL);
}

int ChildProcess::reap() {
    if (!running()) return 0;
    if (ownGroup_) {
        // What is left of its group (a program it started) ends with it; the group's
        // number stays its own until it is collected.
        wait(-1);
        ::kill(-pid_, SIGKILL);
    }
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    if (pidFd_ >= 0) ::close(pidFd_);
    pidFd_ = -1;
    pid_ = -1;
    return status;
}

}  // namespace platform::dos
