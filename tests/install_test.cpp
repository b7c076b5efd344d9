// koven installed with `cmake --install` under a prefix of its own: the programs run
// from there, find their window module there and not in the build tree, and fight
// the demo battle as the built ones do.
#include <sys/stat.h>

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

testsupport::RunResult runDemo(const std::string& programs, const std::string& game) {
    auto made = testsupport::run(programs + "/koven-gamedata", {"--demo", game}, "");
    EXPECT_EQ(made.exitCode, 0) << made.err;
    testsupport::writeFile(game + "/run.keys", testsupport::kLoadRunAndLeaveDemoKeys);
    return testsupport::run(
        programs + "/koven",
        {"--headless", "--mute", "--seed", "7", "--clock", "1000", "--keys", "run.keys"}, game, {},
        120);
}

TEST(InstallTest, InstalledUnderAnyPrefixRunsFromThere) {
    TempDir scratch;
    const std::string prefix = scratch.file("prefix");
    auto installed = testsupport::run(
        KOVEN_CMAKE, {"--install", KOVEN_BUILD_DIR, "--prefix", prefix}, scratch.path(), {}, 120);
    ASSERT_EQ(installed.exitCode, 0) << installed.out << installed.err;

    const std::string bin = prefix + "/" KOVEN_INSTALL_BINDIR;
    for (const char* p : {"koven", "koven-vcr", "kovnew", "koven-gamedata"}) {
        SCOPED_TRACE(p);
        EXPECT_TRUE(testsupport::exists(bin + "/" + p));
        // The man page, made from the program's --help.
        auto page = testsupport::run("/bin/sh",
                                     {"-c", std::string("gzip -dc '") + prefix +
                                                "/" KOVEN_INSTALL_MANDIR "/man1/" + p + ".1.gz'"},
                                     scratch.path());
        EXPECT_EQ(page.exitCode, 0) << page.err;
        EXPECT_NE(page.out.find(".SH NAME"), std::string::npos);
        EXPECT_NE(page.out.find("help"), std::string::npos) << page.out;
    }
    EXPECT_TRUE(testsupport::exists(prefix + "/" KOVEN_INSTALL_MODULE_DIR "/libkoven-window.so"));
    EXPECT_TRUE(
        testsupport::exists(prefix + "/" KOVEN_INSTALL_DATADIR "/applications/koven.desktop"));
    // Nothing installed points into the build tree or searches a relative folder.
    EXPECT_EQ(relativeRunPaths(bin), "");
    for (const char* p : {"koven", "koven-vcr"}) {
        auto dynamic = testsupport::run("/bin/sh", {"-c", "readelf -d '" + bin + "/" + p + "'"},
                                        scratch.path());
        ASSERT_EQ(dynamic.exitCode, 0) << dynamic.err;
        EXPECT_EQ(dynamic.out.find(KOVEN_BUILD_DIR), std::string::npos) << dynamic.out;
    }

    // The demo battle, fought by the installed programs and by the built ones.
    const std::string game = scratch.file("game"), built = scratch.file("built");
    auto run = runDemo(bin, game);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(runDemo(testsupport::binDir(), built).exitCode, 0);
    std::string log = testsupport::readFile(game + "/koven.log");
    EXPECT_NE(log.find("-EOF-"), std::string::npos);
    EXPECT_EQ(log, testsupport::readFile(built + "/koven.log"));

    // The window module is found in the installed tree: the window then fails only for
    // want of a real display.
    const std::vector<std::string> noDisplay = {
        "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=offscreen"};
    struct Case {
        std::string program;
        std::string path;
        std::string message;
    } cases[] = {
        {bin + "/koven", "/usr/bin:/bin", "invisible video driver"},
        {bin + "/koven-vcr", "/usr/bin:/bin", "invisible video driver"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> env = noDisplay;
        env.push_back("PATH=" + c.path);
        auto r = testsupport::run(c.program, {}, game, env, 30);
        EXPECT_EQ(r.exitCode, 1) << c.program << " " << c.path;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.program << ": " << r.err;
    }
}

}  // namespace
