#include "odds/plot.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "combat/battle_log.h"
#include "odds/report.h"

namespace odds {

namespace {

struct Rgb {
    double r, g, b;
};

// One clear colour per race, far enough apart to tell at a glance.
Rgb raceColour(uint16_t race) {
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
    return colours[race < 12 ? race : 0];
}

const Rgb kDestroyed = {0.30, 0.30, 0.30};
const Rgb kInk = {0.10, 0.10, 0.12};
const Rgb kFaint = {0.45, 0.45, 0.50};

void colour(cairo_t* c, Rgb k, double alpha = 1) {
    cairo_set_source_rgba(c, k.r, k.g, k.b, alpha);
}

void text(cairo_t* c, double x, double y, const std::string& s, double size, bool bold, Rgb k,
          bool centred = false) {
    cairo_select_font_face(c, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(c, size);
    cairo_text_extents_t e;
    cairo_text_extents(c, s.c_str(), &e);
    colour(c, k);
    cairo_move_to(c, centred ? x - e.x_advance / 2 : x, y);
    cairo_show_text(c, s.c_str());
}

double textWidth(cairo_t* c, const std::string& s, double size, bool bold) {
    cairo_select_font_face(c, "sans-serif", CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(c, size);
    cairo_text_extents_t e;
    cairo_text_extents(c, s.c_str(), &e);
    return e.x_advance;
}

// A captured share: the captor's colour, paler, with stripes, so it reads as
// "still afloat, but not ours".
void stripes(cairo_t* c, double x, double y, double w, double h, Rgb k) {
    cairo_save(c);
    cairo_rectangle(c, x, y, w, h);
    cairo_clip(c);
    colour(c, k, 0.35);
    cairo_paint(c);
    colour(c, k);
    cairo_set_line_width(c, 3);
    for (double s = x - h; s < x + w; s += 9) {
        cairo_move_to(c, s, y + h);
        cairo_line_to(c, s + h, y);
    }
    cairo_stroke(c);
    cairo_restore(c);
}

void box(cairo_t* c, double x, double y, double w, double h, Rgb k) {
    colour(c, k);
    cairo_rectangle(c, x, y, w, h);
    cairo_fill(c);
}

std::string percent(double share) {
    char t[16];
    std::snprintf(t, sizeof t, "%.0f %%", 100 * share);
    return t;
}

}  // namespace

// Longer than readability-function-size allows: split it when it next changes.
// NOLINTNEXTLINE(readability-function-size)
std::string writePlot(const std::string& path, const Battle& battle,
                      const std::vector<RunOutcome>& runs, const std::string& title) {
    std::vector<const RunOutcome*> good;
    for (const RunOutcome& r : runs)
        if (r.ok) good.push_back(&r);
    const double n = double(good.size());

    std::vector<size_t> order(battle.ships.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const Ship &x = battle.ships[a], &y = battle.ships[b];
        return x.owner != y.owner ? x.owner < y.owner : x.id < y.id;
    });

    const int width = 1100, rowHeight = 40, top = 118, labelWidth = 300;
    const int barLeft = 40 + labelWidth, barWidth = width - barLeft - 40, barHeight = 26;
    const int rows = int(order.size());
    const int height = top + rows * rowHeight + 100;

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
    cairo_t* c = cairo_create(surface);
    colour(c, {1, 1, 1});
    cairo_paint(c);

    text(c, 40, 40, title, 22, true, kInk);
    char sub[160];
    std::snprintf(sub, sizeof sub, "%zu runs counted of %zu, each with its own seed", good.size(),
                  runs.size());
    text(c, 40, 66, sub, 14, false, kFaint);

    // The legend: what the three parts of a bar mean.
    double lx = barLeft;
    const Rgb sample = {0.12, 0.47, 0.71};
    box(c, lx, 82, 18, 14, sample);
    text(c, lx + 24, 94, "survived (race colour)", 13, false, kInk);
    lx += 24 + textWidth(c, "survived (race colour)", 13, false) + 24;
    stripes(c, lx, 82, 18, 14, sample);
    text(c, lx + 24, 94, "captured (captor's colour)", 13, false, kInk);
    lx += 24 + textWidth(c, "captured (captor's colour)", 13, false) + 24;
    box(c, lx, 82, 18, 14, kDestroyed);
    text(c, lx + 24, 94, "destroyed", 13, false, kInk);

    // Grid lines at every quarter.
    for (int q = 0; q <= 4; ++q) {
        const double x = barLeft + barWidth * q / 4.0;
        colour(c, {0.85, 0.85, 0.88});
        cairo_set_line_width(c, 1);
        cairo_move_to(c, x + 0.5, top - 6);
        cairo_line_to(c, x + 0.5, top + rows * rowHeight);
        cairo_stroke(c);
        text(c, x, top + rows * rowHeight + 18, std::to_string(25 * q) + " %", 12, false, kFaint,
             true);
    }

    for (int row = 0; row < rows; ++row) {
        const size_t i = order[size_t(row)];
        const Ship& ship = battle.ships[i];
        const double y = top + row * rowHeight;
        const Rgb own = raceColour(ship.owner);
        box(c, 40, y + 4, 8, barHeight - 8, own);
        text(c, 56, y + 13, std::to_string(ship.id) + "  " + combat::trimTrailingBlanks(ship.name),
             14, true, kInk);
        text(c, 56, y + 28, raceName(ship.owner) + ", " + ship.hullName, 11, false, kFaint);

        if (n == 0) continue;
        double survived = 0, destroyed = 0;
        std::map<uint16_t, double> captors;
        for (const RunOutcome* r : good) {
            const ShipOutcome& s = r->ships[i];
            if (s.fate == Fate::survived) survived += 1;
            if (s.fate == Fate::destroyed) destroyed += 1;
            if (s.fate == Fate::captured) captors[s.owner] += 1;
        }
        double x = barLeft;
        // On stripes the figure stands on a white patch, so it reads at a glance.
        auto label = [&](double share, double w, bool onStripes) {
            if (w < 38) return;
            const std::string t = percent(share);
            if (onStripes) {
                const double tw = textWidth(c, t, 12, true);
                colour(c, {1, 1, 1}, 0.9);
                cairo_rectangle(c, x + w / 2 - tw / 2 - 4, y + 5, tw + 8, barHeight - 10);
                cairo_fill(c);
            }
            text(c, x + w / 2, y + barHeight / 2.0 + 5, t, 12, true,
                 onStripes ? kInk : Rgb{1, 1, 1}, true);
        };
        double w = barWidth * survived / n;
        box(c, x, y, w, barHeight, own);
        label(survived / n, w, false);
        x += w;
        for (const auto& [race, k] : captors) {
            w = barWidth * k / n;
            stripes(c, x, y, w, barHeight, raceColour(race));
            label(k / n, w, true);
            x += w;
        }
        w = barWidth * destroyed / n;
        box(c, x, y, w, barHeight, kDestroyed);
        label(destroyed / n, w, false);
        colour(c, kInk, 0.6);
        cairo_set_line_width(c, 1);
        cairo_rectangle(c, barLeft + 0.5, y + 0.5, barWidth - 1, barHeight - 1);
        cairo_stroke(c);
    }

    // The planet and the length of the battle, in words under the bars.
    std::string foot;
    if (battle.planetOwner != 0 && n > 0) {
        double taken = 0;
        for (const RunOutcome* r : good) taken += r->planetTaken;
        foot = "Planet of " + raceName(battle.planetOwner) +
               (battle.hasStarbase ? " (starbase)" : "") + ": taken in " + percent(taken / n) +
               " of the runs.";
    } else if (battle.planetOwner == 0) {
        foot = "The planet takes no part.";
    }
    if (n > 0) {
        std::vector<int> e;
        e.reserve(good.size());
        for (const RunOutcome* r : good) e.push_back(r->engagements);
        std::sort(e.begin(), e.end());
        foot += "   Engagements per run: " + std::to_string(e.front()) + " to " +
                std::to_string(e.back()) + ", median " + std::to_string(percentile(e, 0.5)) + ".";
    }
    text(c, 40, top + rows * rowHeight + 56, foot, 14, false, kInk);

    cairo_destroy(c);
    const cairo_status_t status = cairo_surface_write_to_png(surface, path.c_str());
    cairo_surface_destroy(surface);
    // The font caches live until they are let go; a program that draws one picture
    // lets them go at once, so a leak checker sees nothing left.
    cairo_debug_reset_static_data();
    FcFini();
    if (status != CAIRO_STATUS_SUCCESS)
        return "cannot write " + path + ": " + cairo_status_to_string(status);
    return {};
}

}  // namespace odds
