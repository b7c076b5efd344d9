/*
 * Checks the settings file at two levels. The first tests hand text straight to the parser and to
 * the function that replaces the directory line, and touch no disk. The fixture's tests go through
 * a real file under a temporary XDG_CONFIG_HOME, and through the process environment that carries
 * the settings to the option parser. That environment and the switch for remembering the directory
 * outlive a test, so the fixture resets them around each one.
 */
#include "platform/host/user_settings.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/host/options.h"
#include "tests/support/testsupport.h"

namespace host = platform::host;

namespace {

using Variables = std::vector<std::pair<std::string, std::string>>;

TEST(UserSettings, TheFirstStartsFileHoldsEveryDefaultCommented) {
    host::UserSettings settings;
    std::vector<std::string> problems;
    const std::string text = host::defaultUserSettingsText("koven");
    host::parseUserSettings(text, "koven.conf", settings, problems);
    // The message is evaluated only when the check fails, so front() is never called on an empty
    // list.
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_TRUE(settings.variables.empty()) << "a commented default sets nothing";
    EXPECT_EQ(settings.lastDirectory, "");
    // "directory =" is looked for without a "#": an empty value there sets no directory.
    for (const char* line :
         {"[window]", "# scale = fit", "# scaling = sharp", "# sound = on", "[machine]",
          "# clock = 1", "[game]", "directory =", "KOVEN_SCALE", "--last-dir"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(UserSettings, LinesSetTheirVariablesAndABadLineIsNamedAndIgnored) {
    const std::string text =
        "; a comment\n"
        "[window]\n"
        "scale = 3\n"
        "  scaling=integer  \n"
        "scale = 17\n"
        "sound = loud\n"
        "colour = blue\n"
        "\n"
        "[machine]\n"
        "clock max\n"
        "clock = max\n"
        "[sound]\n"
        "sound = off\n"
        "[game]\n"
        "directory = /home/a player/my game \n"
        "scale = 2\n";
    host::UserSettings settings;
    std::vector<std::string> problems;
    host::parseUserSettings(text, "koven.conf", settings, problems);
    EXPECT_EQ(
        settings.variables,
        (Variables{{"KOVEN_SCALE", "3"}, {"KOVEN_SCALING", "integer"}, {"KOVEN_CLOCK", "max"}}));
    // The blank after the path is trimmed, the ones inside it are kept.
    EXPECT_EQ(settings.lastDirectory, "/home/a player/my game");
    const char* expected[] = {
        "koven.conf line 5) must be a whole number from 1 to 16, not \"17\"; ignored",
        "koven.conf line 6) must be on or off, not \"loud\"; ignored",
        "koven.conf line 7: there is no setting \"colour\" in [window]; ignored",
        "koven.conf line 10: \"clock max\" is not \"key = value\"; ignored",
        "koven.conf line 12: \"[sound]\" is no section of the file's",
        "koven.conf line 16: there is no setting \"scale\" in [game]; ignored",
    };
    // Must stop the test on a mismatch, since the loop indexes expected by the number of problems.
    ASSERT_EQ(problems.size(), std::size(expected));
    for (size_t i = 0; i < problems.size(); ++i)
        EXPECT_NE(problems[i].find(expected[i]), std::string::npos) << problems[i];
}

TEST(UserSettings, TheLastDirectoryReplacesItsLineAndKeepsTheRest) {
    // In turn: the line under [game] is replaced in place; one under [window] does not count, so a
    // new line follows [game]; with no [game] at all, a blank line and the section are appended.
    struct {
        std::string text, expected;
    } cases[] = {
        {"# mine\n[game]\ndirectory = /old\n[window]\nscale = 2\n",
         "# mine\n[game]\ndirectory = /new dir\n[window]\nscale = 2\n"},
        {"[window]\ndirectory = /not this\n[game]\n",
         "[window]\ndirectory = /not this\n[game]\n"
         "directory = /new dir\n"},
        {"[window]\nscale = 2\n", "[window]\nscale = 2\n\n[game]\ndirectory = /new dir\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::withLastDirectory(c.text, "/new dir"), c.expected) << c.text;
}

class UserSettingsFileTest : public ::testing::Test {
  protected:
    testsupport::TempDir config, game;
    std::string file() const { return config.file("koven/koven.conf"); }
    void SetUp() override {
        setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
        std::filesystem::create_directories(config.file("koven"));
        // A variable already set wins over the file, so one left in the environment would hide the
        // value under test.
        for (const char* v : {"KOVEN_SCALE", "KOVEN_SCALING", "KOVEN_CLOCK", "KOVEN_SOUND"})
            unsetenv(v);
    }
    // Unsets again what applyUserSettings put into the environment, and replaces the program name
    // the last test enabled.
    void TearDown() override {
        SetUp();
        host::enableRememberingDirectory("");
    }
};

TEST_F(UserSettingsFileTest, IsWrittenAtTheFirstStartAndReadAfter) {
    EXPECT_EQ(host::userSettingsPath("koven"), file());
    // Takes away the folder SetUp made, so that loading has to create it along with the file.
    std::filesystem::remove_all(config.file("koven"));
    host::UserSettings settings = host::loadUserSettings("koven");
    EXPECT_EQ(testsupport::readFile(file()), host::defaultUserSettingsText("koven"));
    testsupport::writeFile(file(), "[window]\nscale = 2\n");
    settings = host::loadUserSettings("koven");
    EXPECT_EQ(settings.variables, (Variables{{"KOVEN_SCALE", "2"}}));
    EXPECT_EQ(testsupport::readFile(file()), "[window]\nscale = 2\n") << "a file stays as it is";
}

// The file is the defaults; a variable wins over it, and a flag over both.
TEST_F(UserSettingsFileTest, VariablesAndFlagsWinOverIt) {
    testsupport::writeFile(file(), "[window]\nscale = 3\nsound = off\n[machine]\nclock = 7\n");
    // Set before the file is applied, so the file's 7 finds the variable taken and 20 stays.
    setenv("KOVEN_CLOCK", "20", 1);
    host::applyUserSettings(host::loadUserSettings("koven"));
    std::vector<std::string> args = {"koven", "--scale", "5"};
    std::vector<char*> argv;
    // The pointers lead into the strings of args, which must not change while argv is in use.
    for (auto& a : args) argv.push_back(a.data());
    host::Options o;
    std::string error;
    ASSERT_TRUE(host::parseOptions(int(argv.size()), argv.data(), true, o, error)) << error;
    EXPECT_EQ(o.scale, 5);
    EXPECT_EQ(o.clock, 20u);
    EXPECT_TRUE(o.mute);
}

TEST_F(UserSettingsFileTest, AWindowRunRemembersItsGameDirectory) {
    testsupport::writeFile(file(), host::defaultUserSettingsText("koven"));
    game.enter();
    host::rememberGameDirectory();
    EXPECT_EQ(testsupport::readFile(file()), host::defaultUserSettingsText("koven"))
        << "a run that did not ask for it wrote the file";
    host::enableRememberingDirectory("koven");
    host::rememberGameDirectory();
    // Asked of the system instead of taken from game, whose path may be spelled differently,
    // through a symbolic link for instance.
    const std::string here = std::filesystem::current_path().string();
    EXPECT_EQ(host::loadUserSettings("koven").lastDirectory, here);
    EXPECT_EQ(testsupport::readFile(file()),
              host::withLastDirectory(host::defaultUserSettingsText("koven"), here));
}

}  // namespace
