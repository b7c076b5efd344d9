#include "battle/battle_files.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "battle/records.h"
#include "platform/dos/files.h"
#include "platform/dos/runtime.h"

namespace dos = platform::dos;

namespace battle {

SimSettings simSettings;
bool savedBattleExists = false;
bool logExists = false;

namespace {

constexpr size_t kSlotBytes = sizeof(ShipRecord) * kMaxShips;
static_assert(2 + kSlotBytes + sizeof(PlanetRecord) + sizeof(StarbaseRecord) == kBattleFileSize);

// Siblings of a battle file in the current directory: the new file is written as
// "koven.sa$" and the old one parked as "koven.sa~" while the new one moves in, so
// that at every moment one complete battle file exists under a name we know.
std::string siblingName(const std::string& name, char mark) {
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos && name.size() - dot == 4)
        return name.substr(0, name.size() - 1) + mark;
    return name + mark;
}
std::string newFileName(const std::string& name) {
    return siblingName(name, '$');
}
std::string parkedFileName(const std::string& name) {
    return siblingName(name, '~');
}

bool isCompleteBattleFile(const std::string& name) {
    dos::File f;
    if (dos::openFile(f, name, dos::OpenMode::read) != 0) return false;
    std::vector<uint8_t> buffer(kBattleFileSize);
    size_t got = 0;
    const int rc = dos::readFile(f, buffer.data(), buffer.size(), got);
    dos::closeFile(f);
    return rc == 0 && got == kBattleFileSize;
}

// A save that was cut off between its two renames leaves the battle file missing;
// put the right sibling back under its name before anyone looks for it.
void recoverBattleFile(const std::string& name) {
    if (dos::fileExists(name)) return;
    const std::string fresh = newFileName(name);
    const std::string parked = parkedFileName(name);
    // The new file is only ever renamed once it is complete and on disk, so a
    // complete one is the latest battle; a short one is a failed save.
    if (dos::fileExists(fresh) && isCompleteBattleFile(fresh)) {
        if (dos::renameFile(fresh, name) == 0) {
            dos::deleteFile(parked);
            return;
        }
    }
    if (dos::fileExists(parked)) dos::renameFile(parked, name);
}

void fillBattleImage(std::vector<uint8_t>& image) {
    image.resize(kBattleFileSize);
    uint8_t* p = image.data();
    std::memcpy(p, &roster.shipCount, 2);
    std::memcpy(p + 2, &roster.slots[1], kSlotBytes);
    std::memcpy(p + 2 + kSlotBytes, &planet, sizeof planet);
    std::memcpy(p + 2 + kSlotBytes + sizeof planet, &starbase, sizeof starbase);
}

// Ends the program with the run-time error stop, after removing the unfinished
// new file so that it can never be taken for a battle.
[[noreturn]] void failSave(dos::File& f, int error, const char* operation,
                           const std::string& fileName) {
    dos::closeFile(f);
    dos::deleteFile(fileName);
    dos::runErrorStop(error, operation, fileName);
}

bool containsTmp(const std::string& name) {
    return name.find("tmp") != std::string::npos;
}

// The value of one run of digits: its first 10 digits; beyond the signed 32-bit
// range it counts as 0.
int32_t runValue(const std::string& digits) {
    int64_t v = 0;
    for (size_t i = 0; i < digits.size() && i < 10; ++i) v = v * 10 + (digits[i] - '0');
    return v > INT32_MAX ? 0 : static_cast<int32_t>(v);
}

bool canOpen(const std::string& name) {
    dos::File f;
    if (dos::openFile(f, name, dos::OpenMode::read) != 0) return false;
    dos::closeFile(f);
    return true;
}

}  // namespace

void saveBattle(const std::string& name) {
    std::vector<uint8_t> image;
    fillBattleImage(image);

    const std::string fresh = newFileName(name);
    const std::string parked = parkedFileName(name);
    dos::File f;
    int rc = dos::createFile(f, fresh);
    if (rc != 0) dos::runErrorStop(rc, "rewrite", fresh);
    size_t put = 0;
    rc = dos::writeFile(f, image.data(), image.size(), put);
    if (rc != 0 || put != image.size()) failSave(f, dos::kWriteError, "blockwrite", fresh);
    if (dos::syncFile(f) != 0) failSave(f, dos::kWriteError, "blockwrite", fresh);
    rc = dos::closeFile(f);
    if (rc != 0) {
        dos::deleteFile(fresh);
        dos::runErrorStop(rc, "close", fresh);
    }

    // Our rename never replaces: park the old file, move the new one in, then drop
    // the parked one. Cut off in between, recoverBattleFile finds one of the two.
    if (dos::fileExists(name)) {
        dos::deleteFile(parked);
        rc = dos::renameFile(name, parked);
        if (rc != 0) dos::runErrorStop(rc, "rename", name);
    }
    rc = dos::renameFile(fresh, name);
    if (rc != 0) {
        dos::renameFile(parked, name);
        dos::runErrorStop(rc, "rename", fresh);
    }
    dos::deleteFile(parked);

    if (!containsTmp(name)) savedBattleExists = true;
}

void loadBattle(const std::string& name) {
    recoverBattleFile(name);
    dos::File f;
    dos::resetFile(f, name);
    dos::blockRead(f, &roster.shipCount, 2);
    dos::blockRead(f, &roster.slots[1], kSlotBytes);
    dos::blockRead(f, &planet, sizeof planet);
    dos::blockRead(f, &starbase, sizeof starbase);
    dos::closeChecked(f);
    normaliseRoster();
    if (containsTmp(name)) dos::eraseFile(name);
}

void deleteSavedBattle(const std::string& name) {
    recoverBattleFile(name);
    dos::eraseFile(name);
    savedBattleExists = false;
}

int32_t nthNumber(const std::string& text, int n) {
    int run = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] >= '0' && text[i] <= '9') {
            size_t j = i;
            while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
            if (++run == n) return runValue(text.substr(i, j - i));
            i = j;
        } else {
            ++i;
        }
    }
    return 0;
}

void readSettings() {
    static const std::string kSettingsFile = "KOVEN.CFG";
    static const std::string kBoostKey = "<BOOST>";
    static const std::string kScottyKey = "<SCOTTY>";

    dos::File f;
    if (!canOpen(kSettingsFile)) {
        dos::rewriteText(f, kSettingsFile);
        dos::writeLine(f, "<BOOST>0");
        dos::closeChecked(f);
    } else {
        dos::resetText(f, kSettingsFile);
        while (!dos::eofText(f)) {
            const std::string line = dos::readLine(f, 255);
            if (line.compare(0, kBoostKey.size(), kBoostKey) == 0) {
                // A boost beyond the 16-bit field would wrap round to a negative one.
                const int32_t v = nthNumber(line.substr(kBoostKey.size()), 1);
                simSettings.engineBoostPercent =
                    static_cast<int16_t>(std::min<int32_t>(v, INT16_MAX));
            } else if (line.compare(0, kScottyKey.size(), kScottyKey) == 0) {
                if (line.find('Y', kScottyKey.size()) != std::string::npos) {
                    simSettings.scottyBonus = true;
                }
            }
        }
        dos::closeChecked(f);
    }
    simSettings.engineBoostText = std::to_string(simSettings.engineBoostPercent).substr(0, 3);

    recoverBattleFile("koven.sav");
    if (canOpen("koven.sav")) savedBattleExists = true;
    if (canOpen("koven.log")) logExists = true;
}

}  // namespace battle
