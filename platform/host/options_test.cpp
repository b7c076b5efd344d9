/*
 * Runs command lines and KOVEN_* variables through parseOptions and compares the resulting
 * Options, or the message of a refusal, with what is expected. The environment of the process is
 * the state all of this shares: a test sets variables before it parses, and the tests about child
 * programs let exportOptions write them, then parse again without flags to stand in for the child.
 * The variables therefore have to be cleared between tests, and between cases that set or export
 * them, or the values of one would decide the next.
 */
#include "platform/host/options.h"

#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace host = platform::host;

namespace {

// Gives a test an environment without the options' variables and a short way to parse a list of
// words. Tests with several cases call SetUp again themselves to get back to that state.
class OptionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The names come from the options table, so a variable added there is cleared here without
        // a change to the tests.
        for (const std::string& v : host::optionVariables()) unsetenv(v.c_str());
    }
    // exportOptions and setenv change the real environment of the process, which would outlive the
    // test.
    void TearDown() override { SetUp(); }
    // Parses args as if typed after the program name. The words are taken by value because argv
    // needs writable characters; they live until the call returns, which is enough since Options
    // keeps its text in strings of its own.
    bool parse(std::vector<std::string> args, host::Options& o, std::string& error,
               bool takesOptions = true, bool takesProgram = false) {
        // The program name goes in before the pointers are taken: an insert afterwards could move
        // the strings and leave argv pointing at freed memory.
        args.insert(args.begin(), "prog");
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (auto& a : args) argv.push_back(a.data());
        return host::parseOptions(int(argv.size()), argv.data(), takesOptions, o, error,
                                  takesProgram);
    }
};

TEST_F(OptionsTest, FlagsWinOverVariables) {
    setenv("KOVEN_CLOCK", "5", 1);
    setenv("KOVEN_SEED", "9", 1);
    setenv("KOVEN_SOUND", "off", 1);
    setenv("KOVEN_DISPLAY", "headless", 1);
    setenv("KOVEN_SCALING", "integer", 1);
    host::Options o;
    std::string error;
    // Both spellings of a value are used, "--clock 700" and "--seed=12". Sound and display get no
    // flag here, so their variables must still count.
    ASSERT_TRUE(
        parse({"--clock", "700", "--seed=12", "--keys", "k.txt", "--scaling=sharp"}, o, error))
        << error;
    EXPECT_FALSE(o.integerScaling);
    EXPECT_EQ(o.clock, 700u);
    EXPECT_TRUE(o.haveSeed);
    EXPECT_EQ(o.seed, 12u);
    EXPECT_TRUE(o.mute);
    EXPECT_TRUE(o.headless);
    EXPECT_EQ(o.keysFile, "k.txt");

    // The same Options is parsed into again: 700, 12 and sharp from the flags must give way to 5,
    // 9 and integer from the variables.
    ASSERT_TRUE(parse({}, o, error));
    EXPECT_EQ(o.clock, 5u);
    EXPECT_EQ(o.seed, 9u);
    EXPECT_TRUE(o.integerScaling);
}

TEST_F(OptionsTest, BadValuesAreRefused) {
    // A case is a command line, a variable to set (null for none) and a part of the message that
    // must appear. Numbers sit just outside their range: clock 0 and 1001 around 1 to 1000, ips
    // 99999 and 1000000001, and seed 4294967296, which is one more than 32 bits hold.
    struct {
        std::vector<std::string> args;
        const char* variable;
        const char* value;
        const char* message;
    } cases[] = {
        {{"--clock", "0"}, nullptr, nullptr, "1 to 1000"},
        {{"--clock", "1001"}, nullptr, nullptr, "1 to 1000"},
        {{"--clock", "12a"}, nullptr, nullptr, "1 to 1000"},
        {{}, "KOVEN_CLOCK", "-4", "KOVEN_CLOCK"},
        {{"--scale", "0"}, nullptr, nullptr, "scale"},
        {{"--seed", "4294967296"}, nullptr, nullptr, "seed"},
        {{"--keys"}, nullptr, nullptr, "needs a value"},
        {{"--mute=yes"}, nullptr, nullptr, "takes no value"},
        {{"--fast"}, nullptr, nullptr, "unknown option --fast"},
        {{"--scaling", "smooth"}, nullptr, nullptr, "sharp or integer"},
        {{}, "KOVEN_SCALING", "Sharp", "KOVEN_SCALING"},
        {{"-x"}, nullptr, nullptr, "unknown option -x"},
        {{"--headless", "extra"}, nullptr, nullptr, "unexpected argument \"extra\""},
        {{"-"}, nullptr, nullptr, "unexpected argument \"-\""},
        {{"--", "extra"}, nullptr, nullptr, "unexpected argument \"extra\""},
        {{"--", "--headless"}, nullptr, nullptr, "unexpected argument \"--headless\""},
        {{"-hx"}, nullptr, nullptr, "unknown option -hx"},
        {{}, "KOVEN_DISPLAY", "none", "KOVEN_DISPLAY must be window or headless"},
        {{}, "KOVEN_DISPLAY", "Headless", "KOVEN_DISPLAY must be window or headless"},
        {{}, "KOVEN_SOUND", "no", "KOVEN_SOUND must be on or off"},
        {{}, "KOVEN_SOUND", "0", "KOVEN_SOUND must be on or off"},
        {{"--viewer", "fancy"}, nullptr, nullptr, "builtin or dos"},
        {{}, "KOVEN_VIEWER", "Builtin", "KOVEN_VIEWER"},
        {{"--ips", "99999"}, nullptr, nullptr, "100000 to 1000000000"},
        {{"--ips", "1000000001"}, nullptr, nullptr, "100000 to 1000000000"},
        {{}, "KOVEN_TRACE", "yes", "KOVEN_TRACE must be on or off"},
        {{}, "KOVEN_DOS_EXACT", "on", "KOVEN_DOS_EXACT must be 1 or 0"},
        {{"--dos-exact=1"}, nullptr, nullptr, "takes no value"},
    };
    for (const auto& c : cases) {
        // Without this, the KOVEN_CLOCK=-4 of an earlier case would still be set, and a later case
        // could be refused for that instead of its own mistake.
        SetUp();
        if (c.variable) setenv(c.variable, c.value, 1);
        host::Options o;
        std::string error;
        EXPECT_FALSE(parse(c.args, o, error)) << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
    // The limits themselves are fine.
    SetUp();
    host::Options o;
    std::string error;
    EXPECT_TRUE(parse({"--clock", "1"}, o, error));
    EXPECT_TRUE(parse({"--clock", "1000"}, o, error));
    // The number 1000 and the word max both give kMaxClock as the clock, so clockMax is what tells
    // them apart.
    EXPECT_FALSE(o.clockMax);
    ASSERT_TRUE(parse({"--clock", "max"}, o, error)) << error;
    EXPECT_TRUE(o.clockMax);
    EXPECT_EQ(o.clock, host::kMaxClock);
    // A later factor on the command line wins over max from the environment.
    setenv("KOVEN_CLOCK", "max", 1);
    ASSERT_TRUE(parse({"--clock", "7"}, o, error)) << error;
    EXPECT_FALSE(o.clockMax);
    EXPECT_EQ(o.clock, 7u);
    for (const char* display : {"window", "headless"}) {
        setenv("KOVEN_DISPLAY", display, 1);
        setenv("KOVEN_SOUND", "on", 1);
        ASSERT_TRUE(parse({}, o, error)) << error;
        EXPECT_EQ(o.headless, std::string(display) == "headless");
        EXPECT_FALSE(o.mute);
    }
}

TEST_F(OptionsTest, AProgramWithoutOptionsTakesEveryArgument) {
    setenv("KOVEN_CLOCK", "20", 1);
    host::Options o;
    std::string error;
    // With takesOptions false, --headless is a word for the program and leaves the machine's flag
    // alone, while KOVEN_CLOCK is still read.
    ASSERT_TRUE(parse({"--headless", "QUIET", "1"}, o, error, false)) << error;
    EXPECT_FALSE(o.headless);
    EXPECT_EQ(o.clock, 20u);
    EXPECT_EQ(o.args, (std::vector<std::string>{"--headless", "QUIET", "1"}));
    EXPECT_FALSE(o.help);

    // Only a first --help or --version is the machine's, to answer.
    ASSERT_TRUE(parse({"--help"}, o, error, false));
    EXPECT_TRUE(o.help);
    ASSERT_TRUE(parse({"--version"}, o, error, false));
    EXPECT_TRUE(o.version);
    ASSERT_TRUE(parse({"-h"}, o, error, false));
    EXPECT_TRUE(o.help);
    // The previous parse left help true in this same object, so this also shows that parseOptions
    // starts from fresh defaults.
    ASSERT_TRUE(parse({"QUIET", "--help"}, o, error, false));
    EXPECT_FALSE(o.help);
}

TEST_F(OptionsTest, ShortHelpAndTheEndOfTheOptions) {
    host::Options o;
    std::string error;
    ASSERT_TRUE(parse({"--mute", "-h"}, o, error)) << error;
    EXPECT_TRUE(o.help);
    EXPECT_TRUE(o.mute);
    // A lone "--" ends options that have no words after them.
    ASSERT_TRUE(parse({"--headless", "--"}, o, error)) << error;
    EXPECT_TRUE(o.headless);
    EXPECT_TRUE(o.args.empty());
}

// A runner of programs (koven-dos): its options, then the program and everything after
// it, options of the program included.
TEST_F(OptionsTest, ARunnerTakesItsOptionsThenTheProgram) {
    // program is what must end up in args, and headless tells whether the runner took that flag
    // for itself. In the third case -h comes after "--" and so belongs to the program.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> program;
        bool headless;
    };
    const Case cases[] = {
        {{"--headless", "vcr.exe", "--keys", "x", "/C"}, {"vcr.exe", "--keys", "x", "/C"}, true},
        {{"--", "--odd.com", "1"}, {"--odd.com", "1"}, false},
        {{"--headless", "--", "-h"}, {"-h"}, true},
        {{"--headless"}, {}, true},
    };
    for (const Case& c : cases) {
        host::Options o;
        std::string error;
        // A runner given no program still parses, with args empty; it is answerWithoutRunning in
        // program.cpp that turns this into a usage error.
        ASSERT_TRUE(parse(c.args, o, error, true, true)) << error;
        EXPECT_EQ(o.args, c.program);
        EXPECT_EQ(o.headless, c.headless);
    }
    host::Options o;
    std::string error;
    ASSERT_TRUE(parse({"--viewer", "builtin", "--trace", "--ips=8000000", "--dos-exact", "--stats"},
                      o, error))
        << error;
    EXPECT_EQ(o.viewer, "builtin");
    EXPECT_TRUE(o.trace);
    EXPECT_EQ(o.ips, 8000000u);
    EXPECT_TRUE(o.dosExact);
    EXPECT_TRUE(o.stats);
    host::exportOptions(o);
    EXPECT_STREQ(std::getenv("KOVEN_VIEWER"), "builtin");
    EXPECT_STREQ(std::getenv("KOVEN_TRACE"), "on");
    EXPECT_STREQ(std::getenv("KOVEN_IPS"), "8000000");
    EXPECT_STREQ(std::getenv("KOVEN_DOS_EXACT"), "1") << "a child DOS program runs exactly too";
    // Parsing without flags after the export reads what a child would inherit.
    host::Options child;
    ASSERT_TRUE(parse({}, child, error)) << error;
    EXPECT_TRUE(child.dosExact);
    EXPECT_FALSE(child.stats) << "statistics are the asking program's own";
}

TEST_F(OptionsTest, AProgramInAGameDirectoryTakesOneDirectory) {
    // An expected directory of "" means the parse succeeds without naming one. That holds for
    // --last-dir too: the parser just notes the wish, and readWithUserSettings in program.cpp
    // looks up the folder later.
    struct {
        std::vector<std::string> args;
        const char* directory;  // null: refused with this error
        const char* error;
    } cases[] = {
        {{"game"}, "game", nullptr},
        {{"--headless", "my game", "--clock", "5"}, "my game", nullptr},
        {{"--", "-odd name"}, "-odd name", nullptr},
        {{"--last-dir"}, "", nullptr},
        {{"--"}, "", nullptr},
        {{"a", "b"}, nullptr, "unexpected argument \"b\": one game directory at most"},
        {{"--", "a", "b"}, nullptr, "unexpected argument \"b\""},
        {{"-x"}, nullptr, "unknown option -x"},
        {{""}, nullptr, "the game directory is an empty name"},
    };
    for (const auto& c : cases) {
        // The fixture's parse has no parameter for takesDirectory, so argv is built here. The
        // messages below use args[1], which exists because no case has an empty command line.
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "prog");
        std::vector<char*> argv;
        argv.reserve(args.size());
        for (auto& a : args) argv.push_back(a.data());
        host::Options o;
        std::string error;
        const bool ok =
            host::parseOptions(int(argv.size()), argv.data(), true, o, error, false, true);
        EXPECT_EQ(ok, c.directory != nullptr) << args[1] << ": " << error;
        if (c.directory) {
            EXPECT_EQ(o.directory, c.directory) << args[1];
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << args[1] << ": " << error;
        }
    }
    // Other programs take no directory, and no --last-dir.
    host::Options o;
    std::string error;
    // The fixture leaves takesDirectory at its default of false, so the word that was a directory
    // above is now a stray argument.
    EXPECT_FALSE(parse({"game"}, o, error));
    EXPECT_FALSE(parse({"--last-dir"}, o, error));
}

TEST_F(OptionsTest, ChildrenInheritTheValuesButNotTheKeyScript) {
    setenv("KOVEN_KEYS", "parent.keys", 1);
    host::Options o;
    std::string error;
    ASSERT_TRUE(parse({"--clock", "40", "--headless", "--mute", "--shots", "s"}, o, error));
    host::exportOptions(o);
    // The variable was set before the parse, so the export has to remove it; leaving it untouched
    // would hand the script to the child.
    EXPECT_EQ(std::getenv("KOVEN_KEYS"), nullptr);
    EXPECT_STREQ(std::getenv("KOVEN_CLOCK"), "40");
    EXPECT_STREQ(std::getenv("KOVEN_DISPLAY"), "headless");
    EXPECT_STREQ(std::getenv("KOVEN_SOUND"), "off");
    EXPECT_STREQ(std::getenv("KOVEN_SHOTS"), "s");
    // No seed was given, so none may be exported: 0 is a valid seed, and a child that found it
    // would take its time as pinned.
    EXPECT_EQ(std::getenv("KOVEN_SEED"), nullptr);
}

// What a child program makes of the exported options: everything but the key script.
std::string described(const host::Options& o) {
    // Joins the fields into one string, so a mismatch prints both sides whole. The spaces keep
    // neighbours apart: seed 1 with scale 23 must not read like seed 12 with scale 3. A new field
    // is compared only once it is added here.
    return std::to_string(o.headless) + " " + std::to_string(o.clock) + " " +
           std::to_string(o.clockMax) + " " + o.shotsDir + " " + std::to_string(o.haveSeed) + " " +
           std::to_string(o.seed) + " " + std::to_string(o.scale) + " " +
           std::to_string(o.integerScaling) + " " + std::to_string(o.mute) + " " + o.viewer + " " +
           std::to_string(o.trace) + " " + std::to_string(o.ips) + " " + std::to_string(o.crowded);
}

TEST_F(OptionsTest, EveryOptionReachesTheChildrenAsItsFlagSetIt) {
    const std::vector<std::vector<std::string>> cases = {
        {"--headless"},
        {"--clock", "max"},
        {"--clock", "7"},
        {"--shots", "pics"},
        {"--seed", "4294967295"},
        {"--seed", "0"},
        {"--scale", "3"},
        {"--scaling", "integer"},
        {"--mute"},
        {"--viewer", "builtin"},
        {"--trace"},
        {"--ips", "100000"},
        {"--dos-exact"},
        {"--allow-native"},
        {"--crowded"},
        {},
    };
    // The values the children get with no flag, and the variables some flag changed.
    SetUp();
    host::Options none;
    std::string error;
    ASSERT_TRUE(parse({}, none, error));
    host::exportOptions(none);
    // An unset variable is stored as an empty string, so unset and empty count as the same value
    // in the comparison below.
    std::map<std::string, std::string> plain;
    for (const std::string& v : host::optionVariables())
        plain[v] = std::getenv(v.c_str()) ? std::getenv(v.c_str()) : "";
    std::set<std::string> changed;
    for (const auto& args : cases) {
        SCOPED_TRACE(args.empty() ? "no flag" : args[0]);
        // Clears what the previous case exported; otherwise its values would reach this parent as
        // variables and mark the wrong ones as changed.
        SetUp();
        host::Options parent, child;
        ASSERT_TRUE(parse(args, parent, error)) << error;
        host::exportOptions(parent);
        // Notes the variables that differ from the run without flags. The --seed 0 case counts as
        // well, since "0" differs from the empty text of an unset seed.
        for (const std::string& v : host::optionVariables())
            if ((std::getenv(v.c_str()) ? std::getenv(v.c_str()) : "") != plain[v])
                changed.insert(v);
        ASSERT_TRUE(parse({}, child, error)) << error;
        EXPECT_EQ(described(child), described(parent));
    }
    // Every variable but the key script's, which stays with the program, is covered.
    for (const std::string& v : host::optionVariables()) {
        // Ties the list of cases to the options table: a variable added there fails here until
        // some case moves it off its default.
        EXPECT_TRUE(v == "KOVEN_KEYS" || changed.count(v)) << v << " has no case here";
    }
}

}  // namespace
