// koven's main program: start-up, the game-directory swap, shutdown.
#pragma once

namespace shell {

// Exit codes of koven's own beside the I/O error numbers.
constexpr int kExitGameFileChanged = 74;  // a game file kept aside came back changed, or not
constexpr int kExitDirectoryInUse = 75;   // another koven runs in the directory
// The lock file that keeps a second koven out of the directory.
constexpr const char* kLockFile = "koven.lck";

int kovenMain();  // the program inside the machine; returns the exit code
void moveHostFilesAside();
// 0, or the error of a game file that could not be put back (said on standard error).
int restoreHostFiles();
// True between moveHostFilesAside and restoreHostFiles: the directory is swapped.
bool hostFilesAside();

}  // namespace shell
