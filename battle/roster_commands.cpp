// The main menu's ship commands: add, delete and review, through the scratch slot.
#include "battle/roster_commands.h"

#include <cstring>
#include <string>

#include "battle/records.h"
#include "editors/input.h"
#include "editors/ship_editor.h"
#include "screen/menu.h"
#include "spectables/spectables.h"

namespace battle {

// 99 lies outside slots 1 to 50, so it cannot be mistaken for a position in the list. Starting
// there makes the first listing normalise the roster.
uint16_t listCursor = 99;

void addShip() {
    ShipRecord& s = roster.slots[kScratchSlot];
    s.friendlyCodeValue = 1000;
    s.shield = 100;
    s.damage = 0;
    s.engineType = newShipDefaults.engineType;
    s.hullType = newShipDefaults.hullType;
    s.owner = newShipDefaults.owner;
    s.beamType = newShipDefaults.beamType;
    s.torpType = newShipDefaults.torpType;
    s.shipId = lowestFreeShipId();
    setShortText(s.friendlyCode, std::to_string(s.shipId));
    s.crew = spectables::hullWord(s.hullType, spectables::kCrew);
    s.picture = spectables::hullWord(s.hullType, spectables::kPicture);
    s.beamCount = spectables::hullWord(s.hullType, spectables::kBeamsWord);
    s.torpCount = spectables::hullWord(s.hullType, spectables::kTorpTubes);
    s.torpFighterCount = spectables::hullWord(s.hullType, spectables::kCargoHold);
    s.fighterBays = spectables::hullWord(s.hullType, spectables::kFighterBays);
    // The editor works on the scratch slot, so leaving it with a key other than F10 changes
    // nothing in the roster. A ship added below stays last until the next normaliseRoster sorts it
    // in.
    editors::editShip(s);
    // The main menu offers the command only below 50 ships; the check keeps a
    // damaged count from writing past the slots.
    if (editors::lastEditKey == editors::key::kF10 && roster.shipCount >= 0 &&
        roster.shipCount < kMaxShips) {
        ++roster.shipCount;
        roster.slots[roster.shipCount] = s;
    }
}

// Slot numbers hold only until the next normaliseRoster: emptying slot 2 of 3 moves the third ship
// to slot 2. A picked number or argument outside 1 to 50 deletes nothing.
void deleteShip(int16_t slot) {
    if (slot == 0) slot = pickFromList(nextShipListLine);
    if (slot > 0 && slot <= kMaxShips) {
        std::memset(&roster.slots[slot], 255, sizeof(ShipRecord));
        normaliseRoster();
    }
}

void reviewShip() {
    int16_t slot = pickFromList(nextShipListLine);
    if (slot <= 0 || slot > kMaxShips) return;
    ShipRecord& scratch = roster.slots[kScratchSlot];
    scratch = roster.slots[slot];
    // The ship's own id must not count as taken while it is edited.
    uint16_t id = roster.slots[slot].shipId;
    roster.slots[slot].shipId = 0;
    editors::editShip(scratch);
    // Put back before the key is looked at, so a review left without F10 keeps the ship with its
    // id. With F10 the whole record is replaced, id included.
    roster.slots[slot].shipId = id;
    if (editors::lastEditKey == editors::key::kF10) roster.slots[slot] = scratch;
}

// Gives one line a call and keeps its place in listCursor. Callers must go on until the empty
// string, which sets the cursor back to 99; otherwise the next listing would start midway and skip
// normaliseRoster.
std::string nextShipListLine() {
    if (listCursor == 99) {
        listCursor = 1;
        normaliseRoster();
    }
    if (listCursor > kMaxShips || int(listCursor) > roster.shipCount) {
        listCursor = 99;
        return std::string();
    }
    ShipRecord& s = roster.slots[listCursor];
    std::string code = shortTextValue(s.friendlyCode);
    if (code.size() < 3) code.append(3 - code.size(), ' ');
    setShortText(s.friendlyCode, code);
    std::string id = std::to_string(s.shipId);
    // Filled on the left, so that 7 becomes "  7" and the columns line up.
    if (id.size() < 3) id.insert(0, 3 - id.size(), ' ');
    ++listCursor;
    return id + " " + code + " " + spectables::hullName(s.hullType);
}

int16_t pickFromList(LineSource lineSource) {
    // Counts in step with the lines. A ship listing starts at slot 1 and skips none, so the item's
    // number is also the ship's slot, which deleteShip and reviewShip rely on.
    int16_t n = 1;
    screen::menuClear();
    for (;;) {
        std::string line = lineSource();
        if (line.empty()) break;
        screen::menuAddItem(line, n, 0, 5);
        ++n;
    }
    int16_t chosen = screen::menuRun();
    screen::menuClear();
    return chosen;
}

}  // namespace battle
