// The entry of every program on the virtual PC. It takes the machine's options
// (flags and KOVEN_* variables), makes or attaches the machine, starts the timer
// and the front-end, and runs the program's own main on a program thread.
#pragma once

#include "platform/host/options.h"

namespace platform::host {

struct ProgramInfo {
    const char* name;     // koven, koven-vcr, kovnew, ...
    const char* summary;  // one line for --help
    // false: every argument is the program's own command line (kovnew); the
    // machine's options then come from the environment only.
    bool takesOptions = true;
    // A program that runs on its own writes its console output to standard output
    // and needs no front-end (kovnew).
    bool consoleProgram = false;
    // The arguments of the usage line, and what --help says of them (may be null).
    const char* usage = "[options]";
    const char* details = nullptr;
    // Called with the machine's options once they are read, before the program's
    // main (in a child program too): where a program takes what it needs of them.
    void (*configure)(const Options& options) = nullptr;
    // Its options come first, then a program to run and that program's arguments.
    bool takesProgram = false;
    // F12 in the window saves PREFIX-001.png, ...; the program's name when null.
    const char* screenshotPrefix = nullptr;
    // It runs in a game directory, given as its one argument (or a file in it, as a
    // file manager passes one), and reads the player's settings file.
    bool takesGameDirectory = false;
    // Started ahead of its time (platform/dos/process.h), what it does on its parent's
    // machine while it waits to be let go: start ahead what it will need.
    void (*whileHeld)() = nullptr;
};

// Returns the exit code. The program's main returns its exit code, or ends
// through platform::dos::halt.
int runProgram(int argc, char** argv, const ProgramInfo& info, int (*programMain)());

}  // namespace platform::host
