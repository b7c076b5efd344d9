/*
 * Turns two roster slots, or a slot and the planet, into the input files of the combat viewer.
 * Data passes through the global engagement: its record is cleared, filled one side at a time,
 * then written out as it stands. A ship side is copied from the roster and corrected against the
 * hull tables, while a planet side is computed from defence and starbase figures. The record stays
 * in memory afterwards, and the viewer watcher puts the final figures into it.
 */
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

Engagement engagement;
void (*combatFilesNote)(bool written) = nullptr;

namespace {

// The viewer's start-up file: two constants of its own and two zero words.
void writeInitFile() {
    dos::File f;
    dos::rewriteFile(f, "vcrinit.tmp");
    dos::blockWrite(f, kViewerStartWords, sizeof kViewerStartWords);
    dos::closeChecked(f);
}

// The file is a 16-bit count of 1 followed by the record's raw bytes, so the memory layout of
// CombatRecord is the file format.
void writeRecordFile() {
    const uint16_t count = 1;
    dos::File f;
    dos::rewriteFile(f, "vcr11.dat");
    dos::blockWrite(f, &count, sizeof count);
    dos::blockWrite(f, &engagement.record, sizeof engagement.record);
    dos::closeChecked(f);
}

}  // namespace

// The corrections are made in the copied side, so the roster slot keeps its own weapon figures.
void fillShipSide(int side, int16_t slot) {
    const battle::ShipRecord& ship = battle::roster.slots[slot];
    CombatSide& s = side == 1 ? engagement.record.side1 : engagement.record.side2;
    std::memcpy(&s, reinterpret_cast<const uint8_t*>(&ship) + battle::kCombatImageOffset,
                sizeof(CombatSide));

    const uint16_t hull = ship.hullType;
    s.picture = spectables::hullWord(hull, formats::kHullPicture);
    // Special units (ids above kMaxShipId) fight with their own figures.
    if (s.shipId <= battle::kMaxShipId) {
        const uint16_t bays = spectables::hullWord(hull, formats::kHullFighterBays);
        const uint16_t tubes = spectables::hullWord(hull, formats::kHullTorpTubes);
        const uint16_t beams = spectables::hullWord(hull, formats::kHullBeams);
        // One field holds torpedoes or fighters, so it is cleared when the hull has neither tubes
        // nor bays. A carrier without tubes keeps its fighters.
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
    if (s.shipId <= battle::kMaxShipId) {
        // Multiplying before dividing drops just the final fraction: a cost of 15 at 9 percent
        // gives 135 / 100, which adds 1 to the hull mass.
        const int64_t boost = int64_t(spectables::engineCost(ship.engineType)) *
                              battle::files.settings.engineBoostPercent / 100;
        mass = uint16_t(int64_t(spectables::hullWord(hull, formats::kHullMass)) + boost);
    }
    if (side == 1) {
        engagement.record.shield1 = ship.shield;
        engagement.record.mass1 = mass;
    } else {
        engagement.record.shield2 = ship.shield;
        engagement.record.mass2 = mass;
    }
}

// With defence 50 and a starbase of tech 7, defence 100 and 10 fighters, the mass is 100 + 50 +
// 100 + 100 = 350. The beam count is sqrt(150 / 3), rounded to 7, and the beam type sqrt(25) = 5
// is raised to the tech of 7. The planet's own 7 fighters give 5 + 7 = 12 bays and 7 + 10 = 17
// fighters.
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
    // Zero defence skips the branch below, and without this reset the last engagement's value
    // would remain.
    engagement.planetOwnFighters = 0;
    if (d > 0) {
        // The starbase's defence adds to the planet's beams even without a starbase.
        beamCount = std::lround(std::sqrt((d + s) / 3));
        beamType = std::lround(std::sqrt(d / 2));
        engagement.planetOwnFighters = int16_t(std::lround(std::sqrt(d)));
        bays += engagement.planetOwnFighters;
        if (beamType < techLevel) beamType = techLevel;
        if (beamCount > 10) beamCount = 10;
        if (beamType > 10) beamType = 10;
    }

    CombatSide& p = engagement.record.side2;
    std::memset(&p, 0, sizeof p);
    std::memcpy(p.shipName, battle::padded(hasStarbase ? "Starbase" : "Planet", 20).data(), 20);
    p.crew = 10000;
    p.shipId = 500;
    p.owner = battle::planet.owner;
    p.picture = 1;
    p.beamType = uint16_t(beamType);
    p.beamCount = uint16_t(beamCount);
    p.fighterBays = uint16_t(bays);
    p.torpFighterCount = uint16_t(engagement.planetOwnFighters + starbaseFighters);
    engagement.record.mass2 = uint16_t(mass);
    engagement.record.shield2 = 100;
    engagement.record.battleKind = 1;
}

void writeCombatFiles(int16_t side1, int16_t side2) {
    // The watcher must not read this engagement's screen with the last one's state.
    watcher.battleStarted = false;
    watcher.resultsTaken = false;
    writeInitFile();

    // This must come before the seed and the sides are set. A battle between ships also relies on
    // it for battleKind 0, since fillShipSide leaves that field alone.
    std::memset(&engagement.record, 0, sizeof engagement.record);
    engagement.record.seed = dos::random(100);
    fillShipSide(1, side1);
    const bool againstPlanet = isPlanetFighter(side2);
    if (againstPlanet)
        fillPlanetSide();
    else
        fillShipSide(2, side2);

    engagement.sideName[1] = std::string(battle::roster.slots[side1].shipName, 20);
    if (againstPlanet)
        engagement.sideName[2] =
            battle::padded(battle::starbase.beamTech != 0 ? "Starbase" : "Planet", 20);
    else
        engagement.sideName[2] = std::string(battle::roster.slots[side2].shipName, 20);

    writeLogLine(kSeparatorLine);
    writeFighterDescription(side1, engagement.sideName[1]);
    writeLogLine(kVsLine);
    writeFighterDescription(againstPlanet ? kPlanetFighter : side2, engagement.sideName[2]);
    writeLogLine(kOutcomeHeader);

    writeRecordFile();
}

}  // namespace combat
