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

std::atomic<bool> inWatcher{false};
uint16_t tickCount = 0;
uint16_t markerAbsentCount = 0;
std::atomic<bool> battleStarted{false};
std::atomic<bool> resultsTaken{false};
int16_t screenReadings[8] = {};
std::string outcomeText;

namespace {

// Written by the main flow, read on the timer thread.
std::atomic<pc::InterruptHandler> previousHandler{nullptr};
std::atomic<bool> installed{false};

constexpr uint8_t kMarkerRow = 11;
constexpr uint8_t kMarkerColumn = 32;
constexpr uint8_t kSideColumn[2] = {27, 66};

struct Reading {
    uint8_t row;
    uint8_t width;
};
// Shield, damage, crew, torpedoes or fighters.
constexpr Reading kReadings[4] = {{16, 3}, {17, 2}, {18, 4}, {19, 4}};

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

void installWatcher() {
    if (installed) return;
    previousHandler = pc::getVector(pc::kTimerTickVector);
    installed = true;
    pc::setVector(pc::kTimerTickVector, ViewerWatcher);
}

void removeWatcher() {
    if (!installed) return;
    pc::setVector(pc::kTimerTickVector, previousHandler.load());
    previousHandler = nullptr;
    installed = false;
}

void ViewerWatcher() {
    if (pc::InterruptHandler previous = previousHandler.load()) pc::callInterrupt(previous);
    if (inWatcher.exchange(true, std::memory_order_acquire)) return;
    ++tickCount;
    if (tickCount > 18) {
        tickCount = 0;
        if (checkBattleMarker() && battleStarted && !resultsTaken) {
            takeReadings();
            decideOutcome();
            resultsTaken = true;
            stuffKey(27);
            stuffKey(27);
        }
    }
    inWatcher.store(false, std::memory_order_release);
}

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
        if (value > 32768) return 9999;  // past a 16-bit number
    }
    if (negative) value = -value;
    if (value > 32767) return 9999;
    return int16_t(value);
}

bool checkBattleMarker() {
    if (readScreenChar(kMarkerRow, kMarkerColumn) == '[') {
        markerAbsentCount = 0;
        if (!battleStarted) {
            dos::consoleGotoXY(4, 1);
            dos::consoleWrite("Battle start detected\r\n");
            battleStarted = true;
        }
        return false;
    }
    ++markerAbsentCount;
    return markerAbsentCount > 6;
}

void takeReadings() {
    for (int side = 0; side < 2; ++side) {
        for (int k = 0; k < 4; ++k) {
            std::string cells;
            for (uint8_t c = 0; c < kReadings[k].width; ++c)
                cells += readScreenChar(kReadings[k].row, uint8_t(kSideColumn[side] + c));
            screenReadings[side * 4 + k] = parseScreenNumber(cells);
        }
    }
}

void decideOutcome() {
    const int16_t d1 = screenReadings[1];
    const int16_t d2 = screenReadings[5];
    int16_t c1 = screenReadings[2];
    int16_t c2 = screenReadings[6];
    CombatRecord& r = combatRecord;
    if (d1 == -1 && d2 == -1) {
        outcomeText = "Both ships blew up";
    } else if (d1 == -1) {
        outcomeText = sideName[2] + " won ";
    } else if (d2 == -1) {
        outcomeText = sideName[1] + " won ";
    } else if (c1 == 0) {
        outcomeText = sideName[2] + " captured " + sideName[1];
        r.side1.owner = r.side2.owner;
        c1 = 10;
    } else if (c2 == 0) {
        outcomeText = sideName[1] + " captured " + sideName[2];
        r.side2.owner = r.side1.owner;
        c2 = 10;
    } else {
        outcomeText = "The battle timed out";
    }
    r.side1.damage = uint16_t(d1);
    r.side2.damage = uint16_t(d2);
    r.side1.crew = uint16_t(c1);
    r.side2.crew = uint16_t(c2);
    r.side1.torpFighterCount = uint16_t(screenReadings[3]);
    r.side2.torpFighterCount = uint16_t(screenReadings[7]);
    r.shield1 = uint16_t(screenReadings[0]);
    r.shield2 = uint16_t(screenReadings[4]);
}

void stuffKey(uint16_t code) {
    const uint16_t tail = pc::biosPeekWord(pc::kKbdTail);
    pc::biosPokeWord(tail, code);
    uint16_t next = uint16_t(tail + 2);
    if (next == pc::biosPeekWord(pc::kKbdEndPtr)) next = pc::biosPeekWord(pc::kKbdStartPtr);
    // One store, so the keyboard interrupt never sees the tail at the buffer end.
    pc::biosPokeWord(pc::kKbdTail, next);
}

}  // namespace combat
