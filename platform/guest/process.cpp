// The process services of a DOS program: its end, children started through 4Bh,
// the PSP, the vectors, what DOS says of itself and of the last error.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/bios/bios.h"
#include "platform/dos/process.h"
#include "platform/dos/runtime.h"
#include "platform/guest/clock.h"
#include "platform/guest/guest.h"
#include "platform/pc/io.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/text.h"

namespace platform::dos {

namespace {

using namespace regs;

// What 59h says of an error: its class, the action a program should take, where.
struct ErrorInfo {
    uint8_t errorClass, action, locus;
};
ErrorInfo errorInfo(uint16_t error) {
    switch (error) {
        case 0:
            return {0, 0, 0};
        case kFileNotFound:
        case kPathNotFound:
        case kNoMoreFiles:
        case kInvalidDrive:
            return {0x08, 0x03, 0x02};  // not found; ask the user; a block device
        case kTooManyFiles:
            return {0x01, 0x04, 0x01};  // out of a resource; abort
        case kAccessDenied:
            return {0x03, 0x03, 0x02};  // authorization
        case kNotEnoughMemory:
        case kBadBlock:
            return {error == kBadBlock ? uint8_t(0x07) : uint8_t(0x01), 0x04, 0x05};  // memory
        case kBadFormat:
            return {0x09, 0x03, 0x01};
        default:
            return {0x07, 0x04, 0x01};  // the program's own error
    }
}

std::string readWhole(const std::string& local, bool& ok) {
    File f;
    ok = false;
    if (openFile(f, local, OpenMode::read) != 0) return {};
    std::string bytes;
    char buf[65536];
    for (;;) {
        size_t got = 0;
        if (readFile(f, buf, sizeof buf, got) != 0) {
            closeFile(f);
            return {};
        }
        if (got == 0) break;
        bytes.append(buf, got);
        if (bytes.size() > 2 * 1024 * 1024) break;  // more than conventional memory holds
    }
    closeFile(f);
    ok = true;
    return bytes;
}

}  // namespace

DosMachine::SavedCpu DosMachine::saveCpu() {
    SavedCpu s;
    for (int i = 0; i < 9; ++i) s.regs[i] = cpu_->reg(cpu::Reg16(i));
    for (int i = 0; i < 6; ++i) s.segs[i] = cpu_->seg(cpu::Seg(i));
    s.flags = cpu_->flags();
    return s;
}

void DosMachine::restoreCpu(const SavedCpu& s) {
    for (int i = 0; i < 9; ++i) cpu_->setReg(cpu::Reg16(i), s.regs[i]);
    for (int i = 0; i < 6; ++i) cpu_->setSeg(cpu::Seg(i), s.segs[i]);
    cpu_->setFlags(s.flags);
}

void DosMachine::exitProgram(uint8_t code) {
    // Closes what the program left open and gives back its memory.
    for (int h = 0; h < 20; ++h) {
        int index = 0;
        if (OpenFile* f = fileOfHandle(uint16_t(h), index); f && index >= 3) {
            if (--f->refs <= 0) {
                closeFile(f->file);
                sft_[index].reset();
            }
        }
    }
    arenaFreeOwner(ram(), psp_);
    if (processes_.empty()) {
        exited_ = true;
        exitCode_ = code;
        return;
    }
    const Process p = processes_.back();
    processes_.pop_back();
    restoreCpu(p.parent);
    psp_ = p.psp;
    setDta(psp_, kPspCommandTail);
    childReturn_ = code;
    succeed();
}

int DosMachine::executeDos(const std::string& local, const std::string& dosName,
                           const std::string& tail) {
    bool ok = false;
    const std::string bytes = readWhole(local, ok);
    if (!ok) return kFileNotFound;
    LoadedProgram p;
    const int error = loadProgram(ram(), bytes, programKind(bytes, bytes.size()),
                                  "C:\\" + pc::asciiUpper(dosName), tail, psp_, p);
    if (error) return error;
    // The child inherits the open handles.
    for (int h = 0; h < 20; ++h) {
        const uint8_t s = ram_[linear(psp_, kPspHandles) + h];
        ram_[linear(p.psp, kPspHandles) + h] = s;
        if (s != 0xff && s < sft_.size() && sft_[s]) ++sft_[s]->refs;
    }
    // The parent resumes after its INT 21h with the carry clear.
    processes_.push_back({psp_, saveCpu()});
    psp_ = p.psp;
    setDta(p.psp, kPspCommandTail);
    startRegisters(p, programKind(bytes, bytes.size()), tail);
    return 0;
}

// Starts a program: a DOS one on this CPU as a child; a stand-in of ours, or a
// native one the player allowed, as a child process on the same machine.
// COMMAND.COM /C runs its command.
int DosMachine::execute(const std::string& dosName, const std::string& tail) {
    std::string base = pc::asciiUpper(dosName.substr(dosName.find_last_of("\\/:") + 1));
    if (base == "COMMAND.COM" || base == "COMMAND") {
        std::vector<std::string> w = pc::splitWords(tail);
        if (w.size() < 2 || pc::asciiUpper(w[0]) != "/C") return kFileNotFound;
        std::string rest;
        for (size_t i = 2; i < w.size(); ++i) rest += (rest.empty() ? "" : " ") + w[i];
        const int error = execute(w[1], rest);
        return error;
    }
    std::string local;
    int error = guestLocalName(dosName, local);
    if (error) return error;
    if (!fileExists(local)) {
        // A command names a program without its extension.
        for (const char* ext : {".COM", ".EXE"}) {
            std::string withExt;
            if (guestLocalName(dosName + ext, withExt) == 0 && fileExists(withExt)) {
                local = withExt;
                break;
            }
        }
        if (!fileExists(local)) return kFileNotFound;
    }
    File f;
    if (openFile(f, local, OpenMode::read) != 0) return kFileNotFound;
    char head[kMaxStandInSize + 1];
    size_t got = 0;
    readFile(f, head, sizeof head, got);
    struct stat st {};
    ::fstat(f.fd, &st);
    closeFile(f);
    const ProgramKind kind = programKind(std::string_view(head, got), uint64_t(st.st_size));
    if (kind == ProgramKind::exe || kind == ProgramKind::com)
        return executeDos(local, dosName.substr(dosName.find_last_of("\\/:") + 1), tail);
    if (kind != ProgramKind::native && kind != ProgramKind::standIn) return kBadFormat;
    // The process layer decides whether it may run (a stand-in of ours, or a native
    // program the player allowed).
    guestclock::setThreadAccounted(false);
    error = execProgram(local, tail);
    guestclock::setThreadAccounted(true);
    if (error) {
        std::fprintf(stderr, "%s: %s: %s\n", options_.reporter.c_str(), name_.c_str(),
                     lastStartFailure().c_str());
        return error;
    }
    childReturn_ = uint16_t(lastExitCode() & 0xff);
    succeed();
    return 0;
}

// End the program.
void DosMachine::terminate() {
    exitProgram(0);
    return;
}

// Set an interrupt vector.
void DosMachine::setVector() {
    cpu::Cpu& c = *cpu_;
    const uint8_t al = c.low(AX);
    write16(uint32_t(al) * 4, c.reg(DX));
    write16(uint32_t(al) * 4 + 2, c.seg(DS));
    return;
}

// The DOS version.
void DosMachine::dosVersion() {
    cpu::Cpu& c = *cpu_;
    c.setReg(AX, 0x0005);  // 5.0
    c.setReg(BX, 0);
    c.setReg(CX, 0);
    return;
}

// Ctrl-Break checking, the boot drive, the true version.
void DosMachine::breakAndBoot() {
    cpu::Cpu& c = *cpu_;
    const uint8_t al = c.low(AX);
    // Ctrl-Break checking (kept, never acted on), the boot drive, the version.
    if (al == 0x00) c.setLow(DX, breakCheck_);
    if (al == 0x01) breakCheck_ = c.low(DX) & 1;
    if (al == 0x05) c.setLow(DX, 3);
    if (al == 0x06) {
        c.setReg(BX, 0x0005);
        c.setReg(DX, 0);
    }
    if (al == 0x02) {
        const uint8_t was = breakCheck_;
        breakCheck_ = c.low(DX) & 1;
        c.setLow(DX, was);
    }
    if (al > 0x06 || al == 0x03 || al == 0x04) c.setLow(AX, 0xff);
    return;
}

// An interrupt vector.
void DosMachine::getVector() {
    cpu::Cpu& c = *cpu_;
    const uint8_t al = c.low(AX);
    c.setReg(BX, read16(uint32_t(al) * 4));
    c.setSeg(ES, read16(uint32_t(al) * 4 + 2));
    return;
}

// Country information.
void DosMachine::countryInfo() {
    cpu::Cpu& c = *cpu_;
    // The United States: date m-d-y, "$" before the amount with 2 decimals,
    // "," for thousands and lists, "." for decimals, "-" in dates, ":" in
    // times, a 12-hour clock, and the upper-casing routine a far return.
    if (uint8_t* info = guestPointer(c.seg(DS), c.reg(DX), 34)) {
        std::memset(info, 0, 34);
        info[0x02] = '$';
        info[0x07] = ',';
        info[0x09] = '.';
        info[0x0b] = '-';
        info[0x0d] = ':';
        info[0x10] = 2;
        info[0x12] = uint8_t(kCaseMapOffset);
        info[0x13] = uint8_t(kCaseMapOffset >> 8);
        info[0x14] = uint8_t(kBiosSegment);
        info[0x15] = uint8_t(kBiosSegment >> 8);
        info[0x16] = ',';
    }
    c.setReg(AX, 1);
    c.setReg(BX, 1);
    succeed();
    return;
}

// Load and run a program.
void DosMachine::exec() {
    cpu::Cpu& c = *cpu_;
    const uint8_t al = c.low(AX);
    if (al != 0) {
        fail(kInvalidFunction);
        return;
    }
    const std::string name = readString(c.seg(DS), c.reg(DX), kNameRead);
    const uint32_t block = linear(c.seg(ES), c.reg(BX));
    const uint32_t tailAt = linear(read16(block + 4), read16(block + 2));
    std::string tail;
    const uint8_t n = std::min<uint8_t>(read8(tailAt), 126);
    for (uint8_t i = 0; i < n; ++i) tail += char(read8(tailAt + 1 + i));
    while (!tail.empty() && (tail.back() == '\r' || tail.back() == ' ')) tail.pop_back();
    while (!tail.empty() && tail.front() == ' ') tail.erase(0, 1);
    if (int e = execute(name, tail)) fail(e);
    return;
}

// End with a return code.
void DosMachine::exitWithCode() {
    cpu::Cpu& c = *cpu_;
    const uint8_t al = c.low(AX);
    exitProgram(al);
    return;
}

// The return code of the child.
void DosMachine::childReturnCode() {
    cpu::Cpu& c = *cpu_;
    c.setReg(AX, childReturn_);
    return;
}

// Set the current PSP.
void DosMachine::setPsp() {
    cpu::Cpu& c = *cpu_;
    psp_ = c.reg(BX);
    return;
}

// The current PSP (51h, 62h).
void DosMachine::getPsp() {
    cpu::Cpu& c = *cpu_;
    c.setReg(BX, psp_);
    return;
}

// Extended error information.
void DosMachine::extendedError() {
    cpu::Cpu& c = *cpu_;
    const ErrorInfo e = errorInfo(lastError_);
    c.setReg(AX, lastError_);
    c.setReg(BX, uint16_t(e.errorClass << 8 | e.action));
    c.setHigh(CX, e.locus);
    return;
}

int runDosProgram(const std::string& name, const std::vector<std::string>& args,
                  const GuestOptions& given) {
    GuestOptions options = given;
    if (options.reporter.empty()) options.reporter = program_invocation_short_name;
    std::string local, named = name;
    if (guestLocalName(named, local) != 0 || !fileExists(local)) {
        // As at the DOS prompt, a program may be named without its extension.
        for (const char* ext : {".COM", ".EXE"})
            if (guestLocalName(name + ext, local) == 0 && fileExists(local)) {
                named = name + ext;
                break;
            }
    }
    if (guestLocalName(named, local) != 0 || !fileExists(local)) {
        std::fprintf(stderr, "%s: %s: no such program in the current directory\n",
                     options.reporter.c_str(), name.c_str());
        return 2;
    }
    bool ok = false;
    const std::string bytes = readWhole(local, ok);
    const ProgramKind kind = programKind(bytes, bytes.size());
    if (!ok || (kind != ProgramKind::exe && kind != ProgramKind::com)) {
        std::fprintf(stderr, "%s: %s is not a DOS program\n", options.reporter.c_str(),
                     name.c_str());
        return 2;
    }
    std::string tail;
    for (const auto& a : args) tail += (tail.empty() ? "" : " ") + a;
    DosMachine m(options);
    const std::string dosName = named.substr(named.find_last_of("\\/:") + 1);
    if (int e = m.load(dosName, bytes, tail)) {
        std::fprintf(stderr, "%s: %s cannot be loaded (DOS error %d)\n", options.reporter.c_str(),
                     name.c_str(), e);
        return 2;
    }
    return m.run();
}

}  // namespace platform::dos
