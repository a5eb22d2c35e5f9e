// The log change packet: all lines of a reply in one item, in the order
// added, and the packet empty once the item is written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/changes/dplx_log_packet.h"
#include "engine/protocol/command_processor.h"
#include "engine/protocol/protocol_level.h"
#include "engine/protocol/tests/level_guard.h"
#include "engine/session/dplx_engine.h"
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

// The engine object offers the command log and the program output above
// level 308 and while no level is settled (when the console command exists);
// it negotiates 305 to 308: at those levels every line is dropped and a
// reply carries no log packet.
TEST(LogPacket, TheEngineObjectKeepsLinesOutAtTheLevelsItNegotiates) {
    const unsigned levels[] = {305, 306, 307, 308, kProtocolLevelUnset, 309};
    for (unsigned level : levels) {
        SCOPED_TRACE(level);
        LevelGuard guard(level);
        DPLX_Session session(true);
        Command_Processor& processor = session.commandProcessor();
        const bool open = level == 309 || level == kProtocolLevelUnset;
        const unsigned window = DPLX_Engine::instance()->windowOptions(session);
        EXPECT_EQ(open ? 0x01400000u : 0u, window & 0x01400000u);

        processor.addLogLine(es("echo"), 5, 1);
        processor.addLogLine(es("log"), 1, 0);
        processor.addLogLine(es("out"), 2, 0);
        processor.addLogLine(es("err"), 3, 1);
        processor.addLogLine(es("in"), 4, 1);
        EXPECT_EQ(open ? Command_Processor::kLogChange : 0u, processor.changeFlags());

        // What a reply takes along: the packets of its change bits.
        List<DPLX_Command_String*> out;
        processor.appendChangePackets(out, processor.changeFlags());
        ASSERT_EQ(open ? 1u : 0u, out.count());
        if (open) {
            EXPECT_EQ(expected({{">> echo", 1, 1}, {"log", 1, 0}, {"out", 2, 0}, {"err", 3, 1}, {"in", 4, 1}}),
                      bytesOf(*out[0]));
        }
        for (DPLX_Command_String* b : out) delete b;
        EXPECT_EQ(0u, processor.changeFlags());
    }
}

}  // namespace
