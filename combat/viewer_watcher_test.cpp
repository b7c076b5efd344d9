/*
 * Drives the timer routine by hand against a simulated text screen and keyboard buffer. Tests draw
 * the marker and the figures, call the routine as often as a look needs, and then examine the
 * watcher's flags, its readings and the queued keys. Parsing, the choice of outcome, the key
 * buffer's wrap and the chaining of the interrupt vector are also tested on their own. Most of the
 * state is global, so the fixture resets the watcher and the side names before each test.
 */
#include "combat/viewer_watcher.h"

#include "combat/combat_test_fixture.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/timer.h"

namespace {

using namespace combattest;
namespace pc = platform::pc;

class ViewerWatcherTest : public CombatTest {
  protected:
    void SetUp() override {
        CombatTest::SetUp();
        // Names are padded to 20 characters as writeCombatFiles leaves them, which is why the
        // expected outcome lines contain long runs of spaces.
        combat::engagement.sideName[1] = "Alpha               ";
        combat::engagement.sideName[2] = "Beta                ";
    }
    // One sample: the routine acts on every 19th tick.
    void sample() {
        // The tick counter must exceed 18 before a look, so 19 calls make exactly one and leave
        // the counter at 0 for the next sample.
        for (int i = 0; i < 19; ++i) combat::ViewerWatcher();
    }
    void showMarker(bool on) { putText(11, 32, on ? "[" : " "); }
    // Side 2 has blank damage cells and a crew of 0, so the figures also show that destruction is
    // preferred to capture.
    void showFigures() {
        putText(16, 27, " 45");
        putText(17, 27, "12");
        putText(18, 27, " 200");
        putText(19, 27, "  30");
        putText(16, 66, "100");
        putText(17, 66, "  ");  // blew up
        putText(18, 66, "   0");
        putText(19, 66, "   5");
    }
    // Walks the ring from head to tail without removing anything, wrapping at its end. The limit
    // of 16 stops the loop if the tail is never met.
    std::vector<uint16_t> bufferedKeys() {
        std::vector<uint16_t> keys;
        uint16_t at = pc::biosPeekWord(pc::kKbdHead);
        const uint16_t tail = pc::biosPeekWord(pc::kKbdTail);
        while (at != tail && keys.size() < 16) {
            keys.push_back(pc::biosPeekWord(at));
            at = uint16_t(at + 2);
            if (at == pc::kKbdBufferEnd) at = pc::kKbdBufferStart;
        }
        return keys;
    }
    // The watcher writes the message at console column 4, counted from 1, which is screen column 3
    // here; the text is 21 characters long. All rows are searched, so a second copy would be
    // counted too.
    int detectedCount() {
        int n = 0;
        for (uint8_t row = 0; row < 25; ++row)
            if (screenText(row, 3, 21) == "Battle start detected") ++n;
        return n;
    }
};

TEST_F(ViewerWatcherTest, ParsesScreenFigures) {
    // Blank or digitless text gives -1, while text with a digit at the end but something
    // unreadable before it gives 9999. That is why "**" and "*12" differ.
    const std::pair<const char*, int16_t> cases[] = {
        {"100", 100},  {" 45", 45},  {"45%", 45},    {"   ", -1},   {"", -1},
        {"4 5", 9999}, {"A5", 9999}, {"  -3", -3},   {"*12", 9999}, {"**", -1},
        {"0", 0},      {"  7 ", 7},  {"9999", 9999},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(combat::parseScreenNumber(text), value) << '"' << text << '"';
}

TEST_F(ViewerWatcherTest, ReadsCellsThroughTheVideoBios) {
    putText(3, 7, "Q");
    EXPECT_EQ(combat::readScreenChar(3, 7), 'Q');
    EXPECT_EQ(combat::readScreenChar(200, 7), '*');  // no such cell
}

TEST_F(ViewerWatcherTest, ReadsResultsAtTheSeventhSampleWithoutTheMarker) {
    showFigures();
    showMarker(true);
    sample();
    EXPECT_TRUE(combat::watcher.battleStarted);
    EXPECT_EQ(detectedCount(), 1);
    showMarker(false);
    // Six looks bring the count to 6, which is not yet more than kLooksWithoutMarker. The seventh
    // triggers the readings.
    for (int i = 0; i < 6; ++i) {
        sample();
        EXPECT_FALSE(combat::watcher.resultsTaken) << "sample " << i + 1 << " without the marker";
    }
    EXPECT_TRUE(bufferedKeys().empty());
    sample();
    ASSERT_TRUE(combat::watcher.resultsTaken);
    const int16_t expected[8] = {45, 12, 200, 30, 100, -1, 0, 5};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(combat::watcher.readings[i], expected[i]) << i;
    EXPECT_EQ(combat::watcher.outcome, "Alpha                won ");
    EXPECT_EQ(bufferedKeys(), (std::vector<uint16_t>{27, 27}));

    // Taken: nothing more is read or sent in this engagement.
    putText(17, 66, "50");
    // The marker is still absent and the count is past its limit, so resultsTaken alone prevents
    // another reading. A second pass would have replaced the -1 with 50 and queued more keys.
    for (int i = 0; i < 10; ++i) sample();
    EXPECT_EQ(combat::watcher.readings[combat::kDamage2], -1);
    EXPECT_EQ(bufferedKeys().size(), 2u);
}

// Five looks and then six make eleven without the marker, but the sighting between them sets the
// count back to 0, so one more look is needed. The start message is not repeated, because
// battleStarted stays set.
TEST_F(ViewerWatcherTest, AMarkerThatComesBackRestartsTheCount) {
    showFigures();
    showMarker(true);
    sample();
    showMarker(false);
    for (int i = 0; i < 5; ++i) sample();
    showMarker(true);
    sample();
    showMarker(false);
    for (int i = 0; i < 6; ++i) sample();
    EXPECT_FALSE(combat::watcher.resultsTaken);
    sample();
    EXPECT_TRUE(combat::watcher.resultsTaken);
    EXPECT_EQ(detectedCount(), 1);
}

TEST_F(ViewerWatcherTest, NoReadingsWithoutASightingOfTheMarker) {
    showFigures();
    showMarker(false);
    // Forty samples take the count far past its limit, so battleStarted is what holds the readings
    // back.
    for (int i = 0; i < 40; ++i) sample();
    EXPECT_FALSE(combat::watcher.battleStarted);
    EXPECT_FALSE(combat::watcher.resultsTaken);
    EXPECT_TRUE(bufferedKeys().empty());
    EXPECT_EQ(detectedCount(), 0);
}

TEST_F(ViewerWatcherTest, StartIsAnnouncedOncePerEngagement) {
    showMarker(true);
    sample();
    EXPECT_EQ(detectedCount(), 1);
    // With the first message erased from row 0, any later announcement would be visible to
    // detectedCount.
    putText(0, 0, std::string(80, ' '));  // take the line away again
    showMarker(true);
    sample();
    sample();
    EXPECT_EQ(detectedCount(), 0);
    // The next engagement starts with the flags cleared.
    combat::watcher.battleStarted = false;
    combat::watcher.resultsTaken = false;
    sample();
    EXPECT_EQ(detectedCount(), 1);
}

TEST_F(ViewerWatcherTest, ABusyPassIsNotReentered) {
    showMarker(true);
    combat::watcher.busy = true;
    // Forty ticks would normally include two looks. The counter staying at 0 shows that the busy
    // check comes before the counting.
    for (int i = 0; i < 40; ++i) combat::ViewerWatcher();
    EXPECT_EQ(combat::watcher.ticksSinceLook, 0);
    EXPECT_FALSE(combat::watcher.battleStarted);
    combat::watcher.busy = false;
}

TEST_F(ViewerWatcherTest, DecidesTheOutcome) {
    struct Case {
        int16_t d1, c1, d2, c2;
        const char* text;
        uint16_t owner1, owner2, crew1, crew2;
    };
    const std::string a = "Alpha               ", b = "Beta                ";
    // The sixth row has a crew that reads -1 and one that reads 9999. Neither equals 0, so there
    // is no capture, and the record stores the -1 as 65535.
    const Case cases[] = {
        {-1, 5, -1, 5, "Both ships blew up", 1, 2, 5, 5},
        {-1, 5, 10, 0, "Beta                 won ", 1, 2, 5, 0},  // blown up beats capture
        {10, 0, -1, 5, "Alpha                won ", 1, 2, 0, 5},
        {10, 0, 20, 0, "Beta                 captured Alpha               ", 2, 2, 10, 0},
        {10, 4, 20, 0, "Alpha                captured Beta                ", 1, 1, 4, 10},
        {10, -1, 20, 9999, "The battle timed out", 1, 2, 65535, 9999},
        {0, 1, 0, 1, "The battle timed out", 1, 2, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The owners are set again for every case because a capture overwrites one of them.
        combat::engagement.record.side1.owner = 1;
        combat::engagement.record.side2.owner = 2;
        // The array follows the order of the Reading values: shield, damage, crew and ammunition
        // of side 1, then the same for side 2.
        const int16_t readings[8] = {50, c.d1, c.c1, 7, 60, c.d2, c.c2, 8};
        std::memcpy(combat::watcher.readings, readings, sizeof readings);
        combat::decideOutcome();
        const combat::CombatRecord& r = combat::engagement.record;
        EXPECT_EQ(combat::watcher.outcome, c.text);
        // The longest outcome is a capture: two names of 20 characters and " captured " with 10
        // make exactly 50.
        EXPECT_LE(combat::watcher.outcome.size(), 50u);
        EXPECT_EQ(r.side1.owner, c.owner1);
        EXPECT_EQ(r.side2.owner, c.owner2);
        EXPECT_EQ(r.side1.crew, c.crew1);
        EXPECT_EQ(r.side2.crew, c.crew2);
        EXPECT_EQ(r.side1.damage, uint16_t(c.d1));
        EXPECT_EQ(r.side2.damage, uint16_t(c.d2));
        EXPECT_EQ(r.side1.torpFighterCount, 7);
        EXPECT_EQ(r.side2.torpFighterCount, 8);
        EXPECT_EQ(r.shield1, 50);
        EXPECT_EQ(r.shield2, 60);
    }
}

TEST_F(ViewerWatcherTest, StuffKeyWrapsAtTheBufferEnd) {
    // The tail starts on the last slot, 0x3c, so the first key must move it round to 0x1e and the
    // second to 0x20.
    pc::biosPokeWord(pc::kKbdHead, 0x30);
    pc::biosPokeWord(pc::kKbdTail, 0x3c);
    combat::stuffKey(27);
    EXPECT_EQ(pc::biosPeekWord(0x3c), 27);  // scan code 0
    EXPECT_EQ(pc::biosPeekWord(pc::kKbdTail), 0x1e);
    combat::stuffKey(13);
    EXPECT_EQ(pc::biosPeekWord(0x1e), 13);
    EXPECT_EQ(pc::biosPeekWord(pc::kKbdTail), 0x20);
}

TEST_F(ViewerWatcherTest, InstallChainsToThePreviousHandlerAndRemoveRestoresIt) {
    static int previousCalls = 0;
    // The static is initialised once per process, so it is set to 0 again here in case the test is
    // repeated. It has to be static because a handler without captures cannot reach a local
    // variable.
    previousCalls = 0;
    const pc::InterruptHandler before = pc::getVector(pc::kTimerTickVector);
    pc::setVector(pc::kTimerTickVector, [] { ++previousCalls; });
    const pc::InterruptHandler counting = pc::getVector(pc::kTimerTickVector);
    combat::installWatcher();
    EXPECT_EQ(pc::getVector(pc::kTimerTickVector), combat::ViewerWatcher);
    // A single tick is too early for a look, yet the previous handler is called, since chaining
    // does not depend on the look counter.
    combat::ViewerWatcher();
    EXPECT_EQ(previousCalls, 1);
    combat::removeWatcher();
    EXPECT_EQ(pc::getVector(pc::kTimerTickVector), counting);
    combat::removeWatcher();  // a second removal changes nothing
    EXPECT_EQ(pc::getVector(pc::kTimerTickVector), counting);
    // Puts back the vector found at the start, so the counting handler does not stay behind for
    // other tests.
    pc::setVector(pc::kTimerTickVector, before);
}

}  // namespace
