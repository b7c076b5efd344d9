// The data of one battle: the ships of the roster, the planet and its starbase,
// and the values a new ship starts with. The record layouts are also the layout of
// the battle file, so every field has a fixed width and byte position.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace battle {

#pragma pack(push, 1)

// A length-prefixed text of capacity 3 (the friendly codes).
struct ShortText {
    uint8_t length;
    char chars[3];
};
static_assert(sizeof(ShortText) == 4);

struct ShipRecord {
    ShortText friendlyCode;
    int16_t friendlyCodeValue;
    uint16_t shield;
    uint16_t engineType;
    uint16_t hullType;
    // Bytes 12 to 53 are the ship's image in the combat viewer's record.
    char shipName[20];
    uint16_t damage;
    uint16_t crew;
    uint16_t shipId;
    uint16_t owner;
    uint16_t picture;
    uint16_t beamType;
    uint16_t beamCount;
    uint16_t fighterBays;
    uint16_t torpType;
    uint16_t torpFighterCount;
    uint16_t torpCount;
};
static_assert(sizeof(ShipRecord) == 54);
static_assert(offsetof(ShipRecord, friendlyCodeValue) == 4);
static_assert(offsetof(ShipRecord, shield) == 6);
static_assert(offsetof(ShipRecord, engineType) == 8);
static_assert(offsetof(ShipRecord, hullType) == 10);
static_assert(offsetof(ShipRecord, shipName) == 12);
static_assert(offsetof(ShipRecord, damage) == 32);
static_assert(offsetof(ShipRecord, crew) == 34);
static_assert(offsetof(ShipRecord, shipId) == 36);
static_assert(offsetof(ShipRecord, owner) == 38);
static_assert(offsetof(ShipRecord, picture) == 40);
static_assert(offsetof(ShipRecord, beamType) == 42);
static_assert(offsetof(ShipRecord, beamCount) == 44);
static_assert(offsetof(ShipRecord, fighterBays) == 46);
static_assert(offsetof(ShipRecord, torpType) == 48);
static_assert(offsetof(ShipRecord, torpFighterCount) == 50);
static_assert(offsetof(ShipRecord, torpCount) == 52);

constexpr size_t kCombatImageOffset = 12;  // where a ship's combat image starts
constexpr size_t kCombatImageSize = 42;

struct PlanetRecord {
    ShortText friendlyCode;
    uint16_t owner;  // 0: the planet takes no part in the battle
    uint16_t defenceUnits;
};
static_assert(sizeof(PlanetRecord) == 8);
static_assert(offsetof(PlanetRecord, owner) == 4);
static_assert(offsetof(PlanetRecord, defenceUnits) == 6);

struct StarbaseRecord {
    uint16_t beamTech;  // 0: there is no starbase
    uint16_t fighters;
    uint16_t defence;
};
static_assert(sizeof(StarbaseRecord) == 6);

#pragma pack(pop)

constexpr int kMaxShips = 50;
// Ship ids go up to 500; 501 to 505 are the host game's special units, which fight
// with their own figures whatever the hull says. A slot whose id is above holds no
// ship (an emptied slot reads 65535).
constexpr uint16_t kMaxShipId = 500;
constexpr uint16_t kMaxSpecialUnitId = 505;
constexpr int kScratchSlot = 0;
// Owners are races 1 to 11 (0: none, or unknown).
constexpr uint16_t kMaxRace = 11;
// The planet's and the starbase's bounds, as their editors keep them.
constexpr uint16_t kMaxPlanetDefence = 800;
constexpr uint16_t kMaxStarbaseBeamTech = 10;
constexpr uint16_t kMaxStarbaseFighters = 60;
constexpr uint16_t kMaxStarbaseDefence = 200;

struct BattleRoster {
    ShipRecord slots[kMaxShips + 1];  // slot 0 is the scratch slot
    int16_t shipCount;
};

struct NewShipDefaults {
    uint16_t owner = 1;
    uint16_t hullType = 1;
    uint16_t engineType = 9;
    uint16_t beamType = 10;
    uint16_t torpType = 10;
};

// The one battle of the program, and the values a new ship starts with.
struct BattleState {
    BattleRoster roster;
    NewShipDefaults newShipDefaults;
    PlanetRecord planet;
    StarbaseRecord starbase;
};
extern BattleState battleState;
// The parts by their own names, as the code speaks of them.
inline BattleRoster& roster = battleState.roster;
inline NewShipDefaults& newShipDefaults = battleState.newShipDefaults;
inline PlanetRecord& planet = battleState.planet;
inline StarbaseRecord& starbase = battleState.starbase;

// Recomputes the friendly-code values, removes destroyed ships, sorts by owner,
// friendly-code value and id, and recounts shipCount.
void normaliseRoster();
bool shipIdIsFree(uint16_t id);
// Its damage removes it at the next normaliseRoster; only race 2's ships survive
// damage up to 149.
bool isDestroyed(const ShipRecord& ship);
uint16_t lowestFreeShipId();
void applyDamageLimits(ShipRecord& ship);
// A ship built to its hull: the hull's crew, picture, beams, tubes, hold and bays.
void fitShipToHull(ShipRecord& ship, uint16_t hull);
// A new ship as the add command starts it: the new-ship defaults, full shield, no
// damage, the lowest free id (also its friendly code), fitted to its hull.
void startNewShip(ShipRecord& ship);
// Puts the ship after the last one; false (and nothing changes) when the roster is
// full or its count is damaged.
bool appendShip(const ShipRecord& ship);
// Start-up's empty battle: slots 1 to 50 all 255, planet and starbase 0, no ships.
void makeBattleEmpty();
// The empty battle and the first new-ship defaults, as a program starts.
void resetBattleState();
bool slotIsEmpty(const ShipRecord& ship);  // all 54 bytes 255

// Friendly-code texts. A length byte above 3 (a damaged or foreign battle file)
// stands for the 3 stored characters wherever the text is shown or compared, and is
// never a number.
std::string shortTextValue(const ShortText& t);
void setShortText(ShortText& t, const std::string& text);  // cut to 3 characters
// The friendly code read by the number rules; false when it is not a number.
bool friendlyCodeNumber(const ShortText& t, int16_t& value);
// The value normaliseRoster stores: the number, or kNoNumberCodeValue when not a
// number or 0 (it sorts such ships after every numbered one of their owner).
constexpr int16_t kNoNumberCodeValue = 1000;
int16_t friendlyCodeValueOf(const ShortText& t);

// The text cut or filled with blanks to the width.
std::string padded(const std::string& text, size_t width);

// The ship's name as a text of 20 characters.
std::string shipNameText(const ShipRecord& ship);
void setShipName(ShipRecord& ship, const std::string& name);  // padded with blanks to 20

}  // namespace battle
