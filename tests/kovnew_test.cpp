// kovnew run on its own: silent when started as the combat viewer starts it,
// otherwise its four lines on standard output.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace {

// Compared whole with the program's output, so wording and spelling must match to the letter. The
// last two literals join into one line, which makes four lines out of five literals.
const std::string kExplanation =
    "This is a replacement planets for the battle simulator\n"
    "because vcr.exe insists on reloading planets.exe\n"
    "If your are reading this then to get your real planets.exe back\n"
    "just delete planets.exe and rename planets.kov to planets.exe "
    "(and vcr11.kov to vcr11.dat, vcrinit.kov to vcrinit.tmp)\n";

// Lets the comparison with kExplanation, which has bare newlines, hold whether the program ends
// its lines with CR LF or LF.
std::string withoutCarriageReturns(std::string s) {
    std::erase(s, '\r');
    return s;
}

struct KovnewCase {
    std::vector<std::string> args;
    bool silent;
};

class KovnewTest : public ::testing::TestWithParam<KovnewCase> {};

// The directory starts empty and is the program's working directory, so an empty snapshot
// afterwards shows that nothing was left there.
TEST_P(KovnewTest, AnswersOnlyTheViewersRestart) {
    testsupport::TempDir dir;
    const auto r = testsupport::run(testsupport::binDir() + "/kovnew", GetParam().args, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(withoutCarriageReturns(r.out), GetParam().silent ? "" : kExplanation);
    EXPECT_TRUE(testsupport::snapshot(dir.path()).empty()) << "kovnew writes no files";
}

// Silence needs exactly two arguments with QUIET first, in capitals; the second may be anything. A
// missing, extra, swapped or lower-case argument brings the explanation.
INSTANTIATE_TEST_SUITE_P(
    Cases, KovnewTest,
    ::testing::Values(KovnewCase{{"QUIET", "1"}, true}, KovnewCase{{"QUIET", "anything"}, true},
                      KovnewCase{{"QUIET"}, false}, KovnewCase{{"QUIET", "1", "2"}, false},
                      KovnewCase{{"1", "QUIET"}, false}, KovnewCase{{"quiet", "1"}, false},
                      KovnewCase{{"Quiet", "1"}, false}, KovnewCase{{}, false}),
    [](const auto& info) {
        // {"QUIET", "1"} gives "QUIET 1 "; the case without arguments would give an empty string,
        // so it gets words of its own.
        std::string args;
        for (const std::string& a : info.param.args) args += a + " ";
        return testsupport::caseName(args.empty() ? "no arguments" : args, info.index);
    });

TEST(KovnewOutputTest, HelpAndVersionAnswerLikeTheOtherPrograms) {
    testsupport::TempDir dir;
    auto help = testsupport::run(testsupport::binDir() + "/kovnew", {"--help"}, dir.path());
    EXPECT_EQ(help.exitCode, 0) << help.err;
    // rfind from position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(help.out.rfind("kovnew: ", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("usage: kovnew"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find("replacement planets"), std::string::npos) << help.out;
    auto version = testsupport::run(testsupport::binDir() + "/kovnew", {"--version"}, dir.path());
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out.rfind("kovnew ", 0), 0u) << version.out;
    EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1) << version.out;
}

TEST(KovnewOutputTest, FailedWriteEndsWithTheWriteError) {
    testsupport::TempDir dir;
    // /dev/full opens normally but fails each write with ENOSPC. exec puts kovnew in the shell's
    // place, so the exit code is its own.
    const auto r = testsupport::run(
        "/bin/sh", {"-c", "exec '" + testsupport::binDir() + "/kovnew' > /dev/full"}, dir.path());
    EXPECT_EQ(r.exitCode, 101) << r.err;
}

}  // namespace
