// Key scripts: what a headless run (or a scripted window run) types, waits for and
// saves. The script is parsed whole before the program starts, so a typo never
// ends a run half-way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/runstate.h"

namespace platform::host {

struct ScriptStep {
    // pollKey: a key typed at the program's next poll of the keyboard, even a single one.
    // menu: the item of the menu on screen whose text begins with name, chosen with
    // the cursor keys and Enter.
    enum class Kind { key, wait, shot, text, pollKey, menu };
    Kind kind = Kind::key;
    uint16_t keyWord = 0;  // key, pollKey: scan code high, character low
    uint32_t ticks = 0;    // wait
    std::string name;      // shot, text: the file name without its extension; menu: the text
    int line = 0;          // menu: where the script says it, for its errors
};

// The key word of a key name (Enter, F1, ShiftTab, ...), 0 for an unknown name.
uint16_t keyWordForName(const std::string& name);

// Parses a whole script. On a fault, returns false with a message naming the token
// and its line in error.
bool parseKeyScript(const std::string& text, std::vector<ScriptStep>& steps, std::string& error);

// The item that menu:TEXT picks among the texts: the one that begins with TEXT, blind
// to case (one that is TEXT, but for blanks, wins over others that only begin with
// it). -1 when none or several do, with error naming the choices.
int pickMenuItem(const std::vector<std::string>& items, const std::string& text,
                 std::string& error);

// Makes the steps the machine's typist: the key-wait hook types them one at a time
// whenever the program waits for a key, and saves screens into shotsDir. When the
// program waits and nothing is left, the program ends in order with exit code 124; a
// menu: step that finds no menu, or no single item, ends it with exit code 2.
void installKeyFeeder(std::vector<ScriptStep> steps, const std::string& shotsDir,
                      const std::string& programName);

// For a headless run without a script: the first wait for a key ends the program in
// order with exit code 124, saying that headless runs need --keys.
void installNoScriptStop(const std::string& programName);

// The key-wait hook itself (exposed for in-process tests).
void feedScriptedKey(bool blocking);

// Empty polls in a row after which a polling program counts as waiting for a key. A
// battle run polls at most twice in a row between two engagements (the end of the
// ship phase and the start of the planet phase), and must not take a scripted key.
constexpr uint32_t kPollsBeforeTyping = platform::pc::kPollsBeforeWaiting;

}  // namespace platform::host
