// Console output: cells written at the BIOS cursor with the text attribute, the
// control characters, scrolling, the teletype path, and standard output whose
// failures are write errors.
#include "platform/dos/console.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/bios/bios.h"
#include "platform/dos/runtime.h"
#include "platform/pc/io.h"
#include "platform/pc/speaker.h"
#include "tests/support/testsupport.h"

namespace {

namespace dos = platform::dos;
namespace pc = platform::pc;

// Gives the text of row r, counted from 0, as it stands in video memory: a cell is two bytes with
// the character first, so column c of row r sits at offset (r * 80 + c) * 2. Trailing blanks are
// cut; on a blank row the search yields npos, npos + 1 wraps to 0, and the result is empty.
std::string row(int r) {
    std::string s;
    for (int c = 0; c < 80; ++c) s += char(pc::textPeek(uint16_t((r * 80 + c) * 2)));
    return s.substr(0, s.find_last_not_of(' ') + 1);
}

// The attribute is the odd byte of the cell. Both arguments count from 0 while consoleGotoXY
// counts from 1, so attrAt(2, 1) reads the cell at consoleGotoXY(3, 2).
uint8_t attrAt(int column, int r) {
    return pc::textPeek(uint16_t((r * 80 + column) * 2 + 1));
}

class ConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override {
        testsupport::useHeadlessMachine();
        dos::initDos();
        dos::setConsoleToStdout(false);
        dos::setDirectVideo(true);
        dos::setTextAttr(0x07);
    }
    // These settings outlive a test, so they are put back for whatever runs next in the same
    // process.
    void TearDown() override {
        dos::setDirectVideo(true);
        dos::setTextAttr(0x07);
    }
};

TEST_F(ConsoleTest, DirectVideoWritesCellsAtTheCursorAndActsOnControlCharacters) {
    dos::setTextAttr(0x1e);
    dos::consoleGotoXY(3, 2);
    EXPECT_EQ(dos::consoleWrite("AB\r\nC"), 0);
    EXPECT_EQ(row(1), "  AB");
    EXPECT_EQ(row(2), "C");
    EXPECT_EQ(attrAt(2, 1), 0x1e);
    EXPECT_EQ(attrAt(0, 2), 0x1e);
    EXPECT_EQ(dos::consoleWhereX(), 2);
    // AB fills columns 3 and 4 of row 2, CR LF goes to column 1 of row 3, and C moves the cursor
    // on to column 2.
    EXPECT_EQ(dos::consoleWhereY(), 3);
    // The BIOS cursor follows, so the video BIOS and others see where the text ended.
    EXPECT_EQ(pc::biosPeekWord(platform::bios::kBdaCursorPos), 0x0201);

    dos::consoleGotoXY(1, 5);
    dos::consoleWrite("ab\bc");
    // BS only steps back: from column 3 to 2, where c overwrites b and leaves the cursor at 3
    // again.
    EXPECT_EQ(row(4), "ac");

    // Positions off the screen leave the cursor where it is.
    for (auto [column, r] : {std::pair{0, 5}, {81, 1}, {1, 0}, {1, 26}}) {
        dos::consoleGotoXY(column, r);
        EXPECT_EQ(dos::consoleWhereX(), 3);
        EXPECT_EQ(dos::consoleWhereY(), 5);
    }
}

TEST_F(ConsoleTest, TextWrapsAtTheRightEdgeAndScrollsAtTheBottom) {
    dos::consoleGotoXY(1, 1);
    dos::consoleWrite("first");
    dos::consoleGotoXY(1, 2);
    dos::consoleWrite("second");
    dos::setTextAttr(0x4f);
    // x takes the last cell of the screen, so y needs a new line: everything moves up by one,
    // "first" is lost and x ends in row index 23.
    dos::consoleGotoXY(80, 25);
    dos::consoleWrite("xy");
    EXPECT_EQ(row(0), "second");
    EXPECT_EQ(row(23), std::string(79, ' ') + "x");
    EXPECT_EQ(row(24), "y");
    EXPECT_EQ(attrAt(1, 24), 0x4f);  // the new line is blank in the text attribute
    EXPECT_EQ(dos::consoleWhereX(), 2);
    EXPECT_EQ(dos::consoleWhereY(), 25);

    dos::consoleWrite("\r\n");
    EXPECT_EQ(row(22), std::string(79, ' ') + "x");
    EXPECT_EQ(row(23), "y");
    EXPECT_EQ(dos::consoleWhereX(), 1);
    EXPECT_EQ(dos::consoleWhereY(), 25);
}

TEST_F(ConsoleTest, BellBeepsOnTheSpeakerAndWritesNothing) {
    pc::clearToneLog();
    dos::consoleGotoXY(1, 1);
    dos::consoleWrite("\a");
    const auto& log = pc::toneLog();
    // One bell is two entries: the tone starting, then hz 0 for silence at a later virtual time.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_GT(log[0].hz, 0u);
    EXPECT_EQ(log[1].hz, 0u);
    EXPECT_GT(log[1].virtualNs, log[0].virtualNs);
    EXPECT_EQ(row(0), "");
    EXPECT_EQ(dos::consoleWhereX(), 1);
}

TEST_F(ConsoleTest, WithoutDirectVideoTheTextGoesThroughTheBiosTeletype) {
    dos::setDirectVideo(false);
    // Differs from the 0x07 already in the cells, so the check below can tell which of the two was
    // used.
    dos::setTextAttr(0x4f);
    dos::consoleGotoXY(1, 3);
    dos::consoleWrite("Hi\r\nthere");
    EXPECT_EQ(row(2), "Hi");
    EXPECT_EQ(row(3), "there");
    EXPECT_EQ(attrAt(0, 2), 0x07);  // the teletype keeps the cell's attribute
    EXPECT_EQ(dos::consoleWhereX(), 6);
    EXPECT_EQ(dos::consoleWhereY(), 4);
}

struct Ended {
    int exitCode = -1;
    std::string err;
};

// Runs body in a forked child with standard output on outFd.
template <typename Body>
Ended inChild(int outFd, Body body) {
    int errPipe[2];
    EXPECT_EQ(::pipe(errPipe), 0);
    // Text still buffered here would be copied into the child and could come out on outFd.
    std::fflush(stdout);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(outFd, 1);
        ::dup2(errPipe[1], 2);
        ::close(errPipe[0]);
        body();
        ::_exit(0);
    }
    ::close(errPipe[1]);
    Ended e;
    char buf[256];
    // Reading to the end before waiting keeps a child with much to say from blocking on a full
    // pipe.
    ssize_t n;
    while ((n = ::read(errPipe[0], buf, sizeof buf)) > 0) e.err.append(buf, size_t(n));
    ::close(errPipe[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A death by signal shows as 128 plus its number, so SIGPIPE (13) would give 141 and not pass
    // for 101.
    e.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return e;
}

TEST(ConsoleStdoutTest, LinesGoToStandardOutput) {
    testsupport::TempDir dir;
    int fd = ::open(dir.file("out.txt").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    Ended e = inChild(fd, [] {
        dos::setConsoleToStdout(true);
        dos::consoleWriteLine("This is a replacement");
        dos::consoleWrite("no end");
    });
    ::close(fd);
    EXPECT_EQ(e.exitCode, 0);
    // On standard output the line end is a bare LF, without the CR.
    EXPECT_EQ(testsupport::readFile(dir.file("out.txt")), "This is a replacement\nno end");
}

TEST(ConsoleStdoutTest, AFailedWriteIsError101AndALineWriteStopsTheProgram) {
    // Every write to this device fails with ENOSPC.
    int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    int closedPipe[2];
    ASSERT_EQ(::pipe(closedPipe), 0);
    ::close(closedPipe[0]);
    for (int fd : {full, closedPipe[1]}) {
        SCOPED_TRACE(fd == full ? "full disk" : "closed pipe");
        Ended e = inChild(fd, [] {
            dos::setProgramName("kovnew");
            dos::setConsoleToStdout(true);
            // Exit codes 1 and 2 mark the step that went wrong: 1 when consoleWrite did not return
            // 101, 2 when consoleWriteLine came back instead of ending the program.
            if (dos::consoleWrite("x") != dos::kWriteError) ::_exit(1);
            dos::consoleWriteLine("This is a replacement");
            ::_exit(2);
        });
        EXPECT_EQ(e.exitCode, 101);
        EXPECT_EQ(e.err, "kovnew: I/O error 101 (write error) in write of console\n");
    }
    ::close(full);
    ::close(closedPipe[1]);
}

}  // namespace
