// koven's main program: start-up, the game-directory swap, shutdown.
#pragma once

namespace shell {

int kovenMain();  // the program inside the machine; returns the exit code
void moveHostFilesAside();
void restoreHostFiles();
// True between moveHostFilesAside and restoreHostFiles: the directory is swapped.
bool hostFilesAside();

}  // namespace shell
