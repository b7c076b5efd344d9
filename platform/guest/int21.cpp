// The DOS services of a program on the CPU. Files go through the DOS file layer
// (files.h), the same as koven's own calls; names are confined to the current
// directory first.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>

#include "platform/bios/bios.h"
#include "platform/guest/guest.h"
#include "platform/guest/clock.h"
#include "platform/dos/process.h"
#include "platform/dos/runtime.h"
#include "platform/pc/io.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/text.h"

namespace platform::dos {

namespace {

using cpu::AX;
using cpu::BX;
using cpu::CX;
using cpu::DI;
using cpu::DS;
using cpu::DX;
using cpu::ES;
using cpu::SI;

constexpr size_t kMaxOpenFiles = 64;
// DOS takes a name of at most 127 characters and its terminating 0; one byte more
// is read, so that a longer name is refused rather than cut.
constexpr size_t kMaxNameLength = 127;
constexpr size_t kNameRead = kMaxNameLength + 2;

// The names the program may not reach (the host's own files beside it), and those
// it may read but never change. Lower case; "*.ext" matches an extension, "base.*"
// a base name.
std::vector<std::string> hiddenNames, readOnlyNames;

bool listed(const std::vector<std::string>& list, const std::string& name) {
    const std::string n = pc::asciiLower(name);
    const size_t dot = n.find('.');
    const std::string base = n.substr(0, dot), ext = dot == std::string::npos ? "" : n.substr(dot);
    for (const std::string& h : list) {
        if (h.starts_with("*.") ? ext == h.substr(1)
            : h.ends_with(".*") ? base == h.substr(0, h.size() - 2)
                                : n == h)
            return true;
    }
    return false;
}

bool hiddenName(const std::string& name) {
    return listed(hiddenNames, name);
}

// Error 5 for a service that would change a name kept from change.
int mayChange(const std::string& local) {
    return listed(readOnlyNames, local) ? kAccessDenied : 0;
}

// A device name, with or without an extension, in any case: never a file on disk.
enum class Device { none, console, null };
Device deviceOf(const std::string& name) {
    const std::string base = pc::asciiUpper(name.substr(0, name.find('.')));
    if (base == "CON") return Device::console;
    for (const char* d :
         {"NUL", "AUX", "PRN", "CLOCK$", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3"})
        if (base == d) return Device::null;
    return Device::none;
}

// The bare name of a DOS file name: the drive and the root stripped; empty for
// anything else (a path, a name DOS could not hold).
std::string bareName(const std::string& dosName) {
    std::string n = dosName;
    while (!n.empty() && n.back() == ' ') n.pop_back();
    if (n.size() >= 2 && n[1] == ':') {
        if (n[0] != 'c' && n[0] != 'C') return {};
        n = n.substr(2);
    }
    while (!n.empty() && (n[0] == '\\' || n[0] == '/')) n = n.substr(1);
    while (!n.empty() && n.front() == ' ') n.erase(0, 1);
    return n;
}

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

// DOS wildcard match of a name against a pattern such as *.DAT or VCR?.EXE.
bool matchPart(const std::string& name, const std::string& pattern) {
    size_t i = 0;
    for (size_t p = 0; p < pattern.size(); ++p) {
        if (pattern[p] == '*') return true;
        if (pattern[p] == '?') {
            if (i < name.size()) ++i;
            continue;
        }
        if (i >= name.size() || pattern[p] != name[i]) return false;
        ++i;
    }
    return i == name.size();
}

bool wildcardMatch(const std::string& name, const std::string& pattern) {
    const std::string n = pc::asciiUpper(name), p = pc::asciiUpper(pattern);
    const size_t nd = n.find('.'), pd = p.find('.');
    const std::string nb = n.substr(0, nd), ne = nd == std::string::npos ? "" : n.substr(nd + 1);
    const std::string pb = p.substr(0, pd), pe = pd == std::string::npos ? "" : p.substr(pd + 1);
    if (pd == std::string::npos) return matchPart(nb, pb) && (ne.empty() || pb == "*");
    return matchPart(nb, pb) && matchPart(ne, pe);
}

// A name DOS can show: 8.3, no lower-case letters.
bool dosShaped(const std::string& name) {
    const size_t dot = name.find('.');
    const std::string base = name.substr(0, dot);
    if (base.empty() || base.size() > 8) return false;
    if (dot != std::string::npos &&
        (name.size() - dot - 1 > 3 || name.find('.', dot + 1) != std::string::npos))
        return false;
    return name.find_first_of(" /\\:*?") == std::string::npos;
}

void dosDateTime(time_t t, uint16_t& date, uint16_t& time) {
    tm local{};
    localtime_r(&t, &local);
    date = uint16_t(std::max(0, local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday);
    time = uint16_t(local.tm_hour << 11 | local.tm_min << 5 | local.tm_sec / 2);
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

void hideFromGuests(const std::vector<std::string>& names) {
    hiddenNames.clear();
    for (const std::string& n : names) hiddenNames.push_back(pc::asciiLower(n));
}

void keepFromChange(const std::vector<std::string>& names) {
    readOnlyNames.clear();
    for (const std::string& n : names) readOnlyNames.push_back(pc::asciiLower(n));
}

int guestLocalName(const std::string& dosName, std::string& local) {
    if (dosName.size() > kMaxNameLength) return kPathNotFound;
    std::string n = dosName;
    while (!n.empty() && n.back() == ' ') n.pop_back();
    if (n.size() >= 2 && n[1] == ':') {
        if (n[0] != 'c' && n[0] != 'C') return kPathNotFound;
        n = n.substr(2);
    }
    while (!n.empty() && (n[0] == '\\' || n[0] == '/')) n = n.substr(1);
    if (n.empty() || n == "." || n == ".." || n.find_first_of("\\/:") != std::string::npos)
        return kPathNotFound;
    // Wildcards, control characters and the characters DOS keeps out of names never
    // make a file.
    for (unsigned char ch : n)
        if (ch < 0x20 || ch == 0x7f || std::strchr("*?\"<>|+=;,[]", ch)) return kPathNotFound;
    while (!n.empty() && n.front() == ' ') n.erase(0, 1);
    if (n.empty() || n == "." || n == "..") return kPathNotFound;
    // 8.3 at most: DOS never makes a longer name, and one is not cut to fit.
    const size_t dot = n.find('.');
    if (dot == std::string::npos
            ? n.size() > 8
            : dot > 8 || n.size() - dot - 1 > 3 || n.find('.', dot + 1) != std::string::npos)
        return kPathNotFound;
    // A device is never a file; the services that take one handle it before this.
    if (deviceOf(n) != Device::none) return kAccessDenied;
    if (hiddenName(n)) return kFileNotFound;
    local = resolveName(n);
    if (local.empty()) return kPathNotFound;
    struct stat st;
    if (::lstat(local.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char target[PATH_MAX], here[PATH_MAX];
        if (::realpath(local.c_str(), target) == nullptr || ::realpath(".", here) == nullptr)
            return kAccessDenied;
        const std::string t = target, h = here;
        const size_t slash = t.rfind('/');
        if (slash == std::string::npos || t.substr(0, slash) != (h == "/" ? "" : h))
            return kAccessDenied;
    }
    return 0;
}

DosMachine::OpenFile* DosMachine::fileOfHandle(uint16_t handle, int& index) {
    if (handle >= 20) return nullptr;
    const uint8_t s = ram_[linear(psp_, 0x18) + handle];
    if (s == 0xff || s >= sft_.size() || !sft_[s]) return nullptr;
    index = s;
    return &*sft_[s];
}

int DosMachine::allocateHandle(int sftIndex) {
    for (int h = 0; h < 20; ++h) {
        uint8_t& s = ram_[linear(psp_, 0x18) + h];
        if (s == 0xff) {
            s = uint8_t(sftIndex);
            return h;
        }
    }
    return -1;
}

int DosMachine::readKeyChar(uint8_t& c, bool wait) {
    if (pendingScan_) {
        c = *pendingScan_;
        pendingScan_.reset();
        return 0;
    }
    if (!waitForKey(wait)) return -1;
    bios::Registers r;
    r.ax = 0;
    bios::int16(r);
    c = r.al();
    if (c == 0 || c == 0xe0) {
        c = 0;
        pendingScan_ = r.ah();
    }
    return 0;
}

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
    setDta(psp_, 0x80);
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
        const uint8_t s = ram_[linear(psp_, 0x18) + h];
        ram_[linear(p.psp, 0x18) + h] = s;
        if (s != 0xff && s < sft_.size() && sft_[s]) ++sft_[s]->refs;
    }
    // The parent resumes after its INT 21h with the carry clear.
    processes_.push_back({psp_, saveCpu()});
    psp_ = p.psp;
    setDta(p.psp, 0x80);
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

// Gathers a line from the keyboard into consoleLine_ (once it ends in CR LF, what is
// left of it is given first); false while the line is still being typed.
bool DosMachine::readConsoleLine() {
    if (consoleLineDone_ && !consoleLine_.empty()) return true;
    consoleLineDone_ = false;
    for (;;) {
        uint8_t ch = 0;
        if (readKeyChar(ch, true) != 0) {
            repeatService();
            return false;
        }
        if (ch == 0) {
            pendingScan_.reset();
        } else if (ch == 13) {
            consoleString("\r\n", HostStream::none);
            consoleLine_ += "\r\n";
            consoleLineDone_ = true;
            return true;
        } else if (ch == 8) {
            if (!consoleLine_.empty()) {
                consoleString("\b \b", HostStream::none);
                consoleLine_.pop_back();
            }
        } else if (consoleLine_.size() < 127) {
            consoleLine_ += char(ch);
            consoleOut(ch, HostStream::none);
        }
    }
}

void DosMachine::int21() {
    cpu::Cpu& c = *cpu_;
    const uint8_t ah = c.high(AX), al = c.low(AX);
    switch (ah) {
        case 0x00:
            exitProgram(0);
            return;
        case 0x01:
        case 0x07:
        case 0x08: {
            uint8_t ch = 0;
            if (readKeyChar(ch, true) != 0) {
                repeatService();
                return;
            }
            c.setLow(AX, ch);
            if (ah == 0x01) consoleOut(ch, HostStream::none);  // the echo
            return;
        }
        case 0x02:
            consoleOut(c.low(DX));
            c.setLow(AX, c.low(DX));
            return;
        case 0x06:
            if (c.low(DX) == 0xff) {
                uint8_t ch = 0;
                const bool got = readKeyChar(ch, false) == 0;
                if (!got) ++probePolls_;
                setZero(!got);
                c.setLow(AX, got ? ch : 0);
            } else {
                consoleOut(c.low(DX));
                c.setLow(AX, c.low(DX));
            }
            return;
        case 0x09: {
            // The text up to '$', at most 64 KiB.
            for (uint32_t i = 0; i < 0x10000; ++i) {
                const uint8_t ch = read8(linear(c.seg(DS), uint16_t(c.reg(DX) + i)));
                if (ch == '$') break;
                consoleOut(ch);
            }
            c.setLow(AX, '$');
            return;
        }
        case 0x0a: {
            // Buffered input, a key at a time; the call runs again while it waits for
            // one. Each call starts with an empty line, whatever the buffer holds.
            const uint32_t buf = linear(c.seg(DS), c.reg(DX));
            if (lineInput_ != buf) {
                lineInput_ = buf;
                write8(buf + 1, 0);
            }
            const uint8_t max = read8(buf);
            for (;;) {
                uint8_t ch = 0;
                if (readKeyChar(ch, true) != 0) {
                    repeatService();
                    return;
                }
                uint8_t n = read8(buf + 1);
                if (ch == 0) {
                    pendingScan_.reset();
                } else if (ch == 13) {
                    write8(buf + 2 + n, 13);
                    consoleOut(13, HostStream::none);
                    lineInput_.reset();
                    return;
                } else if (ch == 8) {
                    if (n > 0) {
                        consoleString("\b \b", HostStream::none);
                        write8(buf + 1, uint8_t(n - 1));
                    }
                } else if (max > 0 && n + 1 < max) {
                    write8(buf + 2 + n, ch);
                    write8(buf + 1, uint8_t(n + 1));
                    consoleOut(ch, HostStream::none);
                }
            }
        }
        case 0x0b:
            c.setLow(AX, waitForKey(false) || pendingScan_ ? 0xff : 0x00);
            if (c.low(AX) == 0) ++probePolls_;
            return;
        case 0x0c: {
            const uint16_t head = pc::biosPeekWord(pc::kKbdTail);
            pc::biosPokeWord(pc::kKbdHead, head);
            pendingScan_.reset();
            if (al == 0x01 || al == 0x06 || al == 0x07 || al == 0x08 || al == 0x0a) {
                c.setHigh(AX, al);
                int21();
            }
            return;
        }
        case 0x0e:
            c.setLow(AX, 5);  // the drive letters, A: to E:, as DOS 5's LASTDRIVE has them
            return;
        case 0x19:
            c.setLow(AX, 2);  // C:
            return;
        case 0x1a:
            setDta(c.seg(DS), c.reg(DX));
            return;
        case 0x25:
            write16(uint32_t(al) * 4, c.reg(DX));
            write16(uint32_t(al) * 4 + 2, c.seg(DS));
            return;
        case 0x29: {
            // Parses a file name at DS:SI into the FCB at ES:DI.
            uint32_t s = linear(c.seg(DS), c.reg(SI));
            const uint32_t fcb = linear(c.seg(ES), c.reg(DI));
            auto peek = [&] { return read8(s); };
            if (al & 1)
                while (peek() == ' ' || peek() == '\t' || peek() == ':' || peek() == ';' ||
                       peek() == '.' || peek() == ',' || peek() == '=' || peek() == '+')
                    ++s;
            uint8_t drive = 0;
            if (read8(s + 1) == ':') {
                const uint8_t d = uint8_t(peek() & ~0x20);
                drive = uint8_t(d - 'A' + 1);
                s += 2;
            }
            if (!(al & 2) || drive) write8(fcb, drive);
            bool wild = false;
            auto field = [&](uint32_t at, int width, bool keep) {
                int i = 0;
                bool any = false;
                for (; i < width; ++i) {
                    uint8_t ch = peek();
                    if (ch <= ' ' || std::strchr(".\"/\\[]:|<>+=;,", ch)) break;
                    any = true;
                    ++s;
                    if (ch == '*') {
                        for (; i < width; ++i) write8(at + i, '?');
                        wild = true;
                        break;
                    }
                    if (ch == '?') wild = true;
                    write8(at + i, ch >= 'a' && ch <= 'z' ? uint8_t(ch - 32) : ch);
                }
                if (!any && keep) return;
                for (; i < width; ++i) write8(at + i, ' ');
                while (peek() > ' ' && !std::strchr(".\"/\\[]:|<>+=;,", peek())) ++s;
            };
            field(fcb + 1, 8, al & 4);
            if (peek() == '.') {
                ++s;
                field(fcb + 9, 3, false);
            } else if (!(al & 8)) {
                for (int i = 0; i < 3; ++i) write8(fcb + 9 + i, ' ');
            }
            c.setReg(SI, uint16_t(s - linear(c.seg(DS), 0)));
            c.setLow(AX, drive > 3 ? 0xff : wild ? 1 : 0);
            return;
        }
        case 0x2a: {
            const time_t now = time(nullptr);
            tm local{};
            localtime_r(&now, &local);
            c.setReg(CX, uint16_t(local.tm_year + 1900));
            c.setHigh(DX, uint8_t(local.tm_mon + 1));
            c.setLow(DX, uint8_t(local.tm_mday));
            c.setLow(AX, uint8_t(local.tm_wday));
            return;
        }
        case 0x2c: {
            // The time of day at the start (pinned by the seed) and the guest's ticks since.
            const uint64_t hs =
                (timeBase_[0] * 3600ull + timeBase_[1] * 60ull + timeBase_[2]) * 100 +
                timeBase_[3] + uint64_t(double(ticks_) * 100 / guestclock::kTicksPerSecond);
            c.setHigh(CX, uint8_t(hs / 360000 % 24));
            c.setLow(CX, uint8_t(hs / 6000 % 60));
            c.setHigh(DX, uint8_t(hs / 100 % 60));
            c.setLow(DX, uint8_t(hs % 100));
            return;
        }
        case 0x2f:
            c.setSeg(ES, dtaSegment_);  // the pointer as the program gave it
            c.setReg(BX, dtaOffset_);
            return;
        case 0x30:
            c.setReg(AX, 0x0005);  // 5.0
            c.setReg(BX, 0);
            c.setReg(CX, 0);
            return;
        case 0x33:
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
        case 0x35:
            c.setReg(BX, read16(uint32_t(al) * 4));
            c.setSeg(ES, read16(uint32_t(al) * 4 + 2));
            return;
        case 0x36: {
            struct statvfs fs {};
            if (c.low(DX) > 3 || c.low(DX) == 1 || c.low(DX) == 2 || ::statvfs(".", &fs) != 0) {
                c.setReg(AX, 0xffff);
                return;
            }
            const uint64_t cluster = 32768;
            c.setReg(AX, 64);   // sectors a cluster
            c.setReg(CX, 512);  // bytes a sector
            c.setReg(BX, uint16_t(std::min<uint64_t>(0xfffe, fs.f_bavail * fs.f_frsize / cluster)));
            c.setReg(DX, uint16_t(std::min<uint64_t>(0xfffe, fs.f_blocks * fs.f_frsize / cluster)));
            return;
        }
        case 0x38:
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
        case 0x39:
            fail(kAccessDenied);  // no directories beside the program's own
            return;
        case 0x3a:
            fail(kPathNotFound);  // and so none to remove
            return;
        case 0x3b: {
            const std::string d = readString(c.seg(DS), c.reg(DX));
            if (d == "\\" || d == "/" || d == "." || pc::asciiUpper(d) == "C:\\" ||
                pc::asciiUpper(d) == "C:" || pc::asciiUpper(d) == "C:.") {
                succeed();
            } else {
                fail(kPathNotFound);
            }
            return;
        }
        case 0x3c:
        case 0x3d: {
            const std::string name = readString(c.seg(DS), c.reg(DX), kNameRead);
            if (const Device d =
                    name.size() <= kMaxNameLength ? deviceOf(bareName(name)) : Device::none;
                d != Device::none) {
                // CON is the console's own entry; the others read nothing and take
                // whatever is written.
                int index = 1;
                if (d == Device::null) {
                    index = 3;
                    while (index < int(sft_.size()) && sft_[index]) ++index;
                    if (index >= int(kMaxOpenFiles)) {
                        fail(kTooManyFiles);
                        return;
                    }
                }
                const int handle = allocateHandle(index);
                if (handle < 0) {
                    fail(kTooManyFiles);
                    return;
                }
                if (d == Device::null) {
                    if (size_t(index) >= sft_.size()) sft_.resize(size_t(index) + 1);
                    sft_[index].emplace();
                    sft_[index]->refs = 1;
                    sft_[index]->nullDevice = true;
                }
                c.setReg(AX, uint16_t(handle));
                succeed();
                return;
            }
            std::string local;
            int error = guestLocalName(name, local);
            // A name kept from change is never created; opened for writing it is
            // opened for reading, and every write through it is refused (programs of
            // the time open for reading and writing out of habit, and only read).
            const bool kept = mayChange(local) != 0;
            if (!error && ah == 0x3c && kept) error = kAccessDenied;
            if (error) {
                fail(error);
                return;
            }
            size_t index = 3;
            while (index < sft_.size() && sft_[index]) ++index;
            if (index >= kMaxOpenFiles) {
                fail(kTooManyFiles);
                return;
            }
            OpenFile of;
            const int mode = kept ? 0 : al & 7;
            if (ah == 0x3c) {
                // A created file is open for reading and writing.
                error = createFile(of.file, local);
                if (error == 0) {
                    closeFile(of.file);
                    error = openFile(of.file, local, OpenMode::readWrite);
                }
            }
            if (ah == 0x3d)
                error = openFile(of.file, local,
                                 mode == 0   ? OpenMode::read
                                 : mode == 1 ? OpenMode::write
                                             : OpenMode::readWrite);
            if (error) {
                fail(error);
                return;
            }
            const int handle = allocateHandle(int(index));
            if (handle < 0) {
                closeFile(of.file);
                fail(kTooManyFiles);
                return;
            }
            of.refs = 1;
            of.kept = kept;
            if (index >= sft_.size()) sft_.resize(index + 1);
            sft_[index] = std::move(of);
            c.setReg(AX, uint16_t(handle));
            succeed();
            return;
        }
        case 0x3e: {
            int index = 0;
            OpenFile* f = fileOfHandle(c.reg(BX), index);
            if (!f) {
                fail(kInvalidHandle);
                return;
            }
            ram_[linear(psp_, 0x18) + c.reg(BX)] = 0xff;
            if (index >= 3 && --f->refs <= 0) {
                closeFile(f->file);
                sft_[index].reset();
            }
            succeed();
            return;
        }
        case 0x3f:
        case 0x40: {
            int index = 0;
            OpenFile* f = fileOfHandle(c.reg(BX), index);
            if (!f) {
                fail(kInvalidHandle);
                return;
            }
            const uint16_t n = c.reg(CX);
            if (index < 3 || f->nullDevice) {
                // The devices: the console shows what is written, and a read from it
                // is a line typed at the keyboard (echoed, ending in CR LF).
                if (ah == 0x40 && index == 1)
                    for (uint16_t i = 0; i < n; ++i)
                        consoleOut(read8(linear(c.seg(DS), uint16_t(c.reg(DX) + i))),
                                   c.reg(BX) == 2 ? HostStream::err : HostStream::out);
                if (ah == 0x3f && index == 1 && !f->nullDevice) {
                    if (!readConsoleLine()) return;  // the service runs again after a key
                    const size_t give = std::min<size_t>(n, consoleLine_.size());
                    for (size_t i = 0; i < give; ++i)
                        write8(linear(c.seg(DS), uint16_t(c.reg(DX) + i)),
                               uint8_t(consoleLine_[i]));
                    consoleLine_.erase(0, give);
                    c.setReg(AX, uint16_t(give));
                    succeed();
                    return;
                }
                c.setReg(AX, ah == 0x40 ? n : 0);
                succeed();
                return;
            }
            if (ah == 0x40 && f->kept) {
                fail(kAccessDenied);
                return;
            }
            std::vector<uint8_t> buf(n);
            size_t done = 0;
            int error = 0;
            if (ah == 0x3f) {
                error = readFile(f->file, buf.data(), n, done);
                for (size_t i = 0; i < done; ++i)
                    write8(linear(c.seg(DS), uint16_t(c.reg(DX) + i)), buf[i]);
            } else if (n == 0) {
                // A write of nothing cuts the file at the current place.
                const off_t at = ::lseek(f->file.fd, 0, SEEK_CUR);
                error = at < 0 || ::ftruncate(f->file.fd, at) != 0 ? kAccessDenied : 0;
            } else {
                for (size_t i = 0; i < n; ++i)
                    buf[i] = read8(linear(c.seg(DS), uint16_t(c.reg(DX) + i)));
                error = writeFile(f->file, buf.data(), n, done);
                // A full disk takes what fits: a short count, not an error.
                if (error == kWriteError && f->file.diskFull) error = 0;
            }
            if (error) {
                fail(error == kReadError || error == kWriteError ? kAccessDenied : error);
                return;
            }
            c.setReg(AX, uint16_t(done));
            succeed();
            return;
        }
        case 0x41: {
            std::string local;
            int error = guestLocalName(readString(c.seg(DS), c.reg(DX), kNameRead), local);
            if (!error) error = mayChange(local);
            if (!error) error = deleteFile(local);
            if (error) {
                fail(error);
                return;
            }
            succeed();
            return;
        }
        case 0x42: {
            int index = 0;
            OpenFile* f = fileOfHandle(c.reg(BX), index);
            if (f && f->nullDevice && al <= 2) {
                c.setReg(DX, 0);
                c.setReg(AX, 0);
                succeed();
                return;
            }
            if (!f || index < 3 || al > 2) {
                fail(f ? kInvalidFunction : kInvalidHandle);
                return;
            }
            int32_t offset = int32_t(uint32_t(c.reg(CX)) << 16 | c.reg(DX));
            if (al == 0) offset = int32_t(uint32_t(offset));  // from the start: unsigned
            const int whence = al == 0 ? SEEK_SET : al == 1 ? SEEK_CUR : SEEK_END;
            const off_t at =
                ::lseek(f->file.fd, al == 0 ? off_t(uint32_t(offset)) : off_t(offset), whence);
            if (at < 0) {
                fail(kSeekError);
                return;
            }
            c.setReg(DX, uint16_t(uint64_t(at) >> 16));
            c.setReg(AX, uint16_t(at));
            succeed();
            return;
        }
        case 0x43: {
            std::string local;
            int error = guestLocalName(readString(c.seg(DS), c.reg(DX), kNameRead), local);
            if (!error && !fileExists(local)) error = kFileNotFound;
            // Attributes are not kept on the host; setting them on a name kept from
            // change is refused all the same.
            if (!error && al == 1) error = mayChange(local);
            if (error) {
                fail(error);
                return;
            }
            if (al == 0) c.setReg(CX, 0x20);  // archive
            succeed();
            return;
        }
        case 0x44: {
            int index = 0;
            OpenFile* f = fileOfHandle(c.reg(BX), index);
            if (al > 1) {
                fail(kInvalidFunction);
                return;
            }
            if (!f) {
                fail(kInvalidHandle);
                return;
            }
            // A device (the console, NUL), or a file on C:.
            if (al == 0) c.setReg(DX, index < 3 ? 0x80d3 : f->nullDevice ? 0x8084 : 0x0002);
            succeed();
            return;
        }
        case 0x47:
            if (c.low(DX) != 0 && c.low(DX) != 3) {
                fail(kInvalidDrive);
                return;
            }
            if (uint8_t* p = guestPointer(c.seg(DS), c.reg(SI), 1)) p[0] = 0;  // the root
            c.setReg(AX, 0x0100);
            succeed();
            return;
        case 0x48: {
            uint16_t seg = 0, largest = 0;
            const auto fit = FitStrategy(allocationStrategy_ & 3);
            if (int e = arenaAllocate(ram(), c.reg(BX), psp_, seg, largest, fit)) {
                fail(e);
                c.setReg(BX, largest);
                return;
            }
            c.setReg(AX, seg);
            succeed();
            return;
        }
        case 0x49:
            if (int e = arenaFree(ram(), c.seg(ES))) {
                fail(e);
                return;
            }
            succeed();
            return;
        case 0x4a: {
            uint16_t largest = 0;
            if (int e = arenaResize(ram(), c.seg(ES), c.reg(BX), largest)) {
                fail(e);
                if (e == kNotEnoughMemory) c.setReg(BX, largest);
                return;
            }
            if (c.seg(ES) == psp_)
                ram().setWord(linear(psp_, kPspTopSegment), uint16_t(psp_ + c.reg(BX)));
            succeed();
            return;
        }
        case 0x4b: {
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
        case 0x4c:
            exitProgram(al);
            return;
        case 0x4d:
            c.setReg(AX, childReturn_);
            return;
        case 0x4e:
        case 0x4f: {
            uint16_t id = 0;
            if (ah == 0x4e) {
                const std::string pattern = readString(c.seg(DS), c.reg(DX));
                std::string p = pattern;
                if (p.size() >= 2 && p[1] == ':') p = p.substr(2);
                while (!p.empty() && (p[0] == '\\' || p[0] == '/')) p = p.substr(1);
                Search s;
                if (p.find_first_of("\\/") == std::string::npos && !p.empty()) {
                    if (DIR* d = ::opendir(".")) {
                        while (dirent* e = ::readdir(d)) {
                            const std::string n = e->d_name;
                            // A link is listed as itself, never as what it leads to.
                            struct stat st;
                            if (!dosShaped(n) || hiddenName(n) || deviceOf(n) != Device::none ||
                                ::lstat(n.c_str(), &st) != 0 ||
                                !(S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
                                continue;
                            if (wildcardMatch(n, p)) s.names.push_back(n);
                        }
                        ::closedir(d);
                    }
                    std::sort(s.names.begin(), s.names.end(),
                              [](const std::string& a, const std::string& b) {
                                  return pc::asciiUpper(a) < pc::asciiUpper(b);
                              });
                }
                id = nextSearch_++;
                if (nextSearch_ == 0) nextSearch_ = 1;
                searches_[id] = std::move(s);
                if (searches_.size() > 64) searches_.erase(searches_.begin());
                write16(dta_, 0x5a5a);
                write16(dta_ + 2, id);
            } else {
                id = read16(dta_ + 2);
            }
            auto it = searches_.find(id);
            if (read16(dta_) != 0x5a5a || it == searches_.end() ||
                it->second.next >= it->second.names.size()) {
                fail(ah == 0x4e ? kFileNotFound : kNoMoreFiles);
                return;
            }
            const std::string n = it->second.names[it->second.next++];
            struct stat st {};
            ::lstat(n.c_str(), &st);
            uint16_t date = 0, tm = 0;
            dosDateTime(st.st_mtime, date, tm);
            write8(dta_ + 0x15, 0x20);
            write16(dta_ + 0x16, tm);
            write16(dta_ + 0x18, date);
            const uint32_t size = uint32_t(std::min<off_t>(st.st_size, 0x7fffffff));
            write16(dta_ + 0x1a, uint16_t(size));
            write16(dta_ + 0x1c, uint16_t(size >> 16));
            const std::string shown = pc::asciiUpper(n);
            for (size_t i = 0; i < 13; ++i)
                write8(dta_ + 0x1e + uint32_t(i), i < shown.size() ? uint8_t(shown[i]) : 0);
            c.setReg(AX, 0);
            succeed();
            return;
        }
        case 0x50:
            psp_ = c.reg(BX);
            return;
        case 0x51:
        case 0x62:
            c.setReg(BX, psp_);
            return;
        case 0x56: {
            std::string from, to;
            int error = guestLocalName(readString(c.seg(DS), c.reg(DX), kNameRead), from);
            if (!error) error = guestLocalName(readString(c.seg(ES), c.reg(DI), kNameRead), to);
            if (!error) error = mayChange(from);
            if (!error) error = mayChange(to);
            if (!error) error = renameFile(from, to);
            if (error) {
                fail(error);
                return;
            }
            succeed();
            return;
        }
        case 0x57: {
            int index = 0;
            OpenFile* f = fileOfHandle(c.reg(BX), index);
            if (!f || index < 3 || f->nullDevice) {
                fail(kInvalidHandle);
                return;
            }
            if (al == 0) {
                struct stat st {};
                ::fstat(f->file.fd, &st);
                uint16_t date = 0, tm = 0;
                dosDateTime(st.st_mtime, date, tm);
                c.setReg(CX, tm);
                c.setReg(DX, date);
            } else if (al == 1) {
                if (f->kept) {
                    fail(kAccessDenied);
                    return;
                }
                const uint16_t date = c.reg(DX), tm = c.reg(CX);
                struct tm t {};
                t.tm_year = (date >> 9) + 80;
                t.tm_mon = ((date >> 5) & 15) - 1;
                t.tm_mday = date & 31;
                t.tm_hour = tm >> 11;
                t.tm_min = (tm >> 5) & 63;
                t.tm_sec = (tm & 31) * 2;
                t.tm_isdst = -1;
                timespec times[2] = {{0, UTIME_OMIT}, {mktime(&t), 0}};
                ::futimens(f->file.fd, times);
            } else {
                fail(kInvalidFunction);
                return;
            }
            succeed();
            return;
        }
        case 0x58:
            // The allocation strategy (first, best or last fit; the upper-memory ones
            // are kept but there is no upper memory) and the link of upper memory,
            // which has no blocks: it stays unlinked.
            if (al == 0) {
                c.setReg(AX, allocationStrategy_);
            } else if (al == 1 && (c.reg(BX) & 0x3f) <= 2 && (c.reg(BX) & ~0xc3) == 0 &&
                       (c.reg(BX) & 0xc0) != 0xc0) {
                allocationStrategy_ = uint8_t(c.reg(BX));
            } else if (al == 2) {
                c.setLow(AX, 0);
            } else if (!(al == 3 && c.reg(BX) == 0)) {
                fail(kInvalidFunction);
                return;
            }
            succeed();
            return;
        case 0x59: {
            const ErrorInfo e = errorInfo(lastError_);
            c.setReg(AX, lastError_);
            c.setReg(BX, uint16_t(e.errorClass << 8 | e.action));
            c.setHigh(CX, e.locus);
            return;
        }
        case 0x0f:  // the FCB services: not served, and said as they say it
        case 0x10:
        case 0x11:
        case 0x12:
        case 0x13:
        case 0x14:
        case 0x15:
        case 0x16:
        case 0x17:
        case 0x21:
        case 0x22:
        case 0x23:
        case 0x27:
        case 0x28:
            c.setLow(AX, 0xff);
            return;
        default:
            // The call itself was listed on entry; say once that it is not served.
            if (options_.trace && traced_.insert(0x1000000u | ah).second)
                std::fprintf(stderr, "%s: %s: int 21h function %02Xh is not served\n",
                             options_.reporter.c_str(), name_.c_str(), ah);
            fail(kInvalidFunction);
            return;
    }
}

int runDosProgram(const std::string& name, const std::vector<std::string>& args,
                  const GuestOptions& options) {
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
