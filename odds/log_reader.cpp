/*
 * Replays a log's engagements, in file order, on a running copy of the battle's ships and turns
 * what is left into fates. The text is first cut into blocks that end with -EOF-; a cursor then
 * walks each block, and the parsing methods that return a text either move it past the lines they
 * know and return an empty text, or return an error that ends the read. The race, damage and
 * shield that one engagement leaves are what the next description of the ship must match, so a
 * block cannot be read alone or out of order.
 */
#include "odds/log_reader.h"

#include <optional>
#include <vector>

#include "combat/battle_log.h"

namespace odds {

namespace {

// Where a ship stands after the engagements read so far, at the same index as in Battle::ships.
// The constructor fills it by position, so the order of the fields matters.
struct Live {
    bool alive = true;
    uint16_t owner = 0;
    int damage = 0;
    int shield = 0;
};

struct Status {
    int damage = 0;
    int shield = 0;
};

// One engagement's lines and where they start in the file, for the messages.
struct Block {
    std::vector<std::string> lines;
    // Counted from 1 over the whole file; with at_ added it gives the line a message names.
    size_t firstLine = 0;
};

class Reader {
  public:
    Reader(const Battle& battle, RunOutcome& out) : battle_(battle), out_(out) {
        for (const Ship& s : battle.ships) live_.push_back({true, s.owner, s.damage, s.shield});
    }

    std::string read(const std::string& log) {
        std::vector<Block> blocks;
        if (auto e = split(log, blocks); !e.empty()) return e;
        if (blocks.empty()) return "the log holds no engagement";
        for (size_t n = 0; n < blocks.size(); ++n) {
            block_ = &blocks[n];
            number_ = n + 1;
            at_ = 0;
            if (auto e = engagement(); !e.empty()) return e;
        }
        out_.engagements = static_cast<int>(blocks.size());
        // Reached only when every engagement was read: after an error, ships is still as the
        // caller passed it in.
        out_.ships.clear();
        for (size_t i = 0; i < live_.size(); ++i) {
            ShipOutcome o;
            o.owner = live_[i].owner;
            if (!live_[i].alive) {
                o.fate = Fate::destroyed;
            } else {
                // Only the races at the start and at the end are compared, so a ship captured and
                // later won back by its first race counts as survived. One captured and then blown
                // up is destroyed, with its captor as owner.
                o.fate = live_[i].owner == battle_.ships[i].owner ? Fate::survived : Fate::captured;
                o.damage = live_[i].damage;
                o.shield = live_[i].shield;
            }
            out_.ships.push_back(o);
        }
        return {};
    }

  private:
    const Battle& battle_;
    RunOutcome& out_;
    std::vector<Live> live_;
    // Set by the first planet engagement and never cleared within a log; ship engagements are
    // refused from then on.
    bool planetPhase_ = false;
    const Block* block_ = nullptr;
    size_t number_ = 0;
    size_t at_ = 0;

    static std::string split(const std::string& log, std::vector<Block>& blocks) {
        Block current;
        size_t lineNumber = 0;
        for (size_t at = 0; at < log.size();) {
            ++lineNumber;
            const size_t end = log.find("\r\n", at);
            if (end == std::string::npos)
                return "line " + std::to_string(lineNumber) + " has no CR LF ending";
            std::string line = log.substr(at, end - at);
            at = end + 2;
            // The search is for the pair alone, so a line with a lone LF in the middle arrives
            // here in one piece.
            if (line.find_first_of("\r\n") != std::string::npos)
                return "line " + std::to_string(lineNumber) + " holds a stray CR or LF";
            if (current.lines.empty()) current.firstLine = lineNumber;
            const bool last = line == combat::kEndLine;
            current.lines.push_back(std::move(line));
            if (last) {
                blocks.push_back(std::move(current));
                current = Block{};
            }
        }
        if (!current.lines.empty())
            return "the log ends inside engagement " + std::to_string(blocks.size() + 1) +
                   " (no -EOF- line)";
        return {};
    }

    std::string where() const {
        return "engagement " + std::to_string(number_) + ", line " +
               std::to_string(block_->firstLine + at_);
    }
    std::string fail(const std::string& what) const { return where() + ": " + what; }
    // Ask this before line() where content is expected: at_ can stand on the -EOF- line, never
    // beyond it.
    bool more() const { return at_ + 1 < block_->lines.size(); }  // the -EOF- is not content
    const std::string& line() const { return block_->lines[at_]; }
    std::string quoted() const { return '"' + (more() ? line() : std::string("-EOF-")) + '"'; }

    std::string expect(const std::string& text, const char* what) {
        if (!more() || line() != text)
            return fail("expected " + std::string(what) + ", read " + quoted());
        ++at_;
        return {};
    }

    // Unsigned decimal as the log writes numbers: digits only, 16 bits.
    static bool number(const std::string& s, int& value) {
        // Five digits keep v at 99999 or below, out of reach of overflow; the check after the loop
        // then cuts at 65535. value is set only on success.
        if (s.empty() || s.size() > 5) return false;
        long v = 0;
        for (char c : s) {
            if (c < '0' || c > '9') return false;
            v = v * 10 + (c - '0');
        }
        if (v > 65535) return false;
        value = static_cast<int>(v);
        return true;
    }

    // prefix + number + suffix, the whole line.
    static bool numberLine(const std::string& l, const std::string& prefix,
                           const std::string& suffix, int& value) {
        // One digit at least, and no overlap of prefix and suffix. "It had 10 fighters" has 18
        // characters, 7 and 9 of them fixed, which leaves the 2 of "10".
        if (l.size() < prefix.size() + suffix.size() + 1) return false;
        if (l.compare(0, prefix.size(), prefix) != 0) return false;
        if (l.compare(l.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
        return number(l.substr(prefix.size(), l.size() - prefix.size() - suffix.size()), value);
    }

    // "N NAME" with a 20-character name, then the tail; N digits.
    static bool countAndName(const std::string& l, const std::string& tail) {
        const size_t blank = l.find(' ');
        int n;
        if (blank == std::string::npos || !number(l.substr(0, blank), n)) return false;
        // The name is only measured: for "3 LASER" with the name padded to 20 and a tail of three
        // blanks, the line must have 1 + 1 + 20 + 3 = 25 characters.
        return l.size() == blank + 1 + 20 + tail.size() &&
               l.compare(blank + 21, tail.size(), tail) == 0;
    }

    static bool torpedoLine(const std::string& l) {
        const size_t blank = l.find(' ');
        int n;
        if (blank == std::string::npos || !number(l.substr(0, blank), n)) return false;
        const size_t rest = blank + 1 + 20;
        // The length is tested first because substr throws when it starts past the end.
        return l.size() > rest && numberLine(l.substr(rest), " with ", " torpedos", n);
    }

    static bool startLine(const std::string& l, Status& s) {
        const std::string p = "Starting damage : ", m = "   Starting shield : ";
        const size_t mid = l.find(m);
        if (l.compare(0, p.size(), p) != 0 || mid == std::string::npos) return false;
        return number(l.substr(p.size(), mid - p.size()), s.damage) &&
               number(l.substr(mid + m.size()), s.shield);
    }

    static bool endLine(const std::string& l, Status& s) {
        const std::string p = "Ending damage : ", m = "  Ending shield : ";
        const size_t mid = l.find(m);
        if (l.compare(0, p.size(), p) != 0 || mid == std::string::npos) return false;
        return number(l.substr(p.size(), mid - p.size()), s.damage) &&
               number(l.substr(mid + m.size()), s.shield);
    }

    std::string descriptionLine(size_t i) const {
        // The race comes from live_, not from the battle, so a captured ship is expected under its
        // captor: after the Feds take Bravo, "Bravo a FRIGATE Owned by The Feds".
        const Ship& s = battle_.ships[i];
        return combat::trimTrailingBlanks(s.name) + " a " + s.hullName + " Owned by " +
               combat::trimTrailingBlanks(combat::raceLogName(live_[i].owner));
    }

    // Roster order as koven sorts it before every pairing.
    bool before(size_t a, size_t b) const {
        const Ship &x = battle_.ships[a], &y = battle_.ships[b];
        // The race is the current one, so a capture moves a ship in this order. With race and code
        // value equal, as for ids 2 and 3 with value 1000, the lower id comes first.
        if (live_[a].owner != live_[b].owner) return live_[a].owner < live_[b].owner;
        if (x.friendlyCodeValue != y.friendlyCodeValue)
            return x.friendlyCodeValue < y.friendlyCodeValue;
        return x.id < y.id;
    }

    // A ship's description: which ship of the battle it is. Ships that the log
    // cannot tell apart (same name, hull, race, damage and shield) are taken in
    // roster order, as koven pairs them.
    std::string shipDescription(std::optional<size_t> opponent, bool vsPlanet, size_t& found) {
        if (!more()) return fail("expected a ship's description, read " + quoted());
        const std::string first = line();
        // Kept so that a ship which fits nothing is reported at its description, not at the line
        // after it.
        const size_t firstAt = at_;
        ++at_;
        // Weapon, torpedo and fighter lines are checked for their form in any order, and none
        // needs to be present; their content does not help to pick the ship.
        while (more() && line().rfind("Starting damage : ", 0) != 0) {
            int n;
            if (!countAndName(line(), "   ") && !torpedoLine(line()) &&
                !numberLine(line(), "It had ", " fighters", n))
                return fail("not a line of a ship's description: " + quoted());
            ++at_;
        }
        Status start;
        if (!more() || !startLine(line(), start))
            return fail("expected \"Starting damage : D   Starting shield : S\", read " + quoted());
        ++at_;
        std::optional<size_t> pick;
        for (size_t i = 0; i < live_.size(); ++i) {
            if (!live_[i].alive || descriptionLine(i) != first) continue;
            if (live_[i].damage != start.damage || live_[i].shield != start.shield) continue;
            // Given for side 2 only. A pair needs two races and two friendly codes, which can also
            // decide between ships that the text leaves equal.
            if (opponent) {
                const size_t o = *opponent;
                if (i == o || live_[i].owner == live_[o].owner ||
                    battle_.ships[i].friendlyCode == battle_.ships[o].friendlyCode)
                    continue;
            }
            if (vsPlanet && (live_[i].owner == battle_.planetOwner ||
                             battle_.ships[i].friendlyCode == battle_.planetCode))
                continue;
            if (!pick || before(i, *pick)) pick = i;
        }
        if (!pick) {
            at_ = firstAt;
            return fail("no ship left in the battle fits \"" + first + "\" with damage " +
                        std::to_string(start.damage) + " and shield " +
                        std::to_string(start.shield));
        }
        found = *pick;
        return {};
    }

    // The race name is compared with its trailing blanks, which a ship's description drops. The
    // fighters line is required here, unlike a ship's.
    std::string planetDescription() {
        if (battle_.planetOwner == 0) return fail("the planet fights, but it has no owner");
        const std::string expected =
            planetSideName(battle_) + "Owned by " + combat::raceLogName(battle_.planetOwner);
        if (auto e = expect(expected, "the planet's description"); !e.empty()) return e;
        int n;
        if (!more() || !numberLine(line(), "It had ", " fighters", n))
            return fail("expected the planet's fighters, read " + quoted());
        ++at_;
        return planetBeamLine();
    }

    std::string planetBeamLine() {
        if (!more() || line().rfind("       ", 0) != 0 || !countAndName(line().substr(7), ""))
            return fail("expected the planet's beams, read " + quoted());
        ++at_;
        return {};
    }

    // A ship's status after the fight: absent when the lines are not this ship's;
    // an error when they begin as its status but do not go on as one.
    enum class Found { absent, read, malformed };
    Found shipStatus(size_t ship, Status& status) {
        // The cursor has not moved yet, so the caller can try the same line as something else.
        if (!more() || line() != battle_.ships[ship].name) return Found::absent;
        const size_t from = at_;
        ++at_;
        int n;
        if (more() && numberLine(line(), "It had ", " torpedoes remaining", n)) ++at_;
        if (more() && numberLine(line(), "It had ", " fighters remaining", n)) ++at_;
        if (more() && endLine(line(), status)) {
            ++at_;
            return Found::read;
        }
        // The message is built before the cursor goes back, so it names the line that broke the
        // form.
        statusError_ = fail("expected \"Ending damage : D  Ending shield : S\", read " + quoted());
        at_ = from;
        return Found::malformed;
    }
    // Valid only after Found::malformed. It is kept aside because planetEngagement may drop it and
    // read the same lines as the planet's status.
    std::string statusError_;

    // The status of a ship that must be there.
    std::string requiredStatus(size_t ship, Status& status) {
        switch (shipStatus(ship, status)) {
            case Found::read:
                return {};
            case Found::malformed:
                return statusError_;
            case Found::absent:
                break;
        }
        return fail("expected the status of " + battle_.ships[ship].name + ", read " + quoted());
    }

    void keep(size_t ship, const Status& s) {
        Live& l = live_[ship];
        l.damage = s.damage;
        l.shield = s.shield;
    }

    // koven drops a ship at the next pairing once its damage reaches the limit.
    void applyLimit(size_t ship) {
        // The race is the current one, so a captured ship is measured by its captor's limit. Race
        // 2 holds out to 149, the others to 99.
        Live& l = live_[ship];
        if (l.alive && l.damage >= (l.owner == 2 ? 150 : 100)) l.alive = false;
    }

    std::string engagement() {
        if (auto e = expect(combat::kSeparatorLine, "the separator line"); !e.empty()) return e;
        // Whether side 2 is the planet decides which ships may be side 1.
        const auto& lines = block_->lines;
        // Side 2 is described after side 1, so this looks ahead to the line behind the vs line;
        // side 1 can then leave out ships that cannot fight the planet.
        bool vsPlanet = false;
        for (size_t i = at_; i + 1 < lines.size(); ++i)
            if (lines[i] == combat::kVsLine) {
                vsPlanet = lines[i + 1].rfind(planetSideName(battle_) + "Owned by ", 0) == 0;
                break;
            }
        size_t one = 0;
        if (auto e = shipDescription(std::nullopt, vsPlanet, one); !e.empty()) return e;
        if (auto e = expect(combat::kVsLine, "the vs line"); !e.empty()) return e;
        size_t two = 0;
        if (vsPlanet) {
            if (auto e = planetDescription(); !e.empty()) return e;
        } else {
            if (planetPhase_) return fail("a ship engagement after the planet phase began");
            if (auto e = shipDescription(one, false, two); !e.empty()) return e;
        }
        if (auto e = expect(combat::kOutcomeHeader, "the outcome header"); !e.empty()) return e;
        if (!more()) return fail("expected the outcome, read \"-EOF-\"");
        const std::string outcome = line();
        ++at_;
        if (vsPlanet) {
            return planetEngagement(one, outcome);
        }
        return shipEngagement(one, two, outcome);
    }

    // Who lives is read from the layout of the status lines, and the outcome text must then agree.
    // The header means side 1 lives, with side 2 after a separator if it lives too; lines without
    // the header belong to side 2 alone; no lines at all mean that both are gone.
    std::string shipEngagement(size_t one, size_t two, const std::string& outcome) {
        const std::string &n1 = battle_.ships[one].name, &n2 = battle_.ships[two].name;
        Status s1, s2;
        bool alive1 = false, alive2 = false;
        if (more() && line() == combat::kShipStatusHeader) {
            ++at_;
            if (auto e = requiredStatus(one, s1); !e.empty()) return e;
            alive1 = true;
            if (more() && line() == combat::kSeparatorLine) {
                ++at_;
                if (auto e = requiredStatus(two, s2); !e.empty()) return e;
                alive2 = true;
            }
        } else if (more()) {
            if (auto e = requiredStatus(two, s2); !e.empty()) return e;
            alive2 = true;
        }
        if (more()) return fail("expected \"-EOF-\", read " + quoted());

        bool fits = false;
        if (alive1 && alive2) {
            if (outcome == "The battle timed out") {
                fits = true;
            } else if (outcome == n1 + " captured " + n2 || outcome == n2 + " captured " + n1) {
                // With equal names both texts are the same and the captor cannot be told, so the
                // log is refused.
                if (n1 == n2) return fail("two ships named \"" + n1 + "\": who captured whom?");
                const bool oneCaptor = outcome == n1 + " captured " + n2;
                const size_t captor = oneCaptor ? one : two, captive = oneCaptor ? two : one;
                // This must come before applyLimit, which goes by the race.
                live_[captive].owner = live_[captor].owner;
                fits = true;
            }
        } else if (alive1) {
            fits = outcome == n1 + " won ";
        } else if (alive2) {
            fits = outcome == n2 + " won ";
        } else {
            fits = outcome == "Both ships blew up";
        }
        if (!fits) return fail("the outcome \"" + outcome + "\" does not fit the status lines");
        live_[one].alive = alive1;
        live_[two].alive = alive2;
        if (alive1) keep(one, s1);
        if (alive2) keep(two, s2);
        // After keep, since the limit is held against the damage just read.
        applyLimit(one);
        applyLimit(two);
        return {};
    }

    // Only one side leaves a status: the ship if it lives, otherwise the planet, even when both
    // blew up.
    std::string planetEngagement(size_t ship, const std::string& outcome) {
        if (out_.planetTaken) return fail("the planet fights again after it was taken");
        planetPhase_ = true;
        if (auto e = expect(combat::kPlanetStatusHeader, "the planet phase's status header");
            !e.empty())
            return e;
        const std::string& name = battle_.ships[ship].name;
        const std::string planet = planetSideName(battle_);
        Status s;
        const Found found = shipStatus(ship, s);
        // A ship may bear the planet side's name; only then may its status fail.
        if (found == Found::malformed && name != planet) return statusError_;
        // Malformed passes as not alive here: the ship bears the planet side's name, and the lines
        // are read again as the planet's.
        const bool shipAlive = found == Found::read;
        if (!shipAlive) {
            if (auto e = expect(planet, "the status of the ship or the planet"); !e.empty())
                return e;
            int n;
            if (!more() || !numberLine(line(), "It had ", " fighters remaining", n))
                return fail("expected the planet's fighters remaining, read " + quoted());
            ++at_;
            if (auto e = planetBeamLine(); !e.empty()) return e;
        }
        if (more()) return fail("expected \"-EOF-\", read " + quoted());

        bool taken = false;
        // True when the planet keeps its place and the ship was not captured; with neither a
        // capture nor a taken planet, an outcome outside this is an error.
        const bool standing =
            shipAlive ? outcome == "The battle timed out" : outcome == planet + " won ";
        if (shipAlive && outcome == planet + " captured " + name) {
            live_[ship].owner = battle_.planetOwner;
        } else if (shipAlive ? outcome == name + " won " : outcome == "Both ships blew up") {
            // Both blowing up counts as taken as well, though the ship is lost.
            taken = true;
        } else if (!standing) {
            return fail("the outcome \"" + outcome + "\" does not fit the status lines");
        }
        live_[ship].alive = shipAlive;
        if (shipAlive) keep(ship, s);
        applyLimit(ship);
        if (taken) {
            out_.planetTaken = true;
            out_.starbaseDestroyed = battle_.hasStarbase;
        }
        return {};
    }
};

}  // namespace

// planetTaken must be false before the first engagement, since planetEngagement refuses to go on
// once it is set. seed, ok and reason are not touched.
std::string readLog(const std::string& log, const Battle& battle, RunOutcome& out) {
    out.planetTaken = false;
    out.starbaseDestroyed = false;
    out.engagements = 0;
    Reader reader(battle, out);
    return reader.read(log);
}

}  // namespace odds
