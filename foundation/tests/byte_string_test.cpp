/*
 * Tests ByteString, a counted and zero-terminated byte string with positions counted from 1:
 * building, cutting, copying, moving, splitting and stripping. The helper bytes() makes a string
 * from a std::string and str() turns one back, both by length, so zero bytes and high bytes
 * survive the trip. Because str() also checks the terminator, comparisons made through it cover
 * the end of the buffer too.
 */
#include "foundation/byte_string.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string str(const ByteString& b)
{
    const unsigned char* d = b;
    // EXPECT and not ASSERT: the latter returns without a value, which a function returning a
    // string does not allow.
    EXPECT_EQ(d[b.length()], 0) << "terminator missing";
    return std::string(reinterpret_cast<const char*>(d), b.length());
}

ByteString bytes(const std::string& s)
{
    return ByteString(s.data(), static_cast<unsigned>(s.size()));
}

TEST(ByteString, ConcatenatesUpToThreeRanges)
{
    const char a[] = "ab";
    const char b[] = "cde";
    const char c[] = "f";
    // A zero length merely skips its range, so "ab" with length 0 followed by "cde" gives "cde". A
    // null pointer ends the copying whatever length goes with it, and later ranges are ignored.
    const struct {
        const void* pa;
        unsigned na;
        const void* pb;
        unsigned nb;
        const void* pc;
        unsigned nc;
        std::string expected;
    } cases[] = {
        {a, 2, b, 3, c, 1, "abcdef"},
        {a, 2, nullptr, 0, nullptr, 0, "ab"},
        {a, 0, b, 3, nullptr, 0, "cde"},
        {a, 2, nullptr, 5, c, 1, "ab"},  // copying stops at the first null pointer
        {nullptr, 4, b, 3, c, 1, ""},
        {"x\0y", 3, nullptr, 0, nullptr, 0, std::string("x\0y", 3)},  // zero bytes kept
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.expected);
        EXPECT_EQ(str(ByteString(t.pa, t.na, t.pb, t.nb, t.pc, t.nc)), t.expected);
    }
    EXPECT_EQ(str(ByteString(a, 2)), "ab");
    // Long enough for the heap.
    const std::string big(200, 'q');
    EXPECT_EQ(str(ByteString(big.data(), 100, big.data(), 100)), big);
}

TEST(ByteString, PiecesAndConcatenation)
{
    const ByteString abc = bytes("abc");
    // Position 2 of "abc" leaves "bc"; position 5 lies past the end and gives an empty string, not
    // an error.
    EXPECT_EQ(str(ByteString(abc, 2)), "bc");
    EXPECT_EQ(str(ByteString(abc, 5)), "");
    // Three bytes from position 3: one is there, the other two are filled with the pad character.
    EXPECT_EQ(str(ByteString(abc, 3, 3, '.')), "c..");
    EXPECT_EQ(str(abc + bytes(std::string("\0\xFF", 2))), std::string("abc\0\xFF", 5));
    EXPECT_EQ(str(ByteString() + ByteString()), "");
    EXPECT_EQ(str(abc + abc), "abcabc");
}

TEST(ByteString, CopiesAreDeepAndTransfersEmptyTheSource)
{
    ByteString a = bytes("bytes");
    ByteString b(a);
    b[1] = 'B';
    EXPECT_EQ(str(a), "bytes");
    ByteString c;
    c = a;
    c[5] = 'S';
    EXPECT_EQ(str(a), "bytes");
    // The address is taken before the moves, so the checks below show that the buffer changed
    // hands and was not copied.
    const unsigned char* block = a;
    ByteString moved(std::move(a));
    EXPECT_EQ(static_cast<const unsigned char*>(moved), block);
    EXPECT_EQ(a.length(), 0u);
    c = std::move(moved);
    EXPECT_EQ(static_cast<const unsigned char*>(c), block);
    EXPECT_EQ(moved.length(), 0u);
}

TEST(ByteString, FirstTokenEatsTheDelimitersAround)
{
    // Delimiters on both sides of a token go with it: "a,b;;c;" gives "a" and leaves "b;;c;", then
    // "b" leaves "c;", and "c" leaves nothing. With null or empty delimiters the whole text is one
    // token.
    const struct {
        std::string text;
        const char* delims;
        std::string rest;  // after the first call
        std::vector<std::string> tokens;
    } cases[] = {
        {" one  two", " ", "two", {"one", "two"}},
        {"one", " ", "", {"one"}},
        {"   ", " ", "", {""}},
        {"", " ", "", {""}},
        {"a,b;;c;", ",;", "b;;c;", {"a", "b", "c"}},
        {"a\xFF" "b", "\xFF", "b", {"a", "b"}},                         // high bytes
        {std::string("a\0b c", 5), " ", "c", {std::string("a\0b", 3), "c"}},  // zero is no delimiter
        {"a b", "", "", {"a b"}},
        {"a b", nullptr, "", {"a b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ByteString s = bytes(c.text);
        std::vector<std::string> got;
        // Taken outside the loop because an empty text must still yield one empty token.
        got.push_back(str(s.firstToken(c.delims)));
        EXPECT_EQ(str(s), c.rest);
        // The guard ends the loop if firstToken ever stops shortening the string.
        for (int guard = 0; s.length() != 0 && guard < 100; ++guard)
            got.push_back(str(s.firstToken(c.delims)));
        EXPECT_EQ(got, c.tokens);
    }
}

TEST(ByteString, StripInPlace)
{
    const struct {
        std::string in;
        char c;
        std::string leading;
        std::string trailing;
    } cases[] = {
        {"  ab  ", ' ', "ab  ", "  ab"},
        {"xxx", 'x', "", ""},
        {"", 'x', "", ""},
        {"abc", 'x', "abc", "abc"},
        {"\xFF\xFF" "a\xFF", '\xFF', "a\xFF", "\xFF\xFF" "a"},
        {std::string(80, '0') + "1" + std::string(80, '0'), '0', "1" + std::string(80, '0'),
         std::string(80, '0') + "1"},  // heap blocks
        {std::string(80, '0') + "1", '0', "1", std::string(80, '0') + "1"},  // heap to pool
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        // Two copies, since each strip changes its string in place.
        ByteString l = bytes(c.in), t = bytes(c.in);
        EXPECT_EQ(str(l.stripLeading(c.c)), c.leading);
        EXPECT_EQ(str(t.stripTrailing(c.c)), c.trailing);
        // The shortened buffers are grown and released as any other.
        l = l + bytes("!");
        EXPECT_EQ(str(l), c.leading + "!");
    }
    ByteString all = bytes("xxxx");
    all.stripTrailing('x');
    // A string stripped to nothing must point where a default-constructed one does, so empty
    // strings share one buffer.
    EXPECT_EQ(static_cast<const unsigned char*>(all), static_cast<const unsigned char*>(ByteString()));
}

}  // namespace
