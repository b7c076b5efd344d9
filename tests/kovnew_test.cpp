// kovnew run on its own: silent when started as the combat viewer starts it,
// otherwise its four lines on standard output.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace {

const std::string kExplanation =
    "This is a replacement planets for the battle simulator\n"
    "because vcr.exe insists on reloading planets.exe\n"
    "If your are reading this then to get your real planets.exe back\n"
    "just delete planets.exe and rename planets.sav to planets.exe\n";

std::string withoutCarriageReturns(std::string s) {
    std::erase(s, '\r');
    return s;
}

struct KovnewCase {
    std::vector<std::string> args;
    bool silent;
};

class KovnewTest : public ::testing::TestWithParam<KovnewCase> {};

TEST_P(KovnewTest, AnswersOnlyTheViewersRestart) {
    testsupport::TempDir dir;
    const auto r = testsupport::run(testsupport::binDir() + "/kovnew", GetParam().args, dir.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(withoutCarriageReturns(r.out), GetParam().silent ? "" : kExplanation);
    EXPECT_TRUE(testsupport::snapshot(dir.path()).empty()) << "kovnew writes no files";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KovnewTest,
    ::testing::Values(KovnewCase{{"QUIET", "1"}, true}, KovnewCase{{"QUIET", "anything"}, true},
                      KovnewCase{{"QUIET"}, false}, KovnewCase{{"QUIET", "1", "2"}, false},
                      KovnewCase{{"1", "QUIET"}, false}, KovnewCase{{"quiet", "1"}, false},
                      KovnewCase{{"Quiet", "1"}, false}, KovnewCase{{}, false}),
    [](const auto& info) {
        std::string args;
        for (const std::string& a : info.param.args) args += a + " ";
        return testsupport::caseName(args.empty() ? "no arguments" : args, info.index);
    });

TEST(KovnewOutputTest, FailedWriteEndsWithTheWriteError) {
    testsupport::TempDir dir;
    const auto r = testsupport::run(
        "/bin/sh", {"-c", "exec '" + testsupport::binDir() + "/kovnew' > /dev/full"}, dir.path());
    EXPECT_EQ(r.exitCode, 101) << r.err;
}

}  // namespace
