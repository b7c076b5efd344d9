#include "viewer/vcr.h"

#include <cstdio>
#include <cstring>

#include "platform/bios/bios.h"
#include "platform/dos/files.h"
#include "platform/dos/process.h"
#include "platform/pc/clock.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/machine.h"
#include "platform/pc/timer.h"
#include "viewer/vcr_combat.h"
#include "viewer/vcr_screen.h"

namespace viewer {

namespace {

constexpr uint32_t kRoundMs = 50;
constexpr int kAftermathRounds = 30;
// Koven's watcher samples the marker about once a second: keep it up long enough
// to be seen even when a combat is decided at once.
constexpr int kMinimumDisplayRounds = 50;

// Reads exactly n bytes of a file; false on any failure or a short file.
bool readExactly(platform::dos::File& f, void* buffer, size_t n) {
    size_t got = 0;
    return platform::dos::readFile(f, buffer, n, got) == 0 && got == n;
}

bool readWhole(const char* name, void* buffer, size_t n) {
    platform::dos::File f;
    if (platform::dos::openFile(f, name, platform::dos::OpenMode::read) != 0) return false;
    bool ok = readExactly(f, buffer, n);
    platform::dos::closeFile(f);
    return ok;
}

void copyName(char (&to)[21], const char* from) {
    int end = 20;
    while (end > 0 && (from[end - 1] == ' ' || from[end - 1] == 0)) --end;
    for (int i = 0; i < end; ++i) {
        unsigned char c = static_cast<unsigned char>(from[i]);
        to[i] = c < 32 ? ' ' : static_cast<char>(c);
    }
    to[end] = 0;
}

template <typename Record>
void loadTable(const char* fileName, WeaponPower (&table)[kWeaponTypes + 1]) {
    platform::dos::File f;
    if (platform::dos::openFile(f, fileName, platform::dos::OpenMode::read) != 0) return;
    for (int i = 1; i <= kWeaponTypes; ++i) {
        Record entry;
        if (!readExactly(f, &entry, sizeof entry)) break;
        char name[21];
        copyName(name, entry.name);
        if (name[0]) std::memcpy(table[i].name, name, sizeof name);
        table[i].kill = entry.killPower;
        table[i].damage = entry.damagePower;
    }
    platform::dos::closeFile(f);
}

// Waits on the virtual clock until the given round's time has come.
void paceTo(uint64_t startNs, int frame) {
    uint64_t due = startNs + uint64_t(frame) * kRoundMs * 1000000ull;
    uint64_t now = platform::pc::clockNowNs();
    if (due > now) platform::pc::delayMs(uint32_t((due - now + 999999) / 1000000));
}

uint16_t readKey() {
    platform::bios::Registers r;
    r.ax = 0x0000;
    platform::bios::int16(r);
    return r.ax;
}

}  // namespace

bool loadCombat(CombatRecord& record) {
    uint16_t init[4];
    if (!readWhole("vcrinit.tmp", init, sizeof init)) return false;
    platform::dos::File f;
    if (platform::dos::openFile(f, "vcr11.dat", platform::dos::OpenMode::read) != 0) return false;
    uint16_t count = 0;
    bool ok = readExactly(f, &count, sizeof count) && count >= 1 &&
              readExactly(f, &record, sizeof record);
    platform::dos::closeFile(f);
    return ok;
}

WeaponTables loadWeapons() {
    WeaponTables t = builtInWeapons();
    loadTable<BeamSpec>("beamspec.dat", t.beams);
    loadTable<TorpSpec>("torpspec.dat", t.torps);
    return t;
}

constexpr const char* kHandBackProgram = "planets.exe";
constexpr const char* kHandBackTail = "QUIET 1";

void startHandBackAhead() {
    platform::dos::startAhead(kHandBackProgram, kHandBackTail, false);
}

int vcrMain() {
    platform::bios::Registers r;
    r.ax = 0x0003;
    platform::bios::int10(r);

    // Run by koven, the viewer is a child on koven's machine; run on its own, it has
    // a machine of its own.
    const bool onItsOwn = !platform::pc::isChildMachine();
    if (!onItsOwn) startHandBackAhead();
    CombatRecord record;
    if (!loadCombat(record)) {
        const char* title = "No combat to show";
        const char* text = "vcrinit.tmp and vcr11.dat must be in the current directory";
        drawMessage(title, text);
        if (onItsOwn) std::fprintf(stderr, "koven-vcr: %s: %s\n", title, text);
        platform::pc::delayMs(3000);
        return 1;
    }
    startCombat(record, loadWeapons());
    drawCombat(Phase::intro);
    flushFrame(true);

    // Koven leaves an Enter waiting; run on its own, the viewer waits for it here, and
    // Esc leaves without the combat.
    for (;;) {
        uint8_t key = uint8_t(readKey());
        if (key == 27) return 0;
        if (key == 13) break;
    }

    uint64_t start = platform::pc::clockNowNs();
    int frame = 0;
    while (!combatOver()) {
        stepRound();
        drawCombat(combatOver() ? Phase::aftermath : Phase::combat);
        flushFrame();
        paceTo(start, ++frame);
    }
    for (int i = 0; i < kAftermathRounds || frame < kMinimumDisplayRounds; ++i) {
        for (SideState& s : fight.sides) s.hitFlash = s.beamFlash = 0;
        drawCombat(Phase::aftermath);
        flushFrame();
        paceTo(start, ++frame);
    }
    drawCombat(Phase::result);
    flushFrame();

    for (int escapes = 0; escapes < 2;) {
        uint16_t key = readKey();
        if (key == 27 || key == platform::pc::key::kEsc) ++escapes;
    }
    // The host game's viewer hands back to planets.exe; koven's stand-in there ends
    // at once when started this way. A missing planets.exe is no error. Run on its
    // own in a game directory, that would start the game itself.
    if (!onItsOwn) platform::dos::execProgram(kHandBackProgram, kHandBackTail);
    return 0;
}

}  // namespace viewer
