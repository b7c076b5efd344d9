// The editors' input layer: key reader, line editor, number fields, field stepping
// and the pick lists.
#include "editors/input.h"

#include <string>

#include "battle/records.h"
#include "platform/bios/bios.h"
#include "platform/pc/clock.h"
#include "platform/pc/speaker.h"
#include "platform/pc/timer.h"
#include "screen/draw.h"
#include "screen/menu.h"
#include "spectables/spectables.h"

namespace editors {

namespace bios = platform::bios;
namespace pc = platform::pc;

// The one state the editors share. editLine resets lastKey at its start but leaves insertMode
// alone, so a switch to overwrite carries over into the next field.
InputState input;

// Entry 0 is never listed: pickRace offers 1 to 11, which leaves 0 free to mean that nothing was
// picked.
const char* const kRaceListNames[12] = {
    "Unknown                       ", "The Solar Federation          ",
    "The Lizard Alliance           ", "The Empire of the Birds       ",
    "The Fascist Empire            ", "The Privateer Bands           ",
    "The Cyborg                    ", "The Crystal Confederation     ",
    "The Evil Empire               ", "The Robotic Imperium          ",
    "The Rebel Confederation       ", "The Missing Colonies of Man   ",
};

// Entry 0 doubles as the text raceShortName falls back to for a number above 11.
const char* const kRaceShortNames[12] = {
    "Unknown     ", "Fed         ", "Lizard      ", "Bird Man    ", "Fascist     ", "Privateer   ",
    "Cyborg      ", "Crystalline ", "Empire      ", "Robotic     ", "Rebel       ", "Colonial    ",
};

// The row is the race, the entries are hull numbers. Short rows are filled up with 0, which
// pickHull skips; rows such as 1 and 5 use all 20 places, so a 0 cannot be relied on as an end
// mark.
const uint16_t kRaceHullTable[12][20] = {
    {},
    {1, 2, 3, 16, 8, 4, 5, 6, 17, 9, 10, 13, 7, 11, 12, 19, 104, 18, 20, 105},
    {15, 24, 14, 16, 21, 22, 8, 4, 17, 25, 7, 49, 104, 18, 23, 105, 0, 0, 0, 0},
    {15, 27, 14, 16, 26, 32, 59, 28, 48, 17, 30, 33, 31, 47, 104, 18, 29, 105, 0, 0},
    {15, 34, 40, 14, 16, 36, 59, 37, 38, 17, 30, 33, 39, 41, 104, 18, 35, 105, 0, 0},
    {15, 1, 44, 34, 40, 14, 16, 43, 45, 59, 42, 46, 48, 38, 17, 47, 104, 18, 50, 105},
    {51, 15, 57, 85, 54, 16, 55, 58, 17, 56, 52, 104, 18, 53, 105, 0, 0, 0, 0, 0},
    {15, 66, 16, 14, 60, 65, 59, 62, 17, 61, 64, 63, 104, 18, 67, 105, 0, 0, 0, 0},
    {15, 71, 73, 77, 72, 14, 16, 68, 75, 76, 17, 69, 74, 104, 70, 105, 0, 0, 0, 0},
    {15, 81, 85, 16, 82, 84, 83, 17, 78, 80, 104, 18, 79, 105, 0, 0, 0, 0, 0, 0},
    {15, 98, 103, 87, 14, 16, 91, 88, 93, 90, 100, 17, 86, 92, 101, 89, 104, 18, 94, 105},
    {15, 98, 103, 95, 14, 16, 96, 97, 100, 42, 17, 86, 92, 101, 102, 89, 104, 18, 99, 105},
};

std::string raceShortName(uint16_t race) {
    return kRaceShortNames[race <= 11 ? race : 0];
}

// Waits in BIOS interrupt 16h, function 0, and takes the key off the queue. A zero in AL marks an
// extended key, known only by its scan code in AH; key::extended turns that into a one-byte code,
// so callers can switch on a single value.
uint8_t readKeyCode() {
    bios::Registers r;
    r.ax = 0x0000;
    bios::int16(r);
    if (r.al() == 0) return key::extended(r.ah());
    return r.al();
}

// Function 1 only looks: a set zero flag means no key, and a waiting key stays queued for
// readKeyCode.
bool keyWaiting() {
    bios::Registers r;
    r.ax = 0x0100;
    bios::int16(r);
    return !r.zero;
}

// Blocks for the whole 300 ms; the line editor takes no further key until the tone is over.
void beep() {
    pc::sound(1000);
    pc::delayMs(300);
    pc::nosound();
}

namespace {

// The range test relies on F1 to F10 having consecutive codes. Left, Right, Home, End, Ins and Del
// are absent because applyKey uses them within the line.
bool isEndingKey(uint8_t k) {
    switch (k) {
        case key::kTab:
        case key::kEnter:
        case key::kEsc:
        case key::kUp:
        case key::kDown:
        case key::kPgUp:
        case key::kPgDn:
        case key::kShiftTab:
            return true;
        default:
            return k >= key::kF1 && k <= key::kF10;
    }
}

// One or more digits, optionally after spaces.
bool isNumberText(const std::string& t) {
    size_t i = 0;
    while (i < t.size() && t[i] == ' ') ++i;
    // Stops empty and all-space texts, which would otherwise reach the final return without a
    // single digit.
    if (i == t.size()) return false;
    // After the first non-space a space is refused too: "  7" passes, "1 2" does not.
    for (; i < t.size(); ++i)
        if (t[i] < '0' || t[i] > '9') return false;
    return true;
}

// The value of a number text; 0 for a text that is not one.
uint16_t numberValue(const std::string& t) {
    if (!isNumberText(t)) return 0;
    uint32_t v = 0;
    for (char c : t) {
        if (c == ' ') continue;
        v = v * 10 + uint32_t(c - '0');
        // Saturating inside the loop keeps v at 655359 or less, so a long text cannot wrap round
        // to a small value.
        if (v > 0xffff) return 0xffff;
    }
    return uint16_t(v);
}

// One run of the line editor: the text, where it stands, what it may hold, and what
// is on the screen (drawn in XOR, so drawing the shown text again removes it).
struct LineEdit {
    // Refers to the caller's string, so each change takes effect at once and Esc does not bring
    // the old text back.
    std::string& text;
    std::string shown;
    int16_t x, y, maxLength;
    bool allowText;
    int16_t pos = 0;
    // The state the next blink will draw, not the one now on the screen.
    bool caretOn = true;
    uint32_t caretDeadline = 0;
};

// Needs e.shown to match the screen exactly, because the XOR pass removes it by drawing it a
// second time. The new text is then drawn in mode 0 and remembered for the next call.
void redrawText(LineEdit& e) {
    screen::setDrawMode(0x18);
    screen::writeText(e.x, e.y, e.shown);
    screen::setDrawMode(0);
    screen::writeText(e.x, e.y, e.text);
    e.shown = e.text;
}

// Blinks the caret (a first phase of 6 ticks, then 4) until a key is waiting, and
// reads it with the caret off.
uint8_t readKeyBlinking(LineEdit& e) {
    const auto caretY = int16_t(e.y + 16);
    while (!keyWaiting()) {
        if (pc::tickCount() > e.caretDeadline) {
            screen::drawCaret(int16_t(e.x + 8 * e.pos), caretY, e.caretOn);
            e.caretOn = !e.caretOn;
            e.caretDeadline = pc::tickCount() + 4;
        }
    }
    // Has to happen before applyKey moves e.pos, or a lit caret would be left behind in the old
    // column.
    screen::drawCaret(int16_t(e.x + 8 * e.pos), caretY, false);
    return readKeyCode();
}

// In overwrite mode the character under the caret is replaced, so a full text can still be
// changed, while at the end of a shorter text the key appends. In insert mode a full text refuses
// the key wherever the caret stands.
void typeCharacter(LineEdit& e, char c) {
    const auto length = int16_t(e.text.size());
    if (e.pos >= e.maxLength || (input.insertMode && length >= e.maxLength)) {
        beep();
        return;
    }
    if (!input.insertMode && length > e.pos) e.text.erase(size_t(e.pos), 1);
    e.text.insert(size_t(e.pos), 1, c);
    ++e.pos;
}

// One key's change to the text or the caret; an ending key becomes input.lastKey.
void applyKey(LineEdit& e, uint8_t k) {
    const auto length = int16_t(e.text.size());
    const bool typed =
        k == key::kSpace || (k >= '0' && k <= '9') || (e.allowText && k >= 33 && k <= 126);
    if (typed) {
        typeCharacter(e, char(k));
    } else if (k == key::kBackspace) {
        if (e.pos > 0) {
            e.text.erase(size_t(e.pos - 1), 1);
            --e.pos;
        } else {
            beep();
        }
    } else if (k == key::kLeft) {
        if (e.pos > 0)
            --e.pos;
        else
            beep();
    } else if (k == key::kRight) {
        if (length > e.pos)
            ++e.pos;
        else
            beep();
    } else if (k == key::kHome) {
        e.pos = 0;
    } else if (k == key::kEnd) {
        e.pos = length;
    } else if (k == key::kDel) {
        // Silent at the end of the text, unlike Backspace at the start, so surplus Del presses are
        // harmless when clearing a field.
        if (length > e.pos) e.text.erase(size_t(e.pos), 1);
    } else if (k == key::kIns) {
        input.insertMode = !input.insertMode;
    } else if (isEndingKey(k)) {
        input.lastKey = k;
    } else {
        beep();
    }
}

// A number field is left only with a number in it (trailing blanks dropped), or
// with Esc or Down.
bool mayLeave(LineEdit& e) {
    // Esc and Down skip the check, so a number field can end empty or all spaces; editNumber then
    // reads it as 0.
    if (e.allowText || input.lastKey == key::kEsc || input.lastKey == key::kDown) return true;
    while (!e.text.empty() && e.text.back() == ' ') e.text.pop_back();
    return isNumberText(e.text);
}

}  // namespace

void editLine(std::string& text, int16_t x, int16_t y, int16_t maxLength, bool allowText) {
    LineEdit e{.text = text,
               .shown = text,
               .x = x,
               .y = y,
               .maxLength = maxLength,
               .allowText = allowText,
               .caretDeadline = pc::tickCount() + 6};
    // Puts e.shown on the screen so that the first XOR pass in redrawText has something to remove.
    screen::writeText(x, y, e.shown);
    do {
        // Each try at leaving starts again at the text's first character.
        e.pos = 0;
        e.caretOn = true;
        // Space stands for "still editing". A typed space goes into the text without touching
        // lastKey, so only an ending key stops the inner loop.
        input.lastKey = key::kSpace;
        while (input.lastKey == key::kSpace) {
            redrawText(e);
            applyKey(e, readKeyBlinking(e));
        }
    } while (!mayLeave(e));
}

// Fields count from 1: from 13 of 13 the next is 1.
void nextField(int16_t& field, int16_t count) {
    field = field < count ? int16_t(field + 1) : int16_t(1);
}

void prevField(int16_t& field, int16_t count) {
    field = field > 1 ? int16_t(field - 1) : count;
}

// Stores the result whichever key ended the edit, Esc included. The 4-character bound applies to
// typing only; a longer starting value stays whole until it is edited or cut to the limit.
void editNumber(int16_t x, int16_t y, uint16_t& value, int16_t limit) {
    // A negative limit would become a huge one in the unsigned comparison below.
    if (limit < 0) limit = 0;
    std::string text = std::to_string(value);
    editLine(text, x, y, 4, false);
    // Leading spaces carry no value; dropped here so that cutting trailing digits
    // of "  9" ends at the limit rather than at an all-space text.
    size_t first = text.find_first_not_of(' ');
    text = first == std::string::npos ? std::string() : text.substr(first);
    value = numberValue(text);
    // Too large a value loses digits from the right until it fits: 250 with limit 105 becomes 25.
    // A single digit cannot be shortened, so 9 with limit 5 becomes 5.
    while (value > uint16_t(limit)) {
        if (text.size() > 1) {
            text.pop_back();
            value = numberValue(text);
        } else {
            value = uint16_t(limit);
        }
    }
    // The blanks wipe digits left over from a longer text, as when 250 shrinks to 25.
    screen::writeText(x, y, std::to_string(value) + "    ");
}

void showEditorKeys(int16_t x, int16_t y) {
    screen::pushColours();
    screen::pen.foreColour = 1;
    screen::writeText(x, y, "Up and Down Arrows to change field");
    screen::writeText(x, int16_t(y + 16), "<ENTER> to accept field.");
    screen::writeText(x, int16_t(y + 32), "F10   - Process data");
    screen::writeText(x, int16_t(y + 48), "<Esc> - Quit with no save");
    screen::popColours();
}

// Zero, whether typed or returned by a cancelled list, restores the old race and leaves the
// default owner alone. Any other result also becomes the owner for new ships.
void editRaceField(int16_t field, uint16_t& race) {
    uint16_t old = race;
    // An out-of-range field number falls back to the first row instead of reading outside the
    // table.
    int16_t row = input.fieldRowY[field >= 1 && field <= 13 ? field : 1];
    editNumber(184, row, race, 11);
    if (input.lastKey == key::kF5) race = pickRace();
    if (race == 0)
        race = old;
    else
        battle::newShipDefaults.owner = race;
}

namespace {

uint16_t runPickList() {
    // The choice is held before the list is emptied; zero or less counts as no choice.
    int16_t chosen = screen::menuRun();
    screen::menuClear();
    return chosen > 0 ? uint16_t(chosen) : 0;
}

}  // namespace

uint16_t pickRace() {
    screen::menuClear();
    for (int16_t r = 1; r <= 11; ++r) screen::menuAddItem(kRaceListNames[r], r, 0, 5);
    return runPickList();
}

uint16_t pickEngine() {
    screen::menuClear();
    for (int16_t n = 1; n <= spectables::kEngines; ++n)
        screen::menuAddItem(spectables::engineName(uint16_t(n)), n, 0, 5);
    return runPickList();
}

uint16_t pickBeam() {
    screen::menuClear();
    for (int16_t n = 1; n <= spectables::kBeams; ++n)
        screen::menuAddItem(spectables::beamName(uint16_t(n)), n, 0, 5);
    return runPickList();
}

uint16_t pickTorp() {
    screen::menuClear();
    for (int16_t n = 1; n <= spectables::kTorps; ++n)
        screen::menuAddItem(spectables::torpName(uint16_t(n)), n, 0, 5);
    return runPickList();
}

// Runs two lists in turn, race and then hull, and returns 0 if either is cancelled. The list is
// steered to the given race by queueing race - 1 Down keys ahead of the user's own.
uint16_t pickHull(uint16_t race) {
    // A race from a damaged file opens the list on its first race.
    if (race > 1 && race <= 11)
        for (uint16_t i = 1; i < race; ++i) screen::pushBackKey(key::kDown);
    screen::pushColours();
    screen::pen.foreColour = 11;
    screen::writeText(320, 10, "Select race that can build desired hull");
    uint16_t chosenRace = pickRace();
    screen::writeText(320, 10, std::string(39, ' '));
    screen::popColours();
    if (chosenRace == 0 || chosenRace > 11) return 0;

    screen::menuClear();
    for (uint16_t h : kRaceHullTable[chosenRace]) {
        if (h == 0) continue;
        std::string name = spectables::hullName(h);
        screen::capitaliseWord(name);
        // The checks run from beams to fighter bays and later ones win, so a hull with all three
        // weapons ends in class 1.
        int hullClass = 4;
        uint16_t colour = 9;
        if (spectables::hullWord(h, formats::kHullBeams) > 0) {
            hullClass = 3;
            colour = 3;
        }
        if (spectables::hullWord(h, formats::kHullTorpTubes) > 0) {
            hullClass = 2;
            colour = 10;
        }
        if (spectables::hullWord(h, formats::kHullFighterBays) > 0) {
            hullClass = 1;
            colour = 14;
        }
        // Larger keys are listed first, so unarmed hulls lead and carriers close the list. Within
        // a class a higher level comes later: unarmed level 0 gives 91, level 3 gives 88. Classes
        // stay apart while levels are below 20.
        int orderKey = 20 * hullClass + 11 - int(spectables::hullWord(h, formats::kHullLevel));
        screen::menuAddItem(name, int16_t(h), int16_t(orderKey), colour);
    }
    return runPickList();
}

}  // namespace editors
