#include "combat/combat_record.h"

#include <cmath>
#include <cstring>

#include "battle/battle_files.h"
#include "battle/records.h"
#include "combat/battle_log.h"
#include "combat/viewer_watcher.h"
#include "platform/dos/runtime.h"
#include "spectables/spectables.h"

namespace combat {

namespace dos = platform::dos;

CombatRecord combatRecord;
std::string sideName[3];
int16_t planetOwnFighters = 0;

namespace {

// The viewer's start-up file: two constants of its own and two zero words.
void writeInitFile() {
    const uint16_t words[4] = {11, 667, 0, 0};
    dos::File f;
    dos::rewriteFile(f, "vcrinit.tmp");
    dos::blockWrite(f, words, sizeof words);
    dos::closeChecked(f);
}

void writeRecordFile() {
    const uint16_t count = 1;
    dos::File f;
    dos::rewriteFile(f, "vcr11.dat");
    dos::blockWrite(f, &count, sizeof count);
    dos::blockWrite(f, &combatRecord, sizeof combatRecord);
    dos::closeChecked(f);
}

}  // namespace

void fillShipSide(int side, int16_t slot) {
    const battle::ShipRecord& ship = battle::roster.slots[slot];
    CombatSide& s = side == 1 ? combatRecord.side1 : combatRecord.side2;
    std::memcpy(&s, reinterpret_cast<const uint8_t*>(&ship) + battle::kCombatImageOffset,
                sizeof(CombatSide));

    const uint16_t hull = ship.hullType;
    s.picture = spectables::hullWord(hull, spectables::kPicture);
    // Ships above id 500 are the host game's special units: they fight with their
    // own figures whatever the hull says.
    if (s.shipId <= 500) {
        const uint16_t bays = spectables::hullWord(hull, spectables::kFighterBays);
        const uint16_t tubes = spectables::hullWord(hull, spectables::kTorpTubes);
        const uint16_t beams = spectables::hullWord(hull, spectables::kBeamsWord);
        if (bays == 0 && tubes == 0) s.torpFighterCount = 0;
        if (tubes == 0) {
            s.torpType = 0;
            s.torpCount = 0;
        }
        if (beams == 0) {
            s.beamType = 0;
            s.beamCount = 0;
        }
    }

    uint16_t mass = 3000;
    if (s.shipId <= 500) {
        const int64_t boost = int64_t(spectables::engineCost(ship.engineType)) *
                              battle::simSettings.engineBoostPercent / 100;
        mass = uint16_t(int64_t(spectables::hullWord(hull, spectables::kHullMass)) + boost);
    }
    if (side == 1) {
        combatRecord.shield1 = ship.shield;
        combatRecord.mass1 = mass;
    } else {
        combatRecord.shield2 = ship.shield;
        combatRecord.mass2 = mass;
    }
}

void fillPlanetSide() {
    const double d = battle::planet.defenceUnits;
    const double s = battle::starbase.defence;
    const bool hasStarbase = battle::starbase.beamTech != 0;
    const long techLevel = battle::starbase.beamTech;

    long mass = 100 + long(d);
    if (hasStarbase) mass += 100 + long(s);
    long bays = hasStarbase ? 5 : 0;
    const long starbaseFighters = hasStarbase ? battle::starbase.fighters : 0;
    long beamType = 0;
    long beamCount = 0;
    planetOwnFighters = 0;
    if (d > 0) {
        // The starbase's defence adds to the planet's beams even without a starbase.
        beamCount = std::lround(std::sqrt((d + s) / 3));
        beamType = std::lround(std::sqrt(d / 2));
        planetOwnFighters = int16_t(std::lround(std::sqrt(d)));
        bays += planetOwnFighters;
        if (beamType < techLevel) beamType = techLevel;
        if (beamCount > 10) beamCount = 10;
        if (beamType > 10) beamType = 10;
    }

    CombatSide& p = combatRecord.side2;
    std::memset(&p, 0, sizeof p);
    std::memcpy(p.shipName, battle::padded(hasStarbase ? "Starbase" : "Planet", 20).data(), 20);
    p.crew = 10000;
    p.shipId = 500;
    p.owner = battle::planet.owner;
    p.picture = 1;
    p.beamType = uint16_t(beamType);
    p.beamCount = uint16_t(beamCount);
    p.fighterBays = uint16_t(bays);
    p.torpFighterCount = uint16_t(planetOwnFighters + starbaseFighters);
    combatRecord.mass2 = uint16_t(mass);
    combatRecord.shield2 = 100;
    combatRecord.battleKind = 1;
}

void writeCombatFiles(int16_t first, int16_t second) {
    // The watcher must not read this engagement's screen with the last one's state.
    battleStarted = false;
    resultsTaken = false;
    writeInitFile();

    std::memset(&combatRecord, 0, sizeof combatRecord);
    combatRecord.seed = dos::random(100);
    fillShipSide(1, first);
    const bool againstPlanet = second > 500;
    if (againstPlanet)
        fillPlanetSide();
    else
        fillShipSide(2, second);

    sideName[1] = std::string(battle::roster.slots[first].shipName, 20);
    if (againstPlanet)
        sideName[2] = battle::padded(battle::starbase.beamTech != 0 ? "Starbase" : "Planet", 20);
    else
        sideName[2] = std::string(battle::roster.slots[second].shipName, 20);

    writeLogLine(kSeparatorLine);
    writeFighterDescription(first, sideName[1]);
    writeLogLine(kVsLine);
    writeFighterDescription(againstPlanet ? kPlanetFighter : second, sideName[2]);
    writeLogLine(kOutcomeHeader);

    writeRecordFile();
}

}  // namespace combat
