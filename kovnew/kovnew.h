// The stand-in for the host game's main program while the simulator runs.
#pragma once

namespace kovnew {

// The program: silent when started as the combat viewer starts it ("QUIET" and one
// more word), else the four lines that explain it. Returns the exit code.
int kovnewMain();

}  // namespace kovnew
