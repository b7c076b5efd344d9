// Starting a child program on the same machine and waiting for it, as the DOS
// exec service does. The child gets the machine's descriptor, so its screen and
// keyboard are the parent's, and dies with the parent.
#include "platform/dos/process.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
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
    command.unset = {pc::kMachineFdVariable, pc::kClockPlaceVariable};
    if (pc::haveMachine() && pc::machineFd() >= 0) {
        command.inherit = pc::machineFd();
        command.set.push_back(std::string(pc::kMachineFdVariable) + "=" +
                              std::to_string(command.inherit));
        if (clockPlace >= 0)
            command.set.push_back(std::string(pc::kClockPlaceVariable) + "=" +
                                  std::to_string(clockPlace));
    }
    return command;
}

// Collects the running child's exit code and gives back its place in the clock.
// Called with childMutex held.
void reapChild() {
    exitCode = exitCodeOf(child.reap());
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
    std::unique_lock<std::mutex> lock(childMutex);
    if (!child.start(childCommand(path, args, place), error)) {
        lock.unlock();
        pc::releaseChildPlace(place);
        startFailure = "cannot start " + path + " for " + name + ": " + std::strerror(error);
        return kFileNotFound;
    }
    const pid_t pid = child.pid();
    childClockPlace = place;
    lock.unlock();
    {
        pc::ExternalWait childRuns;
        for (;;) {
            {
                std::lock_guard<std::mutex> held(childMutex);
                if (child.pid() != pid) break;  // ended by another thread's halt
                if (child.wait(50) == ChildProcess::Wait::ended) break;
            }
            // A requested shutdown ends the program here; halt ends the child first.
            pc::checkpoint();
        }
    }
    lock.lock();
    if (child.pid() == pid) reapChild();
    lock.unlock();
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
