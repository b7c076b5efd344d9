// The frame of koven's main screens: three rings at the screen's edge, the logo in
// the top right corner, and at the foot two status lines and the version. The
// lines' words belong to whoever owns what they report; this module only places them.
#pragma once

#include <string>

namespace screen {

struct StatusLines {
    std::string first;   // colour 10 at (40, 410)
    std::string second;  // colour 10 at (40, 430)
};

void drawFrame();
void drawFrame(const StatusLines& status);

}  // namespace screen
