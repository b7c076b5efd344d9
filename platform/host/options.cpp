#include "platform/host/options.h"

#include <cstdlib>
#include <cstring>

#include "platform/pc/text.h"

namespace platform::host {

namespace {

const char* variable(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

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

// The variables, before the flags, which override them.
bool readVariables(Options& o, std::string& error) {
    if (const char* v = variable("KOVEN_DISPLAY")) {
        if (std::strcmp(v, "headless") != 0 && std::strcmp(v, "window") != 0) {
            error = "KOVEN_DISPLAY must be window or headless, not \"" + std::string(v) + "\"";
            return false;
        }
        o.headless = std::strcmp(v, "headless") == 0;
    }
    if (const char* v = variable("KOVEN_KEYS")) o.keysFile = v;
    if (const char* v = variable("KOVEN_CLOCK"); v && !setClock(o, v, "KOVEN_CLOCK", error))
        return false;
    if (const char* v = variable("KOVEN_SHOTS")) o.shotsDir = v;
    if (const char* v = variable("KOVEN_SEED"); v && !setSeed(o, v, "KOVEN_SEED", error))
        return false;
    if (const char* v = variable("KOVEN_SCALE"); v && !setScale(o, v, "KOVEN_SCALE", error))
        return false;
    if (const char* v = variable("KOVEN_SCALING"); v && !setScaling(o, v, "KOVEN_SCALING", error))
        return false;
    if (const char* v = variable("KOVEN_SOUND")) {
        if (std::strcmp(v, "on") != 0 && std::strcmp(v, "off") != 0) {
            error = "KOVEN_SOUND must be on or off, not \"" + std::string(v) + "\"";
            return false;
        }
        o.mute = std::strcmp(v, "off") == 0;
    }
    if (const char* v = variable("KOVEN_VIEWER"); v && !setViewer(o, v, "KOVEN_VIEWER", error))
        return false;
    if (const char* v = variable("KOVEN_ALLOW_NATIVE")) {
        if (std::strcmp(v, "1") != 0 && std::strcmp(v, "0") != 0) {
            error = "KOVEN_ALLOW_NATIVE must be 1 or 0, not \"" + std::string(v) + "\"";
            return false;
        }
        o.allowNative = std::strcmp(v, "1") == 0;
    }
    if (const char* v = variable("KOVEN_TRACE")) {
        if (std::strcmp(v, "on") != 0 && std::strcmp(v, "off") != 0) {
            error = "KOVEN_TRACE must be on or off, not \"" + std::string(v) + "\"";
            return false;
        }
        o.trace = std::strcmp(v, "on") == 0;
    }
    if (const char* v = variable("KOVEN_IPS"); v && !setIps(o, v, "KOVEN_IPS", error)) return false;
    if (const char* v = variable("KOVEN_DOS_EXACT")) {
        if (std::strcmp(v, "1") != 0 && std::strcmp(v, "0") != 0) {
            error = "KOVEN_DOS_EXACT must be 1 or 0, not \"" + std::string(v) + "\"";
            return false;
        }
        o.dosExact = std::strcmp(v, "1") == 0;
    }

    return true;
}

// The game directory: one, after the options or among them; after "--" a name that
// begins with a dash. i moves past what it takes; done: nothing after it is ours.
bool takeDirectory(int argc, char** argv, int& i, Options& o, std::string& error, bool& done) {
    const std::string a = argv[i];
    const bool afterDashes = a == "--";
    done = afterDashes;
    if (afterDashes && i + 1 >= argc) return true;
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
    return true;
}

// A flag and its value (empty for a flag without one).
bool setFlag(const std::string& a, const std::string& value, bool takesDirectory, Options& o,
             std::string& error) {
    if (a == "--headless") {
        o.headless = true;
    } else if (a == "--mute") {
        o.mute = true;
    } else if (a == "--trace") {
        o.trace = true;
    } else if (a == "--allow-native") {
        o.allowNative = true;
    } else if (a == "--dos-exact") {
        o.dosExact = true;
    } else if (a == "--stats") {
        o.stats = true;
    } else if (a == "--last-dir" && takesDirectory) {
        o.lastDirectory = true;
    } else if (a == "--viewer") {
        if (!setViewer(o, value, "--viewer", error)) return false;
    } else if (a == "--ips") {
        if (!setIps(o, value, "--ips", error)) return false;
    } else if (a == "--help") {
        o.help = true;
    } else if (a == "--version") {
        o.version = true;
    } else if (a == "--keys") {
        o.keysFile = value;
    } else if (a == "--shots") {
        o.shotsDir = value;
    } else if (a == "--clock") {
        if (!setClock(o, value, "--clock", error)) return false;
    } else if (a == "--seed") {
        if (!setSeed(o, value, "--seed", error)) return false;
    } else if (a == "--scale") {
        if (!setScale(o, value, "--scale", error)) return false;
    } else if (a == "--scaling") {
        if (!setScaling(o, value, "--scaling", error)) return false;
    } else {
        error = "unknown option " + a;
        return false;
    }
    return true;
}

}  // namespace

bool parseOptions(int argc, char** argv, bool takesOptions, Options& o, std::string& error,
                  bool takesProgram, bool takesDirectory) {
    o = Options{};
    if (!readVariables(o, error)) return false;

    if (!takesOptions) {
        // Every argument is the program's own; only a first --help (-h) or --version
        // is ours.
        if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0))
            o.help = true;
        if (argc > 1 && std::strcmp(argv[1], "--version") == 0) o.version = true;
        for (int i = 1; i < argc; ++i) o.args.push_back(argv[i]);
        return true;
    }
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // A word, or "--", which ends the options: what follows it is words whatever
        // they look like.
        const bool word = a == "--" || a.size() < 2 || a[0] != '-';
        if (takesProgram && word) {
            // The program to run and its own arguments: nothing after it is ours.
            for (int j = a == "--" ? i + 1 : i; j < argc; ++j) o.args.push_back(argv[j]);
            break;
        }
        if (takesDirectory && (a == "--" || a.empty() || a[0] != '-')) {
            bool done = false;
            if (!takeDirectory(argc, argv, i, o, error, done)) return false;
            if (done) break;
            continue;
        }
        if (word) {
            // The programs that take options take nothing else: a stray word is a slip.
            const int first = a == "--" ? i + 1 : i;
            if (first >= argc) break;
            error = "unexpected argument \"" + std::string(argv[first]) + "\"";
            return false;
        }
        if (a == "-h") a = "--help";
        if (a[1] != '-') {
            error = "unknown option " + a;
            return false;
        }
        // --flag=value is the same as --flag value.
        std::string value;
        bool inlineValue = false;
        if (size_t eq = a.find('='); eq != std::string::npos) {
            value = a.substr(eq + 1);
            a.erase(eq);
            inlineValue = true;
        }
        bool needsValue = a == "--keys" || a == "--clock" || a == "--shots" || a == "--seed" ||
                          a == "--scale" || a == "--scaling" || a == "--viewer" || a == "--ips";
        if (needsValue && !inlineValue) {
            if (i + 1 >= argc) {
                error = a + " needs a value";
                return false;
            }
            value = argv[++i];
        } else if (!needsValue && inlineValue) {
            error = a + " takes no value";
            return false;
        }
        if (!setFlag(a, value, takesDirectory, o, error)) return false;
    }
    return true;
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

void exportOptions(const Options& o) {
    if (o.headless)
        setenv("KOVEN_DISPLAY", "headless", 1);
    else
        unsetenv("KOVEN_DISPLAY");
    unsetenv("KOVEN_KEYS");
    setenv("KOVEN_CLOCK", o.clockMax ? "max" : std::to_string(o.clock).c_str(), 1);
    if (!o.shotsDir.empty())
        setenv("KOVEN_SHOTS", o.shotsDir.c_str(), 1);
    else
        unsetenv("KOVEN_SHOTS");
    if (o.haveSeed)
        setenv("KOVEN_SEED", std::to_string(o.seed).c_str(), 1);
    else
        unsetenv("KOVEN_SEED");
    if (o.scale > 0)
        setenv("KOVEN_SCALE", std::to_string(o.scale).c_str(), 1);
    else
        unsetenv("KOVEN_SCALE");
    if (o.integerScaling)
        setenv("KOVEN_SCALING", "integer", 1);
    else
        unsetenv("KOVEN_SCALING");
    if (o.mute)
        setenv("KOVEN_SOUND", "off", 1);
    else
        unsetenv("KOVEN_SOUND");
    setenv("KOVEN_VIEWER", o.viewer.c_str(), 1);
    if (o.allowNative)
        setenv("KOVEN_ALLOW_NATIVE", "1", 1);
    else
        unsetenv("KOVEN_ALLOW_NATIVE");
    if (o.trace)
        setenv("KOVEN_TRACE", "on", 1);
    else
        unsetenv("KOVEN_TRACE");
    if (o.ips)
        setenv("KOVEN_IPS", std::to_string(o.ips).c_str(), 1);
    else
        unsetenv("KOVEN_IPS");
    if (o.dosExact)
        setenv("KOVEN_DOS_EXACT", "1", 1);
    else
        unsetenv("KOVEN_DOS_EXACT");
}

std::string optionsUsage() {
    return "  --headless     no window (KOVEN_DISPLAY=headless)\n"
           "  --keys FILE    key script to type (KOVEN_KEYS)\n"
           "  --clock N      clock factor, 1 to 1000 or max; default 1 (KOVEN_CLOCK)\n"
           "  --shots DIR    where screenshots go (key scripts, F12); default the game\n"
           "                 directory (KOVEN_SHOTS)\n"
           "  --seed N       fixes the time of day that seeds the random generator "
           "(KOVEN_SEED)\n"
           "  --scale N      window scale; default fits the screen (KOVEN_SCALE)\n"
           "  --scaling MODE  sharp or integer scaling of the picture; default sharp "
           "(KOVEN_SCALING)\n"
           "  --mute         no speaker (KOVEN_SOUND=off)\n"
           "  --viewer V     combat viewer: dos (vcr.exe as it is) or builtin; default dos "
           "(KOVEN_VIEWER)\n"
           "  --allow-native  let a native program of the game directory run, with your "
           "rights (KOVEN_ALLOW_NATIVE=1)\n"
           "  --trace        list each service a DOS program calls, once (KOVEN_TRACE=on)\n"
           "  --ips N        a DOS program's instructions a second; default 4000000 "
           "(KOVEN_IPS)\n"
           "  --dos-exact    a DOS program runs every instruction of its waiting loops too\n"
           "                 (KOVEN_DOS_EXACT=1)\n"
           "  --stats        a DOS program's instructions run and advanced, at its end\n"
           "  -h, --help     this text\n"
           "  --version      the version\n";
}

}  // namespace platform::host
