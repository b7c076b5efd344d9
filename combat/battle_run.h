// The battle run: engagement after engagement through the combat viewer, ships
// against ships first, then ships against the planet, and the log of it all.
#pragma once

#include <cstdint>
#include <vector>

namespace combat {

// The ship engagement being fought: the roster slots of combat sides 1 and 2 (the
// same slot twice when no pair is left).
struct ShipPair {
    int16_t side1Slot = 1;
    int16_t side2Slot = 1;
};
extern ShipPair shipPair;

// What the last battle run came to, for the player's first look after it: the
// engagements fought, and the races that hold the field (ships left, or a planet
// still standing), in ascending order.
struct RunSummary {
    int engagements = 0;
    std::vector<uint16_t> holders;
};
extern RunSummary runSummary;

void runBattle();
void pickShipPair();
int16_t pickPlanetAttacker();
bool isArmed(int16_t slot);
bool planetIsArmed();

// Steps of the run, apart so that they can be checked on their own.
// The scotty bonus: a ship of race 1 gets 25 shield points back, up to 100.
void applyScottyBonus(int16_t slot);
// The starbase's fighters after a planet engagement, from the planet side's
// fighter reading: the planet's own fighters come back in full, the losses fall
// on the starbase.
uint16_t starbaseFightersAfter(int16_t fighterReading);
// What follows a viewer that has returned with the results: the outcome line, the
// copy back into the slots and the after-battle lines of the log. The planet's
// returns false when the planet side blew up, which ends the planet phase.
void finishShipEngagement();
bool finishPlanetEngagement(int16_t attacker);

}  // namespace combat
