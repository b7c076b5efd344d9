// The player's settings file of a program that runs in a game directory,
// $XDG_CONFIG_HOME/NAME/NAME.conf (~/.config without the variable; koven/koven.conf
// for koven): an INI file of the window's scale and scaling, the sound, the clock and
// the last game directory. The first start writes it with every setting at its
// default, commented. Options and KOVEN_* variables win over it.
#pragma once

#include <string>
#include <vector>

namespace platform::host {

struct UserSettings {
    std::string path;  // empty when there is no folder for it (no HOME)
    // Settings as the variables that carry them (KOVEN_SCALE=2, ...), in file order.
    std::vector<std::pair<std::string, std::string>> variables;
    std::string lastDirectory;  // the game directory of the last window run, or empty
};

// A file of the host's (a settings file, a key script; not the game directory's,
// which the DOS layer serves) read whole; false when it cannot be read.
bool readWholeFile(const std::string& path, std::string& text);

// Where the file is: empty when neither XDG_CONFIG_HOME nor HOME names a folder.
std::string userSettingsPath(const std::string& programName);

// The text the first start writes.
std::string defaultUserSettingsText(const std::string& programName);

// Parses the text; each bad line is named with its line number in problems (and
// ignored).
void parseUserSettings(const std::string& text, const std::string& path, UserSettings& settings,
                       std::vector<std::string>& problems);

// Reads the file, writing the defaults first when there is none; says each bad line
// and a file it cannot read or write on standard error and goes on without it.
UserSettings loadUserSettings(const std::string& programName);

// The settings as defaults for the options: each one whose variable is not set sets
// it, so that the variables, and the flags after them, win.
void applyUserSettings(const UserSettings& settings);

// The text with the last game directory set to dir (kept as it was but for that line).
std::string withLastDirectory(const std::string& text, const std::string& dir);

// The game directory of a window run, for the next start with --last-dir (the
// desktop entry's). Only a run that enabled it writes the file; others do nothing.
void enableRememberingDirectory(const std::string& programName);
void rememberGameDirectory();

}  // namespace platform::host
