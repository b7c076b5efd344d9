// What every fuzz target shares: a headless machine, a scratch game directory to
// hold the input as a file, and an end of the program that returns to the target
// instead of ending the process (a run-time error stop is an expected outcome of a
// damaged file, not a finding).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzzsupport {

// Once per process: the machine, the scratch directory (the current directory from
// then on), standard output to /dev/null, and the end of the program taken over.
void init();

// Replaces the scratch directory's contents with the given files.
void putFiles(const std::vector<std::pair<std::string, std::string>>& files);

// Runs the program's code; an end of the program (halt, the error stop) comes back
// here. True when the code returned by itself.
template <typename F>
bool runProgram(F&& code);

// Keys for code that waits for them: each wait takes the next one, and a wait with
// none left ends the run as a finished key script does.
void feedKeys(std::vector<uint16_t> keys);

struct ProgramEnded {
    int exitCode;
};

// An ended program leaves files open that its process's end would have closed.
void closeScratchFiles();

template <typename F>
bool runProgram(F&& code) {
    bool returned = true;
    try {
        code();
    } catch (const ProgramEnded&) {
        returned = false;
    }
    closeScratchFiles();
    return returned;
}

}  // namespace fuzzsupport
