// The input layer the editors share: key codes and the key reader, the beep, the
// line editor, bounded number fields, field stepping, the editor form's key help,
// the race field and the pick lists of races, hulls, engines, beams and torpedoes.
#pragma once

#include <cstdint>
#include <string>

#include "screen/key_codes.h"

namespace editors {

namespace key = screen::key;

// What one edit leaves for the next: the key that ended it, the insert mode, and
// the rows of the open form's fields.
struct InputState {
    uint8_t lastKey = key::kSpace;
    bool insertMode = true;
    int16_t fieldRowY[14] = {0, 40, 56, 72, 88, 104, 120, 136, 152, 168, 184, 200, 216, 232};
};
extern InputState input;

uint8_t readKeyCode();
bool keyWaiting();
void beep();

void editLine(std::string& text, int16_t x, int16_t y, int16_t maxLength, bool allowText);
void nextField(int16_t& field, int16_t count);
void prevField(int16_t& field, int16_t count);
void editNumber(int16_t x, int16_t y, uint16_t& value, int16_t limit);
void showEditorKeys(int16_t x, int16_t y);
void editRaceField(int16_t field, uint16_t& race);

extern const char* const kRaceListNames[12];   // 1..11, 30 characters each
extern const char* const kRaceShortNames[12];  // 0..11, 12 characters each
extern const uint16_t kRaceHullTable[12][20];  // rows 1..11

// Bounds-safe name lookups for a race number from a file or a key.
std::string raceShortName(uint16_t race);

uint16_t pickRace();
uint16_t pickEngine();
uint16_t pickBeam();
uint16_t pickTorp();
uint16_t pickHull(uint16_t race);

}  // namespace editors
