// The timer-tick routine that watches the combat viewer's text screen while it runs:
// it sees the battle marker come and go, reads the final figures of both sides,
// decides the outcome, and ends the viewer with two Esc keys.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace combat {

// The screen is looked at on the tick after every 18 (about once a second); the
// results are read at the first look after more than 6 looks in a row without
// the battle marker, once the battle has been seen to start.
constexpr uint16_t kTicksBetweenLooks = 18;
constexpr uint16_t kLooksWithoutMarker = 6;

// The figures read from the viewer's screen: shield, damage, crew and torpedoes or
// fighters, side 1 then side 2. A side whose damage cells are blank was destroyed:
// its damage reads -1.
enum Reading : int {
    kShield1,
    kDamage1,
    kCrew1,
    kAmmo1,
    kShield2,
    kDamage2,
    kCrew2,
    kAmmo2,
    kReadingCount
};

struct WatcherState {
    std::atomic<bool> busy{false};  // a pass is running; a tick meanwhile does nothing
    uint16_t ticksSinceLook = 0;
    uint16_t looksWithoutMarker = 0;
    // Set by the timer thread, read by the battle run.
    std::atomic<bool> battleStarted{false};
    std::atomic<bool> resultsTaken{false};
    int16_t readings[kReadingCount] = {};
    std::string outcome;  // the log's outcome line

    void reset();
};
extern WatcherState watcher;

void installWatcher();  // saves the 1Ch vector and puts ViewerWatcher in its place
void removeWatcher();   // puts the saved vector back (safe to call when not installed)
void ViewerWatcher();
char readScreenChar(uint8_t row, uint8_t column);
int16_t parseScreenNumber(const std::string& text);
bool checkBattleMarker();
void takeReadings();
void decideOutcome();
// Places a key word at the buffer's tail, as a program that fills the buffer itself
// does. The viewer's keys go in as the character alone (scan code 0).
void stuffKey(uint16_t code);
constexpr uint16_t kViewerEnter = '\r', kViewerEsc = 0x1b;

}  // namespace combat
