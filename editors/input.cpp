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

uint8_t lastEditKey = key::kSpace;
bool insertMode = true;
int16_t fieldRowY[14] = {0, 40, 56, 72, 88, 104, 120, 136, 152, 168, 184, 200, 216, 232};

const char* const RaceListNames[12] = {
    "Unknown                       ", "The Solar Federation          ",
    "The Lizard Alliance           ", "The Empire of the Birds       ",
    "The Fascist Empire            ", "The Privateer Bands           ",
    "The Cyborg                    ", "The Crystal Confederation     ",
    "The Evil Empire               ", "The Robotic Imperium          ",
    "The Rebel Confederation       ", "The Missing Colonies of Man   ",
};

const char* const RaceShortNames[12] = {
    "Unknown     ", "Fed         ", "Lizard      ", "Bird Man    ", "Fascist     ", "Privateer   ",
    "Cyborg      ", "Crystalline ", "Empire      ", "Robotic     ", "Rebel       ", "Colonial    ",
};

const uint16_t RaceHullTable[12][20] = {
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
    return RaceShortNames[race <= 11 ? race : 0];
}

uint8_t readKeyCode() {
    bios::Registers r;
    r.ax = 0x0000;
    bios::int16(r);
    if (r.al() == 0) return uint8_t(r.ah() + 128);
    return r.al();
}

bool keyWaiting() {
    bios::Registers r;
    r.ax = 0x0100;
    bios::int16(r);
    return !r.zero;
}

void beep() {
    pc::sound(1000);
    pc::delayMs(300);
    pc::nosound();
}

namespace {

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
    if (i == t.size()) return false;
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
        if (v > 0xffff) return 0xffff;
    }
    return uint16_t(v);
}

// Blink state of the caret, kept across edits like the original single cursor.
bool caretOn = true;
uint32_t caretDeadline = 0;

}  // namespace

void editLine(std::string& text, int16_t x, int16_t y, int16_t maxLength, bool allowText) {
    caretDeadline = pc::tickCount() + 6;
    std::string shown = text;
    screen::writeText(x, y, shown);
    for (;;) {
        int16_t p = 0;
        caretOn = true;
        lastEditKey = key::kSpace;
        while (lastEditKey == key::kSpace) {
            // Remove the old rendering with XOR, then draw the text as it is now.
            screen::setDrawMode(0x18);
            screen::writeText(x, y, shown);
            screen::setDrawMode(0);
            screen::writeText(x, y, text);
            shown = text;

            while (!keyWaiting()) {
                if (pc::tickCount() > caretDeadline) {
                    screen::drawCaret(int16_t(x + 8 * p), int16_t(y + 16), caretOn);
                    caretOn = !caretOn;
                    caretDeadline = pc::tickCount() + 4;
                }
            }
            screen::drawCaret(int16_t(x + 8 * p), int16_t(y + 16), false);
            uint8_t k = readKeyCode();
            auto length = int16_t(text.size());
            bool typed =
                k == key::kSpace || (k >= '0' && k <= '9') || (allowText && k >= 33 && k <= 126);
            if (typed) {
                if (p >= maxLength) {
                    beep();
                } else if (insertMode) {
                    if (length >= maxLength) {
                        beep();
                    } else {
                        text.insert(size_t(p), 1, char(k));
                        ++p;
                    }
                } else {
                    if (length > p) text.erase(size_t(p), 1);
                    text.insert(size_t(p), 1, char(k));
                    ++p;
                }
            } else if (k == key::kBackspace) {
                if (p > 0) {
                    text.erase(size_t(p - 1), 1);
                    --p;
                } else {
                    beep();
                }
            } else if (k == key::kLeft) {
                if (p > 0)
                    --p;
                else
                    beep();
            } else if (k == key::kRight) {
                if (length > p)
                    ++p;
                else
                    beep();
            } else if (k == key::kHome) {
                p = 0;
            } else if (k == key::kEnd) {
                p = length;
            } else if (k == key::kDel) {
                if (length > p) text.erase(size_t(p), 1);
            } else if (k == key::kIns) {
                insertMode = !insertMode;
            } else if (isEndingKey(k)) {
                lastEditKey = k;
            } else {
                beep();
            }
        }
        if (allowText || lastEditKey == key::kEsc || lastEditKey == key::kDown) return;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        if (isNumberText(text)) return;
    }
}

void nextField(int16_t& field, int16_t count) {
    field = field < count ? int16_t(field + 1) : int16_t(1);
}

void prevField(int16_t& field, int16_t count) {
    field = field > 1 ? int16_t(field - 1) : count;
}

void editNumber(int16_t x, int16_t y, uint16_t& value, int16_t limit) {
    if (limit < 0) limit = 0;
    std::string text = std::to_string(value);
    editLine(text, x, y, 4, false);
    // Leading spaces carry no value; dropped here so that cutting trailing digits
    // of "  9" ends at the limit rather than at an all-space text.
    size_t first = text.find_first_not_of(' ');
    text = first == std::string::npos ? std::string() : text.substr(first);
    value = numberValue(text);
    while (value > uint16_t(limit)) {
        if (text.size() > 1) {
            text.pop_back();
            value = numberValue(text);
        } else {
            value = uint16_t(limit);
        }
    }
    screen::writeText(x, y, std::to_string(value) + "    ");
}

void showEditorKeys(int16_t x, int16_t y) {
    screen::pushColours();
    screen::foreColour = 1;
    screen::writeText(x, y, "Up and Down Arrows to change field");
    screen::writeText(x, int16_t(y + 16), "<ENTER> to accept field.");
    screen::writeText(x, int16_t(y + 32), "F10   - Process data");
    screen::writeText(x, int16_t(y + 48), "<Esc> - Quit with no save");
    screen::popColours();
}

void editRaceField(int16_t field, uint16_t& race) {
    uint16_t old = race;
    int16_t row = fieldRowY[field >= 1 && field <= 13 ? field : 1];
    editNumber(184, row, race, 11);
    if (lastEditKey == key::kF5) race = pickRace();
    if (race == 0)
        race = old;
    else
        battle::newShipDefaults.owner = race;
}

std::string specNameText(const char (&name)[20]) {
    return std::string(name, 20);
}

namespace {

uint16_t runPickList() {
    int16_t chosen = screen::menuRun();
    screen::menuClear();
    return chosen > 0 ? uint16_t(chosen) : 0;
}

}  // namespace

uint16_t pickRace() {
    screen::menuClear();
    for (int16_t r = 1; r <= 11; ++r) screen::menuAddItem(RaceListNames[r], r, 0, 5);
    return runPickList();
}

uint16_t pickEngine() {
    screen::menuClear();
    for (int16_t n = 1; n <= spectables::kEngines; ++n)
        screen::menuAddItem(specNameText(spectables::engineSpec(uint16_t(n)).specName), n, 0, 5);
    return runPickList();
}

uint16_t pickBeam() {
    screen::menuClear();
    for (int16_t n = 1; n <= spectables::kBeams; ++n)
        screen::menuAddItem(specNameText(spectables::beamSpec(uint16_t(n)).specName), n, 0, 5);
    return runPickList();
}

uint16_t pickTorp() {
    screen::menuClear();
    for (int16_t n = 1; n <= spectables::kTorps; ++n)
        screen::menuAddItem(specNameText(spectables::torpSpec(uint16_t(n)).specName), n, 0, 5);
    return runPickList();
}

uint16_t pickHull(uint16_t race) {
    // A race from a damaged file opens the list on its first race.
    if (race > 1 && race <= 11)
        for (uint16_t i = 1; i < race; ++i) screen::pushBackKey(key::kDown);
    screen::pushColours();
    screen::foreColour = 11;
    screen::writeText(320, 10, "Select race that can build desired hull");
    uint16_t chosenRace = pickRace();
    screen::writeText(320, 10, std::string(39, ' '));
    screen::popColours();
    if (chosenRace == 0 || chosenRace > 11) return 0;

    screen::menuClear();
    for (uint16_t h : RaceHullTable[chosenRace]) {
        if (h == 0) continue;
        std::string name = spectables::hullName(h);
        screen::capitaliseWord(name);
        int hullClass = 4;
        uint16_t colour = 9;
        if (spectables::hullWord(h, spectables::kBeamsWord) > 0) {
            hullClass = 3;
            colour = 3;
        }
        if (spectables::hullWord(h, spectables::kTorpTubes) > 0) {
            hullClass = 2;
            colour = 10;
        }
        if (spectables::hullWord(h, spectables::kFighterBays) > 0) {
            hullClass = 1;
            colour = 14;
        }
        int orderKey = 20 * hullClass + 11 - int(spectables::hullWord(h, spectables::kLevel));
        screen::menuAddItem(name, int16_t(h), int16_t(orderKey), colour);
    }
    return runPickList();
}

}  // namespace editors
