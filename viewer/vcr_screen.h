// The viewer's 80 x 25 text screen, written straight into text memory (koven's
// watcher moves the BIOS cursor while it reads, so nothing here goes through it).
// A frame is composed in a back buffer and only the cells that changed are written.
#pragma once

#include <cstdint>
#include <string_view>

namespace viewer {

constexpr int kColumns = 80;
constexpr int kRows = 25;

// The cells the watcher reads: the marker, and the final figures of the two sides.
constexpr int kMarkerRow = 11, kMarkerColumn = 32;
constexpr int kShieldRow = 16, kDamageRow = 17, kCrewRow = 18, kAmmoRow = 19;
constexpr int kFigureColumn[2] = {27, 66};
constexpr int kShieldCells = 3, kDamageCells = 2, kCrewCells = 4, kAmmoCells = 4;

enum class Phase : uint8_t {
    intro,      // the two sides before the start
    combat,     // the fight is on: the marker is up
    aftermath,  // the fight is decided, the last explosions play; the marker is still up
    result,     // the final figures, until the two Esc keys
};

// Back buffer.
void clearFrame(uint8_t attr);
void putChar(int row, int column, uint8_t ch, uint8_t attr);
void putText(int row, int column, std::string_view text, uint8_t attr);
// A number right-aligned in its cells, held to what the cells can show.
void putNumber(int row, int column, int cells, int value, uint8_t attr);
// Writes the cells that differ from what was last written; all cells when forced.
void flushFrame(bool force = false);

// Race names for the owners 1..11; "Unknown" for any other number.
const char* raceName(int owner);

// Composes the whole screen of the current combat (viewer::fight) for a phase.
void drawCombat(Phase phase);
// A screen with a short message, for a combat that cannot be shown.
void drawMessage(std::string_view line1, std::string_view line2);

}  // namespace viewer
