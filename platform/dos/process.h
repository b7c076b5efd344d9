// Starting a program and waiting for it. What a file is, is read from its first
// bytes: MZ or ZM is a DOS .EXE and anything else up to 65280 bytes a .COM, which
// the DOS runner (a native program given by the program that starts the machine)
// runs, as a child on the same machine; a stand-in (program_kind.h) runs the program
// it names among the installed programs (installedProgram); ELF or "#!" is native and runs
// as itself only when native programs are allowed. A name can be given a native
// program that runs in its place whatever the file is.
#pragma once

#include <string>
#include <vector>

namespace platform::dos {

// Returns 0 when the program ran (its exit code in lastExitCode), else the DOS error
// number (2 when the program is missing or cannot start, 5 when it is a native
// program that is not allowed or a stand-in for a program that is not ours). Ends the program in
// order when a shutdown is asked for while the child runs (the child is ended first).
int execProgram(const std::string& name, const std::string& commandTail);
int lastExitCode();
// Why the last execProgram could not start its program (empty when it did).
const std::string& lastStartFailure();
// Whether it failed because it is a native program and the player did not allow one.
bool lastStartNeedsPermission();
// Ends a running child at once, and one started ahead (used by the exit procedures).
void endRunningChild();

// Starts the program now, held before its main, so that the next execProgram with the
// same name and tail only lets it go: its start then costs the caller nothing. One
// already started ahead for the same name and tail is kept. It is used only while its
// file, the program that runs for it, the environment and the current directory are
// still what they were; otherwise it is ended and the program starts anew. With
// again, each execProgram of it starts the next one ahead too, for a program that runs
// over and over. Only koven's own programs (a stand-in's, a substitute, the DOS
// runner) are started ahead: they know to wait.
void startAhead(const std::string& name, const std::string& commandTail, bool again);
// Ends the program started ahead, if any, and the again rule.
void stopStartingAhead();
// Off, startAhead starts nothing (--crowded; on by default).
void allowStartingAhead(bool allowed);
// The variable that names, to a program started ahead, the socket it is let go by.
constexpr const char* kHeldStartVariable = "KOVEN_HELD_START";
// Called by a program before it runs: in one started ahead, does whileHeld (when not
// null), then waits until it is let go and takes its place in the clock then, or ends
// (with what it started ahead) when it is not wanted. Returns at once in any other
// program.
void waitIfStartedAhead(void (*whileHeld)() = nullptr);
// The program's last step before its process ends: in one started ahead, tells the
// parent its exit code, so that the parent goes on while the host takes the process
// down; then collects a child of its own that said so.
void announceEnd(int exitCode);

// Whether a native program of the directory may run (the player's word).
void allowNativePrograms(bool allowed);
// The programs beside the running one that a stand-in may name.
void setStandInPrograms(const std::vector<std::string>& programs);

// The native program that runs a DOS program: started as RUNNER -- FILE ARGS...
// Without one, a DOS program fails to start (error 2). It is one of koven's, which
// startAhead may start ahead.
void setDosRunner(const std::string& path);
// The native program that runs in place of the name (matched without regard to
// case), started with the name as its argument 0; an empty path removes the rule. It
// is one of koven's, which startAhead may start ahead.
void setProgramSubstitute(const std::string& name, const std::string& path);

// The folder of the running program's own executable.
std::string ownFolder();
// A program installed with the running one, by name: beside it (the build tree, and
// the player's programs installed together), else in the folder of the helpers that
// no player starts. When it is in neither, the place beside, for the message.
std::string installedProgram(const std::string& name);

}  // namespace platform::dos
