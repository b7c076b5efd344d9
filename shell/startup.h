// koven's main program: start-up, the game-directory swap, shutdown.
#pragma once

namespace shell {

int kovenMain();  // the program inside the machine; returns the exit code
void moveHostFilesAside();
// 0, or the error of a game file that could not be put back (said on standard error).
int restoreHostFiles();

}  // namespace shell
