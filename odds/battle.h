// The battle whose odds are asked: the ships, planet and starbase of a game
// directory's koven.sav, the hull names of its tables, and what one run of it
// comes to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace odds {

struct Ship {
    uint16_t id = 0;
    std::string name;  // 20 characters, trailing blanks included
    uint16_t owner = 0;
    std::string hullName;      // trailing blanks trimmed
    std::string friendlyCode;  // compared as a text, as the run loop compares it
    uint16_t friendlyCodeValue = 0;
    uint16_t damage = 0;
    uint16_t shield = 0;
};

struct Battle {
    std::vector<Ship> ships;   // in roster order, destroyed ships already gone
    uint16_t planetOwner = 0;  // 0: the planet takes no part
    std::string planetCode;
    bool hasStarbase = false;
    bool planetArmed = false;
    std::string hash;  // names the battle: koven.sav, the tables and the settings
    std::string name;  // the game directory's name, for the titles (not in the hash)
};

// The planet side's name in the log and in the outcome texts, 20 characters.
std::string planetSideName(const Battle& battle);

enum class Fate { survived, captured, destroyed };
const char* fateName(Fate fate);

struct ShipOutcome {
    Fate fate = Fate::survived;
    uint16_t owner = 0;  // at the end: the captor's race after a capture
    int damage = -1;     // at the end, -1 when destroyed
    int shield = -1;
};

struct RunOutcome {
    uint32_t seed = 0;
    bool ok = false;
    std::string reason;  // why the run does not count, when !ok
    int engagements = 0;
    bool planetTaken = false;
    bool starbaseDestroyed = false;
    std::vector<ShipOutcome> ships;  // parallel to Battle::ships
};

// Reads the battle of a game directory. Returns an error text (empty on success)
// for what makes the odds meaningless: no koven.sav, missing or short tables, or a
// battle in which no engagement can happen.
std::string readBattle(const std::string& dir, Battle& battle);

// The same from the files' bytes (the hull table for the names). Checks the battle
// file's length and that an engagement is possible; the hash is left empty.
std::string battleFromBytes(const std::string& sav, const std::string& hullSpec, Battle& battle);

// A name of the game's files (code page 437) as text for a player: UTF-8.
std::string shownName(const std::string& cp437);

// The race's name as the log writes it, trailing blanks trimmed.
std::string raceName(uint16_t race);

}  // namespace odds
