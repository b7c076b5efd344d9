// Starting a program and waiting for it. A native program in the current directory
// runs as a child on the same machine; a DOS program named vcr.exe makes the
// machine run koven-vcr from the starting program's own folder in its place; any
// other DOS program fails to start, reported as a missing file.
#pragma once

#include <string>

namespace platform::dos {

// Returns 0 when the program ran (its exit code in lastExitCode), else the DOS error
// number (2 when the program is missing or cannot start). Ends the program in order
// when a shutdown is asked for while the child runs (the child is ended first).
int execProgram(const std::string& name, const std::string& commandTail);
int lastExitCode();
// Ends a running child at once (used by the exit procedures).
void endRunningChild();

// The folder of the running program's own executable.
std::string ownFolder();

}  // namespace platform::dos
