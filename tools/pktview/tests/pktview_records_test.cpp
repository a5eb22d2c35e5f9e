// Log records as read, the printer base's reply comparison and reserved
// fields, and how an exchange gathers and sorts its change items.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <deque>
#include <memory>
#include <sstream>
#include <string>

#include "engine/protocol/dplx_command_string_ro.h"
#include "engine/protocol/packet_log.h"
#include "tools/pktview/dplx_rdr_string.h"
#include "tools/pktview/log_items.h"
#include "tools/pktview/reader_options.h"
#include "tools/pktview/replay_tester.h"
#include "tools/pktview/tests/log_writer.h"

namespace {

using namespace log_writer;

// A log in memory, read through a descriptor as the program reads a file.
class MemoryLog {
public:
    explicit MemoryLog(const std::string& bytes) : fd_(memfd_create("log", MFD_CLOEXEC)) {
        EXPECT_EQ(write(fd_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        // Writing moved the file offset to the end of the log. Without the rewind the first next()
        // would start there and report the end at once.
        lseek(fd_, 0, SEEK_SET);
    }
    ~MemoryLog() { close(fd_); }
    int fd() const { return fd_; }
    // Reads from wherever the last call stopped, so the order of calls is the order of the
    // records. A null pointer stands for the end; otherwise the record is freed with the returned
    // unique_ptr.
    std::unique_ptr<Dplx_Rdr_Packet> next() { return std::unique_ptr<Dplx_Rdr_Packet>(readLogRecord(fd_)); }

private:
    int fd_;
};

std::string bytesOf(const DPLX_Command_StringRO& p) {
    return std::string(reinterpret_cast<const char*>(p.data()), p.length());
}

TEST(PktviewRecords, FlagsTimeStampsAndCutRecords) {
    // Flags 0 gives a record without a time stamp, flags 1 one with it, flags 3 an extra word as
    // well. The last record is cut to 15 bytes: 12 of header and 3 of its packet.
    MemoryLog log(record(0, kReply, "abcd") + record(3, kChange, std::string(16, 'q'), 77) +
                  record(1, kRequest, request(42), 9) + record(1, kRequest, request(25), 10).substr(0, 15));
    auto a = log.next();
    ASSERT_TRUE(a);
    EXPECT_EQ(a->string_type(), DPLX_Command_StringRO::REPLY);
    EXPECT_EQ(a->timeStamp(), Dplx_Rdr_Packet::kNoTimeStamp);
    EXPECT_EQ(bytesOf(*a), "abcd");
    auto b = log.next();
    ASSERT_TRUE(b);
    EXPECT_EQ(b->length(), 16u) << "flags 3: the length counts the extra word";
    EXPECT_EQ(b->timeStamp(), 77u);
    EXPECT_EQ(bytesOf(*b), std::string(16, 'q'));
    auto c = log.next();
    ASSERT_TRUE(c);
    EXPECT_EQ(bytesOf(*c), request(42));
    EXPECT_FALSE(log.next()) << "a record cut inside its packet is the end";
    EXPECT_FALSE(log.next());
    MemoryLog empty("");
    EXPECT_FALSE(empty.next());
}

TEST(PktviewRecords, LengthsBeyondTheFileAreTheEnd) {
    // Lengths no file holds: never allocated, the record is the end.
    for (uint32_t length : {0xFFFFFFFFu, 0x7FFFFFF0u, 100u}) {
        // 0xFFFFFFFF is negative when taken as a signed int, 0x7FFFFFF0 is near the largest
        // positive one, and 100 is an ordinary size that still exceeds the five bytes present.
        SCOPED_TRACE(length);
        // A whole record goes first to show that the reader gets past it and stops at the bad one.
        // The second header is put together by hand because its length must disagree with the data
        // behind it.
        MemoryLog log(record(0, kRequest, request(42)) + std::string("00") + char(1) + char(0) + be32(length) +
                      be32(5) + "short");
        EXPECT_TRUE(log.next());
        EXPECT_FALSE(log.next());
    }
    // Flags 3 with a length below the extra word's four bytes.
    MemoryLog tiny(std::string("00") + char(2) + char(0) + be32(2) + "XTRA" + "ab");
    EXPECT_FALSE(tiny.next());
}

TEST(PktviewRecords, ReadsTheEnginesOwnRecord) {
    // The engine's record of a 24-byte reply is 36 bytes and reads back whole.
    const std::string r = reply(228, 0, 0);
    DPLX_Command_StringRO packet(DPLX_Command_StringRO::REPLY, unsigned(r.size()),
                                 reinterpret_cast<const unsigned char*>(r.data()));
    // The result of the engine's own record builder is compared with timed(): if the two disagreed
    // on the layout, the logs that other tests write with timed() would prove nothing about real
    // ones.
    const ByteString rec = PacketLogRecord::build(packet, 1234);
    const std::string bytes(reinterpret_cast<const char*>(static_cast<const unsigned char*>(rec)), rec.length());
    EXPECT_EQ(bytes, timed(kReply, r, 1234));
    EXPECT_EQ(bytes.size(), 36u);
    MemoryLog log(bytes);
    auto p = log.next();
    ASSERT_TRUE(p);
    EXPECT_EQ(p->timeStamp(), 1234u);
    EXPECT_EQ(bytesOf(*p), r);
}

Dplx_Rdr_Packet packetOf(DPLX_Command_StringRO::String_Type type, const std::string& bytes) {
    return Dplx_Rdr_Packet(type, unsigned(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.data()));
}

TEST(PktviewPrinter, ReplyComparison) {
    // Printers share state that outlasts them, such as the last time stamp, so each test of them
    // starts from a reset and does not depend on which test ran before.
    Dplx_Rdr_String::resetForTest();
    struct Case {
        const char* what;
        std::string expected, actual;
        bool passes;
    };
    // Equality is not the whole rule. The change flags may differ (0x8000 against 0x4000 passes),
    // since they announce the packets that follow and are no part of the answer itself; and 0x500
    // in the reserved bytes fails though both replies carry it, because those bytes must be zero.
    // The other failing pairs differ in one respect each, so the case name tells which field was
    // missed.
    const Case cases[] = {
        {"same", reply(228, 0, 0, "body"), reply(228, 0, 0, "body"), true},
        {"change flags only", reply(228, 0, 0x8000, "body"), reply(228, 0, 0x4000, "body"), true},
        {"return code", reply(228, 0, 0, "body"), reply(228, 1, 0, "body"), false},
        {"body byte", reply(228, 0, 0, "body"), reply(228, 0, 0, "bodY"), false},
        {"body length", reply(228, 0, 0, "body"), reply(228, 0, 0, "bod"), false},
        {"message", reply(228, 0, 0, "", "one"), reply(228, 0, 0, "", "two"), false},
        {"mode byte", reply(228, 0, 0, "", "", 0x01000000), reply(228, 0, 0, "", "", 0), false},
        {"reserved bytes set on both", reply(228, 0, 0, "", "", 0x00000500), reply(228, 0, 0, "", "", 0x00000500), false},
        {"version level word", versionReply(0, 309), versionReply(0, 308), false},
        {"version message", versionReply(0, 309, "a"), versionReply(0, 309, "a"), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dplx_Rdr_Packet e = packetOf(DPLX_Command_StringRO::REPLY, c.expected);
        Dplx_Rdr_Packet a = packetOf(DPLX_Command_StringRO::REPLY, c.actual);
        Dplx_Rdr_String pe(e), pa(a);
        bool passed = true;
        try {
            Dplx_Rdr_String::compare(pe, pa);
        } catch (const Dplx_Rdr_String& thrown) {
            passed = false;
            EXPECT_EQ(thrown.status(), Dplx_Rdr_String::kContentMismatch);
        }
        EXPECT_EQ(passed, c.passes);
    }
    // A request where a reply is expected: the type is not the expected one.
    Dplx_Rdr_Packet e = packetOf(DPLX_Command_StringRO::REPLY, reply(228, 0, 0));
    Dplx_Rdr_Packet q = packetOf(DPLX_Command_StringRO::REQUEST, request(228));
    Dplx_Rdr_String pe(e), pq(q);
    try {
        Dplx_Rdr_String::compare(pe, pq);
        ADD_FAILURE();
    } catch (const Dplx_Rdr_String& thrown) {
        EXPECT_EQ(thrown.status(), Dplx_Rdr_String::kUnexpectedType);
        const ByteString t = thrown.resultText();
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(t)), t.length()),
                  "Type of packet not expected");
    }
    // Only requests are sent.
    try {
        pe.requestBytes();
        ADD_FAILURE();
    } catch (const Dplx_Rdr_String& thrown) {
        EXPECT_EQ(thrown.status(), Dplx_Rdr_String::kInternalError);
    }
    EXPECT_EQ(bytesOf(pq.requestBytes()), request(228));
}

TEST(PktviewPrinter, ReservedFieldsAndDeltas) {
    Dplx_Rdr_String::resetForTest();
    // request(1) is 8 bytes long. Six zeros fill offsets 8 to 13 and the 5 lands on offset 14, the
    // last of the seven bytes checked below.
    Dplx_Rdr_Packet p = packetOf(DPLX_Command_StringRO::REQUEST, request(1) + std::string(6, '\0') + '\x05');
    Dplx_Rdr_String printer(p);
    // The cursor starts past the 8-byte header; checkReserved() begins there, but the offset it
    // reports counts from the start of the packet.
    p._buffer_index = 8;
    std::ostringstream out;
    printer.checkReserved(out, 7);
    EXPECT_EQ(out.str(), "  **** Unexpected non-null in reserved field at offset 14: 5\n");
    // Deltas run from the previous time-stamped request or reply; change
    // packets neither use nor set the last time stamp.
    Dplx_Rdr_String::resetForTest();
    // Stamps 100, 900 and 350 in the order request, change, reply. The reply's delta is 350 - 100
    // = 250; had the change packet set the last stamp, it would be counted from 900 instead.
    Dplx_Rdr_Packet a = packetOf(DPLX_Command_StringRO::REQUEST, request(1));
    a.setTimeStamp(100);
    Dplx_Rdr_Packet c = packetOf(DPLX_Command_StringRO::CHANGED_INFO, changePacket(13, 0, {}));
    c.setTimeStamp(900);
    Dplx_Rdr_Packet b = packetOf(DPLX_Command_StringRO::REPLY, reply(1, 0, 0));
    b.setTimeStamp(350);
    Dplx_Rdr_String pa(a), pc(c), pb(b);
    EXPECT_EQ(pa.delta(), 0u);
    EXPECT_EQ(pc.delta(), 0u);
    EXPECT_EQ(pb.delta(), 250u);
}

TEST(PktviewPrinter, SharedItems) {
    Dplx_Rdr_String::resetForTest();
    // Expression information at offset 12: context offset, text offset, DU,
    // stack entry; the context and the text behind it.
    const std::string info = be32(28) + be32(40) + be32(7) + be32(2) + be16(3) + be16(1) + be32(4) + be32(99) +
                             text16("x+1");
    // request(3, be32(0)) takes 12 bytes, so info begins at offset 12. Its four words end at 28,
    // where the context starts; the context's 12 bytes end at 40, where the text starts. Those are
    // the two offsets stored in info, both counted from the start of the packet.
    Dplx_Rdr_Packet p = packetOf(DPLX_Command_StringRO::REQUEST, request(3, be32(0)) + info);
    Dplx_Rdr_String printer(p);
    std::ostringstream out;
    printer.printExpressionInfo(12, out);
    printer.printExpressionInfo(0, out);
    EXPECT_EQ(out.str(),
              "  Expr Info- \n    Expr Info- \n    PartId: 3  ViewId: 1  SrcFile: 4  Line: 99\n"
              "    Expression String: x+1\n\n    DU: 7\n    StackEntryNum: 2\n"
              "  Expr Info - NULL expression\n");
    // The constructor reads at the cursor, so it has to point at the expression before the object
    // is built.
    p._buffer_index = 12;
    const Rdr_EStdExpression2 recorded(p);
    const std::string live = be32(28) + be32(40) + be32(8) + be32(2) + be16(3) + be16(1) + be32(4) + be32(99) +
                             text16("x+1");
    Dplx_Rdr_Packet q = packetOf(DPLX_Command_StringRO::REQUEST, request(3, be32(0)) + live);
    q._buffer_index = 12;
    const Rdr_EStdExpression2 renumbered(q);
    EXPECT_NO_THROW(recorded.check(renumbered));   // DU 7 stands for 8 from now on
    EXPECT_EQ(duIdXref().secondOf(7), 8);
    EXPECT_THROW(recorded.check(recorded), IDxref<int>::TableEntry);  // 7 cannot stand for 7 as well

    // Two view-file records.
    const std::string record1 = be32(22) + be32(1) + be32(50) + be32(0) + be32(0) + char(0x84) + char(0);
    // The fourth word, 52, is the text's offset: 8 bytes of request header and two records of 22.
    // The first record has 0 there and prints an empty name. Its attribute byte 0x84 sets two bits
    // and yields two names, 0x10 yields one.
    const std::string record2 = be32(22) + be32(2) + be32(60) + be32(52) + be32(0) + char(0x10) + char(0);
    Dplx_Rdr_Packet v = packetOf(DPLX_Command_StringRO::REQUEST, request(226) + record1 + record2 + text16("a.c"));
    Dplx_Rdr_String views(v);
    v._buffer_index = 8;
    std::ostringstream vo;
    views.printViewFileInfo(2, vo);
    EXPECT_EQ(vo.str(),
              "    File ID:  1    Source File:      Base Name:    \n      RecordLength: 22    Start_line:   1"
              "    End_line:     50\n      ViewAttr: VIEW_VERIFIED   VIEW_NO_SWITCH\n"
              "    File ID:  2    Source File:  a.c    Base Name:    \n      RecordLength: 22    Start_line:   2"
              "    End_line:     60\n      ViewAttr:VIEW_LOCAL  \n");
}

// An exchange side fed from a list of packets.
class ScriptedSide : public EngineResponseData {
public:
    std::deque<std::pair<DPLX_Command_StringRO::String_Type, std::string>> packets;

protected:
    Dplx_Rdr_Packet* nextPacket(DPLX_Command_StringRO::String_Type type) override {
        // A packet of another type stays in the queue: null tells the exchange that the packet it
        // wants is not there, and the waiting one can still be handed out when its own type is
        // asked for.
        if (packets.empty() || packets.front().first != type) return nullptr;
        const std::string b = packets.front().second;
        packets.pop_front();
        return new Dplx_Rdr_Packet(type, unsigned(b.size()), reinterpret_cast<const unsigned char*>(b.data()));
    }
};

TEST(PktviewExchange, ChangeItemsAreGatheredInOrder) {
    Dplx_Rdr_String::resetForTest();
    const auto Q = DPLX_Command_StringRO::REQUEST;
    const auto R = DPLX_Command_StringRO::REPLY;
    const auto C = DPLX_Command_StringRO::CHANGED_INFO;
    ScriptedSide side;
    // One run of two packets of log items (three items in all), then the
    // capability table for the second flag bit.
    side.packets = {{Q, request(29)},
                    {R, reply(29, 0, 0x00008000 | 0x00004000)},
                    {C, changePacket(13, 3, {logItem(28, {{1, 0, "a"}}), logItem(53, {{1, 0, "b"}})})},
                    {C, changePacket(13, 3, {logItem(20, {{1, 0, "c"}})})},
                    {C, changePacket(17, 1, {fctItem(std::vector<uint32_t>(10, 1))})}};
    // Two flag bits ask for two runs. A run ends when its packets have delivered the count that
    // each of them states: 2 + 1 = 3 items of type 13, then 1 of type 17.
    side.next();
    ASSERT_TRUE(side.request() && side.reply());
    // changes() counts packets, three here, while category() holds the items, three of type 13 and
    // one of type 17.
    EXPECT_EQ(side.changes().size(), 3u);
    std::string order;
    for (const RdrChangeData* item : side.category(13))
        order += std::string(static_cast<const char*>(static_cast<const Rdr_ECPLog*>(item)->lines[0]->text));
    EXPECT_EQ(order, "cab") << "equal items keep their packet's order; a later packet's go before";
    EXPECT_EQ(side.category(17).size(), 1u);

    // A version reply carries no change packets whatever its word 2 says.
    side.packets = {{Q, versionRequest(308)}, {R, versionReply(0xFFFFFFFF, 308)}};
    // The queue is empty after the reply, so a run wrongly read because of the 0xFFFFFFFF would
    // fail here. The changes of the exchange before must be gone as well.
    side.next();
    EXPECT_TRUE(side.reply());
    EXPECT_TRUE(side.changes().empty());
}

TEST(PktviewExchange, MalformedRunsFail) {
    const auto Q = DPLX_Command_StringRO::REQUEST;
    const auto R = DPLX_Command_StringRO::REPLY;
    const auto C = DPLX_Command_StringRO::CHANGED_INFO;
    const std::string log1 = changePacket(13, 1, {logItem(20, {})});
    struct Case {
        const char* what;
        std::deque<std::pair<DPLX_Command_StringRO::String_Type, std::string>> packets;
    };
    // The count stated in a packet covers its whole run. Count 0 with one item is an overrun, and
    // count 2 with one item leaves the run open when type 17 arrives. 0xC000 asks for two runs,
    // which may not be of the same type.
    const Case cases[] = {
        {"missing packet", {{Q, request(1)}, {R, reply(1, 0, 0x4000)}}},
        {"count overrun", {{Q, request(1)}, {R, reply(1, 0, 0x4000)}, {C, changePacket(13, 0, {logItem(20, {})})}}},
        {"type met twice", {{Q, request(1)}, {R, reply(1, 0, 0xC000)}, {C, log1}, {C, log1}}},
        {"another type inside a run",
         {{Q, request(1)}, {R, reply(1, 0, 0x4000)}, {C, changePacket(13, 2, {logItem(20, {})})},
          {C, changePacket(17, 1, {fctItem(std::vector<uint32_t>(10, 0))})}}},
        {"type above 31", {{Q, request(1)}, {R, reply(1, 0, 0x4000)}, {C, changePacket(40, 0, {})}}},
        {"a change type without a decoder", {{Q, request(1)}, {R, reply(1, 0, 0x00020000)}, {C, changePacket(15, 0, {})}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedSide side;
        side.packets = c.packets;
        // The exception is a pointer, so a handler must name the pointer type; a catch by
        // reference to EngineResponseData would miss it.
        EXPECT_THROW(side.next(), EngineResponseData*);
    }
}

}  // namespace
