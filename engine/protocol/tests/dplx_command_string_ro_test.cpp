/*
 * Checks how a DPLX command buffer is decoded into integers, strings, byte runs and contexts, and
 * how a read that does not fit is reported. Byte vectors written out by hand become buffers of a
 * chosen type, and the tests then read from them in wire order. The shared state is the public
 * _buffer_index: sequential reads advance it, reads given an explicit offset do not, and some
 * tests set it directly to reach a position. Table-driven cases pin exact values and error texts,
 * and a final pseudo-random run checks that arbitrary bytes lead to no other kind of error.
 */
#include "engine/protocol/dplx_command_string_ro.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/cul_exception.h"

namespace {

using Bytes = std::vector<unsigned char>;
using RO = DPLX_Command_StringRO;

// The length is the vector's own size, so every listed byte counts as valid and offsets in the
// expectations are plain vector indices.
RO buffer(RO::String_Type type, const Bytes& bytes) {
    return RO(type, static_cast<unsigned>(bytes.size()), bytes.data());
}

// Passing the length explicitly keeps a zero byte inside the string from ending the comparison
// early.
std::string text(const EncodedString& s) { return std::string(s, s.length()); }

// Runs f and returns the text of the exception it throws ("" when none).
std::string failure(const std::function<void()>& f) {
    // Only CUL_Exception is turned into text. Any other exception passes through and fails the
    // calling test instead of being mistaken for a message.
    try {
        f();
    } catch (const CUL_Exception& e) {
        return e.text();
    }
    return "";
}

TEST(DplxCommandStringRO, NumbersAreBigEndianAndSigned) {
    // The values start at offsets 0, 4, 8, 10, 12 and 16, and their sizes 4+4+2+2+4+1 give the
    // final index of 17.
    const Bytes bytes = {0x00, 0x00, 0x00, 0x2A, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF,
                         0x12, 0x34, 0x80, 0x00, 0x00, 0x00, 0xC3};
    RO b = buffer(RO::REQUEST, bytes);
    EXPECT_EQ(b.read_integer(), 42);
    EXPECT_EQ(b.read_integer(), -2);
    EXPECT_EQ(b.read_short(), -1);
    EXPECT_EQ(b.read_short(), 0x1234);
    EXPECT_EQ(b.read_integer(), static_cast<int>(0x80000000u));
    // A byte is read unsigned, unlike the integers and shorts: 0xC3 comes back as 195, not -61.
    EXPECT_EQ(b.read_char(), 0xC3);
    EXPECT_EQ(b._buffer_index, 17u);
    // Offset forms leave the index alone.
    EXPECT_EQ(b.read_integer(4), -2);
    EXPECT_EQ(b.read_short(10), 0x1234);
    EXPECT_EQ(b._buffer_index, 17u);
}

TEST(DplxCommandStringRO, CommandTypeAndHeaderByType) {
    // The first two words differ so that the result shows which one was used as the code: offset 0
    // for requests and replies, offset 4 for change packets. The 24 bytes are just enough for the
    // longest header, that of a reply.
    const Bytes bytes = {0, 0, 0, 7, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0, 0, 0, 0};
    struct Case {
        RO::String_Type type;
        int code;
        unsigned header;
    } cases[] = {{RO::REQUEST, 7, 8}, {RO::REPLY, 7, 24}, {RO::CHANGED_INFO, 9, 20}};
    for (const Case& c : cases) {
        RO b = buffer(c.type, bytes);
        EXPECT_EQ(b.command_type(), c.code) << c.type;
        b.skip_header();
        EXPECT_EQ(b._buffer_index, c.header) << c.type;
    }
}

TEST(DplxCommandStringRO, ReadsPastTheEndFailAsBadBuffer) {
    // Exactly one request header with command code 42, so a sequential read after skip_header()
    // has nothing left to take.
    const Bytes request8 = {0, 0, 0, 0x2A, 0, 0, 0, 8};
    struct Case {
        const char* name;
        RO::String_Type type;
        Bytes bytes;
        std::function<void(RO&)> read;
        // The whole message is compared, so a change of wording has to be made here too. The
        // number after the type name is the command code, or -1 where the buffer is too short to
        // hold it or the type is unknown. Sizes and offsets print as signed numbers. Offset
        // 0xFFFFFFFC matters because adding 4 wraps to 0 in 32 bits, so a bounds check on the
        // plain sum would accept it. A context is requested as one block of 12 bytes: at offset 8
        // it would end at 20, beyond the 16 present.
        const char* expected;
    } cases[] = {
        {"first body word of an 8-byte request", RO::REQUEST, request8,
         [](RO& b) { b.skip_header(); b.read_integer(); },
         "Bad DPLX buffer.  Buffer type = 0x0 (REQUEST 42).  Reqested 4 bytes at offset 8 (0x8)."},
        {"command code of a 3-byte request", RO::REQUEST, {0, 0, 0},
         [](RO& b) { b.command_type(); },
         "Bad DPLX buffer.  Buffer type = 0x0 (REQUEST -1).  Reqested 4 bytes at offset 0 (0x0)."},
        {"packet type of a 6-byte change packet", RO::CHANGED_INFO, {0, 0, 0, 0, 0, 3},
         [](RO& b) { b.command_type(); },
         "Bad DPLX buffer.  Buffer type = 0x2 (CHANGED_INFO -1).  Reqested 4 bytes at offset 0 (0x0)."},
        {"header of a short reply", RO::REPLY, request8, [](RO& b) { b.skip_header(); },
         "Bad DPLX buffer.  Buffer type = 0x1 (REPLY 42).  Reqested 24 bytes at offset 0 (0x0)."},
        {"short at the last byte", RO::REQUEST, request8, [](RO& b) { b.read_short(7); },
         "Bad DPLX buffer.  Buffer type = 0x0 (REQUEST 42).  Reqested 2 bytes at offset 7 (0x7)."},
        {"negative offset", RO::REQUEST, request8, [](RO& b) { b.read_integer(0xFFFFFFFCu); },
         "Bad DPLX buffer.  Buffer type = 0x0 (REQUEST 42).  Reqested 4 bytes at offset -4 (0xfffffffc)."},
        {"byte past the end", RO::REQUEST, request8, [](RO& b) { b._buffer_index = 8; b.read_char(); },
         "Bad DPLX buffer.  Buffer type = 0x0 (REQUEST 42).  Reqested 1 bytes at offset 8 (0x8)."},
        {"index far beyond the end", RO::REQUEST, request8,
         [](RO& b) { b._buffer_index = 0xFFFFFFFEu; b.read_integer(); },
         "Bad DPLX buffer.  Buffer type = 0x0 (REQUEST 42).  Reqested 4 bytes at offset -2 (0xfffffffe)."},
        {"context cut short", RO::REQUEST, {0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 5},
         [](RO& b) { Std_Context c; b.skip_header(); b.read_context(c); },
         "Bad DPLX buffer.  Buffer type = 0x0 (REQUEST 1).  Reqested 12 bytes at offset 8 (0x8)."},
        {"string longer than the rest", RO::REQUEST, {0, 0, 0, 1, 0, 0, 0, 0, 0, 5, 'a', 'b'},
         [](RO& b) { b.skip_header(); b.read_std_string(RO::kLength16); },
         "Bad DPLX buffer.  Buffer type = 0x0 (REQUEST 1).  Reqested 5 bytes at offset 10 (0xa)."},
        {"negative 16-bit length in a request", RO::REQUEST, {0, 0, 0, 1, 0, 0, 0, 0, 0xFF, 0xFE},
         [](RO& b) { b.skip_header(); b.read_std_string(RO::kLength16); },
         "Bad DPLX buffer.  Buffer type = 0x0 (REQUEST 1).  Reqested -2 bytes at offset 10 (0xa)."},
        {"huge 32-bit length", RO::REQUEST, {0, 0, 0, 1, 0, 0, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 'x'},
         [](RO& b) { b.skip_header(); b.read_byte_array(RO::kLength32); },
         "Bad DPLX buffer.  Buffer type = 0x0 (REQUEST 1).  Reqested 2147483647 bytes at offset 12 (0xc)."},
        {"negative byte-array length in a reply", RO::REPLY, {0, 0, 0, 1, 0xFF, 0xFE},
         [](RO& b) { b.read_byte_array(4, RO::kLength16); },
         "Bad DPLX buffer.  Buffer type = 0x1 (REPLY 1).  Reqested -2 bytes at offset 6 (0x6)."},
        {"deferred string pointing past the end", RO::REQUEST, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x40},
         [](RO& b) { b.skip_header(); b.read_deferred_std_string(RO::kLength32); },
         "Bad DPLX buffer.  Buffer type = 0x0 (REQUEST 1).  Reqested 4 bytes at offset 64 (0x40)."},
        {"deferred context pointing past the end", RO::REQUEST, {0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 4},
         [](RO& b) { Std_Context c; b.skip_header(); b.read_deferred_context(c); },
         "Bad DPLX buffer.  Buffer type = 0x0 (REQUEST 1).  Reqested 12 bytes at offset 4 (0x4)."},
        {"unknown type", static_cast<RO::String_Type>(7), {0, 0, 0, 1},
         [](RO& b) { b.read_integer(4); },
         "Bad DPLX buffer.  Buffer type = 0x7 (<unknown> -1).  Reqested 4 bytes at offset 4 (0x4)."},
    };
    for (Case& c : cases) {
        // Each case needs its own buffer because the reads move the index or overwrite it.
        RO b = buffer(c.type, c.bytes);
        EXPECT_EQ(failure([&] { c.read(b); }), c.expected) << c.name;
    }
}

TEST(DplxCommandStringRO, UnknownBufferTypeIsRefused) {
    // With 32 bytes even the longest header fits, so only the type can cause these failures, and
    // their texts differ from the bad-buffer message.
    RO b = buffer(static_cast<RO::String_Type>(3), Bytes(32, 0));
    EXPECT_EQ(failure([&] { b.command_type(); }), "Invalid Command string type");
    EXPECT_EQ(failure([&] { b.skip_header(); }), "Bad string type");
}

TEST(DplxCommandStringRO, StringsInBothWidths) {
    // 16-bit "hi", 32-bit "abc", 16-bit empty, then 32-bit byte run 00 FF.
    const Bytes bytes = {0, 2, 'h', 'i', 0, 0, 0, 3, 'a', 'b', 'c', 0, 0,
                         0, 0, 0, 2, 0x00, 0xFF};
    // The length prefixes sit at offsets 0, 4, 11 and 13, and the last run ends at 19, the size of
    // the vector.
    RO b = buffer(RO::REQUEST, bytes);
    EXPECT_EQ(text(b.read_std_string(RO::kLength16)), "hi");
    EXPECT_EQ(text(b.read_std_string(RO::kLength32)), "abc");
    EXPECT_EQ(text(b.read_std_string(RO::kLength16)), "");
    ByteString run = b.read_byte_array(RO::kLength32);
    ASSERT_EQ(run.length(), 2u);
    // ByteString counts from 1, so run[1] is the first byte.
    EXPECT_EQ(run[1], 0x00);
    EXPECT_EQ(run[2], 0xFF);
    EXPECT_EQ(b._buffer_index, bytes.size());
    // The explicit offset names the length prefix, not the first character: the word at 4 holds 3
    // and the text starts at 8. This works although the index already stands at the end.
    EXPECT_EQ(text(b.read_std_string(4, RO::kLength32)), "abc");
    EXPECT_EQ(b.read_byte_array(0, RO::kLength16).length(), 2u);
}

TEST(DplxCommandStringRO, NegativeLengthInRepliesAndChangePacketsIsDescribed) {
    // 0xFFFE is -2 and 0xFFFFFF00 is -256; the description gives the length without its sign, and
    // the offset of the length field itself. Only that field is consumed, so the index goes from 8
    // to 10 and then to 14. A request rejects such a length instead, as does a byte array even in
    // a reply.
    const Bytes bytes = {0, 0, 0, 1, 0, 0, 0, 0, 0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00};
    for (RO::String_Type type : {RO::REPLY, RO::CHANGED_INFO}) {
        RO b = buffer(type, bytes);
        // Set by hand because skip_header() would need 24 or 20 bytes here and the buffer has only
        // 14.
        b._buffer_index = 8;
        EXPECT_EQ(text(b.read_std_string(RO::kLength16)),
                  "Special DPLX 308 string; length = 2 at offset +8");
        EXPECT_EQ(b._buffer_index, 10u);
        EXPECT_EQ(text(b.read_std_string(RO::kLength32)),
                  "Special DPLX 308 string; length = 256 at offset +10");
        EXPECT_EQ(b._buffer_index, 14u);
        EXPECT_EQ(text(b.read_std_string(8, RO::kLength16)),
                  "Special DPLX 308 string; length = 2 at offset +8");
    }
}

TEST(DplxCommandStringRO, DeferredReadsKeepTheIndexBehindTheOffsetWord) {
    // Body: offset 0, offset of a context, offset of a string.
    const Bytes bytes = {0, 0, 0, 1, 0, 0, 0, 0,                 // header
                         0, 0, 0, 0, 0, 0, 0, 20, 0, 0, 0, 32,   // offset words
                         0, 5, 0, 3, 0, 0, 0, 2, 0, 0, 0, 99,    // context at 20
                         0, 2, 'o', 'k'};                        // string at 32
    RO b = buffer(RO::REQUEST, bytes);
    b.skip_header();
    // Offset 0 means no context is present. The recognisable values prove that the caller's object
    // is then left as it was, while the offset word is still consumed.
    Std_Context untouched{1, 2, 3, 4};
    EXPECT_EQ(b.read_deferred_context(untouched), 0u);
    EXPECT_EQ(untouched, (Std_Context{1, 2, 3, 4}));
    EXPECT_EQ(b._buffer_index, 12u);
    Std_Context c;
    EXPECT_EQ(b.read_deferred_context(c), 20u);
    // The first two shorts arrive in the opposite order to the members: the wire has 5 then 3, the
    // structure 3 then 5.
    EXPECT_EQ(c, (Std_Context{3, 5, 2, 99}));
    EXPECT_EQ(b._buffer_index, 16u);
    EXPECT_EQ(text(b.read_deferred_std_string(RO::kLength16)), "ok");
    EXPECT_EQ(b._buffer_index, 20u);
    // Goes back to the zero offset word, which gives an empty string or byte array rather than an
    // error and still advances the index by 4.
    b._buffer_index = 8;
    EXPECT_EQ(text(b.read_deferred_std_string(RO::kLength16)), "");
    EXPECT_EQ(b._buffer_index, 12u);
    b._buffer_index = 8;
    EXPECT_EQ(b.read_deferred_byte_array(RO::kLength16).length(), 0u);
    EXPECT_EQ(b._buffer_index, 12u);
}

TEST(DplxCommandStringRO, CopyHoldsTheValidBytesOnly) {
    // Without data the given size of 64 does not count as content, so the length is 0.
    RO b(RO::REPLY, 64, nullptr);
    EXPECT_EQ(b.length(), 0u);
    const Bytes bytes = {0, 0, 0, 9, 1, 2};
    RO source = buffer(RO::REPLY, bytes);
    // A non-zero index in the source shows that the copy starts reading at 0 instead of inheriting
    // the position.
    source._buffer_index = 4;
    RO copy(source);
    EXPECT_EQ(copy.length(), 6u);
    EXPECT_EQ(copy.capacity(), 6u);
    EXPECT_EQ(copy._buffer_index, 0u);
    EXPECT_EQ(copy.string_type(), RO::REPLY);
    EXPECT_EQ(Bytes(copy.data(), copy.data() + copy.length()), bytes);
}


TEST(DplxCommandStringRO, MalformedBuffersOnlyEverThrowBadBuffer) {
    // Every read over short buffers of arbitrary bytes either returns or
    // throws the bad-buffer exception; the sanitizer build sees any read
    // past the array.
    const std::function<void(RO&)> reads[] = {
        [](RO& b) { b.command_type(); },
        [](RO& b) { b.skip_header(); },
        [](RO& b) { b.read_integer(); },
        [](RO& b) { b.read_short(); },
        [](RO& b) { b.read_char(); },
        [](RO& b) { Std_Context c; b.read_context(c); },
        [](RO& b) { Std_Context c; b.read_deferred_context(c); },
        [](RO& b) { b.read_std_string(RO::kLength16); },
        [](RO& b) { b.read_std_string(RO::kLength32); },
        [](RO& b) { b.read_deferred_std_string(RO::kLength16); },
        [](RO& b) { b.read_deferred_std_string(RO::kLength32); },
        [](RO& b) { b.read_byte_array(RO::kLength16); },
        [](RO& b) { b.read_deferred_byte_array(RO::kLength32); },
        [](RO& b) { b.read_integer(static_cast<unsigned>(b.read_integer())); },
        [](RO& b) { b.read_std_string(static_cast<unsigned>(b.read_short()), RO::kLength16); },
    };
    // The fixed seed makes every run produce the same buffers and the same reads, so a failure can
    // be repeated.
    unsigned seed = 12345;
    // Lengths 0 to 47 fall on both sides of the 8, 20 and 24 byte headers; with three types and
    // eight rounds that makes 1152 buffers.
    for (unsigned length = 0; length < 48; ++length) {
        for (RO::String_Type type : {RO::REQUEST, RO::REPLY, RO::CHANGED_INFO}) {
            for (unsigned round = 0; round < 8; ++round) {
                Bytes bytes(length);
                for (unsigned char& b : bytes) {
                    seed = seed * 1103515245u + 12345u;
                    // Mostly small values, so that lengths and offsets hit the buffer.
                    b = static_cast<unsigned char>((seed >> 16) % 5 == 0 ? seed >> 24 : (seed >> 24) % 24);
                }
                RO b = buffer(type, bytes);
                try {
                    // The try block surrounds the whole loop, so the first exception ends the
                    // sequence for this buffer. Until then each read starts from the index the
                    // previous ones left.
                    for (unsigned step = 0; step < 64; ++step) {
                        seed = seed * 1103515245u + 12345u;
                        // The index is taken from the upper bits because the low bits of this kind
                        // of generator repeat after short periods. The divisor follows the array
                        // size, so a read added to the table is picked up.
                        reads[(seed >> 16) % (sizeof reads / sizeof reads[0])](b);
                    }
                } catch (const CUL_Exception& e) {
                    // rfind with position 0 can match only at the start, which makes this a prefix
                    // test.
                    EXPECT_EQ(std::string(e.text()).rfind("Bad DPLX buffer.", 0), 0u) << e.text();
                }
                // Holds after a failed read as well: an exception must not leave the index beyond
                // the valid bytes.
                EXPECT_LE(b._buffer_index, b.length());
            }
        }
    }
}

}  // namespace
