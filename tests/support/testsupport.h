// Helpers for the tests: temporary game directories, running the built programs,
// and a headless machine for in-process tests.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// The folder of the built programs (koven, koven-vcr, kovnew, koven-gamedata, ...).
std::string binDir();
std::string sourceDir();

// A fresh directory under the system's temporary folder, removed with its contents
// when the object goes. While it lives, chdir() into it with enter().
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    void enter();  // chdir into it; the previous directory comes back at destruction
  private:
    std::string path_;
    std::string previous_;
};

// File helpers.
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool exists(const std::string& path);
// Every regular file of a directory with its contents (names as they stand).
std::map<std::string, std::string> snapshot(const std::string& dir);

struct RunResult {
    int exitCode = -1;  // the exit code, or 128 + signal
    std::string out;    // standard output
    std::string err;    // standard error
};
// Runs a program (a path) with arguments in a directory and extra environment
// ("NAME=value"); waits at most timeoutSeconds, then kills it (exit code -1).
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const std::string& dir, const std::vector<std::string>& env = {},
              double timeoutSeconds = 60);

// The demo battle from koven's empty main menu: "Load battle from disk" is the fifth
// item; with the demo's ships loaded "Run the battle" is the ninth; Esc leaves.
extern const char* const kLoadRunAndLeaveDemoKeys;
// The same keys without the run: what start-up and loading alone cost.
extern const char* const kLoadAndLeaveDemoKeys;
// The engagements a battle log holds (each ends with -EOF-).
size_t engagementsIn(const std::string& log);
// The processes whose working directory is dir; the same once none is left or two
// seconds have passed.
std::vector<pid_t> processesIn(const std::string& dir);
std::vector<pid_t> processesLeftIn(const std::string& dir);
// Processor seconds of the children this process has waited for, and theirs.
double childrenCpuSeconds();

// An in-process headless machine for unit tests (clock factor given); made once
// per process, reset to mode 03h with an empty keyboard buffer on each call.
void useHeadlessMachine(uint32_t clockFactor = 100);

// Keys for the program under test, typed one at a time whenever it waits for a key
// (so a test may queue more than the 15 the BIOS buffer holds). Key words: scan code
// high, character low (keyWord('a'), extendedKey(0x50) for Down, ...). When the queue
// runs dry while the code under test waits for a key, the test fails instead of hanging.
void queueKeys(const std::vector<uint16_t>& keyWords);
void clearKeyQueue();
size_t keysLeft();
uint16_t keyWord(char c);            // a printable character or Enter, Esc, Tab, Backspace
uint16_t extendedKey(uint8_t scan);  // character 0
std::vector<uint16_t> typed(const std::string& text);  // one key word per character

// A name for a parameterised case from its data: the letters and digits of the text,
// signs spelt out, each run of other characters one underscore, then the case's
// number, which keeps the names unique.
std::string caseName(const std::string& text, size_t index);

// A PNG file as 0x00RRGGBB pixels; false when it cannot be read.
struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};
bool readPng(const std::string& path, Image& image);

// Colour n (0..15) of koven's palette as a screenshot shows it: the 6-bit
// components of the palette table widened to 8 bits. The tests' own copy of the
// table, so a wrong palette in the program shows.
uint32_t screenColour(int n);

// How many pixels of the text's 8 x 16 cells, drawn from the character ROM at (x, row)
// in fore on back, differ from the image (0 when the text stands there exactly).
int textMismatches(const Image& image, int x, int row, const std::string& text, uint32_t fore,
                   uint32_t back);

}  // namespace testsupport
