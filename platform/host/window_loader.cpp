// The window front-end lives in a module of its own (libkoven-window.so beside the
// programs, or in their library folder when installed), loaded only when a program
// opens its window: SDL and the fifty libraries it pulls in cost a child program
// some 12 ms at every start, and the combat viewer starts once per engagement.
#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "platform/host/modules.h"
#include "platform/host/render.h"
#include "platform/host/window.h"
#include "platform/pc/charrom.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/runstate.h"
#include "platform/pc/timer.h"

namespace platform::host {

namespace {

constexpr const char* kModuleName = "libkoven-window.so";

using OpenFn = bool (*)(const WindowSetup&, const WindowCalls&, std::string&);
using VoidFn = void (*)();

OpenFn openFn = nullptr;
VoidFn startSoundFn = nullptr;
VoidFn runFn = nullptr;
VoidFn wakeFn = nullptr;

// What the module calls back; it links nothing of the machine's itself.
WindowCalls callsIntoTheProgram() {
    WindowCalls c;
    c.machine = &pc::machine;
    c.keyboardPut = &pc::keyboardPut;
    c.keyWordForChar = &pc::keyWordForChar;
    c.unicodeToCp437 = &pc::unicodeToCp437;
    c.requestShutdown = &pc::requestShutdown;
    c.endAfterShutdownGrace = [](int64_t& seenAt) { pc::endAfterShutdownGrace(seenAt); };
    c.monotonicNanos = &pc::monotonicNanos;
    c.renderFrame = &renderFrame;
    c.savePng = &savePng;
    c.drawBanner = &drawBanner;
    c.waitForFrameChange = &pc::waitForFrameChange;
    return c;
}

bool loadWindowModule(std::string& error) {
    if (openFn) return true;
    std::string path;
    void* module = loadModule(kModuleName, "the window module", path, error);
    if (!module) return false;
    openFn = reinterpret_cast<OpenFn>(dlsym(module, "kovenWindowOpen"));
    startSoundFn = reinterpret_cast<VoidFn>(dlsym(module, "kovenWindowStartSound"));
    runFn = reinterpret_cast<VoidFn>(dlsym(module, "kovenWindowRun"));
    wakeFn = reinterpret_cast<VoidFn>(dlsym(module, "kovenWindowWake"));
    if (!openFn || !startSoundFn || !runFn || !wakeFn) {
        openFn = nullptr;
        error = "the window module " + path + " lacks its entry points";
        return false;
    }
    return true;
}

}  // namespace

bool openWindow(const WindowSetup& setup, std::string& error) {
    // Without a display to name there is nothing to try (and the video library's
    // attempts would only print their own complaints).
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland) && !std::getenv("SDL_VIDEODRIVER")) {
        error = "no display can be opened: neither DISPLAY nor WAYLAND_DISPLAY is set";
        return false;
    }
    if (!loadWindowModule(error)) return false;
    return openFn(setup, callsIntoTheProgram(), error);
}

void startSound() {
    if (startSoundFn) startSoundFn();
}

void runWindowLoop() {
    runFn();
    std::abort();  // the loop never returns
}

void wakeWindow() {
    if (wakeFn) wakeFn();
}

}  // namespace platform::host
