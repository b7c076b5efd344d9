// The ship editor: the full-screen form in which every value of one ship is set.
// F10 accepts (the ship gets a new name and the damage limits), Esc abandons.
#pragma once

#include <cstdint>
#include <string>

#include "battle/records.h"

namespace editors {

// The form's fields to draw again (1..13), and the names given lately: pool
// numbers, newest first, 0 empty (a name does not come back within 20 ships).
struct ShipEditorState {
    bool valueRedraw[14] = {};
    uint16_t recentShipNames[20] = {};
};
extern ShipEditorState shipEditor;
extern const char kShipNamePoolText[];  // 950 characters
extern const uint16_t kShipNamePoolStart[132];

void editShip(battle::ShipRecord& ship);
void showShipValues(const battle::ShipRecord& ship);
void editHullField(battle::ShipRecord& ship);
void editShipIdField(battle::ShipRecord& ship);
std::string pickShipName();
std::string shipPoolName(int n);  // name n of the pool, 1..131

}  // namespace editors
