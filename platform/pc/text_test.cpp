/*
 * Checks the text helpers at their edges: runs of separators, bytes beyond ASCII, and decimals at
 * and just over a limit or the length allowed.
 */
#include "platform/pc/text.h"

#include <gtest/gtest.h>

namespace {

namespace pc = platform::pc;

TEST(Text, CommandLineWords) {
    EXPECT_EQ(pc::splitWords("QUIET 1"), (std::vector<std::string>{"QUIET", "1"}));
    EXPECT_EQ(pc::splitWords("  a\t\tb\r\n"), (std::vector<std::string>{"a", "b"}));
    // The literal is in two parts because the hex escape would otherwise take the b as one more
    // digit.
    EXPECT_EQ(pc::splitWords("a\x01"
                             "b"),
              (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(pc::splitWords(" \r").empty());
}

TEST(Text, CaseOfAsciiOnly) {
    EXPECT_TRUE(pc::equalIgnoringCase("VCR.exe", "vcr.EXE"));
    EXPECT_FALSE(pc::equalIgnoringCase("vcr.exe", "vcr.ex"));
    EXPECT_FALSE(pc::equalIgnoringCase("\xc9", "\xe9"));  // no code page folding
    EXPECT_EQ(pc::asciiUpper("c:\\vcr.exe"), "C:\\VCR.EXE");
    EXPECT_EQ(pc::asciiLower("PLANETS.EXE"), "planets.exe");
}

TEST(Text, DecimalNumbers) {
    struct Case {
        const char* text;
        uint64_t limit;
        bool ok;
        uint64_t value;
    };
    const Case cases[] = {
        {"0", 10, true, 0},
        {"1000", 1000, true, 1000},
        {"1001", 1000, false, 0},
        {"", 10, false, 0},
        {"-1", 10, false, 0},
        {"1 ", 10, false, 0},
        {"4294967295", 0xffffffffu, true, 0xffffffffu},
        {"12345678901", ~0ull, false, 0},
    };
    for (const Case& c : cases) {
        uint64_t v = 0;
        EXPECT_EQ(pc::parseDecimal(c.text, c.limit, v), c.ok) << c.text;
        // The value counts only on success: a refused text can leave a partial number behind, as
        // "1 " leaves 1 and "1001" leaves 1001 over its limit of 1000.
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

}  // namespace
