/*
 * Checks Byte_String as a value: how its data pointer, length and capacity change through
 * construction, assignment, overlay, growth, concatenation and moves. Two kinds of buffer run
 * through the tests, one that the string owns and may replace, and one wrapped around the caller's
 * array, whose capacity is fixed. Operations that would outgrow a wrapped buffer are expected to
 * leave it unchanged, while an owned one grows. The str helpers turn results into std::string by
 * length, so embedded zero bytes take part in the comparisons.
 */
#include "foundation/target_byte_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "foundation/encoded_string.h"

namespace {

// A string without a buffer has null data() and comes out as an empty std::string. The result
// therefore can't tell "no buffer" from "buffer of length 0"; where that matters the tests look at
// data() themselves.
std::string str(const Byte_String& b) { return b.data() ? std::string(b.data(), b.length()) : std::string(); }

std::string str(const EncodedString& s) { return std::string(static_cast<const char*>(s), s.length()); }

TEST(ByteStringValue, Construction) {
    const Byte_String none;
    EXPECT_EQ(none.data(), nullptr);
    EXPECT_EQ(none.length(), 0u);

    const Byte_String copy("abc", 3);
    EXPECT_EQ(str(copy), "abc");
    EXPECT_EQ(copy.capacity(), 3u);
    EXPECT_FALSE(copy.is_wrapped());
    // Either a null source or a zero length is enough to end up without a buffer, whatever the
    // other argument says.
    EXPECT_EQ(Byte_String(static_cast<const char*>(nullptr), 5).data(), nullptr);
    EXPECT_EQ(Byte_String("abc", 0).data(), nullptr);

    // Reserves room only: 10 bytes of capacity, none of them data yet.
    Byte_String room(10u);
    EXPECT_EQ(room.length(), 0u);
    EXPECT_EQ(room.capacity(), 10u);
    EXPECT_EQ(Byte_String(0u).data(), nullptr);

    const Byte_String filled(4, 'z');
    EXPECT_EQ(str(filled), "zzzz");
    EXPECT_EQ(Byte_String(0, 'z').length(), 0u);

    // Embedded zero bytes are data.
    const Byte_String zeros("a\0b", 3);
    EXPECT_EQ(zeros.length(), 3u);
    EXPECT_EQ(zeros, Byte_String(std::string("a\0b", 3).data(), 3));

    // Offset 0 equals the current length, so this appends. Now room holds 2 bytes with 10
    // reserved, and the copy below shows which of the two numbers it takes over.
    room.overlay_with("xy", 2, 0);
    const Byte_String fromRoom(room);  // capacity = the other's length
    EXPECT_EQ(str(fromRoom), "xy");
    EXPECT_EQ(fromRoom.capacity(), 2u);
}

TEST(ByteStringValue, WrappedBufferIsNeitherCopiedNorFreedNorGrown) {
    char buffer[] = {'1', '2', '3', '4', 'G', 'G'};  // G: guard bytes
    {
        Byte_String w(buffer, 4, 1);
        EXPECT_TRUE(w.is_wrapped());
        EXPECT_EQ(w.data(), buffer);
        EXPECT_EQ(w.length(), 4u);
        EXPECT_EQ(w.capacity(), 4u);

        w.overlay_with("ab", 2, 1);
        EXPECT_EQ(std::string(buffer, 6), "1ab4GG");  // written in place

        w.extend(6);  // refused
        EXPECT_EQ(w.capacity(), 4u);
        EXPECT_EQ(w.data(), buffer);

        // 3 + 3 = 6 exceeds the capacity of 4. The overlay is dropped as a whole: not even the one
        // byte that would fit is written.
        w.overlay_with("xyz", 3, 3);  // would reach past the caller's buffer
        EXPECT_EQ(std::string(buffer, 6), "1ab4GG");
        EXPECT_EQ(w.length(), 4u);

        w += Byte_String("q", 1);
        EXPECT_EQ(w.length(), 4u);
        EXPECT_EQ(std::string(buffer, 6), "1ab4GG");

        w.assign("123456", 6);  // too long: unchanged
        EXPECT_EQ(str(w), "1ab4");

        // Only the first two bytes change; the old 'b' and '4' stay behind them, which is why the
        // array reads "xyb4GG" at the end.
        w.assign("xy", 2);  // fits: written into the caller's buffer
        EXPECT_EQ(str(w), "xy");
        EXPECT_EQ(w.data(), buffer);

        // Clearing a wrapped string resets the length but keeps buffer and capacity, unlike an
        // owned string, which gives its buffer up.
        w.clear();
        EXPECT_EQ(w.length(), 0u);
        EXPECT_EQ(w.data(), buffer);
        EXPECT_EQ(w.capacity(), 4u);
    }
    EXPECT_EQ(std::string(buffer, 6), "xyb4GG");  // still ours after destruction

    // Wrapping null drops the claimed length of 4, so later writes find no room and do nothing.
    Byte_String nothing(nullptr, 4, 1);
    EXPECT_EQ(nothing.length(), 0u);
    EXPECT_EQ(nothing.capacity(), 0u);
    nothing.overlay_with("ab", 2, 0);
    EXPECT_EQ(nothing.length(), 0u);
}

TEST(ByteStringValue, AssignClearExtend) {
    Byte_String s("abc", 3);
    // A null source is ignored, but a non-null source with length 0, further down, empties the
    // string.
    s.assign(nullptr, 5);
    EXPECT_EQ(str(s), "abc");
    s.assign("hello world", 11);
    EXPECT_EQ(str(s), "hello world");
    EXPECT_EQ(s.capacity(), 11u);
    s.assign("hi", 2);  // no shrinking
    EXPECT_EQ(str(s), "hi");
    EXPECT_EQ(s.capacity(), 11u);
    s.assign("x", 0);
    EXPECT_EQ(s.length(), 0u);

    s.assign("abc", 3);
    s.extend(2);  // no change
    EXPECT_EQ(s.capacity(), 11u);
    s.extend(40);
    EXPECT_EQ(s.capacity(), 40u);
    EXPECT_EQ(str(s), "abc");

    s.clear();
    EXPECT_EQ(s.length(), 0u);
    EXPECT_EQ(s.capacity(), 0u);
    EXPECT_EQ(s.data(), nullptr);
    s.clear();
    s.assign("z", 1);
    EXPECT_EQ(str(s), "z");
}

TEST(ByteStringValue, OverlayWith) {
    struct Case {
        const char* start;
        const char* bytes;
        unsigned offset;
        const char* result;
    };
    const Case cases[] = {
        {"abc", "WXYZ", 2, "abWXYZ"},  // reaches past the end: 6 bytes
        {"abc", "WXYZ", 3, "abcWXYZ"},  // right at the end: appends
        {"abc", "WXYZ", 4, "abc"},      // beyond the length: nothing
        {"abcdef", "XY", 1, "aXYdef"},
        {"abcdef", "XY", 0, "XYcdef"},
        {"", "XY", 0, "XY"},
    };
    // Both overloads, pointer with length and Byte_String, must give the same result for a row.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.start) + " / " + c.bytes);
        Byte_String s(c.start, static_cast<unsigned>(std::strlen(c.start)));
        s.overlay_with(c.bytes, static_cast<unsigned>(std::strlen(c.bytes)), c.offset);
        EXPECT_EQ(str(s), c.result);
        Byte_String t(c.start, static_cast<unsigned>(std::strlen(c.start)));
        t.overlay_with(Byte_String(c.bytes, static_cast<unsigned>(std::strlen(c.bytes))), c.offset);
        EXPECT_EQ(str(t), c.result);
    }

    Byte_String s("abc", 3);
    s.overlay_with(nullptr, 2, 0);
    s.overlay_with("xy", 0, 0);
    s.overlay_with(Byte_String(), 0);
    EXPECT_EQ(str(s), "abc");
    // In 32 bits 0xFFFFFFFF + 2 wraps to 1, which would look like a range inside the three bytes.
    // The offset itself has to be compared with the length.
    s.overlay_with("xy", 2, 0xFFFFFFFFu);
    EXPECT_EQ(str(s), "abc");
}

TEST(ByteStringValue, OverlayWithItsOwnBytes) {
    Byte_String s("abcd", 4);
    // Needs 2 + 4 = 6 bytes with a capacity of 4, so the buffer is replaced while it is also the
    // source; the old bytes must be read before they go.
    s.overlay_with(s, 2);  // grows while reading its own buffer
    EXPECT_EQ(str(s), "ababcd");
    Byte_String t("abcd", 4);
    // Bytes 1 to 3 move to 0 to 2 over themselves, and the last 'd' stays.
    t.overlay_with(t.data() + 1, 3, 0);  // overlapping, in place
    EXPECT_EQ(str(t), "bcdd");
    Byte_String u("abcd", 4);
    u.overlay_with(u.data(), 4, 3);
    EXPECT_EQ(str(u), "abcabcd");
}

TEST(ByteStringValue, AssignmentAndConcatenation) {
    Byte_String a("abc", 3);
    const Byte_String none;
    a = none;  // no buffer: unchanged
    EXPECT_EQ(str(a), "abc");
    Byte_String& alias = a;
    a = alias;
    EXPECT_EQ(str(a), "abc");
    // Assigning zero bytes leaves a buffer of length 0. As a source this empties the target,
    // whereas a string with no buffer, such as none, leaves it alone.
    Byte_String empty("x", 1);
    empty.assign("", 0);
    Byte_String b("zz", 2);
    b = empty;  // a buffer of length 0: emptied
    EXPECT_EQ(b.length(), 0u);

    Byte_String c;
    c = a;
    EXPECT_EQ(str(c), "abc");
    c += Byte_String("de", 2);
    EXPECT_EQ(str(c), "abcde");
    EXPECT_EQ(c.capacity(), 5u);  // exactly the new length
    c += none;
    EXPECT_EQ(str(c), "abcde");
    c += c;
    EXPECT_EQ(str(c), "abcdeabcde");
    EXPECT_EQ(str(Byte_String("ab", 2) + Byte_String("cd", 2)), "abcd");
    EXPECT_EQ(str(none + Byte_String("cd", 2)), "cd");
}

TEST(ByteStringValue, MoveAndAssignmentIntoWrappedBuffer) {
    Byte_String a("abc", 3);
    const char* block = a.data();
    Byte_String b(std::move(a));
    // The move hands over the block itself, so the address stays the same and the source is left
    // without a buffer.
    EXPECT_EQ(b.data(), block);
    EXPECT_EQ(str(b), "abc");
    EXPECT_EQ(a.data(), nullptr);
    EXPECT_EQ(a.length(), 0u);

    b = Byte_String();  // a temporary without a buffer leaves b unchanged
    EXPECT_EQ(str(b), "abc");

    char storage[4] = {'-', '-', '-', '-'};
    Byte_String w(storage, 4, 1);
    // Even from a temporary the bytes are copied here, since the target must keep using the
    // caller's array; the fourth '-' is untouched.
    w = Byte_String("xyz", 3);  // the bytes land in the caller's buffer
    EXPECT_EQ(w.data(), storage);
    EXPECT_EQ(std::string(storage, 4), "xyz-");
    EXPECT_EQ(w.length(), 3u);
    Byte_String moved(std::move(w));  // a wrapped buffer moves as it is
    EXPECT_TRUE(moved.is_wrapped());
    EXPECT_EQ(moved.data(), storage);
}

TEST(ByteStringValue, Equality) {
    EXPECT_EQ(Byte_String("abc", 3), Byte_String("abc", 3));
    EXPECT_NE(Byte_String("abc", 3), Byte_String("abd", 3));
    EXPECT_NE(Byte_String("abc", 3), Byte_String("ab", 2));
    // Capacity and the presence of a buffer don't count for equality, only length and bytes.
    EXPECT_EQ(Byte_String(), Byte_String(8u));  // both length 0
    char buffer[] = {'a', 'b', 'c'};
    EXPECT_EQ(Byte_String(buffer, 3, 1), Byte_String("abc", 3));
}

TEST(ByteStringValue, DiagFormat) {
    struct Case {
        std::string bytes;
        const char* text;
    };
    // The text is hex in groups of four bytes, two spaces, then the characters. At most 16 bytes
    // are shown, so the 19-byte row loses "XYZ"; 0x80 and 0xff become dots, while a newline is
    // kept as it is. The split literal keeps 'a' from being read as a part of the hex escape.
    const Case cases[] = {
        {"ABCDE", "41424344 45  ABCDE"},
        {"", "  "},
        {"0123456789abcdefXYZ", "30313233 34353637 38396162 63646566  0123456789abcdef"},
        {std::string("\x80\xff" "a", 3), "80ff61  ..a"},
        {std::string("ab\0cd", 5), "61620063 64  ab"},  // a zero byte ends the text
        {"\n", "0a  \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Byte_String s(c.bytes.data(), static_cast<unsigned>(c.bytes.size()));
        EXPECT_EQ(str(s.diagFormat()), c.text);
    }
    EXPECT_EQ(str(Byte_String().diagFormat()), "  ");
}

}  // namespace
