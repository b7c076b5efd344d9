// The DOS error numbers: what the DOS services answer in AX with the carry set, and
// the run-time library's I/O error numbers, which end a program as its exit code.
// One list for the file layer, the program loader and the services of DOS programs.
#pragma once

namespace platform::dos {

constexpr int kInvalidFunction = 1;
constexpr int kFileNotFound = 2;
constexpr int kPathNotFound = 3;
constexpr int kTooManyFiles = 4;
constexpr int kAccessDenied = 5;
constexpr int kInvalidHandle = 6;
constexpr int kArenaTrashed = 7;  // a control block broken: the chain does not end
constexpr int kNotEnoughMemory = 8;
constexpr int kBadBlock = 9;
constexpr int kBadFormat = 11;
constexpr int kInvalidDrive = 15;
constexpr int kNoMoreFiles = 18;
constexpr int kSeekError = 25;

// The run-time library's own.
constexpr int kReadError = 100;  // read past the end, or a read error
constexpr int kWriteError = 101;
constexpr int kFileNotOpen = 103;

}  // namespace platform::dos
