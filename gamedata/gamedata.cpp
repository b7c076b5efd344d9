/*
 * Makes a set of ship part tables and a small demo battle from the designs listed here, and writes
 * them into a game directory. The designs give names and a few key figures; the rest is computed
 * from a hull's role and level or from a part's place in its list. Byte builders turn the packed
 * records into whole file contents, and the writers store those, stopping at the first error. An
 * error travels as text, and an empty string means success. The writers replace files without
 * asking, so a caller that wants to spare an existing game has to call gameFileIn first.
 */
#include "gamedata/gamedata.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "formats/battle_file.h"
#include "formats/combat_files.h"
#include "formats/tables.h"
#include "platform/dos/program_kind.h"

namespace fs = std::filesystem;

namespace gamedata {

namespace {

// What a hull is for decides its weapons: freighters carry none, small warships
// beams only, larger ones tubes as well, carriers bays and no tubes.
enum class Role {
    // figuresOf has a case for each role. A role added here without one there would get a hull
    // whose figures are all zero.
    freighter,
    scout,
    escort,
    frigate,
    destroyer,
    cruiser,
    battleship,
    lightCarrier,
    heavyCarrier
};

// The little that is chosen by hand for a hull. Its number is its place in kHulls counted from 1,
// and figuresOf works out the remaining figures.
struct HullDesign {
    const char* name;
    Role role;
    uint16_t level;  // 1 (cheapest) to 10
};

using R = Role;
// The order is part of the data: ships name a hull by its number, so moving a line would give the
// demo ships other hulls.
const std::array<HullDesign, formats::kHullCount> kHulls = {{
    {"RAVEN CLASS SCOUT", R::scout, 1},               // 1
    {"KESTREL LIGHT ESCORT", R::escort, 2},           // 2
    {"HERON CLASS PATROL SHIP", R::escort, 3},        // 3
    {"LANCER CLASS FRIGATE", R::frigate, 4},          // 4
    {"SABRE CLASS DESTROYER", R::destroyer, 5},       // 5
    {"PALADIN CLASS CRUISER", R::cruiser, 6},         // 6
    {"WARDEN HEAVY CRUISER", R::cruiser, 7},          // 7
    {"BEACON SUPPORT CARRIER", R::lightCarrier, 5},   // 8
    {"BASTION STRIKE CARRIER", R::heavyCarrier, 8},   // 9
    {"CITADEL CLASS DREADNOUGHT", R::battleship, 9},  // 10
    {"IRONSIDE BATTLESHIP", R::battleship, 10},       // 11
    {"AEGIS FLEET CARRIER", R::heavyCarrier, 10},     // 12
    {"COURIER FAST TRANSPORT", R::freighter, 3},      // 13
    {"PACKHORSE LIGHT TRANSPORT", R::freighter, 1},   // 14
    {"MULE SMALL FREIGHTER", R::freighter, 1},        // 15
    {"CARAVAN MEDIUM FREIGHTER", R::freighter, 3},    // 16
    {"LEVIATHAN BULK FREIGHTER", R::freighter, 6},    // 17
    {"HARBOR SUPER TRANSPORT", R::freighter, 8},      // 18
    {"SENTINEL PICKET SHIP", R::scout, 2},            // 19
    {"VANGUARD LONG RANGE CRUISER", R::cruiser, 8},   // 20
    {"SCALEBACK RAIDER", R::escort, 2},               // 21
    {"FANGTOOTH ASSAULT SHIP", R::frigate, 4},        // 22
    {"BASILISK BATTLESHIP", R::battleship, 10},       // 23
    {"SKINK FAST ESCORT", R::scout, 1},               // 24
    {"IGUANA HEAVY DESTROYER", R::destroyer, 6},      // 25
    {"SWIFT WING SCOUT", R::scout, 1},                // 26
    {"TALON LIGHT CRUISER", R::escort, 3},            // 27
    {"SKYHAWK FRIGATE", R::frigate, 4},               // 28
    {"STORMCROW BATTLESHIP", R::battleship, 10},      // 29
    {"NIGHTWING DESTROYER", R::destroyer, 5},         // 30
    {"FALCON STRIKE CARRIER", R::heavyCarrier, 8},    // 31
    {"OSPREY GUNSHIP", R::escort, 3},                 // 32
    {"CONDOR HEAVY CRUISER", R::cruiser, 7},          // 33
    {"IRON FIST ESCORT", R::escort, 2},               // 34
    {"TYRANT DREADNOUGHT", R::battleship, 10},        // 35
    {"HAMMER CLASS FRIGATE", R::frigate, 4},          // 36
    {"ANVIL CLASS DESTROYER", R::destroyer, 5},       // 37
    {"WARHOUND LIGHT CARRIER", R::lightCarrier, 6},   // 38
    {"CONQUEROR BATTLECRUISER", R::cruiser, 8},       // 39
    {"SPEAR CLASS CORVETTE", R::scout, 2},            // 40
    {"BULWARK SIEGE CARRIER", R::heavyCarrier, 9},    // 41
    {"CORSAIR RAIDER", R::escort, 3},                 // 42
    {"JACKAL FAST RAIDER", R::scout, 1},              // 43
    {"BUCCANEER FRIGATE", R::frigate, 4},             // 44
    {"SMUGGLER BLOCKADE RUNNER", R::freighter, 3},    // 45
    {"REAVER HEAVY DESTROYER", R::destroyer, 6},      // 46
    {"KITE RECON SHIP", R::scout, 2},                 // 47
    {"MERLIN ESCORT CARRIER", R::lightCarrier, 5},    // 48
    {"SALAMANDER CRUISER", R::cruiser, 8},            // 49
    {"DREAD RAVAGER CRUISER", R::cruiser, 8},         // 50
    {"DRONE PROBE", R::scout, 1},                     // 51
    {"CONVERTER CRUISER", R::cruiser, 7},             // 52
    {"HIVE MOTHERSHIP", R::heavyCarrier, 10},         // 53
    {"NODE DESTROYER", R::destroyer, 5},              // 54
    {"LATTICE FRIGATE", R::frigate, 4},               // 55
    {"NEXUS CARRIER", R::lightCarrier, 6},            // 56
    {"SHARD INTERCEPTOR", R::escort, 2},              // 57
    {"CONDUIT TRANSPORT", R::freighter, 3},           // 58
    {"SPARROW FAST TRANSPORT", R::freighter, 2},      // 59
    {"QUARTZ SCOUT", R::scout, 1},                    // 60
    {"PRISM DESTROYER", R::destroyer, 5},             // 61
    {"FACET FRIGATE", R::frigate, 3},                 // 62
    {"GEODE BATTLESHIP", R::battleship, 10},          // 63
    {"OBSIDIAN CRUISER", R::cruiser, 7},              // 64
    {"OPAL ESCORT", R::escort, 2},                    // 65
    {"SHALE TRANSPORT", R::freighter, 2},             // 66
    {"GEMSTONE SPIRE CARRIER", R::heavyCarrier, 9},   // 67
    {"OVERSEER DESTROYER", R::destroyer, 5},          // 68
    {"ZEALOT CRUISER", R::cruiser, 7},                // 69
    {"OVERLORD BATTLESHIP", R::battleship, 10},       // 70
    {"HERALD SCOUT", R::scout, 1},                    // 71
    {"ENFORCER FRIGATE", R::frigate, 3},              // 72
    {"PROCTOR ESCORT", R::escort, 2},                 // 73
    {"THRONE FLEET CARRIER", R::heavyCarrier, 9},     // 74
    {"TRIBUTE FREIGHTER", R::freighter, 4},           // 75
    {"LEGATE LIGHT CARRIER", R::lightCarrier, 5},     // 76
    {"CENSOR GUNSHIP", R::escort, 3},                 // 77
    {"AUTOMATON CRUISER", R::cruiser, 6},             // 78
    {"OMNIFORGE BATTLESHIP", R::battleship, 10},      // 79
    {"SERVITOR CARRIER", R::heavyCarrier, 8},         // 80
    {"PROBE UNIT SCOUT", R::scout, 1},                // 81
    {"SPANNER FRIGATE", R::frigate, 3},               // 82
    {"GEAR CLASS DESTROYER", R::destroyer, 5},        // 83
    {"COG CLASS ESCORT", R::escort, 2},               // 84
    {"GRID PATROL FRIGATE", R::frigate, 3},           // 85
    {"EXODUS TRANSPORT", R::freighter, 3},            // 86
    {"FIREBRAND CORVETTE", R::scout, 2},              // 87
    {"ROGUE FRIGATE", R::frigate, 4},                 // 88
    {"LIBERTY FLEET CARRIER", R::heavyCarrier, 9},    // 89
    {"INSURGENT DESTROYER", R::destroyer, 5},         // 90
    {"PARTISAN ESCORT", R::escort, 3},                // 91
    {"STALWART CRUISER", R::cruiser, 7},              // 92
    {"SKIRMISH LIGHT CARRIER", R::lightCarrier, 5},   // 93
    {"UPRISING BATTLESHIP", R::battleship, 10},       // 94
    {"ARK COLONY SHIP", R::freighter, 5},             // 95
    {"PILGRIM FRIGATE", R::frigate, 3},               // 96
    {"HOMESTEAD DESTROYER", R::destroyer, 5},         // 97
    {"WANDERER SCOUT", R::scout, 1},                  // 98
    {"TITAN FLAGSHIP", R::battleship, 10},            // 99
    {"NOMAD BULK HAULER", R::freighter, 4},           // 100
    {"HAVEN SUPPORT CARRIER", R::lightCarrier, 6},    // 101
    {"SETTLER GUNSHIP", R::escort, 4},                // 102
    {"PATHFINDER ESCORT", R::escort, 2},              // 103
    {"PROSPECTOR MINING BARGE", R::scout, 2},         // 104
    {"LANTERN SURVEY SHIP", R::scout, 4},             // 105
}};

// figuresOf fills this by position, so the order of these members must match the order of the
// values in its return lists.
struct HullFigures {
    uint16_t crew, mass, cargo, bays, tubes, beams, engines, fuel;
};

// Turns role and level into figures, with straight lines for sizes and whole-number division for
// weapons and engines, which therefore rise in steps. hullSpecBytes, demoShipRecord and
// demoCombatBytes all call it, so the demo ships agree with the hull table.
HullFigures figuresOf(const HullDesign& h) {
    const int L = h.level;
    // The sums are ints, and a braced list refuses to narrow an int to 16 bits without a cast. The
    // largest result at level 10 is a battleship's crew of 1800, far below the limit.
    auto w = [](int v) { return static_cast<uint16_t>(v); };
    switch (h.role) {
        case Role::freighter:
            // At level 3: crew 11, mass 65, cargo 220, engines 1 + 3 / 3 = 2 and fuel 250.
            return {w(2 + 3 * L), w(20 + 15 * L), w(40 + 60 * L), 0, 0, 0,
                    w(1 + L / 3), w(100 + 50 * L)};
        case Role::scout:
            // The second beam comes at level 2. A level 1 scout has crew 15, mass 35, one beam and
            // fuel 100.
            return {w(10 + 5 * L), w(25 + 10 * L), w(20 + 10 * L), 0, 0, w(L >= 2 ? 2 : 1), 1,
                    w(80 + 20 * L)};
        case Role::escort:
            // Beams grow by one every two levels: 3 at level 3 and 4 at level 4, where the cap
            // holds them from level 6 on.
            return {
                w(30 + 10 * L), w(50 + 15 * L), w(30 + 10 * L), 0, 0, w(std::min(4, 2 + L / 2)), 1,
                w(100 + 20 * L)};
        case Role::frigate:
            // Level 4 gives 1 + 4 / 3 = 2 tubes and 2 + 4 / 3 = 3 beams. Level 3 gives the same,
            // since the division drops the remainder.
            return {
                w(60 + 15 * L), w(80 + 20 * L), w(40 + 15 * L), 0, w(1 + L / 3), w(2 + L / 3), 2,
                w(150 + 20 * L)};
        case Role::destroyer:
            // Level 5 gives 2 + 5 / 4 = 3 tubes and 4 + 5 / 5 = 5 beams; level 6 has the same
            // weapons on a larger hull.
            return {
                w(120 + 20 * L), w(120 + 25 * L), w(60 + 15 * L), 0, w(2 + L / 4), w(4 + L / 5), 2,
                w(200 + 25 * L)};
        case Role::cruiser:
            // Level 8 gives 3 + 8 / 3 = 5 tubes and 5 + 8 / 4 = 7 beams.
            return {
                w(250 + 30 * L), w(200 + 30 * L), w(100 + 20 * L), 0, w(3 + L / 3), w(5 + L / 4), 3,
                w(300 + 30 * L)};
        case Role::battleship:
            // Level 10 reaches the cap of 8 tubes and gets 10 beams and 6 engines; level 9 has 7
            // tubes, 9 beams and 5 engines.
            return {
                w(800 + 100 * L),          w(400 + 50 * L),     w(150 + 30 * L), 0,
                w(std::min(8, 6 + L / 5)), w(L >= 10 ? 10 : 9), w(4 + L / 5),    w(600 + 40 * L)};
        case Role::lightCarrier:
            // Bays stand in the fourth place and the tubes in the fifth are 0. Level 6 gives 3 + 6
            // / 3 = 5 bays and 3 beams.
            return {
                w(150 + 20 * L), w(120 + 20 * L), w(60 + 15 * L), w(3 + L / 3), 0, w(2 + L / 4), 2,
                w(250 + 20 * L)};
        case Role::heavyCarrier:
            // Bays reach their cap of 10 at level 9, where 7 + 9 / 3 is exactly 10; level 8 has 9.
            return {
                w(500 + 60 * L), w(300 + 40 * L), w(150 + 25 * L), w(std::min(10, 7 + L / 3)), 0,
                w(4 + L / 3),    w(3 + L / 4),    w(500 + 40 * L)};
    }
    // Reached only with a value that is none of the named roles; the hull then has zeros
    // throughout.
    return {};
}

// Writes into bytes that must already be there: offset and offset + 1 have to lie inside the
// string. The low byte goes first, so 667 becomes 9B 02.
void putWord(std::string& bytes, size_t offset, uint16_t value) {
    bytes[offset] = static_cast<char>(value & 0xFF);
    bytes[offset + 1] = static_cast<char>(value >> 8);
}

// A name field: the name, cut or padded with blanks.
template <size_t N>
void setName(char (&field)[N], const char* name) {
    // The smaller of the two lengths keeps the copy inside the field. No terminator is written, so
    // a reader has to go by the field's size and strip the blanks.
    const size_t n = std::min(std::strlen(name), N);
    std::memset(field, ' ', N);
    std::memcpy(field, name, n);
}

// The record's bytes as the file holds them (the machine is little-endian, as the
// files are).
template <typename Record>
void append(std::string& bytes, const Record& r) {
    // Copies the object as it lies in memory, so the type decides how many bytes reach the file.
    // The record types are packed for this reason, and a count must be passed as uint16_t, since a
    // plain int would add four bytes.
    bytes.append(reinterpret_cast<const char*>(&r), sizeof r);
}

// Tech level and fuel use are missing here because engineSpecBytes derives them from the engine's
// place in the list.
struct EngineDesign {
    const char* name;
    uint16_t cost;
};
const std::array<EngineDesign, formats::kEngineCount> kEngines = {{
    {"SPARK DRIVE", 1},
    {"EMBER DRIVE", 5},
    {"FLARE DRIVE", 12},
    {"PULSE DRIVE", 25},
    {"SURGE DRIVE", 40},
    {"TEMPEST DRIVE", 60},
    {"RADIANT DRIVE", 90},
    {"QUASAR DRIVE", 130},
    {"SINGULARITY DRIVE", 200},
}};

// Serves beams and torpedoes alike. Prices, minerals, mass and tech level follow from the place in
// the list, so reordering a list changes those as well.
struct WeaponDesign {
    const char* name;
    uint16_t kill, damage;
};
const std::array<WeaponDesign, formats::kBeamCount> kBeams = {{
    {"SPARK EMITTER", 3, 2},
    {"ION NEEDLE", 6, 4},
    {"PULSE LASER", 9, 7},
    {"PLASMA LANCE", 12, 11},
    {"ARC PROJECTOR", 16, 15},
    {"GRAVITON BEAM", 20, 20},
    {"FUSION RAY", 25, 26},
    {"PHASE CUTTER", 31, 32},
    {"NEUTRON LANCE", 38, 40},
    {"STARFIRE BEAM", 46, 48},
}};
const std::array<WeaponDesign, formats::kTorpCount> kTorps = {{
    {"DART TORPEDO", 4, 5},
    {"STING TORPEDO", 7, 9},
    {"HORNET MISSILE", 10, 14},
    {"VIPER TORPEDO", 14, 19},
    {"COMET TORPEDO", 18, 25},
    {"FISSION WARHEAD", 23, 32},
    {"SHOCKWAVE TORPEDO", 29, 40},
    {"ANTIMATTER TORPEDO", 36, 50},
    {"VORTEX WARHEAD", 44, 61},
    {"SUNBURST TORPEDO", 54, 74},
}};

// The system's reason with the text, as "cannot write x: Permission denied".
std::string failure(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// Replaces the file's contents. The old ones are gone once the file is open, so a failure later on
// can leave it short.
std::string writeBytes(const fs::path& path, const std::string& bytes) {
    // Cleared so that an error left by some earlier call is not reported as this one's. The stream
    // need not set errno, and EIO then stands in as the reason.
    errno = 0;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) return failure("cannot write " + path.string(), errno ? errno : EIO);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before the check because the stream holds bytes back: a full disk may show up only
    // when they are flushed here.
    out.close();
    if (!out) return failure("cannot write " + path.string(), errno ? errno : EIO);
    return {};
}

// Makes missing parent directories too, and a directory that is already there counts as success.
std::string makeDir(const std::string& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return "cannot make the directory " + dir + ": " + ec.message();
    // A last look at the result, so that a path which is something other than a directory is
    // refused here and not at the first file.
    if (!fs::is_directory(dir)) return failure("cannot make the directory " + dir, ENOTDIR);
    return {};
}

// A stand-in names one of koven's programs; whichever koven runs in the directory
// starts that program from its own folder. No copy of a binary, and no path.
std::string writeStandIn(const fs::path& to, const std::string& program) {
    return writeBytes(to, std::string(platform::dos::kStandInFirstLine) + program + "\n");
}

// The demo's planets.exe: a .COM that says what it is (INT 21h 09h) and returns.
std::string planetsStandInBytes() {
    // A .COM is loaded at offset 100h and these instructions take 8 bytes, so the text begins at
    // 108h, the address put in DX. Changing the length of the code means changing that address.
    const std::string code = "\xb4\x09\xba\x08\x01\xcd\x21\xc3";  // mov ah,9; mov dx,108h
    // The dollar sign ends the text for DOS function 09h and is not printed. Without it the output
    // would run on into whatever follows in memory.
    return code + "planets.exe: a stand-in for the host game, made by koven-gamedata\r\n$";
}

// One ship of the demo battle, outfitted from its hull as the editor would.
struct DemoShip {
    // hull, engine, beam and torp are numbers counted from 1. Ships 1, 6 and 8 have hulls without
    // tubes, so their torp of 1 goes with a launcher count of 0.
    uint16_t id, owner, hull, engine, beam, torp;
    // Must have at least three characters, since demoShipRecord copies exactly three.
    const char* code;
    const char* name;
};
// Each code is taken from the ship's hull (HMR for the hammer class, ...), except the
// first fleet's, which are numbered.
const std::array<DemoShip, 8> kDemoShips = {{
    {1, 1, 8, 6, 5, 1, "AX1", "Morning Star"},
    {2, 1, 5, 7, 6, 6, "AX2", "Swift Justice"},
    {3, 1, 11, 9, 8, 8, "AX3", "Steadfast"},
    {4, 4, 36, 7, 6, 7, "HMR", "Grim Resolve"},
    {5, 4, 39, 8, 9, 9, "CNQ", "Iron Verdict"},
    {6, 4, 38, 6, 5, 1, "WHD", "Pack Leader"},
    {7, 8, 69, 8, 7, 7, "ZLT", "Crown of Ash"},
    {8, 8, 73, 5, 4, 1, "PRC", "Silent Herald"},
}};

}  // namespace

// Gives 105 records of 60 bytes, 6300 in all, in hull number order.
std::string hullSpecBytes() {
    std::string bytes;
    for (int n = 0; n < formats::kHullCount; ++n) {
        using namespace formats;
        const HullDesign& h = kHulls[static_cast<size_t>(n)];
        const HullFigures f = figuresOf(h);
        // Starts with zeros, so a word not set below would be 0 in the file and not a stray value.
        HullRecord r{};
        setName(r.name, h.name);
        // The picture number equals the hull number, and demoShipRecord relies on the same rule.
        r.words[kHullPicture] = static_cast<uint16_t>(n + 1);
        r.words[kHullFuelTank] = f.fuel;
        r.words[kHullEngines] = f.engines;
        // Costs follow mass and level. The first hull, with mass 35 at level 1, gets metal 27,
        // alloy 13, crystal 8 and, below, a price of 35 * 2 + 25 = 95.
        r.words[kHullCostMetal] = static_cast<uint16_t>(f.mass / 2 + 10);
        r.words[kHullCostAlloy] = static_cast<uint16_t>(f.mass / 4 + 5);
        r.words[kHullCostCrystal] = static_cast<uint16_t>(h.level * 8);
        r.words[kHullCrew] = f.crew;
        r.words[kHullPrice] = static_cast<uint16_t>(f.mass * 2 + h.level * 25);
        r.words[kHullMass] = f.mass;
        r.words[kHullLevel] = h.level;
        r.words[kHullCargoHold] = f.cargo;
        r.words[kHullFighterBays] = f.bays;
        r.words[kHullTorpTubes] = f.tubes;
        r.words[kHullBeams] = f.beams;
        r.words[kHullReserved] = 0;
        append(bytes, r);
    }
    return bytes;
}

// Fuel use is the cube of the speed times 200 - 18 * n, with n counted from 0. At speed 9 the
// first drive takes 729 * 200 = 145800, which needs the 32-bit field, and the ninth 729 * 56 =
// 40824. The factor would fall below zero from a thirteenth engine on.
std::string engineSpecBytes() {
    std::string bytes;
    for (int n = 0; n < formats::kEngineCount; ++n) {
        const EngineDesign& e = kEngines[static_cast<size_t>(n)];
        formats::EngineRecord r{};
        setName(r.name, e.name);
        r.cost = e.cost;
        r.tech = static_cast<uint16_t>(n + 1);
        // Better drives burn less at speed: the best runs at its top speed cheaply.
        for (int speed = 1; speed <= 9; ++speed)
            r.fuelUse[speed - 1] = static_cast<uint32_t>(speed * speed * speed * (200 - 18 * n));
        append(bytes, r);
    }
    return bytes;
}

std::string beamSpecBytes() {
    std::string bytes;
    for (int n = 0; n < formats::kBeamCount; ++n) {
        const WeaponDesign& b = kBeams[static_cast<size_t>(n)];
        // The beam's number from 1 is also its tech level and sets the figures below. Beam 5 costs
        // 5 * 5 * 5 = 125, takes 10 metal and 5 crystal, and has mass 1 + 5 / 2 = 3.
        const auto t = static_cast<uint16_t>(n + 1);
        formats::BeamRecord r{};
        setName(r.name, b.name);
        r.cost = static_cast<uint16_t>(t * t * 5);
        r.metal = static_cast<uint16_t>(t * 2);
        r.crystal = t;
        r.mass = static_cast<uint16_t>(1 + t / 2);
        r.tech = t;
        r.killPower = b.kill;
        r.damagePower = b.damage;
        append(bytes, r);
    }
    return bytes;
}

std::string torpSpecBytes() {
    std::string bytes;
    for (int n = 0; n < formats::kTorpCount; ++n) {
        const WeaponDesign& w = kTorps[static_cast<size_t>(n)];
        const auto t = static_cast<uint16_t>(n + 1);
        formats::TorpRecord r{};
        setName(r.name, w.name);
        // The price of one torpedo grows evenly, the launcher's with the square: type 7 costs 21 a
        // shot and 7 * 7 * 8 = 392 a launcher.
        r.torpCost = static_cast<uint16_t>(t * 3);
        r.launcherCost = static_cast<uint16_t>(t * t * 8);
        r.metal = static_cast<uint16_t>(t * 3);
        r.crystal = static_cast<uint16_t>(t * 2);
        r.mass = static_cast<uint16_t>(2 + t / 2);
        r.tech = t;
        r.killPower = w.kill;
        r.damagePower = w.damage;
        append(bytes, r);
    }
    return bytes;
}

namespace {

// Fills a ship up to what its hull can carry. Ship 1 has hull 8, a level 5 light carrier: crew
// 250, 3 beams, 4 bays, no tubes and 135 in the hold.
formats::ShipRecord demoShipRecord(const DemoShip& d) {
    // Hull numbers count from 1 and the array from 0. A hull of 0 would wrap to a huge index, so
    // each demo ship needs a number from 1 to 105.
    const HullFigures f = figuresOf(kHulls[d.hull - 1u]);
    formats::ShipRecord s{};
    s.friendlyCode.length = 3;
    std::memcpy(s.friendlyCode.chars, d.code, 3);
    s.friendlyCodeValue = 1000;  // three letters: not a number
    s.shield = 100;
    s.engineType = d.engine;
    s.hullType = d.hull;
    setName(s.shipName, d.name);
    s.damage = 0;
    s.crew = f.crew;
    s.shipId = d.id;
    s.owner = d.owner;
    s.picture = d.hull;
    s.beamType = d.beam;
    s.beamCount = f.beams;
    s.fighterBays = f.bays;
    s.torpType = d.torp;
    // One field counts torpedoes or fighters, whichever the ship carries, and takes the whole
    // cargo hold; torpCount below is the number of tubes.
    s.torpFighterCount = f.cargo;
    s.torpCount = f.tubes;
    return s;
}

}  // namespace

// The parts add up to the file's fixed size: 2 + 8 * 54 + 42 * 54 + 8 + 6 = 2716 bytes.
std::string demoBattleBytes() {
    std::string bytes;
    const auto count = static_cast<uint16_t>(kDemoShips.size());
    append(bytes, count);
    // Listed in roster order (owner, then code, then id), so the file is already normal.
    for (const DemoShip& d : kDemoShips) append(bytes, demoShipRecord(d));
    // The unused slots must be written too, or the planet and starbase would stand at the wrong
    // offset. The subtraction is unsigned, so the roster must not exceed 50 ships.
    bytes.append(sizeof(formats::ShipRecord) * (formats::kMaxShips - kDemoShips.size()), '\xff');
    // Owner 8, who also has the last two ships, holds the planet; an owner of 0 would keep it out
    // of the battle.
    append(bytes, formats::PlanetRecord{{3, {'S', 'E', 'C'}}, 8, 120});
    // The first word must not be 0, which would mean that there is no starbase.
    append(bytes, formats::StarbaseRecord{6, 30, 80});
    return bytes;
}

// Builds one engagement between ships 1 and 4, which belong to different owners: a count word and
// a 100-byte record, 102 bytes in all.
std::string demoCombatBytes() {
    formats::CombatRecord r{};
    r.seed = 42;
    r.battleKind = 0;  // ship against ship
    const formats::ShipRecord first = demoShipRecord(kDemoShips[0]);
    const formats::ShipRecord second = demoShipRecord(kDemoShips[3]);
    for (int side = 0; side < 2; ++side) {
        const formats::ShipRecord& ship = side == 0 ? first : second;
        formats::CombatSide& image = side == 0 ? r.side1 : r.side2;
        // Bytes 12 to 53 of a ship record have the layout of a combat side, so one copy of 42
        // bytes carries name, crew and weapons over. Mass and shield lie outside that image and
        // are set separately: 220 and 160 for the masses here, and 100 for both shields.
        std::memcpy(&image, reinterpret_cast<const char*>(&ship) + formats::kCombatImageOffset,
                    formats::kCombatImageSize);
        (side == 0 ? r.mass1 : r.mass2) = figuresOf(kHulls[ship.hullType - 1u]).mass;
        (side == 0 ? r.shield1 : r.shield2) = 100;
    }
    std::string bytes;
    append(bytes, uint16_t(1));  // one record
    append(bytes, r);
    return bytes;
}

// Returns the name of a file that writing would replace, spelled as it is on disk; if there are
// several, the one the directory lists first. An empty result has two meanings, so the caller must
// look at error: empty means nothing was found, text means the directory could not be searched.
std::string gameFileIn(const std::string& dir, bool demo, std::string& error) {
    static const char* const kTables[] = {"hullspec.dat", "engspec.dat", "beamspec.dat",
                                          "torpspec.dat"};
    static const char* const kGame[] = {"koven.sav",  "KOVEN.CFG", "planets.exe", "vcr.exe",
                                        "kovnew.exe", "vcr11.dat", "vcrinit.tmp"};
    std::error_code ec;
    error.clear();
    fs::directory_iterator entries(dir, ec);
    // A directory that is there but cannot be read could hold a game.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
        // A missing directory, or a path that is no directory, does not come here: it holds no
        // game files, the loop below has nothing to visit, and makeDir deals with the path later.
        error = "cannot look into " + dir + ": " + ec.message();
        return {};
    }
    for (const auto& entry : entries) {
        std::string name = entry.path().filename().string();
        // Upper and lower case count as equal, as in DOS file names, so HULLSPEC.DAT is found as
        // well.
        auto is = [&](const char* n) { return strcasecmp(name.c_str(), n) == 0; };
        if (std::any_of(std::begin(kTables), std::end(kTables), is) ||
            (demo && std::any_of(std::begin(kGame), std::end(kGame), is)))
            return name;
    }
    return {};
}

std::string writeSpecFiles(const std::string& dir) {
    // The directory has to exist before the first file is opened. On a later failure the files
    // already written stay where they are.
    if (auto e = makeDir(dir); !e.empty()) return e;
    const fs::path d(dir);
    if (auto e = writeBytes(d / "hullspec.dat", hullSpecBytes()); !e.empty()) return e;
    if (auto e = writeBytes(d / "engspec.dat", engineSpecBytes()); !e.empty()) return e;
    if (auto e = writeBytes(d / "beamspec.dat", beamSpecBytes()); !e.empty()) return e;
    if (auto e = writeBytes(d / "torpspec.dat", torpSpecBytes()); !e.empty()) return e;
    return {};
}

std::string writeDemo(const std::string& dir, const std::string& viewer) {
    if (auto e = writeSpecFiles(dir); !e.empty()) return e;
    const fs::path d(dir);
    if (auto e = writeStandIn(d / "kovnew.exe", "kovnew"); !e.empty()) return e;
    // The viewer may not have been built; koven says so when it tries to start it.
    if (fs::exists(viewer)) {
        if (auto e = writeStandIn(d / "vcr.exe", "koven-vcr"); !e.empty()) return e;
    }
    if (auto e = writeBytes(d / "planets.exe", planetsStandInBytes()); !e.empty()) return e;
    // The host game's own combat files, which koven moves aside while it runs: one
    // combat of two demo ships, so the viewer run on its own has something to show.
    if (auto e = writeBytes(d / "vcr11.dat", demoCombatBytes()); !e.empty()) return e;
    // Four words of two bytes, sized beforehand because putWord does not make the string longer.
    // The result is 0B 00 9B 02 and four zero bytes.
    std::string init(8, '\0');
    for (size_t k = 0; k < 4; ++k) putWord(init, 2 * k, formats::kViewerStartWords[k]);
    if (auto e = writeBytes(d / "vcrinit.tmp", init); !e.empty()) return e;
    // The battle file goes last, so a failure in any earlier step returns before koven.sav is
    // touched.
    return writeBytes(d / "koven.sav", demoBattleBytes());
}

}  // namespace gamedata
