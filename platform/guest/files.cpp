// The file services of a DOS program: names confined to the current directory, the
// handles and the devices, find first and next, the drive and the directories. Files
// go through the DOS file layer (files.h), the same as koven's own calls.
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

constexpr size_t kMaxOpenFiles = 64;
// The first word of a search's own state in the transfer area: one of ours, its
// number in the next word.
constexpr uint16_t kSearchMark = 0x5a5a;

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
    const uint8_t s = ram_[linear(psp_, kPspHandles) + handle];
    if (s == 0xff || s >= sft_.size() || !sft_[s]) return nullptr;
    index = s;
    return &*sft_[s];
}

int DosMachine::allocateHandle(int sftIndex) {
    for (int h = 0; h < 20; ++h) {
        uint8_t& s = ram_[linear(psp_, kPspHandles) + h];
        if (s == 0xff) {
            s = uint8_t(sftIndex);
            return h;
        }
    }
    return -1;
}

// Select the default drive.
void DosMachine::selectDrive() {
    cpu::Cpu& c = *cpu_;
    c.setLow(AX, 5);  // the drive letters, A: to E:, as DOS 5's LASTDRIVE has them
    return;
}

// The default drive.
void DosMachine::currentDrive() {
    cpu::Cpu& c = *cpu_;
    c.setLow(AX, 2);  // C:
    return;
}

// Set the disk transfer area.
void DosMachine::setTransferArea() {
    cpu::Cpu& c = *cpu_;
    setDta(c.seg(DS), c.reg(DX));
    return;
}

// Parse a file name into an FCB.
void DosMachine::parseFileName() {
    cpu::Cpu& c = *cpu_;
    const uint8_t al = c.low(AX);
    // Parses a file name at DS:SI into the FCB at ES:DI.
    uint32_t s = linear(c.seg(DS), c.reg(SI));
    const uint32_t fcb = linear(c.seg(ES), c.reg(DI));
    auto peek = [&] { return read8(s); };
    if (al & 1)
        while (peek() == ' ' || peek() == '\t' || peek() == ':' || peek() == ';' || peek() == '.' ||
               peek() == ',' || peek() == '=' || peek() == '+')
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
    field(fcb + offsetof(FileControlBlock, name), 8, al & 4);
    if (peek() == '.') {
        ++s;
        field(fcb + offsetof(FileControlBlock, extension), 3, false);
    } else if (!(al & 8)) {
        for (uint32_t i = 0; i < 3; ++i)
            write8(fcb + offsetof(FileControlBlock, extension) + i, ' ');
    }
    c.setReg(SI, uint16_t(s - linear(c.seg(DS), 0)));
    c.setLow(AX, drive > 3 ? 0xff : wild ? 1 : 0);
    return;
}

// The disk transfer area.
void DosMachine::getTransferArea() {
    cpu::Cpu& c = *cpu_;
    c.setSeg(ES, dtaSegment_);  // the pointer as the program gave it
    c.setReg(BX, dtaOffset_);
    return;
}

// Free disk space.
void DosMachine::diskFree() {
    cpu::Cpu& c = *cpu_;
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

// Make a directory.
void DosMachine::makeDirectory() {
    fail(kAccessDenied);  // no directories beside the program's own
    return;
}

// Remove a directory.
void DosMachine::removeDirectory() {
    fail(kPathNotFound);  // and so none to remove
    return;
}

// Change the directory.
void DosMachine::changeDirectory() {
    cpu::Cpu& c = *cpu_;
    const std::string d = readString(c.seg(DS), c.reg(DX));
    if (d == "\\" || d == "/" || d == "." || pc::asciiUpper(d) == "C:\\" ||
        pc::asciiUpper(d) == "C:" || pc::asciiUpper(d) == "C:.") {
        succeed();
    } else {
        fail(kPathNotFound);
    }
    return;
}

// A device's name opened or created (3Ch, 3Dh): CON is the console's own entry; the
// others read nothing and take whatever is written. False for any other name.
bool DosMachine::openDevice(const std::string& name) {
    const Device d = name.size() <= kMaxNameLength ? deviceOf(bareName(name)) : Device::none;
    if (d == Device::none) return false;
    int index = 1;
    if (d == Device::null) {
        index = 3;
        while (index < int(sft_.size()) && sft_[index]) ++index;
        if (index >= int(kMaxOpenFiles)) {
            fail(kTooManyFiles);
            return true;
        }
    }
    const int handle = allocateHandle(index);
    if (handle < 0) {
        fail(kTooManyFiles);
        return true;
    }
    if (d == Device::null) {
        if (size_t(index) >= sft_.size()) sft_.resize(size_t(index) + 1);
        sft_[index].emplace();
        sft_[index]->refs = 1;
        sft_[index]->nullDevice = true;
    }
    cpu_->setReg(AX, uint16_t(handle));
    succeed();
    return true;
}

// Create (3Ch) or open (3Dh) a file.
void DosMachine::createOrOpen() {
    cpu::Cpu& c = *cpu_;
    const uint8_t ah = c.high(AX), al = c.low(AX);
    const std::string name = readString(c.seg(DS), c.reg(DX), kNameRead);
    if (openDevice(name)) return;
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

// Close a handle.
void DosMachine::closeHandle() {
    cpu::Cpu& c = *cpu_;
    int index = 0;
    OpenFile* f = fileOfHandle(c.reg(BX), index);
    if (!f) {
        fail(kInvalidHandle);
        return;
    }
    ram_[linear(psp_, kPspHandles) + c.reg(BX)] = 0xff;
    if (index >= 3 && --f->refs <= 0) {
        closeFile(f->file);
        sft_[index].reset();
    }
    succeed();
    return;
}

// Read (3Fh) or write (40h) through a handle.
void DosMachine::readOrWrite() {
    cpu::Cpu& c = *cpu_;
    const uint8_t ah = c.high(AX);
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
                write8(linear(c.seg(DS), uint16_t(c.reg(DX) + i)), uint8_t(consoleLine_[i]));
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
        for (size_t i = 0; i < n; ++i) buf[i] = read8(linear(c.seg(DS), uint16_t(c.reg(DX) + i)));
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

// Delete a file.
void DosMachine::removeFile() {
    cpu::Cpu& c = *cpu_;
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

// Move the file pointer.
void DosMachine::seek() {
    cpu::Cpu& c = *cpu_;
    const uint8_t al = c.low(AX);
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
    const off_t at = ::lseek(f->file.fd, al == 0 ? off_t(uint32_t(offset)) : off_t(offset), whence);
    if (at < 0) {
        fail(kSeekError);
        return;
    }
    c.setReg(DX, uint16_t(uint64_t(at) >> 16));
    c.setReg(AX, uint16_t(at));
    succeed();
    return;
}

// A file's attributes.
void DosMachine::attributes() {
    cpu::Cpu& c = *cpu_;
    const uint8_t al = c.low(AX);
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

// Device information (IOCTL).
void DosMachine::ioctl() {
    cpu::Cpu& c = *cpu_;
    const uint8_t al = c.low(AX);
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

// The current directory.
void DosMachine::currentDirectory() {
    cpu::Cpu& c = *cpu_;
    if (c.low(DX) != 0 && c.low(DX) != 3) {
        fail(kInvalidDrive);
        return;
    }
    if (uint8_t* p = guestPointer(c.seg(DS), c.reg(SI), 1)) p[0] = 0;  // the root
    c.setReg(AX, 0x0100);
    succeed();
    return;
}

// Find the first (4Eh) or next (4Fh) file.
void DosMachine::findFile() {
    cpu::Cpu& c = *cpu_;
    const uint8_t ah = c.high(AX);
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
        write16(dta_, kSearchMark);
        write16(dta_ + 2, id);
    } else {
        id = read16(dta_ + 2);
    }
    auto it = searches_.find(id);
    if (read16(dta_) != kSearchMark || it == searches_.end() ||
        it->second.next >= it->second.names.size()) {
        fail(ah == 0x4e ? kFileNotFound : kNoMoreFiles);
        return;
    }
    const std::string n = it->second.names[it->second.next++];
    struct stat st {};
    ::lstat(n.c_str(), &st);
    uint16_t date = 0, tm = 0;
    dosDateTime(st.st_mtime, date, tm);
    write8(dta_ + offsetof(FindTransferArea, attribute), 0x20);  // archive
    write16(dta_ + offsetof(FindTransferArea, time), tm);
    write16(dta_ + offsetof(FindTransferArea, date), date);
    const uint32_t size = uint32_t(std::min<off_t>(st.st_size, 0x7fffffff));
    write16(dta_ + offsetof(FindTransferArea, size), uint16_t(size));
    write16(dta_ + offsetof(FindTransferArea, size) + 2, uint16_t(size >> 16));
    const std::string shown = pc::asciiUpper(n);
    for (size_t i = 0; i < 13; ++i)
        write8(dta_ + offsetof(FindTransferArea, name) + uint32_t(i),
               i < shown.size() ? uint8_t(shown[i]) : 0);
    c.setReg(AX, 0);
    succeed();
    return;
}

// Rename a file.
void DosMachine::renameEntry() {
    cpu::Cpu& c = *cpu_;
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

// A file's date and time.
void DosMachine::fileDateTime() {
    cpu::Cpu& c = *cpu_;
    const uint8_t al = c.low(AX);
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

// The FCB services: not served.
void DosMachine::fcbService() {
    cpu::Cpu& c = *cpu_;
    c.setLow(AX, 0xff);
    return;
}

}  // namespace platform::dos
