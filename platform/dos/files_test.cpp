// The file services: names without regard to case, no paths, renames that never
// replace, and the DOS error numbers of the failures.
#include "platform/dos/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/testsupport.h"

namespace {

namespace dos = platform::dos;
using testsupport::readFile;
using testsupport::snapshot;
using testsupport::TempDir;
using testsupport::writeFile;

// The services look names up in the current directory, so each test first enters a fresh temporary
// one. Calls under test then use bare names, while most files are prepared and checked through
// dir.file, independently of the code being tested.
class FilesTest : public ::testing::Test {
  protected:
    TempDir dir;
    void SetUp() override { dir.enter(); }

    // Reads through the DOS services in a single call, so at most 256 bytes come back; enough for
    // the short contents used here.
    std::string readAll(const std::string& name) {
        dos::File f;
        EXPECT_EQ(dos::openFile(f, name, dos::OpenMode::read), 0) << name;
        std::string bytes(256, '\0');
        size_t got = 0;
        EXPECT_EQ(dos::readFile(f, bytes.data(), bytes.size(), got), 0);
        EXPECT_EQ(dos::closeFile(f), 0);
        bytes.resize(got);
        return bytes;
    }
};

TEST_F(FilesTest, RenameNeverReplacesAnExistingName) {
    // The exact spelling is one case; the other two match b.dat only when case is ignored, which
    // the file system's own no-replace rename would not notice.
    for (const std::string target : {"b.dat", "B.DAT", "b.DaT"}) {
        SCOPED_TRACE(target);
        writeFile(dir.file("a.dat"), "first");
        writeFile(dir.file("b.dat"), "second");
        const auto before = snapshot(dir.path());
        EXPECT_EQ(dos::renameFile("a.dat", target), dos::kAccessDenied);
        EXPECT_EQ(snapshot(dir.path()), before);
    }
}

TEST_F(FilesTest, RenameMovesTheFileAndFindsTheSourceInAnyCase) {
    writeFile(dir.file("planets.exe"), "host program");
    // The source is found as planets.exe although asked for in capitals, and the target takes the
    // spelling given.
    EXPECT_EQ(dos::renameFile("PLANETS.EXE", "planets.kov"), 0);
    EXPECT_EQ(snapshot(dir.path()),
              (std::map<std::string, std::string>{{"planets.kov", "host program"}}));
    EXPECT_EQ(dos::renameFile("planets.exe", "other.exe"), dos::kFileNotFound);
    EXPECT_EQ(snapshot(dir.path()),
              (std::map<std::string, std::string>{{"planets.kov", "host program"}}));
}

TEST_F(FilesTest, OpenMatchesWithoutRegardToCase) {
    writeFile(dir.file("koven.cfg"), "<BOOST>5\r\n");
    // A match gives the spelling on disk; a name without one comes back as given, so a result that
    // is not empty does not prove that the file exists.
    EXPECT_EQ(dos::resolveName("KOVEN.CFG"), "koven.cfg");
    EXPECT_TRUE(dos::fileExists("Koven.Cfg"));
    EXPECT_EQ(readAll("KOVEN.CFG"), "<BOOST>5\r\n");
    EXPECT_EQ(dos::resolveName("absent.dat"), "absent.dat");
    EXPECT_FALSE(dos::fileExists("absent.dat"));
}

TEST_F(FilesTest, CreateTakesTheSpelledNameAndReplacesAMatchInPlace) {
    dos::File f;
    ASSERT_EQ(dos::createFile(f, "KOVEN.CFG"), 0);
    size_t put = 0;
    ASSERT_EQ(dos::writeFile(f, "new", 3, put), 0);
    EXPECT_EQ(put, 3u);
    ASSERT_EQ(dos::closeFile(f), 0);
    EXPECT_EQ(snapshot(dir.path()), (std::map<std::string, std::string>{{"KOVEN.CFG", "new"}}));

    // A second create in another spelling must not leave two files DOS would take for one.
    ASSERT_EQ(dos::createFile(f, "koven.cfg"), 0);
    ASSERT_EQ(dos::writeFile(f, "x", 1, put), 0);
    ASSERT_EQ(dos::closeFile(f), 0);
    // The first spelling stays, and the file was emptied at the create: otherwise writing x over
    // "new" would leave "xew".
    EXPECT_EQ(snapshot(dir.path()), (std::map<std::string, std::string>{{"KOVEN.CFG", "x"}}));
}

// Written over in place, a file holds exactly the new bytes once closed, whatever
// it held before; the old bytes stay until then (it is never emptied first).
TEST_F(FilesTest, OverwriteCutsTheFileToWhatWasWrittenAtTheClose) {
    const struct {
        const char* before;  // nullptr: no file yet
        const char* written;
    } cases[] = {
        {nullptr, "new"}, {"much longer", "new"}, {"old", "new"}, {"ab", "longer"}, {"old", ""},
    };
    // At the close the file is cut to the write position: "much longer" has 11 bytes, three are
    // written, so the size drops to 3. With "ab" the write itself makes the file longer and
    // nothing is cut; with an empty text the position is 0 and the file ends empty.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before ? c.before : "(none)");
        std::filesystem::remove("VCR11.DAT");
        if (c.before) writeFile("VCR11.DAT", c.before);
        dos::File f;
        ASSERT_EQ(dos::createFile(f, "vcr11.dat", dos::CreateMode::overwrite), 0);
        if (c.before) {
            EXPECT_EQ(readFile("VCR11.DAT"), c.before);
        }
        size_t put = 0;
        ASSERT_EQ(dos::writeFile(f, c.written, std::strlen(c.written), put), 0);
        ASSERT_EQ(dos::closeFile(f), 0);
        // An existing file keeps its spelling; only a new one takes the name passed to createFile.
        const std::string name = c.before ? "VCR11.DAT" : "vcr11.dat";
        EXPECT_EQ(snapshot(dir.path()), (std::map<std::string, std::string>{{name, c.written}}));
        // The first case leaves a lower-case name, which would stand beside the VCR11.DAT of the
        // next case and spoil its snapshot.
        std::filesystem::remove(name);
    }
}

TEST_F(FilesTest, NamesWithAPathAreRefused) {
    std::filesystem::create_directory(dir.file("sub"));
    writeFile(dir.file("sub/inner.dat"), "inside");
    writeFile(dir.file("a.dat"), "a");
    const auto before = snapshot(dir.path());
    // The empty name, "." and ".." count as paths too, though they do not all hold a slash.
    for (const std::string name : {"sub/inner.dat", "../a.dat", "/etc/passwd", ".", "..", ""}) {
        SCOPED_TRACE(name);
        dos::File f;
        EXPECT_EQ(dos::resolveName(name), "");
        EXPECT_FALSE(dos::fileExists(name));
        EXPECT_EQ(dos::openFile(f, name, dos::OpenMode::read), dos::kPathNotFound);
        EXPECT_EQ(dos::createFile(f, name), dos::kPathNotFound);
        EXPECT_EQ(dos::deleteFile(name), dos::kPathNotFound);
        EXPECT_EQ(dos::renameFile(name, "moved.dat"), dos::kPathNotFound);
        // a.dat exists, so only the target name can be the reason for the refusal.
        EXPECT_EQ(dos::renameFile("a.dat", name), dos::kPathNotFound);
        EXPECT_EQ(f.fd, -1);
    }
    EXPECT_EQ(snapshot(dir.path()), before);
    EXPECT_EQ(readFile(dir.file("sub/inner.dat")), "inside");
}

TEST_F(FilesTest, FailuresGiveTheirDosErrorNumbers) {
    std::filesystem::create_directory(dir.file("folder"));
    dos::File f;
    size_t n = 0;
    char byte = 0;
    EXPECT_EQ(dos::openFile(f, "missing.dat", dos::OpenMode::read), dos::kFileNotFound);
    EXPECT_EQ(dos::deleteFile("missing.dat"), dos::kFileNotFound);
    // Opening a directory for reading succeeds on Linux; the refusal comes from the type check on
    // the descriptor, which closes it again.
    EXPECT_EQ(dos::openFile(f, "folder", dos::OpenMode::read), dos::kAccessDenied);
    // Matched without regard to case, so this meets the directory instead of making a file beside
    // it.
    EXPECT_EQ(dos::createFile(f, "FOLDER"), dos::kAccessDenied);
    EXPECT_EQ(dos::deleteFile("folder"), dos::kAccessDenied);
    // A File never opened, or closed already.
    EXPECT_EQ(dos::readFile(f, &byte, 1, n), dos::kFileNotOpen);
    EXPECT_EQ(dos::writeFile(f, &byte, 1, n), dos::kFileNotOpen);
    EXPECT_EQ(dos::syncFile(f), dos::kFileNotOpen);
    EXPECT_EQ(dos::closeFile(f), dos::kFileNotOpen);
    writeFile(dir.file("a.dat"), "a");
    ASSERT_EQ(dos::openFile(f, "a.dat", dos::OpenMode::read), 0);
    ASSERT_EQ(dos::closeFile(f), 0);
    // closeFile sets fd back to -1, so a second close is reported and cannot hit a descriptor
    // number that has since been given to another file.
    EXPECT_EQ(dos::closeFile(f), dos::kFileNotOpen);
    EXPECT_EQ(dos::readFile(f, &byte, 1, n), dos::kFileNotOpen);

    if (::geteuid() != 0) {  // the superuser writes wherever it likes
        writeFile(dir.file("locked.dat"), "ro");
        ::chmod(dir.file("locked.dat").c_str(), 0444);
        EXPECT_EQ(dos::openFile(f, "locked.dat", dos::OpenMode::write), dos::kAccessDenied);
        EXPECT_EQ(dos::openFile(f, "LOCKED.DAT", dos::OpenMode::readWrite), dos::kAccessDenied);
    }
}

TEST_F(FilesTest, AFullDiskIsAWriteError) {
    dos::File f;
    // Set by hand because openFile would refuse both the path and a device that is no regular
    // file.
    f.fd = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(f.fd, 0);
    // A value that cannot be a result here, to show that writeFile resets put even when nothing is
    // written.
    size_t put = 7;
    EXPECT_EQ(dos::writeFile(f, "abc", 3, put), dos::kWriteError);
    EXPECT_EQ(put, 0u);
    EXPECT_EQ(dos::closeFile(f), 0);
}

TEST_F(FilesTest, ReadStopsAtTheEndAndReportsWhatCame) {
    writeFile(dir.file("short.dat"), "abc");
    dos::File f;
    ASSERT_EQ(dos::openFile(f, "short.dat", dos::OpenMode::readWrite), 0);
    char buf[8] = {};
    size_t got = 0;
    // Fewer bytes than asked for is no error: 8 are wanted, 3 come and the result is 0. At the end
    // of the file the result is still 0, and only got == 0 tells the caller.
    EXPECT_EQ(dos::readFile(f, buf, sizeof buf, got), 0);
    EXPECT_EQ(std::string(buf, got), "abc");
    EXPECT_EQ(dos::readFile(f, buf, sizeof buf, got), 0);
    EXPECT_EQ(got, 0u);
    size_t put = 0;
    // Reads and writes share one file position. The reads left it at 3, so "de" lands behind
    // "abc".
    EXPECT_EQ(dos::writeFile(f, "de", 2, put), 0);
    EXPECT_EQ(dos::syncFile(f), 0);
    EXPECT_EQ(dos::closeFile(f), 0);
    EXPECT_EQ(readFile(dir.file("short.dat")), "abcde");
    EXPECT_EQ(dos::deleteFile("SHORT.DAT"), 0);
    EXPECT_TRUE(snapshot(dir.path()).empty());
}

// A directory that someone else prepared must not make us write outside it: a link
// is read through, but a create replaces the link and an open for writing refuses
// it. The outside file stays as it was, and a dangling link creates nothing.
TEST_F(FilesTest, LinksAreReadThroughButNeverWrittenThrough) {
    TempDir outside;
    writeFile(outside.file("victim.txt"), "precious");
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling" : "to a file");
        const std::string target = outside.file(dangling ? "absent.txt" : "victim.txt");
        // The exact spelling is found directly, the other by going through the directory; both
        // ways must arrive at the link itself.
        for (const std::string spelled : {"koven.log", "KOVEN.LOG"}) {
            ::unlink(dir.file("koven.log").c_str());
            // Made anew each round, because createFile below puts a regular file in its place.
            ASSERT_EQ(::symlink(target.c_str(), dir.file("koven.log").c_str()), 0);
            dos::File f;
            if (!dangling) {
                EXPECT_EQ(readAll(spelled), "precious");
            }
            // Opening for writing does not follow links, so the open fails with ELOOP, which has
            // no DOS number of its own and becomes kAccessDenied.
            EXPECT_EQ(dos::openFile(f, spelled, dos::OpenMode::write), dos::kAccessDenied);
            EXPECT_EQ(dos::openFile(f, spelled, dos::OpenMode::readWrite), dos::kAccessDenied);
            // Takes two rounds inside createFile: the first removes the link and remembers its
            // spelling, the second makes a new file under it. That is why KOVEN.LOG still yields
            // koven.log.
            ASSERT_EQ(dos::createFile(f, spelled), 0);
            size_t put = 0;
            ASSERT_EQ(dos::writeFile(f, "log", 3, put), 0);
            ASSERT_EQ(dos::closeFile(f), 0);
            struct stat st;
            ASSERT_EQ(::lstat(dir.file("koven.log").c_str(), &st), 0);
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(readFile(dir.file("koven.log")), "log");
        }
        // With the dangling link this also shows that absent.txt was not created.
        EXPECT_EQ(snapshot(outside.path()),
                  (std::map<std::string, std::string>{{"victim.txt", "precious"}}));
    }
    // Deleting and renaming act on the link itself.
    ::unlink(dir.file("koven.log").c_str());
    ASSERT_EQ(::symlink(outside.file("victim.txt").c_str(), dir.file("koven.sa$").c_str()), 0);
    EXPECT_EQ(dos::renameFile("koven.sa$", "koven.sav"), 0);
    EXPECT_EQ(dos::deleteFile("koven.sav"), 0);
    EXPECT_EQ(readFile(outside.file("victim.txt")), "precious");
    EXPECT_TRUE(snapshot(dir.path()).empty());
}

// Anything but a regular file is refused at once, whatever the call: a FIFO with no
// writer used to block the open for ever.
TEST_F(FilesTest, OnlyRegularFilesAreOpenedAndNothingWaits) {
    ASSERT_EQ(::mkfifo(dir.file("koven.cfg").c_str(), 0666), 0);
    std::filesystem::create_directory(dir.file("koven.sav"));
    // A link to a device and, next, one to the FIFO: judging by the link alone would miss what an
    // open for reading reaches.
    ASSERT_EQ(::symlink("/dev/zero", dir.file("koven.log").c_str()), 0);
    ASSERT_EQ(::symlink("koven.cfg", dir.file("fifolink.dat").c_str()), 0);
    ::alarm(20);  // a hang ends the test program instead of the suite
    for (const std::string name : {"KOVEN.CFG", "koven.sav", "koven.log", "fifolink.dat"}) {
        SCOPED_TRACE(name);
        dos::File f;
        EXPECT_FALSE(dos::fileExists(name));
        // The two differ on purpose: fileExists wants a regular file at the end of the link,
        // nameTaken asks only whether the name is in use.
        EXPECT_TRUE(dos::nameTaken(name));
        // The modes are refused at different points. For reading, the FIFO opens without waiting
        // and fails the type check; for writing, with no reader, the open itself fails; the two
        // links are already refused by any mode that writes.
        for (auto mode : {dos::OpenMode::read, dos::OpenMode::write, dos::OpenMode::readWrite})
            EXPECT_EQ(dos::openFile(f, name, mode), dos::kAccessDenied);
        // The links are left out because createFile replaces a link with a regular file, so there
        // it would succeed.
        if (name != "koven.log" && name != "fifolink.dat") {
            EXPECT_EQ(dos::createFile(f, name), dos::kAccessDenied);
        }
        EXPECT_EQ(f.fd, -1);
    }
    ::alarm(0);
    struct stat st;
    ASSERT_EQ(::stat(dir.file("koven.cfg").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "a refused create must leave the FIFO alone";
    EXPECT_FALSE(dos::nameTaken("absent.dat"));
}

}  // namespace
