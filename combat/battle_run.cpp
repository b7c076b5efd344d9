#include "combat/battle_run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "battle/battle_files.h"
#include "battle/records.h"
#include "battle/settings_status.h"
#include "combat/battle_log.h"
#include "combat/combat_record.h"
#include "combat/viewer_watcher.h"
#include "platform/bios/bios.h"
#include "platform/dos/files.h"
#include "platform/dos/process.h"
#include "platform/dos/runtime.h"
#include "platform/pc/io.h"
#include "platform/pc/keyboard.h"
#include "screen/frame.h"
#include "screen/vga_screen.h"

namespace combat {

namespace pc = platform::pc;
namespace bios = platform::bios;
namespace dos = platform::dos;

ShipPair shipPair;
RunSummary runSummary;

namespace {

const char* const kBattleCopy = "koven.tmp";
const char* const kViewerProgram = "vcr.exe";

// The run's copy of the battle file on disk, and the exit procedure that removes it
// (registered once a process).
struct RunCopy {
    bool onDisk = false;
    bool exitProcRegistered = false;
};
RunCopy runCopy;

// A run that ends the program (a closed window, a signal, an error stop) leaves no
// copy behind; the battle's own end erases it when it loads it back.
void removeBattleCopy() {
    if (!runCopy.onDisk) return;
    dos::deleteFile(kBattleCopy);
    runCopy.onDisk = false;
}

battle::ShipRecord& slot(int16_t n) {
    return battle::roster.slots[n];
}

std::string friendlyCode(const battle::ShipRecord& ship) {
    return battle::shortTextValue(ship.friendlyCode);
}

// Between engagements a waiting key is read and dropped; a space ends the phase.
bool spaceBarPressed() {
    bios::Registers r;
    r.ax = 0x0100;
    bios::int16(r);
    if (r.zero) return false;
    r = bios::Registers{};
    r.ax = 0x0000;
    bios::int16(r);
    return r.al() == ' ';
}

void copyBack(int16_t n, const CombatSide& side, uint16_t shield) {
    std::memcpy(reinterpret_cast<uint8_t*>(&slot(n)) + battle::kCombatImageOffset, &side,
                sizeof side);
    slot(n).shield = shield;
}

// Takes the engagement over from the watcher: holding watcher.busy keeps a tick from
// starting a pass meanwhile, and marking the results taken keeps a late pass from
// reading the screen and sending Esc keys into the main program. True when the
// watcher had read the results.
bool closeEngagement() {
    while (watcher.busy.exchange(true, std::memory_order_acquire)) std::this_thread::yield();
    const bool taken = watcher.resultsTaken;
    watcher.resultsTaken = true;
    watcher.busy.store(false, std::memory_order_release);
    return taken;
}

// The Enter key placed for a viewer that never read it must not reach the menu.
void removeUnreadEnter() {
    const uint16_t head = pc::biosPeekWord(pc::kKbdHead);
    const uint16_t tail = pc::biosPeekWord(pc::kKbdTail);
    const uint16_t next = pc::nextKeySlot(head);
    if (head != tail && next == tail && pc::biosPeekWord(head) == kViewerEnter)
        pc::biosPokeWord(pc::kKbdTail, head);
}

// Runs the viewer on the files just written. False when no result came back: the
// log then says why and closes the engagement, and the run must end, or it would
// fight the same unchanged pair for ever.
bool fightEngagement() {
    stuffKey(kViewerEnter);
    const int error = dos::execProgram(kViewerProgram, "");
    const bool taken = closeEngagement();
    if (error == 0 && taken) {
        ++runSummary.engagements;
        return true;
    }
    removeUnreadEnter();
    if (error != 0) {
        std::fprintf(stderr, "koven: %s\n", dos::lastStartFailure().c_str());
        // The player sees why in the window too, below the main menu.
        battle::files.notice = dos::lastStartNeedsPermission()
                                   ? "vcr.exe is native: it runs only with --allow-native"
                                   : "The combat viewer vcr.exe could not be started";
    }
    writeLogLine(error != 0 ? "The combat viewer vcr.exe could not be started"
                            : "The combat viewer ended before the result was read");
    writeLogLine(kEndLine);
    return false;
}

// Returns false when the run must end.
bool shipPhase() {
    for (;;) {
        battle::normaliseRoster();
        pickShipPair();
        if (shipPair.side2Slot == shipPair.side1Slot) return true;
        if (slot(shipPair.side1Slot).shipId > slot(shipPair.side2Slot).shipId)
            std::swap(shipPair.side1Slot, shipPair.side2Slot);
        writeCombatFiles(shipPair.side1Slot, shipPair.side2Slot);
        if (!fightEngagement()) return false;
        finishShipEngagement();
    }
}

// False when the planet side blew up.
bool planetPhase() {
    for (;;) {
        battle::normaliseRoster();
        const int16_t attacker = pickPlanetAttacker();
        if (attacker == 0) return true;
        writeCombatFiles(attacker, kPlanetFighter);
        if (!fightEngagement()) return true;
        if (!finishPlanetEngagement(attacker)) return false;
    }
}

// The races left at the end of the run, before the battle is put back as it was.
std::vector<uint16_t> fieldHolders(bool planetStands) {
    battle::normaliseRoster();
    std::vector<uint16_t> races;
    if (planetStands && battle::planet.owner != 0) races.push_back(battle::planet.owner);
    for (int16_t i = 1; i <= battle::roster.shipCount && i <= battle::kMaxShips; ++i)
        races.push_back(slot(i).owner);
    std::sort(races.begin(), races.end());
    races.erase(std::unique(races.begin(), races.end()), races.end());
    return races;
}

}  // namespace

void finishShipEngagement() {
    writeLogLine(watcher.outcome);
    copyBack(shipPair.side1Slot, engagement.record.side1, engagement.record.shield1);
    copyBack(shipPair.side2Slot, engagement.record.side2, engagement.record.shield2);
    applyScottyBonus(shipPair.side1Slot);
    applyScottyBonus(shipPair.side2Slot);
    battle::applyDamageLimits(slot(shipPair.side1Slot));
    battle::applyDamageLimits(slot(shipPair.side2Slot));

    // A side whose damage cells were blank blew up and has no status.
    const bool firstSurvived = watcher.readings[kDamage1] >= 0;
    const bool secondSurvived = watcher.readings[kDamage2] >= 0;
    if (firstSurvived) {
        writeLogLine(kShipStatusHeader);
        writeSideStatus(shipPair.side1Slot, engagement.sideName[1]);
    }
    if (firstSurvived && secondSurvived) writeLogLine(kSeparatorLine);
    if (secondSurvived) writeSideStatus(shipPair.side2Slot, engagement.sideName[2]);
    writeLogLine(kEndLine);
}

bool finishPlanetEngagement(int16_t attacker) {
    writeLogLine(watcher.outcome);
    writeLogLine(kPlanetStatusHeader);
    // The planet side goes back nowhere: only the starbase's fighters count on.
    copyBack(attacker, engagement.record.side1, engagement.record.shield1);
    battle::starbase.fighters = starbaseFightersAfter(watcher.readings[kAmmo2]);
    if (watcher.readings[kDamage1] >= 0)
        writeSideStatus(attacker, engagement.sideName[1]);
    else
        writeSideStatus(kPlanetFighter, engagement.sideName[2]);
    writeLogLine(kEndLine);
    return watcher.readings[kDamage2] != -1;
}

bool isArmed(int16_t n) {
    const battle::ShipRecord& s = slot(n);
    return s.beamCount > 0 || (s.torpCount > 0 && s.torpFighterCount > 0) ||
           (s.fighterBays > 0 && s.torpFighterCount > 0);
}

bool planetIsArmed() {
    return battle::planet.defenceUnits > 0 || battle::starbase.fighters > 0;
}

void pickShipPair() {
    shipPair.side1Slot = 1;
    shipPair.side2Slot = 1;
    if (battle::roster.shipCount > 1) {
        const battle::ShipRecord& lead = slot(1);
        for (int16_t i = 1; i <= battle::roster.shipCount && i <= battle::kMaxShips; ++i) {
            const battle::ShipRecord& s = slot(i);
            if (s.owner != lead.owner && friendlyCode(s) != friendlyCode(lead) &&
                (isArmed(1) || isArmed(i))) {
                shipPair.side2Slot = i;
                break;
            }
        }
    }
    if (spaceBarPressed()) shipPair.side2Slot = 1;
}

int16_t pickPlanetAttacker() {
    int16_t attacker = 0;
    const std::string planetCode = battle::shortTextValue(battle::planet.friendlyCode);
    for (int16_t i = 1; i <= battle::roster.shipCount && i <= battle::kMaxShips; ++i) {
        const battle::ShipRecord& s = slot(i);
        if (s.owner != battle::planet.owner && friendlyCode(s) != planetCode &&
            (isArmed(i) || planetIsArmed())) {
            attacker = i;
            break;
        }
    }
    if (spaceBarPressed()) attacker = 0;
    return attacker;
}

void applyScottyBonus(int16_t n) {
    if (!battle::files.settings.scottyBonus || slot(n).owner != 1) return;
    int32_t shield = int32_t(slot(n).shield) + 25;
    if (shield > 100) shield = 100;
    slot(n).shield = uint16_t(shield);
}

uint16_t starbaseFightersAfter(int16_t fighterReading) {
    if (fighterReading > engagement.planetOwnFighters)
        return uint16_t(fighterReading - engagement.planetOwnFighters);
    return 0;
}

void runBattle() {
    // An error stop during the run must not leave the machine calling into a
    // program that is gone.
    if (!runCopy.exitProcRegistered) {
        dos::addExitProc(removeBattleCopy);
        dos::addExitProc(removeWatcher);
        runCopy.exitProcRegistered = true;
    }
    // Each engagement's viewer loads while the one before it runs.
    dos::startAhead(kViewerProgram, "", true);
    runCopy.onDisk = true;
    battle::saveBattle(kBattleCopy);
    createLog();
    installWatcher();
    screen::enterTextMode();

    runSummary = {};
    bool planetStands = true;
    if (combatFilesNote) combatFilesNote(false);
    if (shipPhase() && battle::planet.owner != 0) planetStands = planetPhase();
    if (combatFilesNote) combatFilesNote(true);
    dos::stopStartingAhead();
    runSummary.holders = fieldHolders(planetStands);

    removeWatcher();
    screen::loadPalette(0, 16);
    battle::loadBattle(kBattleCopy);  // also erases the copy
    runCopy.onDisk = false;
    closeLog();
    screen::enterGraphicsMode();
    screen::drawFrame(battle::settingsStatusLines());
}

}  // namespace combat
