#include "battle/battle_files.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "battle/records.h"
#include "platform/dos/files.h"
#include "platform/dos/runtime.h"
#include "spectables/spectables.h"

namespace dos = platform::dos;

namespace battle {

FileState files;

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
std::string backupName(const std::string& name) {
    const size_t dot = name.rfind('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + ".bak";
}

bool containsTmp(const std::string& name) {
    return name.find("tmp") != std::string::npos;
}

// A file or a link may be moved aside or removed; a directory or a FIFO under a
// battle file's name is nothing the program made.
bool movable(const std::string& name) {
    const dos::EntryKind kind = dos::entryKind(name);
    return kind == dos::EntryKind::file || kind == dos::EntryKind::link;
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

// True when the file is a plain file of the directory whose bytes are the image.
bool holdsExactly(const std::string& name, const std::vector<uint8_t>& image) {
    if (dos::entryKind(name) != dos::EntryKind::file) return false;
    dos::File f;
    if (dos::openFile(f, name, dos::OpenMode::read) != 0) return false;
    std::vector<uint8_t> held(image.size() + 1);
    size_t got = 0;
    const int rc = dos::readFile(f, held.data(), held.size(), got);
    dos::closeFile(f);
    return rc == 0 && got == image.size() && std::equal(image.begin(), image.end(), held.begin());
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

// Whether the bytes of a battle file of the right length can be a battle set up in
// koven: every field within the range its editor, the game's tables or the battle
// run keep it in. Garbage of the right length is then "damaged" like a cut-off file.
// Fields any value of which is a battle (names, damage, which the roster rules
// judge, the hull's own counts of crew and hold) are not looked at.
bool canBeABattle(const uint8_t* p) {
    int16_t count;
    std::memcpy(&count, p, 2);
    if (count < 0 || count > kMaxShips) return false;
    for (int slot = 0; slot < kMaxShips; ++slot) {
        ShipRecord ship;
        std::memcpy(&ship, p + 2 + sizeof ship * size_t(slot), sizeof ship);
        if (ship.shipId > kMaxSpecialUnitId) {
            // Not a ship: an empty slot, which the program always fills with 255.
            if (!slotIsEmpty(ship)) return false;
            continue;
        }
        // 0 is a type the battle run may leave.
        if (ship.friendlyCode.length > 3 || ship.owner > kMaxRace ||
            ship.hullType > spectables::kHulls || ship.engineType > spectables::kEngines ||
            ship.beamType > spectables::kBeams || ship.torpType > spectables::kTorps)
            return false;
        // Accepting a ship in the editor applies the damage limits, which allow at
        // most 10 weapons and bays. A ship of race 2 fights on past damage 100, where
        // the game's own limits go below 0 and it stores them as huge counts: its
        // files still load.
        const bool pastTheLimits = ship.owner == 2 && ship.damage > 100;
        if (!pastTheLimits && (ship.shield > 100 || ship.beamCount > 10 || ship.torpCount > 10 ||
                               ship.fighterBays > 10))
            return false;
    }
    PlanetRecord planetRecord;
    StarbaseRecord starbaseRecord;
    std::memcpy(&planetRecord, p + 2 + kSlotBytes, sizeof planetRecord);
    std::memcpy(&starbaseRecord, p + 2 + kSlotBytes + sizeof planetRecord, sizeof starbaseRecord);
    return planetRecord.friendlyCode.length <= 3 && planetRecord.owner <= kMaxRace &&
           planetRecord.defenceUnits <= kMaxPlanetDefence &&
           starbaseRecord.beamTech <= kMaxStarbaseBeamTech &&
           starbaseRecord.fighters <= kMaxStarbaseFighters &&
           starbaseRecord.defence <= kMaxStarbaseDefence;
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
    // Saving what the file already holds changes nothing, and must not cost the
    // backup the battle it keeps.
    if (!containsTmp(name) && holdsExactly(name, image)) {
        files.savedBattleExists = true;
        return;
    }

    const std::string fresh = newFileName(name);
    const std::string parked = parkedFileName(name);
    dos::File f;
    int rc = dos::createFile(f, fresh);
    if (rc != 0) dos::runErrorStop(rc, "rewrite", fresh);
    size_t put = 0;
    rc = dos::writeFile(f, image.data(), image.size(), put);
    if (rc != 0 || put != image.size()) failSave(f, dos::kWriteError, "blockwrite", fresh);
    // The battle run's copy is read back by this run only (the next start removes one
    // left behind): it need not wait for the disk.
    if (!containsTmp(name) && dos::syncFile(f) != 0)
        failSave(f, dos::kWriteError, "blockwrite", fresh);
    rc = dos::closeFile(f);
    if (rc != 0) {
        dos::deleteFile(fresh);
        dos::runErrorStop(rc, "close", fresh);
    }

    // Our rename never replaces: move the old file aside (to the backup, or parked
    // for the run's copy), move the new one in. Cut off in between, recoverBattleFile
    // finds the new one, which is complete before the first rename.
    const bool keepBackup = !containsTmp(name);
    const std::string aside = keepBackup ? backupName(name) : parked;
    const bool hadOld = movable(name);
    if (hadOld) {
        dos::deleteFile(aside);
        rc = dos::renameFile(name, aside);
        if (rc != 0) {
            dos::deleteFile(fresh);
            dos::runErrorStop(rc, "rename", name);
        }
    }
    rc = dos::renameFile(fresh, name);
    if (rc != 0) {
        if (hadOld) dos::renameFile(aside, name);
        dos::deleteFile(fresh);
        dos::runErrorStop(rc, "rename", fresh);
    }
    if (!keepBackup) dos::deleteFile(parked);

    if (!containsTmp(name)) files.savedBattleExists = true;
}

bool loadBattle(const std::string& name) {
    recoverBattleFile(name);
    // One byte more than a battle file shows a longer one, which is read as far as
    // needed; a shorter one is damaged and changes nothing in memory.
    std::vector<uint8_t> image(kBattleFileSize + 1);
    size_t got = 0;
    dos::File f;
    int rc = dos::openFile(f, name, dos::OpenMode::read);
    if (rc == 0) {
        rc = dos::readFile(f, image.data(), image.size(), got);
        dos::closeFile(f);
    }
    const bool whole = rc == 0 && got >= kBattleFileSize && canBeABattle(image.data());
    if (containsTmp(name)) dos::deleteFile(name);
    if (!whole) {
        if (rc == dos::kFileNotFound && !containsTmp(name)) files.savedBattleExists = false;
        files.notice =
            name + (rc == dos::kFileNotFound ? " is missing" : " is damaged") + ": not loaded";
        return false;
    }
    const uint8_t* p = image.data();
    std::memcpy(&roster.shipCount, p, 2);
    std::memcpy(&roster.slots[1], p + 2, kSlotBytes);
    std::memcpy(&planet, p + 2 + kSlotBytes, sizeof planet);
    std::memcpy(&starbase, p + 2 + kSlotBytes + sizeof planet, sizeof starbase);
    normaliseRoster();
    return true;
}

int shipsInBattleFile(const std::string& name) {
    std::vector<uint8_t> image(kBattleFileSize);
    size_t got = 0;
    dos::File f;
    if (dos::entryKind(name) == dos::EntryKind::none ||
        dos::openFile(f, name, dos::OpenMode::read) != 0)
        return -1;
    const int rc = dos::readFile(f, image.data(), image.size(), got);
    dos::closeFile(f);
    if (rc != 0 || got < kBattleFileSize || !canBeABattle(image.data())) return -1;
    // As the roster rules count them once it is loaded: the ships not destroyed.
    int ships = 0;
    for (int slot = 0; slot < kMaxShips; ++slot) {
        ShipRecord ship;
        std::memcpy(&ship, image.data() + 2 + sizeof ship * size_t(slot), sizeof ship);
        if (ship.shipId <= kMaxSpecialUnitId && !isDestroyed(ship)) ++ships;
    }
    return ships;
}

void deleteSavedBattle(const std::string& name) {
    recoverBattleFile(name);
    if (movable(name)) {
        const std::string backup = backupName(name);
        dos::deleteFile(backup);
        if (int rc = dos::renameFile(name, backup)) dos::runErrorStop(rc, "rename", name);
    } else if (dos::nameTaken(name)) {
        dos::eraseFile(name);  // a directory or a FIFO: the error stop says what is there
    }
    files.savedBattleExists = false;
}

namespace {

// The settings file koven makes is written beside its name and renamed into place,
// so that a kill never leaves a cut one. Failures name the settings file itself.
void createSettingsFile(const std::string& name) {
    const std::string fresh = newFileName(name);
    const std::string text = "<BOOST>0\r\n";
    dos::File f;
    int rc = dos::createFile(f, fresh);
    size_t put = 0;
    if (rc == 0) rc = dos::writeFile(f, text.data(), text.size(), put);
    if (rc == 0 && dos::syncFile(f) != 0) rc = dos::kWriteError;
    if (f.fd >= 0 && dos::closeFile(f) != 0 && rc == 0) rc = dos::kWriteError;
    // A link that could not be read through (dangling, or to no file) gives way, as a
    // create replaces a link.
    if (rc == 0 && dos::entryKind(name) == dos::EntryKind::link) dos::deleteFile(name);
    if (rc == 0) rc = dos::renameFile(fresh, name);
    if (rc != 0) {
        dos::deleteFile(fresh);
        dos::runErrorStop(rc, "create", name);
    }
}

// What a run that was cut off leaves: its unfinished new battle files, the battle
// run's copy and its siblings. Whatever cannot be removed is named in the notice.
void removeLeftovers() {
    std::string stuck;
    for (const char* name :
         {"koven.sa$", "koven.sa~", "koven.tmp", "koven.tm$", "koven.tm~", "KOVEN.CF$"}) {
        const dos::EntryKind kind = dos::entryKind(name);
        if (kind == dos::EntryKind::none) continue;
        if (kind == dos::EntryKind::directory || dos::deleteFile(name) != 0)
            stuck += std::string(stuck.empty() ? "" : ", ") + name;
    }
    if (!stuck.empty()) files.notice = "Could not remove " + stuck;
}

}  // namespace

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
        createSettingsFile(kSettingsFile);
    } else {
        dos::resetText(f, kSettingsFile);
        while (!dos::eofText(f)) {
            const std::string line = dos::readLine(f, 255);
            if (line.compare(0, kBoostKey.size(), kBoostKey) == 0) {
                // A boost beyond the 16-bit field would wrap round to a negative one.
                const int32_t v = nthNumber(line.substr(kBoostKey.size()), 1);
                files.settings.engineBoostPercent =
                    static_cast<int16_t>(std::min<int32_t>(v, INT16_MAX));
            } else if (line.compare(0, kScottyKey.size(), kScottyKey) == 0) {
                if (line.find('Y', kScottyKey.size()) != std::string::npos) {
                    files.settings.scottyBonus = true;
                }
            }
        }
        dos::closeChecked(f);
    }
    files.settings.engineBoostText = std::to_string(files.settings.engineBoostPercent).substr(0, 3);

    recoverBattleFile("koven.sav");
    removeLeftovers();
    if (canOpen("koven.sav")) files.savedBattleExists = true;
    if (canOpen("koven.log")) files.logExists = true;
}

}  // namespace battle
