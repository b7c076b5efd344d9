// The run-time library of the program: checked file operations that end the
// program with the run-time error stop when they fail, text files, exit
// procedures, the random generator, the time of day and the command line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dos/files.h"

namespace platform::dos {

// Starts the DOS layer on the machine: a shutdown the machine asks for ends the
// program through halt. The program's entry calls it once, before the program runs.
void initDos();

// The run-time error stop: a one-line report on standard error naming the number,
// the operation and the file (and a line of advice when there is one), the exit
// procedures, then the end with the number as exit code.
[[noreturn]] void runErrorStop(int errorNumber, const char* operation, const std::string& file);

// The same stop for an error of the program's own: the report and the advice on
// standard error and on the error screen, then the end with the exit code.
[[noreturn]] void stopWithReport(const std::string& report, const std::string& advice,
                                 int exitCode);

// What a player can do about an error stop, from the program that knows what its
// files are for: the advice for an error number and file, "" when it has none.
using ErrorAdvisor = std::string (*)(int errorNumber, const std::string& file);
void setErrorAdvisor(ErrorAdvisor advisor);
// A front-end that the player looks at (the window) shows the report there and lets
// them read it; it returns when they are done. The exit procedures have run by then.
using ErrorScreen = void (*)(const std::string& report, const std::string& advice, int exitCode);
void setErrorScreen(ErrorScreen screen);

// Ends the program: runs the exit procedures (each once, last registered first),
// flushes the output and exits with the code.
[[noreturn]] void halt(int exitCode);
using ExitProc = void (*)();
// A harness that runs the program's code in-process (a fuzz target) takes the end
// over: the handler gets the exit code after the exit procedures ran, and must not
// return (it throws or jumps back to the harness).
using HaltHandler = void (*)(int exitCode);
void setHaltHandler(HaltHandler handler);
void addExitProc(ExitProc proc);
// Runs the exit procedures now without ending (used by the orderly end).
void runExitProcs();

// Checked byte files.
void resetFile(File& f, const std::string& name);  // open for reading, stop when missing
// Create or replace; an existing file is written over and cut at the close (see
// CreateMode::overwrite), so a file rewritten at every engagement costs no write-back.
void rewriteFile(File& f, const std::string& name);
void blockRead(File& f, void* buffer, size_t n);         // exactly n bytes, else 100
void blockWrite(File& f, const void* buffer, size_t n);  // exactly n bytes, else 101
void closeChecked(File& f);
void eraseFile(const std::string& name);

// Text files: lines end in CR LF when written; CR LF, LF or a lone CR when read,
// and a ^Z (1Ah) marks the end of the text.
void resetText(File& f, const std::string& name);
void rewriteText(File& f, const std::string& name);
bool eofText(File& f);
// Reads one line of at most maxLength characters (the rest of a longer line is
// skipped, as a string read does).
std::string readLine(File& f, size_t maxLength = 255);
void writeLine(File& f, const std::string& line);
void writeText(File& f, const std::string& text);

// The random generator, one for the program.
void randomize();  // seeds from the time of day
void setRandSeed(uint32_t seed);
uint32_t randSeed();
uint16_t random(uint16_t range);  // uniform 0 .. range - 1; 0 for range 0

// Time of day (pinned by the machine's --seed option).
struct TimeOfDay {
    uint8_t hour, minute, second, hundredths;
};
TimeOfDay getTime();
void pinTime(uint32_t seed);

// The command line the program was started with: parameters separated by blanks
// or control characters.
void setCommandTail(const std::string& tail);
const std::string& commandTail();
int paramCount();
std::string paramStr(int index);  // 0: the program's own name
void setProgramName(const std::string& name);

}  // namespace platform::dos
