// Storage monitors over the toy platform's memory: requests 18-23, their
// refusals, and the storage packet's bytes read back field by field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/changes/dplx_storage_packet.h"
#include "engine/changes/tests/big_endian_reader.h"
#include "engine/debuggee/tests/fake_reader.h"
#include "engine/debuggee/tests/toy_platform.h"
#include "engine/language/usl_process.h"
#include "engine/protocol/command_processor.h"
#include "engine/protocol/tests/level_guard.h"
#include "engine/protocol/tests/reply_frames.h"
#include "engine/requests/tests/reader_dispatcher.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_session.h"
#include "engine/session/dplx_storage_manager.h"
#include "engine/session/tests/recording_dispatcher.h"
#include "engine/session/tests/session_rig.h"
#include "tools/pktview/tests/change_items.h"

namespace {

using session_tests::be16;
using session_tests::be32;

// The wire form of a text is a 16-bit length followed by the bytes, without a terminator. "10000"
// therefore takes 7 bytes, a figure the fixed offsets in the update bodies below rest on.
std::string str16(const std::string& t) { return be16(unsigned(t.size())) + t; }

// The body of a create request; the expression block at 32, its context
// at 48 and its text at 60.
std::string createBody(int start, int end, unsigned unitStyle, unsigned units, const std::string& address,
                       unsigned addressStyle = 1, unsigned attributes = 0x80000000u, unsigned unit = 0) {
    // Offsets count from the start of the request, 8 bytes ahead of this body. The fields up to
    // the block's offset take 24 bytes, so the block lies at 8 + 24 = 32. Its four words (context
    // offset, text offset, unit, zero) end at 48, and the 12 context bytes end at 60, where the
    // address text begins. Adding or widening a field shifts all three constants.
    return be32(unsigned(start)) + be32(unsigned(end)) + be16(addressStyle) + be16(unitStyle) + be32(units) +
           be32(attributes) + be32(32) + be32(48) + be32(60) + be32(unit) + be32(0) + std::string(12, '\0') +
           str16(address);
}

struct Line {
    unsigned number;
    std::string text;
};
// Line numbers are relative to the monitored address and held unsigned, so a start of -1 reads as
// 0xFFFFFFFF. For a deleted item lines stays empty.
struct Item {
    unsigned id, start, end, blockOffset, unitStyle, units, addressStyle, a1, a2, u1, u2, attr, count, flags;
    std::string address, blockText;
    unsigned blockWords[2] = {0, 0};
    std::vector<Line> lines;
    unsigned end_ = 0;
};

// One item of a storage packet at `at`; `at` moves past it and its payloads.
Item readItem(const std::string& frame, unsigned& at) {
    // The fixed part is 64 bytes long and the order of the reads is its layout, so none can be
    // moved or dropped. The offsets found in it count from the start of the frame, not from the
    // item.
    BigEndianReader r(frame, at);
    Item it{};
    it.id = r.u16();
    it.start = r.u32();
    it.end = r.u32();
    const unsigned addressOffset = r.u32();
    EXPECT_EQ(0u, r.u32());
    EXPECT_EQ(0u, r.u32());
    it.blockOffset = r.u32();
    it.unitStyle = r.u16();
    it.units = r.u32();
    it.addressStyle = r.u16();
    it.a1 = r.u32();
    it.a2 = r.u32();
    it.u1 = r.u32();
    it.u2 = r.u32();
    it.attr = r.u32();
    it.count = r.u32();
    it.flags = r.u16();
    const unsigned linesOffset = r.u32();
    unsigned end = r.at;
    // No order is assumed among the payloads: the item ends at the furthest byte that its fixed
    // part or one of its payloads reaches, not at the last one read.
    auto reach = [&](unsigned e) { end = std::max(end, e); };
    if (addressOffset != 0) {
        it.address = r.text(addressOffset);
        reach(addressOffset + 2 + unsigned(it.address.size()));
    }
    if (it.blockOffset != 0) {
        // The block has the same four words as in a create request: context offset, text offset
        // and two more. A context offset of zero means there is none; otherwise the context takes
        // 12 bytes.
        BigEndianReader b(frame, it.blockOffset);
        const unsigned context = b.u32();
        const unsigned textAt = b.u32();
        it.blockWords[0] = b.u32();
        it.blockWords[1] = b.u32();
        reach(b.at);
        if (context != 0) reach(context + 12);
        it.blockText = b.text(textAt);
        reach(textAt + 2 + unsigned(it.blockText.size()));
    }
    // Flags of exactly 0x8000 mark a deletion, which has no line table. Otherwise the table holds
    // count pairs of line number and text offset. The texts are fetched by offset, so t moves over
    // the pairs alone and ends just behind the table.
    if (it.flags != 0x8000u) {
        BigEndianReader t(frame, linesOffset);
        for (unsigned i = 0; i < it.count; ++i) {
            Line l;
            l.number = t.u32();
            const unsigned textAt = t.u32();
            l.text = t.text(textAt);
            reach(textAt + 2 + unsigned(l.text.size()));
            it.lines.push_back(l);
        }
        reach(t.at);
    }
    at = end;
    return it;
}

// The tests share one memory picture: a code section of 0x60 bytes at 0x20000 to 0x20FFF, and a
// data area at 0x10000 to 0x10FFF that belongs to no section. The data is zero except for its
// first 8 bytes, and the expected line texts are derived from those, so changing them breaks many
// tests.
struct Rig {
    Rig(bool withProcess = true) {
        program.section(1, ".text", 0x0, 0x1000);
        memory().fill(0x20000, 0x1000, 0x60);
        toy::load_module(*process, program, 0x20000, 1);
        memory().fill(0x10000, 0x1000, 0);
        memory().put(0x10000, {'A', 'B', 'C', 'D', 0, 1, 0x7F, 0x80});
        session.setReplyDispatcher(&dispatcher);
        if (withProcess) session.processCreated(*new USL_Process(*process, nullptr), 1);
        // Frames caused by attaching the process are dropped here, so a test sees the answers to
        // its own requests.
        harness::takeFrames();
    }
    // The end of the process is announced while the toy process still exists. The session member
    // is destroyed after this body has run, when the toy process is already gone, so the two steps
    // cannot be swapped.
    ~Rig() {
        if (session.process() != nullptr)
            session.process()->languageProcess().process_removed(DSL_Process_Event_Handler::kEnded);
        delete process;
    }
    // Each call replaces frames, so reply, rc, message, items and packet describe the last request
    // alone. A result needed later has to be copied before the next send.
    void send(unsigned code, const std::string& body) {
        std::unique_ptr<DPLX_Command_String> r = session_tests::request(code, body);
        session.commandProcessor().processCommand(*r);
        frames.clear();
        for (const harness::Bytes& f : harness::takeFrames()) frames.emplace_back(f.begin(), f.end());
    }
    // A reply starts with the code of its request, whereas a change packet starts with 0. That
    // keeps the two apart in one list of frames.
    std::string reply(unsigned code) const {
        for (const std::string& f : frames)
            if (BigEndianReader(f).number(0, 4) == code) return f;
        return "";
    }
    // A missing or short reply gives 0xFFFFFFFF, so a check for return code 0 cannot pass by
    // accident when nothing was answered.
    unsigned rc(unsigned code) const {
        const std::string r = reply(code);
        return r.size() >= 8 ? BigEndianReader(r).number(4, 4) : 0xFFFFFFFFu;
    }
    std::string message(unsigned code) const {
        const std::string r = reply(code);
        return r.size() >= 16 ? BigEndianReader(r).text(BigEndianReader(r).number(12, 4)) : "";
    }
    // The storage packet's items of the last reply.
    std::vector<Item> items() const {
        // A storage packet has 0 in its first word, 9 in its second and the number of items at 16.
        // A single item starts directly at 20. With two items, bytes 20 to 27 hold their offsets,
        // and each item is read from its own offset.
        std::vector<Item> out;
        for (const std::string& f : frames) {
            BigEndianReader r(f);
            if (f.size() < 20 || r.number(0, 4) != 0 || r.number(4, 4) != 9) continue;
            // Several items have a table of their offsets in front.
            const unsigned n = r.number(16, 4);
            for (unsigned i = 0; i < n; ++i) {
                unsigned at = n == 1 ? 20 : r.number(20 + 4 * i, 4);
                out.push_back(readItem(f, at));
            }
        }
        return out;
    }
    std::string packet() const {
        for (const std::string& f : frames)
            if (f.size() >= 8 && BigEndianReader(f).number(0, 4) == 0 && BigEndianReader(f).number(4, 4) == 9) return f;
        return "";
    }
    // A reply with no other effect, so pending changes go out.
    void flush() { send(214, be32(0)); }
    toy::Memory& memory() { return process->toy_space().memory; }
    void refresh() { process->toy_space().refresh_monitors(); }
    // Needs a rig that was built with a process.
    unsigned addressSize() { return session.process()->dslProcess().addr_size(); }
    // The address as a line shows it: upper case, zero-filled, two digits for each address byte,
    // so 0x10000 is "00010000" with 4-byte addresses.
    std::string hex(unsigned long long v) {
        char b[20];
        if (addressSize() == 8)
            snprintf(b, sizeof b, "%016llX", v);
        else
            snprintf(b, sizeof b, "%08llX", v & 0xFFFFFFFFull);
        return b;
    }

    // Members are built in this order and destroyed in reverse. The level guard thus spans the
    // whole life of the session, and the dispatcher, which the session was given by pointer,
    // outlives it.
    LevelGuard level{308};
    toy::Fake_Module program{"/bin/demo"};
    toy::Process* process = new toy::Process();
    RecordingDispatcher dispatcher;
    DPLX_Session session{true};
    std::vector<std::string> frames;
};

// The text of a line: address at 1, units at B, characters at C, one
// attribute byte a unit at D, zeros elsewhere.
std::string lineText(unsigned a, unsigned w, unsigned c, unsigned u, const std::string& address,
                     const std::string& units, const std::string& chars, const std::string& attributes) {
    // a is the number of address digits, w and c the widths of a unit in the two columns, u the
    // units in a line. With a = 16, w = 2, c = 1 and u = 4, B is 19, C is 19 + 8 + 1 = 28, D is 28
    // + 4 + 1 = 33, and the text is 37 bytes long.
    const unsigned B = a + 3, C = B + w * u + 1, D = C + c * u + 1;
    std::string t(D + u, '\0');
    t.replace(1, address.size(), address);
    t.replace(B, units.size(), units);
    t.replace(C, chars.size(), chars);
    t.replace(D, attributes.size(), attributes);
    return t;
}

TEST(StorageMonitor, CreateWritesTheGoldenItem) {
    Rig rig;
    rig.send(18, createBody(0, 1, 1, 4, "0x10000"));
    ASSERT_EQ(0u, rig.rc(18)) << rig.message(18);
    const std::vector<Item> items = rig.items();
    ASSERT_EQ(1u, items.size());
    const Item& it = items[0];
    const unsigned a = 2 * rig.addressSize();
    EXPECT_EQ(1u, it.id);
    EXPECT_EQ(0u, it.start);
    EXPECT_EQ(1u, it.end);
    // The address comes back without the "0x" that was typed.
    EXPECT_EQ("10000", it.address);
    EXPECT_EQ(1u, it.unitStyle);
    EXPECT_EQ(4u, it.units);
    EXPECT_EQ(1u, it.addressStyle);
    EXPECT_EQ(1u, it.a1);
    EXPECT_EQ(a + 2, it.a2);
    EXPECT_EQ(a + 3, it.u1);
    EXPECT_EQ(a + 3 + 8 + 1, it.u2);
    EXPECT_EQ(a + 3 + 8 + 1 + 4 + 1, it.attr);
    EXPECT_EQ(2u, it.count);
    EXPECT_EQ(0x6800u, it.flags);  // New, Enabled, ContentsChanged
    // A typed address: no context, the text, two zero words.
    EXPECT_NE(0u, it.blockOffset);
    EXPECT_EQ("10000", it.blockText);
    ASSERT_EQ(2u, it.lines.size());
    EXPECT_EQ(0u, it.lines[0].number);
    EXPECT_EQ(1u, it.lines[1].number);
    // Each readable unit has the attribute byte 7. In the character column a zero byte shows as a
    // blank, 0x01 and 0x80 show as dots, and 0x7F is passed through as it is.
    const std::string seven(4, '\7');
    EXPECT_EQ(lineText(a, 2, 1, 4, rig.hex(0x10000), "41424344", "ABCD", seven), it.lines[0].text);
    EXPECT_EQ(lineText(a, 2, 1, 4, rig.hex(0x10004), "00017F80", " .\x7F.", seven), it.lines[1].text);
    // The packet-log reader reads the frame.
    change_items::setSession(308, 0);
    const std::string printed = change_items::printed(rig.packet());
    EXPECT_NE(std::string::npos, printed.find("Storage Packet for Storage id: 1")) << printed;
    EXPECT_NE(std::string::npos, printed.find("MonStorNew")) << printed;
    // Written once: the next reply carries no storage item.
    rig.flush();
    EXPECT_TRUE(rig.items().empty());
}

TEST(StorageMonitor, ChangesAreTheSmallestRunOfLines) {
    Rig rig;
    rig.send(18, createBody(0, 9, 1, 4, "0x10000"));
    ASSERT_EQ(0u, rig.rc(18));
    // Lines 2 and 7 change: lines 2 to 7 are reported.
    rig.memory().put(0x10008, {0x11});
    // A write to the toy memory is noticed at refresh(), and the resulting item travels with the
    // next reply. Each step therefore needs both refresh() and flush(), in this order.
    rig.memory().put(0x1001F, {0x22});
    rig.refresh();
    rig.flush();
    std::vector<Item> items = rig.items();
    ASSERT_EQ(1u, items.size());
    // Compared with the 0x6800 of a new monitor, the New bit 0x4000 is gone and 0x80 is set.
    EXPECT_EQ(0x2880u, items[0].flags);
    ASSERT_EQ(6u, items[0].lines.size());
    EXPECT_EQ(2u, items[0].lines[0].number);
    EXPECT_EQ(7u, items[0].lines[5].number);
    // One byte of line 5: that line only.
    rig.memory().put(0x10014, {0x33});
    rig.refresh();
    rig.flush();
    items = rig.items();
    ASSERT_EQ(1u, items.size());
    ASSERT_EQ(1u, items[0].lines.size());
    EXPECT_EQ(5u, items[0].lines[0].number);
    // Nothing changed: nothing reported.
    rig.refresh();
    rig.flush();
    EXPECT_TRUE(rig.items().empty());
    // A block change (a page goes): every line, with AddressChanged.
    rig.memory().unmap(0x10020, 8);
    rig.refresh();
    rig.flush();
    items = rig.items();
    ASSERT_EQ(1u, items.size());
    EXPECT_EQ(0x2C80u, items[0].flags);
    EXPECT_EQ(10u, items[0].lines.size());
}

// The line at 0x10FFC straddles the hole: two zero bytes can be read and two cannot. An unreadable
// unit fills its whole field with question marks in both columns and has attribute 0 instead of 7.
// The attribute string needs an explicit length because it contains zero bytes.
TEST(StorageMonitor, UnreadableUnitsShowAsUnknown) {
    Rig rig;
    rig.memory().unmap(0x10FFE, 2);
    rig.send(18, createBody(0, 0, 1, 4, "0x10FFC"));
    ASSERT_EQ(0u, rig.rc(18));
    const std::vector<Item> items = rig.items();
    ASSERT_EQ(1u, items.size());
    ASSERT_EQ(1u, items[0].lines.size());
    const unsigned a = 2 * rig.addressSize();
    EXPECT_EQ(lineText(a, 2, 1, 4, rig.hex(0x10FFC), "0000????", "  ??", std::string("\7\7\0\0", 4)),
              items[0].lines[0].text);
}

TEST(StorageMonitor, FreedIsReportedDeletedOnceWhenItsMemoryMonitorGoes) {
    Rig rig;
    rig.send(18, createBody(0, 1, 1, 4, "0x10000"));
    ASSERT_EQ(0u, rig.rc(18));
    // Freeing is acknowledged but not yet reported. The deleted item comes with the later request
    // that disables the monitor.
    rig.send(20, be16(1));
    EXPECT_EQ(0u, rig.rc(20));
    EXPECT_TRUE(rig.items().empty());
    // Disabling removes the memory monitor: one deleted item.
    rig.send(19, be16(1) + be32(0));
    EXPECT_EQ(0u, rig.rc(19));
    const std::vector<Item> items = rig.items();
    ASSERT_EQ(1u, items.size());
    EXPECT_EQ(1u, items[0].id);
    EXPECT_EQ(0x8000u, items[0].flags);
    EXPECT_EQ(0u, items[0].count);
    const std::string p = rig.packet();
    // After the 20 bytes in front of the item come its 64 fixed bytes. Apart from the id and the
    // flags all of them are zero, including the offsets, so no payload follows.
    EXPECT_EQ(be16(1) + std::string(24, '\0') + be16(0) + be32(0) + be16(0) + std::string(24, '\0') + be16(0x8000) +
                  be32(0),
              p.substr(20));
    rig.flush();
    EXPECT_TRUE(rig.items().empty());
}

TEST(StorageMonitor, EnablementRangeAndStyle) {
    Rig rig;
    rig.send(18, createBody(0, 1, 1, 4, "0x10000"));
    ASSERT_EQ(0u, rig.rc(18));
    // Disabled: reported to nobody, then enabled again with every line.
    rig.send(19, be16(1) + be32(0));
    EXPECT_TRUE(rig.items().empty());
    rig.send(19, be16(1) + be32(0x80000000u));
    std::vector<Item> items = rig.items();
    ASSERT_EQ(1u, items.size());
    // Enabling again sets 0x1000 on top of the 0x2C80 of a full report.
    EXPECT_EQ(0x3C80u, items[0].flags);
    EXPECT_EQ(2u, items[0].lines.size());
    // A range without an expression block: only the attributes change.
    rig.send(21, be16(1) + be32(0) + be32(5) + be32(0x80000000u) + be32(0));
    EXPECT_EQ(0u, rig.rc(21));
    EXPECT_TRUE(rig.items().empty());
    // A new range and address.
    rig.send(21, be16(1) + be32(unsigned(-1)) + be32(1) + be32(0x80000000u) + be32(26) + be32(42) + be32(54) +
                     be32(0) + be32(0) + std::string(12, '\0') + str16("0x10004"));
    ASSERT_EQ(0u, rig.rc(21)) << rig.message(21);
    items = rig.items();
    ASSERT_EQ(1u, items.size());
    EXPECT_EQ(0x2C80u, items[0].flags);
    EXPECT_EQ(unsigned(-1), items[0].start);
    // Lines -1 to 1 make three. With the address at 0x10004, line -1 starts 4 bytes earlier, at
    // 0x10000, and so shows "ABCD" in hexadecimal.
    ASSERT_EQ(3u, items[0].lines.size());
    EXPECT_EQ("41424344", items[0].lines[0].text.substr(items[0].u1, 8));
    // Style: 32-bit hexadecimal, 2 a line, address kept by "?".
    rig.send(22, be16(1) + be16(1) + be16(8) + be32(2) + be32(30) + std::string(8, '\0') + str16("?"));
    ASSERT_EQ(0u, rig.rc(22)) << rig.message(22);
    items = rig.items();
    ASSERT_EQ(1u, items.size());
    // The style change adds 0x10 to the 0x2C80 of a full report.
    EXPECT_EQ(0x2C90u, items[0].flags);
    EXPECT_EQ(8u, items[0].unitStyle);
    EXPECT_EQ("10004", items[0].address);
    ASSERT_EQ(3u, items[0].lines.size());
    // Line -1 starts 8 bytes before the address, in unmapped memory.
    EXPECT_EQ("????????" "41424344", items[0].lines[0].text.substr(items[0].u1, 16));
    EXPECT_EQ("00017F80" "00000000", items[0].lines[1].text.substr(items[0].u1, 16));
}

TEST(StorageMonitor, UpdateWritesUnits) {
    Rig rig;
    rig.send(18, createBody(0, 1, 1, 4, "0x10000"));
    ASSERT_EQ(0u, rig.rc(18));
    // Update body: address text at 34, line, unit, column, a word, new text at 41.
    const auto update = [](unsigned line, unsigned unit, unsigned column, const std::string& t) {
        return be16(1) + be32(34) + be32(line) + be32(unit) + be32(column) + be32(0) + be32(41) + str16("10000") +
               str16(t);
    };
    rig.send(23, update(1, 1, 1, " FFEE "));
    ASSERT_EQ(0u, rig.rc(23)) << rig.message(23);
    Byte_String b;
    rig.process->toy_space().read(b, Unsigned_Bits(0x10005), 3);
    // The blanks around "FFEE" are ignored and two bytes are written. The third byte read, 0x80 at
    // 0x10007, shows that the write stopped there.
    EXPECT_EQ(std::string("\xFF\xEE\x80", 3), std::string(b.data(), b.length()));
    // The changed line is reported with the reply to the update itself, without a refresh().
    EXPECT_EQ(1u, rig.items().size());
    rig.send(23, update(0, 0, 2, "xy"));
    EXPECT_EQ(0u, rig.rc(23));
    rig.process->toy_space().read(b, Unsigned_Bits(0x10000), 2);
    EXPECT_EQ("xy", std::string(b.data(), b.length()));
    // Refusals: a bad field, another column, no text, a unit that cannot be read.
    for (const std::string& body : {update(0, 0, 1, "GG"), update(0, 0, 3, "00"), update(0, 0, 1, "")}) {
        rig.send(23, body);
        EXPECT_EQ(319u, rig.rc(23));
        EXPECT_EQ("Invalid storage contents (update rejected).", rig.message(23));
    }
    // While the monitor is disabled, even a well-formed update is refused with 319.
    rig.send(19, be16(1) + be32(0));
    rig.send(23, update(0, 0, 1, "00"));
    EXPECT_EQ(319u, rig.rc(23));
}

// The first two units, at 0x10FFC and 0x10FFD, are readable zeros; the last two are unmapped. A
// question-mark field is accepted for a unit that is shown that way, so a user can send the line
// back with just the readable part edited.
TEST(StorageMonitor, UpdateIntoUnreadableUnitsWritesTheOthers) {
    Rig rig;
    rig.memory().unmap(0x10FFE, 2);
    rig.send(18, createBody(0, 0, 1, 4, "0x10FFC"));
    ASSERT_EQ(0u, rig.rc(18));
    const auto update = [](const std::string& t) {
        return be16(1) + be32(34) + be32(0) + be32(0) + be32(1) + be32(0) + be32(41) + str16("10FFC") + str16(t);
    };
    // Values for the unreadable units: refused, the others written back
    // as they were read.
    rig.send(23, update("11223344"));
    EXPECT_EQ(319u, rig.rc(23));
    Byte_String b;
    rig.process->toy_space().read(b, Unsigned_Bits(0x10FFC), 2);
    EXPECT_EQ(std::string("\0\0", 2), std::string(b.data(), b.length()));
    // Their "?" fields as shown: the readable units are written.
    rig.send(23, update("1122????"));
    EXPECT_EQ(0u, rig.rc(23));
    rig.process->toy_space().read(b, Unsigned_Bits(0x10FFC), 2);
    EXPECT_EQ("\x11\x22", std::string(b.data(), b.length()));
}

// Without an address block a monitor starts at the default storage
// location: the first loaded section when there is only one.
TEST(StorageMonitor, DefaultLocationWithoutAnAddress) {
    Rig rig;
    // The body stops after the block offset, which is zero: no block, context or text follows.
    // Start and end are both 0, which asks for a single line.
    rig.send(18, be32(0) + be32(0) + be16(1) + be16(1) + be32(4) + be32(0x80000000u) + be32(0));
    ASSERT_EQ(0u, rig.rc(18)) << rig.message(18);
    const std::vector<Item> items = rig.items();
    ASSERT_EQ(1u, items.size());
    ASSERT_EQ(1u, items[0].lines.size());
    EXPECT_EQ("60606060", items[0].lines[0].text.substr(items[0].u1, 8));
    EXPECT_EQ(rig.hex(0x20000), items[0].lines[0].text.substr(1, 2 * rig.addressSize()));
}

// Code is written only while the engine's option bit 0x1000 is set.
TEST(StorageMonitor, CodeSectionsOnlyWithTheOption) {
    Rig rig;
    DPLX_Engine& engine = *DPLX_Engine::instance();
    // The engine is reached through instance(), so its option bits outlive this test and have to
    // be put back for the tests that run after it.
    const unsigned short kept = engine.optionBits;
    rig.send(18, createBody(0, 0, 1, 4, "0x20000"));
    ASSERT_EQ(0u, rig.rc(18));
    const auto update = [](const std::string& t) {
        return be16(1) + be32(34) + be32(0) + be32(0) + be32(1) + be32(0) + be32(41) + str16("20000") + str16(t);
    };
    Byte_String b;
    // From here to the restoring assignment the checks are EXPECTs. A failing ASSERT would return
    // at once and leave the changed option bits behind.
    engine.optionBits = static_cast<unsigned short>(kept & ~DPLX_Engine::kStorageOption);
    rig.send(23, update("AABB"));
    EXPECT_EQ(305u, rig.rc(23));
    EXPECT_EQ("Unable to update storage contents.", rig.message(23));
    rig.process->toy_space().read(b, Unsigned_Bits(0x20000), 2);
    // The refused update has left the section's fill bytes untouched.
    EXPECT_EQ("\x60\x60", std::string(b.data(), b.length()));
    engine.optionBits = static_cast<unsigned short>(kept | DPLX_Engine::kStorageOption);
    rig.send(23, update("AABB"));
    EXPECT_EQ(0u, rig.rc(23));
    rig.process->toy_space().read(b, Unsigned_Bits(0x20000), 2);
    EXPECT_EQ("\xAA\xBB", std::string(b.data(), b.length()));
    engine.optionBits = kept;
    // Data outside any section is written either way.
    rig.send(18, createBody(0, 0, 1, 4, "0x10000"));
    // This second monitor has id 2, which is why the update below starts with 2.
    engine.optionBits = static_cast<unsigned short>(kept & ~DPLX_Engine::kStorageOption);
    rig.send(23, be16(2) + be32(34) + be32(0) + be32(0) + be32(1) + be32(0) + be32(41) + str16("10000") + str16("CC"));
    EXPECT_EQ(0u, rig.rc(23));
    engine.optionBits = kept;
}

// Every refusal of the create request, with its message; no monitor is left.
TEST(StorageMonitor, CreateRefusals) {
    struct Case {
        const char* what;
        std::string body;
        unsigned rc;
        const char* message;
    };
    const char* tooLarge = "The requested storage monitor is too large.";
    const char* style = "The storage data style is not supported.";
    // Size cases, with one-byte units: 0x40000000 lines of 4 units are exactly 2^32 bytes.
    // 0x80000000 lines of 0x40000000 units are 2^61, whose low 32 bits are zero, so a 32-bit
    // product would look harmless. 2^20 + 1 lines of at least 29 text bytes come to about 30
    // million, above 16 MiB, though the memory covered is just 4 MiB.
    const std::vector<Case> cases = {
        {"extended floating point", createBody(0, 1, 11, 4, "0x10000"), 3, style},
        {"near", createBody(0, 1, 12, 4, "0x10000"), 3, style},
        {"far", createBody(0, 1, 13, 4, "0x10000"), 3, style},
        {"no units", createBody(0, 1, 1, 0, "0x10000"), 3, style},
        {"negative units", createBody(0, 1, 1, 0x80000000u, "0x10000"), 3, style},
        {"address style", createBody(0, 1, 1, 4, "0x10000", 4), 305, "The storage address style is not supported."},
        {"end before start", createBody(5, 4, 1, 4, "0x10000"), 16, tooLarge},
        {"exactly 2^32 bytes", createBody(0, 0x3FFFFFFF, 1, 4, "0x10000"), 16, tooLarge},
        {"wraps in 32 bits", createBody(0, 0x7FFFFFFF, 1, 0x40000000u, "0x10000"), 16, tooLarge},
        {"line texts above 16 MiB", createBody(0, 1 << 20, 1, 4, "0x10000"), 16, tooLarge},
        {"one line text above 32767 bytes", createBody(0, 0, 10, 1400, "0x10000"), 16, tooLarge},
        {"empty expression", createBody(0, 1, 1, 4, "   "), 130,
         "Invalid hex address or unable to evaluate the expression as a hex value."},
        {"unknown unit", createBody(0, 1, 1, 4, "0x10000", 1, 0x80000000u, 77), 3, style},
    };
    // One rig serves all the cases, so a monitor left over from one refusal would also show up in
    // the counts of the next ones.
    Rig rig;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rig.send(18, c.body);
        EXPECT_EQ(c.rc, rig.rc(18));
        EXPECT_EQ(c.message, rig.message(18));
        EXPECT_TRUE(rig.items().empty());
        EXPECT_EQ(0u, rig.session.process()->storageManagers().count());
    }
    // Without a process the message is the one for an empty expression, but the return code is 1
    // instead of 130.
    Rig none(false);
    none.send(18, createBody(0, 1, 1, 4, "0x10000"));
    EXPECT_EQ(1u, none.rc(18));
    EXPECT_EQ("Invalid hex address or unable to evaluate the expression as a hex value.", none.message(18));
}

// Requests on a monitor that does not exist, and the failures of the others.
TEST(StorageMonitor, RequestRefusals) {
    Rig rig;
    for (unsigned code : {19u, 20u, 21u, 22u, 23u}) {
        SCOPED_TRACE(code);
        // Monitor 9 was not created. The 40 zero bytes give even the longest fixed part, the 26
        // bytes of an update, something to read.
        rig.send(code, be16(9) + std::string(40, '\0'));
        EXPECT_EQ(1u, rig.rc(code));
        EXPECT_EQ("Unable to update storage contents.", rig.message(code));
    }
    rig.send(18, createBody(0, 1, 1, 4, "0x10000"));
    ASSERT_EQ(0u, rig.rc(18));
    // A style the engine refuses; a text that is no address.
    rig.send(22, be16(1) + be16(1) + be16(11) + be32(2) + be32(0) + std::string(8, '\0'));
    EXPECT_EQ(3u, rig.rc(22));
    EXPECT_EQ("Unable to update storage contents.", rig.message(22));
    rig.send(22, be16(1) + be16(1) + be16(8) + be32(2) + be32(30) + std::string(8, '\0') + str16("xyz"));
    EXPECT_EQ(315u, rig.rc(22));
    EXPECT_EQ("Invalid storage address.", rig.message(22));
    // A range ending before it starts, or of 2^32 bytes.
    for (unsigned end : {0xFFFFFFFEu, 0x3FFFFFFFu}) {
        // The start is 0, so 0xFFFFFFFE is an end of -2, while 0x3FFFFFFF asks for 2^30 lines,
        // which at 4 bytes each are 2^32.
        rig.send(21, be16(1) + be32(0) + be32(end) + be32(0x80000000u) + be32(26) + be32(42) + be32(54) + be32(0) +
                         be32(0) + std::string(12, '\0') + str16("0x10000"));
        EXPECT_EQ(16u, rig.rc(21));
        EXPECT_EQ("The requested storage monitor is too large.", rig.message(21));
    }
}

// Monitors marked freed (as when a fork is followed) are reported deleted
// when they are removed, newest first.
TEST(StorageMonitor, MarkedDeletedThenRemoved) {
    Rig rig;
    rig.send(18, createBody(0, 0, 1, 4, "0x10000"));
    rig.send(18, createBody(0, 0, 1, 4, "0x10004"));
    DPLX_Process& process = *rig.session.process();
    ASSERT_EQ(2u, process.storageManagers().count());
    // Marking alone sends nothing, and the monitors can still be found by id. It is the removal
    // that queues the deleted items.
    process.markStorageDeleted();
    rig.flush();
    EXPECT_TRUE(rig.items().empty());
    process.removeStorageManager(process.storageManagerById(2));
    process.removeStorageManager(process.storageManagerById(1));
    rig.flush();
    const std::vector<Item> items = rig.items();
    ASSERT_EQ(2u, items.size());
    EXPECT_EQ(2u, items[0].id);
    EXPECT_EQ(1u, items[1].id);
    EXPECT_EQ(0x8000u, items[0].flags);
    EXPECT_EQ(0x8000u, items[1].flags);
}

// A monitor destroyed while its report is pending leaves the packet.
TEST(StorageMonitor, DestroyedBeforeItsReport) {
    Rig rig;
    DPLX_Process& process = *rig.session.process();
    // The manager is created and set directly, not through send(), because a reply would carry the
    // new item out at once and nothing would be pending at the removal.
    DPLX_Storage_Manager* s = process.createStorageManager();
    std::unique_ptr<DPLX_Command_String> r = session_tests::request(18, createBody(0, 1, 1, 4, "0x10000"));
    // set() reads from the start of the body, so the request header has to be passed over first.
    r->skip_header();
    CUL_Message message;
    ASSERT_EQ(0, s->set(*r, message));
    process.removeStorageManager(s);
    // Neither a new nor a deleted item may appear, since the monitor was not reported before it
    // went.
    rig.flush();
    EXPECT_TRUE(rig.items().empty());
}

}  // namespace
