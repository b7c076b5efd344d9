/*
 * Writes hull, engine, beam and torpedo files into a temporary directory, loads them through the
 * real loaders and checks what the lookups return for numbers in and out of range. The figures in
 * a file are computed from the record number, so a lookup that lands on the wrong record or word
 * gives a wrong value. Loaded tables are process-wide and outlive a test, so a test loads what it
 * reads. Loads that must end the program run in a child process.
 */
#include "spectables/spectables.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/table_files.h"
#include "tests/support/testsupport.h"

namespace spectables {
namespace {

using testsupport::writeFile;

// Hull n is named "HULL n" (padded, so trailing blanks must survive) and word k
// holds n * 100 + k.
std::string hullFile(size_t size = 6300) {
    testsupport::SpecTable hulls = testsupport::hullTable();
    for (int n = 1; n <= kHulls; ++n) {
        hulls.name(n, "HULL " + std::to_string(n));
        for (int k = 0; k < 15; ++k) testsupport::hullWord(hulls, n, k, uint16_t(n * 100 + k));
    }
    // The cut comes last, on a finished table: 105 records of 60 bytes (30 of name, 15 words) make
    // 6300, so 6299 loses just the last byte of hull 105.
    return hulls.resize(size).bytes();
}

// Record n is named "KIND n" and its first word holds n * 11.
std::string specFile(testsupport::SpecTable table, const std::string& kind, int count,
                     size_t size) {
    // Offset 20 is the first byte after the 20-character name; for engines that word is the cost,
    // so engine 9 costs 99.
    for (int n = 1; n <= count; ++n)
        table.name(n, kind + " " + std::to_string(n)).word(n, 20, uint16_t(n * 11));
    return table.resize(size).bytes();
}

// Every byte of the record after its name is 0.
template <typename Record>
bool zeroAfterName(const Record& r) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
    for (size_t i = sizeof r.name; i < sizeof r; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

const std::string kUnknown = "<Unknown>                 ";
const std::string kBlank20(20, ' ');

class SpecTablesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The threadsafe style starts the test binary afresh for an exit check and runs the test
        // again up to that statement, so SetUp and the file writes before it happen in the child
        // too.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        testsupport::useHeadlessMachine();
        // The loaders open bare names such as "engspec.dat", so the directory has to be entered
        // before the first load.
        dir.enter();
    }
    void writeWeaponFiles() {
        writeFile(dir.file("engspec.dat"),
                  specFile(testsupport::engineTable(), "ENGINE", kEngines, 594));
        writeFile(dir.file("beamspec.dat"),
                  specFile(testsupport::beamTable(), "BEAM", kBeams, 360));
        writeFile(dir.file("torpspec.dat"),
                  specFile(testsupport::torpTable(), "TORPEDO", kTorps, 380));
    }
    // Follows the start-up order given in the header. The weapon files must exist by now, since a
    // missing one ends the program; only the hull file may be absent.
    void loadAll() {
        loadHullSpecs();
        loadEngineSpecs();
        loadHullNames();
        loadBeamSpecs();
        loadTorpSpecs();
    }
    testsupport::TempDir dir;
};

TEST_F(SpecTablesTest, ExactHullFileLoadsAllHullsWithFullNames) {
    // The name is in capitals while the loaders ask for "hullspec.dat", so this also holds the
    // file lookup to ignoring case.
    writeFile(dir.file("HULLSPEC.DAT"), hullFile());
    writeWeaponFiles();
    loadAll();
    ASSERT_TRUE(hullRecordsLoaded());
    for (uint16_t n = 1; n <= kHulls; ++n) {
        std::string want = "HULL " + std::to_string(n);
        want.resize(30, ' ');
        ASSERT_EQ(hullName(n), want);
        for (int k = 0; k < 15; ++k) ASSERT_EQ(hullWord(n, k), n * 100 + k) << n << " " << k;
    }
    // Ties the named word numbers to their places: 706 is word 6 of hull 7, and 10513 is word 13
    // of hull 105.
    EXPECT_EQ(hullWord(7, formats::kHullCrew), 706);
    EXPECT_EQ(hullWord(105, formats::kHullBeams), 10513);
    EXPECT_EQ(hullName(0), kUnknown);
}

TEST_F(SpecTablesTest, HullsOutOfRangeReadAsUnknownAndZero) {
    writeFile(dir.file("hullspec.dat"), hullFile(7000));  // longer files are fine
    writeWeaponFiles();
    loadAll();
    for (uint16_t n : {0, 106, 200, 65535}) {
        EXPECT_EQ(hullName(n), kUnknown) << n;
        for (int k = 0; k < 15; ++k) EXPECT_EQ(hullWord(n, k), 0) << n;
    }
    // Hull 1 is loaded here, so these zeros come from the check on the word number, which accepts
    // 0 to 14.
    EXPECT_EQ(hullWord(1, 15), 0);
    EXPECT_EQ(hullWord(1, -1), 0);
}

TEST_F(SpecTablesTest, WithoutHullFileNamesSayItAndWordsAreZero) {
    writeWeaponFiles();
    loadAll();
    // loadHullSpecs clears the table pointer before it tries the file, so this holds even when an
    // earlier test in the same process loaded hulls.
    EXPECT_FALSE(hullRecordsLoaded());
    EXPECT_EQ(hullName(0), kUnknown);
    for (uint16_t n = 1; n <= kHulls; ++n) {
        ASSERT_EQ(hullName(n), "HULLSPEC.DAT not found !");
        for (int k = 0; k < 15; ++k) ASSERT_EQ(hullWord(n, k), 0);
    }
}

TEST_F(SpecTablesTest, ShortHullFileStops) {
    writeFile(dir.file("hullspec.dat"), hullFile(6299));
    EXPECT_EXIT(loadHullSpecs(), ::testing::ExitedWithCode(100), "");
    EXPECT_EXIT(loadHullNames(), ::testing::ExitedWithCode(100), "");
}

TEST_F(SpecTablesTest, EngineBeamAndTorpTablesLoadWhole) {
    writeFile(dir.file("engspec.dat"),
              specFile(testsupport::engineTable(), "ENGINE", kEngines, 600));
    writeFile(dir.file("beamspec.dat"), specFile(testsupport::beamTable(), "BEAM", kBeams, 360));
    writeFile(dir.file("torpspec.dat"), specFile(testsupport::torpTable(), "TORPEDO", kTorps, 380));
    loadEngineSpecs();
    loadBeamSpecs();
    loadTorpSpecs();
    EXPECT_EQ(engineName(1), "ENGINE 1            ");
    EXPECT_EQ(engineName(9), "ENGINE 9            ");
    EXPECT_EQ(engineCost(9), 99);
    EXPECT_EQ(beamName(10), "BEAM 10             ");
    EXPECT_EQ(torpName(10), "TORPEDO 10          ");
    EXPECT_EQ(torpName(3), "TORPEDO 3           ");
    // Numbers out of range: blank names, zero words.
    for (uint16_t n : {0, 10, 11, 500}) {
        EXPECT_EQ(engineName(n), kBlank20) << n;
        EXPECT_EQ(engineCost(n), 0) << n;
    }
    for (uint16_t n : {0, 11, 65535}) {
        EXPECT_EQ(beamName(n), kBlank20) << n;
        EXPECT_EQ(torpName(n), kBlank20) << n;
        EXPECT_TRUE(zeroAfterName(beamSpec(n))) << n;
        EXPECT_TRUE(zeroAfterName(torpSpec(n))) << n;
    }
}

TEST_F(SpecTablesTest, ShortOrMissingWeaponFilesStop) {
    // One byte short of 9 records of 66 bytes. A short file exits with 100, a missing one with 2.
    writeFile(dir.file("engspec.dat"),
              specFile(testsupport::engineTable(), "ENGINE", kEngines, 593));
    EXPECT_EXIT(loadEngineSpecs(), ::testing::ExitedWithCode(100), "");
    writeFile(dir.file("beamspec.dat"), specFile(testsupport::beamTable(), "BEAM", kBeams, 359));
    EXPECT_EXIT(loadBeamSpecs(), ::testing::ExitedWithCode(100), "");
    writeFile(dir.file("torpspec.dat"), specFile(testsupport::torpTable(), "TORPEDO", kTorps, 379));
    EXPECT_EXIT(loadTorpSpecs(), ::testing::ExitedWithCode(100), "");
    std::remove(dir.file("engspec.dat").c_str());
    std::remove(dir.file("beamspec.dat").c_str());
    std::remove(dir.file("torpspec.dat").c_str());
    EXPECT_EXIT(loadEngineSpecs(), ::testing::ExitedWithCode(2), "");
    EXPECT_EXIT(loadBeamSpecs(), ::testing::ExitedWithCode(2), "");
    EXPECT_EXIT(loadTorpSpecs(), ::testing::ExitedWithCode(2), "");
}

}  // namespace
}  // namespace spectables
