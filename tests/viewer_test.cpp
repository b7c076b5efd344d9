// koven-vcr run on its own, headless, in a demo game directory: what koven's watcher
// relies on, seen from outside.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace {

// The text dump is UTF-8; the cells are counted by code points.
std::vector<std::u32string> screenLines(const std::string& dump) {
    // Starting with one empty line means the result is never empty. A dump ending in '\n' leaves
    // an empty last entry: 25 terminated rows give 26.
    std::vector<std::u32string> lines(1);
    for (size_t i = 0; i < dump.size();) {
        unsigned char c = static_cast<unsigned char>(dump[i]);
        // The lead byte alone sets the length and nothing is validated: 0xe2 is not below 0xe0 but
        // is below 0xf0, so n is 3.
        int n = c < 0x80 ? 1 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : 4;
        // The mask drops the length bits. For e2 96 88, 0x3f >> 2 is 0x0f, leaving 2; the two
        // following bytes make it 0x96, then 0x2588.
        char32_t cp = n == 1 ? c : c & (0x3f >> (n - 1));
        // A sequence cut off by the end of the dump keeps the bits read so far; i then passes the
        // end and the loop stops.
        for (int k = 1; k < n && i + k < dump.size(); ++k) cp = (cp << 6) | (dump[i + k] & 0x3f);
        i += n;
        if (cp == '\n')
            lines.emplace_back();
        else if (cp != '\r')
            lines.back() += cp;
    }
    return lines;
}

// Every cell gives exactly one char, so offsets in the result match columns: '?' stands for a cell
// outside the dump, '#' for anything beyond ASCII.
std::string cells(const std::vector<std::u32string>& lines, int row, int column, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        char32_t cp = size_t(row) < lines.size() && size_t(column) + i < lines[row].size()
                          ? lines[row][column + i]
                          : U'?';
        s += cp < 0x80 ? char(cp) : '#';
    }
    return s;
}

// Accepts a right-aligned number: " 57" passes, while "57 ", "5 7" and an all-blank field fail.
bool isFigure(const std::string& s) {
    size_t first = s.find_first_not_of(' ');
    return first != std::string::npos &&
           s.find_first_not_of("0123456789", first) == std::string::npos;
}

class ViewerProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        auto r =
            testsupport::run(testsupport::binDir() + "/koven-gamedata", {"--demo", dir.path()}, "");
        // A fatal failure here keeps the test body from running without its game files.
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // A planets.exe that notes how it was started.
        testsupport::writeFile(dir.file("planets.exe"), "#!/bin/sh\necho \"$@\" > planets.args\n");
        // If the script could not be executed, planets.args would be missing even after an
        // attempted start, and the checks for its absence would prove nothing.
        chmod(dir.file("planets.exe").c_str(), 0755);
    }
    testsupport::RunResult viewer(const std::string& keys) {
        testsupport::writeFile(dir.file("keys.txt"), keys);
        return testsupport::run(testsupport::binDir() + "/koven-vcr",
                                {"--headless", "--keys", "keys.txt", "--clock", "50"}, dir.path(),
                                {}, 120);
    }
    testsupport::TempDir dir;
};

TEST_F(ViewerProgram, ShowsTheResultUntilTwoEscKeys) {
    // Space before Enter and Space after the combat must both change nothing. Exit code 0 shows
    // that the last Esc ended the viewer, as a script that runs out gives 124.
    auto r = viewer("Space text:still Enter text:final Space Esc text:oneesc Esc\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(testsupport::readFile(dir.file("still.txt")).find("Press Enter to start the combat"),
              std::string::npos)
        << "only Enter starts the combat";
    // On its own, in a game directory, planets.exe would be the game itself.
    EXPECT_FALSE(testsupport::exists(dir.file("planets.args")));

    for (const char* shot : {"final.txt", "oneesc.txt"}) {
        auto lines = screenLines(testsupport::readFile(dir.file(shot)));
        ASSERT_GE(lines.size(), 25u) << shot;
        EXPECT_NE(cells(lines, 22, 0, 80).find("Combat over"), std::string::npos) << shot;
        EXPECT_NE(cells(lines, 11, 32, 1), "[") << shot << ": the combat display is over";
        for (int column : {27, 66}) {
            EXPECT_TRUE(isFigure(cells(lines, 16, column, 3))) << shot << " shield " << column;
            // Damage may be blank, which isFigure rejects, so two spaces are allowed for
            // separately.
            std::string damage = cells(lines, 17, column, 2);
            EXPECT_TRUE(damage == "  " || isFigure(damage)) << shot << " damage " << column;
            EXPECT_TRUE(isFigure(cells(lines, 18, column, 4))) << shot << " crew " << column;
            EXPECT_TRUE(isFigure(cells(lines, 19, column, 4))) << shot << " ammo " << column;
        }
    }
    EXPECT_EQ(testsupport::readFile(dir.file("final.txt")),
              testsupport::readFile(dir.file("oneesc.txt")))
        << "the figures stay put while the keys come";
}

TEST_F(ViewerProgram, OneEscIsNotEnough) {
    // The script ends while the viewer still waits for its second Esc.
    auto r = viewer("Enter Esc\n");
    EXPECT_EQ(r.exitCode, 124) << r.err;
    EXPECT_FALSE(testsupport::exists(dir.file("planets.args")));
}

TEST_F(ViewerProgram, EscBeforeTheCombatLeaves) {
    // No Enter comes first, so here a single Esc is enough.
    auto r = viewer("text:intro Esc\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(testsupport::readFile(dir.file("intro.txt")).find("Press Enter to start the combat"),
              std::string::npos);
    EXPECT_FALSE(testsupport::exists(dir.file("planets.args")));
}

TEST_F(ViewerProgram, WithoutEitherInputFileItSaysSoAndEndsWithOne) {
    for (const char* missing : {"vcr11.dat", "vcrinit.tmp"}) {
        SCOPED_TRACE(missing);
        // Keeps the contents so that each round lacks just one of the two files; the message names
        // both either way.
        const std::string bytes = testsupport::readFile(dir.file(missing));
        std::remove(dir.file(missing).c_str());
        auto r = viewer("Enter Esc Esc\n");
        EXPECT_EQ(r.exitCode, 1) << r.err;
        EXPECT_NE(r.err.find("No combat to show: vcrinit.tmp and vcr11.dat must be in the current "
                             "directory"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(testsupport::exists(dir.file("planets.args")));
        // The checks above are EXPECTs, so this restore is reached even when one fails.
        testsupport::writeFile(dir.file(missing), bytes);
    }
}

}  // namespace
