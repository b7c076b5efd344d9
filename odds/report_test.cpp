/*
 * Checks the numbers and wording of the battle report and its picture on made-up outcomes, so no
 * game has to run. A two-ship battle and a builder of run outcomes feed the tests, which pass them
 * to the interval, percentile and field-holder functions, then to the text report and the plot.
 * The outcomes follow the battle's ship order, Alpha before Bravo. The report and plot tests share
 * one pattern of four counted runs, so their expected counts agree.
 */
#include "odds/report.h"

#include "odds/plot.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace odds {
namespace {

TEST(Odds, WilsonIntervalAt95Percent) {
    struct Case {
        // k successes in n trials. With none, the upper bound is z²/(n+z²): for 0 of 10 and z =
        // 1.96, 3.8416/13.8416 = 0.2775.
        size_t k, n;
        double low, high;
    } cases[] = {
        {0, 10, 0.0, 0.2775},     {10, 10, 0.7225, 1.0}, {5, 10, 0.2366, 0.7634},
        {1, 100, 0.0018, 0.0545}, {6, 6, 0.6097, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.k << " of " << c.n);
        const Interval i = wilson(c.k, c.n);
        // The expected values are rounded to four decimals, so half a unit of the last one is
        // allowed.
        EXPECT_NEAR(i.low, c.low, 5e-5);
        EXPECT_NEAR(i.high, c.high, 5e-5);
    }
}

TEST(Odds, PercentilesByNearestRank) {
    const std::vector<int> v = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(percentile(v, 0.1), 1);
    // Nearest rank picks an element and never averages: 0.5 of ten values is rank 5, so 5 and not
    // 5.5.
    EXPECT_EQ(percentile(v, 0.5), 5);
    EXPECT_EQ(percentile(v, 0.9), 9);
    EXPECT_EQ(percentile({42}, 0.1), 42);
    EXPECT_EQ(percentile({42}, 0.9), 42);
}

// Ship 1 belongs to race 1 and ship 2 to race 4, which also owns the planet. So race 4 can hold
// the field without its ship.
Battle twoRaces() {
    Battle b;
    b.ships = {{1, "Alpha               ", 1, "SCOUT", "AAA", 1000, 0, 100},
               {2, "Bravo               ", 4, "FRIGATE", "BBB", 1000, 0, 100}};
    b.planetOwner = 4;
    b.hash = "0123456789abcdef";
    return b;
}

// Builds a counted run. Alpha stays with race 1; bOwner needs changing only when Bravo is
// captured. A destroyed ship carries -1 in its last two numbers, so it can't pass for a survivor
// with 0.
RunOutcome run(uint32_t seed, Fate a, Fate b, uint16_t bOwner = 4, bool taken = false) {
    RunOutcome r;
    r.seed = seed;
    r.ok = true;
    r.engagements = 1;
    r.planetTaken = taken;
    r.ships = {{a, 1, a == Fate::destroyed ? -1 : 10, a == Fate::destroyed ? -1 : 0},
               {b, bOwner, b == Fate::destroyed ? -1 : 20, b == Fate::destroyed ? -1 : 0}};
    return r;
}

TEST(Odds, WhoHoldsTheField) {
    const Battle b = twoRaces();
    // The planet must be taken here: left with race 4, it would keep a second race on the field
    // beside Alpha.
    EXPECT_EQ(fieldHolder(b, run(1, Fate::survived, Fate::destroyed, 4, true)), 1);
    // The planet's race holds it with its planet alone.
    EXPECT_EQ(fieldHolder(b, run(1, Fate::destroyed, Fate::destroyed)), 4);
    EXPECT_EQ(fieldHolder(b, run(1, Fate::destroyed, Fate::destroyed, 4, true)), kNoOne);
    EXPECT_EQ(fieldHolder(b, run(1, Fate::survived, Fate::survived)), kShared);
    // A captured ship counts for its captor.
    EXPECT_EQ(fieldHolder(b, run(1, Fate::survived, Fate::captured, 1, true)), 1);
}

TEST(Odds, ReportCountsOnlyTheRunsThatWereRead) {
    const Battle b = twoRaces();
    std::vector<RunOutcome> runs = {run(1, Fate::survived, Fate::destroyed, 4, true),
                                    run(2, Fate::survived, Fate::captured, 1, true),
                                    run(3, Fate::destroyed, Fate::survived),
                                    run(4, Fate::survived, Fate::destroyed, 4, true)};
    RunOutcome failed;
    failed.seed = 5;
    failed.reason = "koven ended with exit code 124";
    runs.push_back(failed);
    // Five runs were asked for and the batch was not interrupted; the heading's other fields keep
    // their defaults.
    const std::string t = formatReport(b, runs, {5, false});
    // The failed run stays in the seed range but not in the shares: 3 of 4 gives 75.0 %, where 3
    // of 5 would give 60.0 %.
    EXPECT_NE(t.find("5 runs (seeds 1 to 5); 4 counted, 1 failed."), std::string::npos) << t;
    // Alpha: 3 of 4 survived; Bravo: 1 of 4 captured, by the Feds, 2 destroyed.
    EXPECT_NE(t.find(" 75.0 % [ 30.1- 95.4]"), std::string::npos) << t;
    EXPECT_NE(t.find(" 25.0 % [  4.6- 69.9] by The Feds"), std::string::npos) << t;
    EXPECT_NE(t.find(" 50.0 % [ 15.0- 85.0]"), std::string::npos) << t;
    const size_t planet = t.find("  Planet of The Fascists taken");
    // The offset is the starting point of the searches below, so the test stops here if the row is
    // missing.
    ASSERT_NE(planet, std::string::npos) << t;
    // The share text is 21 characters long. Finding it exactly 21 before the row's first line
    // break proves that it ends the planet's own row, not a later one.
    EXPECT_EQ(t.find(" 75.0 % [ 30.1- 95.4]\n", planet), t.find('\n', planet) - 21) << t;
    EXPECT_NE(t.find("seed 5: koven ended with exit code 124"), std::string::npos) << t;
    // Alpha is listed before Bravo: sorted by race, then id.
    EXPECT_LT(t.find("Alpha"), t.find("Bravo"));
}

TEST(Odds, ReportNamesTheSeedsAsRanges) {
    std::vector<RunOutcome> runs;
    // The seeds are out of order on purpose: the report has to sort them before joining
    // neighbours. 7 stands alone, while two in a row, 9 and 10, already make a range.
    for (uint32_t seed : {7u, 1u, 2u, 3u, 9u, 10u})
        runs.push_back(run(seed, Fate::survived, Fate::destroyed));
    const std::string t = formatReport(twoRaces(), runs, {6, false});
    EXPECT_NE(t.find("6 runs (seeds 1 to 3, 7, 9 to 10);"), std::string::npos) << t;
}

TEST(Odds, ReportWithoutAnyCountedRun) {
    RunOutcome failed;
    failed.seed = 9;
    failed.reason = "no end after 1 s (--timeout)";
    // With no counted run there is no share to compute, as the interval needs n > 0, but the
    // reason for the failure must still be shown.
    const std::string t = formatReport(twoRaces(), {failed}, {1, false});
    EXPECT_NE(t.find("no odds"), std::string::npos) << t;
    EXPECT_NE(t.find("seed 9: no end after 1 s"), std::string::npos) << t;
}

// The picture leads with who holds the field; each ship's fates follow, a capture
// named by its captor, and every bar carries the interval of its share.
TEST(OddsPlot, HoldersFirstThenEveryFateWithItsInterval) {
    const Battle b = twoRaces();
    const std::vector<RunOutcome> runs = {run(1, Fate::survived, Fate::destroyed, 4, true),
                                          run(2, Fate::survived, Fate::captured, 1, true),
                                          run(3, Fate::destroyed, Fate::survived),
                                          run(4, Fate::survived, Fate::destroyed, 4, true)};
    const auto sections = plotSections(b, runs);
    // The sections are the field holders, the fates of both ships, and the planet. The indexing
    // below relies on this count.
    ASSERT_EQ(sections.size(), 3u);
    EXPECT_EQ(sections[0].title, "Who holds the field");
    std::vector<std::string> labels;
    for (const auto& s : sections)
        for (const PlotBar& bar : s.bars) {
            labels.push_back(bar.label + " " + std::to_string(bar.count));
            EXPECT_EQ(bar.runs, 4u) << bar.label;
            const Interval i = wilson(bar.count, 4);
            // Exact equality holds only if the bar's interval comes from the same count and the
            // same n = 4.
            EXPECT_EQ(bar.interval.low, i.low) << bar.label;
            EXPECT_EQ(bar.interval.high, i.high) << bar.label;
        }
    // The Feds hold the field in runs 1, 2 and 4, the Fascists in run 3; nothing is
    // ever shared or empty, so those get no bar.
    EXPECT_EQ(labels, (std::vector<std::string>{
                          "The Feds 3", "The Fascists 1", "survived 3", "captured 0", "destroyed 1",
                          "survived 1", "captured by The Feds 1", "destroyed 2", "taken 3"}));
    EXPECT_EQ(sections[1].bars[0].group, "1  Alpha");
    // Bars 0 to 2 are Alpha's and 3 to 5 Bravo's, so bar 4 is Bravo's capture. Its race is the
    // captor's, 1, not Bravo's own 4.
    EXPECT_EQ(sections[1].bars[4].race, 1) << "a capture is drawn in the captor's colour";
    EXPECT_TRUE(sections[1].bars[4].striped);
    EXPECT_TRUE(plotSections(b, {}).empty());
}

TEST(OddsPlot, DrawsPngOrSvgWhateverTheNames) {
    Battle b = twoRaces();
    // These bytes are not valid UTF-8, while the battle's name below is, so drawing has to cope
    // with both.
    b.ships[0].name = "\x8eHRE \x9b\xe1" + std::string(14, ' ');  // code page 437 letters
    b.name = "Spiel \xc3\xbc";
    const std::vector<RunOutcome> runs = {run(1, Fate::survived, Fate::captured, 1, true)};
    std::string png, svg;
    // An empty string means success; otherwise the returned text is shown as the failure.
    ASSERT_EQ(drawPlot(PlotFormat::png, b, runs, png), "");
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    ASSERT_EQ(drawPlot(PlotFormat::svg, b, runs, svg), "");
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    EXPECT_EQ(svg.rfind("<?xml", 0), 0u);
    EXPECT_NE(svg.find("<svg"), std::string::npos);
    EXPECT_NE(svg.find("</svg>"), std::string::npos);
    // Without a counted run the picture says so.
    ASSERT_EQ(drawPlot(PlotFormat::png, b, {}, png), "");
}

}  // namespace
}  // namespace odds
