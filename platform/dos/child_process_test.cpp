// Host processes: what a child starts with, how its end is told and waited for, and
// that none is left running.
#include "platform/dos/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/testsupport.h"

namespace {

using platform::dos::ChildCommand;
using platform::dos::ChildProcess;

// Runs /bin/sh -c script with its standard output into a pipe; the output and the
// exit code.
struct Shell {
    std::string out;
    int exitCode = -1;
};
// Takes command by value so a test can preset its folder and environment; path, args and out are
// overwritten here.
Shell shell(const std::string& script, ChildCommand command = {}) {
    int pipeFds[2];
    // The child gets its write end by dup2 onto descriptor 1, which clears close-on-exec on that
    // copy; the two originals close at the exec.
    EXPECT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    command.path = "/bin/sh";
    command.args = {"sh", "-c", script};
    command.out = pipeFds[1];
    ChildProcess child;
    int error = 0;
    EXPECT_TRUE(child.start(command, error)) << std::strerror(error);
    ::close(pipeFds[1]);
    Shell r;
    char buf[256];
    // Read to the end before reaping: a script that fills the pipe would block, and reap() would
    // then wait for it forever. The end comes only when no write end is open, hence the parent's
    // is closed first.
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;) r.out.append(buf, size_t(n));
    ::close(pipeFds[0]);
    r.exitCode = platform::dos::exitCodeOf(child.reap());
    return r;
}

ChildCommand program(const std::string& path, std::vector<std::string> args) {
    ChildCommand command;
    command.path = path;
    command.args = std::move(args);
    return command;
}

// Running, not a zombie waiting to be collected.
bool alive(pid_t pid) {
    const std::string stat = testsupport::readFile("/proc/" + std::to_string(pid) + "/stat");
    // The state letter follows the parenthesised program name, which may itself hold a ')', so the
    // last one counts. In "42 (sh) Z" it is at 6 and the state at 8. Empty text has none and
    // counts as not alive.
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

TEST(ChildProcess, StartsWithItsArgumentsFolderAndEnvironment) {
    testsupport::TempDir dir;
    ::setenv("KOVEN_CHILD_KEPT", "kept", 1);
    ::setenv("KOVEN_CHILD_DROPPED", "dropped", 1);
    ChildCommand command;
    command.dir = dir.path();
    command.unset = {"KOVEN_CHILD_DROPPED"};
    command.set = {"KOVEN_CHILD_SET=set", "KOVEN_CHILD_KEPT=replaced"};
    // The replaced variable is there once, with its new value.
    const Shell r = shell(
        "pwd; echo \"$KOVEN_CHILD_KEPT ${KOVEN_CHILD_DROPPED-none} $KOVEN_CHILD_SET\"; "
        "env | grep -c ^KOVEN_CHILD_KEPT=",
        command);
    ::unsetenv("KOVEN_CHILD_KEPT");
    ::unsetenv("KOVEN_CHILD_DROPPED");
    // The form ${NAME-none} gives none only for an unset variable, so an empty leftover would show
    // too.
    EXPECT_EQ(r.out, dir.path() + "\nreplaced none set\n1\n");
    EXPECT_EQ(r.exitCode, 0);
}

TEST(ChildProcess, TellsHowItEnded) {
    struct Case {
        const char* script;
        int exitCode;
    };
    // In the script $$ is the shell's own pid, so the shell itself dies by the signal: 128 + 15
    // gives 143, 128 + 9 gives 137.
    for (const Case& c : {Case{"exit 0", 0}, Case{"exit 3", 3}, Case{"kill -TERM $$", 128 + 15},
                          Case{"kill -KILL $$", 128 + 9}}) {
        SCOPED_TRACE(c.script);
        EXPECT_EQ(shell(c.script).exitCode, c.exitCode);
    }
}

TEST(ChildProcess, AProgramThatCannotStartSaysWhy) {
    testsupport::TempDir dir;
    struct Case {
        ChildCommand command;
        int error;
    };
    // The program itself can run; the start fails at the chdir, before the exec is tried.
    ChildCommand noFolder = program("/bin/true", {"true"});
    noFolder.dir = dir.file("gone");
    testsupport::writeFile(dir.file("text"), "not a program\n");
    const ChildCommand missing = program(dir.file("none"), {"none"});
    const ChildCommand notRunnable = program(dir.file("text"), {"text"});
    for (const Case& c :
         {Case{missing, ENOENT}, Case{noFolder, ENOENT}, Case{notRunnable, EACCES}}) {
        SCOPED_TRACE(c.command.path);
        ChildProcess child;
        int error = 0;
        EXPECT_FALSE(child.start(c.command, error));
        EXPECT_EQ(error, c.error) << std::strerror(error);
        // start() has already reaped the child that failed, so no pid is left to collect.
        EXPECT_FALSE(child.running());
    }
}

TEST(ChildProcess, WaitsForItsEndItsTimeOrAWakeUp) {
    ChildProcess child;
    int error = 0;
    ASSERT_TRUE(child.start(program("/bin/sleep", {"sleep", "30"}), error));
    EXPECT_EQ(child.wait(20), ChildProcess::Wait::timedOut);
    int wake[2];
    ASSERT_EQ(::pipe2(wake, O_CLOEXEC), 0);
    // The byte is there before the wait starts, so poll returns at once although the wait has no
    // time limit.
    ASSERT_EQ(::write(wake[1], "x", 1), 1);
    EXPECT_EQ(child.wait(-1, wake[0]), ChildProcess::Wait::woken);
    ::close(wake[0]);
    ::close(wake[1]);
    child.signal(SIGTERM);
    EXPECT_EQ(child.wait(-1), ChildProcess::Wait::ended);
    // wait() left the child a zombie, so its status can still be collected here.
    EXPECT_EQ(platform::dos::exitCodeOf(child.reap()), 128 + SIGTERM);
}

TEST(ChildProcess, EndsWhatIsLeftOfItsGroupAndNeverOutlivesItsObject) {
    testsupport::TempDir dir;
    pid_t grandchild = -1;
    {
        ChildProcess child;
        int error = 0;
        // The shell ends at once and leaves a child of its own running, as a viewer
        // left behind by koven.
        ChildCommand command = program("/bin/sh", {"sh", "-c", "sleep 30 & echo $! > pid"});
        command.dir = dir.path();
        command.ownGroup = true;
        ASSERT_TRUE(child.start(command, error));
        // start() returns at the exec, before the script has run. The redirection creates the file
        // before echo fills it, so an empty file means wait on, for about two seconds at least.
        for (int i = 0; i < 2000 && testsupport::readFile(dir.file("pid")).empty(); ++i)
            ::usleep(1000);
        grandchild = pid_t(std::stoi(testsupport::readFile(dir.file("pid"))));
        // The shell has ended before reap() kills the group, so the status is its own 0 and not
        // the SIGKILL.
        EXPECT_EQ(platform::dos::exitCodeOf(child.reap()), 0);
    }
    // The grandchild is not this process's to wait for, so its end is polled.
    for (int i = 0; i < 2000 && alive(grandchild); ++i) ::usleep(1000);
    EXPECT_FALSE(alive(grandchild)) << "the group's other process was left running";

    pid_t pid = -1;
    {
        ChildProcess child;
        int error = 0;
        ASSERT_TRUE(child.start(program("/bin/sleep", {"sleep", "30"}), error));
        // Kept here because the object is gone after the block. Its destructor kills and reaps
        // before returning, so the check below needs no polling.
        pid = child.pid();
    }
    EXPECT_FALSE(alive(pid)) << "destroyed, it left its child running";
}

}  // namespace
