// The timer-tick routine that watches the combat viewer's text screen while it runs:
// it sees the battle marker come and go, reads the final figures of both sides,
// decides the outcome, and ends the viewer with two Esc keys.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace combat {

extern std::atomic<bool> inWatcher;
extern uint16_t tickCount;
extern uint16_t markerAbsentCount;
extern std::atomic<bool> battleStarted;
extern std::atomic<bool> resultsTaken;
extern int16_t screenReadings[8];  // shield, damage, crew, torpedoes/fighters; side 1 then 2
extern std::string outcomeText;

void installWatcher();  // saves the 1Ch vector and puts ViewerWatcher in its place
void removeWatcher();   // puts the saved vector back (safe to call when not installed)
void ViewerWatcher();
char readScreenChar(uint8_t row, uint8_t column);
int16_t parseScreenNumber(const std::string& text);
bool checkBattleMarker();
void takeReadings();
void decideOutcome();
void stuffKey(uint16_t code);

}  // namespace combat
