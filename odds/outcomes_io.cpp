/*
 * Turns the outcomes of many runs of one battle into CSV and JSON text, and reads the JSON back to
 * join the parts of a divided job. Reading goes in two stages: JsonReader builds a tree of Value
 * nodes from the text, then Fields, readShip and readRun check it member by member and fill the
 * battle and its runs. The ships of a run carry no id in the JSON and belong to the battle's ships
 * by position, so both lists must keep the same order and length. Reading functions report failure
 * as a message, and the first error found is the one kept.
 */
#include "odds/outcomes_io.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>

#include "combat/battle_log.h"
#include "odds/report.h"

namespace odds {

namespace {

// Written by outcomesJson and the only number parseOutcomesJson accepts, so raising it shuts out
// the files written before.
constexpr int kFormat = 1;

// Names are code page 437 bytes: every byte outside printable ASCII is written as
// \u00XX, so the file is plain ASCII and reads back byte for byte.
std::string jsonString(const std::string& s) {
    std::string out = "\"";
    // The byte has to be unsigned: as a signed char, 0x82 would be negative, and %04x would print
    // it with leading f digits instead of as 0082.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || c >= 0x7f) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Quotes a field only if it holds a comma, a quote or a line break, and doubles each quote inside:
// A "B" becomes "A ""B""". Other texts are returned unchanged.
std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// The two special holders must be tested before the number is printed, or their internal values
// would end up in the file as if they were races.
std::string holderText(int holder) {
    if (holder == kNoOne) return "none";
    if (holder == kShared) return "shared";
    return std::to_string(holder);
}

// The same cases as holderText, worded for the name column. The cast to uint16_t is only made once
// the special values are out of the way.
std::string holderShortName(int holder) {
    if (holder == kNoOne) return "no one";
    if (holder == kShared) return "shared";
    return raceName(uint16_t(holder));
}

// A small JSON reader: enough of the grammar for any well-formed file, refusing
// the rest, with a depth limit so a hostile file cannot exhaust the stack.
struct Value {
    // Says which of the fields below holds the content. A new node is null, so reading the word
    // null needs to set nothing.
    enum Kind { null, boolean, number, string, array, object } kind = null;
    bool flag = false;
    double value = 0;
    std::string text;
    std::vector<Value> items;
    // An object's members, names and values side by side (a pair of a name and a Value
    // cannot be held inside Value itself, where Value is not yet complete).
    std::vector<std::string> memberNames;
    std::vector<Value> memberValues;

    // Returns the first member of that name, so a repeated name later in the object has no effect.
    // The pointer leads into memberValues and lasts only while this Value stays alive and
    // unchanged.
    const Value* member(const std::string& name) const {
        for (size_t i = 0; i < memberNames.size(); ++i)
            if (memberNames[i] == name) return &memberValues[i];
        return nullptr;
    }
};

// A recursive descent reader with a single position, at_, that only moves forward. Each function
// starts on the first character of its item and leaves at_ just behind it; false means that error_
// is set and the reading is over.
class JsonReader {
  public:
    // Keeps a reference and no copy, so the text must outlive the reader.
    explicit JsonReader(const std::string& text) : s_(text) {}
    std::string parse(Value& v) {
        if (!value(v, 0)) return error_;
        // Blanks may follow the document, but nothing else: "{} x" is an error although the object
        // itself was read.
        skip();
        if (at_ != s_.size()) fail("text after the end of the document");
        return error_;
    }

  private:
    const std::string& s_;
    size_t at_ = 0;
    std::string error_;

    bool fail(const std::string& what) {
        // The innermost failure comes first and knows the place best, so a later message does not
        // replace it.
        if (error_.empty()) error_ = "at byte " + std::to_string(at_) + ": " + what;
        return false;
    }
    void skip() {
        while (at_ < s_.size() &&
               (s_[at_] == ' ' || s_[at_] == '\n' || s_[at_] == '\r' || s_[at_] == '\t'))
            ++at_;
    }
    bool literal(const char* word) {
        const std::string w = word;
        // compare stops at the end of the text, so a word cut short, such as "tru", just does not
        // match.
        if (s_.compare(at_, w.size(), w) != 0) return fail("not a JSON value");
        at_ += w.size();
        return true;
    }
    bool value(Value& v, int depth) {
        // The outermost value has depth 0, and array and object pass on depth + 1, so 32 further
        // levels are allowed below it. The test stands in front of the recursion that it limits.
        if (depth > 32) return fail("nested too deeply");
        skip();
        if (at_ >= s_.size()) return fail("the document ends early");
        const char c = s_[at_];
        if (c == '{') return object(v, depth);
        if (c == '[') return array(v, depth);
        if (c == '"') {
            v.kind = Value::string;
            return string(v.text);
        }
        if (c == 't') {
            v.kind = Value::boolean;
            v.flag = true;
            return literal("true");
        }
        if (c == 'f') {
            v.kind = Value::boolean;
            return literal("false");
        }
        if (c == 'n') return literal("null");
        // Whatever starts like none of the others is tried as a number; number then refuses a
        // character that cannot belong to one.
        return number(v);
    }
    bool number(Value& v) {
        const size_t start = at_;
        if (at_ < s_.size() && s_[at_] == '-') ++at_;
        while (at_ < s_.size() &&
               ((s_[at_] >= '0' && s_[at_] <= '9') || s_[at_] == '.' || s_[at_] == 'e' ||
                s_[at_] == 'E' || s_[at_] == '+' || s_[at_] == '-'))
            ++at_;
        // The characters are gathered first and judged by strtod, which must use all of them:
        // "1-2" is gathered whole, but strtod stops before the second sign, so it is malformed.
        // Gathering only these characters also keeps out the hexadecimal, inf and nan forms that
        // strtod would accept.
        const std::string digits = s_.substr(start, at_ - start);
        if (digits.empty()) return fail("not a JSON value");
        char* end = nullptr;
        v.value = std::strtod(digits.c_str(), &end);
        if (end != digits.c_str() + digits.size()) return fail("a malformed number");
        v.kind = Value::number;
        return true;
    }
    // The value of one hexadecimal digit in either case, or -1 for any other character.
    static int hex(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }
    // Expects at_ on the opening quote, which the callers have checked. It serves both for text
    // values and for member names.
    bool string(std::string& out) {
        ++at_;
        while (at_ < s_.size() && s_[at_] != '"') {
            char c = s_[at_++];
            if (static_cast<unsigned char>(c) < 0x20) return fail("a control character in a text");
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last character leaves the loop and is reported below as a missing
            // closing quote.
            if (at_ >= s_.size()) break;
            c = s_[at_++];
            switch (c) {
                case '"':
                case '\\':
                case '/':
                    out += c;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    int code = 0;
                    for (int i = 0; i < 4; ++i) {
                        // The end of the text counts as a bad digit, so an escape that is cut off
                        // never reads past the end.
                        const int d = at_ < s_.size() ? hex(s_[at_++]) : -1;
                        if (d < 0) return fail("a malformed \\u escape");
                        code = code * 16 + d;
                    }
                    // Our files escape single bytes only.
                    if (code > 0xff) return fail("a character beyond one byte");
                    out += char(code);
                    break;
                }
                default:
                    return fail("an unknown escape");
            }
        }
        if (at_ >= s_.size()) return fail("a text without its closing quote");
        ++at_;
        return true;
    }
    bool array(Value& v, int depth) {
        v.kind = Value::array;
        ++at_;
        skip();
        // The empty array is handled apart, because the loop below demands a value each time
        // round. For the same reason "[1,]" is refused: after the comma, the bracket is not a
        // value.
        if (at_ < s_.size() && s_[at_] == ']') {
            ++at_;
            return true;
        }
        for (;;) {
            // The element is created in place and filled through a reference to it. Reading it
            // adds only to its own lists and never to v.items, so the reference stays good.
            v.items.emplace_back();
            if (!value(v.items.back(), depth + 1)) return false;
            skip();
            if (at_ < s_.size() && s_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < s_.size() && s_[at_] == ']') {
                ++at_;
                return true;
            }
            return fail("expected , or ]");
        }
    }
    bool object(Value& v, int depth) {
        v.kind = Value::object;
        ++at_;
        skip();
        if (at_ < s_.size() && s_[at_] == '}') {
            ++at_;
            return true;
        }
        for (;;) {
            skip();
            if (at_ >= s_.size() || s_[at_] != '"') return fail("expected a member name");
            std::string name;
            if (!string(name)) return false;
            skip();
            if (at_ >= s_.size() || s_[at_] != ':') return fail("expected :");
            ++at_;
            // The name and the empty value are added together, so an index always means the same
            // member in both lists.
            v.memberNames.push_back(name);
            v.memberValues.emplace_back();
            if (!value(v.memberValues.back(), depth + 1)) return false;
            skip();
            if (at_ < s_.size() && s_[at_] == ',') {
                ++at_;
                continue;
            }
            if (at_ < s_.size() && s_[at_] == '}') {
                ++at_;
                return true;
            }
            return fail("expected , or }");
        }
    }
};

// Typed access to the members, with the member named when it is wrong.
struct Fields {
    // Both references belong to the caller. Several Fields share one error text, so the first
    // message survives and later ones are dropped.
    const Value& v;
    std::string& error;
    const std::string where;

    // A wrong kind is treated like a missing member, and so is a v that is not an object at all,
    // such as a number in the list of ships.
    const Value* get(const char* name, Value::Kind kind) {
        const Value* m = v.kind == Value::object ? v.member(name) : nullptr;
        if (m == nullptr || m->kind != kind) {
            if (error.empty()) error = where + ": the member \"" + name + "\" is missing or wrong";
            return nullptr;
        }
        return m;
    }
    bool integer(const char* name, long long low, long long high, long long& out) {
        const Value* m = get(name, Value::number);
        if (m == nullptr) return false;
        // The range first: casting a huge or NaN value to an integer is undefined.
        if (!(m->value >= double(low) && m->value <= double(high)) ||
            m->value != std::floor(m->value)) {
            if (error.empty()) error = where + ": \"" + name + "\" is out of range";
            return false;
        }
        // The cast is exact here: the value has no fraction, and the limits used in this code are
        // far below the point where a double starts to skip whole numbers.
        out = static_cast<long long>(m->value);
        return true;
    }
    bool text(const char* name, std::string& out) {
        const Value* m = get(name, Value::string);
        if (m != nullptr) out = m->text;
        return m != nullptr;
    }
    bool flag(const char* name, bool& out) {
        const Value* m = get(name, Value::boolean);
        if (m != nullptr) out = m->flag;
        return m != nullptr;
    }
};

bool readShip(const Value& v, Ship& s, std::string& error, const std::string& where) {
    Fields f{v, error, where};
    // Left without values on purpose: the chain below stops at the first failure and returns, so
    // they are read only after all of them have been set.
    long long id, owner, value, damage, shield;
    if (!f.integer("id", 0, 65535, id) || !f.text("name", s.name) ||
        !f.integer("race", 0, 65535, owner) || !f.text("hull", s.hullName) ||
        !f.text("code", s.friendlyCode) || !f.integer("codeValue", 0, 65535, value) ||
        !f.integer("damage", 0, 65535, damage) || !f.integer("shield", 0, 65535, shield))
        return false;
    // The name field's blanks, which the file leaves out.
    if (s.name.size() < 20) s.name.resize(20, ' ');
    // The range checks above allow at most 65535, so these casts lose nothing.
    s.id = uint16_t(id);
    s.owner = uint16_t(owner);
    s.friendlyCodeValue = uint16_t(value);
    s.damage = uint16_t(damage);
    s.shield = uint16_t(shield);
    return true;
}

// ships is the number of ships in the battle, which therefore has to be read before its runs.
bool readRun(const Value& v, size_t ships, RunOutcome& r, std::string& error,
             const std::string& where) {
    Fields f{v, error, where};
    long long seed;
    if (!f.integer("seed", 0, 4294967295ll, seed) || !f.flag("ok", r.ok)) return false;
    r.seed = uint32_t(seed);
    // Once the seed is known, it is added to the place named in errors, since it identifies the
    // run better than its position in the file.
    const std::string at = where + " (seed " + std::to_string(seed) + ")";
    // A failed run has a reason and nothing more; its list of ships stays empty.
    if (!r.ok) return f.text("reason", r.reason);
    long long engagements;
    if (!f.integer("engagements", 0, 1000000, engagements) ||
        !f.flag("planetTaken", r.planetTaken) || !f.flag("starbaseDestroyed", r.starbaseDestroyed))
        return false;
    r.engagements = int(engagements);
    const Value* list = f.get("ships", Value::array);
    if (list == nullptr) return false;
    // outcomesCsv looks up the outcome of battle ship i at index i, so a shorter list would be
    // read past its end and a longer one would leave outcomes without a ship.
    if (list->items.size() != ships) {
        error = at + ": " + std::to_string(list->items.size()) + " ships, the battle has " +
                std::to_string(ships);
        return false;
    }
    for (const Value& item : list->items) {
        Fields g{item, error, at};
        ShipOutcome o;
        std::string fate;
        long long owner, damage, shield;
        // Here damage and shield may also be -1, unlike in readShip, which is why ShipOutcome
        // takes them as int and not as uint16_t.
        if (!g.text("fate", fate) || !g.integer("race", 0, 65535, owner) ||
            !g.integer("damage", -1, 65535, damage) || !g.integer("shield", -1, 65535, shield))
            return false;
        // These words have to match what fateName gives, since outcomesJson writes the fate with
        // it; a new fate needs a branch here as well.
        if (fate == "survived") {
            o.fate = Fate::survived;
        } else if (fate == "captured") {
            o.fate = Fate::captured;
        } else if (fate == "destroyed") {
            o.fate = Fate::destroyed;
        } else {
            error = at + ": the fate \"" + fate + "\" is none of survived, captured, destroyed";
            return false;
        }
        o.owner = uint16_t(owner);
        o.damage = int(damage);
        o.shield = int(shield);
        r.ships.push_back(o);
    }
    return true;
}

}  // namespace

std::string outcomesCsv(const Battle& battle, const std::vector<RunOutcome>& runs) {
    std::string out =
        "seed,status,reason,engagements,planet_taken,starbase_destroyed,holds_the_field,"
        "holds_the_field_name,ship_id,ship_name,race,race_name,fate,race_at_end,"
        "race_at_end_name,damage,shield\n";
    // A counted run gives one row for each ship, with the columns of the run repeated in front. A
    // failed run gives a single row that has only its seed, status and reason, and leaves the
    // other columns empty so that they still line up with the heading.
    for (const RunOutcome& r : runs) {
        const std::string seed = std::to_string(r.seed);
        if (!r.ok) {
            out += seed + ",failed," + csvField(r.reason) + ",,,,,,,,,,,,,,\n";
            continue;
        }
        // Built once for each run, as it is the same for all of its ships. The empty third column
        // is the reason, which only failed runs have.
        const std::string common =
            seed + ",ok,," + std::to_string(r.engagements) + "," + (r.planetTaken ? "1" : "0") +
            "," + (r.starbaseDestroyed ? "1" : "0") + "," + holderText(fieldHolder(battle, r)) +
            "," + csvField(holderShortName(fieldHolder(battle, r))) + ",";
        for (size_t i = 0; i < battle.ships.size(); ++i) {
            const Ship& s = battle.ships[i];
            const ShipOutcome& o = r.ships[i];
            // A destroyed ship has no state at the end, so its last four columns stay empty
            // instead of showing numbers that could be taken for a result.
            const bool left = o.fate != Fate::destroyed;
            out += common + std::to_string(s.id) + "," +
                   csvField(shownName(combat::trimTrailingBlanks(s.name))) + "," +
                   std::to_string(s.owner) + "," + csvField(raceName(s.owner)) + "," +
                   fateName(o.fate) + "," + (left ? std::to_string(o.owner) : "") + "," +
                   (left ? csvField(raceName(o.owner)) : "") + "," +
                   (left ? std::to_string(o.damage) : "") + "," +
                   (left ? std::to_string(o.shield) : "") + "\n";
        }
    }
    return out;
}

std::string outcomesJson(const Battle& battle, const std::vector<RunOutcome>& runs) {
    std::string out =
        "{\n  \"program\": \"koven-odds\",\n  \"format\": " + std::to_string(kFormat) +
        ",\n  \"battle\": {\n    \"hash\": " + jsonString(battle.hash) +
        ",\n    \"name\": " + jsonString(battle.name) +
        ",\n    \"planetRace\": " + std::to_string(battle.planetOwner) +
        ",\n    \"planetCode\": " + jsonString(battle.planetCode) +
        ",\n    \"starbase\": " + (battle.hasStarbase ? "true" : "false") +
        ",\n    \"planetArmed\": " + (battle.planetArmed ? "true" : "false") +
        ",\n    \"ships\": [";
    for (size_t i = 0; i < battle.ships.size(); ++i) {
        const Ship& s = battle.ships[i];
        // The comma goes in front of every item but the first, so none is left over at the end.
        // The std::string is needed because two plain literals cannot be joined with +. Names are
        // stored without their trailing blanks, which readShip puts back.
        out += std::string(i ? "," : "") + "\n      {\"id\": " + std::to_string(s.id) +
               ", \"name\": " + jsonString(combat::trimTrailingBlanks(s.name)) +
               ", \"race\": " + std::to_string(s.owner) + ", \"hull\": " + jsonString(s.hullName) +
               ", \"code\": " + jsonString(s.friendlyCode) +
               ", \"codeValue\": " + std::to_string(s.friendlyCodeValue) +
               ", \"damage\": " + std::to_string(s.damage) +
               ", \"shield\": " + std::to_string(s.shield) + "}";
    }
    out += "\n    ]\n  },\n  \"runs\": [";
    for (size_t k = 0; k < runs.size(); ++k) {
        const RunOutcome& r = runs[k];
        out += std::string(k ? "," : "") + "\n    {\"seed\": " + std::to_string(r.seed) +
               ", \"ok\": " + (r.ok ? "true" : "false");
        // The reason closes the object at once, matching readRun, which asks for nothing further
        // when ok is false.
        if (!r.ok) {
            out += ", \"reason\": " + jsonString(r.reason) + "}";
            continue;
        }
        out += ", \"engagements\": " + std::to_string(r.engagements) +
               ", \"planetTaken\": " + (r.planetTaken ? "true" : "false") +
               ", \"starbaseDestroyed\": " + (r.starbaseDestroyed ? "true" : "false") +
               ", \"ships\": [";
        for (size_t i = 0; i < r.ships.size(); ++i) {
            const ShipOutcome& o = r.ships[i];
            out += std::string(i ? ", " : "") + "{\"fate\": \"" + fateName(o.fate) +
                   "\", \"race\": " + std::to_string(o.owner) +
                   ", \"damage\": " + std::to_string(o.damage) +
                   ", \"shield\": " + std::to_string(o.shield) + "}";
        }
        out += "]}";
    }
    return out + "\n  ]\n}\n";
}

std::string parseOutcomesJson(const std::string& text, Battle& battle,
                              std::vector<RunOutcome>& runs) {
    // The pointers and Fields below all lead into doc, so it has to live until the end of the
    // function.
    Value doc;
    if (auto e = JsonReader(text).parse(doc); !e.empty()) return "not JSON " + e;
    std::string error;
    Fields top{doc, error, "the file"};
    std::string program;
    long long format;
    // If program is there but names something else, Fields has noted no error, so the message is
    // supplied here; otherwise the one from Fields is passed on.
    if (!top.text("program", program) || program != "koven-odds")
        return error.empty() ? "not an outcome file of koven-odds" : error;
    // Low and high limit are the same, so any other format number is reported as out of range.
    if (!top.integer("format", kFormat, kFormat, format)) return error;
    const Value* b = top.get("battle", Value::object);
    if (b == nullptr) return error;
    Fields fb{*b, error, "the battle"};
    long long planetRace;
    // Cleared first because ships are appended below; what the caller's battle held before must
    // not mix with them. After an error, battle and runs may be only partly filled.
    battle = Battle{};
    if (!fb.text("hash", battle.hash) || !fb.integer("planetRace", 0, 65535, planetRace) ||
        !fb.text("planetCode", battle.planetCode) || !fb.flag("starbase", battle.hasStarbase) ||
        !fb.flag("planetArmed", battle.planetArmed))
        return error;
    battle.planetOwner = uint16_t(planetRace);
    // Files of a koven-odds before the name was kept have none.
    if (const Value* name = b->member("name"); name != nullptr && name->kind == Value::string)
        battle.name = name->text;
    const Value* ships = fb.get("ships", Value::array);
    if (ships == nullptr) return error;
    for (size_t i = 0; i < ships->items.size(); ++i) {
        Ship s;
        // Ships and runs are counted from 1 in messages: the entry at index 0 is called "ship 1".
        if (!readShip(ships->items[i], s, error, "ship " + std::to_string(i + 1))) return error;
        battle.ships.push_back(s);
    }
    const Value* list = top.get("runs", Value::array);
    if (list == nullptr) return error;
    runs.clear();
    for (size_t i = 0; i < list->items.size(); ++i) {
        RunOutcome r;
        if (!readRun(list->items[i], battle.ships.size(), r, error, "run " + std::to_string(i + 1)))
            return error;
        runs.push_back(std::move(r));
    }
    return {};
}

std::string mergeOutcomes(const std::vector<std::string>& names,
                          const std::vector<std::string>& texts, Battle& battle,
                          std::vector<RunOutcome>& runs) {
    runs.clear();
    // Remembers for each seed the file it came from, so that a clash can name both files.
    std::map<uint32_t, std::string> seedFrom;
    for (size_t f = 0; f < texts.size(); ++f) {
        Battle b;
        std::vector<RunOutcome> part;
        if (auto e = parseOutcomesJson(texts[f], b, part); !e.empty()) return names[f] + ": " + e;
        // The first file supplies the battle, including its name. The others are compared by hash
        // alone, so a copy of the directory under another name can still be merged.
        if (f == 0) {
            battle = b;
        } else if (b.hash != battle.hash) {
            return names[f] + " holds another battle (" + b.hash + ") than " + names[0] + " (" +
                   battle.hash + ")";
        }
        for (RunOutcome& r : part) {
            // emplace leaves an existing entry alone, so on a clash it->second is still the
            // earlier file. Failed runs take part in this too, and so does a seed repeated within
            // a single file. Counting a seed twice would give the same fight double weight in the
            // odds.
            auto [it, fresh] = seedFrom.emplace(r.seed, names[f]);
            if (!fresh)
                return "seed " + std::to_string(r.seed) + " is in both " + it->second + " and " +
                       names[f] + ": the shards overlap";
            runs.push_back(std::move(r));
        }
    }
    // No two runs share a seed at this point, so the order is fully determined and does not depend
    // on the order in which the files were named.
    std::sort(runs.begin(), runs.end(),
              [](const RunOutcome& a, const RunOutcome& b) { return a.seed < b.seed; });
    return {};
}

}  // namespace odds
