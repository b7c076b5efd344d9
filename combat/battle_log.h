// The battle log koven.log: the lasting result of a battle run, one engagement after
// another, each ended by the line "-EOF-". Lines end in CR LF.
#pragma once

#include <cstdint>
#include <string>

namespace combat {

extern const char* const kSeparatorLine;
extern const char* const kVsLine;
extern const char* const kOutcomeHeader;
extern const char* const kShipStatusHeader;
extern const char* const kPlanetStatusHeader;
extern const char* const kEndLine;

// The log is open for writing from the start to the end of a battle run.
void createLog();
void closeLog();
void writeLogLine(const std::string& line);

void writeFighterDescription(int16_t fighter, const std::string& name);
void writeSideStatus(int16_t fighter, const std::string& name);
std::string trimTrailingBlanks(const std::string& text);
// The race's log name, 20 characters; races outside 0..11 get race 0's name.
std::string raceLogName(uint16_t race);

}  // namespace combat
