#include "battle/battle_files.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <sys/stat.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>

#include "battle/records.h"
#include "tests/support/testsupport.h"

namespace battle {
namespace {

using testsupport::exists;
using testsupport::readFile;
using testsupport::writeFile;

void addShip(int slot, uint16_t id, uint16_t owner, const std::string& code) {
    ShipRecord& s = roster.slots[slot];
    std::memset(&s, 0, sizeof s);
    s.shipId = id;
    s.owner = owner;
    s.shield = 100;
    s.hullType = 7;
    s.crew = 250;
    setShortText(s.friendlyCode, code);
    setShipName(s, "Ship " + std::to_string(id));
    roster.shipCount = static_cast<int16_t>(slot);
}

// The battle as the file holds it.
std::string battleImage() {
    std::string image(reinterpret_cast<const char*>(&roster.shipCount), 2);
    image.append(reinterpret_cast<const char*>(&roster.slots[1]), sizeof(ShipRecord) * kMaxShips);
    image.append(reinterpret_cast<const char*>(&planet), sizeof planet);
    image.append(reinterpret_cast<const char*>(&starbase), sizeof starbase);
    return image;
}

class BattleFilesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        testsupport::useHeadlessMachine();
        dir.enter();
        makeBattleEmpty();
        files = {};
    }
    void makeSampleBattle() {
        addShip(1, 3, 1, "12");
        addShip(2, 9, 4, "abc");
        addShip(3, 4, 1, "$1F");
        planet = PlanetRecord{{3, {'p', 'l', 'n'}}, 4, 250};
        starbase = StarbaseRecord{5, 20, 100};
        normaliseRoster();
    }
    testsupport::TempDir dir;
};

TEST_F(BattleFilesTest, EmptyBattleFileHasItsFixedLayout) {
    saveBattle("koven.sav");
    const std::string bytes = readFile(dir.file("koven.sav"));
    ASSERT_EQ(bytes.size(), kBattleFileSize);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 0);
    for (size_t i = 2; i <= 2701; ++i) ASSERT_EQ(uint8_t(bytes[i]), 255) << i;
    for (size_t i = 2702; i < kBattleFileSize; ++i) EXPECT_EQ(bytes[i], 0) << i;
    EXPECT_TRUE(files.savedBattleExists);
    // Only the final file is left behind.
    EXPECT_EQ(testsupport::snapshot(dir.path()).size(), 1u);
}

TEST_F(BattleFilesTest, SaveAndLoadRoundTrip) {
    makeSampleBattle();
    const std::string before = battleImage();
    saveBattle("koven.sav");
    EXPECT_EQ(readFile(dir.file("koven.sav")), before);
    makeBattleEmpty();
    loadBattle("koven.sav");
    EXPECT_EQ(battleImage(), before);
    EXPECT_TRUE(exists(dir.file("koven.sav")));
}

// One key never loses a saved battle: a save and a delete keep the file they
// replace as koven.bak, one generation.
TEST_F(BattleFilesTest, SaveAndDeleteKeepThePreviousBattleAsBackup) {
    saveBattle("koven.sav");
    const std::string first = battleImage();
    EXPECT_FALSE(exists(dir.file("koven.bak")));
    makeSampleBattle();
    saveBattle("koven.sav");
    const std::string second = battleImage();
    EXPECT_EQ(testsupport::snapshot(dir.path()),
              (std::map<std::string, std::string>{{"koven.sav", second}, {"koven.bak", first}}));
    roster.slots[1].shield = 7;
    saveBattle("koven.sav");
    EXPECT_EQ(readFile(dir.file("koven.bak")), second);
    deleteSavedBattle("koven.sav");
    EXPECT_FALSE(files.savedBattleExists);
    EXPECT_EQ(testsupport::snapshot(dir.path()),
              (std::map<std::string, std::string>{{"koven.bak", battleImage()}}));
    // The battle run's copy keeps no backup.
    saveBattle("koven.tmp");
    saveBattle("koven.tmp");
    EXPECT_EQ(testsupport::snapshot(dir.path()).size(), 2u);
}

// A script that saves the battle koven.sav already holds, again and again, must not
// cost the backup the battle it keeps.
TEST_F(BattleFilesTest, SavingWhatTheFileHoldsKeepsTheBackup) {
    saveBattle("koven.sav");
    const std::string empty = battleImage();
    makeSampleBattle();
    saveBattle("koven.sav");
    const std::string sample = battleImage();
    for (int i = 0; i < 2; ++i) saveBattle("koven.sav");
    EXPECT_EQ(testsupport::snapshot(dir.path()),
              (std::map<std::string, std::string>{{"koven.sav", sample}, {"koven.bak", empty}}));
    // A file that only begins with the battle is not the same battle file.
    writeFile(dir.file("koven.sav"), sample + "x");
    saveBattle("koven.sav");
    EXPECT_EQ(readFile(dir.file("koven.sav")), sample);
    EXPECT_EQ(readFile(dir.file("koven.bak")), sample + "x");
}

// A file of the right length is loaded only when it can be a battle: one that holds
// what no editor, table or battle run gives is damaged, like a cut-off one.
TEST_F(BattleFilesTest, RecordsThatCannotBeABattleAreNotLoaded) {
    struct Case {
        const char* what;
        void (*damage)();
    };
    const Case cases[] = {
        {"count", [] { roster.shipCount = 51; }},
        {"negative count", [] { roster.shipCount = -1; }},
        {"id", [] { roster.slots[2].shipId = 506; }},
        {"owner", [] { roster.slots[1].owner = 12; }},
        {"hull", [] { roster.slots[1].hullType = 106; }},
        {"engine", [] { roster.slots[1].engineType = 10; }},
        {"beam", [] { roster.slots[3].beamType = 11; }},
        {"torpedo", [] { roster.slots[1].torpType = 11; }},
        {"beams", [] { roster.slots[1].beamCount = 11; }},
        {"tubes", [] { roster.slots[1].torpCount = 11; }},
        {"bays", [] { roster.slots[1].fighterBays = 11; }},
        {"shield", [] { roster.slots[1].shield = 101; }},
        {"code", [] { roster.slots[1].friendlyCode.length = 4; }},
        {"empty slot", [] { roster.slots[10].crew = 7; }},
        {"planet", [] { planet.owner = 12; }},
        {"defence", [] { planet.defenceUnits = 801; }},
        {"starbase", [] { starbase.fighters = 61; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        makeBattleEmpty();
        makeSampleBattle();
        c.damage();
        writeFile(dir.file("koven.sav"), battleImage());
        makeBattleEmpty();
        files.notice.clear();
        EXPECT_FALSE(loadBattle("koven.sav"));
        EXPECT_EQ(files.notice, "koven.sav is damaged: not loaded");
        EXPECT_EQ(roster.shipCount, 0);
    }
    // Random bytes of the right length (the same ones every run).
    std::string noise(kBattleFileSize, '\0');
    uint32_t x = 2463534242u;
    for (char& b : noise) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b = char(x);
    }
    writeFile(dir.file("koven.sav"), noise);
    EXPECT_FALSE(loadBattle("koven.sav"));
    // The edges of every range still load, and so do the special units and a ship
    // that the roster rules drop.
    makeBattleEmpty();
    makeSampleBattle();
    ShipRecord& s = roster.slots[1];
    s.owner = 11, s.hullType = 105, s.engineType = 9, s.beamType = 10, s.torpType = 0;
    s.beamCount = s.torpCount = s.fighterBays = 10, s.shield = 100, s.crew = 65535;
    roster.slots[2].shipId = 505;
    roster.slots[3].damage = 65535;
    planet = PlanetRecord{{0, {}}, 11, 800};
    starbase = StarbaseRecord{10, 60, 200};
    roster.shipCount = 50;
    writeFile(dir.file("koven.sav"), battleImage());
    EXPECT_TRUE(loadBattle("koven.sav"));
    EXPECT_EQ(roster.shipCount, 2);
    // A ship of race 2 past damage 100 carries the game's limits below 0 as huge
    // counts; the game writes such files and they load.
    makeBattleEmpty();
    makeSampleBattle();
    ShipRecord& hurt = roster.slots[1];
    hurt.owner = 2, hurt.damage = 120;
    hurt.shield = uint16_t(100 - 120), hurt.beamCount = hurt.torpCount = uint16_t(10 - 12);
    hurt.fighterBays = uint16_t(10 - 12);
    writeFile(dir.file("koven.sav"), battleImage());
    EXPECT_TRUE(loadBattle("koven.sav"));
}

// What the start says of koven.sav: the ships a load would bring, without loading.
TEST_F(BattleFilesTest, TheShipsOfABattleFileAreCountedWithoutLoadingIt) {
    EXPECT_EQ(shipsInBattleFile("koven.sav"), -1) << "missing";
    makeSampleBattle();
    roster.slots[2].damage = 100;  // destroyed: the load drops it
    writeFile(dir.file("koven.sav"), battleImage());
    makeBattleEmpty();
    EXPECT_EQ(shipsInBattleFile("koven.sav"), 2);
    EXPECT_EQ(roster.shipCount, 0) << "it was loaded";
    writeFile(dir.file("koven.sav"), std::string(kBattleFileSize, '\x07'));
    EXPECT_EQ(shipsInBattleFile("koven.sav"), -1) << "damaged";
}

TEST_F(BattleFilesTest, LoadNormalisesWhateverTheFileHolds) {
    addShip(1, 8, 5, "1");
    addShip(2, 2, 1, "1");
    roster.slots[3] = roster.slots[1];
    roster.slots[3].shipId = 30;
    roster.slots[3].damage = 100;  // destroyed
    roster.shipCount = 44;         // the stored count has no effect of its own
    saveBattle("koven.sav");
    makeBattleEmpty();
    loadBattle("koven.sav");
    EXPECT_EQ(roster.shipCount, 2);
    EXPECT_EQ(roster.slots[1].shipId, 2);
    EXPECT_EQ(roster.slots[2].shipId, 8);
    EXPECT_EQ(roster.slots[1].friendlyCodeValue, 1);
}

TEST_F(BattleFilesTest, SafetyCopyNeitherCountsAsSavedNorOutlivesItsLoad) {
    makeSampleBattle();
    const std::string before = battleImage();
    saveBattle("koven.tmp");
    EXPECT_FALSE(files.savedBattleExists);
    ASSERT_TRUE(exists(dir.file("koven.tmp")));
    makeBattleEmpty();
    loadBattle("koven.tmp");
    EXPECT_EQ(battleImage(), before);
    EXPECT_FALSE(exists(dir.file("koven.tmp")));
    EXPECT_FALSE(files.savedBattleExists);
}

TEST_F(BattleFilesTest, DeleteRemovesTheFileAndClearsTheFlag) {
    saveBattle("koven.sav");
    deleteSavedBattle("koven.sav");
    EXPECT_FALSE(exists(dir.file("koven.sav")));
    EXPECT_FALSE(files.savedBattleExists);
}

// A damaged battle file never ends the program: the battle in memory stays as it
// was, and the status line says why nothing was loaded.
TEST_F(BattleFilesTest, DamagedOrMissingBattleFileLeavesTheBattleAsItWas) {
    struct Case {
        const char* what;
        const char* notice;
    };
    for (const Case& c : {Case{"short", "koven.sav is damaged: not loaded"},
                          Case{"empty", "koven.sav is damaged: not loaded"},
                          Case{"fifo", "koven.sav is damaged: not loaded"},
                          Case{"directory", "koven.sav is damaged: not loaded"},
                          Case{"missing", "koven.sav is missing: not loaded"}}) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.file("koven.sav"));
        const std::string what = c.what;
        if (what == "short")
            writeFile(dir.file("koven.sav"), std::string(kBattleFileSize - 1, '\0'));
        if (what == "empty") writeFile(dir.file("koven.sav"), "");
        if (what == "fifo") {
            ASSERT_EQ(::mkfifo(dir.file("koven.sav").c_str(), 0666), 0);
        }
        if (what == "directory") std::filesystem::create_directory(dir.file("koven.sav"));
        makeSampleBattle();
        const std::string before = battleImage();
        files.savedBattleExists = true;
        files.notice.clear();
        EXPECT_FALSE(loadBattle("koven.sav"));
        EXPECT_EQ(battleImage(), before);
        EXPECT_EQ(files.notice, c.notice);
        EXPECT_EQ(files.savedBattleExists, what != "missing");
    }
    // Deleting a battle that has gone meanwhile is no error either.
    std::filesystem::remove_all(dir.file("koven.sav"));
    deleteSavedBattle("koven.sav");
    EXPECT_FALSE(files.savedBattleExists);
}

TEST_F(BattleFilesTest, LongerFileIsReadAsFarAsNeeded) {
    makeSampleBattle();
    const std::string before = battleImage();
    writeFile(dir.file("KOVEN.SAV"), before + std::string(100, 'x'));
    makeBattleEmpty();
    loadBattle("koven.sav");  // names match without regard to case
    EXPECT_EQ(battleImage(), before);
}

// Runs in the death test's child: a file may grow to 1000 bytes only, and the
// write past that fails instead of raising a signal.
void saveOnAFullDisk() {
    makeBattleEmpty();
    addShip(1, 77, 2, "new");
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = 1000;
    setrlimit(RLIMIT_FSIZE, &limit);
    saveBattle("koven.sav");
}

// A disk that fills up during the save: the earlier battle must survive, and the
// program still ends with the write error.
TEST_F(BattleFilesTest, FailedSaveKeepsTheEarlierBattle) {
    makeSampleBattle();
    saveBattle("koven.sav");
    const std::string earlier = readFile(dir.file("koven.sav"));
    EXPECT_EXIT(saveOnAFullDisk(), ::testing::ExitedWithCode(101), "");
    EXPECT_EQ(readFile(dir.file("koven.sav")), earlier);
    EXPECT_EQ(testsupport::snapshot(dir.path()).size(), 1u) << "the unfinished file was left";
    makeBattleEmpty();
    loadBattle("koven.sav");
    EXPECT_EQ(roster.shipCount, 3);
}

// A save cut off between parking the old file and moving the new one in leaves no
// koven.sav; the next start-up and load find the battle again.
TEST_F(BattleFilesTest, BattleCutOffBetweenTheRenamesIsFoundAgain) {
    saveBattle("koven.sav");
    const std::string older = readFile(dir.file("koven.sav"));
    makeSampleBattle();
    const std::string newer = battleImage();

    struct Case {
        const char* aside;  // where the old file went: parked, the backup, or nowhere
        bool complete;
        const std::string& want;
    };
    for (const Case& c : {Case{"koven.sa~", true, newer}, Case{"koven.sa~", false, older},
                          Case{"", true, newer}, Case{"koven.bak", true, newer}}) {
        for (const auto& [name, bytes] : testsupport::snapshot(dir.path())) {
            std::remove(dir.file(name).c_str());
        }
        if (*c.aside) writeFile(dir.file(c.aside), older);
        writeFile(dir.file("koven.sa$"), c.complete ? newer : newer.substr(0, 1000));
        files.savedBattleExists = false;
        readSettings();
        EXPECT_TRUE(files.savedBattleExists);
        makeBattleEmpty();
        loadBattle("koven.sav");
        EXPECT_EQ(battleImage(), c.want) << c.aside << c.complete;
        EXPECT_FALSE(exists(dir.file("koven.sa~")));
        EXPECT_FALSE(exists(dir.file("koven.sa$"))) << "a short new file is a failed save";
        // A backup is never taken for the battle: after a delete it is all there is.
        EXPECT_EQ(exists(dir.file("koven.bak")), std::string(c.aside) == "koven.bak");
    }
}

struct SettingsCase {
    const char* file;
    int16_t boost;
    const char* boostText;
    bool scotty;
};

class SettingsTest : public BattleFilesTest, public ::testing::WithParamInterface<SettingsCase> {};

TEST_P(SettingsTest, LinesSetTheOptions) {
    const SettingsCase& c = GetParam();
    writeFile(dir.file("KOVEN.CFG"), c.file);
    readSettings();
    EXPECT_EQ(files.settings.engineBoostPercent, c.boost) << c.file;
    EXPECT_EQ(files.settings.engineBoostText, c.boostText) << c.file;
    EXPECT_EQ(files.settings.scottyBonus, c.scotty) << c.file;
    EXPECT_EQ(readFile(dir.file("KOVEN.CFG")), c.file) << "the settings file is only read";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsTest,
    ::testing::Values(
        SettingsCase{"<BOOST>25\r\n", 25, "25", false},
        SettingsCase{"<BOOST> 25%\r\n", 25, "25", false},
        SettingsCase{"<BOOST>5\r\n", 5, "5", false}, SettingsCase{"<BOOST>\r\n", 0, "0", false},
        SettingsCase{"<boost>25\r\n", 0, "0", false}, SettingsCase{" <BOOST>25\r\n", 0, "0", false},
        SettingsCase{"<BOOST>1234\r\n", 1234, "123", false},
        SettingsCase{"<BOOST>12 and 40\r\n", 12, "12", false},
        SettingsCase{"<BOOST>10\r\n<BOOST>30\r\n", 30, "30", false},
        SettingsCase{"<BOOST>32767\r\n", 32767, "327", false},
        // Too large for the 16-bit field: the largest it holds, never a wrapped value.
        SettingsCase{"<BOOST>32768\r\n", 32767, "327", false},
        SettingsCase{"<BOOST>99999\r\n", 32767, "327", false},
        SettingsCase{"<BOOST>2147483647\r\n", 32767, "327", false},
        SettingsCase{"<BOOST>99999999999\r\n", 0, "0", false},  // beyond 32 bits
        SettingsCase{"<BOOST>25", 25, "25", false},             // no line end at the end
        SettingsCase{"<BOOST>25\n<SCOTTY>Y\n", 25, "25", true},
        SettingsCase{"<SCOTTY>Y\r\n", 0, "0", true}, SettingsCase{"<SCOTTY> Yes\r\n", 0, "0", true},
        SettingsCase{"<SCOTTY>N\r\n", 0, "0", false},
        SettingsCase{"<SCOTTY>yes\r\n", 0, "0", false},
        SettingsCase{"<SCOTTY>Y\r\n<SCOTTY>N\r\n", 0, "0", true},  // stays on
        SettingsCase{"# comment\r\n\r\nBOOST 50\r\n", 0, "0", false}),
    [](const auto& info) { return testsupport::caseName(info.param.file, info.index); });

TEST_F(BattleFilesTest, MissingSettingsFileIsCreatedWithItsOneLine) {
    readSettings();
    EXPECT_EQ(readFile(dir.file("KOVEN.CFG")), "<BOOST>0\r\n");
    EXPECT_EQ(files.settings.engineBoostPercent, 0);
    EXPECT_EQ(files.settings.engineBoostText, "0");
    EXPECT_FALSE(files.settings.scottyBonus);
    EXPECT_FALSE(files.savedBattleExists);
    EXPECT_FALSE(files.logExists);
}

TEST_F(BattleFilesTest, PresenceFlagsFollowTheFiles) {
    writeFile(dir.file("koven.sav"), "x");
    readSettings();
    EXPECT_TRUE(files.savedBattleExists);
    EXPECT_FALSE(files.logExists);

    files.savedBattleExists = false;
    std::remove(dir.file("koven.sav").c_str());
    writeFile(dir.file("KOVEN.LOG"), "log");
    readSettings();
    EXPECT_FALSE(files.savedBattleExists);
    EXPECT_TRUE(files.logExists);
}

TEST(NthNumberTest, ReadsTheNthRunOfDigits) {
    struct Case {
        const char* text;
        int n;
        int32_t want;
    };
    for (const Case& c : {Case{"a12b345", 1, 12}, Case{"a12b345", 2, 345}, Case{"a12b345", 3, 0},
                          Case{"", 1, 0}, Case{"-7", 1, 7}, Case{"007", 1, 7},
                          Case{"2147483647", 1, 2147483647}, Case{"2147483648", 1, 0},
                          Case{"12345678901", 1, 1234567890}, Case{"x 99999999999 5", 2, 5}}) {
        EXPECT_EQ(nthNumber(c.text, c.n), c.want) << c.text << " #" << c.n;
    }
}

}  // namespace
}  // namespace battle
