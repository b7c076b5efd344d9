/*
 * Loads a saved battle from a game directory into a Battle value and turns its codes into names
 * for display. readBattle finds the save, the tables and the settings, hashes them and hands the
 * save and the hull table to battleFromBytes. That function copies the bytes into the battle
 * module's global roster, planet and starbase, has them put in order and builds the result from
 * there. The check for a possible engagement reads the same globals, so it must run after they are
 * filled, and each load replaces the battle they held before.
 */
#include "odds/battle.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "battle/records.h"
#include "combat/battle_log.h"
#include "combat/battle_run.h"
#include "odds/files.h"
#include "platform/pc/charrom.h"

namespace odds {

namespace {

constexpr size_t kBattleFileSize = 2716;
constexpr int kHulls = 105;
constexpr size_t kHullRecordSize = 60;
constexpr size_t kHullNameSize = 30;

// minimumSize is the record count times the record size, 105 * 60 = 6300 bytes for hullspec.dat. A
// longer file is accepted, but the bytes past this size stay out of the hash.
struct TableFile {
    const char* name;
    size_t minimumSize;
};
// koven reads these whole at start-up; a shorter file stops it.
const TableFile kTables[] = {
    {"hullspec.dat", kHulls* kHullRecordSize},
    {"engspec.dat", 9 * 66},
    {"beamspec.dat", 10 * 36},
    {"torpspec.dat", 10 * 38},
};

// The file's name as it stands in dir, matched without regard to case as koven
// matches it; empty when there is none.
std::string findFile(const std::string& dir, const std::string& name) {
    // A directory that cannot be opened gives the same empty result as a missing file. When two
    // names differ only in case, the first one readdir returns is taken.
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return {};
    std::string found;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) == 0) {
            found = e->d_name;
            break;
        }
    }
    closedir(d);
    return found;
}

// FNV-1a, 64 bits: enough to tell two battles apart, not a defence against forgery.
void hashIn(uint64_t& h, const std::string& bytes) {
    // The unsigned type keeps bytes above 127 from being sign-extended before the XOR. As h
    // carries over from call to call, the order in which files are hashed is part of the result.
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
}

std::string trimmed(const std::string& s) {
    return combat::trimTrailingBlanks(s);
}

std::string hullNameOf(const std::string& hullSpec, uint16_t hull) {
    // Hull numbers start at 1, so hull 1 is read at byte 0 and hull 105 at byte 6240. hullSpec
    // must reach that far, since substr throws when the start lies past the end; readBattle checks
    // the size beforehand.
    if (hull < 1 || hull > kHulls) return "<Unknown>";
    return trimmed(hullSpec.substr((hull - 1u) * kHullRecordSize, kHullNameSize));
}

// Tries ship against ship first, with slot 1 as one side of each pair, then each ship against the
// planet. Owner and friendly code must both differ, and one armed side is enough.
bool engagementPossible() {
    const auto& r = battle::roster;
    if (r.shipCount > 1) {
        const auto& lead = r.slots[1];
        // Slot 1 also meets itself here, which cannot match because the owners are equal.
        for (int16_t i = 1; i <= r.shipCount; ++i) {
            const auto& s = r.slots[i];
            if (s.owner != lead.owner &&
                battle::shortTextValue(s.friendlyCode) !=
                    battle::shortTextValue(lead.friendlyCode) &&
                (combat::isArmed(1) || combat::isArmed(i)))
                return true;
        }
    }
    if (battle::planet.owner == 0) return false;
    for (int16_t i = 1; i <= r.shipCount; ++i) {
        const auto& s = r.slots[i];
        if (s.owner != battle::planet.owner &&
            battle::shortTextValue(s.friendlyCode) !=
                battle::shortTextValue(battle::planet.friendlyCode) &&
            (combat::isArmed(i) || combat::planetIsArmed()))
            return true;
    }
    return false;
}

}  // namespace

std::string planetSideName(const Battle& battle) {
    std::string name = battle.hasStarbase ? "Starbase" : "Planet";
    // The name is filled with blanks to a fixed 20 characters: "Planet" gets 14 of them,
    // "Starbase" 12.
    name.resize(20, ' ');
    return name;
}

const char* fateName(Fate fate) {
    switch (fate) {
        case Fate::survived:
            return "survived";
        case Fate::captured:
            return "captured";
        case Fate::destroyed:
            return "destroyed";
    }
    return "?";
}

std::string shownName(const std::string& cp437) {
    return platform::pc::cp437ToUtf8(cp437);
}

std::string raceName(uint16_t race) {
    // Only 0 to 11 are looked up by name; 12 gives "Race 12".
    if (race > 11) return "Race " + std::to_string(race);
    return trimmed(combat::raceLogName(race));
}

std::string battleFromBytes(const std::string& sav, const std::string& hullSpec, Battle& out) {
    if (sav.size() < kBattleFileSize)
        return "koven.sav is " + std::to_string(sav.size()) + " bytes long, not " +
               std::to_string(kBattleFileSize) + ": it is not a saved battle";
    // koven's own rules put the roster in order and drop destroyed ships, so the
    // ships stand as the first engagement sees them.
    const char* p = sav.data();
    // The save has the ship count at byte 0, the ship records from byte 2, the planet at 2702 and
    // the starbase at 2710. The structs are filled by plain byte copies, so their layout must
    // match the file's. Ships go in from slot 1, the index the loops start at.
    std::memcpy(&battle::roster.shipCount, p, 2);
    std::memcpy(&battle::roster.slots[1], p + 2, sizeof(battle::ShipRecord) * battle::kMaxShips);
    std::memcpy(&battle::planet, p + 2702, sizeof battle::planet);
    std::memcpy(&battle::starbase, p + 2710, sizeof battle::starbase);
    battle::normaliseRoster();

    out = Battle{};
    for (int16_t i = 1; i <= battle::roster.shipCount; ++i) {
        const battle::ShipRecord& s = battle::roster.slots[i];
        Ship ship;
        ship.id = s.shipId;
        // The field is taken by its length, so padding stays in the name and no terminating zero
        // is needed.
        ship.name = std::string(s.shipName, sizeof s.shipName);
        ship.owner = s.owner;
        ship.hullName = hullNameOf(hullSpec, s.hullType);
        ship.friendlyCode = battle::shortTextValue(s.friendlyCode);
        ship.friendlyCodeValue = static_cast<uint16_t>(s.friendlyCodeValue);
        ship.damage = s.damage;
        ship.shield = s.shield;
        out.ships.push_back(ship);
    }
    out.planetOwner = battle::planet.owner;
    out.planetCode = battle::shortTextValue(battle::planet.friendlyCode);
    out.hasStarbase = battle::starbase.beamTech != 0;
    out.planetArmed = combat::planetIsArmed();
    // By now out is filled, so this error still leaves the ships readable, while a save that is
    // too short leaves out as it was.
    if (!engagementPossible())
        return "the battle has no possible engagement: no two ships of different races and "
               "friendly codes of which one is armed, and no ship that can attack the planet";
    return {};
}

std::string readBattle(const std::string& dir, Battle& battle) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return dir + " is not a directory";
    const std::string savName = findFile(dir, "koven.sav");
    if (savName.empty()) return "there is no koven.sav in " + dir + ": save a battle first";
    std::string sav;
    if (auto e = readRegularFile(dir + "/" + savName, kDataFileLimit, sav); !e.empty()) return e;

    uint64_t h = 0xcbf29ce484222325ull;
    hashIn(h, sav.substr(0, kBattleFileSize));
    std::string hullSpec;
    for (const TableFile& t : kTables) {
        const std::string name = findFile(dir, t.name);
        if (name.empty())
            return dir + " has no " + t.name +
                   ": it is not a game directory with the game's tables";
        std::string bytes;
        if (auto e = readRegularFile(dir + "/" + name, kDataFileLimit, bytes); !e.empty()) return e;
        if (bytes.size() < t.minimumSize)
            return dir + "/" + name + " is " + std::to_string(bytes.size()) +
                   " bytes long, shorter than the table's " + std::to_string(t.minimumSize);
        hashIn(h, bytes.substr(0, t.minimumSize));
        // The comparison uses the table's own name, so the case of the name on disk does not
        // matter.
        if (std::strcmp(t.name, "hullspec.dat") == 0) hullSpec = bytes;
    }
    // The settings change the combat (engine boost, scotty bonus); a missing file
    // is the same battle as koven's default one.
    const std::string cfgName = findFile(dir, "KOVEN.CFG");
    std::string cfg = "<BOOST>0\r\n";
    if (!cfgName.empty())
        if (auto e = readRegularFile(dir + "/" + cfgName, kDataFileLimit, cfg); !e.empty())
            return e;
    hashIn(h, cfg);

    // battleFromBytes resets the whole Battle, so the hash can only be stored after it returns.
    if (auto e = battleFromBytes(sav, hullSpec, battle); !e.empty()) return e;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    battle.hash = hex;
    return {};
}

}  // namespace odds
