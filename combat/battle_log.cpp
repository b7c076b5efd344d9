/*
 * Writes the battle's text log, koven.log, one line at a time through a single shared file.
 * createLog has to come before any line is written, and closeLog ends the writing. The description
 * and status writers split on the kind of fighter: a planet's figures come from side 2 of the
 * current engagement record, a ship's from its roster slot. Both therefore print whatever those
 * shared structures hold at the moment of the call.
 */
#include "combat/battle_log.h"

#include "battle/battle_files.h"
#include "battle/records.h"
#include "combat/combat_record.h"
#include "platform/dos/runtime.h"
#include "spectables/spectables.h"

namespace combat {

namespace dos = platform::dos;

const char* const kSeparatorLine =
    "===========================================================================";
const char* const kVsLine =
    "==============================  vs ========================================";
const char* const kOutcomeHeader =
    "============================== The outcome ================================";
const char* const kShipStatusHeader =
    "==================== Status after battle ==================================";
const char* const kPlanetStatusHeader =
    "===================== Status after battle =================================";
const char* const kEndLine = "-EOF-";

namespace {

// The log being written, open from openBattleLog to closeBattleLog.
struct LogFile {
    dos::File file;
    bool open = false;
};
LogFile currentLog;

const char* const kRaceLogNames[12] = {
    "The Unknown",     "The Feds",       "The Lizards", "The Bird Men",
    "The Fascists",    "The Privateers", "The Cyborg",  "The Crystal People",
    "The Evil Empire", "The Robots",     "The Rebels",  "The Colonies",
};

// The parameter is unsigned, so a negative argument would be printed wrapped: -1 comes out as
// 65535.
std::string number(uint16_t value) {
    return std::to_string(value);
}

// A planet without defence units has beam type 0, which names no beam.
std::string planetBeamName(uint16_t beamType) {
    if (beamType == 0) return std::string(20, ' ');
    return spectables::beamName(beamType);
}

void writePlanetBeamLine(const CombatSide& p) {
    writeLogLine("       " + number(p.beamCount) + " " + planetBeamName(p.beamType));
}

}  // namespace

void createLog() {
    dos::rewriteText(currentLog.file, "koven.log");
    // Set only after rewriteText has returned, so closeLog leaves a file alone that never got
    // opened.
    currentLog.open = true;
}

void closeLog() {
    if (!currentLog.open) return;
    // Cleared before the close, so a second closeLog returns at once even if closeChecked does not
    // come back normally.
    currentLog.open = false;
    dos::closeChecked(currentLog.file);
}

// Does not look at the open flag: the caller must be between createLog and closeLog.
void writeLogLine(const std::string& line) {
    dos::writeLine(currentLog.file, line);
}

// Strips spaces only, and only at the end; a text of nothing but blanks becomes empty.
std::string trimTrailingBlanks(const std::string& text) {
    size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ') --end;
    return text.substr(0, end);
}

std::string raceLogName(uint16_t race) {
    // A race of 12 or more falls back to entry 0. The longest name has 18 characters, so the
    // resize to 20 only pads: race 1 gives "The Feds" and 12 blanks.
    std::string name = kRaceLogNames[race < 12 ? race : 0];
    name.resize(20, ' ');
    return name;
}

void writeFighterDescription(int16_t fighter, const std::string& name) {
    // Set here and not in createLog, so a log that has merely been created does not count as
    // existing yet.
    battle::files.logExists = true;
    if (isPlanetFighter(fighter)) {
        const CombatSide& p = engagement.record.side2;
        // No blank is added after the name, so its own padding must part it from "Owned by"; the
        // ship's line trims the name instead.
        writeLogLine(name + "Owned by " + raceLogName(p.owner));
        writeLogLine("It had " + number(p.torpFighterCount) + " fighters");
        writePlanetBeamLine(p);
        return;
    }
    // The slot as it went in: the record writer's zeroing does not show here.
    const battle::ShipRecord& ship = battle::roster.slots[fighter];
    writeLogLine(trimTrailingBlanks(name) + " a " +
                 trimTrailingBlanks(spectables::hullName(ship.hullType)) + " Owned by " +
                 trimTrailingBlanks(raceLogName(ship.owner)));
    if (ship.beamCount > 0)
        writeLogLine(number(ship.beamCount) + " " + spectables::beamName(ship.beamType) + "   ");
    // torpFighterCount serves both torpedoes and fighters. The two tests are independent, so a
    // ship with tubes and bays gets both lines with the same count.
    if (ship.torpCount > 0)
        writeLogLine(number(ship.torpCount) + " " + spectables::torpName(ship.torpType) + " with " +
                     number(ship.torpFighterCount) + " torpedos");
    if (ship.fighterBays > 0) writeLogLine("It had " + number(ship.torpFighterCount) + " fighters");
    writeLogLine("Starting damage : " + number(ship.damage) +
                 "   Starting shield : " + number(ship.shield));
}

void writeSideStatus(int16_t fighter, const std::string& name) {
    if (isPlanetFighter(fighter)) {
        const CombatSide& p = engagement.record.side2;
        writeLogLine(name);
        writeLogLine("It had " + number(p.torpFighterCount) + " fighters remaining");
        writePlanetBeamLine(p);
        return;
    }
    // This is the slot the starting values were read from, so the ending figures are right only
    // once the battle's result has been stored in it.
    const battle::ShipRecord& ship = battle::roster.slots[fighter];
    writeLogLine(name);
    if (ship.torpCount > 0)
        writeLogLine("It had " + number(ship.torpFighterCount) + " torpedoes remaining");
    if (ship.fighterBays > 0)
        writeLogLine("It had " + number(ship.torpFighterCount) + " fighters remaining");
    writeLogLine("Ending damage : " + number(ship.damage) +
                 "  Ending shield : " + number(ship.shield));
}

}  // namespace combat
