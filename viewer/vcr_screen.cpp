/*
 * Composes the viewer's text screen from the current combat and copies it to text memory. Drawing
 * goes into a back buffer through putChar, which clips at the edges; flushFrame then writes the
 * cells that differ from what it last wrote. drawCombat rebuilds the whole buffer for a phase but
 * does not flush, so nothing shows until flushFrame is called, whereas drawMessage flushes by
 * itself. Another program reads the marker and the final figures off the screen, so their
 * positions, widths and blanks are an interface and not just layout.
 */
#include "viewer/vcr_screen.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/pc/io.h"
#include "viewer/vcr_combat.h"

namespace viewer {

namespace {

// A cell is one word, the character in the low byte and the attribute in the high byte: a white A
// on blue is 0x1F41.
uint16_t back[kRows][kColumns];
// What flushFrame last wrote, which need not be what text memory holds now. A change made there by
// other code goes unnoticed until a forced flush.
uint16_t shown[kRows][kColumns];
int framesDrawn;  // drives the flicker of wrecks

// Code page 437 line drawing.
constexpr uint8_t kDblH = 0xCD, kDblV = 0xBA, kDblTL = 0xC9, kDblTR = 0xBB, kDblBL = 0xC8,
                  kDblBR = 0xBC, kTeeL = 0xC7, kTeeR = 0xB6, kH = 0xC4, kV = 0xB3, kTeeDown = 0xC2,
                  kTeeUp = 0xC1;
constexpr uint8_t kFull = 0xDB, kLight = 0xB0, kMedium = 0xB1, kDark = 0xB2;

// Attributes: the panels grey on blue, the battle line in black space.
constexpr uint8_t kFrameAttr = 0x1B, kTextAttr = 0x17, kLabelAttr = 0x13, kValueAttr = 0x1F;
// The high digit is the background, 1 for blue, the low digit the text colour. kShipAttr repeats
// the E and A on black, so a ship has the colour of its name.
constexpr uint8_t kSideAttr[2] = {0x1E, 0x1A};
constexpr uint8_t kSpaceAttr = 0x08;
constexpr uint8_t kShipAttr[2] = {0x0E, 0x0A};
constexpr uint8_t kBeamAttr[2] = {0x0C, 0x0D};
constexpr uint8_t kTorpAttr[2] = {0x0F, 0x0F};
constexpr uint8_t kFighterAttr[2] = {0x06, 0x02};
constexpr uint8_t kBlastAttr = 0x0C;
constexpr uint8_t kShieldBarAttr = 0x19, kDamageBarAttr = 0x1C, kAlertAttr = 0x1C,
                  kCaptureAttr = 0x1D, kResultAttr = 0x1E;

// The first of three rows, 7 to 9, between the rules at rows 6 and 10.
constexpr int kLineTop = 7;  // fighters, ships and beams, torpedoes
constexpr int kDivider = 40;
constexpr int kPanelLeft[2] = {3, 43};

const char* const kRaceNames[12] = {"Unknown",  "Feds",       "Lizards", "Bird Men",
                                    "Fascists", "Privateers", "Cyborg",  "Crystals",
                                    "Empire",   "Robots",     "Rebels",  "Colonies"};

std::string trimmed(const char* name) {
    std::string s(name);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s.empty() ? "(no name)" : s;
}

// Maps a position on the battle line to columns 1 to 78, inside the frame. Position 0 gives 1 and
// the halfway point 1 + 39 = 40; kLineLength itself would give 79, the frame's column, and is held
// at 78.
int columnOf(int x) {
    return std::clamp(1 + x * 78 / kLineLength, 1, 78);
}

void horizontal(int row, uint8_t left, uint8_t fill, uint8_t right) {
    putChar(row, 0, left, kFrameAttr);
    for (int c = 1; c < kColumns - 1; ++c) putChar(row, c, fill, kFrameAttr);
    putChar(row, kColumns - 1, right, kFrameAttr);
}

void centred(int row, std::string_view text, uint8_t attr) {
    // A text of 15 characters starts at (80 - 15) / 2 = 32. A text too long for the row starts at
    // column 1 and is cut to 78 characters, which leaves both frame columns whole.
    int col = std::max(1, (kColumns - static_cast<int>(text.size())) / 2);
    putText(row, col, text.substr(0, kColumns - 2), attr);
}

// The simulator that watches us writes one line of its own, "Battle start detected",
// from column 4 of the top line (1-based): the top edge leaves that place open, so
// that its line stands in the border instead of over it.
constexpr int kWatcherLineFirst = 2, kWatcherLineLast = 24;

void drawOuterFrame() {
    horizontal(0, kDblTL, kDblH, kDblTR);
    // The watcher's 21 characters fall on columns 3 to 23 counted from 0, so this leaves one blank
    // on either side. It must follow the call that draws the edge across the whole row.
    for (int c = kWatcherLineFirst; c <= kWatcherLineLast; ++c) putChar(0, c, ' ', kFrameAttr);
    for (int r = 1; r < kRows - 1; ++r) {
        putChar(r, 0, kDblV, kFrameAttr);
        putChar(r, kColumns - 1, kDblV, kFrameAttr);
    }
    horizontal(kRows - 1, kDblBL, kDblH, kDblBR);
    centred(0, " Combat Replay ", kValueAttr);
}

void drawFrame() {
    drawOuterFrame();
    // The rules split the screen into identities (rows 1 to 5), battle line (7 to 9), status line
    // (11), panels (13 to 20) and footer (22 and 23). The vertical divider is left out where text
    // runs across the full width.
    horizontal(6, kTeeL, kH, kTeeR);
    horizontal(10, kTeeL, kH, kTeeR);
    horizontal(12, kTeeL, kH, kTeeR);
    horizontal(21, kTeeL, kH, kTeeR);
    for (int r = 1; r < 6; ++r) putChar(r, kDivider, kV, kFrameAttr);
    putChar(0, kDivider, kDblH, kFrameAttr);
    putChar(6, kDivider, kTeeUp, kFrameAttr);
    for (int r = 13; r < 21; ++r) putChar(r, kDivider, kV, kFrameAttr);
    putChar(12, kDivider, kTeeDown, kFrameAttr);
    putChar(21, kDivider, kTeeUp, kFrameAttr);
    // The title covers columns 32 to 46, and the divider cell just put at column 40 cut into it,
    // so it is written again.
    centred(0, " Combat Replay ", kValueAttr);
}

void drawIdentity(int side) {
    const SideState& s = fight.sides[side];
    int col = side == 0 ? 2 : 42;
    char line[64];
    putText(1, col, trimmed(s.name), kSideAttr[side]);
    if (s.isPlanet)
        std::snprintf(line, sizeof line, "Owner  %s", raceName(s.owner));
    else
        std::snprintf(line, sizeof line, "Owner  %-11s Id %d", raceName(s.owner), s.shipId);
    putText(2, col, line, kTextAttr);
    std::snprintf(line, sizeof line, "Mass   %d kt", s.mass);
    putText(3, col, line, kTextAttr);
    if (s.beamCount > 0)
        std::snprintf(line, sizeof line, "Beams  %d x %s", s.beamCount, s.beam.name);
    else
        std::snprintf(line, sizeof line, "Beams  none");
    // With 37 characters the line ends at column 38 on the left, short of the divider at 40, and
    // at column 78 on the right, just inside the frame.
    putText(4, col, std::string_view(line).substr(0, 37), kTextAttr);
    // Bays are tested first, so a carrier shows them whatever its launcher count.
    if (s.carrier)
        std::snprintf(line, sizeof line, "Bays   %d fighter bays", s.bays);
    else if (s.launchers > 0)
        std::snprintf(line, sizeof line, "Tubes  %d x %s", s.launchers, s.torp.name);
    else
        std::snprintf(line, sizeof line, "Tubes  none");
    putText(5, col, std::string_view(line).substr(0, 37), kTextAttr);
}

void drawBattleLine(Phase phase) {
    for (int r = kLineTop; r < kLineTop + 3; ++r) {
        for (int c = 1; c < kColumns - 1; ++c) {
            // A fixed scatter of faint stars.
            bool star = ((c * 7 + r * 13) * 31) % 23 == 0;
            // The pattern depends on row and column alone, so the stars stand still from frame to
            // frame. On row 7 they fall on columns 10, 33 and 56.
            putChar(r, c, star ? 0xFA : ' ', kSpaceAttr);
        }
    }
    int shipRow = kLineTop + 1;
    const SideState* s = fight.sides;
    int col[2] = {columnOf(s[0].x), columnOf(s[1].x)};
    // Beams: a line from the firing ship to where the shot struck.
    if (phase == Phase::combat) {
        for (int side = 0; side < 2; ++side) {
            if (s[side].beamFlash <= 0) continue;
            int to = columnOf(s[side].beamFlashTarget);
            // The line fills the columns strictly between the two ends: from 10 to 60 it covers 11
            // to 59. For neighbouring or equal columns lo exceeds hi and nothing is drawn.
            int lo = std::min(col[side], to) + 1, hi = std::max(col[side], to) - 1;
            for (int c = lo; c <= hi; ++c) putChar(shipRow, c, kH, kBeamAttr[side]);
        }
        for (const Torpedo& t : fight.torpedoes)
            putChar(kLineTop + 2, columnOf(t.x), 0x07, kTorpAttr[t.side]);
        for (const Fighter& f : fight.fighters) {
            // Side 0 attacks to the right and side 1 to the left; flying homeward turns either one
            // round.
            bool right = (f.side == 0) != f.homeward;
            putChar(kLineTop, columnOf(f.x), right ? '>' : '<', kFighterAttr[f.side]);
        }
    }
    for (int side = 0; side < 2; ++side) {
        // startCombat can already mark a side destroyed, so the flag may be set during the intro,
        // where the ship is still drawn whole.
        bool gone = s[side].destroyed && phase != Phase::intro;
        if (gone) {
            // The wreck flickers while the aftermath plays, then stays as debris.
            bool flicker = phase == Phase::aftermath && (framesDrawn + side) % 2;
            putChar(shipRow, col[side], flicker ? 0x0F : '*', kBlastAttr);
            putChar(shipRow - 1, col[side], phase == Phase::aftermath ? '*' : ' ', kBlastAttr);
            putChar(shipRow + 1, col[side], phase == Phase::aftermath ? '*' : ' ', kBlastAttr);
            continue;
        }
        uint8_t attr = s[side].hitFlash > 0 && phase == Phase::combat ? 0x0F : kShipAttr[side];
        if (s[side].isPlanet) {
            putText(shipRow, col[side] - 1, "(O)", attr);
        } else if (side == 0) {
            // The pointed glyph stands on the ship's own column and faces the enemy, with the hull
            // block behind it: to the left for side 0, to the right for side 1.
            putChar(shipRow, col[side] - 1, 0xDB, attr);
            putChar(shipRow, col[side], 0x10, attr);
        } else {
            putChar(shipRow, col[side], 0x11, attr);
            putChar(shipRow, col[side] + 1, 0xDB, attr);
        }
    }
}

void drawBar(int row, int column, int value, int full, uint8_t attr) {
    // Seven cells stand for the full value, rounded down: 50 of 100 fills 350 / 100 = 3. A value
    // over full stops at 7, and a full of 0 avoids the division.
    int filled = full > 0 ? std::clamp(value * 7 / full, 0, 7) : 0;
    // Keeps a small value visible: 10 of 100 rounds down to no cell but still lights one.
    if (value > 0 && filled == 0) filled = 1;
    for (int i = 0; i < 7; ++i) putChar(row, column + i, i < filled ? kFull : kLight, attr);
}

uint8_t chargeGlyph(int charge) {
    if (charge >= 100) return kFull;
    if (charge >= 67) return kDark;
    if (charge >= 34) return kMedium;
    return kLight;
}

void drawPanel(int side, Phase phase) {
    const SideState& s = fight.sides[side];
    SideFigures f = sideFigures(side);
    int left = kPanelLeft[side];
    int fig = kFigureColumn[side];
    const char* state = "ready";
    uint8_t stateAttr = kValueAttr;
    if (phase != Phase::intro) state = "in combat";
    // Destroyed is tested before captured, and both before the plain result, so a side reads as
    // survived only if neither flag is set.
    if (s.destroyed && phase != Phase::intro) {
        state = "DESTROYED";
        stateAttr = kAlertAttr;
    } else if (s.captured && phase != Phase::intro) {
        state = "CAPTURED";
        stateAttr = kCaptureAttr;
    } else if (phase == Phase::result) {
        state = "survived";
    }
    putText(13, left, trimmed(s.name), kSideAttr[side]);
    putText(13, left + 24, state, stateAttr);

    putText(14, left, "Beams", kLabelAttr);
    if (s.beamCount == 0) putText(14, fig, "-", kTextAttr);
    // The 0x10 swaps the battle line's black background for the panel's blue: 0x0C becomes 0x1C.
    for (int i = 0; i < s.beamCount; ++i)
        putChar(14, fig + i, chargeGlyph(s.beamCharge[i]), kBeamAttr[side] | 0x10);
    putText(15, left, s.carrier ? "Bays" : "Tubes", kLabelAttr);
    if (s.carrier) {
        // At the end the fighters out are counted as home again.
        char line[24];
        // f.ammo counts the fighters out as well as those aboard, s.ammo just those aboard: 40
        // less 34 shows 6 in flight.
        std::snprintf(line, sizeof line, "%d in flight", f.ammo - s.ammo);
        putText(15, fig, phase == Phase::result ? "all aboard" : line, kTextAttr);
    } else if (s.launchers == 0) {
        putText(15, fig, "-", kTextAttr);
    }
    for (int i = 0; i < s.launchers; ++i)
        putChar(15, fig + i, chargeGlyph(s.launcherCharge[i]), kTextAttr);

    putText(kShieldRow, left, "Shield", kLabelAttr);
    // The digits fill exactly the cells that are read, columns 27 to 29 on the left. The percent
    // sign follows at 30 and the bar takes 32 to 38, clear of the divider.
    putNumber(kShieldRow, fig, kShieldCells, f.shield, kValueAttr);
    putChar(kShieldRow, fig + kShieldCells, '%', kTextAttr);
    drawBar(kShieldRow, fig + 5, f.shield, 100, kShieldBarAttr);

    putText(kDamageRow, left, "Damage", kLabelAttr);
    // clearFrame has already blanked these cells, so it is enough to write no number. A 0 here
    // would read as an undamaged side.
    if (f.destroyed && phase != Phase::intro) {
        // A destroyed side's damage cells stay blank: that is how the result reads.
        drawBar(kDamageRow, fig + 5, 1, 1, kDamageBarAttr);
    } else {
        // Two cells stop at 99, but a side of owner 2 holds out to 150. Its damage of 120 reads
        // 99, while the bar is scaled by destroyLimit and fills 840 / 150 = 5 cells.
        putNumber(kDamageRow, fig, kDamageCells, f.damage, kValueAttr);
        putChar(kDamageRow, fig + kDamageCells, '%', kTextAttr);
        drawBar(kDamageRow, fig + 5, f.damage, s.destroyLimit, kDamageBarAttr);
    }

    putText(kCrewRow, left, "Crew", kLabelAttr);
    putNumber(kCrewRow, fig, kCrewCells, f.crew, kValueAttr);

    putText(kAmmoRow, left, s.carrier ? "Fighters" : "Torpedoes", kLabelAttr);
    putNumber(kAmmoRow, fig, kAmmoCells, f.ammo, kValueAttr);
}

// Outcome numbers the sides 1 and 2, which are indexes 0 and 1 here. The text is empty while the
// combat is running.
std::string outcomeLine() {
    const SideState* s = fight.sides;
    std::string a = trimmed(s[0].name), b = trimmed(s[1].name);
    switch (fight.outcome) {
        case Outcome::destroyed1:
            return a + " was destroyed - " + b + " wins";
        case Outcome::destroyed2:
            return b + " was destroyed - " + a + " wins";
        case Outcome::bothDestroyed:
            return "Both sides were destroyed";
        case Outcome::captured1:
            return b + " captured " + a;
        case Outcome::captured2:
            return a + " captured " + b;
        case Outcome::timedOut:
            return "The combat timed out: neither side prevailed";
        case Outcome::running:
            break;
    }
    return "";
}

}  // namespace

void clearFrame(uint8_t attr) {
    for (auto& row : back)
        for (auto& cell : row) cell = uint16_t(' ' | (attr << 8));
}

void putChar(int row, int column, uint8_t ch, uint8_t attr) {
    // Clips instead of wrapping: without the column test, text running past column 79 would land
    // at the start of the next row.
    if (row < 0 || row >= kRows || column < 0 || column >= kColumns) return;
    back[row][column] = uint16_t(ch | (attr << 8));
}

void putText(int row, int column, std::string_view text, uint8_t attr) {
    for (size_t i = 0; i < text.size(); ++i)
        putChar(row, column + static_cast<int>(i), static_cast<uint8_t>(text[i]), attr);
}

void putNumber(int row, int column, int cells, int value, uint8_t attr) {
    // Becomes 10 to the power of cells, so two cells hold 0 to 99: 120 shows as 99 and -3 as 0.
    // The product must fit an int, which limits cells to 9.
    int most = 1;
    for (int i = 0; i < cells; ++i) most *= 10;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%*d", cells, std::clamp(value, 0, most - 1));
    putText(row, column, digits, attr);
}

void flushFrame(bool force) {
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kColumns; ++c) {
            if (!force && back[r][c] == shown[r][c]) continue;
            // The byte offset is two per cell, so the marker at row 11, column 32 lies at (880 +
            // 32) * 2 = 1824. One word write changes character and attribute together.
            platform::pc::textPokeWord(uint16_t((r * kColumns + c) * 2), back[r][c]);
            shown[r][c] = back[r][c];
        }
    }
}

const char* raceName(int owner) {
    // Entry 0 also answers for owners outside 1 to 11, so a stray number from a combat file cannot
    // index past the table.
    return owner >= 1 && owner <= 11 ? kRaceNames[owner] : kRaceNames[0];
}

void drawCombat(Phase phase) {
    ++framesDrawn;
    // Starting from blanks removes what the previous phase drew, including the marker and the
    // damage digits that a destroyed side must not show.
    clearFrame(kTextAttr);
    drawFrame();
    drawIdentity(0);
    drawIdentity(1);
    drawBattleLine(phase);
    drawPanel(0, phase);
    drawPanel(1, phase);
    char line[80];
    switch (phase) {
        case Phase::intro:
            // This text starts at column 24 and puts a t in the marker cell, so the intro does not
            // look like a running combat.
            centred(11, "Press Enter to start the combat", kValueAttr);
            centred(22, fight.planetBattle ? "Ship against planet" : "Ship against ship",
                    kTextAttr);
            break;
        case Phase::combat:
        case Phase::aftermath:
            // The marker cell is the opening bracket of the distance read-out.
            putText(11, kMarkerColumn - 9, "Distance", kLabelAttr);
            std::snprintf(line, sizeof line, "[ %5d m ]", std::max(0, distance()));
            putText(11, kMarkerColumn, line, kValueAttr);
            std::snprintf(line, sizeof line, "Round %4d", fight.round);
            putText(11, 50, line, kLabelAttr);
            // centred copies the characters into the back buffer before the temporary string from
            // outcomeLine goes away.
            centred(22, phase == Phase::combat ? "Combat in progress" : outcomeLine(),
                    phase == Phase::combat ? kTextAttr : kResultAttr);
            break;
        case Phase::result: {
            std::string text = outcomeLine();
            // A ship's name must never put the marker back.
            std::replace(text.begin(), text.end(), '[', '(');
            centred(11, text, kResultAttr);
            // A last check on the finished cell itself, whatever wrote it. The mask drops the
            // attribute, so the bracket is found in any colour.
            if ((back[kMarkerRow][kMarkerColumn] & 0xff) == '[')
                putChar(kMarkerRow, kMarkerColumn, '(', kResultAttr);
            centred(22, "Combat over", kTextAttr);
            centred(23, "Press Esc twice to leave", kLabelAttr);
            break;
        }
    }
}

void drawMessage(std::string_view line1, std::string_view line2) {
    clearFrame(kTextAttr);
    drawOuterFrame();
    // The lines go on rows 10 and 12, which leaves the marker's row 11 blank whatever the message
    // says.
    centred(10, line1, kAlertAttr);
    centred(12, line2, kTextAttr);
    // Forced, so the message replaces whatever was on the screen, including text this code did not
    // write.
    flushFrame(true);
}

}  // namespace viewer
