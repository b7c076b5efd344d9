// The window front-end: the machine's screen in an SDL2 window, its keys from the
// keyboard, its speaker through SDL audio. Used from the main thread only, except
// wakeWindow.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/render.h"
#include "platform/pc/machine.h"

namespace platform::host {

// What the window module calls in the program that loads it. The module is built
// apart and links nothing of the machine's: the loader hands it this table when it
// opens the window, with the WindowSetup.
struct WindowCalls {
    pc::MachineBlock& (*machine)() = nullptr;
    bool (*keyboardPut)(uint16_t keyWord) = nullptr;
    uint16_t (*keyWordForChar)(uint8_t ch) = nullptr;
    uint8_t (*unicodeToCp437)(char32_t cp) = nullptr;
    void (*requestShutdown)(int exitCode) = nullptr;
    // pc::endAfterShutdownGrace: ends the process once an orderly end takes too long.
    void (*endAfterShutdownGrace)(int64_t& seenAt) = nullptr;
    int64_t (*monotonicNanos)() = nullptr;
    void (*renderFrame)(const pc::MachineBlock& m, Frame& frame) = nullptr;
    bool (*savePng)(const Frame& frame, const std::string& path, std::string& why) = nullptr;
    void (*drawBanner)(Frame& frame, const std::string& text) = nullptr;
    // pc::waitForFrameChange: sleeps until a program on the machine changes the screen.
    void (*waitForFrameChange)(uint32_t seen, int64_t timeoutNs) = nullptr;
};

struct WindowSetup {
    std::string title;       // also the name its messages begin with
    std::string shotPrefix;  // F12 saves PREFIX-001.png, PREFIX-002.png, ...
    std::string shotsDir;    // into this folder; empty: the current one
    int scale = 0;           // 0: fits the screen
    // Whole multiples of the picture only, instead of sharp scaling to any size.
    bool integerScaling = false;
};

// Opens the window before the program starts; false with the reason in error when
// no display can be opened (SDL's invisible drivers count as none).
bool openWindow(const WindowSetup& setup, std::string& error);
// Plays the machine's speaker; a machine without an audio device goes on silently.
void startSound();
// Shows the machine until the process ends: the program thread's halt ends it, or,
// 5 s after an orderly end was asked for, the loop itself.
[[noreturn]] void runWindowLoop();
// Wakes the event loop from another thread (a signal arrived).
void wakeWindow();

// The key word of a command key from its SDL scancode and modifiers, 0 for keys
// that type text or mean nothing to the program.
uint16_t commandKeyWord(int scancode, unsigned modifiers);

}  // namespace platform::host
