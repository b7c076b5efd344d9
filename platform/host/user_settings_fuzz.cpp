// The player's settings file as anyone may leave it: read, and given a new last game
// directory, which must then be the one read back when the file held no mistake.
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/host/user_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::host::UserSettings settings;
    std::vector<std::string> problems;
    platform::host::parseUserSettings(text, "koven.conf", settings, problems);
    if (!problems.empty()) return 0;
    const std::string dir = "/games/a game";
    platform::host::UserSettings again;
    platform::host::parseUserSettings(platform::host::withLastDirectory(text, dir), "koven.conf",
                                      again, problems);
    if (again.lastDirectory != dir || again.variables != settings.variables) std::abort();
    return 0;
}
