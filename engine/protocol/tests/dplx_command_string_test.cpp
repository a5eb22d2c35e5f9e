/*
 * Checks the packet writer and its read-only side by comparing exact bytes and then reading them
 * back. Fixed fields go in at _buffer_index, which reads and writes share, so a test sets it by
 * hand before reading what it wrote. A deferred call leaves a four-byte word in the body and
 * queues its payload; write_deferred_items then appends the payloads and sets each word to its
 * payload's offset, or to 0 for an absent one. That call has to come before the packet length is
 * taken.
 */
#include "engine/protocol/dplx_command_string.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/char_string.h"
#include "foundation/cul_exception.h"
#include "foundation/file_name.h"
#include "foundation/message.h"

namespace {

using Bytes = std::vector<unsigned char>;
using W = DPLX_Command_String;

// Goes by length(), not by _buffer_index, so bytes behind a position that was moved back are
// compared too.
Bytes bytesOf(const DPLX_Command_StringRO& b) { return Bytes(b.data(), b.data() + b.length()); }
std::string text(const EncodedString& s) { return std::string(s, s.length()); }
// The length prefixes count these bytes, not characters: one character of two bytes, \xC3\xA9, is
// written with length 2.
EncodedString utf8(const std::string& s) {
    return EncodedString(ByteString(s.data(), static_cast<unsigned>(s.size())), EncodedString::kUTF8);
}

TEST(DplxCommandString, WritesGoldenBytes) {
    const DPLX_LocationViews where{0, 0x0102, 9, 3, 40, 77, 41};
    struct Case {
        const char* name;
        std::function<void(W&)> write;
        Bytes expected;
    } cases[] = {
        {"integer", [](W& b) { b.write_integer(0x01020304u); }, {1, 2, 3, 4}},
        {"repeated integer", [](W& b) { b.write_repeated_integer(0xFFFFFFFEu, 2); },
         {0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFE}},
        {"short keeps the low 16 bits", [](W& b) { b.write_short(0x12345678); b.write_short(-1); },
         {0x56, 0x78, 0xFF, 0xFF}},
        {"repeated short", [](W& b) { b.write_repeated_short(0xABCD, 3); },
         {0xAB, 0xCD, 0xAB, 0xCD, 0xAB, 0xCD}},
        {"char and fill", [](W& b) { b.write_char(0x1FF); b.write_fill(0xEE, 3); },
         {0xFF, 0xEE, 0xEE, 0xEE}},
        {"16-bit string", [](W& b) { b.write_std_string(utf8("abc"), W::kLength16); },
         {0, 3, 'a', 'b', 'c'}},
        {"32-bit string", [](W& b) { b.write_std_string(utf8("\xC3\xA9"), W::kLength32); },
         {0, 0, 0, 2, 0xC3, 0xA9}},
        {"empty string", [](W& b) { b.write_std_string(EncodedString(), W::kLength16); }, {0, 0}},
        {"context", [](W& b) { b.write_context(Std_Context{3, 0x0A0B, 7, 0x01000002}); },
         {0x0A, 0x0B, 0, 3, 0, 0, 0, 7, 1, 0, 0, 2}},
        {"three view contexts", [&](W& b) { b.write_view_contexts(3, where); },
         {1, 2, 0, 1, 0, 0, 0, 3, 0, 0, 0, 40,
          1, 2, 0, 2, 0, 0, 0, 1, 0, 0, 0, 77,
          1, 2, 0, 3, 0, 0, 0, 3, 0, 0, 0, 41}},
        {"no view contexts", [&](W& b) { b.write_view_contexts(0, where); }, {}},
        {"overwrite after moving back keeps the length",
         [](W& b) { b.write_integer(0x11111111u); b.write_integer(0x22222222u);
                    // Going back to 2 overwrites bytes 2 and 3, while the length stays 8 and the
                    // later bytes survive.
                    b._buffer_index = 2; b.write_short(0xABCD); },
         {0x11, 0x11, 0xAB, 0xCD, 0x22, 0x22, 0x22, 0x22}},
        {"patch a word", [](W& b) { b.write_repeated_integer(0, 2); EXPECT_EQ(b.write_integer_at(4, 9), 8u); },
         {0, 0, 0, 0, 0, 0, 0, 9}},
        {"length word", [](W& b) { b.write_repeated_integer(0, 3); b.write_length_word(0x104); },
         {0, 0, 0, 0, 0, 0, 1, 4, 0, 0, 0, 0}},
    };
    for (Case& c : cases) {
        // Capacity 2 makes most cases grow the array.
        W b(W::REQUEST, 2);
        c.write(b);
        EXPECT_EQ(bytesOf(b), c.expected) << c.name;
        EXPECT_GE(b.capacity(), b.length()) << c.name;
    }
}

// read_short gives a signed value whose largest is 32767; a prefix of 32768 would read back as
// -32768. Prefix and bytes are cut together, so the reader stays in step.
TEST(DplxCommandString, SixteenBitLengthIsCutAt32767) {
    struct Case {
        unsigned size;
        unsigned written;
    } cases[] = {{32767, 32767}, {32768, 32767}, {40000, 32767}};
    for (const Case& c : cases) {
        std::string s(c.size, 'x');
        // The last byte differs, so text that is cut shows no y, while text that just fits still
        // ends in it.
        s.back() = 'y';
        W b(W::REPLY, 16);
        b.write_char(1);
        b.write_std_string(utf8(s), W::kLength16);
        EXPECT_EQ(b._buffer_index, 1 + 2 + c.written) << c.size;
        EXPECT_EQ(b.read_short(1), static_cast<short>(c.written)) << c.size;
        b._buffer_index = 1;
        EXPECT_EQ(text(b.read_std_string(W::kLength16)), s.substr(0, c.written)) << c.size;
        // The 32-bit form is never cut.
        W l(W::REPLY, 16);
        l.write_std_string(utf8(s), W::kLength32);
        EXPECT_EQ(l.read_integer(0), static_cast<int>(c.size));
        l._buffer_index = 0;
        EXPECT_EQ(text(l.read_std_string(W::kLength32)), s);
    }
}

// The bound is the packet length of 24, not the capacity of 1024. Offset 20 is the last that fits,
// since 20 + 4 = 24. Offset 0xFFFFFFFF plus 4 wraps to 3 in 32 bits, so a check on the plain sum
// would let it through.
TEST(DplxCommandString, PatchOutsideThePacketIsABadBuffer) {
    W b(W::REPLY, 1024);
    b.write_repeated_integer(0, 6);
    EXPECT_EQ(b.write_integer_at(b.length() - 4, 5), b.length());
    struct Case {
        unsigned offset;
        const char* expected;
    } cases[] = {
        {21, "Bad DPLX buffer.  Buffer type = 0x1 (REPLY 0).  Reqested 4 bytes at offset 21 (0x15)."},
        {24, "Bad DPLX buffer.  Buffer type = 0x1 (REPLY 0).  Reqested 4 bytes at offset 24 (0x18)."},
        {0xFFFFFFFFu,
         "Bad DPLX buffer.  Buffer type = 0x1 (REPLY 0).  Reqested 4 bytes at offset -1 (0xffffffff)."},
    };
    for (const Case& c : cases) {
        try {
            b.write_integer_at(c.offset, 1);
            ADD_FAILURE() << c.offset;
        } catch (const CUL_Exception& e) {
            EXPECT_STREQ(e.text(), c.expected);
            EXPECT_STREQ(e.file(), "dplx/src/DPLX_Command_String");
        }
    }
    EXPECT_EQ(b.length(), 24u);
}

// The length word of a request sits at offset 4. The first packet ends there, so the word has no
// room. In the second the position is back at 4, short of the 8-byte header, but the length is 12
// and bytes 4 to 7 exist: the length decides, not the position.
TEST(DplxCommandString, LengthWordBeforeTheHeaderNeverWritesPastThePacket) {
    W empty(W::REQUEST, 4);
    empty.write_integer(7);
    empty.write_length_word(99);  // reported, nothing written
    EXPECT_EQ(bytesOf(empty), (Bytes{0, 0, 0, 7}));
    W back(W::REQUEST, 16);
    back.write_repeated_integer(0, 3);
    back._buffer_index = 4;
    back.write_length_word(3);  // reported, the word lies in the packet
    EXPECT_EQ(back.read_integer(4), 3);
}

// The body is eight words, so payloads start at 32, each where the one before ends: 32 + 5 = 37,
// 37 + 12 = 49, 49 + 6 = 55, 55 + 3 = 58. The last integer still lands in the body at 28, because
// payloads are held back until write_deferred_items.
TEST(DplxCommandString, DeferredPayloadsFollowTheBodyInQueueOrder) {
    W b(W::REPLY, 8);
    b.write_integer(0xAA);
    b.write_deferred_string(utf8("one"), W::kLength16);   // word at 4
    b.write_deferred_string(EncodedString(), W::kLength16);  // absent, word at 8
    b.write_deferred_context(Std_Context{2, 5, 1, 12});    // word at 12
    b.write_deferred_string(L"tw", W::kLength32);          // word at 16
    b.write_deferred_string(CharString(L"c"), W::kLength16);  // word at 20
    b.write_deferred_string(FileName(utf8("/a/f.c")), W::kLength16);  // word at 24
    b.write_integer(0xBB);
    // The empty string counts too: a block stands for a word in the body, whether or not it has a
    // payload.
    EXPECT_EQ(b.deferredBlockCount(), 6u);
    b.write_deferred_items();
    EXPECT_EQ(b.deferredBlockCount(), 0u);
    const Bytes expected = {
        0, 0, 0, 0xAA, 0, 0, 0, 32, 0, 0, 0, 0, 0, 0, 0, 37, 0, 0, 0, 49,
        0, 0, 0, 55, 0, 0, 0, 58, 0, 0, 0, 0xBB,
        0, 3, 'o', 'n', 'e',                   // 32
        0, 5, 0, 2, 0, 0, 0, 1, 0, 0, 0, 12,   // 37
        0, 0, 0, 2, 't', 'w',                  // 49
        0, 1, 'c',                             // 55
        0, 6, '/', 'a', '/', 'f', '.', 'c',    // 58
    };
    EXPECT_EQ(bytesOf(b), expected);
    // The reader finds each payload through its word.
    b._buffer_index = 4;
    // Each read follows its word to the payload and comes back to the next word, so the calls must
    // keep the order in which the words were written.
    EXPECT_EQ(text(b.read_deferred_std_string(W::kLength16)), "one");
    EXPECT_EQ(text(b.read_deferred_std_string(W::kLength16)), "");
    Std_Context c;
    EXPECT_EQ(b.read_deferred_context(c), 37u);
    EXPECT_EQ(c, (Std_Context{2, 5, 1, 12}));
    EXPECT_EQ(text(b.read_deferred_std_string(W::kLength32)), "tw");
    EXPECT_EQ(text(b.read_deferred_std_string(W::kLength16)), "c");
    EXPECT_EQ(text(b.read_deferred_std_string(W::kLength16)), "/a/f.c");
}

TEST(DplxCommandString, MessagesArePresentWithANumberOrALiteralText) {
    struct Case {
        const char* name;
        CUL_Message message;
        Bytes payload;  // empty: absent
    } cases[] = {
        {"blank", CUL_Message(), {}},
        {"literal", CUL_Message(utf8("hey")), {0, 3, 'h', 'e', 'y'}},
        {"empty literal", CUL_Message(EncodedString()), {}},
    };
    for (const Case& c : cases) {
        W b(W::REPLY, 16);
        b.write_deferred_string(c.message, W::kLength16);
        b.write_deferred_items();
        Bytes expected = {0, 0, 0, static_cast<unsigned char>(c.payload.empty() ? 0 : 4)};
        expected.insert(expected.end(), c.payload.begin(), c.payload.end());
        EXPECT_EQ(bytesOf(b), expected) << c.name;
    }
    // A numbered message counts as present even when its text is empty.
    CUL_Message numbered(1);
    numbered.set_id(0x3FFFFFFF);
    W b(W::REPLY, 16);
    b.write_deferred_string(numbered, W::kLength16);
    b.write_deferred_items();
    EXPECT_EQ(b.read_integer(0), 4);
    // Compares the length prefix with the packet size, 4 for the word plus 2 for the prefix, so
    // the test does not depend on the text behind the number.
    EXPECT_EQ(static_cast<unsigned>(b.read_short(4)) + 6u, b.length());
}

// Three contexts of 12 bytes share one word, which points at the first of them; a count of 0
// leaves a zero word. Two words and 36 bytes make 44.
TEST(DplxCommandString, DeferredViewContextsAreOnePayload) {
    const DPLX_LocationViews where{0, 7, 2, 4, 10, 20, 30};
    W b(W::REPLY, 4);
    b.write_deferred_view_contexts(3, where);
    b.write_deferred_view_contexts(0, where);
    b.write_deferred_items();
    W direct(W::REPLY, 4);
    direct.write_view_contexts(3, where);
    ASSERT_EQ(b.length(), 8u + 36u);
    EXPECT_EQ(b.read_integer(0), 8);
    EXPECT_EQ(b.read_integer(4), 0);
    EXPECT_EQ(Bytes(b.data() + 8, b.data() + b.length()), bytesOf(direct));
}

// A payload kind of its own, as other packets derive them.
class Pair : public W::DeferredItem {
public:
    Pair(unsigned a, bool present) : DeferredItem(present), a_(a) {}
    void write(W& p) override { p.write_short(static_cast<int>(a_)); p.write_char(0x5A); }

private:
    unsigned a_;
};

// Two blocks give two words, so the first payload starts at 8 and the second word stays 0. The
// kept items follow each other behind one shared word: 3 bytes from the pair, then 4 and 1 from
// the integers.
TEST(DplxCommandString, BlocksTakeOnlyPresentItems) {
    W b(W::CHANGED_INFO, 4);
    W::DeferredBlock* block = b.add_deferred(nullptr);
    block->add_item(new Pair(0x0102, true));
    block->add_item(nullptr);
    block->add_item(new Pair(0x0304, false));
    block->add_item(new W::DeferredInteger(0x0A0B0C0D, 4));
    // The second argument is the width in bytes; with 1, just the low byte 0xFF of 0x1FF is
    // written.
    block->add_item(new W::DeferredInteger(0x1FF, 1));
    EXPECT_EQ(block->itemCount(), 3u);
    EXPECT_EQ(b.add_deferred(new Pair(9, false))->itemCount(), 0u);
    b.write_deferred_items();
    EXPECT_EQ(bytesOf(b), (Bytes{0, 0, 0, 8, 0, 0, 0, 0, 1, 2, 0x5A, 0x0A, 0x0B, 0x0C, 0x0D, 0xFF}));
}

// A request or reply has its code at 0 and its length at 4. A CHANGED_INFO packet begins with
// another word, which moves them to 4 and 8.
TEST(DplxCommandString, PacketTypesRoundTrip) {
    struct Case {
        W::String_Type type;
        int code;
        unsigned header;
    } cases[] = {{W::REQUEST, 44, 8}, {W::REPLY, 3, 24}, {W::CHANGED_INFO, 6, 20}};
    for (const Case& c : cases) {
        W b(c.type, 1024);
        if (c.type == W::CHANGED_INFO) b.write_integer(0);
        b.write_integer(static_cast<unsigned>(c.code));
        b.write_fill(0, c.header - b._buffer_index);
        b.write_deferred_string(utf8("body"), W::kLength32);
        b.write_deferred_items();
        if (c.type == W::CHANGED_INFO) b.write_integer_at(8, b.length()); else b.write_length_word(b.length());
        DPLX_Command_StringRO r(c.type, b.length(), b.data());
        EXPECT_EQ(r.command_type(), c.code);
        r.skip_header();
        EXPECT_EQ(r._buffer_index, c.header);
        EXPECT_EQ(text(r.read_deferred_std_string(W::kLength32)), "body");
        // Behind the header come the deferred word, the 32-bit prefix and the four letters, 12
        // bytes in all.
        EXPECT_EQ(static_cast<unsigned>(r.read_integer(c.type == W::CHANGED_INFO ? 8 : 4)), c.header + 12);
    }
}

// A place is known when part and module are set and at least one view has a usable line. The
// disassembly line stands alone, while the source and mixed lines need a file as well.
TEST(DplxCommandString, LocationViewsKnown) {
    struct Case {
        DPLX_LocationViews where;
        bool known;
    } cases[] = {
        {{0, 1, 1, 0, 0, 5, 0}, true},   // disassembly line
        {{0, 1, 1, 2, 8, 0, 0}, true},   // file and source line
        {{0, 1, 1, 2, 0, 0, 9}, true},   // file and mixed line
        {{0, 1, 1, 0, 8, 0, 9}, false},  // lines without a file
        {{0, 0, 1, 2, 8, 5, 9}, false},  // no part
        {{0, 1, 0, 2, 8, 5, 9}, false},  // no module
    };
    for (const Case& c : cases) EXPECT_EQ(c.where.isKnown(), c.known) << c.where.partId;
}

}  // namespace
