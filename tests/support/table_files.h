// The host game's tables of ship parts (hullspec.dat and the others) as files, built
// record by record for the tests' fixtures. The layouts are the tests' own copy of the
// game's, so a loader that reads the wrong bytes shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace testsupport {

// A table of fixed-size records, each a name padded with blanks and then words; all
// other bytes 0. Records are numbered from 1, as the game numbers them.
class SpecTable {
  public:
    SpecTable(int records, size_t recordSize, size_t nameWidth);
    SpecTable& name(int n, const std::string& text);
    SpecTable& word(int n, size_t offset, uint16_t value);  // at a byte of the record
    // Cut or stretched to the given size (stretched with 'z'), for damaged files.
    SpecTable& resize(size_t size);
    const std::string& bytes() const { return bytes_; }
    void write(const std::string& path) const;

  private:
    std::string bytes_;
    size_t recordSize_;
    size_t nameWidth_;
};

// hullspec.dat: 105 hulls of 60 bytes, a 30-character name, then 15 words.
SpecTable hullTable();
// The hull's k-th word (spectables::kCrew, ...).
inline SpecTable& hullWord(SpecTable& hulls, int n, int k, uint16_t value) {
    return hulls.word(n, 30 + 2 * size_t(k), value);
}
// engspec.dat, beamspec.dat, torpspec.dat: 20-character names, the first word after
// the name (the engine's cost) at byte 20.
SpecTable engineTable();  // 9 records of 66 bytes
SpecTable beamTable();    // 10 records of 36 bytes
SpecTable torpTable();    // 10 records of 38 bytes

}  // namespace testsupport
