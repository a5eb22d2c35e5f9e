/*
 * Checks the string hash, the equality of heap items and the choice of a table prime against
 * worked numbers.
 */
#include "symbols/string_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Each whole group of four bytes is added as a big-endian word. Of the rest, two bytes make a
// 16-bit value and a third is added by itself; a lone byte counts only through the length.
TEST(StringHeapHash, SumsBigEndianGroupsAndTheLength) {
    const struct {
        std::string text;
        unsigned int expected;
    } cases[] = {
        {"", 0},
        {"a", 1},  // a single trailing byte adds nothing
        {"ab", 2 + 0x6162},
        {"abc", 25032},  // 3 + 24930 + 99
        {"abcd", 4 + 0x61626364u},
        {"abcde", 5 + 0x61626364u},
        {"abcdefg", 7 + 0x61626364u + 0x6566 + 0x67},
        {"abcdefgh", 8 + 0x61626364u + 0x65666768u},
        {std::string(8, '\xFF'), 6},  // 8 + 2 * 0xFFFFFFFF, modulo 2 to the 32nd
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IRDR_StringHeapItem::hashValue(c.text.data(), static_cast<unsigned int>(c.text.size())),
                  c.expected);
        if (c.text.find('\0') == std::string::npos) {
            EXPECT_EQ(IRDR_StringHeapItem(c.text.c_str()).hashValue(), c.expected);
        }
    }
    EXPECT_EQ(IRDR_StringHeapItem("ab").hashValue(), 24932u);
    EXPECT_EQ(IRDR_StringHeapItem("abcde").hashValue(), IRDR_StringHeapItem("abcd").hashValue() + 1);
}

TEST(StringHeapHash, ItemsCompareByText) {
    // Two strings with separate buffers, so equal pointers cannot account for the match.
    const std::string a = "main";
    const std::string b = "main";
    EXPECT_TRUE(IRDR_StringHeapItem(a.c_str()) == IRDR_StringHeapItem(b.c_str()));
    EXPECT_FALSE(IRDR_StringHeapItem("main") == IRDR_StringHeapItem("mai"));
}

// Clamped at both ends: 0 gives 3, and requests above 19997 give 19997. 4000 gives 3001, since the
// next prime in the table is 4001.
TEST(HashPrimes, LargestTablePrimeNotAboveTheRequest) {
    const struct {
        unsigned int n;
        unsigned int expected;
    } cases[] = {
        {0, 3},      {2, 3},          {3, 3},         {6, 3},          {7, 7},
        {100, 61},   {4000, 3001},    {4001, 4001},   {4096, 4001},    {19996, 19001},
        {19997, 19997}, {100000, 19997}, {0xFFFFFFFFu, 19997},
    };
    for (const auto& c : cases) EXPECT_EQ(SearchList_HashPrime::getPrime(c.n), c.expected) << c.n;
}

}  // namespace
