// The programs' modules: libraries a program loads with dlopen only when it needs
// what they hold (libkoven-window.so, the window; libkoven-png.so, the screenshots),
// so that the children koven starts for every engagement, which need neither, do
// not load them and the libraries behind them at every start.
#pragma once

#include <string>

namespace platform::host {

// Loads the module file name (libkoven-...so) from the first place that has it:
// beside the program (the build tree), in the module folder of the tree it is
// installed in, the same two places of each absolute folder on PATH, and last the
// dynamic linker's own search. Its handle and the path it was loaded from; nullptr
// with the reason in error, which calls the module what ("the window module").
void* loadModule(const char* name, const char* what, std::string& loadedFrom, std::string& error);

}  // namespace platform::host
