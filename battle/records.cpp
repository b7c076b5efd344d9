/*
 * Keeps one battle's ships in a fixed array of slots and repairs it in place. normaliseRoster
 * derives the code values from the texts, empties destroyed ships, sorts and recounts, so other
 * code may leave the slots out of order until it runs. An empty slot is a byte pattern, all 255,
 * which also makes it count as destroyed, sort last and end the count. startNewShip only fills a
 * record; appendShip is what puts one in the roster.
 */
#include "battle/records.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "spectables/spectables.h"

namespace battle {

BattleState battleState;

bool isDestroyed(const ShipRecord& ship) {
    // An empty slot has owner and damage 65535, so it counts as destroyed too; normaliseRoster
    // relies on that.
    return ship.owner == 2 ? ship.damage >= 150 : ship.damage >= 100;
}

namespace {

void emptySlot(ShipRecord& ship) {
    std::memset(&ship, 255, sizeof ship);
}

// True when slot a belongs after slot b; all keys compared unsigned.
bool comesAfter(const ShipRecord& a, const ShipRecord& b) {
    if (a.owner != b.owner) return a.owner > b.owner;
    // As unsigned, -5 becomes 65531, so negative values sort after 1000, the value of ships
    // without a number.
    const auto av = static_cast<uint16_t>(a.friendlyCodeValue);
    const auto bv = static_cast<uint16_t>(b.friendlyCodeValue);
    if (av != bv) return av > bv;
    return a.shipId > b.shipId;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string shortTextValue(const ShortText& t) {
    const size_t n = std::min<size_t>(t.length, sizeof t.chars);
    return std::string(t.chars, n);
}

void setShortText(ShortText& t, const std::string& text) {
    const size_t n = std::min(text.size(), sizeof t.chars);
    // Blanks go in first, so that a shorter text leaves no old characters behind its end.
    std::memset(t.chars, ' ', sizeof t.chars);
    std::memcpy(t.chars, text.data(), n);
    t.length = static_cast<uint8_t>(n);
}

// Takes leading blanks, one sign, an optional $ for base 16, then digits to the very end, so "7 "
// fails on its trailing blank. value is written only on success.
bool friendlyCodeNumber(const ShortText& t, int16_t& value) {
    // A length beyond the field is a damaged text, never a number.
    if (t.length > sizeof t.chars) return false;
    const std::string s = shortTextValue(t);
    size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        negative = s[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < s.size() && s[i] == '$') {
        base = 16;
        ++i;
    }
    if (i >= s.size()) return false;
    uint32_t result = 0;
    for (; i < s.size(); ++i) {
        const int d = hexDigit(s[i]);
        if (d < 0 || d >= base) return false;
        result = result * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
    }
    // The negation wraps in 32 bits and the low 16 are kept: for "-$A", 10 becomes 4294967286,
    // then 65526, which reads as -10.
    if (negative) result = 0u - result;
    value = static_cast<int16_t>(static_cast<uint16_t>(result & 0xFFFFu));
    return true;
}

int16_t friendlyCodeValueOf(const ShortText& t) {
    int16_t value = 0;
    if (!friendlyCodeNumber(t, value) || value == 0) return kNoNumberCodeValue;
    return value;
}

std::string shipNameText(const ShipRecord& ship) {
    return std::string(ship.shipName, sizeof ship.shipName);
}

std::string padded(const std::string& text, size_t width) {
    std::string s = text.substr(0, width);
    s.resize(width, ' ');
    return s;
}

void setShipName(ShipRecord& ship, const std::string& name) {
    std::memset(ship.shipName, ' ', sizeof ship.shipName);
    std::memcpy(ship.shipName, name.data(), std::min(name.size(), sizeof ship.shipName));
}

bool slotIsEmpty(const ShipRecord& ship) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&ship);
    return std::all_of(bytes, bytes + sizeof ship, [](uint8_t b) { return b == 255; });
}

void makeBattleEmpty() {
    std::memset(&roster.slots[kScratchSlot], 0, sizeof(ShipRecord));
    for (int i = 1; i <= kMaxShips; ++i) emptySlot(roster.slots[i]);
    roster.shipCount = 0;
    std::memset(&planet, 0, sizeof planet);
    std::memset(&starbase, 0, sizeof starbase);
}

void resetBattleState() {
    newShipDefaults = NewShipDefaults{};
    makeBattleEmpty();
}

void normaliseRoster() {
    for (int i = 1; i <= kMaxShips; ++i) {
        ShipRecord& s = roster.slots[i];
        s.friendlyCodeValue = friendlyCodeValueOf(s.friendlyCode);
    }
    // The loop above has just written 1000 into the empty slots, as their length byte 255 is never
    // a number. They pass as destroyed here and get back to all 255; with the two loops exchanged
    // they would fail slotIsEmpty.
    for (int i = 1; i <= kMaxShips; ++i) {
        if (isDestroyed(roster.slots[i])) emptySlot(roster.slots[i]);
    }
    for (int i = 1; i < kMaxShips; ++i) {
        for (int j = i + 1; j <= kMaxShips; ++j) {
            if (comesAfter(roster.slots[i], roster.slots[j])) {
                std::swap(roster.slots[i], roster.slots[j]);
            }
        }
    }
    // The stored count is ignored. The bound is tested first, so a full roster never reads slot
    // 51.
    int16_t count = 0;
    while (count < kMaxShips && roster.slots[count + 1].shipId <= kMaxSpecialUnitId) ++count;
    roster.shipCount = count;
}

bool shipIdIsFree(uint16_t id) {
    // Looks at all 50 slots, not just the first shipCount, so a destroyed ship holds its id until
    // normaliseRoster empties its slot.
    for (int i = 1; i <= kMaxShips; ++i) {
        if (roster.slots[i].shipId == id) return false;
    }
    return true;
}

uint16_t lowestFreeShipId() {
    uint16_t id = 1;
    while (!shipIdIsFree(id)) ++id;
    return id;
}

void applyDamageLimits(ShipRecord& ship) {
    // Owner 2 ships carry damage past 100; a limit below 0 means none left, not a
    // huge unsigned count.
    const int damage = ship.damage;
    const int shieldLimit = std::max(0, 100 - damage);
    // Rounds damage to the nearest ten: 94 gives 99 / 10 = 9 and leaves 1, 95 gives 10 and leaves
    // none.
    const int weaponLimit = std::max(0, 10 - (damage + 5) / 10);
    if (ship.shield > shieldLimit) ship.shield = static_cast<uint16_t>(shieldLimit);
    if (ship.beamCount > weaponLimit) ship.beamCount = static_cast<uint16_t>(weaponLimit);
    if (ship.torpCount > weaponLimit) ship.torpCount = static_cast<uint16_t>(weaponLimit);
    if (ship.fighterBays > weaponLimit) ship.fighterBays = static_cast<uint16_t>(weaponLimit);
}

void fitShipToHull(ShipRecord& ship, uint16_t hull) {
    using namespace spectables;
    ship.hullType = hull;
    ship.crew = hullWord(hull, kCrew);
    ship.picture = hullWord(hull, kPicture);
    ship.beamCount = hullWord(hull, kBeamsWord);
    ship.torpCount = hullWord(hull, kTorpTubes);
    ship.torpFighterCount = hullWord(hull, kCargoHold);
    ship.fighterBays = hullWord(hull, kFighterBays);
}

void startNewShip(ShipRecord& ship) {
    ship.friendlyCodeValue = kNoNumberCodeValue;
    ship.shield = 100;
    ship.damage = 0;
    ship.engineType = newShipDefaults.engineType;
    ship.owner = newShipDefaults.owner;
    ship.beamType = newShipDefaults.beamType;
    ship.torpType = newShipDefaults.torpType;
    // The id is not reserved: until the ship is in slots 1 to 50, another call can return the same
    // one. The code text below is made from it.
    ship.shipId = lowestFreeShipId();
    setShortText(ship.friendlyCode, std::to_string(ship.shipId));
    fitShipToHull(ship, newShipDefaults.hullType);
}

bool appendShip(const ShipRecord& ship) {
    // Checked before the increment: at 49 the ship goes to slot 50, at 50 the call refuses.
    if (roster.shipCount < 0 || roster.shipCount >= kMaxShips) return false;
    ++roster.shipCount;
    roster.slots[roster.shipCount] = ship;
    return true;
}

}  // namespace battle
