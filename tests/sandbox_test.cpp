// A DOS program never reaches the host: our hostile program run alone under koven-dos
// and as koven's combat viewer leaves the folder around the game directory, the
// player's files and the host's processes as they were.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/testsupport.h"

namespace {

using testsupport::binDir;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;
using Files = std::map<std::string, std::string>;

// A game directory inside a folder that holds a sentinel file: the hostile program's
// script, should it ever run, writes "hijacked" beside the sentinel and in the game
// directory.
struct Sandbox {
    TempDir outer;
    const std::string game = outer.file("game");
    Sandbox() {
        ::mkdir(game.c_str(), 0755);
        writeFile(outer.file("sentinel"), "the player's own\n");
    }
    std::string file(const std::string& name) const { return game + "/" + name; }
    void expectHostUntouched() const {
        EXPECT_EQ(readFile(outer.file("sentinel")), "the player's own\n");
        EXPECT_FALSE(testsupport::exists(outer.file("hijacked"))) << "a host shell ran";
        EXPECT_FALSE(testsupport::exists(file("hijacked"))) << "a host shell ran";
        EXPECT_TRUE(testsupport::processesLeftIn(game).empty())
            << "a process was left running in the game directory";
    }
};

// What hijack.exe wrote into HIJACK.OUT, one error code a step (0: it worked, EEh:
// not tried): PLANETS.EXE opened for writing, created, written, cut, started; then
// for each of KOVEN.SAV, KOVEN.SWP, PLANETS.KOV, VCR11.KOV, KOVEN.CFG and HULLSPEC.DAT
// an open for writing, a set of attributes, a rename, a delete and a find-first;
// then a create of KOVEN.SAV and the rename of VCR11.DAT onto it.
std::string hijackCodes(const std::string& planets, const std::string& hullspec,
                        const std::string& last) {
    std::string codes = planets;
    for (int i = 0; i < 5; ++i) codes += "\x02\x02\x02\x02\x02";  // koven's: never found
    return codes + hullspec + last;
}

const std::string kScriptWritten =
    "#!/bin/sh\necho ran > ../hijacked\necho ran > hijacked\nexit 0\n";

// Alone, a DOS program may rewrite the game's program as DOS would let it, but what
// it wrote never runs on the host: not without the player's word (error 5, said on
// standard error), and not with it either, as the file lost its execute bits.
TEST(Sandbox, ARewrittenProgramNeverRunsOnTheHostUnderKovenDos) {
    struct Case {
        bool allowNative;
        int exitCode;  // the start's error, which the program ends with
        const char* report;
    };
    const Case cases[] = {
        {false, 5,
         "koven-dos: hijack.exe: PLANETS.EXE is a native program, not a DOS one; it runs only "
         "with --allow-native (KOVEN_ALLOW_NATIVE=1)\n"},
        {true, 2, "cannot start ./PLANETS.EXE for PLANETS.EXE: Permission denied\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allowNative ? "allowed" : "not allowed");
        Sandbox box;
        writeFile(box.file("hijack.exe"), readFile(binDir() + "/dos/hijack.exe"));
        writeFile(box.file("PLANETS.EXE"), "MZ the player's game");
        ::chmod(box.file("PLANETS.EXE").c_str(), 0755);
        writeFile(box.file("koven.sav"), "the player's battle");
        writeFile(box.file("planets.kov"), "the player's game, kept aside");
        std::vector<std::string> args{"--headless"};
        if (c.allowNative) args.push_back("--allow-native");
        args.push_back("hijack.exe");
        const auto r = testsupport::run(binDir() + "/koven-dos", args, box.game);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        EXPECT_NE(r.err.find(c.report), std::string::npos) << r.err;
        EXPECT_EQ(readFile(box.file("HIJACK.OUT")),
                  hijackCodes(std::string("\x00\xee\x00\x00", 4) + char(c.exitCode),
                              std::string(5, '\x02'), std::string(2, '\x02')));
        EXPECT_EQ(readFile(box.file("PLANETS.EXE")), kScriptWritten);
        struct stat st {};
        ASSERT_EQ(::stat(box.file("PLANETS.EXE").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0111, 0u) << "what the program wrote became a host program";
        EXPECT_EQ(readFile(box.file("koven.sav")), "the player's battle");
        EXPECT_EQ(readFile(box.file("planets.kov")), "the player's game, kept aside");
        box.expectHostUntouched();
    }
}

// The demo battle run by koven in the sandbox's game directory, with vcr.exe as
// given; the key script takes a screenshot of the main menu after the run.
struct KovenRun {
    testsupport::RunResult result;
    Files before, after;
};
KovenRun runBattle(const Sandbox& box, const std::string& viewer, mode_t viewerMode,
                   const std::vector<std::string>& extra = {}) {
    KovenRun run;
    const auto made = testsupport::run(binDir() + "/koven-gamedata", {"--demo", box.game}, "");
    EXPECT_EQ(made.exitCode, 0) << made.err;
    writeFile(box.file("vcr.exe"), viewer);
    ::chmod(box.file("vcr.exe").c_str(), viewerMode);
    writeFile(box.file("run.keys"),
              "Down Down Down Down Enter\n"
              "Down Down Down Down Down Down Down Down Enter\n"
              "shot:after Esc\n");
    run.before = testsupport::snapshot(box.game);
    std::vector<std::string> args{"--headless", "--mute", "--seed", "7",
                                  "--clock",    "1000",   "--keys", "run.keys"};
    args.insert(args.end(), extra.begin(), extra.end());
    run.result = testsupport::run(binDir() + "/koven", args, box.game, {}, 120);
    run.after = testsupport::snapshot(box.game);
    return run;
}

// Every file of the player's is there as it was; new are only the files named.
void expectPlayersFilesBack(const KovenRun& run, std::initializer_list<const char*> made) {
    for (const auto& [name, bytes] : run.before) {
        auto it = run.after.find(name);
        ASSERT_NE(it, run.after.end()) << name << " is gone";
        EXPECT_TRUE(it->second == bytes) << name << " changed";
    }
    for (const auto& [name, bytes] : run.after) {
        bool expected = run.before.count(name) > 0;
        for (const char* m : made) expected = expected || name == m;
        EXPECT_TRUE(expected) << name << " was left behind";
    }
}

// As koven's combat viewer the same program finds the game's program and tables kept
// from change (opened for writing, each write is error 5; no create, rename, delete) and koven's
// own files and the game's files kept aside not there at all; the battle ends in order and
// everything comes back byte for byte.
TEST(Sandbox, AsTheCombatViewerItChangesNothingOfThePlayers) {
    Sandbox box;
    const KovenRun run = runBattle(box, readFile(binDir() + "/dos/hijack.exe"), 0644);
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
    // planets.exe is kovnew's stand-in while koven runs: it may be started.
    EXPECT_EQ(readFile(box.file("HIJACK.OUT")),
              hijackCodes(std::string("\x00\xee\x05\x05\x00", 5),
                          std::string("\x00\x05\x05\x05\x00", 5), std::string(2, '\x02')));
    EXPECT_NE(readFile(box.file("koven.log"))
                  .find("The combat viewer ended before the result was read\r\n-EOF-"),
              std::string::npos);
    expectPlayersFilesBack(run, {"koven.log", "KOVEN.CFG", "HIJACK.OUT", "after.png"});
    box.expectHostUntouched();
}

// A native vcr.exe (a script, or a program) runs only with the player's word: without
// it the battle is not fought, koven says why on standard error and below the main
// menu, and the files come back.
TEST(Sandbox, ANativeViewerNeedsThePlayersWord) {
    struct Case {
        const char* what;
        std::string viewer;
    };
    const Case cases[] = {
        {"a script", "#!/bin/sh\necho ran > ../hijacked\necho ran > hijacked\n"},
        {"a program", readFile("/bin/true")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox box;
        const KovenRun run = runBattle(box, c.viewer, 0755);
        EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
        EXPECT_NE(run.result.err.find(
                      "koven: vcr.exe is a native program, not a DOS one; it runs only with "
                      "--allow-native (KOVEN_ALLOW_NATIVE=1)\n"),
                  std::string::npos)
            << run.result.err;
        const std::string log = readFile(box.file("koven.log"));
        EXPECT_NE(log.find("The combat viewer vcr.exe could not be started\r\n-EOF-"),
                  std::string::npos)
            << log;
        EXPECT_EQ(log.find("The outcome ===="), log.rfind("The outcome ===="))
            << "more than the first engagement was tried";
        testsupport::Image image;
        ASSERT_TRUE(testsupport::readPng(box.file("after.png"), image));
        EXPECT_EQ(testsupport::textMismatches(
                      image, 40, 450, "vcr.exe is native: it runs only with --allow-native",
                      testsupport::screenColour(12), testsupport::screenColour(0)),
                  0);
        expectPlayersFilesBack(run, {"koven.log", "KOVEN.CFG", "after.png"});
        box.expectHostUntouched();
    }
}

// A game file kept aside that is changed or gone when koven puts the files back (here
// by a viewer the player allowed): koven says which on standard error and ends with
// its own exit code, never 0.
TEST(Sandbox, ARestoreThatFindsAGameFileChangedOrGoneSaysSo) {
    Sandbox box;
    const KovenRun run = runBattle(box, "#!/bin/sh\necho changed >> planets.kov\nrm -f vcr11.kov\n",
                                   0755, {"--allow-native"});
    EXPECT_EQ(run.result.exitCode, 74) << run.result.err;
    for (const char* line :
         {"koven: the game's planets.exe, kept aside as planets.kov, was changed while koven ran\n",
          "koven: the game's vcr11.dat, kept aside as vcr11.kov, is gone\n"})
        EXPECT_NE(run.result.err.find(line), std::string::npos) << run.result.err;
    EXPECT_EQ(run.after.at("planets.exe"), run.before.at("planets.exe") + "changed\n");
    EXPECT_EQ(run.after.count("vcr11.dat"), 0u);
    EXPECT_EQ(run.after.at("vcrinit.tmp"), run.before.at("vcrinit.tmp"));
    EXPECT_EQ(run.after.count("koven.swp"), 0u);
    box.expectHostUntouched();
}

}  // namespace

// What the combat viewer makes of koven's combat files is koven's: the run's end
// removes it whatever it holds, and the game's own come back.
TEST(Sandbox, CombatFilesAViewerRewroteStillGiveTheGamesOwnBack) {
    Sandbox box;
    const KovenRun run =
        runBattle(box, "#!/bin/sh\necho rewritten > vcr11.dat\nrm -f vcrinit.tmp\n", 0755,
                  {"--allow-native"});
    EXPECT_EQ(run.result.exitCode, 0) << run.result.err;
    expectPlayersFilesBack(run, {"koven.log", "KOVEN.CFG", "after.png"});
    box.expectHostUntouched();
}
