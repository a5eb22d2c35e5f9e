// The log change packet: all lines of a reply in one item, in the order
// added, and the packet empty once the item is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/changes/dplx_log_packet.h"
#include "engine/changes/tests/other_packet_doubles.h"
#include "engine/session/dplx_session.h"
#include "testing/test_support.h"

namespace {

using testing_support::es;

// Big-endian bytes of a word, half-word or byte, then text.
struct Bytes {
    std::string b;
    Bytes& word(unsigned w) {
        for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>(w >> shift);
        return *this;
    }
    Bytes& half(unsigned h) {
        b += static_cast<char>(h >> 8);
        b += static_cast<char>(h);
        return *this;
    }
    Bytes& byte(unsigned c) {
        b += static_cast<char>(c);
        return *this;
    }
    Bytes& text(const std::string& t) {
        b += t;
        return *this;
    }
};

struct Line {
    std::string text;
    unsigned type;
    int newLine;
};

// The CHANGED_INFO buffer of one log item holding these lines.
std::string expected(const std::vector<Line>& lines) {
    Bytes item;
    item.word(0).word(static_cast<unsigned>(lines.size())).word(20 + 44);
    for (int i = 0; i < 8; ++i) item.word(0);
    for (const Line& l : lines) {
        item.word(0).byte(0).byte(l.newLine == 0 ? 1 : 0).half(l.type & 0xFFFF);
        item.word(static_cast<unsigned>(l.text.size())).text(l.text);
    }
    Bytes all;
    all.word(0).word(13).word(static_cast<unsigned>(20 + item.b.size())).word(1).word(1);
    return all.b + item.b;
}

std::string bytesOf(const DPLX_Command_String& b) {
    return std::string(reinterpret_cast<const char*>(b.data()), b.length());
}

// The buffers the packet makes now, as bytes.
std::vector<std::string> build(DPLX_Log_Packet& packet) {
    List<DPLX_Command_String*> out;
    packet.buildStrings(out);
    std::vector<std::string> got;
    for (DPLX_Command_String* b : out) {
        EXPECT_EQ(DPLX_Command_StringRO::CHANGED_INFO, b->string_type());
        got.push_back(bytesOf(*b));
        delete b;
    }
    return got;
}

TEST(LogPacket, LinesOfOneReplyTravelInOneItemInTheirOrder) {
    struct Case {
        const char* name;
        std::vector<Line> lines;
    };
    const Case cases[] = {
        {"three", {{">> quit", 1, 1}, {"hello", 2, 0}, {"oops", 3, 1}}},
        {"empty text", {{"", 4, 1}}},
        {"type above 16 bits", {{"x", 0x10002, 1}}},
        {"longer than 65535 bytes", {{std::string(70000, 'a') + "z", 2, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DPLX_Session session(true);
        DPLX_Log_Packet packet(session);
        EXPECT_EQ(0u, packet.pendingCount());
        EXPECT_TRUE(build(packet).empty());
        for (const Line& l : c.lines) packet.add_packet_item(es(l.text), l.type, l.newLine);
        EXPECT_EQ(1u, packet.pendingCount());
        const std::vector<std::string> got = build(packet);
        ASSERT_EQ(1u, got.size());
        EXPECT_EQ(expected(c.lines), got[0]);
        EXPECT_EQ(0u, packet.pendingCount());
    }
}

TEST(LogPacket, WritingEmptiesThePacketAndResetLeavesItAlone) {
    DPLX_Session session(true);
    DPLX_Log_Packet packet(session);
    packet.add_packet_item(es("first"), 1, 1);
    packet.reset();
    packet.clear();
    EXPECT_EQ(1u, packet.pendingCount());
    ASSERT_EQ(1u, build(packet).size());
    EXPECT_TRUE(build(packet).empty());

    // A line after the reply is the next reply's, alone.
    packet.add_packet_item(es("second"), 2, 0);
    const std::vector<std::string> got = build(packet);
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(expected({{"second", 2, 0}}), got[0]);
}

}  // namespace
