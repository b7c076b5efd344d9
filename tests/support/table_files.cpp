/*
 * Builds tables of fixed-size records as byte strings, to be changed through chained calls and
 * then written to disk.
 */
#include "tests/support/table_files.h"

#include "tests/support/testsupport.h"

namespace testsupport {

SpecTable::SpecTable(int records, size_t recordSize, size_t nameWidth)
    : bytes_(size_t(records) * recordSize, '\0'), recordSize_(recordSize), nameWidth_(nameWidth) {
    for (int n = 1; n <= records; ++n) name(n, "");
}

SpecTable& SpecTable::name(int n, const std::string& text) {
    // Cut or padded to exactly the field's width, so the replacement never shifts the bytes behind
    // it.
    std::string padded = text.substr(0, nameWidth_);
    padded.resize(nameWidth_, ' ');
    bytes_.replace(size_t(n - 1) * recordSize_, nameWidth_, padded);
    return *this;
}

// Low byte first, the offset counted from the record's start: word(2, 30, v) on the hull table
// sets bytes 90 and 91.
SpecTable& SpecTable::word(int n, size_t offset, uint16_t value) {
    const size_t at = size_t(n - 1) * recordSize_ + offset;
    bytes_[at] = char(value & 0xff);
    bytes_[at + 1] = char(value >> 8);
    return *this;
}

SpecTable& SpecTable::resize(size_t size) {
    bytes_.resize(size, 'z');
    return *this;
}

void SpecTable::write(const std::string& path) const {
    writeFile(path, bytes_);
}

SpecTable hullTable() {
    return SpecTable(105, 60, 30);
}
SpecTable engineTable() {
    return SpecTable(9, 66, 20);
}
SpecTable beamTable() {
    return SpecTable(10, 36, 20);
}
SpecTable torpTable() {
    return SpecTable(10, 38, 20);
}

}  // namespace testsupport
