/*
 * Checks key scripts in three stages: text parsed into steps, a menu item picked by its text, and
 * steps fed to a waiting program. The feeder tests install a script on a headless machine, then
 * call the hook directly as a blocking wait or go through pc::notifyKeyWait(false) as a poll, and
 * read what was typed out of the BIOS keyboard buffer. Script, hook and menu reader are state
 * shared by the whole process, so the fixture clears the hook and the reader after each test. Runs
 * that end the program go inside EXPECT_EXIT, because the feeder does not return from them.
 */
#include "platform/host/keyscript.h"

#include <gtest/gtest.h>

#include "platform/dos/runtime.h"
#include "platform/pc/io.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/runstate.h"
#include "platform/pc/shown_menu.h"
#include "platform/pc/timer.h"
#include "tests/support/testsupport.h"

namespace host = platform::host;
namespace pc = platform::pc;
using Kind = host::ScriptStep::Kind;

namespace {

// A fault is reported but does not stop the caller, which then gets the steps parsed before it.
// Tests that index the result therefore assert its size first.
std::vector<host::ScriptStep> parse(const std::string& text) {
    std::vector<host::ScriptStep> steps;
    std::string error;
    EXPECT_TRUE(host::parseKeyScript(text, steps, error)) << text << ": " << error;
    return steps;
}

// Steps of kind pollKey and menu are left out, although they type keys too.
std::vector<uint16_t> keysOf(const std::vector<host::ScriptStep>& steps) {
    std::vector<uint16_t> keys;
    for (const auto& s : steps)
        if (s.kind == Kind::key) keys.push_back(s.keyWord);
    return keys;
}

// Empties the BIOS buffer and returns what was in it.
std::vector<uint16_t> takeBuffered() {
    std::vector<uint16_t> keys;
    // The buffer is a ring of two-byte key words: head is the offset of the next one to read, tail
    // the offset where the next one goes, and equal offsets mean it is empty.
    uint16_t head = pc::biosPeekWord(pc::kKbdHead);
    uint16_t tail = pc::biosPeekWord(pc::kKbdTail);
    while (head != tail) {
        keys.push_back(pc::biosPeekWord(head));
        head = uint16_t(head + 2);
        // The end offset lies just past the last slot, so head goes back to the start before it is
        // read again.
        if (head >= pc::kKbdBufferEnd) head = pc::kKbdBufferStart;
    }
    // Moving head up to tail is what empties the buffer, so the next call sees only keys typed
    // since this one.
    pc::biosPokeWord(pc::kKbdHead, tail);
    return keys;
}

// A key word has the scan code in its high byte and the character in its low one: Enter is 1Ch and
// 0Dh, while the cursor and function keys have the character 0. The last case shows that names are
// matched without regard to case.
TEST(KeyScriptParse, KeyNamesGiveTheirKeyWords) {
    struct {
        const char* name;
        uint16_t word;
    } cases[] = {
        {"Enter", 0x1c0d}, {"Esc", 0x011b},   {"Tab", 0x0f09},       {"ShiftTab", 0x0f00},
        {"Space", 0x3920}, {"Up", 0x4800},    {"Backspace", 0x0e08}, {"Down", 0x5000},
        {"Left", 0x4b00},  {"Right", 0x4d00}, {"Home", 0x4700},      {"End", 0x4f00},
        {"PgUp", 0x4900},  {"PgDn", 0x5100},  {"Ins", 0x5200},       {"Del", 0x5300},
        {"F1", 0x3b00},    {"F5", 0x3f00},    {"F10", 0x4400},       {"enter", 0x1c0d},
    };
    for (const auto& c : cases) {
        auto steps = parse(c.name);
        ASSERT_EQ(steps.size(), 1u) << c.name;
        EXPECT_EQ(steps[0].kind, Kind::key) << c.name;
        EXPECT_EQ(steps[0].keyWord, c.word) << c.name;
    }
}

TEST(KeyScriptParse, StringsCommentsAndDirectives) {
    auto steps = parse(
        "# a comment line with Enter in it\n"
        "\"ab c\" Enter   # typed, then a comment\n"
        "wait:18\tshot:title text:menu\n"
        "\"#1\"\n");
    std::vector<uint16_t> expectKeys = {pc::keyWordForChar('a'),
                                        pc::keyWordForChar('b'),
                                        pc::keyWordForChar(' '),
                                        pc::keyWordForChar('c'),
                                        0x1c0d,
                                        pc::keyWordForChar('#'),
                                        pc::keyWordForChar('1')};
    EXPECT_EQ(keysOf(steps), expectKeys);
    // Four characters and Enter are steps 0 to 4, the three directives 5 to 7, and the two
    // characters of "#1" steps 8 and 9: inside quotes # is text, outside it starts a comment.
    ASSERT_EQ(steps.size(), 10u);
    EXPECT_EQ(steps[5].kind, Kind::wait);
    EXPECT_EQ(steps[5].ticks, 18u);
    EXPECT_EQ(steps[6].kind, Kind::shot);
    EXPECT_EQ(steps[6].name, "title");
    EXPECT_EQ(steps[7].kind, Kind::text);
    EXPECT_EQ(steps[7].name, "menu");
    // A character outside ASCII types its code page 437 character.
    auto e = parse("\"\xc3\xa9\"");  // e acute
    ASSERT_EQ(e.size(), 1u);
    // The two UTF-8 bytes make one step, and its low byte is the code page 437 character.
    EXPECT_EQ(e[0].keyWord & 0xff, 0x82);
}

TEST(KeyScriptParse, FaultsNameTheTokenAndLine) {
    // The script is a std::string because one case holds NULs; its length of 9 is given by hand,
    // six characters, two NULs and one more, as a plain literal would end at the first NUL.
    struct {
        std::string script;
        const char* message;
    } cases[] = {
        {"Enter\n\nEntr", "\"Entr\" on line 3"},
        {"F11", "\"F11\" on line 1"},
        {"wait:", "\"wait:\" on line 1"},
        {"Esc wait:-3", "\"wait:-3\""},
        {"wait:12x", "\"wait:12x\""},
        {"shot:", "bad file name"},
        {"text:../up", "bad file name"},
        {std::string("text:D\0\0<", 9), "bad file name"},  // the NUL would cut the name short
        {"Esc\n\"abc", "unterminated string on line 2"},
        {"\"\xe2\x82\xac\"", "cannot be typed"},  // the euro sign is not in code page 437
        {"poll:Spcae", "unknown key in \"poll:Spcae\""},
        {"poll:", "unknown key in \"poll:\""},
        {"Esc\nmenu:", "no item text in \"menu:\" on line 2"},
        {"menu:\"  \"", "no item text"},
        {"menu:\"Run the\nEnter\"", "unterminated string in \"menu:\"Run the\" on line 1"},
    };
    for (const auto& c : cases) {
        std::vector<host::ScriptStep> steps;
        std::string error;
        EXPECT_FALSE(host::parseKeyScript(c.script, steps, error)) << c.script;
        // Each message is only a part of the error. In the last case the token is shown up to the
        // line break, since a quoted menu text must close on its own line.
        EXPECT_NE(error.find(c.message), std::string::npos) << c.script << " -> " << error;
    }
}

// A menu step is matched against the screen only when its turn comes, long after parsing, so it
// has to carry its line along for an error at that time.
TEST(KeyScriptParse, MenuStepsKeepTheirTextAndLine) {
    auto steps = parse("Esc\nmenu:Run menu:\"Delete saved\" # the second\n");
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[1].kind, Kind::menu);
    EXPECT_EQ(steps[1].name, "Run");
    EXPECT_EQ(steps[1].line, 2);
    EXPECT_EQ(steps[2].kind, Kind::menu);
    EXPECT_EQ(steps[2].name, "Delete saved");
}

TEST(KeyScriptMenu, AnItemIsPickedByTheTextItBeginsWith) {
    // The main menu's texts, with their trailing blanks.
    const std::vector<std::string> items = {
        "Add a ship to the battle", "Delete a ship        ",     "Review a ship        ",
        "Edit planet details     ", "Save battle to disk     ",  "Load battle from disk   ",
        "Delete saved battle     ", "Delete log file          ", "Run the battle          "};
    struct {
        const char* text;
        int item;
        const char* error;
    } cases[] = {
        {"Run", 8, nullptr},
        {"run THE", 8, nullptr},
        {"  Load ", 5, nullptr},
        {"Delete saved", 6, nullptr},
        {"Delete", -1, "\"Delete a ship\", \"Delete saved battle\", \"Delete log file\""},
        {"Sav", 4, nullptr},
        {"View", -1,
         "no item of the menu begins with \"View\"; it holds \"Add a ship to the "
         "battle\", \"Delete a ship\""},
        {"Run the battle now", -1, "no item"},
    };
    // Blanks around both texts are ignored, so "  Load " finds item 5. "Delete" begins three items
    // and equals none, so nothing is picked and all three are named. A text longer than the item,
    // as in the last case, cannot match.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_EQ(host::pickMenuItem(items, c.text, error), c.item) << c.text;
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.text << ": " << error;
        }
    }
    // An item that is the whole text wins over the longer ones it begins.
    std::string error;
    // All three items begin with "hull 1", but only the one at index 1 equals it once its trailing
    // blank is gone.
    EXPECT_EQ(host::pickMenuItem({"Hull 10", "Hull 1 ", "Hull 12"}, "hull 1", error), 1);
}

class KeyFeederTest : public ::testing::Test {
  protected:
    testsupport::TempDir dir;
    void SetUp() override {
        testsupport::useHeadlessMachine();
        dir.enter();
    }
    // A hook, a reader or a noted menu left behind would reach into whatever test runs next in
    // this process.
    void TearDown() override {
        pc::setKeyWaitHook(nullptr);
        pc::setMenuReader(nullptr);
        pc::forgetMenuChosenAtOnce();
    }
    // With an empty folder name the feeder saves screens into the current directory, which SetUp
    // has made the temporary one.
    void install(const std::string& script) { host::installKeyFeeder(parse(script), "", "test"); }
};

TEST_F(KeyFeederTest, ABlockingReadGetsOneKeyAtATime) {
    install("\"ab\" Esc");
    host::feedScriptedKey(true);
    EXPECT_EQ(takeBuffered(), std::vector<uint16_t>{pc::keyWordForChar('a')});
    host::feedScriptedKey(true);
    // Two waits without emptying the buffer between them: the keys queue in script order, one for
    // each call.
    host::feedScriptedKey(true);
    EXPECT_EQ(takeBuffered(), (std::vector<uint16_t>{pc::keyWordForChar('b'), 0x011b}));
}

TEST_F(KeyFeederTest, APollingProgramGetsAKeyOnlyAfterARunOfEmptyPolls) {
    install("Enter");
    pc::notifyActivity();
    // Counting from 1 makes one poll fewer than kPollsBeforeTyping, so the poll after the check is
    // the one that reaches the limit.
    for (uint32_t i = 1; i < host::kPollsBeforeTyping; ++i) pc::notifyKeyWait(false);
    EXPECT_TRUE(takeBuffered().empty()) << "a short run of polls took a scripted key";
    pc::notifyKeyWait(false);
    EXPECT_EQ(takeBuffered(), std::vector<uint16_t>{0x1c0d});
}

TEST_F(KeyFeederTest, APollKeyIsTypedAtTheVeryNextPoll) {
    auto steps = parse("Enter poll:Space wait:2 poll:Esc Down");
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[1].kind, Kind::pollKey);
    EXPECT_EQ(steps[1].keyWord, 0x3920);
    install("Enter poll:Space wait:2 poll:Esc Down");
    pc::notifyActivity();
    // The look ahead for a poll key stops at the ordinary Enter, so poll:Space behind it does not
    // let this single poll through.
    pc::notifyKeyWait(false);
    EXPECT_TRUE(takeBuffered().empty()) << "an ordinary key went to a single poll";
    host::feedScriptedKey(true);
    EXPECT_EQ(takeBuffered(), std::vector<uint16_t>{0x1c0d});
    pc::notifyActivity();
    pc::notifyKeyWait(false);
    EXPECT_EQ(takeBuffered(), std::vector<uint16_t>{0x3920});
    // The wait before a poll key runs at single polls too, and lets its ticks pass.
    pc::notifyActivity();
    // This poll only starts the wait: the feeder notes the tick count and returns, as it may not
    // block a polling program.
    pc::notifyKeyWait(false);
    EXPECT_TRUE(takeBuffered().empty()) << "the poll key went before its wait";
    // Two ticks satisfy wait:2, and the next poll then ends the wait and types Esc in the same
    // call.
    for (int i = 0; i < 2; ++i) pc::timerTick();
    pc::notifyActivity();
    pc::notifyKeyWait(false);
    EXPECT_EQ(takeBuffered(), std::vector<uint16_t>{0x011b});
    pc::notifyActivity();
    pc::notifyKeyWait(false);
    EXPECT_TRUE(takeBuffered().empty()) << "an ordinary key went to a single poll";
}

TEST_F(KeyFeederTest, ScreensAreSavedWhenTheProgramWaits) {
    install("shot:s text:t Esc");
    pc::textPokeWord(0, 0x07c4);  // a line-drawing character in the top left cell
    // Saving a screen types nothing, so the feeder goes on through both saves and returns only
    // after Esc.
    host::feedScriptedKey(true);
    EXPECT_EQ(takeBuffered(), std::vector<uint16_t>{0x011b});
    EXPECT_TRUE(testsupport::exists(dir.file("s.png")));
    std::string text = testsupport::readFile(dir.file("t.txt"));
    // The dump is UTF-8: character C4h of code page 437 comes out as the three bytes of U+2500.
    EXPECT_EQ(text.substr(0, 3), "\xe2\x94\x80");
}

TEST_F(KeyFeederTest, WaitLetsTicksPassBeforeTheNextKey) {
    install("wait:3 Esc");
    uint32_t start = pc::tickCount();
    pc::notifyActivity();
    // Only the last of these polls reaches the limit and starts the wait. It has to start here: a
    // blocking call that found ticks still missing would wait for them, and nothing in this test
    // would make any.
    for (uint32_t i = 0; i < host::kPollsBeforeTyping; ++i) pc::notifyKeyWait(false);
    EXPECT_TRUE(takeBuffered().empty()) << "a poll went past the wait";
    // No timer thread here: the ticks are made by hand.
    for (int i = 0; i < 3; ++i) pc::timerTick();
    ASSERT_EQ(pc::tickCount() - start, 3u);
    host::feedScriptedKey(true);
    EXPECT_EQ(takeBuffered(), std::vector<uint16_t>{0x011b});
}

TEST_F(KeyFeederTest, AnEndedScriptEndsAWaitingProgramWith124) {
    install("Esc");
    host::feedScriptedKey(true);
    // Esc was the last step, so the next blocking wait finds the script used up.
    takeBuffered();
    EXPECT_EXIT(
        {
            platform::dos::initDos();
            host::feedScriptedKey(true);
        },
        ::testing::ExitedWithCode(124), "key script has ended");
}

TEST_F(KeyFeederTest, WithoutAScriptTheFirstWaitEndsWith124) {
    host::installNoScriptStop("test");
    pc::notifyActivity();
    // This poll runs outside EXPECT_EXIT, so if the feeder took it for a wait, the test program
    // itself would end.
    pc::notifyKeyWait(false);  // a single poll is no wait
    EXPECT_EXIT(
        {
            platform::dos::initDos();
            host::feedScriptedKey(true);
        },
        ::testing::ExitedWithCode(124),
        "headless run has no keyboard: give it a key script with --keys");
}

// A menu of five items with the third highlighted, waiting for a key while shown.
pc::ShownMenu fakeMenu{{"Add", "Edit planet", "Save", "Load", "Run"}, 2};
// The reader's answer: false tells the feeder that no menu is on screen, whatever fakeMenu holds.
bool fakeMenuShown = true;
bool readFakeMenu(pc::ShownMenu& menu) {
    menu = fakeMenu;
    return fakeMenuShown;
}

TEST_F(KeyFeederTest, AMenuStepTypesTheCursorKeysAndEnterThatChooseItsItem) {
    pc::setMenuReader(readFakeMenu);
    fakeMenuShown = true;
    install("menu:run menu:Add");
    std::vector<uint16_t> typed;
    // "Run" is item 4 and the highlight stands on 2, so the step becomes two Downs and an Enter,
    // typed over three waits. The menu is read only at the first of them, when the keys replace
    // the step.
    for (int i = 0; i < 3; ++i) {
        host::feedScriptedKey(true);
        for (uint16_t k : takeBuffered()) typed.push_back(k);
    }
    EXPECT_EQ(typed, (std::vector<uint16_t>{pc::key::kDown, pc::key::kDown, pc::key::kEnter}));
    // The next menu is read when its turn comes, from where its highlight stands.
    fakeMenu.highlighted = 1;
    typed.clear();
    // From item 1 up to "Add" at 0 takes one Up and the Enter.
    for (int i = 0; i < 2; ++i) {
        host::feedScriptedKey(true);
        for (uint16_t k : takeBuffered()) typed.push_back(k);
    }
    EXPECT_EQ(typed, (std::vector<uint16_t>{pc::key::kUp, pc::key::kEnter}));
    // The tests share fakeMenu, and the next one counts on the highlight at 2.
    fakeMenu.highlighted = 2;
}

TEST_F(KeyFeederTest, AMenuOfOneItemChosenAtOnceTakesTheStepThatNamesIt) {
    install("menu:Scout Esc");
    pc::noteMenuChosenAtOnce("Scout 7      ");
    // The noted item begins with "Scout", so the menu step is done without a key and the same call
    // goes on to Esc.
    host::feedScriptedKey(true);
    EXPECT_EQ(takeBuffered(), std::vector<uint16_t>{pc::key::kEsc});
    // One it does not name leaves the word to the menu on screen.
    pc::setMenuReader(readFakeMenu);
    fakeMenuShown = true;
    install("menu:Load");
    pc::noteMenuChosenAtOnce("Scout 7      ");
    host::feedScriptedKey(true);
    // "Load" is item 3, one below the highlight; its Enter would come with the next wait.
    EXPECT_EQ(takeBuffered(), std::vector<uint16_t>{pc::key::kDown});
}

TEST_F(KeyFeederTest, AMenuStepThatCannotChooseEndsTheRunWith2) {
    struct {
        const char* script;
        bool shown;
        const char* message;
    } cases[] = {
        {"Esc\nmenu:Quit", true, "\"menu:Quit\" on line 2: no item of the menu begins with"},
        {"menu:Edit", false, "the program waits for a key, but not in a menu"},
    };
    for (const auto& c : cases) {
        pc::setMenuReader(readFakeMenu);
        fakeMenuShown = c.shown;
        install(c.script);
        if (std::string(c.script).rfind("Esc", 0) == 0) {
            host::feedScriptedKey(true);
            takeBuffered();
        }
        EXPECT_EXIT(
            {
                platform::dos::initDos();
                host::feedScriptedKey(true);
            },
            ::testing::ExitedWithCode(2), c.message);
    }
    fakeMenuShown = true;
}

}  // namespace
