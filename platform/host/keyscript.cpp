#include "platform/host/keyscript.h"

#include <time.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>

#include "platform/host/render.h"
#include "platform/pc/charrom.h"
#include "platform/pc/clock.h"
#include "platform/pc/cp437.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/runstate.h"
#include "platform/pc/shown_menu.h"
#include "platform/pc/text.h"
#include "platform/pc/timer.h"

namespace platform::host {

namespace {

struct NamedKey {
    const char* name;
    uint16_t word;
};

constexpr NamedKey kNamedKeys[] = {
    {"Enter", pc::key::kEnter},   {"Esc", pc::key::kEsc},
    {"Tab", pc::key::kTab},       {"ShiftTab", pc::key::kShiftTab},
    {"Space", pc::key::kSpace},   {"Backspace", pc::key::kBackspace},
    {"Up", pc::key::kUp},         {"Down", pc::key::kDown},
    {"Left", pc::key::kLeft},     {"Right", pc::key::kRight},
    {"Home", pc::key::kHome},     {"End", pc::key::kEnd},
    {"PgUp", pc::key::kPgUp},     {"PgDn", pc::key::kPgDn},
    {"Ins", pc::key::kIns},       {"Del", pc::key::kDel},
    {"F1", pc::key::function(1)}, {"F2", pc::key::function(2)},
    {"F3", pc::key::function(3)}, {"F4", pc::key::function(4)},
    {"F5", pc::key::function(5)}, {"F6", pc::key::function(6)},
    {"F7", pc::key::function(7)}, {"F8", pc::key::function(8)},
    {"F9", pc::key::function(9)}, {"F10", pc::key::function(10)},
};

// A tick count of at most nine digits.
bool parseCount(const std::string& digits, uint32_t& value) {
    uint64_t v;
    if (!pc::parseDecimal(digits, 999999999, v)) return false;
    value = uint32_t(v);
    return true;
}

bool validFileName(const std::string& name) {
    // A control character (a NUL above all, which would cut the name short) makes a
    // file other than the one the script names.
    for (char c : name)
        if (static_cast<unsigned char>(c) < ' ' || c == 0x7f) return false;
    return !name.empty() && name.find('/') == std::string::npos && name != "." && name != "..";
}

std::string where(const std::string& token, int line) {
    return "\"" + token + "\" on line " + std::to_string(line);
}

std::string withoutBlanks(const std::string& text) {
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(' ') + 1 - first);
}

bool validMenuText(const std::string& text) {
    return !withoutBlanks(text).empty();
}

bool beginsWithIgnoringCase(const std::string& text, const std::string& start) {
    return text.size() >= start.size() &&
           pc::equalIgnoringCase(text.substr(0, start.size()), start);
}

std::string listOfItems(const std::vector<std::string>& items) {
    std::string list;
    for (const std::string& item : items)
        list += (list.empty() ? "\"" : ", \"") + withoutBlanks(item) + "\"";
    return list;
}

// The feeder's state: used only on the program thread, in the key-wait hook.
std::mutex feederLock;
std::vector<ScriptStep> script;
size_t nextStep = 0;
bool waitStarted = false;
uint32_t waitFrom = 0;
std::string shotsFolder;
std::string ownName = "koven";
bool noScript = false;

// True when the next key of the script is one for the program's next poll: the steps
// before it (waits, screenshots) then run at polls too.
bool pollKeyAhead() {
    for (size_t i = nextStep; i < script.size(); ++i) {
        if (script[i].kind == ScriptStep::Kind::pollKey) return true;
        if (script[i].kind == ScriptStep::Kind::key || script[i].kind == ScriptStep::Kind::menu)
            return false;
    }
    return false;
}

void sleepRealMs(long ms) {
    timespec ts = pc::timespecFromNs(int64_t(ms) * 1000000);
    clock_nanosleep(CLOCK_MONOTONIC, 0, &ts, nullptr);
}

[[noreturn]] void endRun(int code) {
    pc::requestShutdown(code);
    pc::checkpoint();
    // checkpoint ends the program; this only runs when another request came first.
    for (;;) {
        pc::checkpoint();
        sleepRealMs(10);
    }
}

void saveScreen(const ScriptStep& step) {
    std::string path = (shotsFolder.empty() ? std::string(".") : shotsFolder) + "/" + step.name;
    bool ok;
    std::string why;
    if (step.kind == ScriptStep::Kind::shot) {
        path += ".png";
        Frame frame;
        renderFrame(pc::machine(), frame);
        ok = savePng(frame, path, why);
    } else {
        path += ".txt";
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << textScreenDump(pc::machine());
        out.close();
        ok = bool(out);
    }
    if (!ok) {
        // A scripted run that cannot save what it was asked for has not done its job.
        std::fprintf(stderr, "%s: cannot save the screen to %s%s%s\n", ownName.c_str(),
                     path.c_str(), why.empty() ? "" : ": ", why.c_str());
        endRun(1);
    }
}

// Turns the menu step at nextStep into the cursor keys and the Enter that choose its
// item from the menu on screen; a menu of one item that was chosen at once without a
// key, and that it names, takes the step as done. A script that names no item of the
// menu cannot go on.
void chooseFromMenu() {
    const ScriptStep step = script[nextStep];
    const std::string token = "menu:" + step.name;
    std::string error, item;
    // A list of one item the program chose without asking: the script meant that one
    // when it names it; otherwise the word is for the menu on screen.
    if (pc::takeMenuChosenAtOnce(item) && pickMenuItem({item}, step.name, error) == 0) {
        ++nextStep;
        return;
    }
    pc::ShownMenu menu;
    if (!pc::readShownMenu(menu)) {
        error = "the program waits for a key, but not in a menu";
    } else if (int chosen = pickMenuItem(menu.items, step.name, error); chosen >= 0) {
        const int moves = chosen - int(menu.highlighted);
        const uint16_t move = moves > 0 ? pc::key::kDown : pc::key::kUp;
        std::vector<ScriptStep> keys(size_t(moves > 0 ? moves : -moves),
                                     ScriptStep{ScriptStep::Kind::key, move, 0, {}, step.line});
        keys.push_back({ScriptStep::Kind::key, pc::key::kEnter, 0, {}, step.line});
        script.erase(script.begin() + long(nextStep));
        script.insert(script.begin() + long(nextStep), keys.begin(), keys.end());
        return;
    }
    std::fprintf(stderr, "%s: key script, %s: %s\n", ownName.c_str(),
                 where(token, step.line).c_str(), error.c_str());
    endRun(2);
}

}  // namespace

int pickMenuItem(const std::vector<std::string>& items, const std::string& text,
                 std::string& error) {
    const std::string wanted = withoutBlanks(text);
    std::vector<size_t> found;
    for (size_t i = 0; i < items.size(); ++i)
        if (beginsWithIgnoringCase(withoutBlanks(items[i]), wanted)) found.push_back(i);
    if (found.size() > 1) {
        for (size_t i : found)
            if (pc::equalIgnoringCase(withoutBlanks(items[i]), wanted)) return int(i);
        std::vector<std::string> matching;
        matching.reserve(found.size());
        for (size_t i : found) matching.push_back(items[i]);
        error = "several items of the menu begin with \"" + wanted +
                "\": " + listOfItems(matching) + "; say more of the one you mean";
        return -1;
    }
    if (found.empty()) {
        error =
            "no item of the menu begins with \"" + wanted + "\"; it holds " + listOfItems(items);
        return -1;
    }
    return int(found[0]);
}

uint16_t keyWordForName(const std::string& name) {
    for (const NamedKey& k : kNamedKeys)
        if (pc::equalIgnoringCase(name, k.name)) return k.word;
    return 0;
}

namespace {

// A double-quoted string at text[i]: its characters as keys; i goes past it.
bool parseString(const std::string& text, size_t& i, int& line, std::vector<ScriptStep>& steps,
                 std::string& error) {
    const int startLine = line;
    const size_t end = text.find('"', i + 1);
    if (end == std::string::npos) {
        error = "unterminated string on line " + std::to_string(startLine);
        return false;
    }
    const std::string s = text.substr(i + 1, end - i - 1);
    for (size_t k = 0; k < s.size();) {
        if (s[k] == '\n') ++line;
        char32_t u = pc::decodeUtf8(s, k);
        uint8_t ch = u == '\n' ? 0 : pc::unicodeToCp437(u);
        // Control codes are keys of their own (Enter, Tab, ...), not text.
        if (ch == 0 || ch < 0x20) {
            error = "the string " + where(s, startLine) + " holds a character that cannot be typed";
            return false;
        }
        steps.push_back({ScriptStep::Kind::key, pc::keyWordForChar(ch), 0, {}});
    }
    i = end + 1;
    return true;
}

// menu:"Delete saved" at text[i]: an item's text with blanks in it; i goes past it.
bool parseQuotedMenu(const std::string& text, size_t& i, int line, std::vector<ScriptStep>& steps,
                     std::string& error) {
    const size_t end = text.find('"', i + 6);
    if (end == std::string::npos || text.find('\n', i) < end) {
        error = "unterminated string in " + where(text.substr(i, text.find('\n', i) - i), line);
        return false;
    }
    ScriptStep step{ScriptStep::Kind::menu, 0, 0, text.substr(i + 6, end - i - 6), line};
    if (!validMenuText(step.name)) {
        error = "no item text in " + where(text.substr(i, end + 1 - i), line);
        return false;
    }
    steps.push_back(step);
    i = end + 1;
    return true;
}

// One word: a key's name, or menu:, wait:, shot:, text: or poll: with its argument.
bool parseWord(const std::string& token, int line, ScriptStep& step, std::string& error) {
    if (token.rfind("menu:", 0) == 0) {
        step = {ScriptStep::Kind::menu, 0, 0, token.substr(5), line};
        if (!validMenuText(step.name)) {
            error = "no item text in " + where(token, line);
            return false;
        }
    } else if (token.rfind("wait:", 0) == 0) {
        step.kind = ScriptStep::Kind::wait;
        if (!parseCount(token.substr(5), step.ticks)) {
            error = "bad tick count in " + where(token, line);
            return false;
        }
    } else if (token.rfind("shot:", 0) == 0 || token.rfind("text:", 0) == 0) {
        step.kind = token[0] == 's' ? ScriptStep::Kind::shot : ScriptStep::Kind::text;
        step.name = token.substr(5);
        if (!validFileName(step.name)) {
            error = "bad file name in " + where(token, line);
            return false;
        }
    } else if (token.rfind("poll:", 0) == 0) {
        step.kind = ScriptStep::Kind::pollKey;
        step.keyWord = keyWordForName(token.substr(5));
        if (step.keyWord == 0) {
            error = "unknown key in " + where(token, line);
            return false;
        }
    } else if (uint16_t w = keyWordForName(token)) {
        step.keyWord = w;
    } else {
        error = "unknown key " + where(token, line);
        return false;
    }
    return true;
}

}  // namespace

bool parseKeyScript(const std::string& text, std::vector<ScriptStep>& steps, std::string& error) {
    steps.clear();
    int line = 1;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (std::isspace(uint8_t(c))) {
            ++i;
        } else if (c == '#') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (c == '"') {
            if (!parseString(text, i, line, steps, error)) return false;
        } else if (text.compare(i, 6, "menu:\"") == 0) {
            if (!parseQuotedMenu(text, i, line, steps, error)) return false;
        } else {
            size_t end = i;
            while (end < text.size() && !std::isspace(uint8_t(text[end])) && text[end] != '#')
                ++end;
            ScriptStep step;
            if (!parseWord(text.substr(i, end - i), line, step, error)) return false;
            steps.push_back(step);
            i = end;
        }
    }
    return true;
}

void installKeyFeeder(std::vector<ScriptStep> steps, const std::string& shotsDir,
                      const std::string& programName) {
    {
        std::lock_guard<std::mutex> g(feederLock);
        script = std::move(steps);
        nextStep = 0;
        waitStarted = false;
        shotsFolder = shotsDir;
        ownName = programName;
        noScript = false;
    }
    pc::setKeyWaitHook(feedScriptedKey);
}

void installNoScriptStop(const std::string& programName) {
    installKeyFeeder({}, {}, programName);
    std::lock_guard<std::mutex> g(feederLock);
    noScript = true;
}

void feedScriptedKey(bool blocking) {
    // A single poll is not a wait: a program that polls between two pieces of work
    // must not take a key meant for a later prompt.
    std::unique_lock<std::mutex> g(feederLock);
    if (!blocking && pc::emptyPollRun() < kPollsBeforeTyping && !pollKeyAhead()) return;
    while (nextStep < script.size()) {
        const ScriptStep& step = script[nextStep];
        switch (step.kind) {
            case ScriptStep::Kind::key:
            case ScriptStep::Kind::pollKey:
                ++nextStep;
                pc::forgetMenuChosenAtOnce();
                pc::keyboardPut(step.keyWord);
                return;  // one key per wait, so the program reads it before the next
            case ScriptStep::Kind::menu:
                chooseFromMenu();  // the step becomes the keys that choose the item
                break;
            case ScriptStep::Kind::wait:
                if (!waitStarted) {
                    waitStarted = true;
                    waitFrom = pc::tickCount();
                }
                while (pc::tickCount() - waitFrom < step.ticks) {
                    if (!blocking) return;  // the program polls again; so do we
                    g.unlock();
                    pc::checkpoint();
                    pc::waitForTick(pc::ticksFired() + 1);
                    g.lock();
                }
                waitStarted = false;
                ++nextStep;
                break;
            case ScriptStep::Kind::shot:
            case ScriptStep::Kind::text:
                ++nextStep;
                saveScreen(step);
                break;
        }
    }
    bool withoutScript = noScript;
    g.unlock();
    if (withoutScript)
        std::fprintf(stderr,
                     "%s: the program waits for a key, and a headless run has no keyboard: "
                     "give it a key script with --keys FILE\n",
                     ownName.c_str());
    else
        std::fprintf(stderr, "%s: the key script has ended while the program waits for a key\n",
                     ownName.c_str());
    endRun(124);
}

}  // namespace platform::host
