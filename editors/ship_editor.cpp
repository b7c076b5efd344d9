// The ship editor's form and its field editors.
#include "editors/ship_editor.h"

#include <algorithm>
#include <string>

#include "battle/settings_status.h"
#include "editors/input.h"
#include "screen/draw.h"
#include "screen/frame.h"
#include "spectables/spectables.h"

namespace editors {

bool valueRedraw[14] = {};

namespace {

constexpr int16_t kFields = 13;
constexpr int16_t kPromptY = 278;
constexpr int16_t kHintY = 294;
constexpr int16_t kKeysY = 318;

struct FieldText {
    const char* label;
    const char* prompt;
    bool offersList;
};

const FieldText Fields[14] = {
    {"", "", false},
    {"      Race of owner :", "Enter number of the race that owns the ship", true},
    {"            Ship id :", "Enter the id that you want the ship to be", false},
    {"Friendly code value :", "Enter the value the Friendly code", false},
    {"          Hull type :", "Enter the number that represents the the hull type", true},
    {"        Engine type :", "Enter the number that represents the the engine type", true},
    {"          Beam type :", "Enter the number that represents the the beam type", true},
    {"         Beam count :", "Enter the number of beams the ship is built with", false},
    {"          Torp type :", "Enter the number that represents the the torpedo type", true},
    {"         Torp count :", "Enter the number of torpedo tubes the ship is built with", false},
    {" Torp/Fighter count :", "Enter the number of torpedoes/fighters in the ships hold", false},
    {"    Shield strength :", "Enter the current shield strength", false},
    {"             Damage :", "Enter the current ship damage", false},
    {"               Crew :", "Enter the crew on the ship", false},
};

std::string padded(const std::string& text, size_t width) {
    std::string t = text;
    if (t.size() < width) t.append(width - t.size(), ' ');
    return t;
}

// A hull word as an editNumber limit.
int16_t hullLimit(const battle::ShipRecord& ship, int word) {
    return int16_t(std::min<uint16_t>(spectables::hullWord(ship.hullType, word), 32767));
}

void setAllRedraw() {
    for (bool& flag : valueRedraw) flag = true;
}

void writeName(int16_t row, const std::string& name) {
    screen::pushColours();
    screen::foreColour = 6;
    screen::writeText(254, row, name);
    screen::popColours();
}

// The engine, beam and torpedo fields: 0 or Esc in the list keeps the old value;
// the result becomes the next new ship's starting value.
void editTypeField(uint16_t& value, int16_t field, int16_t bound, uint16_t (*pick)(),
                   uint16_t& defaultValue) {
    uint16_t old = value;
    editNumber(184, fieldRowY[field], value, bound);
    if (lastEditKey == key::kF5) value = pick();
    if (value == 0) value = old;
    defaultValue = value;
}

}  // namespace

void showShipValues(const battle::ShipRecord& ship) {
    for (int16_t k = 1; k <= kFields; ++k) {
        if (!valueRedraw[k]) continue;
        valueRedraw[k] = false;
        int16_t row = fieldRowY[k];
        uint16_t value = 0;
        switch (k) {
            case 1:
                value = ship.owner;
                break;
            case 2:
                value = ship.shipId;
                break;
            case 4:
                value = ship.hullType;
                break;
            case 5:
                value = ship.engineType;
                break;
            case 6:
                value = ship.beamType;
                break;
            case 7:
                value = ship.beamCount;
                break;
            case 8:
                value = ship.torpType;
                break;
            case 9:
                value = ship.torpCount;
                break;
            case 10:
                value = ship.torpFighterCount;
                break;
            case 11:
                value = ship.shield;
                break;
            case 12:
                value = ship.damage;
                break;
            case 13:
                value = ship.crew;
                break;
            default:
                break;
        }
        std::string text =
            k == 3 ? battle::shortTextValue(ship.friendlyCode) : std::to_string(value);
        screen::writeText(184, row, text + "   ");
        switch (k) {
            case 1:
                writeName(row, raceShortName(ship.owner) + "   ");
                break;
            case 4:
                writeName(row, spectables::hullName(ship.hullType) + "   ");
                break;
            case 5:
                writeName(row, specNameText(spectables::engineSpec(ship.engineType).specName));
                break;
            case 6:
                writeName(row, specNameText(spectables::beamSpec(ship.beamType).specName));
                break;
            case 8:
                writeName(row, specNameText(spectables::torpSpec(ship.torpType).specName));
                break;
            default:
                break;
        }
    }
}

void editHullField(battle::ShipRecord& ship) {
    uint16_t h = ship.hullType;
    editNumber(184, fieldRowY[4], h, 105);
    if (lastEditKey == key::kF5) h = pickHull(ship.owner);
    if (h == 0 || h == ship.hullType) return;
    battle::newShipDefaults.hullType = h;
    battle::fitShipToHull(ship, h);
    setAllRedraw();
}

void editEngineField(battle::ShipRecord& ship) {
    editTypeField(ship.engineType, 5, 9, pickEngine, battle::newShipDefaults.engineType);
}

void editBeamTypeField(battle::ShipRecord& ship) {
    editTypeField(ship.beamType, 6, 10, pickBeam, battle::newShipDefaults.beamType);
}

void editTorpTypeField(battle::ShipRecord& ship) {
    editTypeField(ship.torpType, 8, 10, pickTorp, battle::newShipDefaults.torpType);
}

void editShipIdField(battle::ShipRecord& ship) {
    uint16_t old = ship.shipId;
    editNumber(184, fieldRowY[2], ship.shipId, 500);
    if (!battle::shipIdIsFree(ship.shipId)) {
        ship.shipId = old;
        beep();
    }
}

void editShip(battle::ShipRecord& ship) {
    screen::clearScreen();
    screen::drawFrame(battle::settingsStatusLines());
    screen::foreColour = 7;
    for (int16_t k = 1; k <= kFields; ++k) {
        fieldRowY[k] = int16_t(40 + 16 * (k - 1));
        screen::writeText(12, fieldRowY[k], Fields[k].label);
    }
    setAllRedraw();
    showEditorKeys(80, kKeysY);
    int16_t field = 1;
    do {
        screen::foreColour = 17;
        showShipValues(ship);
        screen::foreColour = 10;
        screen::writeText(80, kPromptY, padded(Fields[field].prompt, 56));
        screen::writeText(
            80, kHintY,
            Fields[field].offersList ? "Hit F5 to select from list" : std::string(26, ' '));
        screen::foreColour = 17;
        switch (field) {
            case 1:
                editRaceField(1, ship.owner);
                break;
            case 2:
                editShipIdField(ship);
                break;
            case 3: {
                std::string code = battle::shortTextValue(ship.friendlyCode);
                editLine(code, 184, fieldRowY[3], 3, true);
                battle::setShortText(ship.friendlyCode, code);
                break;
            }
            case 4:
                editHullField(ship);
                break;
            case 5:
                editEngineField(ship);
                break;
            case 6:
                editBeamTypeField(ship);
                break;
            case 7:
                editNumber(184, fieldRowY[7], ship.beamCount,
                           hullLimit(ship, spectables::kBeamsWord));
                break;
            case 8:
                editTorpTypeField(ship);
                break;
            case 9:
                editNumber(184, fieldRowY[9], ship.torpCount,
                           hullLimit(ship, spectables::kTorpTubes));
                break;
            case 10:
                editNumber(184, fieldRowY[10], ship.torpFighterCount,
                           hullLimit(ship, spectables::kCargoHold));
                break;
            case 11:
                editNumber(184, fieldRowY[11], ship.shield, 100);
                break;
            case 12:
                editNumber(184, fieldRowY[12], ship.damage, 99);
                break;
            case 13:
                editNumber(184, fieldRowY[13], ship.crew, hullLimit(ship, spectables::kCrew));
                break;
            default:
                break;
        }
        valueRedraw[field] = true;
        if (lastEditKey == key::kF5 && Fields[field].offersList) {
            // The list's panel covered the names and the key help: draw them again.
            setAllRedraw();
            showEditorKeys(80, kKeysY);
        }
        if (lastEditKey == key::kEnter || lastEditKey == key::kDown)
            nextField(field, kFields);
        else if (lastEditKey == key::kUp)
            prevField(field, kFields);
    } while (lastEditKey != key::kEsc && lastEditKey != key::kF10);
    if (lastEditKey == key::kF10) {
        battle::setShipName(ship, pickShipName().substr(0, 20));
        battle::applyDamageLimits(ship);
    }
}

}  // namespace editors
