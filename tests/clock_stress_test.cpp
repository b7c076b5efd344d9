// The demo battle fought many times, a few at a time, while every core is kept busy:
// the machine's clock keeps each tick in step with the viewer, so no run hangs and
// every run writes the same log, at a finite factor and at max alike.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/testsupport.h"

namespace {

struct Outcome {
    int exitCode = -1;
    std::string log;
    std::string err;
};

Outcome fightOnce(const std::string& clock) {
    testsupport::TempDir dir;
    const auto made =
        testsupport::run(testsupport::binDir() + "/koven-gamedata", {"--demo", dir.path()}, "");
    if (made.exitCode != 0) return {made.exitCode, "", made.err};
    testsupport::writeFile(dir.file("run.keys"), testsupport::kLoadRunAndLeaveDemoKeys);
    const auto r = testsupport::run(
        testsupport::binDir() + "/koven",
        {"--headless", "--mute", "--seed", "7", "--clock", clock, "--keys", "run.keys"}, dir.path(),
        {}, 60);
    return {r.exitCode, testsupport::readFile(dir.file("koven.log")), r.err};
}

class ClockStress : public ::testing::TestWithParam<const char*> {};

TEST_P(ClockStress, EveryRunOnABusyMachineWritesTheSameLog) {
    std::atomic<bool> busy{true};
    std::vector<std::thread> hogs;
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
        hogs.emplace_back([&busy] {
            while (busy.load(std::memory_order_relaxed)) {
            }
        });

    constexpr int kRuns = 12, kAtOnce = 4;
    std::vector<Outcome> outcomes;
    for (int done = 0; done < kRuns; done += kAtOnce) {
        std::vector<std::future<Outcome>> batch;
        batch.reserve(kAtOnce);
        for (int i = 0; i < kAtOnce; ++i)
            batch.push_back(std::async(std::launch::async, fightOnce, std::string(GetParam())));
        for (auto& f : batch) outcomes.push_back(f.get());
    }
    busy = false;
    for (auto& h : hogs) h.join();

    ASSERT_FALSE(outcomes.empty());
    EXPECT_NE(outcomes[0].log.find("-EOF-"), std::string::npos);
    for (size_t i = 0; i < outcomes.size(); ++i) {
        SCOPED_TRACE("run " + std::to_string(i + 1));
        EXPECT_EQ(outcomes[i].exitCode, 0) << outcomes[i].err;
        EXPECT_EQ(outcomes[i].log, outcomes[0].log);
    }
}

INSTANTIATE_TEST_SUITE_P(Clocks, ClockStress, ::testing::Values("1000", "max"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
