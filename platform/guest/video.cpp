// INT 10h for a DOS program: the video BIOS's services on its registers and its
// memory, and the fonts of the ROM segment that 1130h and the vectors 1Fh and 43h
// point at.
#include <cstdio>
#include <cstring>

#include "platform/bios/bios.h"
#include "platform/guest/guest.h"
#include "platform/pc/adapter.h"
#include "platform/pc/charrom.h"

namespace platform::dos {

namespace {

using namespace regs;

// The fonts in the ROM segment, where ES:BP of int 10h 1130h and the vectors 1Fh and
// 43h point.
struct FontPlace {
    int height;
    uint16_t offset;
};
constexpr FontPlace kFonts[] = {{16, 0x0000}, {14, 0x1000}, {8, 0x1e00}};

uint16_t fontOffset(const uint8_t* p) {
    for (const FontPlace& f : kFonts) {
        const uint8_t* font = pc::characterRom(f.height);
        if (p >= font && p < font + 256 * f.height) return uint16_t(f.offset + (p - font));
    }
    return 0;
}

}  // namespace

void DosMachine::loadFonts() {
    for (const FontPlace& f : kFonts)
        std::memcpy(&ram_[linear(kFontSegment, f.offset)], pc::characterRom(f.height),
                    256 * size_t(f.height));
    setFontVectors();
}

void DosMachine::setFontVectors() {
    const int height = pc::currentVideoMode().charHeight;
    for (const FontPlace& f : kFonts) {
        if (f.height == height) {
            ram().setWord(0x43 * 4, f.offset);
            ram().setWord(0x43 * 4 + 2, kFontSegment);
        }
    }
    ram().setWord(0x1f * 4, uint16_t(kFonts[2].offset + 128 * 8));
    ram().setWord(0x1f * 4 + 2, kFontSegment);
}

void DosMachine::int10() {
    cpu::Cpu& c = *cpu_;
    bios::Registers r;
    r.ax = c.reg(AX);
    r.bx = c.reg(BX);
    r.cx = c.reg(CX);
    r.dx = c.reg(DX);
    r.bp = c.reg(BP);
    const uint8_t ah = r.ah(), al = r.al();
    if (ah == 0x10 && al == 0x02) r.esPtr = guestPointer(c.seg(ES), r.dx, 17);
    if (ah == 0x10 && al == 0x12) r.esPtr = guestPointer(c.seg(ES), r.dx, size_t(r.cx) * 3);
    if (ah == 0x10 && al == 0x09) r.esOut = guestPointer(c.seg(ES), r.dx, 17);
    if (ah == 0x10 && al == 0x17) r.esOut = guestPointer(c.seg(ES), r.dx, size_t(r.cx) * 3);
    if (ah == 0x13) r.esPtr = guestPointer(c.seg(ES), r.bp, size_t(r.cx) * 2);
    if ((ah == 0x10 && (al == 0x02 || al == 0x12)) || ah == 0x13) {
        if (r.esPtr == nullptr) return;
    }
    if ((ah == 0x10 && (al == 0x09 || al == 0x17)) && r.esOut == nullptr) return;
    if (ah == 0x00 && !pc::findVideoMode(al & 0x7f)) {
        // As a VGA BIOS does with a number it does not know: the mode stays.
        if (options_.trace && traced_.insert(0x2000000u | (al & 0x7f)).second)
            std::fprintf(stderr,
                         "%s: %s: int 10h: video mode %02Xh is not one a VGA has; the mode stays\n",
                         options_.reporter.c_str(), name_.c_str(), al & 0x7f);
        return;
    }
    bios::int10(r);
    if (ah == 0x00) setFontVectors();
    if (ah == 0x11 && al == 0x30 && r.esPtr) c.setSeg(ES, kFontSegment);
    if (ah == 0x11 && al == 0x30 && r.esPtr) r.bp = fontOffset(r.esPtr);
    c.setReg(AX, r.ax);
    c.setReg(BX, r.bx);
    c.setReg(CX, r.cx);
    c.setReg(DX, r.dx);
    c.setReg(BP, r.bp);
    if (ah == 0x08) setCarry(r.carry);
}

}  // namespace platform::dos
