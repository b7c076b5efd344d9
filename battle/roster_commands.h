// The main menu's ship commands: add, delete and review a ship, through the scratch
// slot, the ship editor and a pick list of the ships.
#pragma once

#include <cstdint>
#include <string>

namespace battle {

extern uint16_t listCursor;  // 99: no listing in progress

void addShip();
void deleteShip(int16_t slot);  // 0: let the user pick one
void reviewShip();
std::string nextShipListLine();
using LineSource = std::string (*)();
int16_t pickFromList(LineSource lineSource);

}  // namespace battle
