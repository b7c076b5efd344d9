/*
 * Follows the viewer's battle from the timer interrupt by reading characters off its text screen.
 * Each tick first goes to the handler that was there before, and every 19th one looks for the
 * battle marker. Once a battle was seen and its marker has stayed away long enough, the figures
 * are read, turned into an outcome and a changed engagement record, and Esc keys are queued. The
 * flags and counts live in the global watcher, which the main flow shares with the timer thread.
 */
#include "combat/viewer_watcher.h"

#include "combat/combat_record.h"
#include "platform/bios/bios.h"
#include "platform/dos/console.h"
#include "platform/pc/io.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/timer.h"

namespace combat {

namespace pc = platform::pc;
namespace bios = platform::bios;
namespace dos = platform::dos;

WatcherState watcher;

void WatcherState::reset() {
    busy = false;
    ticksSinceLook = 0;
    looksWithoutMarker = 0;
    battleStarted = false;
    resultsTaken = false;
    for (int16_t& r : readings) r = 0;
    outcome.clear();
}

namespace {

// Written by the main flow, read on the timer thread.
std::atomic<pc::InterruptHandler> previousHandler{nullptr};
std::atomic<bool> installed{false};

constexpr uint8_t kMarkerRow = 11;
constexpr uint8_t kMarkerColumn = 32;
constexpr uint8_t kSideColumn[2] = {27, 66};

// The order of the entries must match the order of the Reading values within a side, because
// takeReadings uses the position as an offset.
struct ReadingCells {
    uint8_t row;
    uint8_t width;
};
// Shield, damage, crew, torpedoes or fighters.
constexpr ReadingCells kReadings[4] = {{16, 3}, {17, 2}, {18, 4}, {19, 4}};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

// The old handler is stored before the vector changes, so that the first tick can already chain to
// it. Without the guard, a second call would save ViewerWatcher as its own predecessor and it
// would call itself without end.
void installWatcher() {
    if (installed) return;
    previousHandler = pc::getVector(pc::kTimerTickVector);
    installed = true;
    pc::setVector(pc::kTimerTickVector, ViewerWatcher);
}

void removeWatcher() {
    if (!installed) return;
    // The vector goes back before the saved handler is cleared; in the other order a tick in
    // between would not be passed on.
    pc::setVector(pc::kTimerTickVector, previousHandler.load());
    previousHandler = nullptr;
    installed = false;
}

void ViewerWatcher() {
    if (pc::InterruptHandler previous = previousHandler.load()) pc::callInterrupt(previous);
    // This comes after the chaining call, so the previous handler still gets its tick while a pass
    // is running.
    if (watcher.busy.exchange(true, std::memory_order_acquire)) return;
    ++watcher.ticksSinceLook;
    if (watcher.ticksSinceLook > kTicksBetweenLooks) {
        watcher.ticksSinceLook = 0;
        // The marker check must stay first in this condition: it counts the looks and sets
        // battleStarted, so testing the flag before it would keep a battle from ever being
        // detected.
        if (checkBattleMarker() && watcher.battleStarted && !watcher.resultsTaken) {
            takeReadings();
            decideOutcome();
            // Set after the readings and the outcome are complete, so a thread that sees the flag
            // finds them finished.
            watcher.resultsTaken = true;
            stuffKey(kViewerEsc);
            stuffKey(kViewerEsc);
        }
    }
    watcher.busy.store(false, std::memory_order_release);
}

// The video BIOS reads at the cursor, so function 02h first moves it to the cell on page 0 and
// function 08h then fetches the character. The cursor stays there. A failed read gives '*', which
// is neither the marker nor a digit.
char readScreenChar(uint8_t row, uint8_t column) {
    bios::Registers r;
    r.ax = 0x0200;
    r.bx = 0;
    r.dx = uint16_t((row << 8) | column);
    bios::int10(r);
    r = bios::Registers{};
    r.ax = 0x0800;
    r.bx = 0;
    bios::int10(r);
    if (r.carry) return '*';
    return char(r.al());
}

// Trailing characters that are not digits are dropped, so "45%" gives 45 and blank cells give -1.
// Other unreadable text, such as "4 5", gives 9999.
int16_t parseScreenNumber(const std::string& text) {
    std::string s = text;
    while (!s.empty() && !isDigit(s.back())) s.pop_back();
    if (s.empty()) return -1;
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
        negative = s[i] == '-';
        ++i;
    }
    if (i == s.size()) return 9999;
    int32_t value = 0;
    for (; i < s.size(); ++i) {
        if (!isDigit(s[i])) return 9999;
        value = value * 10 + (s[i] - '0');
        // Checking after each digit keeps the sum from overflowing on long input. The limit is
        // 32768 rather than 32767 so that -32768 still passes; the positive value is rejected
        // below.
        if (value > 32768) return 9999;  // past a 16-bit number
    }
    if (negative) value = -value;
    if (value > 32767) return 9999;
    return int16_t(value);
}

bool checkBattleMarker() {
    if (readScreenChar(kMarkerRow, kMarkerColumn) == '[') {
        // Since battleStarted is set at a sighting, the count that ends a battle starts from zero
        // there. Looks left over from an earlier engagement therefore do not matter.
        watcher.looksWithoutMarker = 0;
        if (!watcher.battleStarted) {
            dos::consoleGotoXY(4, 1);
            dos::consoleWrite("Battle start detected\r\n");
            watcher.battleStarted = true;
        }
        return false;
    }
    ++watcher.looksWithoutMarker;
    return watcher.looksWithoutMarker > kLooksWithoutMarker;
}

void takeReadings() {
    for (int side = 0; side < 2; ++side) {
        for (int k = 0; k < 4; ++k) {
            std::string cells;
            for (uint8_t c = 0; c < kReadings[k].width; ++c)
                cells += readScreenChar(kReadings[k].row, uint8_t(kSideColumn[side] + c));
            // For side 2 and k = 1 the index is 4 + 1, which is kDamage2, read from row 17,
            // columns 66 and 67.
            watcher.readings[(side == 0 ? kShield1 : kShield2) + k] = parseScreenNumber(cells);
        }
    }
}

// The order of the tests decides: a destroyed side loses even if the other's crew reads 0, and if
// both crews read 0, side 2 is the captor. A captured ship changes owner and gets a crew of 10.
// The readings themselves stay as they were, and -1 is stored in the record as 65535.
void decideOutcome() {
    const int16_t d1 = watcher.readings[kDamage1];
    const int16_t d2 = watcher.readings[kDamage2];
    int16_t c1 = watcher.readings[kCrew1];
    int16_t c2 = watcher.readings[kCrew2];
    CombatRecord& r = engagement.record;
    if (d1 == -1 && d2 == -1) {
        watcher.outcome = "Both ships blew up";
    } else if (d1 == -1) {
        watcher.outcome = engagement.sideName[2] + " won ";
    } else if (d2 == -1) {
        watcher.outcome = engagement.sideName[1] + " won ";
    } else if (c1 == 0) {
        watcher.outcome = engagement.sideName[2] + " captured " + engagement.sideName[1];
        r.side1.owner = r.side2.owner;
        c1 = 10;
    } else if (c2 == 0) {
        watcher.outcome = engagement.sideName[1] + " captured " + engagement.sideName[2];
        r.side2.owner = r.side1.owner;
        c2 = 10;
    } else {
        watcher.outcome = "The battle timed out";
    }
    r.side1.damage = uint16_t(d1);
    r.side2.damage = uint16_t(d2);
    r.side1.crew = uint16_t(c1);
    r.side2.crew = uint16_t(c2);
    r.side1.torpFighterCount = uint16_t(watcher.readings[kAmmo1]);
    r.side2.torpFighterCount = uint16_t(watcher.readings[kAmmo2]);
    r.shield1 = uint16_t(watcher.readings[kShield1]);
    r.shield2 = uint16_t(watcher.readings[kShield2]);
}

void stuffKey(uint16_t code) {
    const uint16_t tail = pc::biosPeekWord(pc::kKbdTail);
    // The key is stored before the tail moves past it, so a reader of the buffer does not find a
    // slot that is still unfilled.
    pc::biosPokeWord(tail, code);
    const uint16_t next = pc::nextKeySlot(tail);
    // One store, so the keyboard interrupt never sees the tail at the buffer end.
    pc::biosPokeWord(pc::kKbdTail, next);
}

}  // namespace combat
