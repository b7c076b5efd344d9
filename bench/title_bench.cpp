// The drawing speed at work: how long the title sequence takes at clock factors 1
// and 100, and how long the ship editor's screen and the main menu take to draw at
// factor 1, with the real screen primitives on an in-process machine.
//
//   title_bench                      the figures; exit code 1 when one is out of range
//   title_bench --frames DIR [--every N] [--clock F]
//                                    plays the title once and saves a PNG of the
//                                    screen every N ticks (default 2) into DIR
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "platform/dos/runtime.h"
#include "platform/host/render.h"
#include "platform/pc/cost.h"
#include "platform/pc/machine.h"
#include "platform/pc/timer.h"
#include "tests/support/testsupport.h"

#include "battle/battle_files.h"
#include "battle/records.h"
#include "battle/settings_status.h"
#include "editors/input.h"
#include "editors/ship_editor.h"
#include "screen/draw.h"
#include "screen/frame.h"
#include "screen/menu.h"
#include "screen/title.h"
#include "screen/vga_screen.h"
#include "shell/main_menu.h"
#include "spectables/spectables.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kSeed = 11;

// The drawing's debt is kept in the pace of the factor it was made at: settle it
// before the factor changes.
void setClock(uint32_t factor) {
    platform::pc::settleCost();
    platform::pc::machine().clockFactor = factor;
    platform::pc::settleCost();
}

// Until the drawing is paid for, as the program does before it waits for a key.
template <typename F>
double secondsOf(F&& f) {
    platform::pc::settleCost();
    const auto start = Clock::now();
    f();
    platform::pc::settleCost();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The start-up's frame without the status lines.
void frame() {
    for (int16_t i = 0; i <= 2; ++i)
        screen::drawBoxOutline(i, i, int16_t(639 - 2 * i), int16_t(479 - 2 * i), 17);
    screen::drawLogo(540, 70, 17, 10);
}

void title() {
    screen::resetTitlePositions();
    screen::setDrawMode(0);
    screen::clearScreen();
    frame();
    screen::runTitleScreen();
}

// The ship editor as it opens on a new ship, left at once with Esc: the real
// editor, drawn from the sample game data files.
void shipEditorScreen() {
    screen::setDrawMode(0);
    battle::ShipRecord& ship = battle::roster.slots[battle::kScratchSlot];
    ship.hullType = 1;
    ship.engineType = 9;
    ship.beamType = 10;
    ship.torpType = 10;
    ship.owner = 1;
    ship.shipId = 1;
    battle::setShortText(ship.friendlyCode, "1");
    testsupport::queueKeys({testsupport::keyWord(27)});
    editors::editShip(ship);
}

// The main menu with all eleven items, left with Esc: frame, status lines, logo
// and the menu panel.
void mainMenu() {
    screen::setDrawMode(0);
    screen::clearScreen();
    screen::drawFrame(battle::settingsStatusLines());
    battle::files.logExists = true;
    battle::files.savedBattleExists = true;
    battle::roster.shipCount = 3;
    testsupport::queueKeys({testsupport::keyWord(27)});
    shell::runMainMenu("DS");
}

int saveFrames(const std::string& dir, int every, uint32_t factor) {
    setClock(factor);
    screen::enterGraphicsMode();
    std::atomic<bool> done{false};
    // One tick of the virtual clock in real time; the frames are taken on that beat.
    const auto tick =
        std::chrono::nanoseconds(int64_t(1e9 / platform::pc::kTicksPerSecond / factor) * every);
    std::thread saver([&] {
        platform::host::Frame f;
        auto next = Clock::now();
        for (int n = 0; !done; ++n) {
            platform::host::renderFrame(platform::pc::machine(), f);
            char name[64];
            std::snprintf(name, sizeof name, "/title-%04d.png", n);
            platform::host::savePng(f, dir + name);
            next += tick;
            std::this_thread::sleep_until(next);
        }
    });
    const double s = secondsOf(title);
    done = true;
    saver.join();
    platform::host::Frame f;
    platform::host::renderFrame(platform::pc::machine(), f);
    platform::host::savePng(f, dir + "/title-end.png");
    std::printf("title at clock factor %u: %.3f s; frames every %d ticks in %s\n", factor, s, every,
                dir.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    testsupport::useHeadlessMachine(1);
    std::string frames;
    int every = 2;
    uint32_t factor = 1;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--frames") && i + 1 < argc)
            frames = argv[++i];
        else if (!std::strcmp(argv[i], "--every") && i + 1 < argc)
            every = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "--clock") && i + 1 < argc)
            factor = uint32_t(std::atoi(argv[++i]));
    }
    if (!frames.empty()) return saveFrames(frames, every < 1 ? 1 : every, factor < 1 ? 1 : factor);

    // The sample game data files, for the ship editor's names and bounds.
    testsupport::TempDir dir;
    const auto made = testsupport::run(testsupport::binDir() + "/koven-gamedata", {dir.path()}, "");
    if (made.exitCode != 0) {
        std::fprintf(stderr, "koven-gamedata failed: %s\n", made.err.c_str());
        return 1;
    }
    dir.enter();
    spectables::loadHullSpecs();
    spectables::loadEngineSpecs();
    spectables::loadHullNames();
    spectables::loadBeamSpecs();
    spectables::loadTorpSpecs();
    battle::makeBattleEmpty();

    screen::enterGraphicsMode();
    bool ok = true;
    auto report = [&](const char* what, double s, double low, double high) {
        const bool in = s >= low && s <= high;
        ok = ok && in;
        std::printf("%-34s %8.3f s   (%g .. %g s) %s\n", what, s, low, high,
                    in ? "ok" : "OUT OF RANGE");
    };
    // A seed whose fly-in fires 9 beams, the mean of one in ten of 87 steps.
    platform::dos::setRandSeed(kSeed);
    setClock(1);
    report("title sequence, clock factor 1", secondsOf(title), 2.0, 6.0);
    platform::dos::setRandSeed(kSeed);
    setClock(100);
    report("title sequence, clock factor 100", secondsOf(title), 0.0, 0.1);
    setClock(1);
    report("ship editor screen, clock factor 1", secondsOf(shipEditorScreen), 0.0, 0.2);
    report("main menu, clock factor 1", secondsOf(mainMenu), 0.0, 0.2);
    return ok ? 0 : 1;
}
