// A picture of the odds: first who holds the field, a bar per race; then what becomes
// of each ship (survived, captured and by whom, destroyed) and of the planet. Every
// bar is a share of the counted runs with its 95 % interval as a whisker.
#pragma once

#include <string>
#include <vector>

#include "odds/battle.h"
#include "odds/report.h"

namespace odds {

// One bar of the picture, top to bottom.
struct PlotBar {
    std::string group;        // the heading of the rows it starts ("12  Morning Star"); empty: none
    std::string groupDetail;  // under the heading ("The Feds, Cruiser")
    std::string label;        // what it counts: a race, "survived", "captured by The Feds"
    size_t count = 0, runs = 0;
    Interval interval;
    int race = -1;         // whose colour; -1: grey
    bool striped = false;  // a capture: the captor's colour, striped
};
// Sections of the picture: each bar belongs to the last section begun before it.
struct PlotSection {
    std::string title;
    std::vector<PlotBar> bars;
};

// What the picture shows; no section when no run could be counted.
std::vector<PlotSection> plotSections(const Battle& battle, const std::vector<RunOutcome>& runs);

enum class PlotFormat { png, svg };

// Draws the picture into bytes; an error text (empty on success).
std::string drawPlot(PlotFormat format, const Battle& battle, const std::vector<RunOutcome>& runs,
                     std::string& bytes);

}  // namespace odds
