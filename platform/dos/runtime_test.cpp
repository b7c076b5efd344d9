// The run-time library: the error stop and exit procedures (in a forked child, as
// they end the process), text files, the random generator and the command line.
#include "platform/dos/runtime.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "tests/support/testsupport.h"

namespace {

namespace dos = platform::dos;
using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

// Each test drives the library through its public calls. What would end the process runs in a
// child: the parent gets its standard error through a pipe and its exit code from the wait, while
// exit procedures leave one character each in a file called order, so the sequence outlives the
// child. The file tests work in a temporary directory entered before each test. The random and
// command line tests run in the test process itself, where seed, pinned time and tail are shared,
// so each sets what it needs first.
struct Ended {
    int exitCode = -1;
    std::string err;
};

// Runs body in a forked child (in the current directory) and reports how it ended.
Ended inChild(const std::function<void()>& body) {
    int pipeFds[2];
    EXPECT_EQ(::pipe(pipeFds), 0);
    // Text still buffered here would be copied into the child and could come out twice when the
    // child flushes its output.
    std::fflush(stdout);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], 2);
        ::close(pipeFds[0]);
        // A body that returns falls through to the exit with 0, so the child never runs on into
        // the parent's checks, and a stop that failed to happen shows as a wrong code.
        body();
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    Ended e;
    char buf[512];
    // The loop sees the end only once every write end is closed, hence the parent's own close
    // above. Reading before waiting keeps a child with a full pipe from blocking forever.
    ssize_t n;
    while ((n = ::read(pipeFds[0], buf, sizeof buf)) > 0) e.err.append(buf, size_t(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal gives 128 plus its number, so signal 11 reads as 139 and can't
    // pass for an expected stop.
    e.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return e;
}

// Appends straight to the file with no buffer, so a mark is kept however the process ends just
// after it. When the open fails the mark is simply absent and the order check fails.
void mark(const char* text) {
    int fd = ::open("order", O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    ssize_t ignored = ::write(fd, text, std::strlen(text));
    (void)ignored;
    ::close(fd);
}

void markOne() {
    mark("1");
}
void markTwo() {
    mark("2");
}
void markThree() {
    mark("3");
}
// Calls halt from inside the exit run that another halt started.
void markAndHalt() {
    mark("H");
    dos::halt(9);
}

class RuntimeTest : public ::testing::Test {
  protected:
    TempDir dir;
    void SetUp() override { dir.enter(); }
};

struct StopCase {
    const char* what;
    std::function<void()> body;
    int exitCode;
    std::string report;
};

TEST_F(RuntimeTest, TheErrorStopReportsOnceRunsTheExitProceduresAndEndsWithTheNumber) {
    // Three bytes, one fewer than the read below asks for, which makes it error 100.
    writeFile(dir.file("short.dat"), "abc");
    const std::vector<StopCase> cases = {
        {"open of a missing file",
         [] {
             dos::File f;
             dos::resetFile(f, "koven.sav");
         },
         2, "tester: I/O error 2 (file not found) in open of koven.sav\n"},
        {"read past the end",
         [] {
             dos::File f;
             // The file was written in lower case: the open finds it in any case, and the report
             // keeps the name as given.
             dos::resetFile(f, "SHORT.DAT");
             char buf[4];
             dos::blockRead(f, buf, sizeof buf);
         },
         100, "tester: I/O error 100 (read error or read past the end) in read of SHORT.DAT\n"},
        {"write to a file never opened",
         [] {
             dos::File f;
             // No open has filled in the name, so it is set by hand for the report to show.
             f.name = "koven.log";
             dos::writeLine(f, "x");
         },
         103, "tester: I/O error 103 (file not open) in write of koven.log\n"},
        {"a name with a path",
         [] {
             dos::File f;
             dos::rewriteFile(f, "../escape.dat");
         },
         3, "tester: I/O error 3 (path not found) in create of ../escape.dat\n"},
        {"erase of a missing file", [] { dos::eraseFile("koven.tmp"); }, 2,
         "tester: I/O error 2 (file not found) in erase of koven.tmp\n"},
    };
    for (const auto& c : cases) {
        // The order file is removed for each case because marks are appended; a leftover would
        // make the second case read 321321.
        SCOPED_TRACE(c.what);
        ::unlink(dir.file("order").c_str());
        Ended e = inChild([&] {
            // Only the last part of this path appears in the reports.
            dos::setProgramName("/some/where/tester");
            dos::addExitProc(markOne);
            dos::addExitProc(markTwo);
            dos::addExitProc(markThree);
            c.body();
            mark("not stopped");
        });
        EXPECT_EQ(e.exitCode, c.exitCode);
        EXPECT_EQ(e.err, c.report);
        EXPECT_EQ(readFile(dir.file("order")), "321");
    }
}

TEST_F(RuntimeTest, AnExitProcedureThatHaltsLetsTheOthersRunOnce) {
    Ended e = inChild([] {
        dos::addExitProc(markOne);
        dos::addExitProc(markAndHalt);
        dos::addExitProc(markThree);
        dos::halt(4);
    });
    EXPECT_EQ(e.exitCode, 9);
    // Procedure 3 runs first, then H halts again with 9; the nested halt goes on with the
    // remaining 1, and its code replaces the 4.
    EXPECT_EQ(readFile(dir.file("order")), "3H1");
    EXPECT_EQ(e.err, "");
}

TEST_F(RuntimeTest, RunExitProcsRunsEachOnceAndTheEndRunsNoneAgain) {
    Ended e = inChild([] {
        dos::addExitProc(markOne);
        dos::addExitProc(markTwo);
        dos::runExitProcs();
        mark("-");
        dos::runExitProcs();
        dos::halt(0);
    });
    EXPECT_EQ(e.exitCode, 0);
    // Nothing follows the dash, so neither the second run nor the halt repeated a procedure.
    EXPECT_EQ(readFile(dir.file("order")), "21-");
}

TEST_F(RuntimeTest, TextLinesAreWrittenWithCrLf) {
    dos::File f;
    dos::rewriteText(f, "Koven.Log");
    dos::writeLine(f, "first");
    dos::writeLine(f, "");
    dos::writeText(f, "no end");
    dos::closeChecked(f);
    EXPECT_EQ(readFile(dir.file("Koven.Log")), "first\r\n\r\nno end");
}

struct TextCase {
    const char* what;
    std::string content;
    std::vector<std::string> lines;
};

TEST_F(RuntimeTest, TextLinesAreReadUpToTheirEndOrTheCut) {
    // The default limit keeps 255 characters and drops the rest up to the line end: 300 x's give
    // one line of 255, not a second of 45.
    const std::vector<TextCase> cases = {
        {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
        {"LF and a last line without an end", "lf\nlast", {"lf", "last"}},
        {"lone CR", "cr\ronly\r", {"cr", "only"}},
        {"empty lines", "\r\n\r\nx\r\n", {"", "", "x"}},
        {"^Z ends the text",
         "text\r\n\x1a"
         "after\r\n",
         {"text"}},
        {"^Z on a line",
         "ab\x1a"
         "cd",
         {"ab"}},
        {"nothing", "", {}},
        {"only ^Z", "\x1a", {}},
        {"long line cut at 255",
         std::string(300, 'x') + "\r\nnext",
         {std::string(255, 'x'), "next"}},
        {"longer than a read", std::string(5000, 'y') + "\nz", {std::string(255, 'y'), "z"}},
        // The CR ends one read and the LF starts the next: still one line end.
        {"CR LF split across reads",
         std::string(4095, 'q') + "\r\nw",
         {std::string(255, 'q'), "w"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(dir.file("koven.cfg"), c.content);
        dos::File f;
        dos::resetText(f, "KOVEN.CFG");
        // The bound of ten stops the loop if the end is never reported; the longest case has three
        // lines.
        std::vector<std::string> lines;
        while (!dos::eofText(f) && lines.size() < 10) lines.push_back(dos::readLine(f));
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(dos::readLine(f), "");  // at the end a read gives an empty line
        EXPECT_TRUE(dos::eofText(f));
        dos::closeChecked(f);
    }
}

TEST_F(RuntimeTest, AShorterLineLimitSkipsTheRestOfTheLine) {
    writeFile(dir.file("a.txt"), "abcdef\r\ng\r\n");
    dos::File f;
    dos::resetText(f, "a.txt");
    EXPECT_EQ(dos::readLine(f, 3), "abc");
    EXPECT_EQ(dos::readLine(f, 3), "g");
    EXPECT_TRUE(dos::eofText(f));
    dos::closeChecked(f);
}

TEST(RandomTest, DrawsStayInRangeAndCoverIt) {
    dos::setRandSeed(12345);
    std::set<uint16_t> seen;
    for (int i = 0; i < 10000; ++i) {
        uint16_t v = dos::random(6);
        ASSERT_LT(v, 6);
        seen.insert(v);
    }
    EXPECT_EQ(seen.size(), 6u);
    EXPECT_EQ(dos::random(0), 0);
    // The same seed gives the same sequence.
    dos::setRandSeed(77);
    std::vector<uint16_t> a, b;
    for (int i = 0; i < 20; ++i) a.push_back(dos::random(1000));
    dos::setRandSeed(77);
    for (int i = 0; i < 20; ++i) b.push_back(dos::random(1000));
    EXPECT_EQ(a, b);
}

TEST(RandomTest, APinnedTimeMakesRandomizeRepeatable) {
    dos::pinTime(3);
    dos::randomize();
    const uint32_t three = dos::randSeed();
    // Clears the seed, so the match below must come from the pinned time and not from a value left
    // over.
    dos::setRandSeed(0);
    dos::randomize();
    EXPECT_EQ(dos::randSeed(), three);
    dos::pinTime(4);
    dos::randomize();
    EXPECT_NE(dos::randSeed(), three);
    // The values include 0, the last second of a day (86399) and one beyond the signed 32-bit
    // range.
    for (uint32_t seed : {0u, 1u, 86399u, 4000000000u}) {
        dos::pinTime(seed);
        dos::TimeOfDay t = dos::getTime();
        EXPECT_LT(t.hour, 24);
        EXPECT_LT(t.minute, 60);
        EXPECT_LT(t.second, 60);
        EXPECT_LT(t.hundredths, 100);
    }
}

TEST(CommandLineTest, ParametersAreSeparatedByBlanksAndControlCharacters) {
    struct Case {
        std::string tail;
        std::vector<std::string> params;
    };
    // The last literal is split because b is a hex digit and would otherwise be taken into the \x
    // escape.
    const std::vector<Case> cases = {
        {"", {}},
        {"   ", {}},
        {" QUIET 1", {"QUIET", "1"}},
        {"QUIET\t\t2 more\r", {"QUIET", "2", "more"}},
        {"a\x01"
         "b",
         {"a", "b"}},
    };
    dos::setProgramName("planets.exe");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tail);
        dos::setCommandTail(c.tail);
        EXPECT_EQ(dos::commandTail(), c.tail);
        std::vector<std::string> got;
        for (int i = 1; i <= dos::paramCount(); ++i) got.push_back(dos::paramStr(i));
        EXPECT_EQ(got, c.params);
        // An index past the last parameter or below zero gives an empty text, while 0 gives the
        // program name whatever the tail holds.
        EXPECT_EQ(dos::paramStr(dos::paramCount() + 1), "");
        EXPECT_EQ(dos::paramStr(-1), "");
        EXPECT_EQ(dos::paramStr(0), "planets.exe");
    }
}

}  // namespace
