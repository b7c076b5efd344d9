#include "platform/guest/image.h"

#include <algorithm>
#include <cstring>

namespace platform::dos {

namespace {

constexpr uint8_t kMiddle = 'M', kLast = 'Z';

uint32_t at(uint16_t segment) {
    return uint32_t(segment) << 4;
}

// A control block of the arena, and its place in the chain.
struct Mcb {
    GuestRam ram;
    uint16_t seg;  // of the control block itself
    MemoryControlBlock& block() const { return ram.record<MemoryControlBlock>(at(seg)); }
    uint8_t type() const { return block().type; }
    uint16_t owner() const { return block().owner; }
    uint16_t size() const { return block().size; }
    uint16_t next() const { return uint16_t(seg + 1 + size()); }
    bool valid() const { return type() == kMiddle || type() == kLast; }
    void setType(uint8_t t) const { block().type = t; }
    void setOwner(uint16_t o) const { block().owner = o; }
    void setSize(uint16_t n) const { block().size = n; }
    void set(uint8_t t, uint16_t owner, uint16_t size) const {
        std::memset(&block(), 0, sizeof(MemoryControlBlock));
        setType(t);
        setOwner(owner);
        setSize(size);
    }
};

// The chain is whole: each block a valid one that ends above its start and within
// conventional memory, the last a 'Z'. The walk is bounded by that (each step moves
// up), so a block that names itself or wraps round ends it instead of looping.
bool chainIntact(GuestRam ram) {
    uint32_t seg = kArenaStart;
    for (;;) {
        const Mcb m{ram, uint16_t(seg)};
        if (!m.valid()) return false;
        const uint32_t next = seg + 1 + m.size();
        if (next > kArenaEnd) return false;
        if (m.type() == kLast) return true;
        if (next >= kArenaEnd) return false;
        seg = next;
    }
}

// Joins each free block with the free blocks after it.
void coalesce(GuestRam ram) {
    for (Mcb m{ram, kArenaStart}; m.valid(); m = Mcb{ram, m.next()}) {
        while (m.owner() == 0 && m.type() == kMiddle) {
            Mcb n{ram, m.next()};
            if (!n.valid() || n.owner() != 0) break;
            m.set(n.type(), 0, uint16_t(m.size() + 1 + n.size()));
        }
        if (m.type() == kLast) break;
    }
}

// Makes the block at m exactly `paragraphs` long, the rest a free block after it.
void split(Mcb m, uint16_t paragraphs) {
    if (m.size() <= paragraphs) return;
    const uint16_t rest = uint16_t(m.size() - paragraphs - 1);
    const uint8_t type = m.type();
    if (m.size() == paragraphs) return;
    Mcb n{m.ram, uint16_t(m.seg + 1 + paragraphs)};
    n.set(type, 0, rest);
    m.setType(kMiddle);
    m.setSize(paragraphs);
}

// The control block of a block's segment, or none (seg 0) when it is not one.
Mcb blockOf(GuestRam ram, uint16_t segment) {
    for (Mcb m{ram, kArenaStart}; m.valid(); m = Mcb{ram, m.next()}) {
        if (uint16_t(m.seg + 1) == segment) return m;
        if (m.type() == kLast) break;
    }
    return Mcb{ram, 0};
}

void writeString(GuestRam ram, uint32_t& a, const std::string& s) {
    std::memcpy(ram.bytes + a, s.data(), s.size());
    a += uint32_t(s.size());
    ram.bytes[a++] = 0;
}

}  // namespace

void arenaInit(GuestRam ram) {
    Mcb{ram, kArenaStart}.set(kLast, 0, uint16_t(kArenaEnd - kArenaStart - 1));
}

bool arenaIntact(GuestRam ram) {
    return chainIntact(ram);
}

uint16_t arenaLargest(GuestRam ram) {
    uint16_t largest = 0;
    if (!chainIntact(ram)) return 0;
    for (Mcb m{ram, kArenaStart}; m.valid(); m = Mcb{ram, m.next()}) {
        if (m.owner() == 0) largest = std::max(largest, m.size());
        if (m.type() == kLast) break;
    }
    return largest;
}

int arenaAllocate(GuestRam ram, uint16_t paragraphs, uint16_t owner, uint16_t& segment,
                  uint16_t& largest, FitStrategy fit) {
    largest = 0;
    if (!chainIntact(ram)) return kArenaTrashed;
    coalesce(ram);
    uint16_t chosen = 0;
    for (Mcb m{ram, kArenaStart}; m.valid(); m = Mcb{ram, m.next()}) {
        if (m.owner() == 0 && m.size() >= paragraphs) {
            if (chosen == 0 || fit == FitStrategy::last ||
                (fit == FitStrategy::best && m.size() < Mcb{ram, chosen}.size()))
                chosen = m.seg;
            if (fit == FitStrategy::first) break;
        }
        if (m.type() == kLast) break;
    }
    if (chosen == 0) {
        largest = arenaLargest(ram);
        return kNotEnoughMemory;
    }
    Mcb m{ram, chosen};
    if (fit == FitStrategy::last && m.size() > paragraphs) {
        // The top end of the block: a free block stays below it.
        split(m, uint16_t(m.size() - paragraphs - 1));
        m = Mcb{ram, m.next()};
    }
    split(m, paragraphs);
    m.setOwner(owner);
    segment = uint16_t(m.seg + 1);
    return 0;
}

int arenaAllocateAt(GuestRam ram, uint16_t segment, uint16_t paragraphs, uint16_t owner) {
    if (!chainIntact(ram)) return kArenaTrashed;
    coalesce(ram);
    for (Mcb m{ram, kArenaStart}; m.valid(); m = Mcb{ram, m.next()}) {
        const uint32_t first = m.seg + 1u, end = first + m.size();
        if (m.owner() == 0 && segment >= first && segment + uint32_t(paragraphs) <= end) {
            if (segment > first + 0u) {
                // A free block before it, then the block.
                split(m, uint16_t(segment - first - 1));
                m = Mcb{ram, m.next()};
            }
            split(m, paragraphs);
            m.setOwner(owner);
            return 0;
        }
        if (m.type() == kLast) break;
    }
    return kNotEnoughMemory;
}

int arenaFree(GuestRam ram, uint16_t segment) {
    if (!chainIntact(ram)) return kArenaTrashed;
    Mcb m = blockOf(ram, segment);
    if (m.seg == 0 || m.owner() == 0) return kBadBlock;
    m.setOwner(0);
    coalesce(ram);
    return 0;
}

int arenaResize(GuestRam ram, uint16_t segment, uint16_t paragraphs, uint16_t& largest) {
    largest = 0;
    if (!chainIntact(ram)) return kArenaTrashed;
    coalesce(ram);
    Mcb m = blockOf(ram, segment);
    if (m.seg == 0) return kBadBlock;
    uint32_t available = m.size();
    if (m.type() == kMiddle) {
        Mcb n{ram, m.next()};
        if (n.valid() && n.owner() == 0) available += 1u + n.size();
    }
    if (paragraphs > available) {
        largest = uint16_t(available);
        return kNotEnoughMemory;
    }
    if (available > m.size()) {
        // Take the free block after it in, then give back what is not asked for.
        Mcb n{ram, m.next()};
        m.setType(n.type());
        m.setSize(uint16_t(available));
    }
    split(m, paragraphs);
    coalesce(ram);
    return 0;
}

int arenaFreeOwner(GuestRam ram, uint16_t owner) {
    if (!chainIntact(ram)) return kArenaTrashed;
    for (Mcb m{ram, kArenaStart}; m.valid(); m = Mcb{ram, m.next()}) {
        if (m.owner() == owner) m.setOwner(0);
        if (m.type() == kLast) break;
    }
    coalesce(ram);
    return 0;
}

namespace {

// Where the load image lies in the file, and the paragraphs the program needs at
// least and wants at most, from the MZ header or a .COM's size.
int imageExtent(std::string_view file, ProgramKind kind, uint32_t& imageStart, uint32_t& imageSize,
                uint32_t& need, uint32_t& want) {
    auto hword = [&](size_t o) { return uint16_t(uint8_t(file[o]) | uint8_t(file[o + 1]) << 8); };
    if (kind == ProgramKind::exe) {
        if (file.size() < 0x1c) return kBadFormat;
        const uint32_t pages = hword(4), last = hword(2);
        const uint32_t header = uint32_t(hword(8)) * 16;
        uint32_t total = pages * 512;
        if (last != 0 && pages > 0) total -= 512 - (last & 511);
        if (header > total || header > file.size()) return kBadFormat;
        imageStart = header;
        imageSize = std::min<uint32_t>(total, uint32_t(file.size())) - header;
        const uint32_t imageParas = (imageSize + 15) / 16;
        need = imageParas + 0x10 + hword(0x0a);
        want = std::min<uint32_t>(0xffff, imageParas + 0x10 + hword(0x0c));
        if (hword(0x0a) == 0 && hword(0x0c) == 0) want = 0xffff;  // loaded high: all of it
    } else if (kind == ProgramKind::com) {
        if (file.size() > kMaxComSize) return kBadFormat;
        imageSize = uint32_t(file.size());
        need = 0x10 + (imageSize + 15) / 16 + 1;
        want = 0xffff;  // as DOS gives it: the largest free block
    } else {
        return kBadFormat;
    }
    return 0;
}

// The environment: COMSPEC, PATH, then the program's full name.
void writeEnvironment(GuestRam ram, uint16_t env, uint16_t paragraphs, const std::string& comspec,
                      const std::string& path, const std::string& fullName) {
    uint32_t e = at(env);
    std::memset(ram.bytes + e, 0, paragraphs * 16u);
    writeString(ram, e, comspec);
    writeString(ram, e, path);
    ram.bytes[e++] = 0;
    ram.setWord(e, 1);
    e += 2;
    writeString(ram, e, fullName);
}

// The PSP of a program in its block of size paragraphs: the handles of the devices,
// the far call into DOS, blank FCBs and the command tail.
void writePsp(GuestRam ram, uint16_t psp, uint16_t size, uint16_t parentPsp, uint16_t env,
              const std::string& commandTail) {
    const uint32_t p = at(psp);
    ProgramSegmentPrefix& prefix = ram.record<ProgramSegmentPrefix>(p);
    std::memset(&prefix, 0, sizeof prefix);
    prefix.int20[0] = 0xcd;
    prefix.int20[1] = 0x20;
    prefix.topSegment = uint16_t(psp + size);
    std::memcpy(&prefix.terminateVector, ram.bytes + 0x22 * 4, 12);  // vectors 22h-24h
    prefix.parentPsp = parentPsp ? parentPsp : psp;
    const uint8_t handles[20] = {1,    1,    1,    0,    2,    0xff, 0xff, 0xff, 0xff, 0xff,
                                 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    std::memcpy(prefix.handles, handles, sizeof handles);
    prefix.environment = env;
    prefix.handleCount = 20;
    prefix.handleTable = uint32_t(psp) << 16 | offsetof(ProgramSegmentPrefix, handles);
    const uint8_t dosCall[3] = {0xcd, 0x21, 0xcb};  // INT 21h, RETF: the far call into DOS
    std::memcpy(prefix.dosCall, dosCall, 3);
    std::memset(prefix.fcb1 + 1, ' ', 11);
    std::memset(prefix.fcb2 + 1, ' ', 11);
    std::string tail = commandTail.empty() ? "" : " " + commandTail;
    if (tail.size() > 126) tail.resize(126);
    prefix.tailLength = uint8_t(tail.size());
    std::memcpy(prefix.tail, tail.data(), tail.size());
    prefix.tail[tail.size()] = 0x0d;
}

// The program's block: as much as it wants, at most the largest free block; the first
// program at 1000h (some packed programs fail lower down). psp 0 when none fits.
void allocateProgramBlock(GuestRam ram, uint32_t need, uint32_t want, uint16_t parentPsp,
                          uint16_t& psp, uint16_t& size) {
    psp = 0;
    uint16_t largest = 0;
    if (parentPsp == 0) {
        psp = kProgramSegment;
        size = uint16_t(std::min<uint32_t>(want, kArenaEnd - kProgramSegment));
        if (size < need || arenaAllocateAt(ram, psp, size, psp) != 0) psp = 0;
    } else {
        largest = arenaLargest(ram);
        size = uint16_t(std::min<uint32_t>(want, largest));
        for (Mcb m{ram, kArenaStart}; size >= need && m.valid(); m = Mcb{ram, m.next()}) {
            if (m.owner() == 0 && m.size() == largest) {
                psp = uint16_t(m.seg + 1);
                break;
            }
            if (m.type() == kLast) break;
        }
        if (psp != 0 && arenaAllocateAt(ram, psp, size, psp) != 0) psp = 0;
    }
}

}  // namespace

int loadProgram(GuestRam ram, std::string_view file, ProgramKind kind, const std::string& fullName,
                const std::string& commandTail, uint16_t parentPsp, LoadedProgram& out) {
    uint32_t imageStart = 0, imageSize = 0, need = 0, want = 0;
    if (int e = imageExtent(file, kind, imageStart, imageSize, need, want)) return e;
    auto hword = [&](size_t o) { return uint16_t(uint8_t(file[o]) | uint8_t(file[o + 1]) << 8); };

    // The environment block.
    const std::string comspec = "COMSPEC=C:\\COMMAND.COM", path = "PATH=C:\\";
    const uint16_t envParas =
        uint16_t((comspec.size() + path.size() + fullName.size() + 8 + 15) / 16);
    uint16_t env = 0, largest = 0;
    if (int e = arenaAllocate(ram, envParas, 0xffff, env, largest)) return e;

    uint16_t psp = 0, size = 0;
    allocateProgramBlock(ram, need, want, parentPsp, psp, size);
    if (psp == 0) {
        arenaFree(ram, env);
        return kNotEnoughMemory;
    }
    Mcb{ram, uint16_t(env - 1)}.setOwner(psp);
    std::string base = fullName.substr(fullName.find_last_of("\\/:") + 1);
    base = base.substr(0, base.find('.'));
    std::memcpy(Mcb{ram, uint16_t(psp - 1)}.block().name, base.data(),
                std::min<size_t>(8, base.size()));

    writeEnvironment(ram, env, envParas, comspec, path, fullName);

    writePsp(ram, psp, size, parentPsp, env, commandTail);
    const uint32_t p = at(psp);
    const uint16_t loadSeg = uint16_t(psp + 0x10);
    const uint32_t limit = at(uint16_t(psp + size));
    if (at(loadSeg) + imageSize > limit) {
        arenaFreeOwner(ram, psp);
        return kNotEnoughMemory;
    }
    std::memcpy(ram.bytes + at(loadSeg), file.data() + imageStart, imageSize);
    out.psp = psp;
    out.imageSize = imageSize;
    if (kind == ProgramKind::com) {
        // The image starts at 100h in the PSP's segment; its stack at the segment's
        // top holds a 0 word, so that a near return ends the program.
        std::memmove(ram.bytes + p + 0x100, ram.bytes + at(loadSeg), imageSize);
        out.cs = out.ss = psp;
        out.ip = 0x100;
        const uint32_t top = std::min<uint32_t>(0x10000, uint32_t(size) * 16);
        out.sp = uint16_t(top - 2);
        ram.setWord(p + out.sp, 0);
        return 0;
    }
    const uint32_t relocs = hword(6), table = hword(0x18);
    if (table + relocs * 4 > file.size()) {
        arenaFreeOwner(ram, psp);
        return kBadFormat;
    }
    for (uint32_t i = 0; i < relocs; ++i) {
        const uint32_t a = at(loadSeg) + at(hword(table + i * 4 + 2)) + hword(table + i * 4);
        if (a + 2 > limit) {
            arenaFreeOwner(ram, psp);
            return kBadFormat;
        }
        ram.setWord(a, uint16_t(ram.word(a) + loadSeg));
    }
    out.cs = uint16_t(loadSeg + hword(0x16));
    out.ip = hword(0x14);
    out.ss = uint16_t(loadSeg + hword(0x0e));
    out.sp = hword(0x10);
    return 0;
}

}  // namespace platform::dos
