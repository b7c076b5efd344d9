/*
 * Keeps a player's settings file for a named program and turns it into environment variables.
 * loadUserSettings finds the file, writes a commented default when it cannot be read, and parses
 * it into variable and value pairs; applyUserSettings then puts these into the environment. The
 * table kSettings drives both the default text and the parser, so a setting is added there.
 * Separately, rememberGameDirectory rewrites the directory line of the same file, but does nothing
 * until enableRememberingDirectory has named the program.
 */
#include "platform/host/user_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/host/options.h"

namespace platform::host {

namespace {

// Each setting: its section and key, the variable that carries it, and what the
// file says of it.
struct Setting {
    const char* section;
    // Also the name handed to checkSettingValue, and "scale" is compared by name in
    // parseUserSettings, so a rename must reach both.
    const char* key;
    const char* variable;  // null: the last game directory
    // Printed in the default file, not applied by the parser: a setting left out simply sets no
    // variable.
    const char* defaultValue;
    // Copied into the file verbatim, so it brings its own # on each line and its closing newline.
    const char* comment;
};

// Entries of one section must stand together: defaultUserSettingsText writes a header whenever the
// section changes, and a split section would get two.
constexpr Setting kSettings[] = {
    {"window", "scale", "KOVEN_SCALE", "fit",
     "# The window's size: 1 to 16 times 640 x 480, or fit (the largest that fits the\n"
     "# screen). --scale N, KOVEN_SCALE.\n"},
    {"window", "scaling", "KOVEN_SCALING", "sharp",
     "# How the picture fills the window: sharp (any size, crisp edges) or integer\n"
     "# (whole multiples only). --scaling, KOVEN_SCALING.\n"},
    {"window", "sound", "KOVEN_SOUND", "on", "# The speaker: on or off. --mute, KOVEN_SOUND.\n"},
    {"machine", "clock", "KOVEN_CLOCK", "1",
     "# The clock factor: 1 to 1000 times as fast as the PC of its time (battles,\n"
     "# title, sounds), or max. --clock N, KOVEN_CLOCK.\n"},
    {"game", "directory", nullptr, "",
     "# The game directory of the last run in a window; --last-dir (the desktop\n"
     "# entry's) starts there. This line is written by the program itself.\n"},
};

// Stripping \r too lets a file with CR LF line ends parse. For " a b\r" first is 1 and the last
// kept character is at 3, so 3 characters remain: "a b".
std::string trimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t\r");
    // Without this return a blank line would pass npos to substr, which throws.
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t\r") + 1 - first);
}

const Setting* findSetting(const std::string& section, const std::string& key) {
    for (const Setting& s : kSettings)
        if (section == s.section && key == s.key) return &s;
    return nullptr;
}

bool sectionKnown(const std::string& section) {
    for (const Setting& s : kSettings)
        if (section == s.section) return true;
    return false;
}

// A final newline adds no empty line, so joining the lines with "\n" after each gives the same
// text back, plus a last newline if it was lacking.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Writes the text beside the file and renames it into place, so that a kill or a
// second start never leaves a cut file. Creating (replace false) never replaces one
// that another start wrote meanwhile.
bool writeWhole(const std::string& path, const std::string& text, bool replace,
                std::string& error) {
    // The temporary file lies in the target's own directory because rename and link do not work
    // across file systems.
    std::string temp = path + ".XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    // mkstemp creates the file with mode 0600; the settings file is to be readable by others. A
    // short write counts as a failure.
    bool ok = fchmod(fd, 0644) == 0 && write(fd, text.data(), text.size()) == ssize_t(text.size());
    // close stands first in the condition so that the descriptor is closed even after a failed
    // write.
    ok = close(fd) == 0 && ok;
    if (ok && replace) {
        ok = std::rename(temp.c_str(), path.c_str()) == 0;
    } else if (ok) {
        // link fails when the name is taken: the other start's file stays.
        ok = link(temp.c_str(), path.c_str()) == 0 || errno == EEXIST;
    }
    if (!ok) error = std::strerror(errno);
    // After a rename this name is already gone; after a link it is a second name of the finished
    // file, and removing it leaves path in place.
    unlink(temp.c_str());
    return ok;
}

std::string rememberedBy;  // the program whose window run remembers its directory

}  // namespace

// When the file cannot be opened, text keeps what it held, which loadUserSettings relies on. An
// empty file reads as an empty text and returns true.
bool readWholeFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    text = s.str();
    return !in.bad();
}

// With XDG_CONFIG_HOME unset and HOME=/home/p, koven gets /home/p/.config/koven/koven.conf. An
// empty result means there is no place for a file, and callers then do without one.
std::string userSettingsPath(const std::string& programName) {
    const std::string file = "/" + programName + "/" + programName + ".conf";
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Relative names do not count, as the base directory rules say.
    if (config && config[0] == '/') return config + file;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return home + ("/.config" + file);
    return "";
}

std::string defaultUserSettingsText(const std::string& programName) {
    std::string text =
        "# " + programName +
        "'s settings, read at every start. A line \"key = value\" sets one; a line\n"
        "# that begins with # or ; is a comment. An option (--scale 2) or a variable\n"
        "# (KOVEN_SCALE=2) wins over the line here. Delete the file to get these\n"
        "# defaults back.\n";
    const char* section = "";
    for (const Setting& s : kSettings) {
        if (std::strcmp(section, s.section) != 0) {
            section = s.section;
            text += std::string("\n[") + section + "]\n";
        }
        text += s.comment;
        // The defaults stand commented, so that a later default reaches the player.
        if (s.variable)
            text += std::string("# ") + s.key + " = " + s.defaultValue + "\n";
        else
            text += std::string(s.key) + " =\n";
    }
    return text;
}

// Adds to settings and problems without clearing them. A bad line is reported and skipped, and the
// rest still counts. Comments are recognised at the start of a line only: "scale = 2 # big" has
// the value "2 # big".
void parseUserSettings(const std::string& text, const std::string& path, UserSettings& settings,
                       std::vector<std::string>& problems) {
    std::string section;
    int number = 0;
    for (const std::string& raw : linesOf(text)) {
        ++number;
        const std::string line = trimmed(raw);
        const std::string where = path + " line " + std::to_string(number);
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line[0] == '[') {
            // The test for the closing bracket comes first, so a lone "[" does not reach the
            // substr. Blanks inside the brackets are dropped: "[ window ]" is window.
            if (line.back() != ']' || !sectionKnown(trimmed(line.substr(1, line.size() - 2)))) {
                problems.push_back(where + ": \"" + line + "\" is no section of the file's (" +
                                   "[window], [machine], [game]); the lines below it are ignored");
                // A name that no setting has; it mutes the lines up to the next known header.
                section = "?";
                continue;
            }
            section = trimmed(line.substr(1, line.size() - 2));
            continue;
        }
        if (section == "?") continue;  // said once, at the section
        // The first = splits the line, so a directory such as /a=b keeps its own.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) {
            problems.push_back(where + ": \"" + line + "\" is not \"key = value\"; ignored");
            continue;
        }
        const std::string key = trimmed(line.substr(0, eq));
        const std::string value = trimmed(line.substr(eq + 1));
        const Setting* s = findSetting(section, key);
        if (!s) {
            problems.push_back(
                where + ": there is no setting \"" + key + "\"" +
                (section.empty() ? " before the first section" : " in [" + section + "]") +
                "; ignored");
            continue;
        }
        // The directory goes to no variable and is not checked; a later line replaces an earlier
        // one.
        if (!s->variable) {
            settings.lastDirectory = value;
            continue;
        }
        if (std::strcmp(s->key, "scale") == 0 && value == "fit") continue;  // the default
        std::string error;
        if (!checkSettingValue(s->key, value, where, error)) {
            problems.push_back(error + "; ignored");
            continue;
        }
        settings.variables.emplace_back(s->variable, value);
    }
}

UserSettings loadUserSettings(const std::string& programName) {
    UserSettings settings;
    settings.path = userSettingsPath(programName);
    if (settings.path.empty()) return settings;
    std::string text;
    if (!readWholeFile(settings.path, text)) {
        std::error_code ec;
        // An error here is not reported by itself: without the directory writeWhole fails and
        // gives the reason.
        std::filesystem::create_directories(std::filesystem::path(settings.path).parent_path(), ec);
        std::string error;
        // If the file can be neither written nor read back, this text is what gets parsed, and it
        // sets no variables.
        text = defaultUserSettingsText(programName);
        if (!writeWhole(settings.path, text, false, error))
            std::fprintf(stderr, "%s: cannot write the settings file %s (%s)\n",
                         programName.c_str(), settings.path.c_str(), error.c_str());
        // Another start may have written it meanwhile: its file counts.
        readWholeFile(settings.path, text);
    }
    std::vector<std::string> problems;
    parseUserSettings(text, settings.path, settings, problems);
    for (const std::string& p : problems)
        std::fprintf(stderr, "%s: %s\n", programName.c_str(), p.c_str());
    return settings;
}

// The last argument 0 keeps a variable that is already set, which is how the environment wins over
// the file. Call it before anything reads these variables.
void applyUserSettings(const UserSettings& settings) {
    for (const auto& [variable, value] : settings.variables)
        setenv(variable.c_str(), value.c_str(), 0);
}

// Returns the text with the directory line set and other lines as they were. "[game]\ndirectory
// =\n" with /g becomes "[game]\ndirectory = /g\n". A commented "# directory = x" does not match,
// since its key is "# directory".
std::string withLastDirectory(const std::string& text, const std::string& dir) {
    std::vector<std::string> lines = linesOf(text);
    const std::string entry = "directory = " + dir;
    std::string section;
    int gameSection = -1;
    bool replaced = false;
    // Every such line: the last one would count.
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string line = trimmed(lines[i]);
        const size_t eq = line.find('=');
        if (!line.empty() && line[0] == '[' && line.back() == ']') {
            section = trimmed(line.substr(1, line.size() - 2));
            if (section == "game") gameSection = int(i);
        } else if (section == "game" && eq != std::string::npos &&
                   trimmed(line.substr(0, eq)) == "directory") {
            lines[i] = entry;
            replaced = true;
        }
    }
    if (!replaced && gameSection >= 0) {
        // Directly below the header the entry is sure to fall inside [game], whatever sections
        // follow.
        lines.insert(lines.begin() + gameSection + 1, entry);
    } else if (!replaced) {
        lines.insert(lines.end(), {"", "[game]", entry});
    }
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

void enableRememberingDirectory(const std::string& programName) {
    rememberedBy = programName;
}

// Takes the process's current directory, so it must run after the change into the game directory.
void rememberGameDirectory() {
    if (rememberedBy.empty()) return;
    const std::string path = userSettingsPath(rememberedBy);
    std::error_code ec;
    const std::string dir = std::filesystem::current_path(ec).string();
    // A name the file cannot hold on one line is not remembered.
    if (path.empty() || ec || dir.find_first_of("\r\n") != std::string::npos) return;
    std::string text;
    // The file is read afresh, so that edits made since the start survive the rewrite.
    if (!readWholeFile(path, text)) return;  // the start said why
    UserSettings now;
    std::vector<std::string> problems;
    parseUserSettings(text, path, now, problems);
    // An unchanged directory leaves the file untouched.
    if (now.lastDirectory == dir) return;
    std::string error;
    if (!writeWhole(path, withLastDirectory(text, dir), true, error))
        std::fprintf(stderr, "%s: cannot write the settings file %s (%s)\n", rememberedBy.c_str(),
                     path.c_str(), error.c_str());
}

}  // namespace platform::host
