// Host processes: the one place the programs fork. The DOS exec service starts its
// child programs with it, koven-odds its koven runs, the tests' run() the programs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace platform::dos {

struct ChildCommand {
    std::string path;               // the program's file
    std::vector<std::string> args;  // its arguments, argv[0] first
    // Its environment: the parent's without the variables named in unset, then the
    // NAME=value words of set.
    std::vector<std::string> unset;
    std::vector<std::string> set;
    std::string dir;  // where it starts; empty: the parent's current directory
    // Its standard input, output and error: a descriptor of the parent's, or -1 for
    // the parent's own.
    int in = -1, out = -1, err = -1;
    std::vector<int> inherit;  // close-on-exec descriptors the child keeps open
    bool ownGroup = false;     // a process group of its own, which signal() reaches whole
    bool dieWithParent = true;
};

// One child process. It starts with no signal blocked and SIGPIPE at its default,
// whatever the starting thread has. Destroyed while the child runs, it kills it and
// reaps it.
class ChildProcess {
  public:
    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ~ChildProcess();

    // Starts it; false with the reason (errno) in error when it could not start,
    // the program's exec included.
    bool start(const ChildCommand& command, int& error);
    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    enum class Wait { ended, timedOut, woken };
    // Waits up to timeoutMs (-1: for good) for its end, or for wakeFd (when not -1)
    // to become readable. Through a pidfd; without one (an older kernel) it looks
    // every few milliseconds. It does not reap: the child stays a zombie until
    // reap().
    Wait wait(int timeoutMs, int wakeFd = -1);
    // Sends sig to it, or to its whole group when it has one of its own.
    void signal(int sig);
    // SIGTERM, then SIGKILL when it has not ended within graceMs.
    void end(int graceMs);
    // Waits for its end and collects it: the wait status (exitCodeOf reads it). A
    // child with a group of its own takes the rest of its group with it.
    int reap();

  private:
    pid_t pid_ = -1;
    int pidFd_ = -1;
    bool ownGroup_ = false;
};

// The environment the command gives its child: the parent's as it is now, less the
// unset names, with the set words.
std::vector<std::string> childEnvironment(const ChildCommand& command);

// The exit code of a wait status: the code, or 128 + the signal.
int exitCodeOf(int status);

}  // namespace platform::dos
