// The stand-in combat viewer: reads the combat that koven wrote, shows it, leaves
// the final figures on the screen until two Esc keys come, then starts planets.exe.
#pragma once

#include "viewer/vcr_record.h"

namespace viewer {

// Reads vcr11.dat's first record; false when vcrinit.tmp or vcr11.dat is missing or
// too short to hold a combat.
bool loadCombat(CombatRecord& record);
// Weapon powers from beamspec.dat and torpspec.dat; built-in powers for records
// that the files do not hold.
WeaponTables loadWeapons();

// The program: its exit code (0 after a shown combat, 1 when there was none).
int vcrMain();
// Starts the program that a combat shown for koven hands back to (planets.exe) ahead
// of its time, so that it has loaded by the end.
void startHandBackAhead();

}  // namespace viewer
