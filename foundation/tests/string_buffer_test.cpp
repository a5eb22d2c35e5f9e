/*
 * Checks a string buffer template for char, unsigned char and wchar_t elements. Two helpers carry
 * most tests: one builds a buffer from narrow text, the other turns a buffer back into a
 * std::string and checks its terminator on the way. Tables of cases then fix the edge rules,
 * chiefly that positions count from one and that a search returns 0 for not found. Block addresses
 * are compared where it matters whether storage was copied, taken over, shared or handed back to
 * the pools.
 */
#include "foundation/string_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "foundation/string_pool.h"

namespace {

// Builds a buffer of any element type from narrow text (bytes as values).
template <typename T>
StringBuffer<T> text(const char* s) {
    std::basic_string<T> w;
    // Going through unsigned char keeps "\xff" at 255 in a wchar_t buffer; a signed char would
    // become -1. The text ends at its first zero byte.
    for (const char* p = s; *p; ++p) w.push_back(T(static_cast<unsigned char>(*p)));
    return StringBuffer<T>(w.data(), unsigned(w.size()));
}

// Narrow form of a buffer, checking the terminator on the way.
template <typename T>
std::string str(const StringBuffer<T>& b) {
    // The plain pointer is zero-based, unlike the buffer's own subscript, so d[length] is the
    // terminator.
    const T* d = b;
    EXPECT_EQ(d[b.length()], T(0)) << "terminator missing";
    std::string out;
    for (unsigned i = 0; i < b.length(); ++i) out.push_back(char(d[i]));
    return out;
}

template <typename T>
class StringBufferTest : public ::testing::Test {};
using ElementTypes = ::testing::Types<char, unsigned char, wchar_t>;
// Each TYPED_TEST below runs once for each of the three element types, so its expectations must
// hold for signed and unsigned elements and for both widths.
TYPED_TEST_SUITE(StringBufferTest, ElementTypes);

TYPED_TEST(StringBufferTest, EmptyBuffersShareOneTerminatedElement) {
    using T = TypeParam;
    StringBuffer<T> a, b;
    EXPECT_EQ(a.length(), 0u);
    EXPECT_EQ(static_cast<const T*>(a), static_cast<const T*>(b));
    EXPECT_EQ(*static_cast<const T*>(a), T(0));
    // A null pointer is accepted with a length of 0 and leads to the same shared element.
    StringBuffer<T> c(static_cast<const T*>(nullptr), 0);
    EXPECT_EQ(static_cast<const T*>(c), static_cast<const T*>(a));
}

TYPED_TEST(StringBufferTest, ConstructorsCopyAndPad) {
    using T = TypeParam;
    const StringBuffer<T> abc = text<T>("abc");
    // Start 0 and start 1 both mean the whole text, and a start past the end gives an empty
    // buffer.
    const struct {
        unsigned start;
        const char* tail;
    } tails[] = {{0, "abc"}, {1, "abc"}, {2, "bc"}, {3, "c"}, {4, ""}, {9, ""}};
    for (const auto& c : tails) EXPECT_EQ(str(StringBuffer<T>(abc, c.start)), c.tail) << c.start;

    // The result has exactly count elements, filled up with the pad character. From "abc", start 2
    // and count 4 take "bc" and add two pads; start 4 lies past the end, so count 2 gives pads
    // only.
    const struct {
        unsigned start, count;
        const char* result;
    } padded[] = {{2, 4, "bc**"}, {1, 2, "ab"}, {1, 3, "abc"}, {3, 1, "c"},
                  {4, 2, "**"},   {5, 3, "***"}, {1, 0, ""},   {0, 4, "abc*"}};
    for (const auto& c : padded)
        EXPECT_EQ(str(StringBuffer<T>(abc, c.start, c.count, T('*'))), c.result)
            << c.start << "," << c.count;

    const T raw[] = {T('x'), T('y'), T('z')};  // not terminated
    // Only the given count may be read from the array, and the new buffer has to supply its own
    // terminator.
    EXPECT_EQ(str(StringBuffer<T>(raw, 2)), "xy");
}

TYPED_TEST(StringBufferTest, CopiesAreDeepAndTheTransferEmptiesItsSource) {
    using T = TypeParam;
    const StringBuffer<T> empty;
    StringBuffer<T> source = text<T>("hello");
    const T* block = source;

    // The const reference selects the copying constructor. Constructing from source directly would
    // take its block away.
    const StringBuffer<T>& constSource = source;
    StringBuffer<T> copy(constSource);
    EXPECT_NE(static_cast<const T*>(copy), block);
    copy[1] = T('j');
    EXPECT_EQ(str(copy), "jello");
    EXPECT_EQ(str(source), "hello");

    StringBuffer<T> taken(source);  // non-const: takes the block over
    EXPECT_EQ(static_cast<const T*>(taken), block);
    EXPECT_EQ(str(taken), "hello");
    EXPECT_EQ(source.length(), 0u);
    // The emptied source goes back to the shared element, so it stays a valid, terminated buffer.
    EXPECT_EQ(static_cast<const T*>(source), static_cast<const T*>(empty));

    StringBuffer<T> moved(std::move(taken));
    EXPECT_EQ(static_cast<const T*>(moved), block);
    EXPECT_EQ(taken.length(), 0u);

    StringBuffer<T> assigned = text<T>("x");
    // Unlike construction, assignment from a non-const buffer copies; only the std::move below
    // hands the block over.
    assigned = moved;
    EXPECT_NE(static_cast<const T*>(assigned), block);
    EXPECT_EQ(str(assigned), "hello");
    // Self-assignment must not release the block before it has been read.
    assigned = assigned;
    EXPECT_EQ(str(assigned), "hello");
    assigned = empty;
    EXPECT_EQ(str(assigned), "");
    assigned = std::move(moved);
    // The first block has passed through source, taken, moved and assigned without being
    // reallocated.
    EXPECT_EQ(static_cast<const T*>(assigned), block);
    EXPECT_EQ(moved.length(), 0u);
}

TYPED_TEST(StringBufferTest, MakeBufferKeepsABufferOfTheSameLength) {
    using T = TypeParam;
    StringBuffer<T> s = text<T>("abcd");
    const T* block = s;
    // The same length keeps both the block and its contents.
    s.makeBuffer(4);
    EXPECT_EQ(static_cast<const T*>(s), block);
    EXPECT_EQ(str(s), "abcd");
    s.makeBuffer(2);
    // After a change of length only the new length and the terminator are checked; the contents
    // are not to be relied on.
    EXPECT_EQ(s.length(), 2u);
    EXPECT_EQ(static_cast<const T*>(s)[2], T(0));
    s.makeBuffer(0);
    EXPECT_EQ(static_cast<const T*>(s), static_cast<const T*>(StringBuffer<T>()));
}

TYPED_TEST(StringBufferTest, PositionsAreOneBased) {
    using T = TypeParam;
    StringBuffer<T> s = text<T>("abc");
    // The buffer also converts to a plain pointer, whose subscript counts from zero and would give
    // 'b' here. Signed and unsigned positions, on const and non-const buffers, must all reach the
    // one-based operator.
    EXPECT_EQ(s[1], T('a'));
    EXPECT_EQ(s[3u], T('c'));
    s[2] = T('X');
    const StringBuffer<T>& c = s;
    EXPECT_EQ(c[2u], T('X'));
    EXPECT_EQ(str(s), "aXc");
}

TYPED_TEST(StringBufferTest, AppendHandlesEmptyAndSelf) {
    using T = TypeParam;
    StringBuffer<T> s = text<T>("ab");
    const T* block = s;
    s += StringBuffer<T>();
    // Appending nothing must not reallocate.
    EXPECT_EQ(static_cast<const T*>(s), block);
    s += text<T>("cd");
    EXPECT_EQ(str(s), "abcd");
    // Source and target are the same block, so the old contents have to stay readable until both
    // halves of the new text are written.
    s += s;
    EXPECT_EQ(str(s), "abcdabcd");
    StringBuffer<T> e;
    e += text<T>("z");
    EXPECT_EQ(str(e), "z");
}

TYPED_TEST(StringBufferTest, Comparisons) {
    using T = TypeParam;
    // If one text is a prefix of the other, as with "ab" and "abc", ==, < and > are all false. So
    // "neither less nor greater" does not mean equal, and these operators do not give the ordering
    // that std::sort or std::map needs. The rows with \xff and \x80 require elements to be
    // compared as unsigned even where char is signed.
    const struct {
        const char *a, *b;
        bool eq, lt, gt;
    } cases[] = {
        {"abc", "abc", true, false, false}, {"abc", "abd", false, true, false},
        {"abd", "abc", false, false, true}, {"abc", "ab", false, false, false},
        {"ab", "abc", false, false, false}, {"", "a", false, false, false},
        {"b", "abc", false, false, true},   {"\xff", "a", false, false, true},
        {"a\x80", "a\x7f", false, false, true},
    };
    for (const auto& c : cases) {
        const StringBuffer<T> a = text<T>(c.a), b = text<T>(c.b);
        EXPECT_EQ(a == b, c.eq) << c.a << " == " << c.b;
        EXPECT_EQ(a != b, !c.eq) << c.a << " != " << c.b;
        EXPECT_EQ(a < b, c.lt) << c.a << " < " << c.b;
        EXPECT_EQ(a > b, c.gt) << c.a << " > " << c.b;
    }
}

TEST(StringBufferWide, ComparesCodePointsAsUnsigned) {
    const wchar_t high[] = {wchar_t(0x10FFFF)}, low[] = {L'a'};
    const wchar_t negative[] = {wchar_t(-1)};  // 0xFFFFFFFF as unsigned
    EXPECT_TRUE(StringBuffer<wchar_t>(high, 1) > StringBuffer<wchar_t>(low, 1));
    // Where wchar_t is signed, a plain comparison would put -1 below every character.
    EXPECT_TRUE(StringBuffer<wchar_t>(negative, 1) > StringBuffer<wchar_t>(high, 1));
}

TYPED_TEST(StringBufferTest, CharacterSearches) {
    using T = TypeParam;
    enum Op { kIndexOf, kIndexOfAnyBut, kLastIndexOf, kLastIndexOfAnyBut };
    // Results are one-based and 0 means not found. For the forward searches start is the first
    // position looked at, with 0 acting as 1. For the backward ones it is the last position looked
    // at: in "a/b/c" start 3 finds the slash at 2, start 4 the one at 4, and 100 is cut to the
    // length. Start 0 leaves a backward search nothing to look at.
    const struct {
        Op op;
        const char* s;
        char c;
        unsigned start, expected;
    } cases[] = {
        {kIndexOf, "abc", 'b', 0, 2},
        {kIndexOf, "abc", 'b', 1, 2},
        {kIndexOf, "abc", 'b', 2, 2},
        {kIndexOf, "abc", 'a', 2, 0},
        {kIndexOf, "abc", 'c', 4, 0},
        {kIndexOf, "", 'a', 1, 0},
        {kIndexOfAnyBut, "  x ", ' ', 1, 3},
        {kIndexOfAnyBut, "  x ", ' ', 4, 0},
        {kIndexOfAnyBut, "   ", ' ', 0, 0},
        {kLastIndexOf, "/usr", '/', 0xFFFFFFFF, 1},
        {kLastIndexOf, "usr", '/', 0xFFFFFFFF, 0},
        {kLastIndexOf, "/usr", '/', 0, 0},
        {kLastIndexOf, "a/b/c", '/', 3, 2},
        {kLastIndexOf, "a/b/c", '/', 4, 4},
        {kLastIndexOf, "a/b/c", '/', 100, 4},
        {kLastIndexOfAnyBut, "abbb", 'b', 0xFFFFFFFF, 1},
        {kLastIndexOfAnyBut, "bbb", 'b', 0xFFFFFFFF, 0},
        {kLastIndexOfAnyBut, "ab  ", ' ', 3, 2},
        {kLastIndexOfAnyBut, "abc", 'x', 0, 0},
    };
    for (const auto& c : cases) {
        const StringBuffer<T> s = text<T>(c.s);
        const T ch = T(c.c);
        unsigned got = c.op == kIndexOf         ? s.indexOf(ch, c.start)
                       : c.op == kIndexOfAnyBut ? s.indexOfAnyBut(ch, c.start)
                       : c.op == kLastIndexOf   ? s.lastIndexOf(ch, c.start)
                                                : s.lastIndexOfAnyBut(ch, c.start);
        EXPECT_EQ(got, c.expected) << "op " << c.op << " on '" << c.s << "' for '" << c.c
                                   << "' from " << c.start;
    }
}

TYPED_TEST(StringBufferTest, SubstringSearchAndCount) {
    using T = TypeParam;
    // Occurrences are counted without overlap, going on after the end of each match. "aaaa" holds
    // "aa" at 1 and 3, so the count is 2; from position 2 only the match at 2 fits, and the last
    // 'a' stands alone.
    const struct {
        const char *s, *pattern;
        unsigned start, index, occurrences;
    } cases[] = {
        {"abcabc", "bc", 1, 2, 2},  {"abcabc", "bc", 3, 5, 1}, {"abcabc", "bc", 6, 0, 0},
        {"abcabc", "abcd", 1, 0, 0}, {"aaaa", "aa", 1, 1, 2},  {"aaaa", "aa", 2, 2, 1},
        {"aaa", "aa", 0, 1, 1},      {"abab", "ab", 3, 3, 1},  {"ab", "ab", 3, 0, 0},
        // An empty pattern is found at the start position, up to length + 1;
        // it is never counted.
        {"abc", "", 0, 1, 0},        {"abc", "", 4, 4, 0},     {"abc", "", 5, 0, 0},
        {"", "", 1, 1, 0},
    };
    for (const auto& c : cases) {
        const StringBuffer<T> s = text<T>(c.s), p = text<T>(c.pattern);
        EXPECT_EQ(s.indexOf(p, c.start), c.index) << c.s << " / " << c.pattern << " from " << c.start;
        EXPECT_EQ(s.occurrencesOf(p, c.start), c.occurrences)
            << c.s << " / " << c.pattern << " from " << c.start;
    }
}

TYPED_TEST(StringBufferTest, Change) {
    using T = TypeParam;
    // Only the first match at or after start is replaced: "abcb" with "b" to "xyz" becomes
    // "axyzcb" from 1 and "abcxyz" from 3. With no match the text is unchanged.
    const struct {
        const char *s, *from, *to;
        unsigned start;
        const char* result;
    } cases[] = {
        {"abcb", "b", "xyz", 1, "axyzcb"}, {"abcb", "b", "xyz", 3, "abcxyz"},
        {"abcb", "b", "", 0, "acb"},       {"abcb", "q", "xyz", 1, "abcb"},
        {"abcb", "b", "xyz", 5, "abcb"},   {"abc", "abc", "", 1, ""},
        {"abc", "c", "cc", 1, "abcc"},
    };
    for (const auto& c : cases) {
        StringBuffer<T> s = text<T>(c.s);
        s.change(text<T>(c.from), text<T>(c.to), c.start);
        EXPECT_EQ(str(s), c.result) << c.s << ": " << c.from << " -> " << c.to << " from " << c.start;
    }
    // The buffer itself as either argument.
    StringBuffer<T> s = text<T>("ab");
    // The replacement is the buffer being changed, so it must be read as it was before: the 'b' of
    // "ab" becomes "ab", which gives "aab".
    s.change(text<T>("b"), s);
    EXPECT_EQ(str(s), "aab");
    // Here the buffer is its own pattern and matches as a whole.
    s.change(s, text<T>("x"));
    EXPECT_EQ(str(s), "x");
}

TYPED_TEST(StringBufferTest, Remove) {
    using T = TypeParam;
    // The count is cut at the end of the text. That has to work for 0xFFFFFFFF too, where start +
    // count would wrap: 3 + 0xFFFFFFFF is 2 in 32 bits. Start 0 removes nothing here, whereas the
    // searches treat it as 1.
    const struct {
        unsigned start, count;
        const char* result;
    } cases[] = {
        {3, 0xFFFFFFFF, "ab"}, {2, 2, "adef"}, {7, 1, "abcdef"}, {0, 1, "abcdef"},
        {1, 6, ""},            {6, 1, "abcde"}, {2, 10, "a"},    {1, 0, "abcdef"},
        {6, 0, "abcdef"},      {5, 1, "abcdf"}, {4, 3, "abc"},
    };
    for (const auto& c : cases) {
        StringBuffer<T> s = text<T>("abcdef");
        s.remove(c.start, c.count);
        EXPECT_EQ(str(s), c.result) << "remove(" << c.start << ", " << c.count << ")";
    }
}

TYPED_TEST(StringBufferTest, RightJustifyNeverShortens) {
    using T = TypeParam;
    // The width is that of the whole result, not of the padding: width 5 puts three blanks before
    // "ab". A width at or below the length changes nothing.
    const struct {
        unsigned width;
        const char* result;
    } cases[] = {{5, "   ab"}, {3, " ab"}, {2, "ab"}, {1, "ab"}, {0, "ab"}};
    for (const auto& c : cases) {
        StringBuffer<T> s = text<T>("ab");
        s.rightJustify(c.width, T(' '));
        EXPECT_EQ(str(s), c.result) << c.width;
    }
    StringBuffer<T> e;
    // An empty buffer has to leave the shared element for a block of its own before it is padded.
    e.rightJustify(2, T('0'));
    EXPECT_EQ(str(e), "00");
}

TEST(StringBufferHash, BytesAddBigEndianWords) {
    // Each group of four bytes forms one word with its first byte highest, and a short last group
    // is filled with zero bytes at the low end. "abcde" is 0x61626364 + 0x65000000 = 0xC6626364.
    // Eight \xff bytes add 0xFFFFFFFF twice, which leaves 0xFFFFFFFE.
    const struct {
        const char* s;
        std::uint32_t hash;
    } cases[] = {
        {"", 0},
        {"a", 0x61000000u},
        {"abcd", 0x61626364u},
        {"abcde", 0x61626364u + 0x65000000u},
        {"\xff\xff\xff\xff\xff\xff\xff\xff", 0xFFFFFFFEu},  // wraps modulo 2^32
        {"\x80\x01", 0x80010000u},
    };
    for (const auto& c : cases) {
        // Both byte types must agree, so bytes from 0x80 up may not be sign-extended when they
        // enter the word.
        EXPECT_EQ(text<char>(c.s).hashValue(), c.hash) << c.s;
        EXPECT_EQ(text<unsigned char>(c.s).hashValue(), c.hash) << c.s;
    }
}

TEST(StringBufferHash, WideCharactersAreSummed) {
    // One addition per character, with no packing into words: the sum is 495.
    EXPECT_EQ(text<wchar_t>("abcde").hashValue(), 97u + 98 + 99 + 100 + 101);
    EXPECT_EQ(text<wchar_t>("").hashValue(), 0u);
    // Twice 0x7FFFFFFF is 0xFFFFFFFE, and 2 more wraps to 0. The sum has to be unsigned, since
    // signed overflow is undefined.
    const wchar_t big[] = {wchar_t(0x7FFFFFFF), wchar_t(0x7FFFFFFF), wchar_t(2)};
    EXPECT_EQ(StringBuffer<wchar_t>(big, 3).hashValue(), 0u);  // modulo 2^32
}

// Buffers of up to 64 bytes (terminator included) live in the pools: a
// destroyed one is the next block that its class hands out.
TEST(StringBufferPooling, WideBuffersUpTo15CharactersArePooled) {
    StringPoolManager* pools = StringPoolManager::instance();
    const std::wstring chars(20, L'w');
    // With a four-byte wchar_t, 15 characters and the terminator take exactly 64 bytes, the
    // largest pooled size; 16 characters take 68.
    const struct {
        unsigned n;
        bool pooled;
    } cases[] = {{1, true}, {3, true}, {15, true}, {16, false}, {19, false}};
    for (const auto& c : cases) {
        // Declared outside the inner scope to keep the address after the buffer is destroyed. It
        // is only compared, never read through.
        const void* block;
        {
            StringBuffer<wchar_t> s(chars.data(), c.n);
            block = static_cast<const wchar_t*>(s);
        }
        const unsigned bytes = (c.n + 1) * sizeof(wchar_t);
        // For a block that was too large the 64-byte pool is asked instead, and it must not hand
        // out that block.
        void* next = pools->getBuffer(bytes > 64 ? 64 : bytes);
        EXPECT_EQ(next == block, c.pooled) << c.n << " characters";
        // Returned with the same size it was requested with, so that it goes back to its own pool
        // and the next case is not affected.
        pools->freeBuffer(next, bytes > 64 ? 64 : bytes);
    }
}

}  // namespace
