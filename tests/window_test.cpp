// The window front-end under a virtual X server: colours through the palette and the
// DAC, a key sent to the window, the text screen, and the orderly end when the
// window is closed. Also the same program headless, driven by key scripts.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/host/error_screen.h"
#include "platform/host/render.h"
#include "platform/pc/machine.h"
#include "tests/support/testsupport.h"

namespace {

using testsupport::binDir;
using testsupport::TempDir;

// The colours window-test puts in the DAC for attributes 0..15, as 6-bit components.
constexpr uint8_t kBarColours[16][3] = {
    {0, 63, 0},   {4, 59, 7},   {8, 55, 14},  {12, 51, 21}, {16, 47, 28}, {20, 43, 35},
    {24, 39, 42}, {28, 35, 49}, {32, 31, 56}, {36, 27, 63}, {40, 23, 6},  {44, 19, 13},
    {48, 15, 20}, {52, 11, 27}, {56, 7, 34},  {60, 3, 41},
};

uint32_t expanded(const uint8_t c[3]) {
    auto e = [](uint8_t v) { return uint32_t((v << 2) | (v >> 4)); };
    return e(c[0]) << 16 | e(c[1]) << 8 | e(c[2]);
}

std::string findTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string p = dir + "/" + name;
        if (access(p.c_str(), X_OK) == 0) return p;
    }
    return "";
}

struct Image {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    uint32_t at(int x, int y) const {
        size_t i = (size_t(y) * size_t(width) + size_t(x)) * 3;
        return uint32_t(rgb[i]) << 16 | uint32_t(rgb[i + 1]) << 8 | rgb[i + 2];
    }
};

// A binary PPM (P6, maxval 255) as ImageMagick writes it.
bool parsePpm(const std::string& data, Image& img) {
    std::istringstream in(data);
    std::string magic;
    int maxval = 0;
    in >> magic >> img.width >> img.height >> maxval;
    if (magic != "P6" || maxval != 255 || img.width <= 0 || img.height <= 0) return false;
    in.get();
    size_t n = size_t(img.width) * size_t(img.height) * 3;
    size_t start = size_t(in.tellg());
    if (data.size() < start + n) return false;
    img.rgb.assign(data.begin() + long(start), data.begin() + long(start + n));
    return true;
}

// Where the picture sits in a window of this size: 4:3, as large as fits, centred;
// with integer scaling whole multiples of 640 x 480 when they fit.
struct Rect {
    int x, y, w, h;
};
Rect pictureIn(int w, int h, bool integer = false) {
    int k = std::min(w / 640, h / 480);
    if (integer && k >= 1) return {(w - 640 * k) / 2, (h - 480 * k) / 2, 640 * k, 480 * k};
    if (w * 3 <= h * 4) return {0, (h - w * 3 / 4) / 2, w, w * 3 / 4};
    return {(w - h * 4 / 3) / 2, 0, h * 4 / 3, h};
}

// The border colour window-test sets (DAC 16).
constexpr uint8_t kBorderColour[3] = {10, 10, 40};

// The 16 bars stand whole in the picture: each bar's colour at the top, middle and
// bottom rows, the first and last bars at the picture's very edges, and the border
// colour just outside it.
bool barsWhole(const Image& img, const Rect& p, std::string& why) {
    auto wrong = [&](const char* what, int x, int y, uint32_t want) {
        if (img.at(x, y) == want) return false;
        char text[160];
        std::snprintf(text, sizeof text, "%s at (%d, %d) is %06x, not %06x (picture %dx%d+%d+%d)",
                      what, x, y, img.at(x, y), want, p.w, p.h, p.x, p.y);
        why = text;
        return true;
    };
    int mid = p.y + p.h / 2;
    for (int bar = 0; bar < 16; ++bar) {
        int x = p.x + (bar * 40 + 20) * p.w / 640;
        uint32_t want = expanded(kBarColours[bar]);
        for (int y : {p.y, mid, p.y + p.h - 1})
            if (wrong("a bar", x, y, want)) return false;
    }
    if (wrong("the left edge", p.x, mid, expanded(kBarColours[0])) ||
        wrong("the right edge", p.x + p.w - 1, mid, expanded(kBarColours[15])))
        return false;
    uint32_t border = expanded(kBorderColour);
    int cx = p.x + p.w / 2;
    if ((p.x > 0 && wrong("the border", p.x - 1, mid, border)) ||
        (p.x + p.w < img.width && wrong("the border", p.x + p.w, mid, border)) ||
        (p.y > 0 && wrong("the border", cx, p.y - 1, border)) ||
        (p.y + p.h < img.height && wrong("the border", cx, p.y + p.h, border)))
        return false;
    return true;
}

// One axis of an area-average resampling: the share of each source pixel in each of
// n screen pixels.
std::vector<std::vector<std::pair<int, double>>> boxWeights(int from, int n) {
    auto weights = std::vector<std::vector<std::pair<int, double>>>(size_t(n));
    double step = double(from) / n;
    for (int i = 0; i < n; ++i) {
        double a = i * step, b = (i + 1) * step;
        for (int k = int(a); k < from && k < b; ++k) {
            double cover = std::min(b, k + 1.0) - std::max(a, double(k));
            if (cover > 0) weights[size_t(i)].push_back({k, cover / step});
        }
    }
    return weights;
}

// How far the first text row on the screen is from what an ideal display shows (each
// screen pixel the average of the source pixels it covers): the summed difference in
// grey levels as a percentage of the text's summed brightness. Skipped or doubled
// rows and columns of a glyph (a garbled picture) and blur count against it; a sharp
// picture differs only a little, at the glyphs' edges.
double textRowError(const Image& img, const Rect& p, const testsupport::Image& source) {
    auto wx = boxWeights(source.width, p.w);
    auto wy = boxWeights(source.height, p.h);
    double difference = 0, ink = 0;
    for (int y = 0; y < p.h / 25; ++y) {
        for (int x = 0; x < p.w; ++x) {
            double want = 0;
            for (auto [sy, fy] : wy[size_t(y)])
                for (auto [sx, fx] : wx[size_t(x)])
                    want += fy * fx * (source.at(sx, sy) >> 8 & 0xff);
            difference += std::abs(double(img.at(p.x + x, p.y + y) >> 8 & 0xff) - want);
            ink += want;
        }
    }
    return ink > 0 ? 100 * difference / ink : 100;
}

// Sends WM_DELETE_WINDOW, as a window manager's close button does. xdotool's
// windowclose destroys the window instead, which no program survives.
bool closeWindowPolitely(const std::string& display, unsigned long window) {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW);
    if (!x11) return false;
    using OpenFn = void* (*)(const char*);
    using AtomFn = unsigned long (*)(void*, const char*, int);
    using SendFn = int (*)(void*, unsigned long, int, long, void*);
    using DisplayFn = int (*)(void*);
    auto open = reinterpret_cast<OpenFn>(dlsym(x11, "XOpenDisplay"));
    auto atom = reinterpret_cast<AtomFn>(dlsym(x11, "XInternAtom"));
    auto send = reinterpret_cast<SendFn>(dlsym(x11, "XSendEvent"));
    auto flush = reinterpret_cast<DisplayFn>(dlsym(x11, "XFlush"));
    auto closeDisplay = reinterpret_cast<DisplayFn>(dlsym(x11, "XCloseDisplay"));
    bool ok = false;
    if (open && atom && send && flush && closeDisplay) {
        if (void* d = open(display.c_str())) {
            // XClientMessageEvent inside the 24-long XEvent union.
            union {
                struct {
                    int type;
                    unsigned long serial;
                    int sendEvent;
                    void* display;
                    unsigned long window;
                    unsigned long messageType;
                    int format;
                    long l[5];
                } message;
                long pad[24];
            } ev;
            std::memset(&ev, 0, sizeof ev);
            ev.message.type = 33;  // ClientMessage
            ev.message.display = d;
            ev.message.window = window;
            ev.message.messageType = atom(d, "WM_PROTOCOLS", 0);
            ev.message.format = 32;
            ev.message.l[0] = long(atom(d, "WM_DELETE_WINDOW", 0));
            ev.message.l[1] = 0;  // CurrentTime
            ok = send(d, window, 0, 0, &ev) != 0;
            flush(d);
            closeDisplay(d);
        }
    }
    dlclose(x11);
    return ok;
}

class WindowTest : public ::testing::Test {
  protected:
    TempDir dir;
    pid_t xvfb = -1;
    pid_t program = -1;
    std::string display;
    std::string xdotool, import;

    void SetUp() override {
        std::string xvfbPath = findTool("Xvfb");
        xdotool = findTool("xdotool");
        import = findTool("import");
        if (xvfbPath.empty() || xdotool.empty() || import.empty())
            GTEST_SKIP() << "Xvfb, xdotool or ImageMagick's import is missing";
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        xvfb = fork();
        if (xvfb == 0) {
            close(fds[0]);
            int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, 1);
            dup2(devnull, 2);
            std::string fd = std::to_string(fds[1]);
            execl(xvfbPath.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-screen", "0",
                  "1280x1024x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb did not start";
        display = ":" + number;
    }

    void TearDown() override {
        if (program > 0) {
            kill(program, SIGKILL);
            waitpid(program, nullptr, 0);
        }
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
        }
    }

    testsupport::RunResult tool(const std::string& path, const std::vector<std::string>& args) {
        return testsupport::run(path, args, dir.path(), {"DISPLAY=" + display}, 20);
    }

    // The program's window, as xdotool finds it once it is there. xdotool gives up with
    // an error when a window it looks at goes away meanwhile (a program that starts
    // makes and drops windows of its own): it looks again then.
    testsupport::RunResult findWindow(const std::string& name) {
        testsupport::RunResult found;
        for (int i = 0; i < 5; ++i) {
            found = tool(xdotool, {"search", "--sync", "--name", "^" + name + "$"});
            if (found.exitCode == 0) break;
        }
        return found;
    }

    void startProgram(const std::string& name = "window-test",
                      const std::vector<std::string>& args = {}) {
        program = fork();
        if (program == 0) {
            if (chdir(dir.path().c_str()) != 0) _exit(126);
            int err = open("program.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(err, 2);
            setenv("DISPLAY", display.c_str(), 1);
            unsetenv("KOVEN_DISPLAY");
            std::string path = binDir() + "/" + name;
            std::vector<char*> argv{const_cast<char*>(name.c_str()), const_cast<char*>("--mute")};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
    }

    // Starts window-test in a window and returns the window's id, empty when none
    // appeared.
    std::string startWindow(const std::vector<std::string>& args = {}) {
        startProgram("window-test", args);
        auto found = findWindow("window-test");
        EXPECT_EQ(found.exitCode, 0)
            << "no window-test window appeared: " << testsupport::readFile(dir.file("program.err"));
        std::string window = found.out.substr(0, found.out.find('\n'));
        // Up and drawn: the bars at the size the window opens at.
        std::string why;
        Image img;
        if (!screenShows(
                window,
                [&](const Image& i) {
                    return i.width == 1280 && i.height == 960 &&
                           barsWhole(i, pictureIn(1280, 960), why);
                },
                img))
            ADD_FAILURE() << "the bars never showed at 1280 x 960: " << why;
        return window;
    }

    // The text screen as the program draws it, unscaled (720 x 400), from a headless run.
    testsupport::Image textScreen() {
        testsupport::writeFile(dir.file("text.keys"), "Space shot:text Esc");
        auto r = testsupport::run(binDir() + "/window-test", {"--headless", "--keys", "text.keys"},
                                  dir.path(), {}, 30);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        testsupport::Image image;
        EXPECT_TRUE(testsupport::readPng(dir.file("text.png"), image));
        return image;
    }

    // Resizes the window (there is no window manager to refuse) and waits until a
    // screenshot of that size shows the bars whole.
    void expectBarsWhole(const std::string& window, int w, int h, bool integer) {
        ASSERT_EQ(
            tool(xdotool, {"windowsize", window, std::to_string(w), std::to_string(h)}).exitCode,
            0);
        std::string why = "no screenshot of that size";
        Image img;
        bool whole = screenShows(
            window,
            [&](const Image& i) {
                return i.width == w && i.height == h && barsWhole(i, pictureIn(w, h, integer), why);
            },
            img);
        EXPECT_TRUE(whole) << w << " x " << h << ": " << why;
    }

    // Resizes the window and measures the first text row against the ideal picture.
    double textError(const std::string& window, int w, int h, bool integer,
                     const testsupport::Image& source) {
        EXPECT_EQ(
            tool(xdotool, {"windowsize", window, std::to_string(w), std::to_string(h)}).exitCode,
            0);
        Image img;
        // Settled when the text's first glyphs show at the picture's size, and the bars
        // are gone: the middle of the picture is the text screen's black (the bars are
        // bright there, and bright at the glyphs' place too).
        bool shown = screenShows(
            window,
            [&](const Image& i) {
                if (i.width != w || i.height != h) return false;
                Rect p = pictureIn(w, h, integer);
                const uint32_t middle = i.at(p.x + p.w / 2, p.y + p.h / 2);
                for (int shift : {0, 8, 16})
                    if ((middle >> shift & 0xff) > 0x40) return false;
                for (int x = p.x; x < p.x + p.w / 4; ++x)
                    if ((i.at(x, p.y + p.h / 50) & 0xff) > 0x40) return true;
                return false;
            },
            img);
        EXPECT_TRUE(shown) << w << " x " << h << ": the text never showed";
        return shown ? textRowError(img, pictureIn(w, h, integer), source) : 255;
    }

    // Exit code, or -1 when it has not ended within the time.
    int waitProgram(double seconds) {
        auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(int(seconds * 1000));
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(program, &status, WNOHANG) == program) {
                program = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }

    bool screenshot(const std::string& window, Image& img) {
        if (window.empty()) return false;  // import would wait for a window to be picked
        auto r = tool(import, {"-window", window, "-depth", "8", "ppm:-"});
        return r.exitCode == 0 && parsePpm(r.out, img);
    }

    // Takes screenshots until one satisfies the check, for up to 15 s.
    template <typename Check>
    bool screenShows(const std::string& window, Check check, Image& img) {
        for (int i = 0; i < 75; ++i) {
            if (screenshot(window, img) && check(img)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }
};

TEST_F(WindowTest, ShowsThePaletteTakesAKeyAndEndsInOrderWhenClosed) {
    startProgram();
    auto found = findWindow("window-test");
    ASSERT_EQ(found.exitCode, 0) << "no window-test window appeared: "
                                 << testsupport::readFile(dir.file("program.err"));
    std::string window = found.out.substr(0, found.out.find('\n'));

    auto barsShown = [](const Image& img) {
        Rect p = pictureIn(img.width, img.height);
        for (int bar = 0; bar < 16; ++bar) {
            int x = p.x + (bar * 40 + 20) * p.w / 640;
            if (img.at(x, p.y + p.h / 2) != expanded(kBarColours[bar])) return false;
        }
        return true;
    };
    Image img;
    ASSERT_TRUE(screenShows(window, barsShown, img)) << "the 16 bars never showed their colours";
    // Whole multiples of 640 x 480 on a 1280 x 1024 screen: the window opens at 2x.
    EXPECT_EQ(img.width, 1280);
    EXPECT_EQ(img.height, 960);

    ASSERT_EQ(tool(xdotool, {"key", "--window", window, "space"}).exitCode, 0);
    auto textShown = [](const Image& img) {
        Rect p = pictureIn(img.width, img.height);
        // The first text row holds light grey glyph pixels, and the bars are gone.
        if (img.at(p.x + p.w - 10, p.y + p.h / 2) != 0) return false;
        int grey = 0;
        for (int y = p.y; y < p.y + p.h / 25; ++y)
            for (int x = p.x; x < p.x + p.w / 3; ++x) grey += img.at(x, y) == 0xaaaaaa;
        return grey > 100;
    };
    ASSERT_TRUE(screenShows(window, textShown, img)) << "the key did not bring the text screen";

    ASSERT_TRUE(closeWindowPolitely(display, std::stoul(window)));
    EXPECT_EQ(waitProgram(10), 0) << testsupport::readFile(dir.file("program.err"));
    EXPECT_TRUE(testsupport::exists(dir.file("exitprocs.ran")));
}

// F12 saves the unscaled picture under the program's screenshot prefix, numbered.
TEST_F(WindowTest, F12SavesNumberedScreenshots) {
    const std::string window = startWindow();
    for (const char* name : {"window-test-001.png", "window-test-002.png"}) {
        ASSERT_EQ(tool(xdotool, {"key", "--window", window, "F12"}).exitCode, 0);
        testsupport::Image shot;
        for (int i = 0; i < 200 && !testsupport::readPng(dir.file(name), shot); ++i) usleep(20000);
        ASSERT_TRUE(testsupport::readPng(dir.file(name), shot))
            << name << ": " << testsupport::readFile(dir.file("program.err"));
        EXPECT_EQ(shot.width, 640);
        EXPECT_EQ(shot.height, 480);
        EXPECT_EQ(shot.at(20, 240), expanded(kBarColours[0])) << name;
        EXPECT_EQ(shot.at(620, 240), expanded(kBarColours[15])) << name;
    }
    EXPECT_NE(testsupport::readFile(dir.file("program.err")).find("screenshot saved to"),
              std::string::npos);
}

// F12 says where the shot went, over the picture for a moment as well as on standard
// error; --shots names the folder.
TEST_F(WindowTest, F12SaysWhereTheShotWentOnTheScreen) {
    ASSERT_EQ(mkdir(dir.file("shots").c_str(), 0755), 0);
    const std::string window = startWindow({"--shots", "shots"});
    ASSERT_FALSE(window.empty());
    ASSERT_EQ(tool(xdotool, {"key", "--window", window, "F12"}).exitCode, 0);
    // White glyph pixels on a black bar at the picture's foot (2x: 48 rows).
    auto bannerShown = [](const Image& i) {
        int white = 0;
        for (int y = 960 - 40; y < 960 - 8; ++y)
            for (int x = 0; x < 1280; ++x) white += i.at(x, y) == 0xffffff;
        return i.height == 960 && white > 200;
    };
    Image img;
    EXPECT_TRUE(screenShows(window, bannerShown, img)) << "no line over the picture";
    const std::string err = testsupport::readFile(dir.file("program.err"));
    EXPECT_NE(err.find("screenshot saved to " + dir.file("shots/window-test-001.png")),
              std::string::npos)
        << err;
    EXPECT_TRUE(testsupport::exists(dir.file("shots/window-test-001.png")));
    EXPECT_TRUE(screenShows(
        window, [&](const Image& i) { return !bannerShown(i); }, img))
        << "the line stayed";
}

// A scale larger than the desktop is brought down to the largest that fits, and the
// window refuses to be made smaller than 320 x 240, here where no window manager
// would hold it.
TEST_F(WindowTest, TheWindowStaysOnTheDesktopAndAtLeastHalfSize) {
    const std::string window = startWindow({"--scale", "4"});  // the check: 1280 x 960
    ASSERT_FALSE(window.empty());
    const std::string err = testsupport::readFile(dir.file("program.err"));
    EXPECT_NE(err.find("a window of scale 4 (2560 x 1920) does not fit the desktop (1280 x "
                       "1024); it opens at scale 2"),
              std::string::npos)
        << err;
    ASSERT_EQ(tool(xdotool, {"windowsize", window, "100", "60"}).exitCode, 0);
    Image img;
    EXPECT_TRUE(screenShows(
        window, [](const Image& i) { return i.width == 320 && i.height == 240; }, img))
        << "the window is " << img.width << " x " << img.height;
}

// A DOS program in the window: koven-dos runs our DOS viewer on the demo's combat,
// the window shows its text screen, and keys typed in the window reach it (Enter
// starts the combat, two Esc end it).
TEST_F(WindowTest, ADosProgramRunsInTheWindow) {
    const auto made =
        testsupport::run(binDir() + "/koven-gamedata", {"--demo", dir.path(), "--force"}, "");
    ASSERT_EQ(made.exitCode, 0) << made.err;
    testsupport::writeFile(dir.file("vcr.exe"), testsupport::readFile(binDir() + "/dos/vcr.exe"));
    startProgram("koven-dos", {"--clock", "100", "vcr.exe"});
    auto found = findWindow("koven-dos");
    ASSERT_EQ(found.exitCode, 0) << "no koven-dos window appeared: "
                                 << testsupport::readFile(dir.file("program.err"));
    std::string window = found.out.substr(0, found.out.find('\n'));
    auto blue = [](const Image& img) {  // the middle of the screen, a blank row of it
        return img.at(img.width / 2, img.height / 2) == 0x0000aa;  // the BIOS text colour 1
    };
    Image img;
    ASSERT_TRUE(screenShows(window, blue, img)) << "the viewer's screen never showed";
    for (const char* key : {"Return", "Escape", "Escape"})
        ASSERT_EQ(tool(xdotool, {"key", "--window", window, key}).exitCode, 0);
    EXPECT_EQ(waitProgram(15), 0) << testsupport::readFile(dir.file("program.err"));
}

// Sharp scaling (the default): any window size shows the whole picture at 4:3, as
// large as fits; text is as crisp as the size allows and never garbled.
TEST_F(WindowTest, SharpScalingShowsTheWholePictureAtAnySize) {
    testsupport::Image source = textScreen();
    ASSERT_EQ(source.width, 720);
    std::string window = startWindow();
    ASSERT_FALSE(window.empty());
    // The limits: a shrunk picture must lose some detail, an enlarged one hardly any.
    // (Measured: sharp 27, 4.5, 6.8 and 2 %; at 300 x 200, no longer a size the window
    // takes, sharp gave 18 %, nearest-neighbour pixels 69 %, plain linear filtering 32 %;
    // at the others nearest-neighbour 26, 27 and 17 %, linear 11, 7 and 19 %.)
    struct Size {
        int w, h;
        double limit;
    } sizes[] = {{320, 240, 30}, {1000, 800, 9}, {1200, 400, 9}, {1280, 960, 9}};
    for (const Size& s : sizes) expectBarsWhole(window, s.w, s.h, false);
    ASSERT_EQ(tool(xdotool, {"key", "--window", window, "space"}).exitCode, 0);
    for (const Size& s : sizes) {
        double error = textError(window, s.w, s.h, false, source);
        std::printf("text at %d x %d: %.1f %% off the ideal picture\n", s.w, s.h, error);
        EXPECT_LT(error, s.limit) << s.w << " x " << s.h;
    }
}

// Integer scaling: whole multiples of 640 x 480 where they fit, centred; a window
// smaller than that is drawn scaled down, not cut or garbled.
TEST_F(WindowTest, IntegerScalingKeepsWholeMultiplesAndShrinksSmallWindows) {
    testsupport::Image source = textScreen();
    ASSERT_EQ(source.width, 720);
    std::string window = startWindow({"--scaling", "integer"});
    ASSERT_FALSE(window.empty());
    for (auto [w, h] : {std::pair{1000, 800}, {1200, 400}, {320, 240}})
        expectBarsWhole(window, w, h, true);
    ASSERT_EQ(tool(xdotool, {"key", "--window", window, "space"}).exitCode, 0);
    double error = textError(window, 320, 240, true, source);
    std::printf("text at 320 x 240: %.1f %% off the ideal picture\n", error);
    EXPECT_LT(error, 30);  // measured 27 %, as sharp scaling at that size
}

// Alt+Enter with no window manager (as here): the window covers the desktop with the
// picture centred in it, and comes back to its size with the picture whole.
TEST_F(WindowTest, FullScreenWithoutAWindowManagerAndBack) {
    std::string window = startWindow();
    ASSERT_FALSE(window.empty());
    std::string why;
    Image img;
    ASSERT_EQ(tool(xdotool, {"key", "--window", window, "alt+Return"}).exitCode, 0);
    EXPECT_TRUE(screenShows(
        window,
        [&](const Image& i) {
            return i.width == 1280 && i.height == 1024 && barsWhole(i, pictureIn(1280, 1024), why);
        },
        img))
        << "full screen: " << img.width << " x " << img.height << ": " << why;
    ASSERT_EQ(tool(xdotool, {"key", "--window", window, "alt+Return"}).exitCode, 0);
    EXPECT_TRUE(screenShows(
        window,
        [&](const Image& i) {
            return i.width == 1280 && i.height == 960 && barsWhole(i, pictureIn(1280, 960), why);
        },
        img))
        << "back: " << img.width << " x " << img.height << ": " << why;
}

// The report koven printed on standard error: its two lines without the name.
bool reportLines(const std::string& errFile, std::string& report, std::string& advice) {
    std::istringstream in(testsupport::readFile(errFile));
    std::string a, b;
    if (!std::getline(in, a) || !std::getline(in, b)) return false;
    const std::string prefix = "koven: ";
    if (a.rfind(prefix, 0) != 0 || b.rfind(prefix, 0) != 0) return false;
    report = a.substr(prefix.size());
    advice = b.substr(prefix.size());
    return true;
}

// True when the window's picture is the frame, sampled at the centre of each of the
// frame's pixels (so that the test holds for any way of scaling).
bool showsFrame(const Image& img, const platform::host::Frame& frame) {
    Rect p = pictureIn(img.width, img.height);
    auto near = [](uint32_t a, uint32_t b) {
        for (int shift : {0, 8, 16})
            if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 40) return false;
        return true;
    };
    int wrong = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            int wx = p.x + int((x + 0.5) * p.w / frame.width);
            int wy = p.y + int((y + 0.5) * p.h / frame.height);
            wrong += !near(img.at(wx, wy), frame.pixels[size_t(y) * frame.width + x]);
        }
    return wrong < frame.width * frame.height / 500;
}

// koven started from a desktop in a directory without the game's files: the report
// and what to do stay in the window until the player has read them.
TEST_F(WindowTest, AnErrorStopShowsItsReportUntilAKeyOrTheClose) {
    for (bool viaClose : {false, true}) {
        SCOPED_TRACE(viaClose ? "closed" : "a key");
        startProgram("koven");
        auto found = findWindow("koven");
        ASSERT_EQ(found.exitCode, 0) << testsupport::readFile(dir.file("program.err")) << found.err;
        std::string window = found.out.substr(0, found.out.find('\n'));
        std::string report, advice;
        for (int i = 0; i < 200 && !reportLines(dir.file("program.err"), report, advice); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_NE(report.find("engspec.dat"), std::string::npos) << report;
        ASSERT_NE(advice.find("koven-gamedata --demo DIR"), std::string::npos) << advice;
        // Where it looked, and how to start it elsewhere.
        EXPECT_NE(advice.find("The game's tables are not in " +
                              std::filesystem::canonical(dir.path()).string()),
                  std::string::npos)
            << advice;
        EXPECT_NE(advice.find("\"koven DIR\""), std::string::npos) << advice;

        testsupport::useHeadlessMachine();
        platform::host::drawErrorScreen("koven", report, advice);
        platform::host::Frame expected;
        platform::host::renderFrame(platform::pc::machine(), expected);
        Image img;
        ASSERT_TRUE(screenShows(
            window, [&](const Image& i) { return showsFrame(i, expected); }, img))
            << "the window never showed the report";
        EXPECT_EQ(waitProgram(0.3), -1) << "koven ended before the player answered";

        if (viaClose) {
            ASSERT_TRUE(closeWindowPolitely(display, std::stoul(window)));
        } else {
            // A busy server may not have the window ready for events at once: try again.
            int sent = -1;
            for (int i = 0; i < 20 && sent != 0; ++i) {
                if (i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                sent = tool(xdotool, {"key", "--window", window, "space"}).exitCode;
            }
            ASSERT_EQ(sent, 0);
        }
        EXPECT_EQ(waitProgram(10), 2) << testsupport::readFile(dir.file("program.err"));
        auto files = testsupport::snapshot(dir.path());
        files.erase("program.err");
        EXPECT_TRUE(files.empty()) << "koven wrote into a directory it cannot run in";
    }
}

class HeadlessWindowTest : public ::testing::Test {
  protected:
    TempDir dir;
    testsupport::RunResult runScript(const std::string& script,
                                     const std::vector<std::string>& extra = {}) {
        testsupport::writeFile(dir.file("test.keys"), script);
        std::vector<std::string> args = {"--headless", "--keys", "test.keys"};
        args.insert(args.end(), extra.begin(), extra.end());
        return testsupport::run(binDir() + "/window-test", args, dir.path(), {}, 30);
    }
};

TEST_F(HeadlessWindowTest, ScriptSavesTheScreensAndEnds) {
    auto r = runScript("shot:a  # the bars\nSpace text:b Esc\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string png = testsupport::readFile(dir.file("a.png"));
    ASSERT_GE(png.size(), 24u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(png[at])) << 24 | uint32_t(uint8_t(png[at + 1])) << 16 |
               uint32_t(uint8_t(png[at + 2])) << 8 | uint8_t(png[at + 3]);
    };
    EXPECT_EQ(be32(16), 640u);
    EXPECT_EQ(be32(20), 480u);
    std::string text = testsupport::readFile(dir.file("b.txt"));
    std::string first = text.substr(0, text.find('\n'));
    EXPECT_EQ(first, "koven window test: key received" + std::string(80 - 31, ' '));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);
    EXPECT_TRUE(testsupport::exists(dir.file("exitprocs.ran")));
}

TEST_F(HeadlessWindowTest, ShotsGoIntoTheShotsFolder) {
    ASSERT_EQ(mkdir(dir.file("shots").c_str(), 0755), 0);
    auto r = runScript("Space shot:t Esc", {"--shots", "shots"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::string png = testsupport::readFile(dir.file("shots/t.png"));
    ASSERT_GE(png.size(), 24u);
    // The text screen is saved at the VGA's own 720 x 400.
    EXPECT_EQ(uint8_t(png[18]) << 8 | uint8_t(png[19]), 720);
    EXPECT_EQ(uint8_t(png[22]) << 8 | uint8_t(png[23]), 400);
}

// The screenshots' encoder is a module that a program finds as it finds its window
// module: beside it, in its install's module folder, or beside the programs on PATH.
// A copy of the program that finds it nowhere names it and where it belongs, and
// ends: the script could not be done.
TEST_F(HeadlessWindowTest, AShotWithoutThePngModuleSaysWhereItBelongs) {
    TempDir apart;
    const std::string copy = apart.file("window-test");
    ASSERT_TRUE(std::filesystem::copy_file(binDir() + "/window-test", copy));
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    testsupport::writeFile(dir.file("test.keys"), "shot:a Space Esc");
    struct Case {
        std::string path;
        bool saved;
    } cases[] = {
        {"/nonexistent", false},
        {"/nonexistent:" + binDir(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::filesystem::remove(dir.file("a.png"));
        auto r = testsupport::run(copy, {"--headless", "--keys", "test.keys"}, dir.path(),
                                  {"PATH=" + c.path}, 30);
        if (c.saved) {
            EXPECT_EQ(r.exitCode, 0) << r.err;
            testsupport::Image shot;
            ASSERT_TRUE(testsupport::readPng(dir.file("a.png"), shot));
            EXPECT_EQ(shot.at(20, 240), expanded(kBarColours[0]));
            continue;
        }
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_NE(r.err.find("cannot save the screen to ./a.png: the PNG module libkoven-png.so "
                             "could not be loaded (it belongs beside the program or in " +
                             apart.path() + "/"),
                  std::string::npos)
            << r.err;
        EXPECT_FALSE(testsupport::exists(dir.file("a.png")));
        EXPECT_TRUE(testsupport::exists(dir.file("exitprocs.ran"))) << "it did not end in order";
    }
}

TEST_F(HeadlessWindowTest, ScriptThatEndsEarlyEndsTheProgramInOrder) {
    auto r = runScript("wait:2 Space");
    EXPECT_EQ(r.exitCode, 124);
    EXPECT_NE(r.err.find("key script has ended"), std::string::npos) << r.err;
    EXPECT_TRUE(testsupport::exists(dir.file("exitprocs.ran")));
}

TEST_F(HeadlessWindowTest, BadScriptOrOptionStopsBeforeTheProgramStarts) {
    struct Case {
        std::string script;
        std::vector<std::string> extra;
        std::string message;
    } cases[] = {
        {"Space Entr Esc", {}, "\"Entr\" on line 1"},
        {"Space\n\"ab", {}, "line 2"},
        {"Esc", {"--clock", "1001"}, "1 to 1000"},
        {"Esc", {"--clock", "fast"}, "1 to 1000"},
        {"Esc", {"--frobnicate"}, "unknown option --frobnicate"},
    };
    for (const Case& c : cases) {
        auto r = runScript(c.script, c.extra);
        EXPECT_EQ(r.exitCode, 2) << c.script;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(testsupport::exists(dir.file("exitprocs.ran"))) << c.script;
    }
}

TEST_F(HeadlessWindowTest, SignalsEndTheProgramInOrder) {
    testsupport::writeFile(dir.file("long.keys"), "wait:100000000 Esc");
    for (int sig : {SIGINT, SIGTERM}) {
        std::remove(dir.file("exitprocs.ran").c_str());
        std::remove(dir.file("main.started").c_str());
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(dir.path().c_str()) != 0) _exit(126);
            std::string path = binDir() + "/window-test";
            execl(path.c_str(), "window-test", "--headless", "--keys", "long.keys",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        // A signal before the program's main has begun would find no handler yet.
        for (int i = 0; i < 1000 && !testsupport::exists(dir.file("main.started")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(testsupport::exists(dir.file("main.started"))) << "signal " << sig;
        kill(pid, sig);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << sig;
        EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
        EXPECT_TRUE(testsupport::exists(dir.file("exitprocs.ran"))) << "signal " << sig;
    }
}

TEST(NoDisplayTest, SaysSoAndTouchesNothing) {
    TempDir dir;
    auto r = testsupport::run(binDir() + "/window-test", {}, dir.path(),
                              {"DISPLAY=", "WAYLAND_DISPLAY=", "SDL_VIDEODRIVER=offscreen"}, 30);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("--headless"), std::string::npos) << r.err;
    EXPECT_FALSE(testsupport::exists(dir.file("exitprocs.ran")));
}

}  // namespace
