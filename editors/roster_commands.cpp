/*
 * Adds, deletes and reviews ships in the battle's roster. Adding and reviewing both edit the
 * scratch slot, and the result reaches a roster slot only if the ship editor ended on F10, which
 * is read from input.lastKey. Picking a ship pulls lines from nextShipListLine until it returns an
 * empty one; its position lives in shipListing between calls, so a listing has to be read to its
 * end before a new one can start.
 */
#include "editors/roster_commands.h"

#include <cstring>
#include <string>

#include "battle/records.h"
#include "editors/input.h"
#include "editors/ship_editor.h"
#include "screen/menu.h"
#include "spectables/spectables.h"

namespace editors {

ShipListing shipListing;

using battle::roster;

void addShip() {
    battle::ShipRecord& s = roster.slots[battle::kScratchSlot];
    battle::startNewShip(s);
    editShip(s);
    // The main menu offers the command only below 50 ships; appendShip also keeps a
    // damaged count from writing past the slots.
    if (input.lastKey == key::kF10) battle::appendShip(s);
}

void deleteShip(int16_t slot) {
    if (slot == 0) slot = pickFromList(nextShipListLine);
    if (slot > 0 && slot <= battle::kMaxShips) {
        // Bytes of 255 make the slot count as empty. normaliseRoster then closes the gap and
        // lowers shipCount, so later ships change slots.
        std::memset(&roster.slots[slot], 255, sizeof(battle::ShipRecord));
        battle::normaliseRoster();
    }
}

void reviewShip() {
    int16_t slot = pickFromList(nextShipListLine);
    if (slot <= 0 || slot > battle::kMaxShips) return;
    battle::ShipRecord& scratch = roster.slots[battle::kScratchSlot];
    scratch = roster.slots[slot];
    // The ship's own id must not count as taken while it is edited.
    uint16_t id = roster.slots[slot].shipId;
    // While the slot holds 0, id 0 counts as taken, so a review refuses it.
    roster.slots[slot].shipId = 0;
    editShip(scratch);
    roster.slots[slot].shipId = id;
    if (input.lastKey == key::kF10) roster.slots[slot] = scratch;
}

std::string nextShipListLine() {
    uint16_t& cursor = shipListing.cursor;
    if (cursor == ShipListing::kIdle) {
        cursor = 1;
        battle::normaliseRoster();
    }
    if (cursor > battle::kMaxShips || int(cursor) > roster.shipCount) {
        cursor = ShipListing::kIdle;
        return std::string();
    }
    battle::ShipRecord& s = roster.slots[cursor];
    std::string code = battle::shortTextValue(s.friendlyCode);
    if (code.size() < 3) code.append(3 - code.size(), ' ');
    // The padded code goes back into the roster: "9" becomes "9  " and no longer sorts as a number
    // at the next normaliseRoster.
    battle::setShortText(s.friendlyCode, code);
    std::string id = std::to_string(s.shipId);
    if (id.size() < 3) id.insert(0, 3 - id.size(), ' ');
    ++cursor;
    return id + " " + code + " " + spectables::hullName(s.hullType);
}

int16_t pickFromList(LineSource lineSource) {
    int16_t n = 1;
    screen::menuClear();
    for (;;) {
        std::string line = lineSource();
        if (line.empty()) break;
        // Lines are numbered from 1 without gaps, so for the ship listing the chosen number is
        // also the roster slot.
        screen::menuAddItem(line, n, 0, 5);
        ++n;
    }
    int16_t chosen = screen::menuRun();
    screen::menuClear();
    return chosen;
}

}  // namespace editors
