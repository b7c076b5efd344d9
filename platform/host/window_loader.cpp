// The window front-end lives in a module of its own (libkoven-window.so beside the
// programs), loaded only when a program opens its window: SDL and the fifty
// libraries it pulls in cost a child program some 12 ms at every start, and the
// combat viewer starts once per engagement.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/dos/process.h"
#include "platform/host/render.h"
#include "platform/host/window.h"
#include "platform/pc/charrom.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/runstate.h"
#include "platform/pc/timer.h"

namespace platform::host {

namespace {

using OpenFn = bool (*)(const std::string&, int, std::string&);
using VoidFn = void (*)();

OpenFn openFn = nullptr;
VoidFn startSoundFn = nullptr;
VoidFn runFn = nullptr;
VoidFn wakeFn = nullptr;

// The module calls back into the program for these; keep them linked in.
[[maybe_unused]] volatile const void* const moduleNeeds[] = {
    reinterpret_cast<const void*>(&pc::keyboardPut),
    reinterpret_cast<const void*>(&pc::keyWordForChar),
    reinterpret_cast<const void*>(&pc::unicodeToCp437),
    reinterpret_cast<const void*>(&pc::machine),
    reinterpret_cast<const void*>(&pc::requestShutdown),
    reinterpret_cast<const void*>(&pc::shutdownRequested),
    reinterpret_cast<const void*>(&pc::requestedExitCode),
    reinterpret_cast<const void*>(&pc::monotonicNanos),
    reinterpret_cast<const void*>(&renderFrame),
    reinterpret_cast<const void*>(&savePng),
};

bool loadModule(std::string& error) {
    if (openFn) return true;
    // Beside the program, or, for a copy of a program (the viewer installed in a game
    // directory as vcr.exe), in the folder the programs were built into.
    std::string path = dos::ownFolder() + "/libkoven-window.so";
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        std::string firstError = dlerror();
        path = std::string(KOVEN_PROGRAM_DIR) + "/libkoven-window.so";
        module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            error = "the window module could not be loaded: " + firstError;
            return false;
        }
    }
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

bool openWindow(const std::string& title, int scale, std::string& error) {
    // Without a display to name there is nothing to try (and the video library's
    // attempts would only print their own complaints).
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((!x11 || !*x11) && (!wayland || !*wayland) && !std::getenv("SDL_VIDEODRIVER")) {
        error = "no display can be opened: neither DISPLAY nor WAYLAND_DISPLAY is set";
        return false;
    }
    if (!loadModule(error)) return false;
    return openFn(title, scale, error);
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
