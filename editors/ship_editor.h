// The ship editor: the full-screen form in which every value of one ship is set.
// F10 accepts (the ship gets a new name and the damage limits), Esc abandons.
#pragma once

#include <cstdint>
#include <string>

#include "battle/records.h"

namespace editors {

extern bool valueRedraw[14];           // fields 1..13
extern uint16_t RecentShipNames[20];   // pool numbers, newest first, 0 empty
extern const char ShipNamePoolText[];  // 950 characters
extern const uint16_t ShipNamePoolStart[132];

void editShip(battle::ShipRecord& ship);
void showShipValues(const battle::ShipRecord& ship);
void editHullField(battle::ShipRecord& ship);
void editEngineField(battle::ShipRecord& ship);
void editShipIdField(battle::ShipRecord& ship);
void editBeamTypeField(battle::ShipRecord& ship);
void editTorpTypeField(battle::ShipRecord& ship);
std::string pickShipName();
std::string shipPoolName(int n);  // name n of the pool, 1..131

}  // namespace editors
