// The game-directory swap's end when a game file cannot be put back.
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "tests/support/testsupport.h"

namespace {

namespace ts = testsupport;

// Gives each test a directory with two of the three host files and koven's replacement program.
// There is no vcrinit.tmp, so the swap also has to cope with an absent file. Each file has its own
// text, which shows which one ended up under a name.
class SwapTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ts::useHeadlessMachine();
        // The swap works on bare file names, so this directory must be the current one before a
        // test calls it.
        dir.enter();
        ts::writeFile(dir.file("planets.exe"), "the game");
        ts::writeFile(dir.file("vcr11.dat"), "the game's combat");
        ts::writeFile(dir.file("kovnew.exe"), "ours");
    }
    ts::TempDir dir;
};

TEST_F(SwapTest, AGameFileThatCannotGoBackIsSaidAndTriedAgain) {
    shell::moveHostFilesAside();
    ASSERT_EQ(ts::readFile(dir.file("planets.kov")), "the game");
    // Something takes kovnew.exe's name meanwhile: planets.exe (ours) cannot leave,
    // so the game's planets.exe cannot come back.
    ts::writeFile(dir.file("kovnew.exe"), "in the way");
    ::testing::internal::CaptureStderr();
    const int failed = shell::restoreHostFiles();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(failed, 0);
    EXPECT_NE(said.find("planets.exe could not be put back"), std::string::npos) << said;
    EXPECT_EQ(ts::readFile(dir.file("planets.kov")), "the game");
    EXPECT_TRUE(ts::exists(dir.file("koven.swp"))) << "kept for the next start";
    // One refused rename does not stop the others: vcr11.dat goes back although planets.exe could
    // not.
    EXPECT_EQ(ts::readFile(dir.file("vcr11.dat")), "the game's combat");

    std::remove(dir.file("kovnew.exe").c_str());
    // The failed attempt kept its list in memory too, so a second call in the same process can
    // finish the job.
    EXPECT_EQ(shell::restoreHostFiles(), 0);
    EXPECT_EQ(ts::readFile(dir.file("planets.exe")), "the game");
    EXPECT_EQ(ts::readFile(dir.file("kovnew.exe")), "ours");
    // With nothing left under vcr11.kov, the second pass takes this file for the game's and keeps
    // it.
    EXPECT_EQ(ts::readFile(dir.file("vcr11.dat")), "the game's combat");
    EXPECT_FALSE(ts::exists(dir.file("planets.kov")));
    EXPECT_FALSE(ts::exists(dir.file("koven.swp")));
}

TEST_F(SwapTest, AWholeSwapComesBackWithoutAWord) {
    shell::moveHostFilesAside();
    EXPECT_EQ(ts::readFile(dir.file("planets.exe")), "ours");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(shell::restoreHostFiles(), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    // Comparing the whole directory also catches a leftover .kov file or swap list.
    EXPECT_EQ(ts::snapshot(dir.path()),
              (std::map<std::string, std::string>{{"kovnew.exe", "ours"},
                                                  {"planets.exe", "the game"},
                                                  {"vcr11.dat", "the game's combat"}}));
}

}  // namespace
