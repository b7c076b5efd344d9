/*
 * Drives the input layer through queued keystrokes and checks what comes out: the edited text or
 * number, the key that ended the edit, the beeps and the pixels left on the screen. Two
 * table-driven suites cover the line editor and the bounded number field; single tests cover field
 * stepping, the race field and the pick lists. Each test starts from the fixture's fresh state,
 * with insert mode on and an empty key queue. Keys must be queued before the call under test,
 * since that call reads them until an ending key or a menu choice returns control.
 */
#include "editors/input.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "editors/editor_test_fixture.h"
#include "screen/menu.h"
#include "tests/support/testsupport.h"

using namespace editortest;
using editors::editLine;
using editors::editNumber;

namespace {

// One run of editLine: the starting text and mode, the keys fed in, and the expected text, number
// of 1000 Hz tones and ending key.
struct LineCase {
    const char* name;
    std::string start;
    int16_t maxLength;
    bool allowText;
    bool insert;
    std::vector<uint16_t> keys;
    std::string result;
    int beeps;
    uint8_t endKey;
};

class EditLineTest : public EditorTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(EditLineTest, KeysActAsTheirTableSays) {
    const LineCase& c = GetParam();
    // Set explicitly because the fixture's reset leaves insert mode on, and the overwrite cases
    // need it off.
    editors::input.insertMode = c.insert;
    ts::queueKeys(c.keys);
    std::string text = c.start;
    editLine(text, 184, 40, c.maxLength, c.allowText);
    EXPECT_EQ(text, c.result);
    EXPECT_EQ(beeps(), c.beeps);
    EXPECT_EQ(editors::input.lastKey, c.endKey);
    // An empty queue shows that the edit ended on the last key and not on an earlier one.
    EXPECT_EQ(ts::keysLeft(), 0u);
}

namespace ek = editors::key;

// Some cases worth tracing: in FullTextInsertBeepsAnywhere x, y and z are refused at the start,
// middle and end, giving three beeps. In SpaceBetweenDigitsRestarts Enter is refused on "1 2" and
// the caret returns to the front, so 9 gives "91 2", which Esc then lets through.
// EmptyEnterRestarts works the same way from an emptied field. The final lambda supplies the test
// names, which must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Keys, EditLineTest,
    ::testing::Values(
        LineCase{"TypingAtMaxLengthInsert", "", 3, true, true, keys({ts::typed("abcd"), {kEnter}}),
                 "abc", 1, ek::kEnter},
        LineCase{"TypingAtMaxLengthOverwrite", "", 3, true, false,
                 keys({ts::typed("abcd"), {kEnter}}), "abc", 1, ek::kEnter},
        LineCase{"FullTextInsertBeepsAnywhere",
                 "abc",
                 3,
                 true,
                 true,
                 {K('x'), kRight, K('y'), kEnd, K('z'), kEnter},
                 "abc",
                 3,
                 ek::kEnter},
        LineCase{"OverwriteReplaces",
                 "abc",
                 3,
                 true,
                 false,
                 {kRight, K('x'), kEnter},
                 "axc",
                 0,
                 ek::kEnter},
        LineCase{
            "InsertInMiddle", "ac", 5, true, true, {kRight, K('b'), kEnter}, "abc", 0, ek::kEnter},
        LineCase{"BackspaceAtStartBeeps",
                 "abc",
                 3,
                 true,
                 true,
                 {kBackspace, kEnter},
                 "abc",
                 1,
                 ek::kEnter},
        LineCase{"BackspaceDeletesBefore",
                 "abc",
                 3,
                 true,
                 true,
                 {kEnd, kBackspace, kEnter},
                 "ab",
                 0,
                 ek::kEnter},
        LineCase{"LeftAtStartBeeps", "abc", 3, true, true, {kLeft, kEnter}, "abc", 1, ek::kEnter},
        LineCase{"RightAtEndBeeps",
                 "ab",
                 3,
                 true,
                 true,
                 {kRight, kRight, kRight, kEnter},
                 "ab",
                 1,
                 ek::kEnter},
        LineCase{
            "DelAtEndDoesNothing", "ab", 3, true, true, {kEnd, kDel, kEnter}, "ab", 0, ek::kEnter},
        LineCase{
            "DelUnderCursor", "abc", 3, true, true, {kRight, kDel, kEnter}, "ac", 0, ek::kEnter},
        LineCase{"HomeAndEnd",
                 "bc",
                 5,
                 true,
                 true,
                 {kEnd, K('d'), kHome, K('a'), kEnter},
                 "abcd",
                 0,
                 ek::kEnter},
        LineCase{"LetterRefusedInNumberMode", "", 4, false, true,
                 keys({ts::typed("1a2"), {kEnter}}), "12", 1, ek::kEnter},
        LineCase{"UnknownKeyBeeps",
                 "ab",
                 3,
                 true,
                 true,
                 {K(1), ts::extendedKey(0x3a), kEnter},
                 "ab",
                 2,
                 ek::kEnter},
        LineCase{"EscKeepsTextAsLeft", "ab", 3, true, true, {K('x'), kEsc}, "xab", 0, ek::kEsc},
        LineCase{"TabEnds", "ab", 3, true, true, {kTab}, "ab", 0, ek::kTab},
        LineCase{"ShiftTabEnds", "ab", 3, true, true, {kShiftTab}, "ab", 0, ek::kShiftTab},
        LineCase{"PgUpEnds", "ab", 3, true, true, {kPgUp}, "ab", 0, ek::kPgUp},
        LineCase{"PgDnEnds", "ab", 3, true, true, {kPgDn}, "ab", 0, ek::kPgDn},
        LineCase{"F1Ends", "ab", 3, true, true, {kF1}, "ab", 0, ek::kF1},
        LineCase{"F10Ends", "ab", 3, true, true, {kF10}, "ab", 0, ek::kF10},
        LineCase{"UpEnds", "ab", 3, true, true, {kUp}, "ab", 0, ek::kUp},
        // The number check.
        LineCase{"SpaceBetweenDigitsRestarts", "", 4, false, true,
                 keys({ts::typed("1 2"), {kEnter}, ts::typed("9"), {kEsc}}), "91 2", 0, ek::kEsc},
        LineCase{"TrailingSpacesDropped", "", 4, false, true, keys({ts::typed("12  "), {kEnter}}),
                 "12", 0, ek::kEnter},
        LineCase{"LeadingSpacesKept", "", 4, false, true, keys({ts::typed("  7"), {kEnter}}), "  7",
                 0, ek::kEnter},
        LineCase{"EmptyEnterRestarts",
                 "5",
                 4,
                 false,
                 true,
                 {kDel, kEnter, K('3'), kEnter},
                 "3",
                 0,
                 ek::kEnter},
        LineCase{"EmptyDownEnds", "5", 4, false, true, {kDel, kDown}, "", 0, ek::kDown},
        LineCase{"SpacesEscEnds", "", 4, false, true, keys({ts::typed("  "), {kEsc}}), "  ", 0,
                 ek::kEsc}),
    [](const auto& info) { return std::string(info.param.name); });

// The log holds one entry for the tone and one of 0 Hz for its end. Their distance on the virtual
// clock must be at least 300 ms, here in nanoseconds.
TEST_F(EditorTest, BeepIsOneThousandHertzThenSilence) {
    editors::beep();
    const auto& log = platform::pc::toneLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].hz, 1000u);
    EXPECT_EQ(log[1].hz, 0u);
    EXPECT_GE(log[1].virtualNs - log[0].virtualNs, 300'000'000u);
}

// The outer two keys take the ASCII path through readKeyCode, the inner two the extended path.
TEST_F(EditorTest, ReadKeyCodeGivesExtendedKeysPlus128) {
    ts::queueKeys({K('a'), kDown, kF10, kEnter});
    EXPECT_EQ(editors::readKeyCode(), 'a');
    EXPECT_EQ(editors::readKeyCode(), editors::key::kDown);
    EXPECT_EQ(editors::readKeyCode(), editors::key::kF10);
    EXPECT_EQ(editors::readKeyCode(), editors::key::kEnter);
}

// One run of editNumber: the value before, the upper limit, the keys and the value stored.
struct NumberCase {
    uint16_t start;
    int16_t limit;
    std::vector<uint16_t> keys;
    uint16_t result;
};

class EditNumberTest : public EditorTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(EditNumberTest, StoresTheBoundedValue) {
    const NumberCase& c = GetParam();
    ts::queueKeys(c.keys);
    uint16_t value = c.start;
    editNumber(184, 40, value, c.limit);
    EXPECT_EQ(value, c.result);
}

// Values over the limit lose digits from the right: 50 with limit 11 gives 5, and 65535 with limit
// 800 goes through 6553 to 655. A lone digit drops to the limit itself, as 9 does with limit 5.
// "0500" is 500 and fits. Of "12345" the fifth digit is refused at the 4-character bound. Deleting
// 42 and leaving with Down stores 0.
INSTANTIATE_TEST_SUITE_P(
    Bounds, EditNumberTest,
    ::testing::Values(NumberCase{0, 11, keys({retype("50"), {kEnter}}), 5},
                      NumberCase{0, 0, keys({retype("7"), {kEnter}}), 0},
                      NumberCase{0, 500, keys({retype("0500"), {kEnter}}), 500},
                      NumberCase{0, 105, keys({retype("250"), {kEnter}}), 25},
                      NumberCase{0, 5, keys({retype("9"), {kEnter}}), 5},
                      NumberCase{0, 5, keys({retype("  9"), {kEnter}}), 5},
                      NumberCase{42, 100, {kEnter}, 42},
                      NumberCase{42, 100, {kDel, kDel, kDown}, 0},
                      NumberCase{0, 9999, keys({retype("12345"), {kEnter}}), 1234},
                      NumberCase{65535, 800, {kEnter}, 655}),
    [](const auto& info) {
        // Two cases both read "from 0 limit 5 gives 5", so the index is passed along to tell them
        // apart.
        return ts::caseName("from " + std::to_string(info.param.start) + " limit " +
                                std::to_string(info.param.limit) + " gives " +
                                std::to_string(info.param.result),
                            info.index);
    });

// The first edit only switches to overwrite; the later ones show that the mode outlives the call
// and the change from a text field to a number field.
TEST_F(EditorTest, InsertModeLastsAcrossFields) {
    ts::queueKeys({kIns, kEnter});
    std::string text = "abc";
    editLine(text, 184, 40, 3, true);
    EXPECT_FALSE(editors::input.insertMode);
    // Overwrite in the next field: 9 over 123 gives 923 (insert would give 9123).
    ts::queueKeys({K('9'), kEnter});
    uint16_t value = 123;
    editNumber(184, 56, value, 9999);
    EXPECT_EQ(value, 923);
    // Ins switches back to insert, so 9 goes in front of 923 and gives 9923, still within 4
    // characters and the limit.
    ts::queueKeys({kIns, K('9'), kEnter});
    editNumber(184, 56, value, 9999);
    EXPECT_TRUE(editors::input.insertMode);
    EXPECT_EQ(value, 9923);
}

TEST_F(EditorTest, FieldSteppingWrapsAtBothEnds) {
    struct Step {
        int16_t from, count;
        bool forward;
        int16_t to;
    };
    // Both directions are tried at the wrapping end and in the middle, and the wrap again with a
    // count of 3, so that it cannot depend on the 13 fields of the ship form.
    for (Step s : {Step{13, 13, true, 1}, Step{5, 13, true, 6}, Step{1, 13, false, 13},
                   Step{5, 13, false, 4}, Step{3, 3, true, 1}, Step{1, 3, false, 3}}) {
        int16_t field = s.from;
        if (s.forward)
            editors::nextField(field, s.count);
        else
            editors::prevField(field, s.count);
        EXPECT_EQ(field, s.to) << s.from << (s.forward ? " next" : " prev");
    }
}

TEST_F(EditorTest, RaceFieldKeepsTheOldRaceOnZeroAndOnEsc) {
    struct Case {
        std::vector<uint16_t> keys;
        uint16_t race;
        uint16_t defaultOwner;
    };
    // The list opened by F5 starts on race 1, so four Downs reach race 5. A typed 50 is cut to 5
    // by the limit of 11.
    for (const Case& c : {Case{{kF5, kEsc}, 3, 1}, Case{keys({retype("0"), {kEnter}}), 3, 1},
                          Case{keys({retype("4"), {kEnter}}), 4, 4},
                          Case{{kF5, kDown, kDown, kDown, kDown, kEnter}, 5, 5},
                          Case{keys({retype("50"), {kEnter}}), 5, 5}}) {
        // The default owner starts at 1, unlike the race of 3, so a write made when the race
        // should be kept would show up.
        battle::newShipDefaults.owner = 1;
        uint16_t race = 3;
        ts::queueKeys(c.keys);
        editors::editRaceField(1, race);
        EXPECT_EQ(race, c.race);
        EXPECT_EQ(battle::newShipDefaults.owner, c.defaultOwner);
        EXPECT_EQ(ts::keysLeft(), 0u);
    }
}

TEST_F(EditorTest, NameTablesHaveTheirWidths) {
    for (int r = 1; r <= 11; ++r) EXPECT_EQ(std::string(editors::kRaceListNames[r]).size(), 30u);
    for (int r = 0; r <= 11; ++r) EXPECT_EQ(std::string(editors::kRaceShortNames[r]).size(), 12u);
    EXPECT_EQ(editors::raceShortName(4), "Fascist     ");
    // 12 is the first number past the table and 65535 the largest possible; both must give entry
    // 0.
    EXPECT_EQ(editors::raceShortName(12), "Unknown     ");
    EXPECT_EQ(editors::raceShortName(65535), "Unknown     ");
}

// Items are numbered from 1, so two Downs from the top give engine 3. Two PgDns must reach the
// last of the ten beams, and Esc must give 0.
TEST_F(EditorTest, PickListsReturnTheNumberOrZero) {
    ts::queueKeys({kDown, kDown, kEnter});
    EXPECT_EQ(editors::pickEngine(), 3);
    ts::queueKeys({kPgDn, kPgDn, kEnter});
    EXPECT_EQ(editors::pickBeam(), 10);
    ts::queueKeys({kEsc});
    EXPECT_EQ(editors::pickTorp(), 0);
    ts::queueKeys({kEnter});
    EXPECT_EQ(editors::pickRace(), 1);
    // A list left filled would mix its items into the next one.
    EXPECT_EQ(screen::menuList.count, 0);
}

// The hull list opens its race list on the given race: Enter there takes that race.
TEST_F(EditorTest, HullListOpensOnTheGivenRace) {
    // The first Enter takes the race the list opened on, the second the top hull of that race.
    ts::queueKeys({kEnter, kEnter});
    EXPECT_EQ(editors::pickHull(1), 2);  // race 1's first unarmed hull
    ts::queueKeys({kEnter, kEnter});
    // Hull 15 stands first in race 11's table row but carries fighters, so the unarmed 14 leads
    // the list.
    EXPECT_EQ(editors::pickHull(11), 14);
    ts::queueKeys({kEnter, kEnter});
    EXPECT_EQ(editors::pickHull(200), 2);  // a race from a damaged file: the first race
    // Any pushed-back Down still waiting here would move the next menu's selection.
    EXPECT_EQ(screen::keyPushBack.count, 0);
    // Leaves at the race list; the next pair of keys accepts the race and leaves at the hull list.
    // Both ways out must return 0.
    ts::queueKeys({kEsc});
    EXPECT_EQ(editors::pickHull(5), 0);
    ts::queueKeys({kEnter, kEsc});
    EXPECT_EQ(editors::pickHull(5), 0);
    EXPECT_EQ(screen::keyPushBack.count, 0);
    EXPECT_EQ(screen::menuList.count, 0);
}

// Race 9: unarmed by level then number, beams, torpedo tubes, carriers; no empty slots.
TEST_F(EditorTest, HullListOfRace9IsOrderedByClassAndLevel) {
    // By order key: 17 to 105 are unarmed at level 0 with 91, 84 at level 3 has 88, 16 and 82 have
    // 67, 85 has 50, 81 has 49 and the carrier 15 has 31. Equal keys fall in order of hull number.
    const std::vector<uint16_t> expected = {17,  18, 78, 79, 80, 83, 104,
                                            105, 84, 16, 82, 85, 81, 15};
    std::vector<uint16_t> seen;
    // A menu shows only its chosen item, so the order is read by picking again and again, one Down
    // further each time.
    for (int down = 0; down < 15; ++down) {
        ts::queueKeys(keys({{kEnter}, repeat(kDown, down), {kEnter}}));
        seen.push_back(editors::pickHull(9));
    }
    std::vector<uint16_t> want = expected;
    want.push_back(15);  // one Down past the last item stays on it
    EXPECT_EQ(seen, want);
}

// Nineteen Downs must just reach the last item and eighteen must not, which pins the length at
// twenty; 25 checks that the selection stops at the end.
TEST_F(EditorTest, HullListOfRace1HasTwentyEntries) {
    auto pick = [](int down) {
        ts::queueKeys(keys({{kEnter}, repeat(kDown, down), {kEnter}}));
        return editors::pickHull(1);
    };
    EXPECT_EQ(pick(19), 1);  // the carrier comes last
    EXPECT_EQ(pick(25), 1);
    EXPECT_NE(pick(18), 1);
}

}  // namespace

namespace {

// The XOR redraw must take every earlier rendering off the screen, and the caret
// must be gone when the edit ends: what stays is the final text alone.
TEST_F(EditorTest, EditLineLeavesOnlyTheFinalTextOnScreen) {
    screen::clearScreen();
    screen::pen.foreColour = 17;
    // "abcd" shrinks to "a", grows to "ax", and the caret steps back onto the x before Enter, so
    // both longer and shorter texts have been drawn and removed.
    ts::queueKeys(keys({{kEnd}, repeat(kBackspace, 3), ts::typed("x"), {kLeft, kEnter}}));
    std::string text = "abcd";
    editLine(text, 184, 40, 4, true);
    ASSERT_EQ(text, "ax");
    // Five cells take in the four characters of the field and the caret's place after the last
    // one; the default 17 rows include the caret's row.
    std::vector<int> edited = cellPixels(184, 40, 5);
    screen::clearScreen();
    screen::writeText(184, 40, "ax");
    std::vector<int> fresh = cellPixels(184, 40, 5);
    // Guards the comparison below, which two blank areas would also satisfy.
    EXPECT_GT(litCount(fresh), 0);
    EXPECT_EQ(edited, fresh);
}

}  // namespace
