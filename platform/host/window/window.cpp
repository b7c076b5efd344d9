#include "platform/host/window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <thread>

#include "platform/host/render.h"
#include "platform/pc/cp437.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"

namespace platform::host {

namespace {

constexpr int kBaseWidth = 640, kBaseHeight = 480;
// The smallest window that still shows the picture legibly (half size).
constexpr int kMinWidth = kBaseWidth / 2, kMinHeight = kBaseHeight / 2;
// How long a line of the window's own (where a screenshot went) stays over the picture.
constexpr int64_t kBannerNs = 3000000000;

WindowCalls program;  // what the module calls in the program that loaded it
SDL_Window* window = nullptr;
SDL_Renderer* renderer = nullptr;
SDL_Texture* texture = nullptr;
int textureWidth = 0, textureHeight = 0;
Uint32 wakeEvent = 0;
std::string programName;
std::string shotPrefix;
std::string shotsDir;  // empty: the current directory
std::string banner;
int64_t bannerUntil = 0;
bool bannerChanged = false;  // the picture must be drawn again, with it or without
std::bitset<SDL_NUM_SCANCODES> held;
Frame frame;

bool integerScaling = false;
// Without a window manager nobody honours a full-screen request: SDL then believes the
// window has the desktop's size while it keeps its own, and the picture lands off
// centre. There we cover the desktop ourselves.
bool haveWindowManager = true;
bool coveringDesktop = false;
SDL_Rect windowedPlace{};

// The picture's place in the window: 4:3 in any mode, centred, the rest the overscan
// colour. Whole multiples of 640 x 480 in integer scaling, when they fit; otherwise
// as large as fits.
SDL_Rect pictureRect() {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    int k = std::min(w / kBaseWidth, h / kBaseHeight);
    int pw, ph;
    if (integerScaling && k >= 1) {
        pw = kBaseWidth * k;
        ph = kBaseHeight * k;
    } else if (w * 3 <= h * 4) {
        pw = w;
        ph = w * 3 / 4;
    } else {
        ph = h;
        pw = h * 4 / 3;
    }
    return SDL_Rect{(w - pw) / 2, (h - ph) / 2, std::max(pw, 1), std::max(ph, 1)};
}

// Render targets between the frame and the window, kept while their size holds.
struct Stage {
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;
};
Stage stages[8];

SDL_Texture* stageTexture(int index, int w, int h) {
    Stage& s = stages[index];
    if (s.texture && s.width == w && s.height == h) return s.texture;
    if (s.texture) SDL_DestroyTexture(s.texture);
    s.texture =
        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
    s.width = w;
    s.height = h;
    return s.texture;
}

// Draws the frame into dst. Enlarging goes to the next whole multiple with
// nearest-neighbour pixels, then down to the picture with linear filtering: edges stay
// sharp and every source pixel keeps its width to within one screen pixel. Shrinking
// halves with linear filtering (an exact average of 2 x 2 pixels) until less than
// half is left, so that no row or column of a glyph is skipped.
void drawScaled(const SDL_Rect& dst) {
    int mx = std::max(1, (dst.w + textureWidth - 1) / textureWidth);
    int my = std::max(1, (dst.h + textureHeight - 1) / textureHeight);
    bool exact = dst.w == textureWidth * mx && dst.h == textureHeight * my;
    if (integerScaling && dst.w >= textureWidth && dst.h >= textureHeight) exact = true;
    if (exact || !SDL_RenderTargetSupported(renderer)) {
        SDL_SetTextureScaleMode(texture, exact ? SDL_ScaleModeNearest : SDL_ScaleModeLinear);
        SDL_RenderCopy(renderer, texture, nullptr, &dst);
        return;
    }
    SDL_Texture* current = texture;
    int cw = textureWidth, ch = textureHeight;
    int next = 0;
    if (mx > 1 || my > 1) {
        SDL_Texture* up = stageTexture(next++, cw * mx, ch * my);
        if (up && SDL_SetRenderTarget(renderer, up) == 0) {
            SDL_SetTextureScaleMode(current, SDL_ScaleModeNearest);
            SDL_RenderCopy(renderer, current, nullptr, nullptr);
            current = up;
            cw *= mx;
            ch *= my;
        }
    }
    while ((cw >= 2 * dst.w || ch >= 2 * dst.h) && next < int(std::size(stages))) {
        int nw = cw >= 2 * dst.w ? cw / 2 : cw;
        int nh = ch >= 2 * dst.h ? ch / 2 : ch;
        SDL_Texture* half = stageTexture(next++, nw, nh);
        if (!half || SDL_SetRenderTarget(renderer, half) != 0) break;
        SDL_SetTextureScaleMode(current, SDL_ScaleModeLinear);
        SDL_RenderCopy(renderer, current, nullptr, nullptr);
        current = half;
        cw = nw;
        ch = nh;
    }
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_SetTextureScaleMode(current, SDL_ScaleModeLinear);
    SDL_RenderCopy(renderer, current, nullptr, &dst);
}

void draw() {
    program.renderFrame(program.machine(), frame);
    if (!texture || textureWidth != frame.width || textureHeight != frame.height) {
        if (texture) SDL_DestroyTexture(texture);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    frame.width, frame.height);
        textureWidth = frame.width;
        textureHeight = frame.height;
        // Every frame tries again; the failure is said once for each size.
        static int failedWidth = 0, failedHeight = 0;
        if (!texture && (failedWidth != frame.width || failedHeight != frame.height))
            std::fprintf(stderr,
                         "%s: the window cannot show the picture (no texture of %d x %d: %s)\n",
                         programName.c_str(), frame.width, frame.height, SDL_GetError());
        failedWidth = texture ? 0 : frame.width;
        failedHeight = texture ? 0 : frame.height;
    }
    if (!texture) return;
    if (!banner.empty() && program.monotonicNanos() < bannerUntil)
        program.drawBanner(frame, banner);
    SDL_UpdateTexture(texture, nullptr, frame.pixels.data(), frame.width * 4);
    SDL_SetRenderTarget(renderer, nullptr);
    SDL_SetRenderDrawColor(renderer, Uint8(frame.overscan >> 16), Uint8(frame.overscan >> 8),
                           Uint8(frame.overscan), 255);
    SDL_RenderClear(renderer);
    drawScaled(pictureRect());
    SDL_RenderPresent(renderer);
}

// An EWMH window manager names its check window on the root window and on itself.
bool windowManagerRuns() {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return true;
    if (info.subsystem != SDL_SYSWM_X11) return true;  // Wayland always has a compositor
    Display* d = info.info.x11.display;
    Atom check = XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False);
    auto checkWindowOf = [&](::Window w) -> ::Window {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        ::Window found = 0;
        if (XGetWindowProperty(d, w, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after,
                               &data) == Success &&
            data && type == XA_WINDOW && format == 32 && count == 1)
            found = *reinterpret_cast<::Window*>(data);
        if (data) XFree(data);
        return found;
    };
    ::Window wm = checkWindowOf(DefaultRootWindow(d));
    if (wm == 0) return false;
    // A manager that has ended leaves its property behind, naming a window that is gone.
    auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    bool alive = checkWindowOf(wm) == wm;
    XSync(d, False);
    XSetErrorHandler(previous);
    return alive;
}

void toggleFullScreen() {
    if (haveWindowManager) {
        bool full = SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP;
        SDL_SetWindowFullscreen(window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
        return;
    }
    if (coveringDesktop) {
        SDL_SetWindowSize(window, windowedPlace.w, windowedPlace.h);
        SDL_SetWindowPosition(window, windowedPlace.x, windowedPlace.y);
        coveringDesktop = false;
        return;
    }
    SDL_Rect desktop;
    int display = SDL_GetWindowDisplayIndex(window);
    if (SDL_GetDisplayBounds(display < 0 ? 0 : display, &desktop) != 0) return;
    SDL_GetWindowPosition(window, &windowedPlace.x, &windowedPlace.y);
    SDL_GetWindowSize(window, &windowedPlace.w, &windowedPlace.h);
    SDL_SetWindowPosition(window, desktop.x, desktop.y);
    SDL_SetWindowSize(window, desktop.w, desktop.h);
    coveringDesktop = true;
}

std::string threeDigits(int n) {
    char digits[8];
    std::snprintf(digits, sizeof digits, "%03d", n);
    return digits;
}

// Said on standard error and, for a moment, over the picture: a player in front of
// the window sees no terminal.
void tellPlayer(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", programName.c_str(), text.c_str());
    banner = text;
    if (!banner.empty()) banner[0] = char(std::toupper(uint8_t(banner[0])));
    bannerUntil = program.monotonicNanos() + kBannerNs;
    bannerChanged = true;
}

void saveScreenshot() {
    Frame shot;
    program.renderFrame(program.machine(), shot);
    std::error_code ec;
    const std::filesystem::path folder =
        shotsDir.empty() ? std::filesystem::current_path(ec) : std::filesystem::path(shotsDir);
    for (int n = 1; n <= 999; ++n) {
        const std::string where = (folder / (shotPrefix + "-" + threeDigits(n) + ".png")).string();
        if (access(where.c_str(), F_OK) == 0) continue;
        std::string why;
        if (program.savePng(shot, where, why))
            tellPlayer("screenshot saved to " + where);
        else
            tellPlayer("cannot save a screenshot to " + where + ": " + why);
        return;
    }
    tellPlayer("no free screenshot name (" + shotPrefix + "-001.png to " + shotPrefix +
               "-999.png) in " + folder.string());
}

// Without a window manager nothing holds the window to its minimum size: it does so
// itself, with a manager or without.
void keepMinimumSize() {
    if (coveringDesktop) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    if (w < kMinWidth || h < kMinHeight)
        SDL_SetWindowSize(window, std::max(w, kMinWidth), std::max(h, kMinHeight));
}

void typeText(const char* text) {
    const std::string_view s(text);
    for (size_t i = 0; i < s.size();) {
        uint8_t ch = program.unicodeToCp437(pc::decodeUtf8(s, i));
        if (ch >= 0x20) program.keyboardPut(program.keyWordForChar(ch));
    }
}

void handleKeyDown(const SDL_KeyboardEvent& key) {
    SDL_Scancode sc = key.keysym.scancode;
    if (sc < 0 || sc >= SDL_NUM_SCANCODES) return;
    if (key.repeat) {
        // A key held across a focus change was released then; its repeats are stale.
        if (!held[size_t(sc)]) return;
    } else {
        held.set(size_t(sc));
    }
    bool alt = key.keysym.mod & KMOD_ALT;
    if (alt && (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER)) {
        if (!key.repeat) toggleFullScreen();
        return;
    }
    if (sc == SDL_SCANCODE_F12) {
        if (!key.repeat) saveScreenshot();
        return;
    }
    if (uint16_t w = commandKeyWord(sc, key.keysym.mod)) program.keyboardPut(w);
}

void handle(const SDL_Event& ev, bool& dirty) {
    switch (ev.type) {
        case SDL_QUIT:
            program.requestShutdown(0);
            break;
        case SDL_KEYDOWN:
            handleKeyDown(ev.key);
            break;
        case SDL_KEYUP:
            if (ev.key.keysym.scancode >= 0 && ev.key.keysym.scancode < SDL_NUM_SCANCODES)
                held.reset(size_t(ev.key.keysym.scancode));
            break;
        case SDL_TEXTINPUT:
            typeText(ev.text.text);
            break;
        case SDL_WINDOWEVENT:
            switch (ev.window.event) {
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    held.reset();
                    break;
                case SDL_WINDOWEVENT_CLOSE:
                    program.requestShutdown(0);
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    keepMinimumSize();
                    dirty = true;
                    break;
                default:
                    dirty = true;  // exposed, resized, moved to another screen, ...
                    break;
            }
            break;
        default:
            break;
    }
}

// The speaker: a quiet, band-limited square wave (PolyBLEP edges), eased in and out
// so that switching it makes no clicks.
struct Voice {
    double phase = 0;
    float gain = 0;
    uint32_t beepsSeen = 0;
    int beepSamples = 0;
    int rate = 48000;
};
Voice voice;
constexpr float kVolume = 0.08f;
constexpr uint32_t kBeepHz = 880;

double polyBlep(double t, double dt) {
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1;
    }
    if (t > 1 - dt) {
        t = (t - 1) / dt;
        return t * t + t + t + 1;
    }
    return 0;
}

void audioCallback(void*, Uint8* stream, int len) {
    auto* out = reinterpret_cast<float*>(stream);
    int n = len / int(sizeof(float));
    pc::SpeakerState& sp = program.machine().speaker;
    uint32_t beeps = sp.beepRequests.load(std::memory_order_relaxed);
    if (beeps != voice.beepsSeen) {
        voice.beepsSeen = beeps;
        voice.beepSamples = voice.rate / 20;  // 50 ms
    }
    bool on = sp.on.load(std::memory_order_acquire) != 0;
    uint32_t hz = sp.hz.load(std::memory_order_relaxed);
    if (voice.beepSamples > 0) {
        on = true;
        hz = kBeepHz;
    }
    // Tones the ear cannot hear, or that alias, stay silent.
    if (hz < 20 || hz > uint32_t(voice.rate / 4)) on = false;
    double dt = on ? double(hz) / voice.rate : 0;
    float target = on ? kVolume : 0.0f;
    float step = 1.0f / 240.0f * kVolume;
    for (int i = 0; i < n; ++i) {
        if (voice.gain < target)
            voice.gain = std::min(target, voice.gain + step);
        else if (voice.gain > target)
            voice.gain = std::max(target, voice.gain - step);
        float s = 0;
        if (voice.gain > 0 && dt > 0) {
            double t = voice.phase;
            double v =
                (t < 0.5 ? 1.0 : -1.0) + polyBlep(t, dt) - polyBlep(std::fmod(t + 0.5, 1.0), dt);
            s = float(v) * voice.gain;
            voice.phase += dt;
            if (voice.phase >= 1) voice.phase -= 1;
        }
        out[i] = s;
    }
    if (voice.beepSamples > 0) voice.beepSamples = std::max(0, voice.beepSamples - n);
}

}  // namespace

uint16_t commandKeyWord(int scancode, unsigned modifiers) {
    switch (scancode) {
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER:
            return pc::key::kEnter;
        case SDL_SCANCODE_ESCAPE:
            return pc::key::kEsc;
        case SDL_SCANCODE_TAB:
            return (modifiers & KMOD_SHIFT) ? pc::key::kShiftTab : pc::key::kTab;
        case SDL_SCANCODE_BACKSPACE:
            return pc::key::kBackspace;
        case SDL_SCANCODE_HOME:
            return pc::key::kHome;
        case SDL_SCANCODE_UP:
            return pc::key::kUp;
        case SDL_SCANCODE_PAGEUP:
            return pc::key::kPgUp;
        case SDL_SCANCODE_LEFT:
            return pc::key::kLeft;
        case SDL_SCANCODE_RIGHT:
            return pc::key::kRight;
        case SDL_SCANCODE_END:
            return pc::key::kEnd;
        case SDL_SCANCODE_DOWN:
            return pc::key::kDown;
        case SDL_SCANCODE_PAGEDOWN:
            return pc::key::kPgDn;
        case SDL_SCANCODE_INSERT:
            return pc::key::kIns;
        case SDL_SCANCODE_DELETE:
            return pc::key::kDel;
        default:
            break;
    }
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10)
        return pc::key::function(1 + (scancode - SDL_SCANCODE_F1));
    // The keypad's navigation keys, when Num Lock leaves them that (digits come as text).
    if (!(modifiers & KMOD_NUM)) {
        switch (scancode) {
            case SDL_SCANCODE_KP_7:
                return pc::key::kHome;
            case SDL_SCANCODE_KP_8:
                return pc::key::kUp;
            case SDL_SCANCODE_KP_9:
                return pc::key::kPgUp;
            case SDL_SCANCODE_KP_4:
                return pc::key::kLeft;
            case SDL_SCANCODE_KP_6:
                return pc::key::kRight;
            case SDL_SCANCODE_KP_1:
                return pc::key::kEnd;
            case SDL_SCANCODE_KP_2:
                return pc::key::kDown;
            case SDL_SCANCODE_KP_3:
                return pc::key::kPgDn;
            case SDL_SCANCODE_KP_0:
                return pc::key::kIns;
            case SDL_SCANCODE_KP_PERIOD:
                return pc::key::kDel;
            default:
                break;
        }
    }
    return 0;
}

namespace {

// Starts SDL's video on the display servers the environment names: another's failure
// prints its own complaint (a missing XDG_RUNTIME_DIR), and a failure must name the
// display. SDL's fall-back drivers show nothing: for a user that is no display.
bool startVideo(std::string& error) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    bool haveX11 = x11 && *x11, haveWayland = wayland && *wayland;
    // A Wayland display is found by a relative name only inside XDG_RUNTIME_DIR.
    const char* runtimeDir = std::getenv("XDG_RUNTIME_DIR");
    if (haveWayland && wayland[0] != '/' && !(runtimeDir && *runtimeDir)) haveWayland = false;
    if (!std::getenv("SDL_VIDEODRIVER") && (haveX11 || haveWayland))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, haveX11 && haveWayland ? "x11,wayland"
                                          : haveX11              ? "x11"
                                                                 : "wayland");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::string names;
        if (haveX11) names = std::string("the display ") + x11;
        if (haveWayland)
            names += (names.empty() ? "the Wayland display " : " or the Wayland display ") +
                     std::string(wayland);
        error = (names.empty() ? std::string("no display") : names) + " could not be opened (" +
                SDL_GetError() + ")";
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "offscreen") == 0 ||
        std::strcmp(driver, "dummy") == 0) {
        error = std::string("no display can be opened: only the invisible video driver \"") +
                (driver ? driver : "none") + "\" is available";
        SDL_Quit();
        return false;
    }
    return true;
}

// The largest whole multiple that fits the desktop, with room for the window's frame
// and title bar; a scale asked for beyond it would put the window off the screen.
int fittingScale(int scale) {
    SDL_Rect usable;
    int fits = 0;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
        fits = std::max(1, std::min(usable.w / kBaseWidth, (usable.h - 48) / kBaseHeight));
    if (scale <= 0) return fits > 0 ? fits : 1;
    if (fits > 0 && scale > fits) {
        std::fprintf(stderr,
                     "%s: a window of scale %d (%d x %d) does not fit the desktop (%d x %d); "
                     "it opens at scale %d\n",
                     programName.c_str(), scale, kBaseWidth * scale, kBaseHeight * scale, usable.w,
                     usable.h, fits);
        return fits;
    }
    return scale;
}

}  // namespace

bool openWindow(const WindowSetup& setup, const WindowCalls& calls, std::string& error) {
    program = calls;
    const std::string& title = setup.title;
    programName = setup.title;
    shotPrefix = setup.shotPrefix;
    shotsDir = setup.shotsDir;
    integerScaling = setup.integerScaling;
    // Our own handlers take SIGINT and SIGTERM and end the program in order.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    if (!startVideo(error)) return false;
    const int scale = fittingScale(setup.scale);
    window = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                              kBaseWidth * scale, kBaseHeight * scale,
                              SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
    if (!window) {
        error = std::string("the window could not be made (") + SDL_GetError() + ")";
        SDL_Quit();
        return false;
    }
    renderer = SDL_CreateRenderer(window, -1, 0);
    if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        error = std::string("the window cannot be drawn (") + SDL_GetError() + ")";
        SDL_DestroyWindow(window);
        SDL_Quit();
        return false;
    }
    // Set up before the window shows: setting the minimum size resizes the window to
    // the size SDL last knew, which would undo a resize the user made meanwhile.
    SDL_SetWindowMinimumSize(window, kMinWidth, kMinHeight);
    haveWindowManager = windowManagerRuns();
    SDL_ShowWindow(window);
    wakeEvent = SDL_RegisterEvents(1);
    SDL_StartTextInput();
    return true;
}

// The sound library of a machine without a sound card reports each device it tries
// on standard error; a machine without audio goes on silently instead.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsa() {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    // The video library loads the sound library only later, by name: load it first
    // (the same copy then serves it) so that its handler is set before it speaks.
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_GLOBAL);
    void* where = alsa ? alsa : RTLD_DEFAULT;
    if (auto set = reinterpret_cast<SetHandler>(dlsym(where, "snd_lib_error_set_handler")))
        set(quietAlsa);
}

void startSound() {
    silenceAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    SDL_AudioSpec want{}, have{};
    want.freq = 48000;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = audioCallback;
    voice.beepsSeen = program.machine().speaker.beepRequests.load();
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (dev == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    voice.rate = have.freq > 0 ? have.freq : 48000;
    SDL_PauseAudioDevice(dev, 0);
}

void wakeWindow() {
    SDL_Event ev{};
    ev.type = wakeEvent ? wakeEvent : Uint32(SDL_USEREVENT);
    SDL_PushEvent(&ev);
}

// Wakes the window loop when a program changes the screen, at most once a frame
// time, so that the loop sleeps for as long as nothing changes.
void watchFrames() {
    constexpr int64_t kFrameNs = 16'000'000;
    uint32_t seen = program.machine().frameGeneration.load();
    for (;;) {
        program.waitForFrameChange(seen, 1'000'000'000);
        const uint32_t now = program.machine().frameGeneration.load();
        if (now == seen) continue;
        seen = now;
        wakeWindow();
        const timespec pause{0, kFrameNs};
        nanosleep(&pause, nullptr);
    }
}

// How long the loop may sleep: until the banner goes, else a while (the end's grace
// period is looked at then too; events and screen changes wake it at once).
int eventWaitMs() {
    constexpr int64_t kIdleMs = 500;
    if (bannerUntil == 0) return int(kIdleMs);
    const int64_t left = (bannerUntil - program.monotonicNanos()) / 1'000'000 + 1;
    return int(std::clamp<int64_t>(left, 1, kIdleMs));
}

void runWindowLoop() {
    uint32_t shown = 0;
    bool dirty = true;
    int64_t shutdownAt = 0;
    program.machine().frameShown.store(1);
    std::thread(watchFrames).detach();
    for (;;) {
        SDL_Event ev;
        if (SDL_WaitEventTimeout(&ev, eventWaitMs())) {
            handle(ev, dirty);
            while (SDL_PollEvent(&ev)) handle(ev, dirty);
        }
        // The program ends at its next checkpoint; one that never reaches one is
        // ended anyway.
        program.endAfterShutdownGrace(shutdownAt);
        // The banner goes when its time is up.
        if (bannerUntil != 0 && program.monotonicNanos() >= bannerUntil) {
            bannerUntil = 0;
            bannerChanged = true;
        }
        if (bannerChanged) {
            bannerChanged = false;
            dirty = true;
        }
        uint32_t generation = program.machine().frameGeneration.load(std::memory_order_acquire);
        if (dirty || generation != shown) {
            shown = generation;
            dirty = false;
            draw();
        }
    }
}

}  // namespace platform::host

// The module's entry points, looked up by the loader (window_loader.cpp) when a
// program opens its window: a program that never does, such as a child program on a
// parent's machine, never loads SDL and the libraries it pulls in.
extern "C" {
__attribute__((visibility("default"))) bool kovenWindowOpen(
    const platform::host::WindowSetup& setup, const platform::host::WindowCalls& calls,
    std::string& error) {
    return platform::host::openWindow(setup, calls, error);
}
__attribute__((visibility("default"))) void kovenWindowStartSound() {
    platform::host::startSound();
}
__attribute__((visibility("default"))) void kovenWindowRun() {
    platform::host::runWindowLoop();
}
__attribute__((visibility("default"))) void kovenWindowWake() {
    platform::host::wakeWindow();
}
}
