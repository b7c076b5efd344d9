// The combat viewer's record of one engagement and the writer of its input files
// vcrinit.tmp and vcr11.dat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "battle/records.h"
#include "formats/combat_files.h"

namespace combat {

using formats::CombatRecord;
using formats::CombatSide;

using formats::kViewerStartWords;

// The combatants of an engagement are roster slots, or the planet side in place of
// side 2.
constexpr int16_t kPlanetFighter = 900;
constexpr bool isPlanetFighter(int16_t fighter) {
    return fighter > battle::kMaxShips;
}

// The engagement the files were last written for.
struct Engagement {
    CombatRecord record{};
    std::string sideName[3];        // sides 1 and 2, 20 characters each
    int16_t planetOwnFighters = 0;  // the planet's own share of the planet side's fighters
};
extern Engagement engagement;

void writeCombatFiles(int16_t side1, int16_t side2);
// Called before a battle writes the files for its first engagement (false) and once
// its last engagement is over (true): the game-directory swap notes what it makes,
// so that a later repair removes only that.
extern void (*combatFilesNote)(bool written);
void fillShipSide(int side, int16_t slot);
void fillPlanetSide();

}  // namespace combat
