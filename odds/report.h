// The odds of a set of runs: shares with their confidence intervals, the spread of
// what is left of the ships, and the table a player reads.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "odds/battle.h"

namespace odds {

struct Interval {
    double low = 0, high = 0;  // fractions 0..1
};
// The Wilson score interval at 95 % for k successes in n trials (n > 0).
Interval wilson(size_t k, size_t n);

// The p-th fraction's value by the nearest rank (p in 0..1) of sorted values.
int percentile(const std::vector<int>& sorted, double p);

// Who holds the field at the end of a run: a race number, or one of these.
constexpr int kNoOne = -1;   // nothing is left
constexpr int kShared = -2;  // more than one race is left
int fieldHolder(const Battle& battle, const RunOutcome& run);
// "The Feds", "no one (nothing is left)", "shared (several races are left)".
std::string holderName(int holder);
// How often each holds the field in the counted runs, the most often first: every race
// of the battle, then shared and no one.
std::vector<std::pair<int, size_t>> fieldHolders(const Battle& battle,
                                                 const std::vector<RunOutcome>& runs);

struct ReportHeading {
    size_t runsAsked = 0;
    bool interrupted = false;
    unsigned long long shard = 0, shards = 0;  // the K-th of N parts of the seeds; 0: all
    size_t merged = 0;                         // the files merged; 0: fought here
};

// The ships by their starting race, then by id: the order of the tables and the picture.
std::vector<size_t> shipOrder(const Battle& battle);

// "the battle in demo": the game directory's name, when it is known.
std::string battleTitle(const Battle& battle);

// The table: ships, races, planet, engagements, failed runs.
std::string formatReport(const Battle& battle, const std::vector<RunOutcome>& runs,
                         const ReportHeading& heading);

}  // namespace odds
