// koven-gamedata: the sample game data files and the demo game directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "battle/records.h"
#include "gamedata/gamedata.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::readFile;

// Joins two bytes into a number, low byte first: 9Ch then 18h give 189Ch, 6300. The casts to
// uint8_t come before the shift and the OR because a plain char may be signed, and a byte of 80h
// or more would then set the high bits. The caller keeps at + 1 inside the string.
uint16_t word(const std::string& b, size_t at) {
    return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8));
}

// Hulls count from 1, as a ship's hullType does, while the words of a record count from 0. Word 6
// of hull 3 lies two whole records, kHullWordsOffset and 12 bytes into the file.
uint16_t hullWord(const std::string& hulls, int hull, int k) {
    return word(hulls, size_t(hull - 1) * gamedata::kHullRecordSize + gamedata::kHullWordsOffset +
                           2 * size_t(k));
}

// The program starts in the root directory, so a test has to pass full paths; a relative one would
// not point into its temporary directory.
testsupport::RunResult runGamedata(const std::vector<std::string>& args) {
    return testsupport::run(testsupport::binDir() + "/koven-gamedata", args, "/");
}

TEST(GamedataTest, WritesTheFourFilesAtTheirSizesAndTheSameBytesEachRun) {
    testsupport::TempDir a, b;
    ASSERT_EQ(runGamedata({a.path()}).exitCode, 0);
    ASSERT_EQ(runGamedata({b.path() + "/sub"}).exitCode, 0);  // a missing folder is made
    // Each size is a number of records times the record length: 105 hulls of 60 bytes, 9 engines
    // of 66, 10 beams of 36 and 10 torpedoes of 38. The next test steps through the files by these
    // same lengths.
    const std::vector<std::pair<std::string, size_t>> files = {
        {"hullspec.dat", 6300}, {"engspec.dat", 594}, {"beamspec.dat", 360}, {"torpspec.dat", 380}};
    // With the four names looked up in the loop below, an equal count shows that no further file
    // was written.
    EXPECT_EQ(testsupport::snapshot(a.path()).size(), files.size());
    for (const auto& [name, size] : files) {
        const std::string bytes = readFile(a.file(name));
        EXPECT_EQ(bytes.size(), size) << name;
        EXPECT_EQ(bytes, readFile(b.file("sub/" + name))) << name;
    }
}

TEST(GamedataTest, FiguresSuitWhatEachPartIsFor) {
    testsupport::TempDir d;
    ASSERT_EQ(runGamedata({d.path()}).exitCode, 0);
    const std::string hulls = readFile(d.file("hullspec.dat"));
    // This must stop the test when it fails, because the loop below reads at fixed offsets up to
    // the end of hull 105.
    ASSERT_EQ(hulls.size(), 6300u);
    for (int h = 1; h <= 105; ++h) {
        // The name is the first 30 bytes of the 60-byte record. It has no terminator and is padded
        // with blanks, so a blank in its first place would mean an empty name.
        const std::string name = hulls.substr(size_t(h - 1) * 60, 30);
        EXPECT_NE(name[0], ' ') << h;
        for (char c : name)
            EXPECT_TRUE((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ') << name;
        // Words 11, 12 and 13 are the same ones the demo battle's ships are compared with further
        // down.
        const uint16_t bays = hullWord(hulls, h, 11), tubes = hullWord(hulls, h, 12),
                       beams = hullWord(hulls, h, 13);
        EXPECT_GT(hullWord(hulls, h, 6), 0) << name << " has a crew";
        EXPECT_GT(hullWord(hulls, h, 8), 0) << name << " has a mass";
        const uint16_t level = hullWord(hulls, h, 9);
        EXPECT_TRUE(level >= 1 && level <= 10) << name;
        EXPECT_LE(beams, 10) << name;
        EXPECT_LE(tubes, 10) << name;
        EXPECT_LE(bays, 10) << name;
        if (bays > 0) {
            EXPECT_EQ(tubes, 0) << name << ": carriers have no tubes";
        }
        if (tubes > 0) {
            EXPECT_GT(beams, 0) << name;
        }
        if (name.find("FREIGHTER") != std::string::npos ||
            name.find("TRANSPORT") != std::string::npos) {
            // The three counts are added as int, so the sum cannot wrap round and is 0 only when
            // each of them is 0.
            EXPECT_EQ(bays + tubes + beams, 0) << name << ": freighters are unarmed";
        }
    }
    // Engines rise in cost; beams and torpedoes in power.
    const std::string eng = readFile(d.file("engspec.dat"));
    // The cost is the word at byte 20 of each 66-byte record: the first pass compares the words at
    // 20 and 86. Equal costs fail too.
    for (int e = 1; e < 9; ++e) {
        EXPECT_LT(word(eng, size_t(e - 1) * 66 + 20), word(eng, size_t(e) * 66 + 20)) << e;
    }
    const std::string beams = readFile(d.file("beamspec.dat"));
    const std::string torps = readFile(d.file("torpspec.dat"));
    // Each pass compares weapon w with the one after it, so the loop ends at 9: its last pass sets
    // the beam record at byte 288 against the tenth, at 324.
    for (int w = 1; w < 10; ++w) {
        for (size_t off : {gamedata::kBeamKillOffset, gamedata::kBeamDamageOffset}) {
            EXPECT_LT(word(beams, size_t(w - 1) * 36 + off), word(beams, size_t(w) * 36 + off))
                << w;
        }
        for (size_t off : {gamedata::kTorpKillOffset, gamedata::kTorpDamageOffset}) {
            EXPECT_LT(word(torps, size_t(w - 1) * 38 + off), word(torps, size_t(w) * 38 + off))
                << w;
        }
        EXPECT_NE(beams[size_t(w - 1) * 36], ' ');
        EXPECT_NE(torps[size_t(w - 1) * 38], ' ');
    }
}

TEST(GamedataTest, DemoMakesAPlayableDirectory) {
    testsupport::TempDir d;
    const auto r = runGamedata({"--demo", d.path()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The viewer may be absent from the directory of built programs. The demo then makes no
    // vcr.exe, and the checks below follow whichever case holds.
    const bool haveViewer = testsupport::exists(testsupport::binDir() + "/koven-vcr");
    for (const char* name :
         {"hullspec.dat", "engspec.dat", "beamspec.dat", "torpspec.dat", "kovnew.exe",
          "planets.exe", "vcr11.dat", "vcrinit.tmp", "koven.sav"}) {
        EXPECT_TRUE(testsupport::exists(d.file(name))) << name;
    }
    EXPECT_EQ(testsupport::exists(d.file("vcr.exe")), haveViewer);
    // koven's programs are named, never copied, and nothing there is a host program.
    EXPECT_EQ(readFile(d.file("kovnew.exe")), "koven stand-in program\nkovnew\n");
    if (haveViewer) {
        EXPECT_EQ(readFile(d.file("vcr.exe")), "koven stand-in program\nkoven-vcr\n");
    }
    for (const char* name : {"kovnew.exe", "vcr.exe", "planets.exe"}) {
        struct stat st {};
        // vcr.exe may rightly be missing, so a failed stat is passed over; the other two were
        // already required above. The mask 0111 takes in the execute bits of owner, group and
        // others.
        if (::stat(d.file(name).c_str(), &st) == 0) {
            EXPECT_EQ(st.st_mode & 0111, 0u) << name;
        }
    }

    // The game's stand-in program is a DOS one and says what it is.
    const auto planets = testsupport::run(testsupport::binDir() + "/koven-dos",
                                          {"--headless", "planets.exe", "QUIET", "1"}, d.path());
    EXPECT_EQ(planets.exitCode, 0) << planets.err;
    EXPECT_NE(planets.out.find("stand-in"), std::string::npos) << planets.out;
}

TEST(GamedataTest, DemoBattleHoldsShipsOfThreeRacesAPlanetAndAStarbase) {
    testsupport::TempDir d;
    ASSERT_EQ(runGamedata({"--demo", d.path()}).exitCode, 0);
    const std::string sav = readFile(d.file("koven.sav"));
    // The copies below take fixed ranges that end at byte 2716, so a shorter file has to end the
    // test here.
    ASSERT_EQ(sav.size(), 2716u);
    const std::string hulls = readFile(d.file("hullspec.dat"));

    battle::BattleRoster roster{};
    battle::PlanetRecord planet{};
    battle::StarbaseRecord starbase{};
    // The file holds a 2-byte ship count, 2700 bytes for slots 1 to 50 at 54 each, the planet from
    // byte 2702 and the starbase from 2710. Slot 0 is not in the file and stays zero. The bytes
    // are copied as they stand, so the record types must keep the file's layout.
    std::memcpy(&roster.shipCount, sav.data(), 2);
    std::memcpy(&roster.slots[1], sav.data() + 2, 2700);
    std::memcpy(&planet, sav.data() + 2702, sizeof planet);
    std::memcpy(&starbase, sav.data() + 2710, sizeof starbase);

    ASSERT_EQ(roster.shipCount, 8);
    // Hulls each of the three races can build (their rows of the editor's hull table).
    const std::vector<std::pair<uint16_t, std::set<uint16_t>>> buildable = {
        {1, {1, 2, 3, 16, 8, 4, 5, 6, 17, 9, 10, 13, 7, 11, 12, 19, 104, 18, 20, 105}},
        {4, {15, 34, 40, 14, 16, 36, 59, 37, 38, 17, 30, 33, 39, 41, 104, 18, 35, 105}},
        {8, {15, 71, 73, 77, 72, 14, 16, 68, 75, 76, 17, 69, 74, 104, 70, 105}}};
    // The sets drop duplicates: eight different ids at the end mean that no two ships share one,
    // even across owners.
    std::set<uint16_t> owners, ids;
    for (int i = 1; i <= 8; ++i) {
        const battle::ShipRecord& s = roster.slots[i];
        owners.insert(s.owner);
        ids.insert(s.shipId);
        // Starts as false so that a ship whose owner has no row in the table fails as well.
        bool canBuild = false;
        for (const auto& [race, hullSet] : buildable) {
            if (race == s.owner) canBuild = hullSet.count(s.hullType) > 0;
        }
        EXPECT_TRUE(canBuild) << "ship " << s.shipId << " hull " << s.hullType;
        // The figures must equal the hull's own, not just stay within them: each ship has a full
        // crew and every weapon mount its hull offers.
        EXPECT_EQ(s.crew, hullWord(hulls, s.hullType, 6)) << s.shipId;
        EXPECT_EQ(s.beamCount, hullWord(hulls, s.hullType, 13)) << s.shipId;
        EXPECT_EQ(s.torpCount, hullWord(hulls, s.hullType, 12)) << s.shipId;
        EXPECT_EQ(s.fighterBays, hullWord(hulls, s.hullType, 11)) << s.shipId;
        EXPECT_EQ(s.damage, 0);
        EXPECT_EQ(s.shield, 100);
        EXPECT_TRUE(s.engineType >= 1 && s.engineType <= 9);
        EXPECT_TRUE(s.beamType >= 1 && s.beamType <= 10);
        EXPECT_TRUE(s.torpType >= 1 && s.torpType <= 10);
        EXPECT_TRUE(s.friendlyCode.length >= 1 && s.friendlyCode.length <= 3);
        EXPECT_NE(s.shipName[0], ' ');
        if (i > 1) {
            const battle::ShipRecord& p = roster.slots[i - 1];
            // Order is by owner first and by ship id within an owner, so id 9 of owner 1 comes
            // before id 2 of owner 4.
            EXPECT_TRUE(p.owner < s.owner || (p.owner == s.owner && p.shipId < s.shipId))
                << "slots in roster order";
        }
    }
    EXPECT_EQ(owners, (std::set<uint16_t>{1, 4, 8}));
    EXPECT_EQ(ids.size(), 8u);
    // Unused slots are filled with FFh bytes, not zeros. The ASSERT ends the test at the first
    // wrong byte instead of reporting thousands.
    for (int i = 9; i <= 50; ++i) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&roster.slots[i]);
        for (size_t b = 0; b < sizeof(battle::ShipRecord); ++b) ASSERT_EQ(bytes[b], 255) << i;
    }
    EXPECT_TRUE(owners.count(planet.owner));
    EXPECT_GT(planet.defenceUnits, 0);
    EXPECT_LE(planet.defenceUnits, 800);
    EXPECT_TRUE(starbase.beamTech >= 1 && starbase.beamTech <= 10);
    EXPECT_LE(starbase.fighters, 60);
    EXPECT_LE(starbase.defence, 200);
}

// A player's own game directory never loses a file to the samples.
TEST(GamedataTest, LeavesADirectoryThatHoldsAGameAloneUnlessForced) {
    struct Case {
        const char* file;
        bool demo;
        bool refused;
    };
    // Names match in any letter case, as HullSpec.DAT shows. What counts as a game depends on the
    // mode: koven.sav stops --demo, which would write one, but not a plain run, which writes just
    // the four data files. A log alone stops neither.
    const Case cases[] = {
        {"koven.sav", true, true},   {"KOVEN.CFG", true, true},    {"HullSpec.DAT", true, true},
        {"planets.exe", true, true}, {"engspec.dat", false, true}, {"koven.sav", false, false},
        {"koven.log", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.demo ? " --demo" : ""));
        testsupport::TempDir d;
        testsupport::writeFile(d.file(c.file), "the player's own");
        std::vector<std::string> args = {d.path()};
        if (c.demo) args.insert(args.begin(), "--demo");
        auto r = runGamedata(args);
        if (c.refused) {
            EXPECT_EQ(r.exitCode, 1) << r.err;
            EXPECT_NE(r.err.find(d.path() + " already holds a game"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("use --force to overwrite"), std::string::npos) << r.err;
            EXPECT_EQ(testsupport::snapshot(d.path()).size(), 1u) << "nothing was written";
            EXPECT_EQ(readFile(d.file(c.file)), "the player's own");
            // The refused run is repeated with --force, and r is replaced, so the two checks after
            // this block judge the forced run. For the other cases they judge the first.
            args.insert(args.begin(), "--force");
            r = runGamedata(args);
        }
        EXPECT_EQ(r.exitCode, 0) << r.err;
        // No case plants torpspec.dat, so finding it shows that the run really wrote its files.
        EXPECT_TRUE(testsupport::exists(d.file("torpspec.dat")));
    }
}

// A directory it cannot write into is an error with the system's reason.
TEST(GamedataTest, SaysWhyItCannotWrite) {
    // Both obstacles, a file used as a parent directory and a directory where a file should go,
    // also stop root, which permission bits would not.
    testsupport::TempDir d;
    testsupport::writeFile(d.file("a file"), "");
    std::filesystem::create_directory(d.file("taken"));
    std::filesystem::create_directory(d.file("taken/hullspec.dat"));
    struct Case {
        std::vector<std::string> args;
        std::string said;
    };
    // The second case passes --force because the name hullspec.dat in the directory could
    // otherwise bring the refusal for an existing game before any write is tried.
    const Case cases[] = {
        {{d.file("a file/game")},
         "cannot make the directory " + d.file("a file/game") + ": Not a directory"},
        {{"--force", d.file("taken")},
         "cannot write " + d.file("taken/hullspec.dat") + ": Is a directory"},
    };
    for (const Case& c : cases) {
        const auto r = runGamedata(c.args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_EQ(r.err, "koven-gamedata: " + c.said + "\n");
    }
}

// What it made, and a command that starts koven there as it stands.
TEST(GamedataTest, DemoSaysWhatItMadeAndHowToStartKoven) {
    testsupport::TempDir d;
    // The blank in the name means the printed command works only if it quotes or escapes the path
    // for the shell.
    const std::string dir = d.path() + "/my demo";
    const auto r = runGamedata({"--demo", dir});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    for (const char* name : {"hullspec.dat", "kovnew.exe", "planets.exe", "koven.sav"})
        EXPECT_NE(r.out.find(name), std::string::npos) << name << " in " << r.out;
    const size_t at = r.out.find("\n  cd ");
    ASSERT_NE(at, std::string::npos) << r.out;
    // Skipping 3 characters passes the newline and the two blanks, so the command starts at "cd".
    // A newline must follow it in the output: erase throws when find returns npos.
    std::string command = r.out.substr(at + 3);
    command.erase(command.find('\n'));
    testsupport::writeFile(dir + "/quit.keys", "Esc");
    // The shell starts in the root directory, so quit.keys is found only if the command's own cd
    // worked. The added options reach koven because its call ends the printed line.
    const auto started = testsupport::run(
        "/bin/sh", {"-c", command + " --headless --clock 1000 --keys quit.keys"}, "/");
    EXPECT_EQ(started.exitCode, 0) << command << "\n" << started.err;
    EXPECT_TRUE(testsupport::exists(dir + "/KOVEN.CFG")) << "koven ran in " << dir;
}

// The second call shows that --demo does not itself pass for the directory.
TEST(GamedataTest, RefusesAMissingDirectoryArgument) {
    EXPECT_NE(runGamedata({}).exitCode, 0);
    EXPECT_NE(runGamedata({"--demo"}).exitCode, 0);
}

}  // namespace
