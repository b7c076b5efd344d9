// Reads one run's koven.log against the battle it was fought from. It follows every
// ship from engagement to engagement (who fought, who blew up, who was captured and
// by whom, what damage and shield were left) and refuses any line it does not
// understand, so that a log it cannot follow never turns into odds.
#pragma once

#include <string>

#include "odds/battle.h"

namespace odds {

// Fills out.engagements, planetTaken, starbaseDestroyed and ships; returns an error
// text naming the line (empty when the log was read).
std::string readLog(const std::string& log, const Battle& battle, RunOutcome& out);

}  // namespace odds
