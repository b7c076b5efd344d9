/*
 * Gives tests scratch folders, child programs with captured output, scripted keys and checks of
 * screenshots. Folder names are computed from the process, the test and a counter, so a death
 * test's process can work out the name its parent used. run() drains both output streams under one
 * deadline and then reaps the child. queueKeys() fills a queue that a hook empties one key at a
 * time as the code under test waits. For screenshots, readPng() decodes the image, and
 * textMismatches() compares it with glyphs from the character ROM.
 */
#include "tests/support/testsupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <png.h>

#include <cstdio>
#include <deque>

#include <gtest/gtest.h>

#include "platform/bios/bios.h"
#include "platform/dos/child_process.h"
#include "platform/pc/charrom.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/runstate.h"

namespace testsupport {

namespace {
// koven reads and writes the player's settings file; the programs the tests start
// use one of the build tree's instead, never the settings of whoever runs the tests.
const bool kSettingsOfTheBuild = [] {
    const std::string home = std::string(KOVEN_BIN_DIR) + "/../test-config";
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    return true;
}();
}  // namespace

std::string binDir() {
    // The environment comes first, so the tests can be pointed at programs built elsewhere.
    if (const char* d = std::getenv("KOVEN_BIN_DIR")) return d;
    return KOVEN_BIN_DIR;
}

std::string sourceDir() {
    return KOVEN_SOURCE_DIR;
}

namespace {

// A death test in the threadsafe style runs its test again in a new process, up to
// the statement that must die, and that process ends without removing anything.
bool inDeathTestChild() {
    return !GTEST_FLAG_GET(internal_run_death_test).empty();
}

// The scratch folder of a test, named for the process that runs it, the test and the
// folder's place among the test's folders: the death test's process finds its
// parent's folder by the same name, so the statement that dies works on the
// parent's files, and the parent removes the folder.
std::string testFolderName(pid_t process) {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    static std::mutex counting;  // tests make folders on threads of their own, too
    static const ::testing::TestInfo* counted = nullptr;
    static int inTest = 0;
    std::lock_guard<std::mutex> lock(counting);
    // Numbering restarts with each test. The death test's process repeats the test from its start,
    // so its first folder is number 1 there as well, provided both make their folders in the same
    // order.
    if (test != counted) {
        counted = test;
        inTest = 0;
    }
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // Parameterised tests have a '/' in their names, which would otherwise split the folder name
    // into two path levels.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return "koven-test-" + std::to_string(process) + "-" + std::to_string(++inTest) + "-" + name;
}

}  // namespace

TempDir::TempDir() {
    const std::filesystem::path tmp = std::filesystem::temp_directory_path();
    // Outside a running test there is no test name to build from, so mkdtemp picks a unique one.
    if (::testing::UnitTest::GetInstance()->current_test_info() == nullptr) {
        std::string tmpl = (tmp / "koven-test-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's, so it needs a writable buffer with its own
        // terminating zero.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
        path_ = buf.data();
        return;
    }
    if (inDeathTestChild()) {
        path_ = (tmp / testFolderName(getppid())).string();
        borrowed_ = true;
        if (!std::filesystem::is_directory(path_))
            throw std::runtime_error("the death test's parent has no folder " + path_);
        return;
    }
    path_ = (tmp / testFolderName(getpid())).string();
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);  // left by an earlier process of this number
    // The removal above ignores its error because mkdir fails on a folder that still exists, so
    // leftovers can't slip into a new test.
    if (mkdir(path_.c_str(), 0700) != 0) throw std::runtime_error("mkdir failed: " + path_);
}

TempDir::~TempDir() {
    // Goes back before the folder is removed, so the process isn't left in a directory that no
    // longer exists.
    if (!previous_.empty()) {
        if (chdir(previous_.c_str()) != 0) {
        }
    }
    if (borrowed_) return;
    // The overload with an error code reports a failed removal without throwing, as a destructor
    // must not throw.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

void TempDir::enter() {
    // Only the first call records the directory; a second enter() would otherwise record the
    // scratch folder itself as the place to return to.
    if (previous_.empty()) previous_ = std::filesystem::current_path().string();
    if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir failed");
}

// A file that can't be opened reads as an empty string, the same as an empty file; use exists() to
// tell them apart.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

bool exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// Doesn't descend into subdirectories, and throws if dir itself can't be opened.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        if (e.is_regular_file()) files[e.path().filename().string()] = readFile(e.path().string());
    }
    return files;
}

RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& dir, const std::vector<std::string>& env, double timeoutSeconds) {
    int outPipe[2], errPipe[2];
    // Close-on-exec keeps these ends out of other programs started meanwhile; a stray copy of a
    // write end would hold back the end of file that the loop below waits for.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const int devnull = open("/dev/null", O_RDONLY | O_CLOEXEC);
    platform::dos::ChildCommand command;
    command.path = program;
    command.args = {program};
    command.args.insert(command.args.end(), args.begin(), args.end());
    command.set = env;
    command.dir = dir;
    command.in = devnull;
    command.out = outPipe[1];
    command.err = errPipe[1];
    command.dieWithParent = false;  // it ends by itself or at the deadline below
    platform::dos::ChildProcess child;
    int error = 0;
    const bool started = child.start(command, error);
    // The parent's copies of the write ends must go, or the reads below would never see end of
    // file, even after the child has ended.
    close(outPipe[1]);
    close(errPipe[1]);
    if (devnull >= 0) close(devnull);
    RunResult r;
    if (!started) {
        close(outPipe[0]);
        close(errPipe[0]);
        // The code a shell gives for a command it can't find; the reason goes where the program's
        // own error output would be.
        r.exitCode = 127;
        r.err = "cannot start " + program + ": " + std::strerror(error) + "\n";
        return r;
    }
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(int64_t(timeoutSeconds * 1000));
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    bool killed = false;
    // Both pipes are watched at once: reading one to its end first could leave the child stuck on
    // the other once that is full. The loop ends when both are at end of file, so a process that
    // outlives the child but still holds a pipe keeps it going until the deadline.
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            child.signal(SIGKILL);
            killed = true;
            break;
        }
        int n = poll(fds, 2, int(left));
        // Nothing ready or an interrupted call: go round again and let the deadline decide.
        if (n <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP counts too, because a closed pipe may report nothing else, and the read must
            // still happen to find the end. Poll skips negative descriptors, so a finished pipe
            // drops out once its fd is -1.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buf[4096];
            ssize_t got = read(fds[i].fd, buf, sizeof buf);
            if (got <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? r.out : r.err).append(buf, size_t(got));
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    const int status = child.reap();
    // A timeout gives -1 whatever the status says, so it can't be taken for a program that died of
    // a signal by itself.
    r.exitCode = killed ? -1 : platform::dos::exitCodeOf(status);
    return r;
}

const char* const kLoadRunAndLeaveDemoKeys =
    "Down Down Down Down Enter\n"
    "Down Down Down Down Down Down Down Down Enter\n"
    "Esc\n";
const char* const kLoadAndLeaveDemoKeys =
    "Down Down Down Down Enter\n"
    "Down Down Down Down Down Down Down Down Esc\n";

size_t engagementsIn(const std::string& log) {
    size_t n = 0;
    for (size_t at = log.find("-EOF-"); at != std::string::npos; at = log.find("-EOF-", at + 1))
        ++n;
    return n;
}

// User and system time together. The total covers only children already waited for and never
// starts again at zero, so the cost of one run is the difference between readings before and after
// it.
double childrenCpuSeconds() {
    rusage u;
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void useHeadlessMachine(uint32_t clockFactor) {
    if (!platform::pc::haveMachine()) platform::pc::createMachine(clockFactor);
    // Set again on each call, since an existing machine still has the factor an earlier test gave
    // it.
    platform::pc::machine().clockFactor = clockFactor;
    platform::bios::resetBios();
}

namespace {
std::deque<uint16_t> keyQueue;
// Looks in a row that found the queue empty; a delivered key or a new queueKeys() sets it back to
// 0.
int dryWaits = 0;

// Hands over a single key per call, so the BIOS buffer isn't flooded however long the queue is.
// With the queue empty, a blocking wait fails at once and a polling one on its 2001st look.
void feedQueuedKey(bool blocking) {
    if (!keyQueue.empty()) {
        dryWaits = 0;
        platform::pc::keyboardPut(keyQueue.front());
        keyQueue.pop_front();
        return;
    }
    // A poll loop may look a few times; a blocking read with nothing left would hang.
    if (blocking || ++dryWaits > 2000) {
        ADD_FAILURE() << "the code under test waits for a key, but no key is queued";
        // _exit doesn't flush stdio buffers, so without this the failure message could be lost.
        std::fflush(stdout);
        _exit(3);
    }
}
}  // namespace

void queueKeys(const std::vector<uint16_t>& keyWords) {
    keyQueue.insert(keyQueue.end(), keyWords.begin(), keyWords.end());
    dryWaits = 0;
    platform::pc::setKeyWaitHook(feedQueuedKey);
}

// The hook stays installed: code that goes on waiting for keys still ends in the failure above.
void clearKeyQueue() {
    keyQueue.clear();
}
size_t keysLeft() {
    return keyQueue.size();
}

// Enter is '\r' here; a '\n' takes the default branch. In 0x1c0d, 0x1c is the scan code and 0x0d
// the character.
uint16_t keyWord(char c) {
    switch (c) {
        case '\r':
            return 0x1c0d;
        case 27:
            return 0x011b;
        case '\t':
            return 0x0f09;
        case 8:
            return 0x0e08;
        default:
            return platform::pc::keyWordForChar(uint8_t(c));
    }
}

uint16_t extendedKey(uint8_t scan) {
    return uint16_t(scan << 8);
}

std::vector<uint16_t> typed(const std::string& text) {
    std::vector<uint16_t> words;
    for (char c : text) words.push_back(keyWord(c));
    return words;
}

// GoogleTest takes only letters, digits and underscores in these names. "Run, -5" with index 3
// becomes "Run_minus_5_3": the comma gives an underscore, the blank adds no second one, and the
// sign is spelt out. Leading characters of other kinds vanish, and an empty text leaves just the
// number.
std::string caseName(const std::string& text, size_t index) {
    std::string name;
    for (char c : text) {
        bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // Signs matter in numbers; spell them.
        const char* sign = c == '-' ? "minus" : c == '+' ? "plus" : c == '$' ? "hex" : nullptr;
        if (word)
            name += c;
        else if (sign) {
            if (!name.empty() && name.back() != '_') name += '_';
            name += sign;
            name += '_';
        } else if (!name.empty() && name.back() != '_')
            name += '_';
        // Checked after each character, so a spelt-out sign can take the name a little past 40.
        // The index is added later and is never cut off.
        if (name.size() >= 40) break;
    }
    if (!name.empty() && name.back() != '_') name += '_';
    return name + std::to_string(index);
}

bool readPng(const std::string& path, Image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    png.format = PNG_FORMAT_RGB;
    // The size macro depends on the format, so the format has to be set first.
    std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) return false;
    image.width = int(png.width);
    image.height = int(png.height);
    // The rows come without padding, three bytes to a pixel: 0x12, 0x34, 0x56 become 0x123456. The
    // caller's image is untouched when reading fails.
    image.pixels.resize(size_t(image.width) * size_t(image.height));
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = uint32_t(rgb[3 * i] << 16 | rgb[3 * i + 1] << 8 | rgb[3 * i + 2]);
    return true;
}

uint32_t screenColour(int n) {
    static const uint8_t palette[16][3] = {{0, 0, 0},    {30, 30, 20}, {35, 35, 25}, {40, 35, 25},
                                           {45, 35, 25}, {10, 45, 45}, {15, 35, 35}, {10, 10, 63},
                                           {8, 50, 8},   {18, 18, 18}, {40, 40, 11}, {63, 10, 10},
                                           {22, 15, 15}, {63, 63, 63}, {63, 30, 30}, {50, 25, 50}};
    // Repeats the top two bits at the bottom, so that 0 stays 0 and 63 becomes the full 255; 30
    // gives 120 | 1 = 121. Colour 14 is thus 0xff7979.
    auto widen = [](int v) { return uint32_t((v << 2) | (v >> 4)); };
    const uint8_t* c = palette[n & 15];
    return widen(c[0]) << 16 | widen(c[1]) << 8 | widen(c[2]);
}

// Both x and row are in pixels, row being the top line of the text, not a text row number.
int textMismatches(const Image& image, int x, int row, const std::string& text, uint32_t fore,
                   uint32_t back) {
    const uint8_t* rom = platform::pc::characterRom();
    int mismatches = 0;
    for (size_t k = 0; k < text.size(); ++k) {
        // Sixteen bytes a glyph, one per line, with the leftmost pixel in the high bit. The cast
        // keeps characters above 127 from giving a negative index where char is signed.
        const uint8_t* glyph = rom + 16 * uint8_t(text[k]);
        for (int r = 0; r < 16; ++r) {
            for (int b = 0; b < 8; ++b) {
                int px = x + int(8 * k) + b, py = row + r;
                // Pixels outside the image count as wrong, so text cut off at an edge can't pass
                // as a match.
                if (px < 0 || py < 0 || px >= image.width || py >= image.height) {
                    ++mismatches;
                    continue;
                }
                uint32_t want = (glyph[r] & (0x80 >> b)) ? fore : back;
                if (image.at(px, py) != want) ++mismatches;
            }
        }
    }
    return mismatches;
}

// Compares exact paths, so processes in subdirectories are not found, but the calling process is
// if it has entered dir itself. A directory that doesn't exist gives an empty list.
std::vector<pid_t> processesIn(const std::string& dir) {
    std::vector<pid_t> found;
    char real[4096];
    // The cwd links in /proc hold resolved paths, so a dir reached through a symbolic link must be
    // resolved before comparing.
    if (::realpath(dir.c_str(), real) == nullptr) return found;
    DIR* d = ::opendir("/proc");
    while (dirent* e = d ? ::readdir(d) : nullptr) {
        const pid_t pid = pid_t(std::atoi(e->d_name));
        // Entries that aren't processes, such as "self", convert to 0.
        if (pid <= 0) continue;
        char cwd[4096];
        const std::string link = "/proc/" + std::string(e->d_name) + "/cwd";
        const ssize_t n = ::readlink(link.c_str(), cwd, sizeof cwd - 1);
        // readlink adds no terminating zero, hence the explicit length. It fails for processes
        // that have just ended or may not be inspected, and those are passed over.
        if (n > 0 && std::string(cwd, size_t(n)) == real) found.push_back(pid);
    }
    if (d) ::closedir(d);
    return found;
}

// They may take a moment to go after their parent: waits up to two seconds.
std::vector<pid_t> processesLeftIn(const std::string& dir) {
    std::vector<pid_t> left = processesIn(dir);
    for (int i = 0; i < 200 && !left.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        left = processesIn(dir);
    }
    return left;
}

}  // namespace testsupport
