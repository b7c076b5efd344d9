// A picture of the odds: one bar per ship, split into survived, captured and
// destroyed, in the colour of the ship's race.
#pragma once

#include <string>
#include <vector>

#include "odds/battle.h"

namespace odds {

// Writes a PNG; an error text (empty on success).
std::string writePlot(const std::string& path, const Battle& battle,
                      const std::vector<RunOutcome>& runs, const std::string& title);

}  // namespace odds
