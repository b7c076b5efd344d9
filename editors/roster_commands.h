// The main menu's ship commands: add, delete and review a ship, through the scratch
// slot, the ship editor and a pick list of the ships.
#pragma once

#include <cstdint>
#include <string>

namespace editors {

// The ship listing walks the roster one line a call.
struct ShipListing {
    static constexpr uint16_t kIdle = 99;  // no listing in progress
    uint16_t cursor = kIdle;               // the slot of the next line
};
extern ShipListing shipListing;

void addShip();
void deleteShip(int16_t slot);  // 0: let the user pick one
void reviewShip();
// The next line of the ship listing ("id code hull"), empty after the last ship.
std::string nextShipListLine();
using LineSource = std::string (*)();
// A menu of the source's lines; the number of the chosen line, 0 for none.
int16_t pickFromList(LineSource lineSource);

}  // namespace editors
