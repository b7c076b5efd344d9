/*
 * Works out the statistics of a set of runs and prints them as a plain text report. Failed runs
 * are listed with their reasons but stay out of every share, so the denominator is the number of
 * counted runs. wilson(), percentile(), fieldHolders() and shipOrder() are shared with the plot,
 * which keeps figures and order the same in both. Ships are matched by index: entry i of a run's
 * ships belongs to entry i of the battle's.
 */
#include "odds/report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "combat/battle_log.h"

namespace odds {

namespace {

constexpr double kZ = 1.959963984540054;  // the normal quantile of 97.5 %

// The arguments are doubles, so a pattern may use only floating-point conversions; those it does
// not use are ignored. Text beyond 127 characters is cut.
std::string format(const char* pattern, double a, double b = 0, double c = 0) {
    char text[128];
    std::snprintf(text, sizeof text, pattern, a, b, c);
    return text;
}

// Counts bytes and never shortens, so a longer text pushes the columns after it to the right.
std::string padded(std::string s, size_t width) {
    if (s.size() < width) s.resize(width, ' ');
    return s;
}

std::string rightAligned(const std::string& s, size_t width) {
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

// "41.2 % [ 37.0- 45.6]", always 20 characters.
std::string share(size_t k, size_t n) {
    // n must not be 0, since the share itself divides by it; formatReport() calls this only when
    // runs were counted. 41 of 100 gives 41.0 % with the interval 31.9 to 50.8.
    const Interval i = wilson(k, n);
    return format("%5.1f %% [%5.1f-%5.1f]", 100.0 * double(k) / double(n), 100.0 * i.low,
                  100.0 * i.high);
}

// Mean and 10/50/90 % of a figure over the runs that have it; dashes without any.
std::string spread(std::vector<int> values) {
    // As wide as the four figures below, 4 * 5 characters, so the columns hold.
    if (values.empty()) return "    -    -    -    -";
    std::sort(values.begin(), values.end());
    double sum = 0;
    for (int v : values) sum += v;
    char text[64];
    std::snprintf(text, sizeof text, "%5.1f%5d%5d%5d", sum / double(values.size()),
                  percentile(values, 0.1), percentile(values, 0.5), percentile(values, 0.9));
    return text;
}

// "1 to 100, 201 to 300": the seeds as runs of consecutive numbers, so that shards
// merged with a gap between them show it.
std::string seedRanges(std::vector<uint32_t> seeds) {
    std::sort(seeds.begin(), seeds.end());
    std::string out;
    size_t ranges = 0;
    // i is the first seed of a range and j its last. Seeds 1, 2, 3, 7 give "1 to 3, 7". A seed
    // that occurs twice ends the range and starts a new one.
    for (size_t i = 0; i < seeds.size();) {
        size_t j = i;
        while (j + 1 < seeds.size() && seeds[j + 1] == seeds[j] + 1) ++j;
        // After four ranges the rest is cut short, which keeps the heading to a readable length.
        if (++ranges > 4) return out + ", ...";
        if (!out.empty()) out += ", ";
        out += std::to_string(seeds[i]);
        if (j > i) out += " to " + std::to_string(seeds[j]);
        i = j + 1;
    }
    return out;
}

}  // namespace

// Needs k <= n, or the root below may be of a negative number. Without runs nothing is known,
// hence the whole range from 0 to 1.
Interval wilson(size_t k, size_t n) {
    if (n == 0) return {0, 1};
    const double p = double(k) / double(n), nn = double(n), z2 = kZ * kZ;
    // The centre is pulled from k/n towards one half, more so for few runs. That keeps the
    // interval from shrinking to nothing at the ends: 0 of 20 gives 0 to 0.161.
    const double centre = (p + z2 / (2 * nn)) / (1 + z2 / nn);
    const double half = kZ * std::sqrt(p * (1 - p) / nn + z2 / (4 * nn * nn)) / (1 + z2 / nn);
    // Rounding could put an end slightly outside 0 to 1.
    return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

// The nearest-rank method: the result is a value that occurred, not a mean of two. The input must
// be sorted in ascending order. Of ten values, 0.1, 0.5 and 0.9 pick the 1st, 5th and 9th; of
// four, 0.5 picks the 2nd.
int percentile(const std::vector<int>& sorted, double p) {
    if (sorted.empty()) return 0;
    const double rank = std::ceil(p * double(sorted.size()));
    // A rank of 0, from p = 0, must be caught before the subtraction, which would wrap round in
    // size_t.
    const size_t index = rank < 1 ? 0 : static_cast<size_t>(rank) - 1;
    return sorted[std::min(index, sorted.size() - 1)];
}

std::string holderName(int holder) {
    // The two negative codes must be dealt with before the cast, which would turn them into large
    // race numbers.
    if (holder == kNoOne) return "no one (nothing is left)";
    if (holder == kShared) return "shared (several races are left)";
    return raceName(static_cast<uint16_t>(holder));
}

std::vector<std::pair<int, size_t>> fieldHolders(const Battle& battle,
                                                 const std::vector<RunOutcome>& runs) {
    // Races that take part start at 0, so one that never holds the field is still listed with its
    // share of 0.
    std::map<int, size_t> holders;
    for (const Ship& s : battle.ships) holders[s.owner] = 0;
    if (battle.planetOwner != 0) holders[battle.planetOwner] = 0;
    for (const RunOutcome& r : runs)
        if (r.ok) ++holders[fieldHolder(battle, r)];
    // The races by number, then the two cases in which no race holds the field;
    // equal shares keep this order.
    std::vector<std::pair<int, size_t>> byShare;
    for (const auto& h : holders)
        if (h.first >= 0) byShare.push_back(h);
    // The lookup creates a 0 for a case that did not occur, so both cases are in the result
    // whatever happened. The plot drops them when they are 0; the report prints them.
    byShare.emplace_back(kShared, holders[kShared]);
    byShare.emplace_back(kNoOne, holders[kNoOne]);
    std::stable_sort(byShare.begin(), byShare.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    return byShare;
}

// Returns indexes instead of ships, because callers need the same index for the ships of each run.
std::vector<size_t> shipOrder(const Battle& battle) {
    std::vector<size_t> order(battle.ships.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // By race, then by id: ship 9 of race 4 followed by ship 7 of race 1 gives the order 1, 0.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const Ship &x = battle.ships[a], &y = battle.ships[b];
        return x.owner != y.owner ? x.owner < y.owner : x.id < y.id;
    });
    return order;
}

std::string battleTitle(const Battle& battle) {
    return battle.name.empty() ? "the battle" : "the battle in " + battle.name;
}

int fieldHolder(const Battle& battle, const RunOutcome& run) {
    // A set, so several ships of one race count once. A captured ship counts for its new owner:
    // with a ship captured by race 4 and an untaken planet of race 8 the set is {4, 8}, and the
    // field is shared.
    std::set<int> left;
    for (const ShipOutcome& s : run.ships)
        if (s.fate != Fate::destroyed) left.insert(s.owner);
    // A taken planet adds no one here; whoever took it counts through its ships.
    if (battle.planetOwner != 0 && !run.planetTaken) left.insert(battle.planetOwner);
    if (left.empty()) return kNoOne;
    if (left.size() > 1) return kShared;
    return *left.begin();
}

// Builds the text from top to bottom: heading, fates, what is left, holders, planet, engagements,
// failures. In the heading, 0 for shards or merged means that this part is left out.
std::string formatReport(const Battle& battle, const std::vector<RunOutcome>& runs,
                         const ReportHeading& heading) {
    // Pointers into runs, which stays unchanged for the whole call.
    std::vector<const RunOutcome*> good, failed;
    std::vector<uint32_t> seeds;
    for (const RunOutcome& r : runs) {
        (r.ok ? good : failed).push_back(&r);
        seeds.push_back(r.seed);
    }
    const size_t n = good.size();
    std::string out = "The odds of " + battleTitle(battle);
    if (heading.shards != 0)
        out += ", part " + std::to_string(heading.shard) + " of " + std::to_string(heading.shards);
    if (heading.merged != 0)
        out += ", merged from " + std::to_string(heading.merged) +
               (heading.merged == 1 ? " file" : " files");
    out += " (battle " + battle.hash + ")\n";
    out += std::to_string(runs.size()) + " runs";
    if (!runs.empty()) out += " (seeds " + seedRanges(seeds) + ")";
    if (heading.interrupted)
        out += ", interrupted: " + std::to_string(runs.size()) + " of " +
               std::to_string(heading.runsAsked) + " were done";
    out += "; " + std::to_string(n) + " counted, " + std::to_string(failed.size()) + " failed.\n";
    // This check guards the whole branch below, where shares divide by n and front() and back()
    // need an entry.
    if (n == 0) {
        out += "\nNo run could be counted, so there are no odds.\n";
    } else {
        out += "Every share with its 95 % interval (Wilson).\n\n";

        const std::vector<size_t> order = shipOrder(battle);
        // Two tables, so that each fits a terminal: the fates, then what is left.
        const std::string gap = "  ";
        out += padded("   Id  Ship", 27) + padded("Race", 20) + padded("Survived", 20) + gap +
               padded("Captured", 20) + gap + "Destroyed\n";
        // The second table grows in the same loop as the first and is added to the report after
        // it.
        std::string left =
            "\nWhat the ships that are left (survived or captured) are left with:\n" +
            padded("   Id  Ship", 27) + "  runs  " + padded("Damage", 20) + gap + "Shield\n" +
            std::string(27 + 8, ' ') + " mean  10%  50%  90%" + gap + " mean  10%  50%  90%\n";
        for (size_t i : order) {
            const Ship& ship = battle.ships[i];
            size_t survived = 0, captured = 0, destroyed = 0;
            std::map<uint16_t, size_t> captors;
            std::vector<int> damage, shield;
            for (const RunOutcome* r : good) {
                const ShipOutcome& s = r->ships[i];
                if (s.fate == Fate::survived) ++survived;
                if (s.fate == Fate::captured) {
                    ++captured;
                    ++captors[s.owner];
                }
                // Damage and shield are collected for survived and captured ships alike; a
                // destroyed one has none to give. The "runs" column is therefore survived plus
                // captured.
                if (s.fate == Fate::destroyed) {
                    ++destroyed;
                } else {
                    damage.push_back(s.damage);
                    shield.push_back(s.shield);
                }
            }
            // Padding comes before shownName(), so the 20 counts the bytes of the stored name and
            // not those of the converted one.
            const std::string label = rightAligned(std::to_string(ship.id), 5) + "  " +
                                      shownName(padded(combat::trimTrailingBlanks(ship.name), 20));
            out += label + padded(raceName(ship.owner), 20) + share(survived, n) + gap +
                   share(captured, n) + gap + share(destroyed, n) + "\n";
            // One more line per captor. These are shares of all counted runs, not of the captures,
            // so their counts add up to the ship's captured count.
            for (const auto& [race, k] : captors)
                out +=
                    std::string(27 + 20 + 22, ' ') + share(k, n) + " by " + raceName(race) + "\n";
            left += label + rightAligned(std::to_string(damage.size()), 6) + "  " + spread(damage) +
                    gap + spread(shield) + "\n";
        }
        out += left;

        // Takes all the runs, as fieldHolders() skips the failed ones itself; its counts add up to
        // n.
        const auto byShare = fieldHolders(battle, runs);
        out += '\n';
        out += padded("Holds the field", 34);
        out += "share of runs\n";
        for (const auto& [holder, k] : byShare)
            out += "  " + padded(holderName(holder), 32) + share(k, n) + "\n";

        out += "\n";
        if (battle.planetOwner == 0) {
            out += "The planet takes no part (no owner).\n";
        } else {
            // Serves both rows: the starbase's share is printed from the planet's count.
            size_t taken = 0;
            for (const RunOutcome* r : good) taken += r->planetTaken;
            out += padded("  Planet of " + raceName(battle.planetOwner) + " taken", 34) +
                   share(taken, n) + "\n";
            if (battle.hasStarbase)
                out += padded("  Starbase destroyed", 34) + share(taken, n) + "\n";
            else
                out += "  There is no starbase.\n";
        }
        std::vector<int> engagements;
        for (const RunOutcome* r : good) engagements.push_back(r->engagements);
        std::sort(engagements.begin(), engagements.end());
        out += padded("  Engagements per run", 34) + "min " + std::to_string(engagements.front()) +
               ", median " + std::to_string(percentile(engagements, 0.5)) + ", max " +
               std::to_string(engagements.back()) + "\n";
        out += "\nNo crew figures: the battle log does not record the crew.\n";
    }
    if (!failed.empty()) {
        out += "\nFailed runs, not counted:\n";
        // At most 20 reasons are printed: 23 failures give 20 lines and "... and 3 more".
        const size_t shown = std::min<size_t>(failed.size(), 20);
        for (size_t i = 0; i < shown; ++i)
            out += "  seed " + std::to_string(failed[i]->seed) + ": " + failed[i]->reason + "\n";
        if (failed.size() > shown)
            out += "  ... and " + std::to_string(failed.size() - shown) + " more\n";
    }
    return out;
}

}  // namespace odds
