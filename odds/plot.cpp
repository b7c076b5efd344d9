/*
 * Turns the outcomes of many runs into a bar chart, as PNG or SVG bytes in a string.
 * plotSections() first reduces the counted runs to sections of labelled bars without any drawing;
 * drawPlot() then sizes the page with height() and walks down it with a running y. The small
 * helpers draw on one shared cairo context, whose colour, font and line width stay as the last
 * call left them, so each sets what it needs. Page height and drawing steps use the same constants
 * and must be changed together.
 */
#include "odds/plot.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <utility>

#include "combat/battle_log.h"

namespace odds {

namespace {

// Components from 0 to 1, as cairo takes them.
struct Rgb {
    double r, g, b;
};

// One clear colour per race, far enough apart to tell at a glance.
Rgb raceColour(int race) {
    // The race number is the index.
    static const Rgb colours[12] = {
        {0.55, 0.55, 0.55},  // 0
        {0.12, 0.47, 0.71},  // 1
        {0.17, 0.63, 0.17},  // 2
        {0.09, 0.75, 0.81},  // 3
        {0.84, 0.15, 0.16},  // 4
        {0.55, 0.34, 0.29},  // 5
        {0.50, 0.50, 0.00},  // 6
        {0.58, 0.40, 0.74},  // 7
        {1.00, 0.50, 0.05},  // 8
        {0.40, 0.40, 0.55},  // 9
        {0.89, 0.47, 0.76},  // 10
        {0.74, 0.74, 0.13},  // 11
    };
    // Numbers outside the table, such as the -1 of the destroyed bars, get a dark grey of their
    // own, darker than that of entry 0.
    return race >= 0 && race < 12 ? colours[race] : Rgb{0.30, 0.30, 0.30};
}

const Rgb kInk = {0.10, 0.10, 0.12};
const Rgb kFaint = {0.45, 0.45, 0.50};
const Rgb kGrid = {0.85, 0.85, 0.88};

// The page: labels on the left, bars from barLeft, room for the figures on the right.
constexpr int kWidth = 1100, kBarLeft = 470, kBarWidth = 520, kMargin = 40;
// Vertical measures in pixels. height() adds them up and drawPlot() steps through them, so a new
// step in one needs its match in the other.
constexpr int kTop = 96, kRow = 20, kBarHeight = 13, kSectionGap = 44, kGroupGap = 10;
constexpr int kAxis = 40, kFoot = 60;

void colour(cairo_t* c, Rgb k, double alpha = 1) {
    cairo_set_source_rgba(c, k.r, k.g, k.b, alpha);
}

// Besides measuring, this selects the font and size on the context, and text() relies on that. The
// result is the advance, which counts trailing blanks too, not the width of the inked part.
double textWidth(cairo_t* c, const std::string& s, double size, bool bold) {
    cairo_select_font_face(c, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(c, size);
    cairo_text_extents_t e;
    cairo_text_extents(c, s.c_str(), &e);
    return e.x_advance;
}

// Which point of the text the given x stands for.
enum class Align { left, centre, right };

// y is the baseline, not the top. With Align::right, x 458 and a text 60 wide, drawing starts at
// 398.
void text(cairo_t* c, double x, double y, const std::string& s, double size, bool bold, Rgb k,
          Align align = Align::left) {
    // Needed for left-aligned text as well, because this call sets the font that cairo_show_text
    // uses.
    const double w = textWidth(c, s, size, bold);
    colour(c, k);
    cairo_move_to(c, align == Align::left ? x : align == Align::centre ? x - w / 2 : x - w, y);
    cairo_show_text(c, s.c_str());
}

void box(cairo_t* c, double x, double y, double w, double h, Rgb k) {
    colour(c, k);
    cairo_rectangle(c, x, y, w, h);
    cairo_fill(c);
}

// A captured share: the captor's colour, paler, with stripes, so it reads as
// "still afloat, but not ours".
void stripes(cairo_t* c, double x, double y, double w, double h, Rgb k) {
    // The clip would otherwise stay in force and cut off everything drawn later; the restore at
    // the end lifts it. With a width of 0 the clip is empty and nothing shows.
    cairo_save(c);
    cairo_rectangle(c, x, y, w, h);
    cairo_clip(c);
    colour(c, k, 0.35);
    cairo_paint(c);
    colour(c, k);
    cairo_set_line_width(c, 2.5);
    // Starts one bar height to the left, so that the slanted lines also cover the bar's left end.
    // For a bar at 470 that is 13 high, they start at 457, 464, 471 and so on; the clip trims what
    // sticks out.
    for (double s = x - h; s < x + w; s += 7) {
        cairo_move_to(c, s, y + h);
        cairo_line_to(c, s + h, y);
    }
    cairo_stroke(c);
    cairo_restore(c);
}

// The interval as a whisker across the bar's middle, with a cap at each end; a white
// edge keeps it clear on a dark bar.
void whisker(cairo_t* c, double low, double high, double y) {
    // Two passes over the same lines: white 3.5 wide, then ink 1.5 wide on top, which leaves one
    // pixel of white on either side.
    for (const auto& [ink, width] : {std::pair{Rgb{1, 1, 1}, 3.5}, std::pair{kInk, 1.5}}) {
        // A red part of 1 marks the white pass, which is slightly transparent.
        colour(c, ink, ink.r == 1 ? 0.8 : 1);
        cairo_set_line_width(c, width);
        cairo_move_to(c, low, y);
        cairo_line_to(c, high, y);
        for (double x : {low, high}) {
            cairo_move_to(c, x, y - 5);
            cairo_line_to(c, x, y + 5);
        }
        cairo_stroke(c);
    }
}

// Rounds to whole percents, so 1 run of 300 reads "0 %".
std::string percent(double share) {
    char t[16];
    std::snprintf(t, sizeof t, "%.0f %%", 100 * share);
    return t;
}

// Leaves group and groupDetail empty; plotSections() sets them afterwards on the first bar of a
// group.
PlotBar bar(std::string label, size_t count, size_t runs, int race, bool striped = false) {
    PlotBar b;
    b.label = std::move(label);
    b.count = count;
    b.runs = runs;
    b.interval = wilson(count, runs);
    b.race = race;
    b.striped = striped;
    return b;
}

// Three bars without a group in one section need 96 + 60 + 44 + 40 + 3 * 20 = 300 pixels.
int height(const std::vector<PlotSection>& sections) {
    int h = kTop + kFoot;
    for (const PlotSection& s : sections) {
        h += kSectionGap + kAxis;
        for (const PlotBar& b : s.bars) h += kRow + (b.group.empty() ? 0 : kGroupGap);
    }
    return h;
}

// y is the top of the bar. runs must not be 0; plotSections() sees to that by returning no bars
// when nothing was counted.
void drawBar(cairo_t* c, const PlotBar& b, double y) {
    const double x = kBarLeft, share = double(b.count) / double(b.runs);
    const double w = kBarWidth * share;
    if (b.striped)
        stripes(c, x, y, w, kBarHeight, raceColour(b.race));
    else
        box(c, x, y, w, kBarHeight, raceColour(b.race));
    const double low = x + kBarWidth * b.interval.low, high = x + kBarWidth * b.interval.high;
    whisker(c, low, high, y + kBarHeight / 2.0);
    // The figure goes to the right of both bar and whisker. For 0 of 20 the bar has no width, but
    // the interval reaches 16.1 %, about x 554, so the text starts near 562.
    text(c, std::max(x + w, high) + 8, y + kBarHeight - 2, percent(share), 12, true, kInk);
    text(c, kBarLeft - 12, y + kBarHeight - 2, b.label, 12, false, kInk, Align::right);
}

// Grid lines at every quarter, over the height of a section.
void grid(cairo_t* c, double top, double bottom) {
    cairo_set_line_width(c, 1);
    for (int q = 0; q <= 4; ++q) {
        const double x = kBarLeft + kBarWidth * q / 4.0;
        colour(c, kGrid);
        // Half a pixel to the side puts a line one pixel wide onto a single pixel column instead
        // of blurring it over two.
        cairo_move_to(c, x + 0.5, top);
        cairo_line_to(c, x + 0.5, bottom);
        cairo_stroke(c);
    }
}

// The x axis under a section: the quarters and what they measure.
void axis(cairo_t* c, double y) {
    // Uses the same x positions as grid(): 470, 600, 730, 860 and 990.
    for (int q = 0; q <= 4; ++q)
        text(c, kBarLeft + kBarWidth * q / 4.0, y + 14, std::to_string(25 * q) + " %", 11, false,
             kFaint, Align::centre);
    text(c, kBarLeft + kBarWidth / 2.0, y + 30, "share of the counted runs", 12, false, kInk,
         Align::centre);
}

// Cairo's write callback. It may be called many times for one picture, and each call adds its
// piece to the string passed as closure.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::vector<PlotSection> plotSections(const Battle& battle, const std::vector<RunOutcome>& runs) {
    // Only counted runs enter n, the denominator of every bar below.
    size_t n = 0;
    for (const RunOutcome& r : runs) n += r.ok;
    if (n == 0) return {};
    std::vector<PlotSection> sections;

    PlotSection holders{"Who holds the field", {}};
    for (const auto& [holder, k] : fieldHolders(battle, runs)) {
        // No one and shared only when they happen: the races are the question.
        if (holder < 0 && k == 0) continue;
        // The holder doubles as the colour's race number; the two negative codes come out grey.
        holders.bars.push_back(
            bar(holder < 0 ? (holder == kShared ? "shared" : "no one") : raceName(uint16_t(holder)),
                k, n, holder));
    }
    sections.push_back(std::move(holders));

    PlotSection ships{"What becomes of each ship", {}};
    // i indexes battle.ships and the ships of each run alike, so a counted run must hold one
    // outcome per ship, in the battle's order. shipOrder() changes only the order of display.
    for (size_t i : shipOrder(battle)) {
        const Ship& ship = battle.ships[i];
        size_t survived = 0, destroyed = 0;
        // Keyed by the owner after the capture, so the captors' bars come out by race number.
        std::map<uint16_t, size_t> captors;
        for (const RunOutcome& r : runs) {
            if (!r.ok) continue;
            const ShipOutcome& s = r.ships[i];
            survived += s.fate == Fate::survived;
            destroyed += s.fate == Fate::destroyed;
            if (s.fate == Fate::captured) ++captors[s.owner];
        }
        ships.bars.push_back(bar("survived", survived, n, ship.owner));
        ships.bars.back().group =
            std::to_string(ship.id) + "  " + shownName(combat::trimTrailingBlanks(ship.name));
        ships.bars.back().groupDetail = raceName(ship.owner) + ", " + shownName(ship.hullName);
        // A ship that was never captured still gets a bar of 0 with its interval. So a ship has at
        // least three bars, which gives the two lines of its heading room on the left.
        if (captors.empty()) ships.bars.push_back(bar("captured", 0, n, ship.owner, true));
        for (const auto& [race, k] : captors)
            ships.bars.push_back(bar("captured by " + raceName(race), k, n, race, true));
        ships.bars.push_back(bar("destroyed", destroyed, n, -1));
    }
    sections.push_back(std::move(ships));

    // Owner 0 means that the planet takes no part, so it gets no section.
    if (battle.planetOwner != 0) {
        size_t taken = 0;
        for (const RunOutcome& r : runs) taken += r.ok && r.planetTaken;
        PlotSection planet{"The planet", {}};
        planet.bars.push_back(
            bar(battle.hasStarbase ? "taken, its starbase destroyed" : "taken", taken, n, -1));
        planet.bars.back().group = "Planet of " + raceName(battle.planetOwner);
        planet.bars.back().groupDetail = battle.hasStarbase ? "with a starbase" : "no starbase";
        sections.push_back(std::move(planet));
    }
    return sections;
}

// The return value is the error text. After an error, bytes may hold part of a picture and should
// not be used.
std::string drawPlot(PlotFormat format, const Battle& battle, const std::vector<RunOutcome>& runs,
                     std::string& bytes) {
    // append() only adds, so earlier content would end up in front of the picture.
    bytes.clear();
    const std::vector<PlotSection> sections = plotSections(battle, runs);
    size_t n = 0;
    for (const RunOutcome& r : runs) n += r.ok;
    // Without sections the page still needs 40 pixels for the one line that says so.
    const int h = height(sections) + (sections.empty() ? 40 : 0);

    // The SVG surface writes through append() by itself, while the PNG is drawn in memory and
    // encoded at the end. bytes must stay in place until the surface is finished.
    cairo_surface_t* surface = format == PlotFormat::svg
                                   ? cairo_svg_surface_create_for_stream(append, &bytes, kWidth, h)
                                   : cairo_image_surface_create(CAIRO_FORMAT_RGB24, kWidth, h);
    cairo_t* c = cairo_create(surface);
    // A new image surface starts out black, so the page is painted white first.
    colour(c, {1, 1, 1});
    cairo_paint(c);

    text(c, kMargin, 40, "The odds of " + battleTitle(battle), 22, true, kInk);
    char sub[200];
    std::snprintf(sub, sizeof sub,
                  "%zu runs counted of %zu, each with its own seed; every bar with its 95 %% "
                  "interval (Wilson) as a whisker",
                  n, runs.size());
    text(c, kMargin, 64, sub, 13, false, kFaint);
    if (sections.empty()) text(c, kMargin, kTop + 20, "No run could be counted.", 14, true, kInk);

    double y = kTop;
    for (const PlotSection& s : sections) {
        // Title and gap take 28 + 12 = 40 pixels of the 44 that height() allows for them.
        y += kSectionGap - 16;
        text(c, kMargin, y, s.title, 16, true, kInk);
        y += 12;
        // The height of the rows is summed up beforehand because the grid must be drawn first, to
        // lie under the bars.
        double rows = 0;
        for (const PlotBar& b : s.bars) rows += kRow + (b.group.empty() ? 0 : kGroupGap);
        grid(c, y, y + rows);
        for (const PlotBar& b : s.bars) {
            if (!b.group.empty()) {
                // The heading shares the baseline of the group's first bar, and the detail stands
                // 15 pixels below it in the left margin.
                y += kGroupGap;
                text(c, kMargin, y + kBarHeight - 2, b.group, 13, true, kInk);
                text(c, kMargin, y + kBarHeight + 13, b.groupDetail, 11, false, kFaint);
            }
            drawBar(c, b, y);
            y += kRow;
        }
        axis(c, y);
        y += kAxis;
    }

    // The length of the battle, in words under the bars.
    if (n > 0) {
        // front() and back() need at least one entry, which n > 0 guarantees, and like
        // percentile() they need the values sorted.
        std::vector<int> e;
        for (const RunOutcome& r : runs)
            if (r.ok) e.push_back(r.engagements);
        std::sort(e.begin(), e.end());
        std::string foot = "Engagements per run: " + std::to_string(e.front()) + " to " +
                           std::to_string(e.back()) + ", median " +
                           std::to_string(percentile(e, 0.5)) + ".";
        if (battle.planetOwner == 0) foot += "   The planet takes no part.";
        text(c, kMargin, y + 30, foot, 13, false, kInk);
    }

    // The status belongs to the context, so it must be read before the context is destroyed.
    cairo_status_t status = cairo_status(c);  // a drawing that went wrong stops there
    cairo_destroy(c);
    if (status == CAIRO_STATUS_SUCCESS && format == PlotFormat::png)
        status = cairo_surface_write_to_png_stream(surface, append, &bytes);
    // Finishing writes out what is left of an SVG, so bytes is complete only after this. An error
    // while writing shows in the surface's status, which is why that is asked next.
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    // The font caches live until they are let go; a program that draws one picture
    // lets them go at once, so a leak checker sees nothing left.
    cairo_debug_reset_static_data();
    // Comes after cairo's reset, because cairo's font caches hold fontconfig objects.
    FcFini();
    if (status != CAIRO_STATUS_SUCCESS) return cairo_status_to_string(status);
    return {};
}

}  // namespace odds
