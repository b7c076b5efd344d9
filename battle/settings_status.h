// The status lines under the main screens: the settings read from KOVEN.CFG, in
// the words the user sees.
#pragma once

#include "screen/frame.h"

namespace battle {

screen::StatusLines settingsStatusLines();

}  // namespace battle
