// Setting up a battle as a player does it: koven driven headless by a key script that
// adds, reviews and deletes ships, sets the planet and the starbase and saves; the
// battle file must then hold exactly what those keys made. Screenshots of the ship
// editor, the hull list and the log viewer are checked against text drawn from the
// character ROM.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace {

using testsupport::Image;
using testsupport::textMismatches;

const uint32_t kBlack = 0;
const uint32_t kColour1 = testsupport::screenColour(1);  // also what colour 17 shows
const uint32_t kColour3 = testsupport::screenColour(3);
const uint32_t kColour6 = testsupport::screenColour(6);
const uint32_t kColour7 = testsupport::screenColour(7);
const uint32_t kColour9 = testsupport::screenColour(9);
const uint32_t kColour10 = testsupport::screenColour(10);
const uint32_t kColour11 = testsupport::screenColour(11);
const uint32_t kColour14 = testsupport::screenColour(14);

uint16_t word(const std::string& bytes, size_t at) {
    return uint16_t(uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8);
}

// One hull record of the hullspec.dat that koven-gamedata wrote.
struct Hull {
    std::string name;  // 30 characters
    uint16_t words[15];
    uint16_t picture() const { return words[0]; }
    uint16_t crew() const { return words[6]; }
    uint16_t level() const { return words[9]; }
    uint16_t cargoHold() const { return words[10]; }
    uint16_t fighterBays() const { return words[11]; }
    uint16_t torpTubes() const { return words[12]; }
    uint16_t beams() const { return words[13]; }
};

Hull readHull(const std::string& hullspec, int n) {
    Hull h{};
    size_t at = 60 * size_t(n - 1);
    h.name = hullspec.substr(at, 30);
    for (int k = 0; k < 15; ++k) h.words[k] = word(hullspec, at + 30 + 2 * size_t(k));
    return h;
}

// The race 1 hull list for the tables koven-gamedata writes, as a player must see
// it: unarmed hulls, then beams only, then torpedo ships, then carriers; by level
// within a group, then by hull number.
const std::vector<int> kFedHullList = {13, 16, 17, 18, 1,  2,  19, 104, 3, 105,
                                       4,  5,  6,  7,  20, 10, 11, 8,   9, 12};

uint32_t groupColour(const Hull& h) {
    if (h.fighterBays() > 0) return kColour14;
    if (h.torpTubes() > 0) return kColour10;
    if (h.beams() > 0) return kColour3;
    return kColour9;
}

std::string capitalised(std::string name) {
    for (size_t i = 1; i < name.size(); ++i)
        if (name[i] >= 'A' && name[i] <= 'Z') name[i] = char(name[i] - 'A' + 'a');
    return name;
}

// The position in the race 1 hull list that the script picks with Down keys.
constexpr int kPickedListRow = 18;

// Three ships of two races (one hull from the list), a review that changes an id, a
// deletion, the planet, the starbase, the save.
std::string setupScript() {
    std::string downs;
    for (int i = 0; i < kPickedListRow; ++i) downs += " Down";
    return R"(
# Ship A: Lizard, hull 25 typed, damage 65 so the damage limits cut it down.
Enter
Del Del Del Del "2" Enter     # race
Enter Enter                   # id 1, code 1
Del Del Del Del "25" Enter    # hull
Del Del Del Del "5" Enter     # engine
Enter Enter Enter Enter       # beam type, beams, torpedo type, tubes
Del Del Del Del "100" Enter   # torpedoes in the hold
Del Del Del Del "80" Enter    # shield
Del Del Del Del "65"          # damage
shot:editor
F10
# Ship B: Fed, code x7q, hull from the list, damage 15.
Enter
Del Del Del Del "1" Enter
Enter
Del "x7q" Enter
F5 Enter shot:hulls
)" + downs +
           R"( Enter
Enter Enter Enter Enter Enter Enter Enter Enter
Del Del Del Del "15" F10
# Ship C: everything as offered (Fed, the hull just chosen).
Enter F10
# Menu order now: C (code 3), B (code x7q), A. Review A, give it id 42.
Down Down Enter Down Down Enter
Enter Del Del Del Del "42" Enter F10
# The list padded every code, so the order is by id: B, C, A. Delete C.
Down Enter Down Enter
# Planet: Bird Men, 250 defence units, code pq9.
Down Down Down Enter
Del Del Del Del "3" Enter Del Del Del Del "250" Enter "pq9" F10
# Starbase: tech 7, 45 fighters, defence 150.
Down Down Down Down Enter
Del Del Del Del "7" Enter Del Del Del Del "45" Enter Del Del Del Del "150" F10
# Save, then leave.
Down Down Down Down Down Enter
Esc
)";
}

class SetupBattleTest : public ::testing::Test {
  protected:
    testsupport::TempDir dir;
    std::string hullspec;

    void SetUp() override {
        auto g = testsupport::run(testsupport::binDir() + "/koven-gamedata", {dir.path()}, "");
        ASSERT_EQ(g.exitCode, 0) << g.err;
        hullspec = testsupport::readFile(dir.file("hullspec.dat"));
        ASSERT_EQ(hullspec.size(), 105u * 60u);
    }

    testsupport::RunResult runKoven(const std::string& directory, const std::string& keys) {
        testsupport::writeFile(directory + "/setup.keys", keys);
        return testsupport::run(testsupport::binDir() + "/koven",
                                {"--headless", "--seed", "7", "--clock", "1000", "--keys",
                                 "setup.keys", "--shots", "."},
                                directory);
    }

    Image shot(const std::string& name) {
        Image image;
        EXPECT_TRUE(testsupport::readPng(dir.file(name + ".png"), image)) << name;
        EXPECT_EQ(image.width, 640);
        EXPECT_EQ(image.height, 480);
        return image;
    }
};

struct ExpectedShip {
    const char* label;
    std::string friendlyCode;  // as stored, padding included
    uint16_t owner, shipId, hullType, engineType, beamType, torpType;
    uint16_t shield, damage, torpFighterCount;
    const char* name;  // what the name pool gives at seed 7
};

TEST_F(SetupBattleTest, SavedBattleHoldsWhatTheKeysMade) {
    auto r = runKoven(dir.path(), setupScript());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string sav = testsupport::readFile(dir.file("koven.sav"));
    ASSERT_EQ(sav.size(), 2716u);
    EXPECT_EQ(word(sav, 0), 2);  // three added, one deleted

    const int pickedHull = kFedHullList[kPickedListRow];
    // Damage 15 must cut this hull's bays for the limits to show; the data has it.
    ASSERT_GT(readHull(hullspec, pickedHull).fighterBays(), 8);

    // Sorted by owner: B (Fed) first, then A (Lizard), which kept the padded code the
    // pick list gave it, and the id typed at review.
    const ExpectedShip expected[] = {
        {"ship B", "x7q", 1, 2, uint16_t(pickedHull), 5, 10, 10, 85, 15,
         readHull(hullspec, pickedHull).cargoHold(), "Albatross"},
        {"ship A", "1  ", 2, 42, 25, 5, 10, 10, 35, 65, 100, "Dauntless"},
    };
    std::set<std::string> namesGiven;
    for (int i = 0; i < 2; ++i) {
        const ExpectedShip& e = expected[i];
        SCOPED_TRACE(e.label);
        const size_t at = 2 + 54 * size_t(i);
        std::string s = sav.substr(at, 54);
        ASSERT_LE(uint8_t(s[0]), 3);
        EXPECT_EQ(s.substr(1, uint8_t(s[0])), e.friendlyCode);
        EXPECT_EQ(int16_t(word(s, 4)), 1000);  // no code above is a number any more
        EXPECT_EQ(word(s, 6), e.shield);
        EXPECT_EQ(word(s, 8), e.engineType);
        EXPECT_EQ(word(s, 10), e.hullType);
        std::string name = s.substr(12, 20);
        std::string trimmed = name.substr(0, name.find_last_not_of(' ') + 1);
        EXPECT_EQ(trimmed, e.name);
        EXPECT_EQ(name, trimmed + std::string(20 - trimmed.size(), ' '));
        namesGiven.insert(trimmed);
        EXPECT_EQ(word(s, 32), e.damage);
        EXPECT_EQ(word(s, 36), e.shipId);
        EXPECT_EQ(word(s, 38), e.owner);
        EXPECT_EQ(word(s, 42), e.beamType);
        EXPECT_EQ(word(s, 48), e.torpType);
        EXPECT_EQ(word(s, 50), e.torpFighterCount);
        // Hull-derived values, then the damage limits: 10 - (damage + 5) div 10.
        Hull h = readHull(hullspec, e.hullType);
        const uint16_t limit = uint16_t(10 - (e.damage + 5) / 10);
        EXPECT_EQ(word(s, 34), h.crew());
        EXPECT_EQ(word(s, 40), h.picture());
        EXPECT_EQ(word(s, 44), std::min(h.beams(), limit));
        EXPECT_EQ(word(s, 46), std::min(h.fighterBays(), limit));
        EXPECT_EQ(word(s, 52), std::min(h.torpTubes(), limit));
    }
    EXPECT_EQ(namesGiven.size(), 2u);  // no name comes back within 20 accepts
    for (int slot = 3; slot <= 50; ++slot)
        EXPECT_EQ(sav.substr(2 + 54 * size_t(slot - 1), 54), std::string(54, '\xff'))
            << "slot " << slot;

    const std::string planet = sav.substr(2 + 54 * 50, 8);
    EXPECT_EQ(planet.substr(0, 4), std::string("\x03pq9"));
    EXPECT_EQ(word(planet, 4), 3);
    EXPECT_EQ(word(planet, 6), 250);
    const std::string base = sav.substr(2 + 54 * 50 + 8, 6);
    EXPECT_EQ(word(base, 0), 7);
    EXPECT_EQ(word(base, 2), 45);
    EXPECT_EQ(word(base, 4), 150);

    // The same seed gives the same names, so the same file.
    testsupport::TempDir again;
    auto g = testsupport::run(testsupport::binDir() + "/koven-gamedata", {again.path()}, "");
    ASSERT_EQ(g.exitCode, 0) << g.err;
    auto r2 = runKoven(again.path(), setupScript());
    ASSERT_EQ(r2.exitCode, 0) << r2.err;
    EXPECT_EQ(testsupport::readFile(again.file("koven.sav")), sav);
}

TEST_F(SetupBattleTest, ShipEditorAndHullListOnScreen) {
    auto r = runKoven(dir.path(), setupScript());
    ASSERT_EQ(r.exitCode, 0) << r.err;

    Image editor = shot("editor");
    const char* const labels[13] = {
        "      Race of owner :", "            Ship id :", "Friendly code value :",
        "          Hull type :", "        Engine type :", "          Beam type :",
        "         Beam count :", "          Torp type :", "         Torp count :",
        " Torp/Fighter count :", "    Shield strength :", "             Damage :",
        "               Crew :"};
    for (int k = 0; k < 13; ++k)
        EXPECT_EQ(textMismatches(editor, 12, 40 + 16 * k, labels[k], kColour7, kBlack), 0)
            << labels[k];
    // Values at x 184 and names at x 254 on the field rows (the crew row is left out:
    // the damage field's cursor line may stand on its top row).
    struct Cell {
        int x, row;
        std::string text;
        uint32_t fore;
    };
    const std::string hull25 = readHull(hullspec, 25).name;
    const Cell cells[] = {
        {184, 40, "2   ", kColour1},
        {254, 40, "Lizard", kColour6},
        {184, 56, "1   ", kColour1},
        {184, 72, "1   ", kColour1},
        {184, 88, "25   ", kColour1},
        {254, 88, hull25, kColour6},
        {184, 136, "5   ", kColour1},
        {184, 152, "10   ", kColour1},
        {184, 168, "3   ", kColour1},
        {184, 184, "100   ", kColour1},
        {184, 200, "80   ", kColour1},
        {184, 216, "65", kColour1},
        {80, 278, "Enter the current ship damage", kColour10},
        {80, 318, "Up and Down Arrows to change field", kColour1},
        {80, 366, "<Esc> - Quit with no save", kColour1},
    };
    for (const Cell& c : cells)
        EXPECT_EQ(textMismatches(editor, c.x, c.row, c.text, c.fore, kBlack), 0)
            << c.text << " at (" << c.x << ", " << c.row << ")";

    // The hull list of race 1: 20 capitalised names in the panel at the right, by
    // group colour, the first one highlighted.
    Image hulls = shot("hulls");
    const std::vector<int>& order = kFedHullList;
    ASSERT_EQ(order.size(), 20u);
    const int textX = 639 - 8 * 30 - 30 + 5;
    for (int i = 0; i < 20; ++i) {
        Hull h = readHull(hullspec, order[size_t(i)]);
        std::string text = capitalised(h.name);
        uint32_t c = groupColour(h);
        int bad = i == 0 ? textMismatches(hulls, textX, 60, text, kBlack, c)
                         : textMismatches(hulls, textX, 60 + 16 * i, text, c, kBlack);
        EXPECT_EQ(bad, 0) << "row " << i << ": " << text;
    }
    EXPECT_EQ(textMismatches(hulls, 80, 294, "Hit F5 to select from list", kColour10, kBlack), 0);
}

// A battle log with a description line longer than a row and an engagement longer
// than a page.
std::string sampleLog() {
    const std::string sep(75, '=');
    const std::string vs = std::string(30, '=') + "  vs " + std::string(40, '=');
    const std::string outcome = std::string(30, '=') + " The outcome " + std::string(32, '=');
    const std::string status =
        std::string(20, '=') + " Status after battle " + std::string(34, '=');
    std::vector<std::string> lines = {
        sep,
        ("Ark Royal a KESTREL LIGHT ESCORT Owned by The Feds 3 STARFIRE BEAM            "
         "2 SUNBURST TORPEDO      with 40 torpedos Starting damage : 0   Starting shield : 100"),
        vs,
        "Repulse a SKINK FAST ESCORT Owned by The Lizards Starting damage : 0",
        outcome,
        "Ark Royal has destroyed Repulse",
        status,
        "Ark Royal           It had 31 torpedoes remaining",
        "-EOF-",
        sep,
        "Courageous a BASTION STRIKE CARRIER Owned by The Feds",
        vs,
        "Swordfish a IGUANA HEAVY DESTROYER Owned by The Lizards",
        outcome,
        "Swordfish was captured by Courageous",
        status,
    };
    for (int i = 1; i <= 30; ++i) lines.push_back("Status line " + std::to_string(i));
    lines.push_back("-EOF-");
    std::string log;
    for (auto& l : lines) log += l + "\r\n";
    return log;
}

TEST_F(SetupBattleTest, LogViewerWrapsLongLinesAndContinuesLongEngagements) {
    testsupport::writeFile(dir.file("koven.log"), sampleLog());
    // With a log and no ships: add, planet, starbase, view log, ...
    auto r = runKoven(dir.path(),
                      "Down Down Down Enter shot:page1 Space shot:page2 Space shot:page3 "
                      "Space shot:menu Esc");
    ASSERT_EQ(r.exitCode, 0) << r.err;

    Image page1 = shot("page1");
    EXPECT_EQ(textMismatches(page1, 8, 10, std::string(75, '='), kColour6, kBlack), 0);
    // At most 78 characters to a row (the frame stays clear), broken at a blank near
    // the end, the rest on rows below indented by two.
    EXPECT_EQ(textMismatches(page1, 8, 26,
                             "Ark Royal a KESTREL LIGHT ESCORT Owned by The Feds 3 STARFIRE BEAM",
                             kColour6, kBlack),
              0);
    EXPECT_EQ(textMismatches(page1, 8, 42,
                             "  2 SUNBURST TORPEDO      with 40 torpedos Starting damage : 0   "
                             "Starting",
                             kColour6, kBlack),
              0);
    EXPECT_EQ(textMismatches(page1, 8, 58, "  shield : 100", kColour6, kBlack), 0);
    // Nothing of the text reaches the frame's right edge.
    for (int row = 10; row < 458; ++row) EXPECT_EQ(page1.at(636, row), kBlack) << "row " << row;
    EXPECT_EQ(textMismatches(page1, 8, 74, std::string(30, '=') + "  vs", kColour6, kBlack), 0);
    EXPECT_EQ(textMismatches(page1, 10, 460, "Any key to continue", kColour11, kBlack), 0);

    // The long engagement: 7 lines before the status lines, so 21 of them fit on the
    // first page (rows 10 to 442) and the other 9 follow on a page of their own.
    Image page2 = shot("page2");
    EXPECT_EQ(textMismatches(page2, 8, 26, "Courageous a BASTION STRIKE CARRIER Owned by The Feds",
                             kColour6, kBlack),
              0);
    EXPECT_EQ(textMismatches(page2, 8, 442, "Status line 21", kColour6, kBlack), 0);
    Image page3 = shot("page3");
    EXPECT_EQ(textMismatches(page3, 8, 10, "Status line 22", kColour6, kBlack), 0);
    EXPECT_EQ(textMismatches(page3, 8, 138, "Status line 30", kColour6, kBlack), 0);
    EXPECT_EQ(textMismatches(page3, 8, 154, std::string(20, ' '), kColour6, kBlack), 0);
    EXPECT_EQ(textMismatches(page3, 10, 460, "Any key to continue", kColour11, kBlack), 0);
    // Back at the main menu after the last page.
    EXPECT_EQ(textMismatches(shot("menu"), 40, 410, "Feds scotty bonus is off", kColour10, kBlack),
              0);
}

}  // namespace
