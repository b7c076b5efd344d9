#include "platform/host/options.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/pc/text.h"

namespace platform::host {

namespace {

const char* variable(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

using Setter = bool (*)(Options& o, const std::string& text, const std::string& source,
                        std::string& error);

bool setClock(Options& o, const std::string& text, const std::string& source, std::string& error) {
    uint64_t v;
    if (text == "max") {
        o.clockMax = true;
        o.clock = kMaxClock;
        return true;
    }
    if (!pc::parseDecimal(text, kMaxClock, v) || v < 1) {
        error = "the clock factor (" + source +
                ") must be a whole number from 1 to 1000 or max, not \"" + text + "\"";
        return false;
    }
    o.clockMax = false;
    o.clock = uint32_t(v);
    return true;
}

bool setSeed(Options& o, const std::string& text, const std::string& source, std::string& error) {
    uint64_t v;
    if (!pc::parseDecimal(text, 0xffffffffu, v)) {
        error = "the seed (" + source + ") must be a whole number from 0 to 4294967295, not \"" +
                text + "\"";
        return false;
    }
    o.haveSeed = true;
    o.seed = uint32_t(v);
    return true;
}

bool setScale(Options& o, const std::string& text, const std::string& source, std::string& error) {
    uint64_t v;
    if (!pc::parseDecimal(text, kMaxScale, v) || v < 1) {
        error = "the window scale (" + source + ") must be a whole number from 1 to 16, not \"" +
                text + "\"";
        return false;
    }
    o.scale = int(v);
    return true;
}

bool setViewer(Options& o, const std::string& text, const std::string& source, std::string& error) {
    if (text != "builtin" && text != "dos") {
        error = "the viewer (" + source + ") must be builtin or dos, not \"" + text + "\"";
        return false;
    }
    o.viewer = text;
    return true;
}

bool setIps(Options& o, const std::string& text, const std::string& source, std::string& error) {
    uint64_t v;
    if (!pc::parseDecimal(text, kMaxIps, v) || v < kMinIps) {
        error = "the instructions a second (" + source +
                ") must be a whole number from 100000 to 1000000000, not \"" + text + "\"";
        return false;
    }
    o.ips = uint32_t(v);
    return true;
}

bool setScaling(Options& o, const std::string& text, const std::string& source,
                std::string& error) {
    if (text != "sharp" && text != "integer") {
        error = "the scaling (" + source + ") must be sharp or integer, not \"" + text + "\"";
        return false;
    }
    o.integerScaling = text == "integer";
    return true;
}

// A switch's variable takes two words: the one its flag stands for, and the other.
// The switch's field in the options.
using Field = bool& (*)(Options& o);

struct Switch {
    Field field;
    const char* on;       // the flag's word: the field is true
    const char* off;      // the field is false
    const char* choices;  // the two, as a wrong word is told
};

// One option: its flag, its KOVEN_* variable, and how either sets it. A switch
// takes no value; any other option takes one (named valueName in the usage).
struct Option {
    const char* flag;
    const char* variable;   // nullptr: the flag alone
    const char* valueName;  // nullptr: a switch or a flag alone
    Switch onOff;           // a switch: its field and words
    Setter set;             // an option with a value
    // What the children are given, for an option with a value; empty: the variable
    // is removed. A switch gives its flag's word when it is on.
    std::string (*exported)(const Options& o);
    // Its line in the usage text; a "\n" goes on under the text. nullptr: the program
    // that takes it says it.
    const char* usage;
    const char* alias = nullptr;  // a short form of the flag
    bool directoryOnly = false;   // only for a program that takes a game directory
};

std::string number(uint32_t n) {
    return std::to_string(n);
}

// The kinds of rows.
Option valued(const char* flag, const char* variable, const char* valueName, Setter set,
              std::string (*exported)(const Options&), const char* usage) {
    return {flag, variable, valueName, {}, set, exported, usage};
}
// A switch's two words, and the two as a wrong word is told.
struct Words {
    const char* on;
    const char* off;
    const char* choices;
};
// (Fields by accessor, not by pointer to member: clang 14 at -O2 makes a null of
// the pointer to the first member, Options::headless, in this table.)
Option onOff(const char* flag, const char* variable, Field field, Words words, const char* usage) {
    return {flag,    variable, nullptr, Switch{field, words.on, words.off, words.choices},
            nullptr, nullptr,  usage};
}
Option flagAlone(const char* flag, Field field, const char* usage) {
    return {flag, nullptr, nullptr, {field, "", "", ""}, nullptr, nullptr, usage};
}

bool setKeys(Options& o, const std::string& text, const std::string&, std::string&) {
    o.keysFile = text;
    return true;
}
bool setShots(Options& o, const std::string& text, const std::string&, std::string&) {
    o.shotsDir = text;
    return true;
}

Option withAlias(Option option, const char* alias) {
    option.alias = alias;
    return option;
}
Option forDirectory(Option option) {
    option.directoryOnly = true;
    return option;
}

// The options in the order of the usage text; the variables are read in this order.
const Option kOptions[] = {
    onOff(
        "--headless", "KOVEN_DISPLAY", [](Options& o) -> bool& { return o.headless; },
        {"headless", "window", "window or headless"}, "no window"),
    // The key script stays with this program: nothing scripted is typed into a child.
    valued(
        "--keys", "KOVEN_KEYS", "FILE", setKeys, [](const Options&) { return std::string(); },
        "key script to type"),
    valued(
        "--clock", "KOVEN_CLOCK", "N", setClock,
        [](const Options& o) { return o.clockMax ? std::string("max") : number(o.clock); },
        "clock factor, 1 to 1000 or max; default 1"),
    valued(
        "--shots", "KOVEN_SHOTS", "DIR", setShots, [](const Options& o) { return o.shotsDir; },
        "where screenshots go (key scripts, F12); default the game\ndirectory"),
    valued(
        "--seed", "KOVEN_SEED", "N", setSeed,
        [](const Options& o) { return o.haveSeed ? number(o.seed) : std::string(); },
        "fixes the time of day that seeds the random generator"),
    valued(
        "--scale", "KOVEN_SCALE", "N", setScale,
        [](const Options& o) { return o.scale > 0 ? number(uint32_t(o.scale)) : std::string(); },
        "window scale; default fits the screen"),
    valued(
        "--scaling", "KOVEN_SCALING", "MODE", setScaling,
        [](const Options& o) { return std::string(o.integerScaling ? "integer" : ""); },
        "sharp or integer scaling of the picture; default sharp"),
    onOff(
        "--mute", "KOVEN_SOUND", [](Options& o) -> bool& { return o.mute; },
        {"off", "on", "on or off"}, "no speaker"),
    valued(
        "--viewer", "KOVEN_VIEWER", "V", setViewer, [](const Options& o) { return o.viewer; },
        "combat viewer: dos (vcr.exe as it is) or builtin; default dos"),
    onOff(
        "--allow-native", "KOVEN_ALLOW_NATIVE", [](Options& o) -> bool& { return o.allowNative; },
        {"1", "0", "1 or 0"}, "let a native program of the game directory run, with your rights"),
    onOff(
        "--crowded", "KOVEN_CROWDED", [](Options& o) -> bool& { return o.crowded; },
        {"1", "0", "1 or 0"},
        "many runs at once fill every core: start no program ahead,\nlook less for a partner's "
        "turn"),
    onOff(
        "--trace", "KOVEN_TRACE", [](Options& o) -> bool& { return o.trace; },
        {"on", "off", "on or off"}, "list each service a DOS program calls, once"),
    valued(
        "--ips", "KOVEN_IPS", "N", setIps,
        [](const Options& o) { return o.ips ? number(o.ips) : std::string(); },
        "a DOS program's instructions a second; default 4000000"),
    onOff(
        "--dos-exact", "KOVEN_DOS_EXACT", [](Options& o) -> bool& { return o.dosExact; },
        {"1", "0", "1 or 0"}, "a DOS program runs every instruction of its waiting loops too\n"),
    flagAlone(
        "--stats", [](Options& o) -> bool& { return o.stats; },
        "a DOS program's instructions run and advanced, at its end"),
    forDirectory(flagAlone(
        "--last-dir", [](Options& o) -> bool& { return o.lastDirectory; }, nullptr)),
    withAlias(flagAlone(
                  "--help", [](Options& o) -> bool& { return o.help; }, "this text"),
              "-h"),
    flagAlone(
        "--version", [](Options& o) -> bool& { return o.version; }, "the version"),
};

bool isSwitch(const Option& option) {
    return option.valueName == nullptr;
}

// Sets the option from text, the value of a flag or a variable (source names which).
bool apply(const Option& option, Options& o, const std::string& text, const std::string& source,
           std::string& error) {
    if (!isSwitch(option)) return option.set(o, text, source, error);
    const Switch& s = option.onOff;
    if (text != s.on && text != s.off) {
        error = source + " must be " + s.choices + ", not \"" + text + "\"";
        return false;
    }
    s.field(o) = text == s.on;
    return true;
}

// The option a flag names (its alias too), among those the program takes.
const Option* optionNamed(const std::string& flag, bool takesDirectory) {
    for (const Option& option : kOptions) {
        if (option.directoryOnly && !takesDirectory) continue;
        if (flag == option.flag || (option.alias && flag == option.alias)) return &option;
    }
    return nullptr;
}

// The game directory's word at argv[i] ("--" and the word after it, or a word); false
// with the reason in error. done: nothing after it is an option.
bool takeDirectory(int argc, char** argv, int& i, Options& o, std::string& error, bool& done) {
    const std::string a = argv[i];
    // One, after the options or among them; after "--" a name that begins with a dash.
    const bool afterDashes = a == "--";
    if (afterDashes && i + 1 >= argc) {
        done = true;
        return true;
    }
    const std::string word = afterDashes ? argv[++i] : a;
    const char* extra = !o.directory.empty()          ? word.c_str()
                        : afterDashes && i + 1 < argc ? argv[i + 1]
                                                      : nullptr;
    if (extra) {
        error = "unexpected argument \"" + std::string(extra) + "\": one game directory at most";
        return false;
    }
    if (word.empty()) {
        error = "the game directory is an empty name";
        return false;
    }
    o.directory = word;
    done = afterDashes;
    return true;
}

// The flag at argv[i] (its value too); false with the reason in error.
bool takeFlag(int argc, char** argv, int& i, bool takesDirectory, Options& o, std::string& error) {
    std::string a = argv[i];
    const Option* option = optionNamed(a, takesDirectory);
    if (option == nullptr && a[1] != '-') {
        error = "unknown option " + a;
        return false;
    }
    // --flag=value is the same as --flag value.
    std::string value;
    bool inlineValue = false;
    if (size_t eq = a.find('='); option == nullptr && eq != std::string::npos) {
        value = a.substr(eq + 1);
        a.erase(eq);
        inlineValue = true;
        option = optionNamed(a, takesDirectory);
    }
    if (option == nullptr) {
        error = "unknown option " + a;
        return false;
    }
    a = option->flag;
    if (!isSwitch(*option) && !inlineValue) {
        if (i + 1 >= argc) {
            error = a + " needs a value";
            return false;
        }
        value = argv[++i];
    } else if (isSwitch(*option) && inlineValue) {
        error = a + " takes no value";
        return false;
    }
    if (isSwitch(*option)) {
        option->onOff.field(o) = true;
        return true;
    }
    return option->set(o, value, a, error);
}

// The words and flags after the program's name; false with the reason in error.
bool parseArguments(int argc, char** argv, bool takesProgram, bool takesDirectory, Options& o,
                    std::string& error) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // A word, or "--", which ends the options: what follows it is words whatever
        // they look like.
        const bool word = a == "--" || a.size() < 2 || a[0] != '-';
        if (takesProgram && word) {
            // The program to run and its own arguments: nothing after it is ours.
            for (int j = a == "--" ? i + 1 : i; j < argc; ++j) o.args.push_back(argv[j]);
            return true;
        }
        if (takesDirectory && (a == "--" || a.empty() || a[0] != '-')) {
            bool done = false;
            if (!takeDirectory(argc, argv, i, o, error, done)) return false;
            if (done) return true;
            continue;
        }
        if (word) {
            // The programs that take options take nothing else: a stray word is a slip.
            const int first = a == "--" ? i + 1 : i;
            if (first >= argc) return true;
            error = "unexpected argument \"" + std::string(argv[first]) + "\"";
            return false;
        }
        if (!takeFlag(argc, argv, i, takesDirectory, o, error)) return false;
    }
    return true;
}

}  // namespace

bool parseOptions(int argc, char** argv, bool takesOptions, Options& o, std::string& error,
                  bool takesProgram, bool takesDirectory) {
    o = Options{};
    // The variables first; flags then override them.
    for (const Option& option : kOptions) {
        if (option.variable == nullptr) continue;
        if (const char* v = variable(option.variable);
            v && !apply(option, o, v, option.variable, error))
            return false;
    }
    if (!takesOptions) {
        // Every argument is the program's own; only a first --help (-h) or --version
        // is ours.
        if (argc > 1) {
            const Option* first = optionNamed(argv[1], false);
            if (first && (std::strcmp(first->flag, "--help") == 0 ||
                          std::strcmp(first->flag, "--version") == 0))
                first->onOff.field(o) = true;
        }
        for (int i = 1; i < argc; ++i) o.args.push_back(argv[i]);
        return true;
    }
    return parseArguments(argc, argv, takesProgram, takesDirectory, o, error);
}

bool checkSettingValue(const std::string& setting, const std::string& value,
                       const std::string& source, std::string& error) {
    Options o;
    if (setting == "scale") return setScale(o, value, source, error);
    if (setting == "scaling") return setScaling(o, value, source, error);
    if (setting == "clock") return setClock(o, value, source, error);
    if (setting == "sound") {
        if (value == "on" || value == "off") return true;
        error = "the sound (" + source + ") must be on or off, not \"" + value + "\"";
        return false;
    }
    error = "there is no setting " + setting + " (" + source + ")";
    return false;
}

void exportOptions(const Options& options) {
    Options o = options;  // read through the switches' fields
    for (const Option& option : kOptions) {
        if (option.variable == nullptr) continue;
        // A switch gives its flag's word when it is on.
        const std::string value = !isSwitch(option)       ? option.exported(o)
                                  : option.onOff.field(o) ? option.onOff.on
                                                          : "";
        if (value.empty())
            unsetenv(option.variable);
        else
            setenv(option.variable, value.c_str(), 1);
    }
}

std::vector<std::string> optionVariables() {
    std::vector<std::string> names;
    for (const Option& option : kOptions)
        if (option.variable != nullptr) names.emplace_back(option.variable);
    return names;
}

std::string optionsUsage() {
    const std::string below(17, ' ');  // where a line goes on under the text
    std::string text;
    for (const Option& option : kOptions) {
        if (option.usage == nullptr) continue;
        std::string left = option.alias ? std::string(option.alias) + ", " + option.flag
                                        : std::string(option.flag);
        if (option.valueName != nullptr) left += std::string(" ") + option.valueName;
        left.resize(std::max<size_t>(left.size() + 2, 15), ' ');
        std::string usage = option.usage;
        for (size_t at = usage.find('\n'); at != std::string::npos; at = usage.find('\n', at + 1))
            usage.insert(at + 1, below);
        text += "  " + left + usage;
        if (option.variable != nullptr) {
            if (usage.back() != ' ') text += " ";
            text += std::string("(") + option.variable;
            if (isSwitch(option)) text += std::string("=") + option.onOff.on;
            text += ")";
        }
        text += "\n";
    }
    return text;
}

}  // namespace platform::host
