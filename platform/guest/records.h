// The records DOS keeps in a program's memory, with their real layouts: the program
// segment prefix, the memory control block, the file control block and the disk
// transfer area of a file search. Packed, with their offsets asserted, so that the
// loader and the services read and write them by name (GuestRam::record, image.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace platform::dos {

#pragma pack(push, 1)

// 16 bytes before each block of the memory arena.
struct MemoryControlBlock {
    uint8_t type;    // 'M', or 'Z' for the last block
    uint16_t owner;  // the PSP of the owner, 0 for a free block
    uint16_t size;   // paragraphs after this one
    uint8_t reserved[3];
    char name[8];  // the owner's program name, from DOS 4 on
};

// A file control block (the normal one, without the extended header).
struct FileControlBlock {
    uint8_t drive;  // 0 the default, 1 A:, ...
    char name[8];
    char extension[3];
    uint16_t currentBlock;
    uint16_t recordSize;
    uint32_t fileSize;
    uint16_t date, time;
    uint8_t reserved[8];
    uint8_t currentRecord;
    uint32_t randomRecord;
};

// The 256 bytes before a program.
struct ProgramSegmentPrefix {
    uint8_t int20[2];     // INT 20h: a near jump to 0 ends the program
    uint16_t topSegment;  // the first paragraph after the program's memory
    uint8_t reserved1;
    uint8_t farCallDos[5];
    uint32_t terminateVector, breakVector, errorVector;  // 22h-24h at the start
    uint16_t parentPsp;
    uint8_t handles[20];  // the job file table: an SFT index a handle, FFh closed
    uint16_t environment;
    uint32_t savedStack;
    uint16_t handleCount;
    uint32_t handleTable;  // far pointer to the handles (PSP:0018h)
    uint32_t previousPsp;
    uint8_t reserved2[20];
    uint8_t dosCall[3];  // INT 21h, RETF
    uint8_t reserved3[9];
    uint8_t fcb1[16];
    uint8_t fcb2[20];
    uint8_t tailLength;
    char tail[127];  // the command tail, ending in CR
};

// The disk transfer area as find first and find next fill it.
struct FindTransferArea {
    uint8_t search[21];  // the search's own state
    uint8_t attribute;
    uint16_t time, date;
    uint32_t size;
    char name[13];  // NAME.EXT and a 0
};

#pragma pack(pop)

static_assert(sizeof(MemoryControlBlock) == 16);
static_assert(offsetof(MemoryControlBlock, owner) == 1 && offsetof(MemoryControlBlock, size) == 3 &&
              offsetof(MemoryControlBlock, name) == 8);
static_assert(sizeof(FileControlBlock) == 37);
static_assert(offsetof(FileControlBlock, extension) == 9 &&
              offsetof(FileControlBlock, fileSize) == 0x10);
static_assert(offsetof(FileControlBlock, currentRecord) == 0x20 &&
              offsetof(FileControlBlock, randomRecord) == 0x21);
static_assert(sizeof(ProgramSegmentPrefix) == 256);
static_assert(offsetof(ProgramSegmentPrefix, topSegment) == 0x02 &&
              offsetof(ProgramSegmentPrefix, terminateVector) == 0x0a);
static_assert(offsetof(ProgramSegmentPrefix, parentPsp) == 0x16 &&
              offsetof(ProgramSegmentPrefix, handles) == 0x18);
static_assert(offsetof(ProgramSegmentPrefix, environment) == 0x2c &&
              offsetof(ProgramSegmentPrefix, handleCount) == 0x32);
static_assert(offsetof(ProgramSegmentPrefix, handleTable) == 0x34 &&
              offsetof(ProgramSegmentPrefix, previousPsp) == 0x38);
static_assert(offsetof(ProgramSegmentPrefix, dosCall) == 0x50 &&
              offsetof(ProgramSegmentPrefix, fcb1) == 0x5c);
static_assert(offsetof(ProgramSegmentPrefix, fcb2) == 0x6c &&
              offsetof(ProgramSegmentPrefix, tailLength) == 0x80);
static_assert(offsetof(ProgramSegmentPrefix, tail) == 0x81);
static_assert(sizeof(FindTransferArea) == 43);
static_assert(offsetof(FindTransferArea, attribute) == 0x15 &&
              offsetof(FindTransferArea, time) == 0x16);
static_assert(offsetof(FindTransferArea, date) == 0x18 && offsetof(FindTransferArea, size) == 0x1a);
static_assert(offsetof(FindTransferArea, name) == 0x1e);

}  // namespace platform::dos
