/*
 * Checks that the outcome files keep what the runs found, using a small made-up battle of two
 * ships and a planet. A run's content follows from its seed alone, so a test gets the expected
 * runs by building them again from the same seeds. The JSON tests write the text, read it back,
 * merge it and damage it; the CSV test looks for whole rows in the output.
 */
#include "odds/outcomes_io.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace odds {
namespace {

// Three races take part: 1 and 4 with a ship each, 8 with the planet. Both names are blank-padded
// to 20 characters, which the round trip must restore.
Battle battle() {
    Battle b;
    // A name with a quote, a comma and a code page 437 byte must come back as it was.
    b.ships = {{7, "Al \"X\", \x8e" + std::string(11, ' '), 1, "SCOUT", "a,b", 12, 3, 90},
               {9, "Bravo               ", 4, "FRIGATE", "BBB", 1000, 0, 100}};
    b.planetOwner = 8;
    b.planetCode = "PPP";
    b.hasStarbase = true;
    b.planetArmed = true;
    b.hash = "00112233aabbccdd";
    return b;
}

// Seeds divisible by 3 fail, and even seeds that succeed take the planet. So runs(1, 6) has
// failures at 3 and 6 and a taken planet at 2 and 4. A failed run keeps the default values in its
// other fields.
std::vector<RunOutcome> runs(uint32_t first, uint32_t count) {
    std::vector<RunOutcome> out;
    for (uint32_t s = first; s < first + count; ++s) {
        RunOutcome r;
        r.seed = s;
        r.ok = s % 3 != 0;
        if (!r.ok) {
            r.reason = "koven ended with exit code 124: \"the key script ended\"";
        } else {
            r.engagements = int(s);
            r.planetTaken = s % 2 == 0;
            r.starbaseDestroyed = r.planetTaken;
            r.ships = {{Fate::captured, 4, 55, 0}, {Fate::destroyed, 4, -1, -1}};
        }
        out.push_back(r);
    }
    return out;
}

void expectSame(const std::vector<RunOutcome>& a, const std::vector<RunOutcome>& b) {
    // An ASSERT leaves this helper but not the calling test; it keeps the loop from indexing past
    // the shorter list.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "run " << i);
        EXPECT_EQ(a[i].seed, b[i].seed);
        EXPECT_EQ(a[i].ok, b[i].ok);
        EXPECT_EQ(a[i].reason, b[i].reason);
        EXPECT_EQ(a[i].engagements, b[i].engagements);
        EXPECT_EQ(a[i].planetTaken, b[i].planetTaken);
        EXPECT_EQ(a[i].starbaseDestroyed, b[i].starbaseDestroyed);
        ASSERT_EQ(a[i].ships.size(), b[i].ships.size());
        for (size_t k = 0; k < a[i].ships.size(); ++k) {
            EXPECT_EQ(a[i].ships[k].fate, b[i].ships[k].fate);
            EXPECT_EQ(a[i].ships[k].owner, b[i].ships[k].owner);
            EXPECT_EQ(a[i].ships[k].damage, b[i].ships[k].damage);
            EXPECT_EQ(a[i].ships[k].shield, b[i].ships[k].shield);
        }
    }
}

TEST(OutcomeFiles, JsonReadsBackWhatWasWritten) {
    Battle b = battle();
    b.name = "Spiel \xc3\xbc";  // the directory's name, UTF-8 as it stands on the disk
    const auto r = runs(1, 6);
    Battle back;
    std::vector<RunOutcome> runsBack;
    const std::string json = outcomesJson(b, r);
    ASSERT_EQ(parseOutcomesJson(json, back, runsBack), "");
    // Names without the field's trailing blanks.
    EXPECT_NE(json.find("\"name\": \"Bravo\","), std::string::npos) << json;
    // Looks for a blank just before a closing quote and comma, which a string written with its
    // padding would leave.
    EXPECT_EQ(json.find(" \","), std::string::npos) << json;
    EXPECT_EQ(back.name, b.name);
    EXPECT_EQ(back.ships[1].name, b.ships[1].name);
    EXPECT_EQ(back.hash, b.hash);
    EXPECT_EQ(back.planetOwner, 8);
    EXPECT_TRUE(back.hasStarbase);
    ASSERT_EQ(back.ships.size(), 2u);
    EXPECT_EQ(back.ships[0].name, b.ships[0].name);
    EXPECT_EQ(back.ships[0].friendlyCode, "a,b");
    EXPECT_EQ(back.ships[0].id, 7);
    expectSame(r, runsBack);

    // A file written before the names were trimmed and the directory named reads the same.
    std::string old = json;
    // 15 is the length of the text searched for, both quotes of the value included.
    old.replace(old.find("\"name\": \"Bravo\""), 15, "\"name\": \"Bravo               \"");
    // Cuts from the line break before the battle's name to the one before planetRace, so the
    // name's line goes together with its comma and the rest is still valid JSON.
    old.erase(old.find("\n    \"name\": "),
              old.find("\n    \"planetRace") - old.find("\n    \"name\": "));
    // back still holds the name from the first parse, so the empty name expected below also shows
    // that the reader resets it.
    ASSERT_EQ(parseOutcomesJson(old, back, runsBack), "") << old;
    EXPECT_EQ(back.ships[1].name, b.ships[1].name);
    EXPECT_EQ(back.name, "");
}

TEST(OutcomeFiles, MergeIsTheUnionOfDisjointShards) {
    const Battle b = battle();
    Battle merged;
    std::vector<RunOutcome> all;
    // The shard with seeds 5 to 8 is given first, so the result matches runs(1, 8) only if the
    // merge sorts.
    ASSERT_EQ(
        mergeOutcomes({"b.json", "a.json"},
                      {outcomesJson(b, runs(5, 4)), outcomesJson(b, runs(1, 4))}, merged, all),
        "");
    expectSame(all, runs(1, 8));

    // Seeds 1 to 4 and 4 to 7 share just seed 4.
    const std::string overlap =
        mergeOutcomes({"a.json", "b.json"},
                      {outcomesJson(b, runs(1, 4)), outcomesJson(b, runs(4, 4))}, merged, all);
    EXPECT_NE(overlap.find("seed 4 is in both a.json and b.json"), std::string::npos) << overlap;

    Battle other = b;
    // The seeds stay disjoint here, so the hash alone must cause the refusal.
    other.hash = "ffffffffffffffff";
    const std::string different =
        mergeOutcomes({"a.json", "c.json"},
                      {outcomesJson(b, runs(1, 4)), outcomesJson(other, runs(5, 4))}, merged, all);
    EXPECT_NE(different.find("c.json holds another battle"), std::string::npos) << different;
}

TEST(OutcomeFiles, JsonReaderRefusesBrokenFiles) {
    const std::string good = outcomesJson(battle(), runs(1, 2));
    // Swaps the first occurrence in a copy of the good text. If the pattern is missing, replace()
    // throws on npos after the EXPECT has named it.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        const size_t at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return t.replace(at, from.size(), to);
    };
    // The error is a fragment to be found in the reader's message. 4294967296 is one more than a
    // uint32_t can hold, and 1e400 is too large even for a double.
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    } cases[] = {
        {"cut short", good.substr(0, good.size() / 2), "not JSON"},
        {"trailing text", good + "x", "after the end"},
        {"deeply nested", std::string(100, '[') + std::string(100, ']'), "nested too deeply"},
        {"not ours", "{\"program\": \"other\"}", "not an outcome file"},
        {"a later format", replaced("\"format\": 1", "\"format\": 2"), "format"},
        {"an unknown fate", replaced("\"captured\"", "\"sunk\""), "sunk"},
        {"a ship missing from a run",
         replaced(", {\"fate\": \"destroyed\", \"race\": 4, \"damage\": -1, \"shield\": -1}", ""),
         "the battle has 2"},
        {"a bad escape", replaced("\\\"X\\\"", "\\q"), "unknown escape"},
        {"a seed beyond 32 bits", replaced("\"seed\": 1,", "\"seed\": 4294967296,"),
         "out of range"},
        {"a seed beyond any integer", replaced("\"seed\": 1,", "\"seed\": 1e400,"), "out of range"},
        {"a fractional seed", replaced("\"seed\": 1,", "\"seed\": 1.5,"), "out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Battle b;
        std::vector<RunOutcome> r;
        const std::string e = parseOutcomesJson(c.text, b, r);
        EXPECT_NE(e.find(c.error), std::string::npos) << '"' << e << '"';
    }
}

TEST(OutcomeFiles, CsvHasARowPerShipAndRun) {
    const std::string csv = outcomesCsv(battle(), runs(1, 3));
    // Seeds 1 and 2 have two ship rows each, seed 3 failed: one row. In seed 1 the
    // planet of race 8 stands beside the captor's race 4: the field is shared. Races
    // and the holder are named beside their numbers; names are UTF-8.
    size_t rows = 0;
    // Counting line breaks gives the rows, since no field of this data contains one.
    for (char c : csv) rows += c == '\n';
    EXPECT_EQ(rows, 1u + 2 + 2 + 1);
    EXPECT_EQ(csv.substr(0, csv.find('\n')),
              "seed,status,reason,engagements,planet_taken,starbase_destroyed,holds_the_field,"
              "holds_the_field_name,ship_id,ship_name,race,race_name,fate,race_at_end,"
              "race_at_end_name,damage,shield");
    // Byte 8e is Ä in code page 437, which is c3 84 in UTF-8.
    EXPECT_NE(csv.find("\n1,ok,,1,0,0,shared,shared,7,\"Al \"\"X\"\", \xc3\x84\",1,The Feds,"
                       "captured,4,The Fascists,55,0\n"),
              std::string::npos)
        << csv;
    // In seed 2 the planet is taken, so race 4 with its captured ship is alone on the field. The
    // destroyed ship leaves its four last columns empty.
    EXPECT_NE(csv.find("\n2,ok,,2,1,1,4,The Fascists,9,Bravo,4,The Fascists,destroyed,,,,\n"),
              std::string::npos)
        << csv;
    const std::string failed =
        "\n3,failed,\"koven ended with exit code 124: \"\"the key script ended\"\"\"";
    // Must stop here on a miss, as npos plus the length would wrap round to a small offset. Of the
    // 17 columns three are filled, which leaves 14 commas.
    ASSERT_NE(csv.find(failed), std::string::npos) << csv;
    // A failed run's row has every column, empty.
    EXPECT_EQ(csv.substr(csv.find(failed) + failed.size()), std::string(14, ',') + "\n");
}

}  // namespace
}  // namespace odds
