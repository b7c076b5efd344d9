// The program's run-time library: checked file operations ending in the run-time
// error stop, exit procedures, text files, the random generator, the time of day
// and the command line.
#include "platform/dos/runtime.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

#include "platform/dos/process.h"
#include "platform/pc/runstate.h"
#include "platform/pc/text.h"

namespace platform::dos {

namespace {

// Guards exitProcs, halting and haltingThread. It is not held while an exit procedure runs,
// because that procedure may call addExitProc or halt, which lock it again.
std::mutex exitMutex;
std::vector<ExitProc> exitProcs;
bool halting = false;
HaltHandler haltHandler = nullptr;
// Has a meaning only while halting is true.
pthread_t haltingThread;

// Each pointer is loaded once into a local, then tested and called through it, so a change in
// between cannot turn a tested pointer into null.
std::atomic<ErrorAdvisor> errorAdvisor{nullptr};
std::atomic<ErrorScreen> errorScreen{nullptr};

uint32_t seed = 0;
bool timePinned = false;
uint32_t pinnedSeed = 0;

std::string tail;
std::vector<std::string> params;
// Until setProgramName is called, argument 0 is the short name the C library recorded at start.
std::string programName = program_invocation_short_name;

const char* errorText(int errorNumber) {
    switch (errorNumber) {
        case kFileNotFound:
            return "file not found";
        case kPathNotFound:
            return "path not found";
        case kTooManyFiles:
            return "too many open files";
        case kAccessDenied:
            return "access denied";
        case kReadError:
            return "read error or read past the end";
        case kWriteError:
            return "write error";
        case kFileNotOpen:
            return "file not open";
        default:
            return "I/O failure";
    }
}

// Takes the next exit procedure off the list, the last registered first; each runs
// once, so one that itself halts lets the others run and does not recurse.
ExitProc takeExitProc() {
    std::lock_guard<std::mutex> lock(exitMutex);
    if (exitProcs.empty()) return nullptr;
    ExitProc p = exitProcs.back();
    exitProcs.pop_back();
    return p;
}

void terminate(int exitCode) {
    halt(exitCode);
}

// Reads ahead into the pending bytes of a text file: >0 bytes came, 0 at the end,
// -1 on a read error.
int fillPending(File& f) {
    char buf[4096];
    for (;;) {
        ssize_t r = ::read(f.fd, buf, sizeof buf);
        // A signal that interrupts the read before any byte came is not a read error, so the read
        // is repeated.
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) {
            f.eof = true;
            return 0;
        }
        f.pending.append(buf, size_t(r));
        return int(r);
    }
}

void requireOpen(File& f, const char* operation) {
    if (f.fd < 0) runErrorStop(kFileNotOpen, operation, f.name);
}

}  // namespace

void initDos() {
    // A shutdown asked for through the run state thus ends in halt, with the exit procedures run.
    pc::setTerminator(terminate);
}

void runErrorStop(int errorNumber, const char* operation, const std::string& file) {
    std::string report = "I/O error " + std::to_string(errorNumber) + " (" +
                         errorText(errorNumber) + ") in " + operation + " of " + file;
    ErrorAdvisor advisor = errorAdvisor.load();
    // The DOS error number becomes the exit code too, so a missing file ends the program with 2.
    stopWithReport(report, advisor ? advisor(errorNumber, file) : std::string(), errorNumber);
}

// Writes the report to stderr, then ends through halt. With an error screen set, the child is
// ended and the exit procedures run before the screen is shown; halt then finds the list empty,
// apart from procedures added since.
void stopWithReport(const std::string& report, const std::string& advice, int exitCode) {
    std::string name = paramStr(0);
    size_t slash = name.rfind('/');
    if (slash != std::string::npos) name.erase(0, slash + 1);
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", name.c_str(), report.c_str());
    if (!advice.empty()) std::fprintf(stderr, "%s: %s\n", name.c_str(), advice.c_str());
    std::fflush(stderr);
    if (ErrorScreen screen = errorScreen.load()) {
        // Everything is put in order first: the player may close the window instead.
        endRunningChild();
        runExitProcs();
        screen(report, advice, exitCode);
    }
    halt(exitCode);
}

void setErrorAdvisor(ErrorAdvisor advisor) {
    errorAdvisor.store(advisor);
}

void setErrorScreen(ErrorScreen screen) {
    errorScreen.store(screen);
}

// The first thread to enter owns the ending. It may enter again from an exit procedure: the nested
// call takes the procedures still listed and ends the process itself, so the outer call is not
// resumed unless a halt handler leaves by other means.
void halt(int exitCode) {
    {
        std::unique_lock<std::mutex> lock(exitMutex);
        if (halting && !pthread_equal(haltingThread, pthread_self())) {
            // Another thread is already ending the program; its exit takes this one too.
            lock.unlock();
            // The lock is released first because the ending thread needs it to take the exit
            // procedures. The loop is needed because pause returns after a handled signal.
            for (;;) ::pause();
        }
        halting = true;
        haltingThread = pthread_self();
    }
    // A child still running would otherwise be left waiting for keys no one sends.
    endRunningChild();
    while (ExitProc p = takeExitProc()) p();
    std::fflush(stdout);
    std::fflush(stderr);
    if (haltHandler != nullptr) {
        {
            std::lock_guard<std::mutex> lock(exitMutex);
            // Cleared before the handler runs: if control leaves the handler without ending the
            // process, a later halt from another thread must not wait forever.
            halting = false;
        }
        // The handler gets the low byte only, so 259 arrives as 3. If it returns, the ending goes
        // on below.
        haltHandler(exitCode & 0xff);
    }
    // Comes after the exit procedures and the flushes, since a parent may go on as soon as it has
    // the exit code.
    announceEnd(exitCode);
    pc::endProcessNow(exitCode);
}

void setHaltHandler(HaltHandler handler) {
    haltHandler = handler;
}

void addExitProc(ExitProc proc) {
    // A null entry would look like the end of the list to the loops that run the procedures, and
    // would cut them short.
    if (proc == nullptr) return;
    std::lock_guard<std::mutex> lock(exitMutex);
    exitProcs.push_back(proc);
}

void runExitProcs() {
    while (ExitProc p = takeExitProc()) p();
}

void resetFile(File& f, const std::string& name) {
    if (int rc = openFile(f, name, OpenMode::read)) runErrorStop(rc, "open", name);
    f.textMode = false;
}

void rewriteFile(File& f, const std::string& name) {
    if (int rc = createFile(f, name, CreateMode::overwrite)) runErrorStop(rc, "create", name);
    f.textMode = false;
}

void blockRead(File& f, void* buffer, size_t n) {
    requireOpen(f, "read");
    size_t got = 0;
    int rc = readFile(f, buffer, n, got);
    // All n bytes must arrive: asking for 128 with 100 left stops the program with kReadError even
    // though no error code came back.
    if (rc != 0 || got != n) runErrorStop(rc != 0 ? rc : kReadError, "read", f.name);
}

void blockWrite(File& f, const void* buffer, size_t n) {
    requireOpen(f, "write");
    size_t put = 0;
    int rc = writeFile(f, buffer, n, put);
    if (rc != 0 || put != n) runErrorStop(rc != 0 ? rc : kWriteError, "write", f.name);
}

void closeChecked(File& f) {
    // Copied before closing, so that the report does not depend on what closeFile leaves in f.
    std::string name = f.name;
    if (int rc = closeFile(f)) runErrorStop(rc, "close", name);
}

void eraseFile(const std::string& name) {
    if (int rc = deleteFile(name)) runErrorStop(rc, "erase", name);
}

void resetText(File& f, const std::string& name) {
    if (int rc = openFile(f, name, OpenMode::read)) runErrorStop(rc, "open", name);
    f.textMode = true;
}

void rewriteText(File& f, const std::string& name) {
    if (int rc = createFile(f, name)) runErrorStop(rc, "create", name);
    f.textMode = true;
}

// Looks at the next byte without consuming it, reading ahead when nothing is pending, so it can
// block on a slow source. A ^Z ends the text even when bytes follow it.
bool eofText(File& f) {
    requireOpen(f, "read");
    if (f.pending.empty() && fillPending(f) < 0) runErrorStop(kReadError, "read", f.name);
    return f.pending.empty() || f.pending[0] == '\x1a';
}

// Returns one line without its ending, which may be CR, LF or CR LF. What exceeds maxLength is
// consumed but dropped: with a limit of 3, "HELLO" CR LF "X" returns "HEL" and leaves "X" pending.
std::string readLine(File& f, size_t maxLength) {
    requireOpen(f, "read");
    std::string line;
    for (;;) {
        if (f.pending.empty()) {
            int r = fillPending(f);
            if (r < 0) runErrorStop(kReadError, "read", f.name);
            // A last line without an ending is returned as it is. An empty result may be a blank
            // line or the end; eofText, asked beforehand, tells them apart.
            if (r == 0) return line;
        }
        size_t stop = f.pending.find_first_of("\r\n\x1a");
        size_t body = stop == std::string::npos ? f.pending.size() : stop;
        if (line.size() < maxLength)
            line.append(f.pending, 0, std::min(body, maxLength - line.size()));
        // The line goes on past the bytes read so far, so they are used up and more are fetched.
        if (stop == std::string::npos) {
            f.pending.clear();
            continue;
        }
        char end = f.pending[stop];
        if (end == '\x1a') {
            // The end of the text: the ^Z stays, so every later read sees it too.
            f.pending.erase(0, stop);
            return line;
        }
        f.pending.erase(0, stop + 1);
        if (end == '\r') {
            // The CR may be the last byte of a read with its LF still to come; without this refill
            // that LF would count as an extra blank line.
            if (f.pending.empty() && fillPending(f) < 0) runErrorStop(kReadError, "read", f.name);
            if (!f.pending.empty() && f.pending[0] == '\n') f.pending.erase(0, 1);
        }
        return line;
    }
}

void writeText(File& f, const std::string& text) {
    blockWrite(f, text.data(), text.size());
}

void writeLine(File& f, const std::string& line) {
    writeText(f, line + "\r\n");
}

void randomize() {
    TimeOfDay t = getTime();
    // One byte for each part: 13:05:30.25 gives 0x0D051E19. With the time pinned, the seed is the
    // same in every run.
    seed =
        uint32_t(t.hour) << 24 | uint32_t(t.minute) << 16 | uint32_t(t.second) << 8 | t.hundredths;
}

void setRandSeed(uint32_t s) {
    seed = s;
}
uint32_t randSeed() {
    return seed;
}

uint16_t random(uint16_t range) {
    // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on. The seed advances even
    // when range is 0.
    seed = seed * 134775813u + 1u;
    // Scales the seed to 0 up to range - 1, and to 0 for range 0. The 64-bit product is needed: a
    // seed of 0x80000000 with range 6 gives 3.
    return uint16_t((uint64_t(seed) * range) >> 32);
}

TimeOfDay getTime() {
    TimeOfDay t{};
    if (timePinned) {
        // A fixed moment of the day for each seed, so that seeded runs repeat.
        uint32_t h = uint32_t(pinnedSeed % 8640000u);
        t.hundredths = uint8_t(h % 100);
        h /= 100;
        t.second = uint8_t(h % 60);
        h /= 60;
        t.minute = uint8_t(h % 60);
        t.hour = uint8_t(h / 60);
        return t;
    }
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm local{};
    localtime_r(&ts.tv_sec, &local);
    t.hour = uint8_t(local.tm_hour);
    t.minute = uint8_t(local.tm_min);
    // A leap second can be reported as 60; it is held at 59 to stay within a normal minute.
    t.second = uint8_t(local.tm_sec > 59 ? 59 : local.tm_sec);
    t.hundredths = uint8_t(ts.tv_nsec / 10000000);
    return t;
}

// Must come before randomize to affect its seed.
void pinTime(uint32_t s) {
    timePinned = true;
    pinnedSeed = s;
}

void setCommandTail(const std::string& text) {
    tail = text;
    params = pc::splitWords(text);
}

const std::string& commandTail() {
    return tail;
}
int paramCount() {
    return int(params.size());
}

std::string paramStr(int index) {
    if (index == 0) return programName;
    // Parameters count from 1, so index equal to the count is still valid; anything outside gives
    // an empty string.
    if (index < 0 || index > int(params.size())) return {};
    return params[size_t(index - 1)];
}

void setProgramName(const std::string& name) {
    programName = name;
}

}  // namespace platform::dos
