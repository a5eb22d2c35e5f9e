// The raw storage requests over the toy platform's memory: get-block across
// unreadable pages, put-block, convert-to-address and the usage check, with
// every refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/debuggee/tests/toy_platform.h"
#include "engine/language/usl_process.h"
#include "engine/protocol/tests/level_guard.h"
#include "engine/protocol/tests/reply_frames.h"
#include "engine/requests/tests/reader_dispatcher.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/session/tests/recording_dispatcher.h"
#include "engine/session/tests/session_rig.h"

namespace {

using session_tests::be16;
using session_tests::be32;

// A read past the end gives FFFFFFFF, so the empty string that send returns for a missing reply
// fails the comparisons instead of reading outside it.
unsigned word(const std::string& b, size_t at) {
    if (at + 4 > b.size()) return 0xFFFFFFFFu;
    return unsigned((unsigned char)b[at]) << 24 | unsigned((unsigned char)b[at + 1]) << 16 |
           unsigned((unsigned char)b[at + 2]) << 8 | (unsigned char)b[at + 3];
}
// Offset 0 means no text. A length that runs past the end is cut by substr.
std::string text(const std::string& b, unsigned at) {
    if (at == 0 || at + 2 > b.size()) return "";
    return b.substr(at + 2, unsigned((unsigned char)b[at]) << 8 | (unsigned char)b[at + 1]);
}
std::string str16(const std::string& t) { return be16(unsigned(t.size())) + t; }

struct Rig {
    explicit Rig(bool withProcess = true) {
        toy::Memory& memory = process->toy_space().memory;
        // Two filled pages, at 0x10000 and 0x12000, leave the page at 0x11000 between them
        // unmapped. The tests rely on that gap and on the different fill bytes.
        memory.fill(0x10000, 0x1000, 0xA5);
        memory.put(0x10F00, {1, 2, 3, 4});
        memory.fill(0x12000, 0x1000, 0x5A);
        session.setReplyDispatcher(&dispatcher);
        // Without this step the session has no process, which is how the refusals for that case
        // are reached.
        if (withProcess) session.processCreated(*new USL_Process(*process, nullptr), 1);
        // Drops the frames produced during setup, so that the first send sees just its own.
        harness::takeFrames();
    }
    ~Rig() {
        // The language process was built on the toy process, so its removal is reported while that
        // one still exists; the delete follows.
        if (session.process() != nullptr)
            session.process()->languageProcess().process_removed(DSL_Process_Event_Handler::kEnded);
        delete process;
    }
    // The reply to a request of that code and body.
    std::string send(unsigned code, const std::string& body) {
        std::unique_ptr<DPLX_Command_String> r = session_tests::request(code, body);
        session.commandProcessor().processCommand(*r);
        // Taking the frames empties the harness. Frames with another code, such as change packets,
        // are passed over, and what follows the match is dropped.
        for (const harness::Bytes& f : harness::takeFrames()) {
            std::string s(f.begin(), f.end());
            if (word(s, 0) == code) return s;
        }
        return "";
    }
    toy::Memory& memory() { return process->toy_space().memory; }

    LevelGuard level{308};
    toy::Process* process = new toy::Process();
    RecordingDispatcher dispatcher;
    DPLX_Session session{true};
};

struct Block {
    unsigned length;
    unsigned flag;
    std::string bytes;
    bool operator==(const Block& o) const { return length == o.length && flag == o.flag && bytes == o.bytes; }
};
// Lets a failed comparison print the lengths in hexadecimal and the number of bytes instead of
// thousands of raw characters.
std::ostream& operator<<(std::ostream& os, const Block& b) {
    return os << "{0x" << std::hex << b.length << "," << b.flag << "," << std::dec << b.bytes.size() << " bytes}";
}
// The blocks of a get-block reply, read back entry by entry.
std::vector<Block> blocks(const std::string& r) {
    std::vector<Block> out;
    // The body starts with the number of entries and the offset of the first one, counted from the
    // start of the frame.
    const unsigned n = word(r, 24);
    unsigned at = word(r, 28);
    for (unsigned i = 0; i < n && at + 16 <= r.size(); ++i) {
        // An entry head is 16 bytes: the length word, the flag byte and 11 zero bytes.
        Block b{word(r, at), (unsigned char)r[at + 4], ""};
        EXPECT_EQ(std::string(11, '\0'), r.substr(at + 5, 11));
        at += 16;
        // Bit 0 of the flag tells whether data follow the head. An entry with flag 0 still has a
        // length, but the next head comes right behind it.
        if ((b.flag & 1) != 0) {
            b.bytes = r.substr(at, b.length);
            at += b.length;
        }
        out.push_back(b);
    }
    // The entries must fill the reply exactly; this also catches a loop that stopped before the
    // stated count.
    EXPECT_EQ(r.size(), at);
    return out;
}
// Get-block: the address text follows the two words.
std::string getBody(const std::string& address, unsigned count) {
    // 16 is the offset of the address text: eight header bytes plus these two words.
    return be32(16) + be32(count) + str16(address);
}

TEST(StorageBlocks, GetBlockAcrossUnreadablePages) {
    Rig rig;
    // The range runs from 0x10F00 up to 0x13100, so it touches four pages, of which the second and
    // the last are unmapped.
    const std::string r = rig.send(71, getBody("0x10F00", 0x2200));
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(0u, word(r, 4));
    EXPECT_EQ(4u, word(r, 24));
    // The entries start behind the 24-byte header and 24 bytes of body: two words and 16 zero
    // bytes.
    EXPECT_EQ(48u, word(r, 28));
    EXPECT_EQ(std::string(16, '\0'), r.substr(32, 16));
    const std::string first = std::string{1, 2, 3, 4} + std::string(0xFC, char(0xA5));
    // The lengths add up to the request: 0x100 + 0x1000 + 0x1000 + 0x100 = 0x2200. Unreadable
    // stretches are reported too, so a reader can place the later blocks.
    const std::vector<Block> expected = {
        {0x100, 7, first},                           // to the end of the readable page
        {0x1000, 0, ""},                             // the unmapped page
        {0x1000, 7, std::string(0x1000, char(0x5A))},
        {0x100, 0, ""},                              // cut to what was asked
    };
    EXPECT_EQ(expected, blocks(r));
    // Starting inside an unreadable page: to its boundary.
    EXPECT_EQ((std::vector<Block>{{0x800, 0, ""}, {0x10, 7, std::string(0x10, char(0x5A))}}),
              blocks(rig.send(71, getBody("11800", 0x810))));
}

TEST(StorageBlocks, GetBlockRefusals) {
    Rig rig;
    // A wrong digit, no text, a trailing blank, a prefix without digits, and 17 hexadecimal
    // digits, one more than 64 bits hold.
    for (const std::string& address : {std::string("0x10G00"), std::string(""), std::string("10F00 "),
                                       std::string("0x"), std::string("10000000000000000")}) {
        SCOPED_TRACE(address);
        const std::string r = rig.send(71, getBody(address, 4));
        EXPECT_EQ(3u, word(r, 4));
        EXPECT_EQ("Invalid storage address.", text(r, word(r, 12)));
    }
    // Leading blanks are taken.
    EXPECT_EQ(0u, word(rig.send(71, getBody("  0x10F00", 4)), 4));
    // A count of 0: the empty body.
    const std::string r = rig.send(71, getBody("0x10F00", 0));
    EXPECT_EQ(3u, word(r, 4));
    EXPECT_EQ("Invalid storage address.", text(r, word(r, 12)));
    EXPECT_EQ(be32(0) + be32(0) + std::string(16, '\0'), r.substr(24, 24));
    Rig none(false);
    EXPECT_EQ(3u, word(none.send(71, getBody("0x10F00", 4)), 4));
}

TEST(StorageBlocks, PutBlock) {
    Rig rig;
    // Address text at 20, data at 20 + 2 + 7.
    const auto body = [](const std::string& address, const std::string& data, int dataOffset = -1) {
        // Header, three words, the text's length bytes and the text come before the data. A
        // dataOffset of 0 or more replaces this position, which is how the bad offsets below are
        // made.
        const unsigned at = 8 + 12 + 2 + unsigned(address.size());
        return be32(20) + be32(unsigned(data.size())) + be32(dataOffset < 0 ? at : unsigned(dataOffset)) +
               str16(address) + data;
    };
    std::string r = rig.send(72, body("0x10F02", std::string{9, 8, 7}));
    EXPECT_EQ(0u, word(r, 4));
    // The bytes before 0x10F02 stay 1 and 2; 9 and 8 replace 3 and 4, 7 replaces a fill byte, and
    // the next one is untouched.
    EXPECT_EQ((std::vector<unsigned char>{1, 2, 9, 8, 7, 0xA5}), rig.memory().get(0x10F00, 6));
    // The same bytes again: nothing to write, still 0.
    EXPECT_EQ(0u, word(rig.send(72, body("0x10F02", std::string{9, 8, 7})), 4));
    // Running into the unmapped page: nothing written.
    r = rig.send(72, body("0x10FFE", std::string{1, 1, 1, 1}));
    EXPECT_EQ(319u, word(r, 4));
    EXPECT_EQ("Invalid storage contents (update rejected).", text(r, word(r, 12)));
    EXPECT_EQ(0xA5, rig.memory().at(0x10FFE));
    // Bad requests.
    for (const std::string& b : {body("0x10F00", ""), body("0x10F00", "ab", 0), body("0x10F00", "ab", 4000),
                                 body("zz", "ab")}) {
        r = rig.send(72, b);
        EXPECT_EQ(3u, word(r, 4));
        EXPECT_EQ("Invalid storage contents (update rejected).", text(r, word(r, 12)));
    }
}

TEST(StorageBlocks, ConvertToAddressAndUsageCheck) {
    Rig rig;
    // Block at 12: context offset, text offset, unit, one word; the context
    // at 28 and the text at 40.
    const auto body = [](unsigned contextOffset, const std::string& t) {
        // The first word, at 8, points to the block at 12. Its four words end at 28, and the three
        // context words 1, 0, 0 end at 40, where the text starts.
        return be32(12) + be32(contextOffset) + be32(40) + be32(0) + be32(0) + be32(1) + be32(0) + be32(0) +
               str16(t);
    };
    std::string r = rig.send(73, body(28, "0x10F00"));
    EXPECT_EQ(0u, word(r, 4));
    // The address comes back as plain hexadecimal digits, without the prefix it was typed with.
    EXPECT_EQ("10F00", text(r, word(r, 24)));
    EXPECT_EQ((std::string{4, 0} + std::string(10, 0)), r.substr(28, 12));
    r = rig.send(73, body(28, "no such thing"));
    EXPECT_EQ(315u, word(r, 4));
    // A context offset of 0, an empty text and a block offset of 0 are refused before the
    // evaluation result 315 seen above; the reply still carries "0" as its address text.
    for (const std::string& b : {body(0, "0x10F00"), body(28, ""), be32(0)}) {
        r = rig.send(73, b);
        EXPECT_EQ(130u, word(r, 4));
        EXPECT_EQ("Invalid expression.", text(r, word(r, 12)));
        EXPECT_EQ("0", text(r, word(r, 24)));
    }
    Rig none(false);
    r = none.send(73, body(28, "0x10F00"));
    EXPECT_EQ(130u, word(r, 4));
    // With no process the byte that was 4 in the good reply is 0.
    EXPECT_EQ(0, r[28]);

    EXPECT_EQ(0u, word(rig.send(214, be32(1)), 4));
    EXPECT_EQ(1, rig.session.storageUsageCheck);
    EXPECT_EQ(0u, word(rig.send(214, be32(0)), 4));
    EXPECT_EQ(0, rig.session.storageUsageCheck);
    // The word is stored as sent, 5 and not 1, and no process is needed for it.
    EXPECT_EQ(0u, word(none.send(214, be32(5)), 4));
    EXPECT_EQ(5, none.session.storageUsageCheck);
}

}  // namespace
