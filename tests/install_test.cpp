// koven installed with `cmake --install` under a prefix of its own: the programs run
// from there, find each other and their modules there and not in the build
// tree nor in an older koven installed on the system, and fight the demo battle as
// the built ones do. And the man pages a player reads.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/testsupport.h"

namespace {

using testsupport::TempDir;

// The run-path entries (RUNPATH and RPATH) of every ELF program in a folder that is
// not absolute: an empty or relative one loads libraries from wherever the program
// runs (a game directory a DOS program writes into), so there must be none.
std::string relativeRunPaths(const std::string& folder) {
    auto r = testsupport::run(
        "/bin/sh",
        {"-c", "for f in '" + folder +
                   "'/*; do [ -f \"$f\" ] && head -c4 \"$f\" | grep -q ELF || continue; "
                   "echo \"== $f\"; readelf -d \"$f\" || echo 'readelf failed'; done"},
        folder);
    std::string bad, program;
    size_t programs = 0;
    size_t at = 0;
    while (at < r.out.size()) {
        const size_t end = std::min(r.out.find('\n', at), r.out.size());
        const std::string line = r.out.substr(at, end - at);
        at = end + 1;
        if (line.starts_with("== ")) {
            program = line.substr(3);
            ++programs;
        }
        if (line == "readelf failed") bad += program + ": unreadable\n";
        const size_t open = line.find("path: [");
        if (open == std::string::npos) continue;
        const std::string list = line.substr(open + 7, line.rfind(']') - open - 7);
        size_t from = 0;
        for (;;) {
            const size_t colon = std::min(list.find(':', from), list.size());
            const std::string entry = list.substr(from, colon - from);
            if (entry.empty() || entry[0] != '/') bad += program + ": [" + list + "]\n";
            if (colon >= list.size()) break;
            from = colon + 1;
        }
    }
    if (programs == 0) bad += "no program in " + folder + "\n";
    return bad;
}

TEST(InstallTest, NoBuiltProgramSearchesARelativeFolderForLibraries) {
    EXPECT_EQ(relativeRunPaths(testsupport::binDir()), "");
}

const char* const kPlayerPrograms[] = {"koven", "koven-odds", "koven-gamedata", "koven-dos",
                                       "koven-vcr"};

testsupport::RunResult runDemo(const std::string& programs, const std::string& game,
                               const std::vector<std::string>& more = {}) {
    auto made = testsupport::run(programs + "/koven-gamedata", {"--demo", game}, "");
    EXPECT_EQ(made.exitCode, 0) << made.err;
    testsupport::writeFile(game + "/run.keys", testsupport::kLoadRunAndLeaveDemoKeys);
    std::vector<std::string> args = {"--headless", "--mute", "--seed", "7",
                                     "--clock",    "1000",   "--keys", "run.keys"};
    args.insert(args.end(), more.begin(), more.end());
    return testsupport::run(programs + "/koven", args, game, {}, 120);
}

TEST(InstallTest, InstalledUnderAnyPrefixRunsFromThere) {
    TempDir scratch;
    const std::string prefix = scratch.file("prefix");
    auto installed = testsupport::run(
        KOVEN_CMAKE, {"--install", KOVEN_BUILD_DIR, "--prefix", prefix}, scratch.path(), {}, 120);
    ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;

    // The player's programs where a system's games are; kovnew, which no player
    // starts, only among koven's helpers.
    const std::string bin = prefix + "/" KOVEN_INSTALL_GAMESDIR;
    const std::string helpers = prefix + "/" KOVEN_INSTALL_HELPERDIR;
    for (const char* p : kPlayerPrograms) EXPECT_TRUE(testsupport::exists(bin + "/" + p)) << p;
    EXPECT_TRUE(testsupport::exists(helpers + "/kovnew"));
    EXPECT_FALSE(testsupport::exists(bin + "/kovnew"));
    for (const char* f :
         {KOVEN_INSTALL_MODULE_DIR "/libkoven-window.so",
          KOVEN_INSTALL_MODULE_DIR "/libkoven-png.so",
          KOVEN_INSTALL_DATADIR "/applications/koven.desktop",
          KOVEN_INSTALL_DATADIR "/icons/hicolor/48x48/apps/koven.png",
          KOVEN_INSTALL_DATADIR "/icons/hicolor/128x128/apps/koven.png",
          KOVEN_INSTALL_DATADIR "/mime/packages/koven.xml", KOVEN_INSTALL_DOCDIR "/copyright",
          KOVEN_INSTALL_DOCDIR "/changelog.gz", KOVEN_INSTALL_MANDIR "/man6/koven.6.gz",
          KOVEN_INSTALL_MANDIR "/man6/kovnew.6.gz"})
        EXPECT_TRUE(testsupport::exists(prefix + "/" + f)) << f;
    // The saved battle's type, as the system's MIME database reads it.
    if (access("/usr/bin/update-mime-database", X_OK) == 0) {
        const std::string mime = prefix + "/" KOVEN_INSTALL_DATADIR "/mime";
        auto updated = testsupport::run("/usr/bin/update-mime-database", {mime}, scratch.path());
        ASSERT_EQ(updated.exitCode, 0) << updated.err;
        EXPECT_NE(
            testsupport::readFile(mime + "/globs2").find("application/x-koven-battle:koven.sav"),
            std::string::npos);
        EXPECT_NE(
            testsupport::readFile(prefix + "/" KOVEN_INSTALL_DATADIR "/applications/koven.desktop")
                .find("MimeType=application/x-koven-battle;"),
            std::string::npos);
    }
    // Nothing installed points into the build tree or searches a relative folder, and
    // no binary keeps the compiler's .comment. Only the PNG module loads libpng: the
    // programs koven starts for every engagement would load it at each start.
    EXPECT_EQ(relativeRunPaths(bin), "");
    EXPECT_EQ(relativeRunPaths(helpers), "");
    const std::string modules = prefix + "/" KOVEN_INSTALL_MODULE_DIR;
    for (const std::string& p :
         {bin + "/koven", bin + "/koven-vcr", bin + "/koven-dos", helpers + "/kovnew",
          modules + "/libkoven-window.so", modules + "/libkoven-png.so"}) {
        auto elf = testsupport::run("/bin/sh", {"-c", "readelf -d -S '" + p + "'"}, scratch.path());
        ASSERT_EQ(elf.exitCode, 0) << elf.err;
        EXPECT_EQ(elf.out.find(KOVEN_BUILD_DIR), std::string::npos) << p << elf.out;
        EXPECT_EQ(elf.out.find(".comment"), std::string::npos) << p;
        EXPECT_EQ(elf.out.find("Shared library: [libpng") != std::string::npos,
                  p.ends_with("/libkoven-png.so"))
            << p << elf.out;
    }

    // The demo battle, fought by the installed programs and by the built ones. The
    // game directory's stand-ins name the programs: koven finds the viewer beside it,
    // and the viewer kovnew among the helpers.
    const std::string game = scratch.file("game"), built = scratch.file("built");
    auto run = runDemo(bin, game);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(testsupport::readFile(game + "/kovnew.exe"), "koven stand-in program\nkovnew\n");
    ASSERT_EQ(runDemo(testsupport::binDir(), built).exitCode, 0);
    const std::string log = testsupport::readFile(game + "/koven.log");
    EXPECT_NE(log.find("-EOF-"), std::string::npos);
    EXPECT_TRUE(log == testsupport::readFile(built + "/koven.log"));
    const std::string viewerGame = scratch.file("builtin");
    auto builtin = runDemo(bin, viewerGame, {"--viewer", "builtin"});
    ASSERT_EQ(builtin.exitCode, 0) << builtin.err;
    EXPECT_TRUE(testsupport::readFile(viewerGame + "/koven.log") == log);

    // The window module is found in the installed tree: the window then fails only for
    // want of a real display. The search path is pinned, so that a koven installed on
    // this system is never what is found.
    const std::string nothing = scratch.file("nothing");
    std::filesystem::create_directory(nothing);
    const std::vector<std::string> noDisplay = {
        "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=offscreen"};
    struct Case {
        std::string program;
        std::string path;
        std::string message;
    } cases[] = {
        {bin + "/koven", nothing, "invisible video driver"},
        {bin + "/koven-vcr", nothing, "invisible video driver"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> env = noDisplay;
        env.push_back("PATH=" + c.path);
        auto r = testsupport::run(c.program, {}, game, env, 30);
        EXPECT_EQ(r.exitCode, 1) << c.program << " " << c.path;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.program << ": " << r.err;
    }
    // So is the PNG module, at the first screenshot.
    testsupport::writeFile(game + "/shot.keys", "shot:menu Esc");
    auto shot =
        testsupport::run(bin + "/koven", {"--headless", "--clock", "max", "--keys", "shot.keys"},
                         game, {"PATH=" + nothing}, 30);
    EXPECT_EQ(shot.exitCode, 0) << shot.err;
    testsupport::Image menu;
    EXPECT_TRUE(testsupport::readPng(game + "/menu.png", menu));
    EXPECT_EQ(menu.width, 640);
}

// The section heads of a man page made at build time.
std::set<std::string> manSections(const std::string& program) {
    auto page = testsupport::run(
        "/bin/sh", {"-c", "gzip -dc '" KOVEN_BUILD_DIR "/man/" + program + ".6.gz'"}, "/");
    EXPECT_EQ(page.exitCode, 0) << page.err;
    std::set<std::string> heads;
    static const std::regex head("^\\.SH \"?([^\"\n]*)\"?$", std::regex::multiline);
    for (std::sregex_iterator m(page.out.begin(), page.out.end(), head), end; m != end; ++m)
        heads.insert((*m)[1]);
    return heads;
}

TEST(ManPageTest, EveryPageHasTheSectionsAPlayerLooksFor) {
    struct Case {
        const char* program;
        std::vector<std::string> sections;
    } cases[] = {
        {"koven", {"ENVIRONMENT", "FILES", "KEYS", "EXIT STATUS", "SEE ALSO"}},
        {"koven-vcr", {"ENVIRONMENT", "FILES", "EXIT STATUS", "SEE ALSO"}},
        {"koven-dos", {"ENVIRONMENT", "FILES", "EXIT STATUS", "SEE ALSO"}},
        {"kovnew", {"ENVIRONMENT", "FILES", "EXIT STATUS", "SEE ALSO"}},
        {"koven-odds", {"ENVIRONMENT", "FILES", "EXIT STATUS", "SEE ALSO"}},
        {"koven-gamedata", {"FILES", "EXIT STATUS", "SEE ALSO"}},
    };
    for (const Case& c : cases) {
        const std::set<std::string> heads = manSections(c.program);
        EXPECT_TRUE(heads.count("NAME") && heads.count("DESCRIPTION")) << c.program;
        for (const std::string& s : c.sections)
            EXPECT_TRUE(heads.count(s)) << c.program << ": " << s;
    }
}

TEST(ManPageTest, KovenNamesEveryVariableTheMachineReads) {
    // Every KOVEN_ name the virtual PC's code spells out (its tests aside) is read
    // from the environment by some program on the machine.
    std::set<std::string> variables;
    static const std::regex name("\"(KOVEN_[A-Z_]+)\"");
    for (const auto& e :
         std::filesystem::recursive_directory_iterator(testsupport::sourceDir() + "/platform")) {
        const std::string path = e.path().string();
        if (!e.is_regular_file() || path.find("_test.") != std::string::npos) continue;
        if (e.path().extension() != ".cpp" && e.path().extension() != ".h") continue;
        const std::string text = testsupport::readFile(path);
        for (std::sregex_iterator m(text.begin(), text.end(), name), end; m != end; ++m)
            variables.insert((*m)[1]);
    }
    ASSERT_GT(variables.size(), 5u);
    auto page =
        testsupport::run("/bin/sh", {"-c", "gzip -dc '" KOVEN_BUILD_DIR "/man/koven.6.gz'"}, "/");
    ASSERT_EQ(page.exitCode, 0);
    for (const std::string& v : variables) {
        // The page writes the underscore as it stands and the name in bold.
        EXPECT_NE(page.out.find(v), std::string::npos) << v << " is not in koven(6)";
    }
}

// The Debian package of this build, made by cpack and judged by lintian.
TEST(PackageTest, LintianFindsNoErrorAndNoWarning) {
    if (access("/usr/bin/lintian", X_OK) != 0)
        GTEST_SKIP() << "lintian is not installed (apt-get install lintian): the package is "
                        "not checked";
    TempDir scratch;
    auto packed = testsupport::run(
        KOVEN_CPACK, {"--config", KOVEN_BUILD_DIR "/CPackConfig.cmake", "-B", scratch.path()},
        scratch.path(), {}, 240);
    ASSERT_EQ(packed.exitCode, 0) << packed.out << packed.err;
    std::string deb;
    for (const auto& e : std::filesystem::directory_iterator(scratch.path()))
        if (e.path().extension() == ".deb") deb = e.path().string();
    ASSERT_FALSE(deb.empty()) << packed.out;
    // lintian ends with 2 when it finds a tag of the levels named, 1 when it cannot run.
    // Its own scratch files (which it leaves) go into the test's.
    auto judged = testsupport::run("/usr/bin/lintian",
                                   {"-i", "-I", "-E", "--pedantic", "--fail-on", "error,warning",
                                    "--tag-display-limit", "0", deb},
                                   scratch.path(), {"TMPDIR=" + scratch.path()}, 240);
    static const std::regex tag("^[EW]: .*$", std::regex::multiline);
    std::string bad;
    for (std::sregex_iterator m(judged.out.begin(), judged.out.end(), tag), end; m != end; ++m)
        bad += (*m)[0].str() + "\n";
    EXPECT_EQ(bad, "") << judged.out;
    EXPECT_EQ(judged.exitCode, 0) << judged.out << judged.err;

    // The README names every package the package depends on (the package of a
    // sanitizer build also needs the sanitizers' run-time libraries, which no player
    // is given).
#ifndef KOVEN_SANITIZED
    auto depends = testsupport::run("/usr/bin/dpkg-deb", {"-f", deb, "Depends"}, scratch.path());
    ASSERT_EQ(depends.exitCode, 0) << depends.err;
    const std::string readme = testsupport::readFile(testsupport::sourceDir() + "/README.md");
    static const std::regex package("(^|, )([a-z0-9][a-z0-9.+-]*)");
    int named = 0;
    for (std::sregex_iterator m(depends.out.begin(), depends.out.end(), package), end; m != end;
         ++m, ++named)
        EXPECT_NE(readme.find("`" + (*m)[2].str() + "`"), std::string::npos)
            << (*m)[2] << " is not in the README's list of dependencies";
    EXPECT_GT(named, 3) << depends.out;
#endif
}

}  // namespace
