// The console keyword table: its texts and ranges byte for byte, and look-ups
// by exact bytes within a range.
#include "engine/console/dplx_command_log_keywords.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Keywords = DPLX_CommandLogKeywords;

// Callers pass plain index and range numbers, so a keyword inserted in the middle would shift the
// meaning of those after it. Repeated texts are intended: "to" stands at 21, 22, 52 and 63, each
// in a different range from 1 up.
TEST(CommandLogKeywords, TheTableAndItsRanges) {
    const char* const expected[] = {
        "cont",   "detach", "echo",    "exception", "fork",    "go",      "help",   "input",    "monitor",
        "quit",   "set",    "step",    "stop",      "thread",  "over",    "into",   "debug",    "return",
        "deep",   "shallow", "machine", "to",       "to",      "at",      "in",     "on",       "change",
        "load",   "defer",  "delete",  "enable",    "disable", "all",     "if",     "id",       "size",
        "freeze", "thaw",   "query",   "delete",    "enable",  "disable", "create", "at",       "all",
        "stop",   "nostop", "go",      "step",      "ignore",  "register", "at",    "to",       "expression",
        "on",     "pop",    "off",     "follow",    "ask",     "both",    "parent", "child",    "from",
        "to",     "every",  "thread",  "in",
    };
    // Checked at compile time, since the loop below would read past expected if the table were
    // longer.
    static_assert(sizeof expected / sizeof expected[0] == Keywords::kKeywordCount, "67 keywords");
    const Keywords& k = *Keywords::instance();
    for (unsigned i = 0; i < Keywords::kKeywordCount; ++i) EXPECT_STREQ(k.keywords[i], expected[i]) << i;

    // Both ends are inclusive. Range 0 spans the whole table, and ranges 1 to 14 divide it without
    // gap or overlap.
    const Keywords::Range ranges[] = {{0, 66},  {0, 13},  {14, 20}, {21, 21}, {22, 22},
                                      {23, 35}, {36, 38}, {39, 44}, {45, 49}, {50, 53},
                                      {54, 56}, {57, 61}, {62, 64}, {65, 65}, {66, 66}};
    static_assert(sizeof ranges / sizeof ranges[0] == Keywords::kRangeCount, "15 ranges");
    for (unsigned r = 0; r < Keywords::kRangeCount; ++r) {
        EXPECT_EQ(k.ranges[r].first, ranges[r].first) << r;
        EXPECT_EQ(k.ranges[r].last, ranges[r].last) << r;
    }
    EXPECT_EQ(Keywords::instance(), &k);
}

// The result 67 means not found: it equals the keyword count, one past the last index. The range
// picks among equal texts, so "to" gives 21 in range 3 and 63 in range 12; in range 0 the first
// one wins. A different case, a prefix, a longer word or a trailing blank does not match.
TEST(CommandLogKeywords, LookupWithinARange) {
    const Keywords& k = *Keywords::instance();
    struct Case {
        const char* word;
        unsigned range, index;
    } cases[] = {
        {"to", 3, 21},     {"to", 4, 22},      {"to", 12, 63},    {"to", 0, 21},    {"to", 9, 52},
        {"to", 1, 67},     {"Cont", 1, 67},    {"con", 1, 67},    {"cont", 1, 0},   {"conts", 1, 67},
        {"thread", 1, 13}, {"thread", 13, 65}, {"thread", 0, 13}, {"delete", 5, 29}, {"delete", 7, 39},
        {"at", 5, 23},     {"at", 7, 43},      {"at", 9, 51},     {"in", 5, 24},    {"in", 14, 66},
        {"STOP", 1, 67},   {"stop", 8, 45},    {"stop ", 1, 67},  {"every", 12, 64}, {"child", 11, 61},
        {"off", 10, 56},   {"query", 6, 38},   {"machine", 2, 20}, {"go", 8, 47},   {"go", 3, 67},
    };
    for (const Case& c : cases) EXPECT_EQ(k.lookup(c.word, c.range), c.index) << c.word << " in " << c.range;
    // The empty word must miss in each range, not match as a prefix of the first keyword.
    for (unsigned r = 0; r < Keywords::kRangeCount; ++r) EXPECT_EQ(k.lookup("", r), 67u) << r;
    // Every keyword is found at its own index in its own range.
    for (unsigned r = 1; r < Keywords::kRangeCount; ++r)
        for (unsigned i = k.ranges[r].first; i <= k.ranges[r].last; ++i)
            EXPECT_EQ(k.lookup(k.keywords[i], r), i) << k.keywords[i] << " in " << r;
    // No such range, no word.
    EXPECT_EQ(k.lookup("cont", Keywords::kRangeCount), 67u);
    // The largest unsigned value checks that the range bound holds without wrapping.
    EXPECT_EQ(k.lookup("cont", 0xFFFFFFFF), 67u);
    // A null word is an accepted input and counts as not found.
    EXPECT_EQ(k.lookup(nullptr, 1), 67u);
}

}  // namespace
