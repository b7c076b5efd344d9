// The planet and starbase editors: three fields each on the one battle's records.
#include "editors/planet_editor.h"

#include <string>

#include "battle/records.h"
#include "battle/settings_status.h"
#include "editors/input.h"
#include "screen/draw.h"
#include "screen/frame.h"

namespace editors {

namespace {

constexpr int16_t kPromptY = 118;

// Fields count from 1 while the labels count from 0, so label k - 1 goes to row k. The rows 40, 56
// and 72 are kept in input.fieldRowY, where the editing loops read them back; drawForm must
// therefore run before either loop.
void drawForm(const char* const (&labels)[3]) {
    screen::clearScreen();
    screen::drawFrame(battle::settingsStatusLines());
    screen::pen.foreColour = 7;
    for (int16_t k = 1; k <= 3; ++k) {
        input.fieldRowY[k] = int16_t(40 + 16 * (k - 1));
        screen::writeText(12, input.fieldRowY[k], labels[k - 1]);
    }
    showEditorKeys(80, 158);
}

// Works on the key that ended the last field edit. A key other than Enter, Down and Up leaves the
// number as it is, so the loop edits the same field again.
void stepField(int16_t& field) {
    if (input.lastKey == key::kEnter || input.lastKey == key::kDown)
        nextField(field, 3);
    else if (input.lastKey == key::kUp)
        prevField(field, 3);
}

bool formClosed() {
    return input.lastKey == key::kEsc || input.lastKey == key::kF10;
}

}  // namespace

void editPlanet() {
    static const char* const Labels[3] = {
        "  Race that owns it :", "      Defence units :", "      Friendly code :"};
    static const char* const Prompts[3] = {"Enter the race that owns the planet",
                                           "Enter the number of planet defence units",
                                           "Enter the planets friendly code"};
    drawForm(Labels);
    screen::pen.foreColour = 14;
    screen::writeText(80, 252, "Note if the race is 0 then the planet is not involved");
    // The fields are edited directly in the battle's record, so there is nothing to copy back at
    // the end and Esc takes nothing back.
    battle::PlanetRecord& p = battle::planet;
    int16_t field = 1;
    do {
        screen::pen.foreColour = 10;
        // Padding to 41 characters lets a short prompt wipe out the rest of a longer one.
        screen::writeText(80, kPromptY, battle::padded(Prompts[field - 1], 41));
        screen::pen.foreColour = screen::kFrameColour;
        // The blank covers the old second digit when the value drops from, say, 10 to 9.
        screen::writeText(184, input.fieldRowY[1], std::to_string(p.owner) + " ");
        screen::pushColours();
        screen::pen.foreColour = 6;
        screen::writeText(254, input.fieldRowY[1], raceShortName(p.owner));
        screen::popColours();
        screen::writeText(184, input.fieldRowY[2], std::to_string(p.defenceUnits) + " ");
        if (field == 1) {
            // Besides storing the race here, this makes it the owner that the next new ship starts
            // with.
            editRaceField(1, p.owner);
            if (input.lastKey == key::kF5) showEditorKeys(80, 158);  // under the list's panel
        } else if (field == 2) {
            editNumber(184, input.fieldRowY[2], p.defenceUnits, battle::kMaxPlanetDefence);
        } else {
            // The record's short text is edited as a string of at most three characters and stored
            // back whichever key ended the edit.
            std::string code = battle::shortTextValue(p.friendlyCode);
            editLine(code, 184, input.fieldRowY[3], 3, true);
            battle::setShortText(p.friendlyCode, code);
        }
        stepField(field);
    } while (!formClosed());
}

// Runs the same draw, edit and step loop as editPlanet, but its three fields are all numbers, each
// bounded by its own battle limit.
void editStarbase() {
    static const char* const Labels[3] = {
        "          Beam tech :", "  Starbase fighters :", "   Starbase defence :"};
    static const char* const Prompts[3] = {"Enter the beam tech level of the starbase",
                                           "Enter number of starbase fighters",
                                           "Enter the amount of starbase defence"};
    drawForm(Labels);
    battle::StarbaseRecord& s = battle::starbase;
    int16_t field = 1;
    do {
        screen::pen.foreColour = 10;
        screen::writeText(80, kPromptY, battle::padded(Prompts[field - 1], 41));
        screen::pen.foreColour = screen::kFrameColour;
        screen::writeText(184, input.fieldRowY[1], std::to_string(s.beamTech) + " ");
        screen::writeText(184, input.fieldRowY[2], std::to_string(s.fighters) + " ");
        // Defence can have three digits, so two blanks are needed: going from 150 to 5 leaves two
        // old digits to cover.
        screen::writeText(184, input.fieldRowY[3], std::to_string(s.defence) + "  ");
        if (field == 1)
            editNumber(184, input.fieldRowY[1], s.beamTech, battle::kMaxStarbaseBeamTech);
        else if (field == 2)
            editNumber(184, input.fieldRowY[2], s.fighters, battle::kMaxStarbaseFighters);
        else
            editNumber(184, input.fieldRowY[3], s.defence, battle::kMaxStarbaseDefence);
        stepField(field);
    } while (!formClosed());
}

}  // namespace editors
