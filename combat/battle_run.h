// The battle run: engagement after engagement through the combat viewer, ships
// against ships first, then ships against the planet, and the log of it all.
#pragma once

#include <cstdint>

namespace combat {

extern int16_t first;
extern int16_t second;

void runBattle();
void pickShipPair();
int16_t pickPlanetAttacker();
bool isArmed(int16_t slot);
bool planetIsArmed();

}  // namespace combat
