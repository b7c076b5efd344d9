#include "spectables/spectables.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/testsupport.h"

namespace spectables {
namespace {

using testsupport::writeFile;

void putWord(std::string& b, size_t at, uint16_t v) {
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

// Hull n is named "HULL n" (padded, so trailing blanks must survive) and word k
// holds n * 100 + k.
std::string hullFile(size_t size = 6300) {
    std::string b(6300, '\0');
    for (int n = 1; n <= kHulls; ++n) {
        const size_t rec = size_t(n - 1) * 60;
        std::string name = "HULL " + std::to_string(n);
        name.resize(30, ' ');
        b.replace(rec, 30, name);
        for (int k = 0; k < 15; ++k) putWord(b, rec + 30 + 2 * size_t(k), uint16_t(n * 100 + k));
    }
    b.resize(size, 'z');
    return b;
}

std::string specFile(const std::string& kind, size_t recordSize, int count, size_t size) {
    std::string b(recordSize * size_t(count), '\0');
    for (int n = 1; n <= count; ++n) {
        std::string name = kind + " " + std::to_string(n);
        name.resize(20, ' ');
        b.replace(size_t(n - 1) * recordSize, 20, name);
        putWord(b, size_t(n - 1) * recordSize + 20, uint16_t(n * 11));
    }
    b.resize(size, 'z');
    return b;
}

const std::string kUnknown = "<Unknown>                 ";
const std::string kBlank20(20, ' ');

class SpecTablesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        testsupport::useHeadlessMachine();
        dir.enter();
    }
    void writeWeaponFiles() {
        writeFile(dir.file("engspec.dat"), specFile("ENGINE", 66, kEngines, 594));
        writeFile(dir.file("beamspec.dat"), specFile("BEAM", 36, kBeams, 360));
        writeFile(dir.file("torpspec.dat"), specFile("TORPEDO", 38, kTorps, 380));
    }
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
    EXPECT_EQ(hullWord(7, kCrew), 706);
    EXPECT_EQ(hullWord(105, kBeamsWord), 10513);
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
    EXPECT_EQ(hullWord(1, 15), 0);
    EXPECT_EQ(hullWord(1, -1), 0);
}

TEST_F(SpecTablesTest, WithoutHullFileNamesSayItAndWordsAreZero) {
    writeWeaponFiles();
    loadAll();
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
    writeFile(dir.file("engspec.dat"), specFile("ENGINE", 66, kEngines, 600));
    writeFile(dir.file("beamspec.dat"), specFile("BEAM", 36, kBeams, 360));
    writeFile(dir.file("torpspec.dat"), specFile("TORPEDO", 38, kTorps, 380));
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
        for (uint8_t b : beamSpec(n).unused) EXPECT_EQ(b, 0);
        for (uint8_t b : torpSpec(n).unused) EXPECT_EQ(b, 0);
    }
}

TEST_F(SpecTablesTest, ShortOrMissingWeaponFilesStop) {
    writeFile(dir.file("engspec.dat"), specFile("ENGINE", 66, kEngines, 593));
    EXPECT_EXIT(loadEngineSpecs(), ::testing::ExitedWithCode(100), "");
    writeFile(dir.file("beamspec.dat"), specFile("BEAM", 36, kBeams, 359));
    EXPECT_EXIT(loadBeamSpecs(), ::testing::ExitedWithCode(100), "");
    writeFile(dir.file("torpspec.dat"), specFile("TORPEDO", 38, kTorps, 379));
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
