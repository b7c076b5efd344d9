// The raw per-run outcomes as files: CSV for a spreadsheet, JSON to merge the runs
// of several machines.
#pragma once

#include <string>
#include <vector>

#include "odds/battle.h"

namespace odds {

std::string outcomesCsv(const Battle& battle, const std::vector<RunOutcome>& runs);
std::string outcomesJson(const Battle& battle, const std::vector<RunOutcome>& runs);

// Reads what outcomesJson wrote; an error text (empty on success).
std::string parseOutcomesJson(const std::string& text, Battle& battle,
                              std::vector<RunOutcome>& runs);

// The union of several files' runs: the same battle, no seed twice. Runs come out
// sorted by seed.
std::string mergeOutcomes(const std::vector<std::string>& names,
                          const std::vector<std::string>& texts, Battle& battle,
                          std::vector<RunOutcome>& runs);

}  // namespace odds
