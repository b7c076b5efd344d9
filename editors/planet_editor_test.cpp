/*
 * Drives the planet and starbase forms with queued keys and then checks the battle records and the
 * key that closed the form. Since the forms write straight into the records, results are read
 * there after either Esc or F10.
 */
#include "editors/planet_editor.h"

#include <gtest/gtest.h>

#include "editors/editor_test_fixture.h"

using namespace editortest;

namespace {

// 900 is over the limit and loses its last digit, which leaves 90.
TEST_F(EditorTest, PlanetEditorCutsNumbersDownAndKeepsThemOnEsc) {
    ts::queueKeys(keys({{kDown}, retype("900"), {kEsc}}));
    editors::editPlanet();
    EXPECT_EQ(battle::planet.defenceUnits, 90);
    EXPECT_EQ(editors::input.lastKey, editors::key::kEsc);
}

TEST_F(EditorTest, PlanetOwnerBecomesTheNextShipsOwner) {
    ts::queueKeys(keys({retype("4"), {kEnter}, {kDown}, ts::typed("ab"), {kF10}}));
    editors::editPlanet();
    EXPECT_EQ(battle::planet.owner, 4);
    EXPECT_EQ(battle::newShipDefaults.owner, 4);
    EXPECT_EQ(battle::shortTextValue(battle::planet.friendlyCode), "ab");
    EXPECT_EQ(editors::input.lastKey, editors::key::kF10);
}

// Both ways of giving no race are tried: typing 0, then opening the list with F5 and leaving it
// with Esc. The last Esc closes the form.
TEST_F(EditorTest, PlanetOwnerZeroKeepsTheOwner) {
    battle::planet.owner = 6;
    ts::queueKeys(keys({retype("0"), {kEnter}, {kUp}, {kF5, kEsc}, {kEsc}}));
    editors::editPlanet();
    EXPECT_EQ(battle::planet.owner, 6);
}

// Enter on field 3 wraps to field 1 and Up wraps back to field 3, where 150 replaces what 250
// left.
TEST_F(EditorTest, StarbaseEditorCutsNumbersDown) {
    ts::queueKeys(keys({retype("12"),
                        {kEnter},
                        retype("75"),
                        {kEnter},
                        retype("250"),
                        {kEnter},
                        {kUp},
                        retype("150"),
                        {kEsc}}));
    editors::editStarbase();
    EXPECT_EQ(battle::starbase.beamTech, 1);
    EXPECT_EQ(battle::starbase.fighters, 7);
    EXPECT_EQ(battle::starbase.defence, 150);
}

}  // namespace
