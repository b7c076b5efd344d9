/*
 * Builds logs line by line and checks what readLog makes of them against one small battle. Helper
 * functions give the pieces, which are joined into a whole engagement and then turned into text
 * with CR LF, so a case states only what is special about it. The tests go through the outcomes of
 * ship and planet engagements, a captured ship that fights again, and logs that must be refused
 * with a given message. Damage and shield in a description must match what the battle or the
 * engagement before left.
 */
#include "odds/log_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace odds {
namespace {

using Lines = std::vector<std::string>;

// The fixed lines are spelled out here instead of taken from combat/battle_log.h, so a change
// there makes these tests fail.
const std::string kSep(75, '=');
const std::string kVs =
    "==============================  vs ========================================";
const std::string kOutcome =
    "============================== The outcome ================================";
const std::string kShipStatus =
    "==================== Status after battle ==================================";
// The words stand one place further right than in kShipStatus; the reader compares whole lines, so
// one header cannot replace the other.
const std::string kPlanetStatus =
    "===================== Status after battle =================================";

// Pads with blanks, and would cut a longer name: names in the battle, status and outcome lines
// have 20 characters.
std::string name20(std::string s) {
    s.resize(20, ' ');
    return s;
}

// Three ships, Feds against two Fascists, and a planet of race 8 with a starbase.
Battle threeShips() {
    // The code values are equal and the code texts differ: any two ships of different races may be
    // paired, and id 2 comes before id 3 in roster order. No ship is of race 8, so each may attack
    // the planet.
    Battle b;
    b.ships = {
        {1, name20("Alpha"), 1, "SCOUT", "AAA", 1000, 0, 100},
        {2, name20("Bravo"), 4, "FRIGATE", "BBB", 1000, 0, 100},
        {3, name20("Charlie"), 4, "FRIGATE", "CCC", 1000, 0, 100},
    };
    b.planetOwner = 8;
    b.planetCode = "PPP";
    b.hasStarbase = true;
    return b;
}

// The name is given without padding, as a description trims it. One weapon line with its tail of
// three blanks is enough for the reader.
Lines ship(const std::string& name, const std::string& hull, const std::string& race,
           int damage = 0, int shield = 100) {
    return {name + " a " + hull + " Owned by " + race, "3 " + name20("LASER") + "   ",
            "Starting damage : " + std::to_string(damage) +
                "   Starting shield : " + std::to_string(shield)};
}
// The defaults are Alpha's state in threeShips; a second fight must pass what the first one left,
// such as 40 and 0.
Lines alpha(int damage = 0, int shield = 100) {
    return ship("Alpha", "SCOUT", "The Feds", damage, shield);
}
Lines bravo(const std::string& race = "The Fascists") {
    return ship("Bravo", "FRIGATE", race);
}
Lines charlie() {
    return ship("Charlie", "FRIGATE", "The Fascists");
}
// The race name is padded here, unlike in ship, because the planet's description is compared with
// its blanks.
Lines planet() {
    return {name20("Starbase") + "Owned by " + name20("The Evil Empire"), "It had 10 fighters",
            "       4 " + name20("LASER")};
}
Lines status(const std::string& name, int damage, int shield) {
    return {name20(name), "Ending damage : " + std::to_string(damage) +
                              "  Ending shield : " + std::to_string(shield)};
}
// Follows a planet engagement that the ship did not live through.
Lines planetStatus() {
    return {name20("Starbase"), "It had 3 fighters remaining", "       4 " + name20("LASER")};
}

Lines operator+(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The last argument brings its own status header, since a lone survivor on side 2 is written
// without one.
Lines engagement(const Lines& one, const Lines& two, const std::string& outcome,
                 const Lines& after) {
    return Lines{kSep} + one + Lines{kVs} + two + Lines{kOutcome, outcome} + after + Lines{"-EOF-"};
}

std::string text(const Lines& lines) {
    std::string t;
    for (const auto& l : lines) t += l + "\r\n";
    return t;
}

struct Read {
    RunOutcome run;
    std::string error;
};
Read read(const Lines& log, const Battle& battle = threeShips()) {
    Read r;
    r.error = readLog(text(log), battle, r.run);
    return r;
}

struct ShipCase {
    const char* what;
    Lines log;
    Fate alpha, bravo;
    int alphaDamage, bravoDamage;  // -1 when destroyed
    uint16_t bravoOwner;
};

TEST(LogReader, ShipEngagementsGiveEachShipItsFate) {
    const std::string a = name20("Alpha"), b = name20("Bravo");
    // Header and separator differ between the cases because they tell the reader who lives. In the
    // last one Alpha wins but ends at damage 100, the limit for race 1, so it counts as destroyed
    // and its damage is -1.
    const ShipCase cases[] = {
        {"side 2 won", engagement(alpha(), bravo(), b + " won ", status("Bravo", 10, 50)),
         Fate::destroyed, Fate::survived, -1, 10, 4},
        {"side 1 won",
         engagement(alpha(), bravo(), a + " won ", Lines{kShipStatus} + status("Alpha", 20, 0)),
         Fate::survived, Fate::destroyed, 20, -1, 4},
        {"both blew up", engagement(alpha(), bravo(), "Both ships blew up", {}), Fate::destroyed,
         Fate::destroyed, -1, -1, 4},
        {"timed out",
         engagement(
             alpha(), bravo(), "The battle timed out",
             Lines{kShipStatus} + status("Alpha", 5, 0) + Lines{kSep} + status("Bravo", 7, 0)),
         Fate::survived, Fate::survived, 5, 7, 4},
        {"side 1 captured side 2",
         engagement(
             alpha(), bravo(), a + " captured " + b,
             Lines{kShipStatus} + status("Alpha", 5, 0) + Lines{kSep} + status("Bravo", 60, 0)),
         Fate::survived, Fate::captured, 5, 60, 1},
        {"a survivor at the damage limit is dropped",
         engagement(alpha(), bravo(), a + " won ", Lines{kShipStatus} + status("Alpha", 100, 0)),
         Fate::destroyed, Fate::destroyed, -1, -1, 4},
    };
    for (const ShipCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Read r = read(c.log);
        ASSERT_EQ(r.error, "");
        ASSERT_EQ(r.run.ships.size(), 3u);
        EXPECT_EQ(r.run.engagements, 1);
        EXPECT_EQ(r.run.ships[0].fate, c.alpha);
        EXPECT_EQ(r.run.ships[1].fate, c.bravo);
        EXPECT_EQ(r.run.ships[0].damage, c.alphaDamage);
        EXPECT_EQ(r.run.ships[1].damage, c.bravoDamage);
        if (c.bravo != Fate::destroyed) {
            EXPECT_EQ(r.run.ships[1].owner, c.bravoOwner);
        }
        EXPECT_EQ(r.run.ships[2].fate, Fate::survived);  // Charlie never fought
        EXPECT_EQ(r.run.ships[2].damage, 0);
        EXPECT_FALSE(r.run.planetTaken);
    }
}

TEST(LogReader, ACapturedShipFightsOnForItsCaptor) {
    const std::string a = name20("Alpha"), b = name20("Bravo"), c = name20("Charlie");
    // Alpha ends with 5 and 0, Bravo with 60 and 0 under race 1; both reads below start from this.
    const Lines first = engagement(
        alpha(), bravo(), a + " captured " + b,
        Lines{kShipStatus} + status("Alpha", 5, 0) + Lines{kSep} + status("Bravo", 60, 0));
    // Bravo now flies for the Feds, with the damage it was left with.
    Lines bravoFed = ship("Bravo", "FRIGATE", "The Feds", 60, 0);
    // Both were of race 4 at the start and could not have met; after the capture they are of races
    // 1 and 4.
    const Read r =
        read(first + engagement(bravoFed, charlie(), c + " won ", status("Charlie", 30, 10)));
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.run.engagements, 2);
    // The last state decides: captured in the first engagement, blown up in the second.
    EXPECT_EQ(r.run.ships[1].fate, Fate::destroyed);
    EXPECT_EQ(r.run.ships[2].fate, Fate::survived);
    EXPECT_EQ(r.run.ships[2].shield, 10);

    // Described as a Fascist again, it is no ship of the battle any more.
    const Read wrong =
        read(first + engagement(bravo(), charlie(), c + " won ", status("Charlie", 30, 10)));
    // The first engagement is read well in both logs, so the message must name the second.
    EXPECT_NE(wrong.error.find("engagement 2"), std::string::npos) << wrong.error;
    EXPECT_NE(wrong.error.find("no ship left"), std::string::npos) << wrong.error;
}

TEST(LogReader, PlanetEngagementsDecideThePlanet) {
    const std::string a = name20("Alpha"), sb = name20("Starbase");
    // The cases "the planet won" and "both blew up" have the same status lines; the outcome text
    // alone makes taken false in one and true in the other.
    struct Case {
        const char* what;
        std::string outcome;
        Lines after;
        bool taken;
        Fate alpha;
    } cases[] = {
        {"the ship won", a + " won ", Lines{kPlanetStatus} + status("Alpha", 40, 0), true,
         Fate::survived},
        {"the planet won", sb + " won ", Lines{kPlanetStatus} + planetStatus(), false,
         Fate::destroyed},
        {"both blew up", "Both ships blew up", Lines{kPlanetStatus} + planetStatus(), true,
         Fate::destroyed},
        {"timed out", "The battle timed out", Lines{kPlanetStatus} + status("Alpha", 40, 0), false,
         Fate::survived},
        {"the planet captured the ship", sb + " captured " + a,
         Lines{kPlanetStatus} + status("Alpha", 40, 0), false, Fate::captured},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Read r = read(engagement(alpha(), planet(), c.outcome, c.after));
        ASSERT_EQ(r.error, "");
        EXPECT_EQ(r.run.planetTaken, c.taken);
        EXPECT_EQ(r.run.starbaseDestroyed, c.taken);
        EXPECT_EQ(r.run.ships[0].fate, c.alpha);
        if (c.alpha == Fate::captured) {
            EXPECT_EQ(r.run.ships[0].owner, 8);
        }
    }
}

TEST(LogReader, RefusesWhatItCannotFollow) {
    const std::string a = name20("Alpha"), b = name20("Bravo"), c = name20("Charlie");
    const Lines bravoWon = engagement(alpha(), bravo(), b + " won ", status("Bravo", 10, 50));
    // Alpha is left with 40 and 0. The cases built on this describe it so, or they would fail at
    // the description before they reach the rule they are for.
    const Lines taken =
        engagement(alpha(), planet(), a + " won ", Lines{kPlanetStatus} + status("Alpha", 40, 0));
    Lines badNumber = bravoWon;
    // The last element is -EOF-, so the one before it is Bravo's ending line.
    badNumber[badNumber.size() - 2] = "Ending damage : 1x  Ending shield : 50";
    Lines badLine = bravoWon;
    // Index 0 is the separator and 1 the description, so 2 is Alpha's weapon line; its count is
    // not in digits.
    badLine[2] = "three LASER";
    // The error field holds a part of the expected message, enough to show which kind of check
    // refused the log.
    struct Case {
        const char* what;
        std::string log;
        const char* error;
    } cases[] = {
        {"an empty log", "", "no engagement"},
        {"lines ended by LF alone", "=====\n", "CR LF"},
        {"no end line", text(Lines(bravoWon.begin(), bravoWon.end() - 1)), "no -EOF-"},
        {"a ship that is not in the battle",
         text(engagement(ship("Zulu", "SCOUT", "The Feds"), bravo(), b + " won ",
                         status("Bravo", 10, 50))),
         "no ship left"},
        {"a ship with another damage than it has",
         text(engagement(alpha(30), bravo(), b + " won ", status("Bravo", 10, 50))),
         "no ship left"},
        {"two ships of one race, which koven never pairs",
         text(engagement(bravo(), charlie(), c + " won ", status("Charlie", 1, 1))),
         "no ship left"},
        {"a destroyed ship fights again",
         text(bravoWon + engagement(alpha(), charlie(), c + " won ", status("Charlie", 1, 1))),
         "no ship left"},
        {"an outcome that does not fit the status lines",
         text(engagement(alpha(), bravo(), a + " won ", status("Bravo", 10, 50))), "does not fit"},
        {"an empty outcome", text(engagement(alpha(), bravo(), "", status("Bravo", 10, 50))),
         "does not fit"},
        {"a ship engagement after the planet phase",
         text(taken + engagement(ship("Alpha", "SCOUT", "The Feds", 40, 0), bravo(), b + " won ",
                                 status("Bravo", 10, 50))),
         "after the planet phase"},
        {"the planet fights after it was taken",
         text(taken + engagement(ship("Alpha", "SCOUT", "The Feds", 40, 0), planet(), a + " won ",
                                 Lines{kPlanetStatus} + status("Alpha", 40, 0))),
         "after it was taken"},
        {"a malformed number", text(badNumber), "Ending damage"},
        {"an unknown description line", text(badLine), "not a line of a ship's description"},
        {"a line after the status",
         text(engagement(alpha(), bravo(), b + " won ", status("Bravo", 10, 50) + Lines{"x"})),
         "expected \"-EOF-\""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        RunOutcome run;
        const std::string error = readLog(k.log, threeShips(), run);
        EXPECT_NE(error.find(k.error), std::string::npos) << '"' << error << '"';
    }
}

TEST(LogReader, PlanetWithoutOwnerNeverFights) {
    Battle b = threeShips();
    b.planetOwner = 0;
    RunOutcome run;
    // The same lines are read without error when the planet belongs to race 8; the missing owner
    // alone makes the difference.
    const std::string e = readLog(text(engagement(alpha(), planet(), name20("Alpha") + " won ",
                                                  Lines{kPlanetStatus} + status("Alpha", 40, 0))),
                                  b, run);
    EXPECT_NE(e.find("engagement 1"), std::string::npos) << e;
}

}  // namespace
}  // namespace odds
