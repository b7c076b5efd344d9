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

ShipEditorState shipEditor;

namespace {

constexpr int16_t kFields = 13;
constexpr int16_t kPromptY = 278;
constexpr int16_t kHintY = 294;
constexpr int16_t kKeysY = 318;

using battle::NewShipDefaults;
using battle::ShipRecord;

// How a field is edited: the owner's race, the id, the friendly code and the hull
// each have their own editor; a type (engine, beam, torpedo) offers a pick list and
// becomes the next new ship's default; a count is bounded by its limit.
enum class Edit { Race, ShipId, FriendlyCode, Hull, Type, Count };

constexpr int kNoHullWord = -1;

// One row of the form's table. showShipValues, editField and editShip all work from these rows, so
// a field's label, bounds and list are changed here and not in the loops. The member pointers let
// one row serve whichever ship is being edited.
struct ShipField {
    const char* label;
    const char* prompt;
    uint16_t ShipRecord::*member;  // null for the friendly code
    Edit edit;
    int16_t limit;                             // the highest value a key may give
    int hullWord;                              // when set, the hull's word bounds the count
    uint16_t (*pick)();                        // a type's pick list
    uint16_t NewShipDefaults::*defaultMember;  // a type's default for new ships
    std::string (*name)(uint16_t);             // shown beside the value, or null

    // The race and hull editors open their lists themselves and have no pick function in the
    // table, so they are named here. The answer decides both the F5 hint and whether the form is
    // redrawn after F5.
    bool offersList() const { return edit == Edit::Race || edit == Edit::Hull || pick; }
};

// The blanks cover the end of a longer name that stood there before.
std::string raceName(uint16_t race) {
    return raceShortName(race) + "   ";
}
std::string hullName(uint16_t hull) {
    return spectables::hullName(hull) + "   ";
}

// Field k of the form is Fields[k]; entry 0 is unused.
const ShipField Fields[kFields + 1] = {
    {},
    {"      Race of owner :", "Enter number of the race that owns the ship", &ShipRecord::owner,
     Edit::Race, 11, kNoHullWord, nullptr, nullptr, raceName},
    {"            Ship id :", "Enter the id that you want the ship to be", &ShipRecord::shipId,
     Edit::ShipId, battle::kMaxShipId, kNoHullWord, nullptr, nullptr, nullptr},
    {"Friendly code value :", "Enter the value the Friendly code", nullptr, Edit::FriendlyCode, 0,
     kNoHullWord, nullptr, nullptr, nullptr},
    {"          Hull type :", "Enter the number that represents the hull type",
     &ShipRecord::hullType, Edit::Hull, 105, kNoHullWord, nullptr, nullptr, hullName},
    {"        Engine type :", "Enter the number that represents the engine type",
     &ShipRecord::engineType, Edit::Type, 9, kNoHullWord, pickEngine, &NewShipDefaults::engineType,
     spectables::engineName},
    {"          Beam type :", "Enter the number that represents the beam type",
     &ShipRecord::beamType, Edit::Type, 10, kNoHullWord, pickBeam, &NewShipDefaults::beamType,
     spectables::beamName},
    {"         Beam count :", "Enter the number of beams the ship is built with",
     &ShipRecord::beamCount, Edit::Count, 0, spectables::kBeamsWord, nullptr, nullptr, nullptr},
    {"          Torp type :", "Enter the number that represents the torpedo type",
     &ShipRecord::torpType, Edit::Type, 10, kNoHullWord, pickTorp, &NewShipDefaults::torpType,
     spectables::torpName},
    {"         Torp count :", "Enter the number of torpedo tubes the ship is built with",
     &ShipRecord::torpCount, Edit::Count, 0, spectables::kTorpTubes, nullptr, nullptr, nullptr},
    {" Torp/Fighter count :", "Enter the number of torpedoes/fighters in the ships hold",
     &ShipRecord::torpFighterCount, Edit::Count, 0, spectables::kCargoHold, nullptr, nullptr,
     nullptr},
    {"    Shield strength :", "Enter the current shield strength", &ShipRecord::shield, Edit::Count,
     100, kNoHullWord, nullptr, nullptr, nullptr},
    {"             Damage :", "Enter the current ship damage", &ShipRecord::damage, Edit::Count, 99,
     kNoHullWord, nullptr, nullptr, nullptr},
    {"               Crew :", "Enter the crew on the ship", &ShipRecord::crew, Edit::Count, 0,
     spectables::kCrew, nullptr, nullptr, nullptr},
};

// A count's bound: its hull word (as an editNumber limit) or its fixed limit.
int16_t countLimit(const ShipRecord& ship, const ShipField& f) {
    if (f.hullWord == kNoHullWord) return f.limit;
    // The hull's word is unsigned and the limit is signed: without the cap, 40000 would turn into
    // a negative limit.
    return int16_t(std::min<uint16_t>(spectables::hullWord(ship.hullType, f.hullWord), 32767));
}

void setAllRedraw() {
    for (bool& flag : shipEditor.valueRedraw) flag = true;
}

// The caller goes on writing values after a name, so the pen's colour is saved and put back.
void writeName(int16_t row, const std::string& name) {
    screen::pushColours();
    screen::pen.foreColour = 6;
    screen::writeText(254, row, name);
    screen::popColours();
}

// The engine, beam and torpedo fields: 0 or Esc in the list keeps the old value;
// the result becomes the next new ship's starting value.
void editTypeField(ShipRecord& ship, int16_t field) {
    const ShipField& f = Fields[field];
    uint16_t& value = ship.*f.member;
    uint16_t old = value;
    editNumber(184, input.fieldRowY[field], value, f.limit);
    if (input.lastKey == key::kF5) value = f.pick();
    if (value == 0) value = old;
    // Merely passing through the field sets the default, even if the value is unchanged: with
    // engine 7 and default 9, the default becomes 7. Esc on the form does not undo it.
    battle::newShipDefaults.*f.defaultMember = value;
}

// Sends the field to the editor for its kind. Each one leaves the key that ended it in
// input.lastKey, from which editShip decides where to go next.
void editField(ShipRecord& ship, int16_t field) {
    const ShipField& f = Fields[field];
    switch (f.edit) {
        case Edit::Race:
            editRaceField(field, ship.*f.member);
            break;
        case Edit::ShipId:
            editShipIdField(ship);
            break;
        case Edit::FriendlyCode: {
            std::string code = battle::shortTextValue(ship.friendlyCode);
            editLine(code, 184, input.fieldRowY[field], 3, true);
            battle::setShortText(ship.friendlyCode, code);
            break;
        }
        case Edit::Hull:
            editHullField(ship);
            break;
        case Edit::Type:
            editTypeField(ship, field);
            break;
        case Edit::Count:
            // The limit is worked out anew for each edit, so a hull changed a moment ago already
            // bounds the count. A hull whose word is 0 lets only 0 be stored.
            editNumber(184, input.fieldRowY[field], ship.*f.member, countLimit(ship, f));
            break;
    }
}

}  // namespace

// Draws the marked fields and clears their marks, so a second call draws nothing until something
// is marked again. Numbers are drawn in the pen colour the caller has set, and the rows must
// already be in input.fieldRowY.
void showShipValues(const ShipRecord& ship) {
    for (int16_t k = 1; k <= kFields; ++k) {
        if (!shipEditor.valueRedraw[k]) continue;
        shipEditor.valueRedraw[k] = false;
        const ShipField& f = Fields[k];
        const int16_t row = input.fieldRowY[k];
        const std::string text =
            f.member ? std::to_string(ship.*f.member) : battle::shortTextValue(ship.friendlyCode);
        // The blanks remove old digits, as when 300 becomes 40.
        screen::writeText(184, row, text + "   ");
        // The friendly code has a null member but no name function either, so this test also keeps
        // the null member from being used.
        if (f.name) writeName(row, f.name(ship.*f.member));
    }
}

void editHullField(battle::ShipRecord& ship) {
    // A copy is edited so that the ship's old hull is still there to compare with.
    uint16_t h = ship.hullType;
    editNumber(184, input.fieldRowY[4], h, Fields[4].limit);
    if (input.lastKey == key::kF5) h = pickHull(ship.owner);
    // 0 means no choice. The same hull must return early too, because fitting it again would
    // overwrite values set by hand: a crew of 99 would go back to the hull's 300.
    if (h == 0 || h == ship.hullType) return;
    battle::newShipDefaults.hullType = h;
    battle::fitShipToHull(ship, h);
    // Fitting the hull rewrites crew, beams, tubes and other fields, so more than this field's own
    // value is out of date on the screen.
    setAllRedraw();
}

void editEngineField(ShipRecord& ship) {
    editTypeField(ship, 5);
}

void editBeamTypeField(ShipRecord& ship) {
    editTypeField(ship, 6);
}

void editTorpTypeField(ShipRecord& ship) {
    editTypeField(ship, 8);
}

void editShipIdField(battle::ShipRecord& ship) {
    uint16_t old = ship.shipId;
    editNumber(184, input.fieldRowY[2], ship.shipId, Fields[2].limit);
    // The check runs even if the id was not changed. The roster must therefore not hold the edited
    // ship's own id, which is why reviewShip sets its slot to 0 beforehand.
    if (!battle::shipIdIsFree(ship.shipId)) {
        ship.shipId = old;
        beep();
    }
}

// Each round draws the marked values, shows the field's prompt, edits that one field and steps by
// the key that ended it. Edits go straight into the given ship, so a caller that wants Esc to drop
// them passes a copy, then reads input.lastKey to learn how the form ended.
void editShip(battle::ShipRecord& ship) {
    screen::clearScreen();
    screen::drawFrame(battle::settingsStatusLines());
    screen::pen.foreColour = 7;
    for (int16_t k = 1; k <= kFields; ++k) {
        // The 13 rows run from 40 to 232, above the prompt and hint lines.
        input.fieldRowY[k] = int16_t(40 + 16 * (k - 1));
        screen::writeText(12, input.fieldRowY[k], Fields[k].label);
    }
    setAllRedraw();
    showEditorKeys(80, kKeysY);
    int16_t field = 1;
    do {
        screen::pen.foreColour = screen::kFrameColour;
        showShipValues(ship);
        screen::pen.foreColour = 10;
        // 56 is the length of the longest prompt, so each one covers the one before it.
        screen::writeText(80, kPromptY, battle::padded(Fields[field].prompt, 56));
        // The 26 blanks are exactly as long as the hint they wipe out.
        screen::writeText(
            80, kHintY,
            Fields[field].offersList() ? "Hit F5 to select from list" : std::string(26, ' '));
        screen::pen.foreColour = screen::kFrameColour;
        editField(ship, field);
        // Marked whatever the edit did, since the editor may have kept, cut down or restored the
        // value after the user typed something else.
        shipEditor.valueRedraw[field] = true;
        if (input.lastKey == key::kF5 && Fields[field].offersList()) {
            // The list's panel covered the names and the key help: draw them again.
            setAllRedraw();
            showEditorKeys(80, kKeysY);
        }
        if (input.lastKey == key::kEnter || input.lastKey == key::kDown)
            nextField(field, kFields);
        else if (input.lastKey == key::kUp)
            prevField(field, kFields);
    } while (input.lastKey != key::kEsc && input.lastKey != key::kF10);
    if (input.lastKey == key::kF10) {
        // pickShipName returns the name followed by 38 blanks, so it is cut to the record's 20
        // characters.
        battle::setShipName(ship, pickShipName().substr(0, 20));
        // Applied only on acceptance: a damage figure typed and then corrected on the form does
        // not reduce the ship's other values.
        battle::applyDamageLimits(ship);
    }
}

}  // namespace editors
