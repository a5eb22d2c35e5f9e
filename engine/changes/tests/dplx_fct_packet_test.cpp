// The function customisation table change packet: its exact bytes at each
// protocol level, one item however often it is marked, and the words as
// they are when the reply is built.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/changes/dplx_fct_packet.h"
#include "engine/protocol/command_processor.h"
#include "engine/protocol/protocol_level.h"
#include "engine/protocol/tests/level_guard.h"
#include "engine/session/dplx_session.h"
#include "testing/test_trace.h"

namespace {

// Copies the whole buffer, so the comparison covers the header and every word, and the result
// doesn't depend on when the buffer is deleted.
std::vector<unsigned char> bytesOf(const DPLX_Command_String& b) {
    return std::vector<unsigned char>(b.data(), b.data() + b.length());
}

// Big-endian words as bytes.
std::vector<unsigned char> words(std::initializer_list<unsigned> ws) {
    std::vector<unsigned char> out;
    for (unsigned w : ws) {
        out.push_back(static_cast<unsigned char>(w >> 24));
        out.push_back(static_cast<unsigned char>(w >> 16));
        out.push_back(static_cast<unsigned char>(w >> 8));
        out.push_back(static_cast<unsigned char>(w));
    }
    return out;
}

// One run of the packet test: the protocol level in force, how many times the table is marked as
// changed, and the complete buffer that must come out.
struct TableCase {
    const char* name;
    unsigned level;
    int marks;
    std::vector<unsigned char> expected;
};

// Header: word 0, type 17, length 60, one item pending, one item in the
// direct form; then startup, general function, file, storage, breakpoint,
// monitor, window, run, exception and stack words of the Linux engine
// without a process.
const std::vector<unsigned char> kHeader = words({0, 17, 60, 1, 1});

// The shared header fits only bodies of ten words, because its length word is fixed: 20 header
// bytes plus 10 * 4 gives 60. A body of another size needs another length.
std::vector<unsigned char> packet(std::initializer_list<unsigned> ws) {
    std::vector<unsigned char> out = kHeader;
    const std::vector<unsigned char> body = words(ws);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The rows differ only in words five to seven. Breakpoint and monitor gain bits at 308 (0xB7F00000
// becomes 0xB7F00D00, 0xC0000000 becomes 0xD0000000), while the window word has a different value
// in each row. The mark counts vary as well, yet each row expects a single item. These entries are
// built at start-up by packet(), which reads kHeader, so kHeader must stay defined above them.
const TableCase kTables[] = {
    {"unset", kProtocolLevelUnset, 1,
     packet({0x40000000, 0x84640000, 0xCFA00000, 0x9FE001C3, 0xB7F00000, 0xC0000000, 0xF1400000, 0xFF000000,
             0xF0000000, 0x80000000})},
    {"level307_three_marks", 307, 3,
     packet({0x40000000, 0x84640000, 0xCFA00000, 0x9FE001C3, 0xB7F00000, 0xC0000000, 0xF0000000, 0xFF000000,
             0xF0000000, 0x80000000})},
    {"level308", 308, 2,
     packet({0x40000000, 0x84640000, 0xCFA00000, 0x9FE001C3, 0xB7F00D00, 0xD0000000, 0xF0200000, 0xFF000000,
             0xF0000000, 0x80000000})},
};

class FctPacketBytes : public ::testing::TestWithParam<TableCase> {};

TEST_P(FctPacketBytes, OneTableItemOfTenWords) {
    const TableCase& c = GetParam();
    // The level is set before the session and the packet exist, so nothing in them can have seen
    // another one.
    LevelGuard level(c.level);
    DPLX_Session session(true);
    DPLX_FCT_Packet fct(session);
    EXPECT_EQ(0u, fct.pendingCount());
    for (int i = 0; i < c.marks; ++i) fct.add_packet_item();
    EXPECT_EQ(1u, fct.pendingCount());

    List<DPLX_Command_String*> out;
    fct.buildStrings(out);
    ASSERT_EQ(1u, out.count());
    EXPECT_EQ(DPLX_Command_StringRO::CHANGED_INFO, out[0]->string_type());
    EXPECT_EQ(c.expected, bytesOf(*out[0]));
    // The list holds plain pointers, so the test deletes each buffer that buildStrings handed out.
    for (DPLX_Command_String* b : out) delete b;

    // After reset the earlier marks no longer count, and a second build adds no buffer.
    fct.reset();
    List<DPLX_Command_String*> none;
    fct.buildStrings(none);
    EXPECT_EQ(0u, none.count());
}

INSTANTIATE_TEST_SUITE_P(Levels, FctPacketBytes, ::testing::ValuesIn(kTables),
                         [](const ::testing::TestParamInfo<TableCase>& i) { return std::string(i.param.name); });

TEST(FctPacket, WordsAreThoseOfTheMomentTheReplyIsBuilt) {
    LevelGuard level(307);
    DPLX_Session session(true);
    DPLX_FCT_Packet fct(session);
    fct.add_packet_item();
    // The level changes between mark and build. Had the words been taken when the item was marked,
    // the 307 values would come out, such as 0xC0000000 for the monitor word.
    protocolLevel = 308;
    List<DPLX_Command_String*> out;
    fct.buildStrings(out);
    ASSERT_EQ(1u, out.count());
    // Breakpoint, monitor and window words (items 5 to 7) carry the 308 bits.
    EXPECT_EQ(static_cast<int>(0xB7F00D00u), out[0]->read_integer(20 + 16));
    // Words start after the 20 header bytes, so the sixth one lies at 20 + 5 * 4 = 40.
    EXPECT_EQ(static_cast<int>(0xD0000000u), out[0]->read_integer(20 + 20));
    EXPECT_EQ(static_cast<int>(0xF0200000u), out[0]->read_integer(20 + 24));
    for (DPLX_Command_String* b : out) delete b;
}

// The trace file object is created on the first call and shared by later ones.
const testing_support::TraceFile& trace() {
    static const testing_support::TraceFile file("fct_packet_trace", "DPLX");
    return file;
}

// The lines of the text that end with one of the packet's trace texts.
std::vector<std::string> packetLines(const std::string& text) {
    // Only the matched text is kept, so whatever precedes it on a trace line doesn't affect the
    // comparison, and other lines are dropped.
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        for (const char* t : {"Add packet item", "Start append reply", "Done append reply"}) {
            const std::string tail = t;
            // The size test must come first: for a line shorter than the text the subtraction
            // would wrap round and compare would throw.
            if (line.size() >= tail.size() && line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
                out.push_back(tail);
        }
    }
    return out;
}

TEST(FctPacket, TracesEachMarkAndTheOneItemWritten) {
    LevelGuard level(308);
    DPLX_Session session(true);
    DPLX_FCT_Packet fct(session);
    // The mark is taken after the session and packet are built, so trace lines from their
    // construction stay out of the comparison.
    testing_support::TraceMark mark(trace());
    fct.add_packet_item();
    fct.add_packet_item();
    List<DPLX_Command_String*> out;
    fct.buildStrings(out);
    for (DPLX_Command_String* b : out) delete b;
    const std::vector<std::string> expected = {"Add packet item", "Add packet item", "Start append reply",
                                               "Done append reply"};
    EXPECT_EQ(expected, packetLines(mark.since())) << mark.since();
}

TEST(FctPacket, CommandProcessorSendsTheTableOnceBehindTheReply) {
    LevelGuard level(308);
    DPLX_Session session(true);
    Command_Processor& processor = session.commandProcessor();
    processor.addFCTChange();
    processor.addFCTChange();
    // The flags are saved because appending the packets clears the change bit, as the last check
    // shows.
    const unsigned flags = processor.changeFlags();
    EXPECT_EQ(Command_Processor::kFCTChange, flags & Command_Processor::kFCTChange);
    List<DPLX_Command_String*> out;
    processor.appendChangePackets(out, flags);
    ASSERT_EQ(1u, out.count());
    EXPECT_EQ(17, out[0]->read_integer(4));
    EXPECT_EQ(60u, out[0]->length());
    for (DPLX_Command_String* b : out) delete b;
    EXPECT_EQ(0u, processor.changeFlags() & Command_Processor::kFCTChange);
}

}  // namespace
