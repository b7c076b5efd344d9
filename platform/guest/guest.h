// A DOS program on the virtual PC's x86 CPU: its conventional memory, the machine
// block's BIOS data area, text screen and VGA mapped into it, the timer's IRQ0
// between instruction slices, and the DOS and BIOS services it calls, served by the
// same DOS and BIOS layers as koven's own calls.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/cpu/cpu.h"
#include "platform/dos/files.h"
#include "platform/guest/image.h"
#include "platform/guest/timer.h"

namespace platform::dos {

// The CPU's register names, short, for the files of the guest's services
// (using namespace regs).
namespace regs {
using cpu::AX;
using cpu::BP;
using cpu::BX;
using cpu::CS;
using cpu::CX;
using cpu::DI;
using cpu::DS;
using cpu::DX;
using cpu::ES;
using cpu::IP;
using cpu::SI;
using cpu::SP;
using cpu::SS;
}  // namespace regs

// A 386-class PC of its time: a few million instructions a second.
constexpr uint32_t kDefaultGuestIps = 4000000;

struct GuestOptions {
    uint32_t instructionsPerSecond = kDefaultGuestIps;
    bool trace = false;  // lists every service the program calls, once
    // Names the reports on standard error; the program that runs the guest says it
    // (empty: the process's own name).
    std::string reporter;
    // Console output also goes to the host: handle 2 to standard error, the rest to
    // standard output; the echo of typed keys stays on the screen.
    bool echoConsole = false;
    bool exact = false;  // every instruction runs: no loop is worked out
    bool stats = false;  // the instructions run and advanced, at the end
};

// Runs the DOS program (a file of the current directory) with its arguments to its
// end; returns its exit code. A fault ends it with a one-line report and 255.
int runDosProgram(const std::string& name, const std::vector<std::string>& args,
                  const GuestOptions& options);

// A DOS program's file name as a name of the current directory: "C:" and the root
// mean the directory; other drives, subdirectories, ".." and host paths give error
// 3. A name that is a symbolic link leading out of the directory gives error 5.
// A device name (CON, NUL, AUX, PRN, CLOCK$, COMn, LPTn, with any extension) is
// error 5 here; a name longer than DOS allows (127 characters, or beyond 8.3) is
// error 3, never cut; a hidden name is error 2.
int guestLocalName(const std::string& dosName, std::string& local);
// Names the program never reaches (not found by any service, never listed), matched
// without regard to case; "*.EXT" stands for every name with that extension and
// "BASE.*" for every one with that base.
void hideFromGuests(const std::vector<std::string>& names);
// Names the program may read and run but not create, write, delete or rename
// (error 5), matched the same way. Opened for writing, such a file gives a handle
// that reads, and each write through it is error 5.
void keepFromChange(const std::vector<std::string>& names);

constexpr uint16_t kBiosSegment = 0xf000;    // the stubs the vectors point to
constexpr uint16_t kCaseMapOffset = 0x0400;  // in the BIOS segment: a far return
constexpr uint16_t kFontSegment = 0xc000;    // the character ROM, for int 10h 1130h
constexpr int kFaultExitCode = 255;
// DOS takes a name of at most 127 characters and its terminating 0; one byte more is
// read, so that a longer name is refused rather than cut.
constexpr size_t kMaxNameLength = 127;
constexpr size_t kNameRead = kMaxNameLength + 2;

class DosMachine : public cpu::Bus {
  public:
    explicit DosMachine(const GuestOptions& options);
    ~DosMachine() override;

    // Loads the program as the first one (its DOS name, e.g. VCR.EXE); 0 or the error.
    int load(const std::string& dosName, std::string_view bytes, const std::string& tail);
    // Runs until the first program ends; its exit code.
    int run();
    // What the BIOS or DOS does for an interrupt whose vector the program left
    // alone, on the CPU's registers as they are at the INT (for tests).
    void service(uint8_t vector);

    cpu::Cpu& cpu() { return *cpu_; }
    GuestRam ram() { return GuestRam{ram_.data()}; }
    uint16_t currentPsp() const { return psp_; }
    bool exited() const { return exited_; }
    int exitCode() const { return exitCode_; }
    const std::string& output() const { return output_; }  // what went to the console
    std::string readStringForTest(uint16_t seg, uint16_t off) { return readString(seg, off); }

    // Bus.
    uint8_t read8(uint32_t a) override;
    void write8(uint32_t a, uint8_t v) override;
    uint16_t read16(uint32_t a) override;
    void write16(uint32_t a, uint16_t v) override;
    uint8_t in8(uint16_t port) override;
    void out8(uint16_t port, uint8_t v) override;

  private:
    struct OpenFile {
        File file;
        int refs = 0;
        bool nullDevice = false;  // NUL and the devices with nothing behind them
        bool kept = false;        // a name kept from change: no write, its date stays
    };
    struct SavedCpu {
        uint16_t regs[9];
        uint16_t segs[6];
        uint16_t flags;
    };
    struct Process {
        uint16_t psp;
        SavedCpu parent;
    };
    struct Search {
        std::vector<std::string> names;
        size_t next = 0;
    };

    // The ports (ports.cpp): a range each, its reads and writes.
    struct PortRange {
        uint16_t first, last;
        uint8_t (DosMachine::*in)(uint16_t);
        void (DosMachine::*out)(uint16_t, uint8_t);
    };
    static const PortRange kPorts[];
    uint8_t picIn(uint16_t port);
    void picOut(uint16_t port, uint8_t v);
    uint8_t timerIn(uint16_t port);
    void timerOut(uint16_t port, uint8_t v);
    uint8_t keyboardIn(uint16_t port);
    void keyboardOut(uint16_t port, uint8_t v);
    uint8_t vgaIn(uint16_t port);
    void vgaOut(uint16_t port, uint8_t v);
    uint8_t crtcIn(uint16_t port);
    void crtcOut(uint16_t port, uint8_t v);
    uint8_t statusIn(uint16_t port);

    // The run loop's steps.
    // Runs n instructions and serves the halt that ends them; false on a fault.
    bool runSlice(uint64_t n, bool* halted = nullptr);
    void tickBoundary();
    void waitRestOfTick() { skipTick_ = true; }
    void deliverTimer();
    void deliverKeyboard();
    void reportFault();
    void repairKeyboardBuffer();
    void trace(uint8_t vector, uint16_t function);
    void traceDroppedFlags(uint32_t bits);

    // Waiting loops worked out rather than run (loops.cpp).
    struct Snapshot {
        cpu::State cpu;
        uint64_t at = 0;  // instruction count
        uint32_t linear = 0;
        uint32_t keySeen = 0;
        uint64_t changes = 0, unsafe = 0, polls = 0;
        uint8_t port61 = 0, retraceToggle = 0;
    };
    struct LoopRecord {
        uint64_t visits = 0, passes = 0, instructions = 0;
        uint64_t passLength = 0;
    };
    void probeLoop();
    Snapshot snapshot() const;
    bool advanceLoop(size_t current);
    enum class Counted { notOne, none, advanced };
    Counted advanceCounted(size_t current, size_t then);
    static bool sameDevices(const Snapshot& a, const Snapshot& b);
    bool cleanSince(size_t from, const Snapshot& now) const;
    uint64_t roomBeforeEvent(size_t from, const Snapshot& now) const;
    void recordLoop(uint32_t linear, int shape, uint64_t pass, uint64_t passes);
    bool pureService(uint8_t vector);
    // A byte about to change while probing: kept, so that a pass that puts it back
    // (an interrupt frame written over by the next one) counts as changing nothing.
    void noteWrite(uint32_t a, uint8_t old, uint8_t v) {
        if (old != v) probeLog_.push_back({a, old});
    }
    uint8_t peek(uint32_t a) const;
    void reportLoops();

    // INT 21h (int21.cpp), one function a service, by area.
    // console.cpp
    void readKey();
    void writeCharacter();
    void directConsole();
    void writeText();
    void bufferedInput();
    void inputStatus();
    void flushAndRead();
    // files.cpp
    void selectDrive();
    void currentDrive();
    void setTransferArea();
    void parseFileName();
    void getTransferArea();
    void diskFree();
    void makeDirectory();
    void removeDirectory();
    void changeDirectory();
    void createOrOpen();
    void closeHandle();
    void readOrWrite();
    void removeFile();
    void seek();
    void attributes();
    void ioctl();
    void currentDirectory();
    void findFile();
    void renameEntry();
    void fileDateTime();
    void fcbService();
    // memory.cpp
    void allocate();
    void freeMemory();
    void resizeMemory();
    void allocationStrategy();
    // process.cpp
    void terminate();
    void setVector();
    void dosVersion();
    void breakAndBoot();
    void getVector();
    void countryInfo();
    void exec();
    void exitWithCode();
    void childReturnCode();
    void setPsp();
    void getPsp();
    void extendedError();
    // time.cpp
    void getDate();
    void timeOfDay();
    void notServed();
    bool openDevice(const std::string& name);

    // The BIOS services (guest.cpp; INT 10h in video.cpp).
    void int10();
    void loadFonts();
    void setFontVectors();
    void int16();
    void int1a();
    void int2f();
    void int21();
    void exitProgram(uint8_t code);
    void startRegisters(const LoadedProgram& p, ProgramKind kind, const std::string& tail);
    int execute(const std::string& dosName, const std::string& tail);
    int executeDos(const std::string& local, const std::string& dosName, const std::string& tail);
    bool waitForKey(bool wait);  // true when a key is there; else arranges to wait
    // Where console output goes on the host besides the screen (headless only).
    enum class HostStream { none, out, err };
    void consoleOut(uint8_t c, HostStream stream = HostStream::out);
    void consoleString(const std::string& s, HostStream stream = HostStream::out);
    int readKeyChar(uint8_t& c, bool wait);
    bool readConsoleLine();

    // Stacked flags of the interrupt being served (the stub's IRET restores them).
    void setCarry(bool on);
    void setZero(bool on);
    void fail(int error);  // carry and AX = error
    void succeed() { setCarry(false); }
    void repeatService();  // the stub's HLT runs again after the next tick
    std::string readString(uint16_t seg, uint16_t off, size_t max = 128);
    uint32_t linear(uint16_t seg, uint16_t off) const { return (uint32_t(seg) << 4) + off; }
    void setDta(uint16_t seg, uint16_t off) {
        dtaSegment_ = seg;
        dtaOffset_ = off;
        dta_ = linear(seg, off);
    }
    uint8_t* guestPointer(uint16_t seg, uint16_t off, size_t n);
    SavedCpu saveCpu();
    void restoreCpu(const SavedCpu& s);
    OpenFile* fileOfHandle(uint16_t handle, int& sftIndex);
    int allocateHandle(int sftIndex);

    GuestOptions options_;
    std::vector<uint8_t> ram_;
    std::unique_ptr<cpu::Cpu> cpu_;
    uint64_t budget_ = 0;  // instructions a tick

    // Time.
    uint64_t ticks_ = 0;      // tick boundaries the guest has passed
    uint64_t firstTick_ = 0;  // the machine's tick when the guest started
    uint64_t tickStart_ = 0;  // instruction count at the current tick's start
    bool skipTick_ = false;   // the guest waits: the rest of the tick passes
    bool timerPending_ = false;
    uint32_t keySeen_ = 0;  // the keyboard's event count when it was last found empty
    bool textDirty_ = false;

    // Loops: while probing, every access goes through the bus and is judged.
    bool probing_ = false;
    struct Change {
        uint32_t address;
        uint8_t old;
    };
    std::vector<Change> probeLog_;        // the writes that changed a byte
    uint64_t probeUnsafe_ = 0;            // accesses whose effect or answer is not stable
    uint64_t probePolls_ = 0;             // empty key polls
    std::vector<uint64_t> retraceReads_;  // instruction counts of the reads of 3DAh
    std::vector<Snapshot> snaps_;
    // A loop is looked for this many instructions after a look that found none, the
    // gap doubling up to a quarter tick while none is found.
    static constexpr uint64_t kFirstProbeGap = 256;
    uint64_t nextProbe_ = 0, probeGap_ = 0;
    uint64_t advanced_ = 0, advances_ = 0;
    uint64_t tickDigest_ = 0xcbf29ce484222325ull;           // the instruction count at every tick
    std::map<std::pair<uint32_t, int>, LoopRecord> loops_;  // by head and shape

    // Ports.
    uint8_t picMask_ = 0;
    IntervalTimer pit_;
    uint8_t port61_ = 0;
    uint8_t port60_ = 0;
    uint16_t lastTail_ = 0;          // the keyboard buffer's tail the guest has seen
    std::deque<uint8_t> scanCodes_;  // make and break codes for INT 9
    uint8_t crtcIndex_ = 0;
    uint8_t crtc_[32] = {};
    uint8_t retraceToggle_ = 0;  // the display-enable bit, changing on every read

    // DOS.
    uint16_t psp_ = 0;
    std::vector<Process> processes_;           // the running child programs, innermost last
    uint32_t dta_ = 0;                         // linear address of the disk transfer area
    uint16_t dtaSegment_ = 0, dtaOffset_ = 0;  // and the pointer 1Ah was given
    std::vector<std::optional<OpenFile>> sft_;
    std::map<uint16_t, Search> searches_;
    uint16_t nextSearch_ = 1;
    uint16_t lastError_ = 0;
    uint16_t childReturn_ = 0;
    std::optional<uint8_t> pendingScan_;  // the second byte of an extended key
    std::string consoleLine_;             // a line read from the console, not yet given
    std::optional<uint32_t> lineInput_;   // the buffer of the 0Ah call that waits for keys
    uint8_t allocationStrategy_ = 0;      // 58h: first, best or last fit
    uint8_t breakCheck_ = 0;              // 33h
    bool consoleLineDone_ = false;
    std::string output_;
    bool exited_ = false;
    int exitCode_ = 0;
    bool faulted_ = false;
    std::string name_;          // the program's DOS name, for reports
    uint8_t timeBase_[4] = {};  // hour, minute, second, hundredths at the start
    std::set<uint32_t> traced_;
};

}  // namespace platform::dos
