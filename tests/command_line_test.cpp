// What koven makes of its command line and environment: every slip is refused at
// once, before anything in the game directory is touched.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace {

using testsupport::binDir;
using testsupport::snapshot;
using testsupport::TempDir;

// Gives each test a fresh game directory made by koven-gamedata, with a script that leaves the
// program at once and two bad candidates for a screenshot folder: a plain file and a directory
// without write permission.
class CommandLineTest : public ::testing::Test {
  protected:
    TempDir dir;
    void SetUp() override {
        auto g = testsupport::run(binDir() + "/koven-gamedata", {dir.path()}, "");
        ASSERT_EQ(g.exitCode, 0) << g.err;
        testsupport::writeFile(dir.file("quit.keys"), "Esc");
        testsupport::writeFile(dir.file("afile"), "not a folder");
        ASSERT_EQ(mkdir(dir.file("readonly").c_str(), 0555), 0);
    }
};

// One bad call and the refusal expected for it. The name only labels failures, and the message is
// a piece of the error output that may stand anywhere in it.
struct Slip {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int exitCode;
    const char* message;
};

TEST_F(CommandLineTest, SlipsAreRefusedBeforeAnythingIsTouched) {
    // Mistakes in options or variables exit with 2, while a display that cannot be opened exits
    // with 1. A message that runs on into "usage:" also checks that the usage text follows the
    // complaint directly. The shots folder is given once by variable and otherwise by option, so
    // both ways in must reach the same kind of check.
    const Slip slips[] = {
        {"short option", {"-x"}, {}, 2, "unknown option -x\nusage: koven [options]"},
        {"second directory",
         {"--headless", ".", "extra"},
         {},
         2,
         "unexpected argument \"extra\": one game directory at most\nusage:"},
        {"missing directory",
         {"--headless", "nowhere"},
         {},
         2,
         "the game directory nowhere does not exist\nusage: koven [options] [DIR]"},
        {"display variable", {}, {"KOVEN_DISPLAY=tty"}, 2, "KOVEN_DISPLAY must be window or"},
        {"sound variable", {"--headless"}, {"KOVEN_SOUND=quiet"}, 2, "KOVEN_SOUND must be on or"},
        {"missing shots folder",
         {"--headless", "--keys", "quit.keys", "--shots", "nowhere"},
         {},
         2,
         "the screenshot folder nowhere does not exist"},
        {"shots folder a file",
         {"--headless", "--keys", "quit.keys"},
         {"KOVEN_SHOTS=afile"},
         2,
         "the screenshot folder afile is not a folder"},
        {"shots folder read-only",
         {"--headless", "--keys", "quit.keys", "--shots", "readonly"},
         {},
         2,
         "the screenshot folder readonly cannot be written"},
        {"no X server", {}, {"DISPLAY=:4711", "WAYLAND_DISPLAY="}, 1, "the display :4711 could"},
    };
    for (const Slip& s : slips) {
        // The superuser may write anywhere.
        if (std::string(s.name) == "shots folder read-only" && geteuid() == 0) continue;
        // Taken anew for each slip, so a changed directory is blamed on the call that changed it.
        auto before = snapshot(dir.path());
        auto r = testsupport::run(binDir() + "/koven", s.args, dir.path(), s.env, 30);
        EXPECT_EQ(r.exitCode, s.exitCode) << s.name << ": " << r.err;
        EXPECT_NE(r.err.find(s.message), std::string::npos) << s.name << ": " << r.err;
        // The error output must stay free of talk about XDG_RUNTIME_DIR, also in the case that
        // goes as far as trying a display.
        EXPECT_EQ(r.err.find("XDG_RUNTIME_DIR"), std::string::npos) << s.name << ": " << r.err;
        EXPECT_EQ(snapshot(dir.path()), before) << s.name;
    }
}

TEST_F(CommandLineTest, HeadlessWithoutAKeyScriptEndsAtTheFirstKeyWait) {
    auto before = snapshot(dir.path());
    auto r = testsupport::run(binDir() + "/koven", {"--headless", "--clock", "1000"}, dir.path(),
                              {"KOVEN_KEYS="}, 30);
    // The exit code alone does not say why the run ended, so the error text must also point the
    // user to --keys.
    EXPECT_EQ(r.exitCode, 124) << r.err;
    EXPECT_NE(r.err.find("--keys"), std::string::npos) << r.err;
    auto after = snapshot(dir.path());
    // Unlike a refused command line, this run really starts and may write its settings file. That
    // one name is left out of the comparison; erasing it does nothing if it is absent.
    after.erase("KOVEN.CFG");
    EXPECT_EQ(after, before) << "the directory is put back in order";
}

// The conventions every program keeps: -h is --help, and a runner with nothing to
// run says so before it looks for a display.
TEST_F(CommandLineTest, EveryProgramAnswersHAsHelp) {
    for (const char* p : {"koven", "koven-vcr", "kovnew", "koven-dos", "koven-gamedata"}) {
        auto longHelp = testsupport::run(binDir() + "/" + p, {"--help"}, dir.path());
        auto shortHelp = testsupport::run(binDir() + "/" + p, {"-h"}, dir.path());
        EXPECT_EQ(shortHelp.exitCode, 0) << p << ": " << shortHelp.err;
        EXPECT_NE(longHelp.out.find("usage: "), std::string::npos) << p << ": " << longHelp.out;
        // Comparing the whole output means the checks on the long help below cover the short form
        // as well.
        EXPECT_EQ(shortHelp.out, longHelp.out) << p;
        EXPECT_NE(longHelp.out.find("-h, --help"), std::string::npos) << p << ": " << longHelp.out;
        EXPECT_NE(longHelp.out.find("--version"), std::string::npos) << p << ": " << longHelp.out;
    }
    auto before = snapshot(dir.path());
    // An option but no program to run, with a display that cannot be reached: if koven-dos looked
    // for the display first, its error would speak of that instead of the missing program.
    auto r = testsupport::run(binDir() + "/koven-dos", {"--scale=2"}, dir.path(),
                              {"DISPLAY=:4711", "WAYLAND_DISPLAY="});
    EXPECT_EQ(r.exitCode, 2) << r.err;
    // rfind with position 0 can match only at the very start, so nothing may be printed before
    // this complaint.
    EXPECT_EQ(r.err.rfind("koven-dos: which program?\nusage: koven-dos", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("display"), std::string::npos) << r.err;
    EXPECT_EQ(snapshot(dir.path()), before);
}

TEST_F(CommandLineTest, TheGameDataWriterTakesANameAfterTheEndOfItsOptions) {
    // After "--" a leading dash no longer marks an option, so "-odd" is taken as the directory to
    // create.
    auto r = testsupport::run(binDir() + "/koven-gamedata", {"--", "-odd"}, dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(testsupport::exists(dir.file("-odd/hullspec.dat")));
    // The printed command has "./" before the name, because a shell's cd would read a bare "-odd"
    // as options.
    EXPECT_NE(r.out.find("cd ./-odd && "), std::string::npos) << r.out;
    const Slip slips[] = {
        {"value for a flag", {"--demo=yes", "x"}, {}, 2, "--demo takes no value"},
        {"unknown short option", {"-x", "x"}, {}, 2, "unknown option -x"},
        {"two directories", {"--", "a", "b"}, {}, 2, "one directory only, not also \"b\""},
    };
    for (const Slip& s : slips) {
        // The "-odd" directory made above is already part of this snapshot; only what a refused
        // call adds or changes would count.
        auto before = snapshot(dir.path());
        auto bad = testsupport::run(binDir() + "/koven-gamedata", s.args, dir.path());
        EXPECT_EQ(bad.exitCode, s.exitCode) << s.name << ": " << bad.err;
        EXPECT_NE(bad.err.find(s.message), std::string::npos) << s.name << ": " << bad.err;
        EXPECT_EQ(snapshot(dir.path()), before) << s.name;
    }
}

// koven DIR runs in DIR, as if started there; a file of it stands for its folder, as
// a file manager passes one. The key script and the screenshots keep the names given
// from where it was started.
TEST_F(CommandLineTest, AGameDirectoryOnTheCommandLineIsWhereItRuns) {
    // The directory koven is started from, kept apart from the game directory so that files show
    // which of the two was used.
    TempDir elsewhere;
    testsupport::writeFile(elsewhere.file("look.keys"), "shot:menu Esc");
    ASSERT_EQ(mkdir(elsewhere.file("shots").c_str(), 0755), 0);
    for (const std::string& given : {dir.path(), dir.file("hullspec.dat")}) {
        SCOPED_TRACE(given);
        // The first pass leaves this file behind, and the second must write its own to prove that
        // a file's path also leads to its folder. Removing a file that is not there is no error.
        std::filesystem::remove(dir.file("KOVEN.CFG"));
        // "look.keys" and "shots" exist only in the starting directory, so the run fails if they
        // are looked up after the change to the game directory.
        auto r = testsupport::run(
            binDir() + "/koven",
            {"--headless", "--clock", "max", "--keys", "look.keys", "--shots", "shots", given},
            elsewhere.path(), {}, 30);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(testsupport::exists(dir.file("KOVEN.CFG"))) << "it did not run in DIR";
        EXPECT_TRUE(testsupport::exists(elsewhere.file("shots/menu.png")));
        EXPECT_FALSE(testsupport::exists(elsewhere.file("KOVEN.CFG")));
    }
}

// The player's settings file: written with its defaults at the first start; its bad
// lines named and skipped; --last-dir (the desktop entry's) starts in the directory it
// names.
TEST_F(CommandLineTest, TheSettingsFileIsWrittenReadAndNamesTheLastDirectory) {
    TempDir config, elsewhere;
    // Points the settings at a temporary directory, so the test neither reads nor overwrites those
    // of the user running it.
    const std::vector<std::string> env = {"XDG_CONFIG_HOME=" + config.path()};
    const std::string conf = config.file("koven/koven.conf");
    testsupport::writeFile(dir.file("quit.keys"), "Esc");
    auto r = testsupport::run(binDir() + "/koven",
                              {"--headless", "--clock", "max", "--keys", "quit.keys"}, dir.path(),
                              env, 30);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string first = testsupport::readFile(conf);
    // The default is written as a commented line, and it shows 1 although this run was given max:
    // a command-line value does not end up in the file.
    EXPECT_NE(first.find("# clock = 1\n"), std::string::npos) << first;
    EXPECT_EQ(r.err, "") << "a headless run has no game directory to remember";

    testsupport::writeFile(conf, "[game]\ndirectory = " + dir.path() + "\nvolume = 11\n");
    r = testsupport::run(
        binDir() + "/koven",
        {"--headless", "--clock=max", "--keys", dir.file("quit.keys"), "--last-dir"},
        elsewhere.path(), env, 30);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find(conf + " line 3: there is no setting \"volume\" in [game]; ignored"),
              std::string::npos)
        << r.err;
    EXPECT_TRUE(testsupport::exists(dir.file("KOVEN.CFG"))) << "it did not start in the last one";
    // A settings file here would mean that koven stayed where it was started and did not follow
    // --last-dir.
    EXPECT_FALSE(testsupport::exists(elsewhere.file("KOVEN.CFG")));
}

}  // namespace
