// The VGA as a DOS program sees it: the graphics controller, sequencer, attribute
// controller and DAC behind their ports, the four planes at A000h through write
// modes 0 to 3 and read modes 0 and 1, and the text screen at B800h.
#include <atomic>
#include <cstddef>
#include <cstring>

#include "platform/pc/adapter.h"
#include "platform/pc/cost.h"
#include "platform/pc/io.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/vga_registers.h"

namespace platform::pc {

namespace {

inline void changed() {
    noteFrameChanged();
}

uint32_t spread(uint8_t bits) {
    uint32_t r = 0;
    for (int p = 0; p < 4; ++p)
        if (bits & (1 << p)) r |= 0xffu << (8 * p);
    return r;
}

}  // namespace

// Called after a register that the write path depends on has changed.
void recomputeVgaMasks(VgaState& v) {
    v.setResetEnabled = spread(v.gc[gc::kEnableSetReset] & 0x0f);
    v.setResetBits = spread(v.gc[gc::kSetReset] & 0x0f) & v.setResetEnabled;
    v.bitMaskBits = v.gc[gc::kBitMask] * 0x01010101u;
    v.mapMaskBits = v.seq[seq::kMapMask] & 0x0f;
}

namespace {

void writeRegister(uint16_t port, uint8_t value) {
    VgaState& v = machine().vga;
    switch (port) {
        case kGcIndexPort:
            v.gcIndex = value & 0x0f;
            break;
        case kGcDataPort:
            if (v.gcIndex < sizeof v.gc) {
                v.gc[v.gcIndex] = value;
                recomputeVgaMasks(v);
            }
            break;
        case kSeqIndexPort:
            v.seqIndex = value & 0x07;
            break;
        case kSeqDataPort:
            if (v.seqIndex < sizeof v.seq) {
                v.seq[v.seqIndex] = value;
                recomputeVgaMasks(v);
            }
            break;
        case 0x3c0:
            // One port for index and data: a flip-flop says which comes next.
            if (!v.attrFlipFlop) {
                v.attrIndex = value & 0x3f;
            } else {
                uint8_t index = v.attrIndex & 0x1f;
                if (index < 16) {
                    v.attrPalette[index] = value & 0x3f;
                    changed();
                } else if (index == 0x11) {
                    v.overscan = value;
                    changed();
                }
            }
            v.attrFlipFlop ^= 1;
            break;
        case 0x3c7:
            v.dacReadIndex = value;
            v.dacReadComponent = 0;
            break;
        case 0x3c8:
            v.dacWriteIndex = value;
            v.dacWriteComponent = 0;
            break;
        case 0x3c9:
            v.dac[v.dacWriteIndex][v.dacWriteComponent] = value & 0x3f;
            if (++v.dacWriteComponent == 3) {
                v.dacWriteComponent = 0;
                ++v.dacWriteIndex;  // wraps at 256 as the adapter's does
            }
            changed();
            break;
        default:
            break;  // nothing else is attached
    }
}

}  // namespace

void portOut(uint16_t port, uint8_t value) {
    writeRegister(port, value);
    chargeCost(kPortWriteCostNs);
}

void portOutWord(uint16_t port, uint16_t value) {
    // One OUT of a word: low byte to the port, high byte to the next one.
    writeRegister(port, uint8_t(value));
    writeRegister(uint16_t(port + 1), uint8_t(value >> 8));
    chargeCost(kPortWriteCostNs);
}

uint8_t portIn(uint16_t port) {
    VgaState& v = machine().vga;
    switch (port) {
        case kGcIndexPort:
            return v.gcIndex;
        case kGcDataPort:
            return v.gcIndex < sizeof v.gc ? v.gc[v.gcIndex] : 0xff;
        case kSeqIndexPort:
            return v.seqIndex;
        case kSeqDataPort:
            return v.seqIndex < sizeof v.seq ? v.seq[v.seqIndex] : 0xff;
        case 0x3c0:
            return v.attrIndex;
        case 0x3c1: {
            uint8_t index = v.attrIndex & 0x1f;
            if (index < 16) return v.attrPalette[index];
            return index == 0x11 ? v.overscan : 0;
        }
        case 0x3c7:
            return v.dacWriteComponent ? 0x00 : 0x03;
        case 0x3c8:
            return v.dacWriteIndex;
        case 0x3c9: {
            uint8_t c = v.dac[v.dacReadIndex][v.dacReadComponent];
            if (++v.dacReadComponent == 3) {
                v.dacReadComponent = 0;
                ++v.dacReadIndex;
            }
            return c;
        }
        case 0x3da: {
            // Resets the attribute flip-flop. The retrace bits (3 and 0) alternate
            // from read to read, so that a loop waiting for either edge ends.
            v.attrFlipFlop = 0;
            static thread_local uint8_t retrace = 0;
            retrace ^= 0x09;
            return retrace;
        }
        default:
            return 0xff;  // an open bus
    }
}

uint8_t videoRead(uint16_t offset) {
    VgaState& v = machine().vga;
    if (v.seq[seq::kMemoryMode] & 0x08) {
        // Chain 4 (mode 13h): the address's low two bits pick the plane.
        chargeCost(kVideoAccessCostNs);
        return v.planes[offset & 3][offset >> 2];
    }
    for (int p = 0; p < 4; ++p) v.latch[p] = v.planes[p][offset];
    chargeCost(kVideoAccessCostNs);
    if (!(v.gc[gc::kGraphicsMode] & 0x08)) return v.latch[v.gc[gc::kReadMapSelect] & 3];
    // Read mode 1: a bit is set where every plane that counts (Colour Don't Care)
    // holds the bit of Colour Compare.
    uint8_t same = 0xff;
    for (int p = 0; p < 4; ++p) {
        if (!(v.gc[gc::kColorDontCare] & (1 << p))) continue;
        const uint8_t want = v.gc[gc::kColorCompare] & (1 << p) ? 0xff : 0x00;
        same &= uint8_t(~(v.latch[p] ^ want));
    }
    return same;
}

void videoWrite(uint16_t offset, uint8_t value) {
    VgaState& v = machine().vga;
    if (v.seq[seq::kMemoryMode] & 0x08) {
        chargeCost(kVideoAccessCostNs);
        uint8_t& b = v.planes[offset & 3][offset >> 2];
        if ((v.mapMaskBits & (1 << (offset & 3))) && b != value) {
            b = value;
            changed();
        }
        return;
    }
    uint8_t rotate = v.gc[gc::kDataRotate] & 7;
    uint8_t b = rotate ? uint8_t((value >> rotate) | (value << (8 - rotate))) : value;
    uint32_t latch;
    std::memcpy(&latch, v.latch, 4);  // plane p in byte p on a little-endian host
    uint32_t data, bitMask = v.bitMaskBits;
    switch (v.gc[gc::kGraphicsMode] & 3) {
        case 1:  // the latches as they were read
            data = latch;
            bitMask = 0xffffffffu;
            break;
        case 2:  // the low four bits are a colour, one bit a plane
            data = spread(value & 0x0f);
            break;
        case 3:  // Set/Reset in every plane, the rotated byte ANDed into the Bit Mask
            data = spread(v.gc[gc::kSetReset] & 0x0f);
            bitMask = uint8_t(b & v.gc[gc::kBitMask]) * 0x01010101u;
            break;
        default:
            data = (b * 0x01010101u & ~v.setResetEnabled) | v.setResetBits;
            break;
    }
    switch ((v.gc[gc::kGraphicsMode] & 3) == 1 ? 0 : (v.gc[gc::kDataRotate] >> 3) & 3) {
        case 1:
            data &= latch;
            break;
        case 2:
            data |= latch;
            break;
        case 3:
            data ^= latch;
            break;
        default:
            break;
    }
    data = (data & bitMask) | (latch & ~bitMask);
    bool differs = false;
    for (int p = 0; p < 4; ++p) {
        if (!(v.mapMaskBits & (1 << p))) continue;
        uint8_t n = uint8_t(data >> (8 * p));
        differs |= v.planes[p][offset] != n;
        v.planes[p][offset] = n;
    }
    if (differs) changed();
    chargeCost(kVideoAccessCostNs);
}

void videoWriteWord(uint16_t offset, uint16_t value) {
    videoWrite(offset, uint8_t(value));
    videoWrite(uint16_t(offset + 1), uint8_t(value >> 8));
}

uint8_t textPeek(uint16_t offset) {
    chargeCost(kVideoAccessCostNs);
    return offset < kTextMemorySize ? machine().text[offset] : 0;
}

void textPoke(uint16_t offset, uint8_t value) {
    chargeCost(kVideoAccessCostNs);
    if (offset >= kTextMemorySize) return;
    uint8_t& cell = machine().text[offset];
    if (cell != value) {
        cell = value;
        changed();
    }
}

uint16_t textPeekWord(uint16_t offset) {
    return uint16_t(textPeek(offset) | textPeek(uint16_t(offset + 1)) << 8);
}

void textPokeWord(uint16_t offset, uint16_t value) {
    textPoke(offset, uint8_t(value));
    textPoke(uint16_t(offset + 1), uint8_t(value >> 8));
}

uint8_t biosPeek(uint16_t offset) {
    if (offset >= sizeof(MachineBlock::bda)) return 0;
    return std::atomic_ref<uint8_t>(machine().bda[offset]).load(std::memory_order_acquire);
}

void biosPoke(uint16_t offset, uint8_t value) {
    if (offset >= sizeof(MachineBlock::bda)) return;
    std::atomic_ref<uint8_t>(machine().bda[offset]).store(value, std::memory_order_release);
}

namespace {
uint16_t* bdaWord(uint16_t offset) {
    return reinterpret_cast<uint16_t*>(machine().bda + offset);
}
}  // namespace

uint16_t biosPeekWord(uint16_t offset) {
    if (offset % 2 == 0 && offset + 1u < sizeof(MachineBlock::bda))
        return std::atomic_ref<uint16_t>(*bdaWord(offset)).load(std::memory_order_acquire);
    return uint16_t(biosPeek(offset) | biosPeek(uint16_t(offset + 1)) << 8);
}

void biosPokeWord(uint16_t offset, uint16_t value) {
    if (offset % 2 == 0 && offset + 1u < sizeof(MachineBlock::bda)) {
        std::atomic_ref<uint16_t>(*bdaWord(offset)).store(value, std::memory_order_release);
        if (offset == kKbdTail) signalKeyEvent();
        return;
    }
    biosPoke(offset, uint8_t(value));
    biosPoke(uint16_t(offset + 1), uint8_t(value >> 8));
}

uint32_t biosPeekLong(uint16_t offset) {
    if (offset % 4 == 0 && offset + 3u < sizeof(MachineBlock::bda))
        return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(machine().bda + offset))
            .load(std::memory_order_acquire);
    return uint32_t(biosPeekWord(offset)) | uint32_t(biosPeekWord(uint16_t(offset + 2))) << 16;
}

void biosPokeLong(uint16_t offset, uint32_t value) {
    if (offset % 4 == 0 && offset + 3u < sizeof(MachineBlock::bda)) {
        std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(machine().bda + offset))
            .store(value, std::memory_order_release);
        return;
    }
    biosPokeWord(offset, uint16_t(value));
    biosPokeWord(uint16_t(offset + 2), uint16_t(value >> 16));
}

// The atomic word and long accesses above need the data area aligned in the block.
static_assert(offsetof(MachineBlock, bda) % 4 == 0);

}  // namespace platform::pc
