// INT 21h: the DOS services of a program on the CPU, one line a service; the
// services themselves by area: console.cpp, files.cpp, memory.cpp, process.cpp,
// time.cpp.
#include <cstdio>

#include "platform/guest/guest.h"

namespace platform::dos {

using namespace regs;

void DosMachine::int21() {
    // One line a service; the bodies are grouped by area (console, files, memory,
    // process, time).
    // clang-format off
    switch (cpu_->high(AX)) {
        case 0x00: return terminate();            // end the program
        case 0x01: return readKey();              // read a key (01h echoes it)
        case 0x02: return writeCharacter();       // write a character
        case 0x06: return directConsole();        // direct console input or output
        case 0x07: return readKey();              // read a key (01h echoes it)
        case 0x08: return readKey();              // read a key (01h echoes it)
        case 0x09: return writeText();            // write a text up to "$"
        case 0x0a: return bufferedInput();        // buffered keyboard input
        case 0x0b: return inputStatus();          // is a key there
        case 0x0c: return flushAndRead();         // empty the keyboard buffer, then read
        case 0x0e: return selectDrive();          // select the default drive
        case 0x0f: return fcbService();           // the FCB services: not served
        case 0x10: return fcbService();           // the FCB services: not served
        case 0x11: return fcbService();           // the FCB services: not served
        case 0x12: return fcbService();           // the FCB services: not served
        case 0x13: return fcbService();           // the FCB services: not served
        case 0x14: return fcbService();           // the FCB services: not served
        case 0x15: return fcbService();           // the FCB services: not served
        case 0x16: return fcbService();           // the FCB services: not served
        case 0x17: return fcbService();           // the FCB services: not served
        case 0x19: return currentDrive();         // the default drive
        case 0x1a: return setTransferArea();      // set the disk transfer area
        case 0x21: return fcbService();           // the FCB services: not served
        case 0x22: return fcbService();           // the FCB services: not served
        case 0x23: return fcbService();           // the FCB services: not served
        case 0x25: return setVector();            // set an interrupt vector
        case 0x27: return fcbService();           // the FCB services: not served
        case 0x28: return fcbService();           // the FCB services: not served
        case 0x29: return parseFileName();        // parse a file name into an FCB
        case 0x2a: return getDate();              // the date
        case 0x2c: return timeOfDay();            // the time
        case 0x2f: return getTransferArea();      // the disk transfer area
        case 0x30: return dosVersion();           // the DOS version
        case 0x33: return breakAndBoot();         // Ctrl-Break checking, boot drive, version
        case 0x35: return getVector();            // an interrupt vector
        case 0x36: return diskFree();             // free disk space
        case 0x38: return countryInfo();          // country information
        case 0x39: return makeDirectory();        // make a directory
        case 0x3a: return removeDirectory();      // remove a directory
        case 0x3b: return changeDirectory();      // change the directory
        case 0x3c: return createOrOpen();         // create (3Ch) or open (3Dh) a file
        case 0x3d: return createOrOpen();         // create (3Ch) or open (3Dh) a file
        case 0x3e: return closeHandle();          // close a handle
        case 0x3f: return readOrWrite();          // read (3Fh) or write (40h) a handle
        case 0x40: return readOrWrite();          // read (3Fh) or write (40h) a handle
        case 0x41: return removeFile();           // delete a file
        case 0x42: return seek();                 // move the file pointer
        case 0x43: return attributes();           // a file's attributes
        case 0x44: return ioctl();                // device information (IOCTL)
        case 0x47: return currentDirectory();     // the current directory
        case 0x48: return allocate();             // allocate memory
        case 0x49: return freeMemory();           // free memory
        case 0x4a: return resizeMemory();         // resize a memory block
        case 0x4b: return exec();                 // load and run a program
        case 0x4c: return exitWithCode();         // end with a return code
        case 0x4d: return childReturnCode();      // the return code of the child
        case 0x4e: return findFile();             // find the first (4Eh) or next (4Fh) file
        case 0x4f: return findFile();             // find the first (4Eh) or next (4Fh) file
        case 0x50: return setPsp();               // set the current PSP
        case 0x51: return getPsp();               // the current PSP (51h, 62h)
        case 0x56: return renameEntry();          // rename a file
        case 0x57: return fileDateTime();         // a file's date and time
        case 0x58: return allocationStrategy();   // allocation strategy, upper memory link
        case 0x59: return extendedError();        // extended error information
        case 0x62: return getPsp();               // the current PSP (51h, 62h)
        default: return notServed();
    }
    // clang-format on
}

// A function DOS 5 has and koven does not serve: the call was listed on entry; said
// once that it is not served.
void DosMachine::notServed() {
    cpu::Cpu& c = *cpu_;
    const uint8_t ah = c.high(AX);
    // The call itself was listed on entry; say once that it is not served.
    if (options_.trace && traced_.insert(0x1000000u | ah).second)
        std::fprintf(stderr, "%s: %s: int 21h function %02Xh is not served\n",
                     options_.reporter.c_str(), name_.c_str(), ah);
    fail(kInvalidFunction);
    return;
}

}  // namespace platform::dos
