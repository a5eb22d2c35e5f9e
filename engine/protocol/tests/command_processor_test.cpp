// The command processor end to end: requests in, framed replies and change
// packets out through the reply queue, with the neighbours as test doubles.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "engine/protocol/command_table.h"
#include "engine/protocol/reply_header.h"
#include "engine/protocol/request_invalid.h"
#include "protocol_harness.h"

using harness::Bytes;
using harness::word;
using harness::words;

namespace {

constexpr unsigned kUnset = kProtocolLevelUnset;

// A 16-bit big-endian length, then the characters without a terminator: "msg" gives 0, 3, 'm',
// 's', 'g'.
Bytes text16(const std::string& s) {
    Bytes b{static_cast<unsigned char>(s.size() >> 8), static_cast<unsigned char>(s.size())};
    b.insert(b.end(), s.begin(), s.end());
    return b;
}

Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The reply of Invalid to a code at a level of 308 or less.
Bytes invalidReply(int code) {
    const Bytes message = text16("Unsupported DPLX Command: " + std::to_string(code));
    // With no body the message starts at 24, right behind the header, and the last word is the
    // whole length: for code 59 the text has 28 characters, so 24 + 2 + 28 = 54.
    return concat(words({static_cast<std::uint32_t>(code), 0, 0, 24, 0, unsigned(24 + message.size())}), message);
}

// fe is the level word sent in the request, maximum the highest level the engine offers.
struct VersionCase {
    unsigned fe;
    unsigned maximum;
    unsigned levelBefore;
    unsigned returnCode;
    unsigned levelAfter;
};

class VersionExchange : public ::testing::TestWithParam<VersionCase> {};

TEST_P(VersionExchange, ReplyIsTheExactTwentyFourBytesAndSetsTheLevel) {
    const VersionCase& c = GetParam();
    doubles::maxLevel = c.maximum;
    harness::Engine engine(c.levelBefore);
    const unsigned short nodeActions = doubles::nodeActions;
    // A pending change must not follow a version reply.
    DPLX_Breakpoint bp{"bp"};
    engine.processor.addBreakpointChange(&bp);

    // The request is its code, its length of 12 counting all three words, and the level asked for.
    const std::vector<Bytes> frames = engine.send(words({66, 12, c.fe}));

    ASSERT_EQ(1u, frames.size());
    // The version reply has a layout of its own: length at offset 4, return code at 8, engine
    // maximum at 12, where an ordinary reply has the return code at 4 and the length at 20.
    EXPECT_EQ(words({66, 24, c.returnCode, c.maximum, 0, 0}), frames[0]);
    EXPECT_EQ(c.levelAfter, protocolLevel);
    // None of the cases ends above level 308, so the flag that
    // LevelAbove308TogglesTheNodeActionsFlag watches must stay as it was.
    EXPECT_EQ(nodeActions, doubles::nodeActions);
    // Back at 0 once the command is destroyed, as its constructor and destructor raise and lower
    // the reader's block count in pairs.
    EXPECT_EQ(0, doubles::readerBlocks);
    // The maximum is a global, and later tests expect 308.
    doubles::maxLevel = 308;
}

// The agreed level is the smaller of the two numbers: 310 against 306 gives 306. A request below
// 305 gets return code 1 and leaves the earlier level in force.
INSTANTIATE_TEST_SUITE_P(
    Levels, VersionExchange,
    ::testing::Values(VersionCase{310, 308, kUnset, 0, 308},  // above the maximum
                      VersionCase{308, 308, kUnset, 0, 308},
                      VersionCase{306, 308, kUnset, 0, 306},
                      VersionCase{305, 308, kUnset, 0, 305},
                      VersionCase{304, 308, kUnset, 1, kUnset},  // refused, level kept
                      VersionCase{304, 308, 307, 1, 307},
                      VersionCase{0, 308, 306, 1, 306},
                      VersionCase{0xFFFFFFFFu, 308, kUnset, 1, kUnset},  // -1 is below 305
                      VersionCase{306, 308, 308, 0, 306},  // a second request may lower it
                      VersionCase{310, 306, 305, 0, 306},  // never above the maximum
                      VersionCase{305, 305, kUnset, 0, 305}));

TEST(VersionRequest, WrongLengthWordIsRefusedWithoutATraceLine) {
    harness::Engine engine(307);
    doubles::TraceMark mark;
    // The length word claims 16 while the request has 12 bytes, so level 308 is not taken over
    // although it is acceptable.
    const std::vector<Bytes> frames = engine.send(words({66, 16, 308}));
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(words({66, 24, 1, 308, 0, 0}), frames[0]);
    EXPECT_EQ(307u, protocolLevel);
    EXPECT_EQ(std::string::npos, mark.since().find("DPLX version:"));
}

TEST(VersionRequest, AcceptedRequestIsTraced) {
    harness::Engine engine;
    doubles::TraceMark mark;
    engine.send(words({66, 12, 310}));
    // The line shows the level as asked for, 310, not the 308 agreed on.
    EXPECT_NE(std::string::npos, mark.since().find("DPLX version: FE=310 BE=308.  Minimum = 305\n")) << mark.since();
}

TEST(VersionRequest, LevelAbove308TogglesTheNodeActionsFlag) {
    doubles::maxLevel = 309;
    harness::Engine engine;
    // The flag carries over between tests, so the check is relative: whatever the value, its
    // lowest bit must flip.
    const unsigned short before = doubles::nodeActions;
    engine.send(words({66, 12, 309}));
    EXPECT_EQ(309u, protocolLevel);
    EXPECT_EQ(before ^ 1, doubles::nodeActions);
    doubles::maxLevel = 308;
}

// Construction range of the table's commands at each level: the unsigned
// test lets the 309-only commands exist only before negotiation.
struct RangeCase {
    int code;
    const char* name;
    bool atUnset, at305, at307, at308;
    // A built command answers with its own code; its request gets this
    // many zero words of body.
    bool built = false;
    unsigned bodyWords = 0;
};

class CommandLevels : public ::testing::TestWithParam<RangeCase> {};

TEST_P(CommandLevels, ConstructOnlyInsideTheirRange) {
    const RangeCase& c = GetParam();
    harness::Engine engine;
    const DPLX_Command::DefineRequestBase& d = engine.processor.definition(c.code);
    EXPECT_STREQ(c.name, d.name);
    // Unset is 0xFFFFFFFF, the largest unsigned value: it passes any minimum but exceeds a maximum
    // of 308, so codes 18 and 23 exist at 305 to 308 and not before negotiation.
    const struct {
        unsigned level;
        bool exists;
    } levels[] = {{kUnset, c.atUnset}, {305, c.at305}, {307, c.at307}, {308, c.at308}};
    for (const auto& l : levels) {
        // The level is set directly instead of by version requests, which could not produce the
        // unset value.
        protocolLevel = l.level;
        doubles::TraceMark mark;
        // The length word covers the 8 header bytes and the body, so code 71 with two words sends
        // 16.
        std::vector<std::uint32_t> request = {unsigned(c.code), 8 + 4 * c.bodyWords};
        request.resize(2 + c.bodyWords, 0);
        const std::vector<Bytes> frames = engine.send(words(request));
        const std::string trace = mark.since();
        if (l.exists && c.code == 74) {
            // Built: a request without its body is dropped.
            EXPECT_TRUE(frames.empty()) << l.level;
        } else if (l.exists && c.code == 67) {
            ASSERT_EQ(1u, frames.size()) << l.level;
            // Built: without a console relay it answers 1 with its message.
            ASSERT_GE(frames[0].size(), 24u);
            EXPECT_EQ(Bytes(words({67, 1})), Bytes(frames[0].begin(), frames[0].begin() + 8)) << l.level;
        } else if (l.exists && c.code == 44) {
            // Built: the console command answers 0.
            ASSERT_GE(frames[0].size(), 24u);
            EXPECT_EQ(Bytes(words({44, 0})), Bytes(frames[0].begin(), frames[0].begin() + 8)) << l.level;
        } else if (l.exists && c.built) {
            ASSERT_GE(frames[0].size(), 24u);
            // A refusal also begins with the request's code, so this alone does not prove the
            // command was built; the trace checks after the branches do.
            EXPECT_EQ(Bytes(words({unsigned(c.code)})), Bytes(frames[0].begin(), frames[0].begin() + 4)) << l.level;
        } else {
            ASSERT_EQ(1u, frames.size()) << l.level;
            EXPECT_EQ(invalidReply(c.code), frames[0]) << l.level;
        }
        // The level appears unsigned, so the unset one reads 4294967295.
        const std::string refused = "Command " + std::string(c.name) + "(" + std::to_string(c.code) +
                                    ") is invalid at protocol level " + std::to_string(l.level) + "\n";
        const std::string made = "Constructing command " + std::string(c.name) + "\n";
        EXPECT_EQ(l.exists, trace.find(made) != std::string::npos) << l.level << trace;
        EXPECT_EQ(!l.exists, trace.find(refused) != std::string::npos) << l.level << trace;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLevels,
    ::testing::Values(RangeCase{44, "DPLX_RemoteCommandLog", true, false, false, false},
                      RangeCase{67, "RemoteProgramInput", true, false, false, false},
                      RangeCase{74, "RemoteExpressionNodeAction", true, false, false, false},
                      RangeCase{18, "RemoteStorage2", false, true, true, true, true, 1},
                      RangeCase{23, "RemoteStorageUpdate", false, true, true, true, true, 1},
                      RangeCase{71, "RemoteStorageGetBlock", true, false, false, true, true, 2},
                      RangeCase{73, "RemoteStorageConvertToAddress", true, false, false, true, true, 1},
                      RangeCase{26, "RemoteThreadFreeze", true, true, true, true, true, 1},
                      RangeCase{65, "RemoteThreadInfoGet", true, true, true, true, true, 1}));

TEST(CommandTable, HoldsEveryDefinitionWithItsRangeFlagsAndMode) {
    harness::Engine engine;
    const unsigned kAll = 0xFFFFFFFFu;
    const std::vector<int> defined = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 17, 18, 19,
                                      20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38,
                                      39, 40, 41, 42, 43, 44, 46, 47, 48, 49, 50, 51, 54, 55, 56, 57, 58, 65, 66,
                                      67, 69, 71, 72, 73, 74, 75, 204, 209, 210, 211, 213, 214, 216, 218, 219, 226,
                                      227, 228};
    ASSERT_EQ(76u, defined.size());
    // One less than the codes above because code 0 belongs to Invalid, whose definition is kept
    // out of the list.
    EXPECT_EQ(75u, DPLX_Command::commandDefinitions().count());
    // Flags 0 lets a command run while an asynchronous one is pending above level 308.
    const std::vector<int> flagsZero = {44, 67, 75, 204};
    const std::vector<int> asynchronous = {2, 25, 30, 31, 46, 47, 49, 74};
    auto has = [](const std::vector<int>& v, int c) { return std::find(v.begin(), v.end(), c) != v.end(); };
    for (int c = 0; c < 256; ++c) {
        const DPLX_Command::DefineRequestBase& d = engine.processor.definition(c);
        if (!has(defined, c)) {
            // Unused codes share one definition object, so its address is compared and not its
            // contents.
            EXPECT_EQ(&DPLX_Command::invalidDefinition(), &d) << c;
            continue;
        }
        EXPECT_EQ(c, d.code) << c;
        EXPECT_EQ(has(flagsZero, c) ? 0u : kAll, d.flags) << c;
        EXPECT_EQ(has(asynchronous, c) ? 1 : 0, d.mode) << c;
        // Ranges are inclusive: codes 18 to 23 end at 308 while 69 and 71 to 73 begin there, so at
        // 308 both groups exist.
        unsigned lo = 0, hi = kAll;
        if (c >= 18 && c <= 23) hi = 308;
        if (c == 69 || (c >= 71 && c <= 73)) lo = 308;
        if (c == 44 || c == 67 || c == 74 || c == 75) lo = 309;
        EXPECT_EQ(lo, d.minimumLevel) << c;
        EXPECT_EQ(hi, d.maximumLevel) << c;
    }
    EXPECT_STREQ("Invalid", engine.processor.definition(0).name);
    EXPECT_STREQ("RemoteHalt", engine.processor.definition(204).name);
    // One object per definition, kept for the process.
    harness::Engine other;
    EXPECT_EQ(&engine.processor.definition(66), &other.processor.definition(66));
}

struct UnknownCase {
    std::uint32_t code;
    bool traced;  // "Invalid command %u received"
};

class UnknownCode : public ::testing::TestWithParam<UnknownCase> {};

TEST_P(UnknownCode, IsAnsweredByInvalidWithReturnCode0) {
    const UnknownCase& c = GetParam();
    harness::Engine engine(308);
    doubles::TraceMark mark;
    const std::vector<Bytes> frames = engine.send(words({c.code, 8}));
    ASSERT_EQ(1u, frames.size());
    // Code 0xFFFFFFFF is answered as an int, with "-1" in the text, while the trace line prints it
    // unsigned as 4294967295.
    EXPECT_EQ(invalidReply(static_cast<int>(c.code)), frames[0]);
    const std::string line = "Invalid command " + std::to_string(c.code) + " received\n";
    EXPECT_EQ(c.traced, mark.since().find(line) != std::string::npos) << mark.since();
}

// Code 76 is the engine's own notification and no request, so it is refused like an undefined one.
// The trace line is expected for 300 but not yet for 256.
INSTANTIATE_TEST_SUITE_P(Codes, UnknownCode,
                         ::testing::Values(UnknownCase{59, false}, UnknownCase{0, false}, UnknownCase{76, false},
                                           UnknownCase{255, false}, UnknownCase{256, false},
                                           UnknownCase{300, true}, UnknownCase{0xFFFFFFFFu, true}));

TEST(UnknownCode, GoldenBytesOfCode59) {
    harness::Engine engine(307);
    const std::vector<Bytes> frames = engine.send(words({59, 8}));
    ASSERT_EQ(1u, frames.size());
    const Bytes golden = {0, 0, 0, 59, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0, 54, 0, 28,
                          'U', 'n', 's', 'u', 'p', 'p', 'o', 'r', 't', 'e', 'd', ' ', 'D', 'P', 'L', 'X', ' ',
                          'C', 'o', 'm', 'm', 'a', 'n', 'd', ':', ' ', '5', '9'};
    EXPECT_EQ(golden, frames[0]);
}

// Malformed requests are traced and dropped; the engine goes on serving.
struct TruncatedCase {
    const char* what;
    Bytes bytes;
};

class TruncatedRequest : public ::testing::TestWithParam<TruncatedCase> {};

TEST_P(TruncatedRequest, IsDroppedAndTheNextRequestIsServed) {
    harness::Engine engine(308);
    doubles::TraceMark mark;
    EXPECT_TRUE(engine.send(GetParam().bytes).empty());
    EXPECT_NE(std::string::npos, mark.since().find("DPLX request dropped: Bad DPLX buffer.")) << mark.since();
    EXPECT_EQ(0, doubles::readerBlocks);
    EXPECT_EQ(308u, protocolLevel);
    // A valid version request shows that the engine still serves, which matters most after the
    // malformed terminate requests.
    const std::vector<Bytes> next = engine.send(words({66, 12, 307}));
    ASSERT_EQ(1u, next.size());
    EXPECT_EQ(words({66, 24, 0, 308, 0, 0}), next[0]);
}

// A version request with a wrong length word but all its bytes is answered with return code 1; one
// whose bytes end before or inside the level gets no answer.
INSTANTIATE_TEST_SUITE_P(Requests, TruncatedRequest,
                         ::testing::Values(TruncatedCase{"empty", {}}, TruncatedCase{"three bytes", {0, 0, 0}},
                                           TruncatedCase{"version without level", words({66, 12})},
                                           TruncatedCase{"version cut in its level", {0, 0, 0, 66, 0, 0, 0, 12, 1, 2, 3}},
                                           // The terminate request is its header alone: in any other
                                           // shape it ends nothing.
                                           TruncatedCase{"terminate of four bytes", words({42})},
                                           TruncatedCase{"terminate cut in its length word", {0, 0, 0, 42, 0, 0}},
                                           TruncatedCase{"terminate with a wrong length word", words({42, 12})},
                                           TruncatedCase{"terminate with a zero length word", words({42, 0})},
                                           TruncatedCase{"terminate with a body", words({42, 12, 0xDEADBEEFu})},
                                           TruncatedCase{"terminate with garbage after its header",
                                                         {0, 0, 0, 42, 0, 0, 0, 8, 'x'}}),
                         [](const ::testing::TestParamInfo<TruncatedCase>& i) {
                             std::string n = i.param.what;
                             // GoogleTest allows only letters, digits and underscores in parameter
                             // names, so "three bytes" becomes "three_bytes".
                             for (char& ch : n) if (ch == ' ') ch = '_';
                             return n;
                         });

// Commands of the tests, plugged into table slots.
struct Probe : DPLX_Command {
    // Number of probes alive; the tests use it to see that commands are destroyed.
    static int live;
    Probe(DPLX_Command_String& request, DPLX_Session& session, int mode)
        : DPLX_Command(request.command_type(), session, mode) {
        request.skip_header();
        // The first body word comes back as the return code, so a request {204, 12, 5} that ran
        // answers 5.
        returnCode = request.read_integer();
        // Counted last: if reading the request throws, ~Probe does not run and the count stays
        // right.
        ++live;
    }
    ~Probe() override { --live; }
};
int Probe::live = 0;

struct SyncProbe : Probe {
    SyncProbe(DPLX_Command_String& r, DPLX_Session& s) : Probe(r, s, kSynchronous) {}
};
struct AsyncProbe : Probe {
    AsyncProbe(DPLX_Command_String& r, DPLX_Session& s) : Probe(r, s, kAsynchronous) {}
};
// Sets a message and writes a body with a string of its own.
struct BodyProbe : Probe {
    BodyProbe(DPLX_Command_String& r, DPLX_Session& s) : Probe(r, s, kSynchronous) {
        replyMessage.set_text(EncodedString("msg", EncodedString::kUTF8));
    }
    void writeReplyBody(DPLX_Command_String& reply) override {
        reply.write_integer(0xABCD);
        // The string is deferred: just its offset goes here, and its bytes follow the message,
        // which the base deferred earlier.
        reply.write_deferred_string(EncodedString("body", EncodedString::kUTF8), DPLX_Command_StringRO::kLength16);
    }
};
struct ThrowingProbe : Probe {
    ThrowingProbe(DPLX_Command_String& r, DPLX_Session& s) : Probe(r, s, kAsynchronous) {
        // Probe is complete by now, so the throw runs ~Probe and the base destructor, which take
        // back the live count and the reader's block.
        throw std::runtime_error("probe failed");
    }
};

// Fails through setError with message 3.
struct ErrorProbe : Probe {
    // setError replaces the return code that Probe read from the request with 1.
    ErrorProbe(DPLX_Command_String& r, DPLX_Session& s) : Probe(r, s, kSynchronous) { setError(3); }
};
// Throws while its reply is built.
struct FailingReplyProbe : Probe {
    FailingReplyProbe(DPLX_Command_String& r, DPLX_Session& s) : Probe(r, s, kSynchronous) {}
    void writeReplyBody(DPLX_Command_String&) override { throw std::runtime_error("body failed"); }
};

// The last two arguments are flags and mode. The definitions need static lifetime because the
// command table keeps their addresses.
const DPLX_Command::DefineRequest<SyncProbe> syncProbe("SyncProbe", 13, 0xFFFFFFFFu, 0);
const DPLX_Command::DefineRequest<AsyncProbe> asyncProbe("AsyncProbe", 2, 0xFFFFFFFFu, 1);
const DPLX_Command::DefineRequest<AsyncProbe> asyncProbe25("AsyncProbe", 25, 0xFFFFFFFFu, 1);
const DPLX_Command::DefineRequest<SyncProbe> haltProbe("HaltProbe", 204, 0u, 0);
const DPLX_Command::DefineRequest<BodyProbe> bodyProbe("BodyProbe", 3, 0xFFFFFFFFu, 0);
const DPLX_Command::DefineRequest<ThrowingProbe> throwingProbe("ThrowingProbe", 30, 0xFFFFFFFFu, 1);
const DPLX_Command::DefineRequest<ErrorProbe> errorProbe("ErrorProbe", 4, 0xFFFFFFFFu, 0);
const DPLX_Command::DefineRequest<FailingReplyProbe> failingReplyProbe("FailingReplyProbe", 5, 0xFFFFFFFFu, 0);
// Like the console command: its definition says synchronous, the command
// it makes is asynchronous.
const DPLX_Command::DefineRequest<AsyncProbe> consoleProbe("ConsoleProbe", 44, kLevels309AndAbove, 0u, 0);

struct Plugged : harness::Engine {
    // Puts the probes in place of the table's commands at their codes; the other codes keep their
    // own definitions.
    explicit Plugged(unsigned level) : harness::Engine(level) {
        processor.commandTable[13] = &syncProbe;
        processor.commandTable[2] = &asyncProbe;
        processor.commandTable[25] = &asyncProbe25;
        processor.commandTable[204] = &haltProbe;
        processor.commandTable[3] = &bodyProbe;
        processor.commandTable[30] = &throwingProbe;
        processor.commandTable[4] = &errorProbe;
        processor.commandTable[5] = &failingReplyProbe;
        processor.commandTable[44] = &consoleProbe;
    }
};

Bytes changedInfo(unsigned type, const std::string& item) {
    // One item needs no offset table, so it starts at 20 and the length is 20 plus its size.
    Bytes b = words({0, type, unsigned(20 + item.size()), 1, 1});
    b.insert(b.end(), item.begin(), item.end());
    return b;
}

TEST(ReplyHeader, MessageComesBeforeTheBodysOwnPayloads) {
    Plugged engine(308);
    const std::vector<Bytes> frames = engine.send(words({3, 12, 7}));
    ASSERT_EQ(1u, frames.size());
    // The fixed part is 24 + 8 = 32 bytes, so the message is at 32; it takes 2 + 3 bytes, which
    // puts the body string at 37 and the end at 37 + 2 + 4 = 43.
    const Bytes golden = concat(concat(words({3, 7, 0, 32, 0, 43, 0xABCD, 37}), text16("msg")), text16("body"));
    EXPECT_EQ(golden, frames[0]);
}

struct ModeCase {
    unsigned level;
    Bytes word16;
};

class ReplyHeaderMode : public ::testing::TestWithParam<ModeCase> {};

TEST_P(ReplyHeaderMode, WordAt16DependsOnTheLevel) {
    Plugged engine(GetParam().level);
    const std::vector<Bytes> frames = engine.send(words({13, 12, 0}));
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(Bytes(frames[0].begin() + 16, frames[0].begin() + 20), GetParam().word16);
    EXPECT_EQ(24u, word(frames[0], 20));
}

// The bytes agree on both sides of 308 for different reasons: above it they are mode byte 0 and
// three fill bytes, up to it and while unset a zero word.
INSTANTIATE_TEST_SUITE_P(Levels, ReplyHeaderMode,
                         ::testing::Values(ModeCase{307, {0, 0, 0, 0}}, ModeCase{308, {0, 0, 0, 0}},
                                           ModeCase{309, {0, 0, 0, 0}}, ModeCase{kUnset, {0, 0, 0, 0}}));

TEST(ChangePackets, FollowTheReplyInFixedOrderInOneBlock) {
    Plugged engine(308);
    DPLX_Part part{"PART"};
    DPLX_Storage_Manager storage{"STOR"};
    DPLX_Breakpoint bp{"BKPT"};
    DPLX_DU du{"DU"};
    // Part and storage are added first, yet the breakpoint and DU packets are sent before them:
    // the order of adding does not count.
    engine.processor.addPartChange(&part);
    engine.processor.addStorageChange(&storage);
    engine.processor.addBreakpointChange(&bp);
    engine.processor.addPStateChange(&du);
    engine.processor.addLogLine(EncodedString("echo", EncodedString::kUTF8), 5, 0);
    engine.processor.addLogLine(EncodedString("", EncodedString::kUTF8), 5, 0);  // dropped
    engine.processor.addLogLine(EncodedString("x", EncodedString::kUTF8), 0, 0);  // dropped

    const std::vector<Bytes> frames = engine.send(words({13, 12, 0}));
    ASSERT_EQ(6u, frames.size());
    // The kinds of change are combined as flag bits; 0x40000000 is the breakpoint's and 0x4000 the
    // log line's, as later tests show one at a time.
    EXPECT_EQ(words({13, 0, 0xE0804000u, 0, 0, 24}), frames[0]);
    EXPECT_EQ(changedInfo(2, "BKPT"), frames[1]);
    EXPECT_EQ(changedInfo(3, "DU"), frames[2]);
    EXPECT_EQ(changedInfo(1, "PART"), frames[3]);
    EXPECT_EQ(changedInfo(9, "STOR"), frames[4]);
    // Nine bytes: two leading ones, ">> " and "echo". The item count of 1 shows that the two
    // dropped lines left nothing.
    EXPECT_EQ(changedInfo(13, std::string("\x01\x01>> echo", 9)), frames[5]);
    // Sent packets are emptied.
    EXPECT_EQ(0u, engine.processor.changeFlags());
    EXPECT_EQ(1u, engine.send(words({13, 12, 0})).size());
}

TEST(AsyncCommand, AtLevel308StaysPendingAndKeepsItsChangesForTheFinalReply) {
    Plugged engine(308);
    DPLX_Breakpoint bp{"BKPT"};
    EXPECT_TRUE(engine.send(words({2, 12, 0})).empty());
    ASSERT_NE(nullptr, engine.processor.pendingCommand());
    EXPECT_EQ(std::vector<int>{0}, doubles::sessionStates);
    // The pending command object stays alive, and with it the reader's block, until the final
    // reply.
    EXPECT_EQ(1, doubles::readerBlocks);

    engine.processor.addBreakpointChange(&bp);
    std::vector<Bytes> frames = engine.send(words({13, 12, 0}));  // runs, without the change
    ASSERT_EQ(1u, frames.size());
    // Flags 0 because replies sent meanwhile are cut to the asynchronous mask, which does not
    // cover breakpoints.
    EXPECT_EQ(0u, word(frames[0], 8));

    engine.processor.sendReply(0);  // the debuggee stopped
    frames = harness::takeFrames();
    ASSERT_EQ(2u, frames.size());
    // By now no command counts as pending, so changeMask gives the full mask and the held
    // breakpoint change goes out.
    EXPECT_EQ(words({2, 0, 0x40000000u, 0, 0, 24}), frames[0]);
    EXPECT_EQ(changedInfo(2, "BKPT"), frames[1]);
    EXPECT_EQ(nullptr, engine.processor.pendingCommand());
    EXPECT_EQ(0, doubles::readerBlocks);
}

TEST(AsyncCommand, AboveLevel308SendsAnInterimReplyAndAdmitsOnlyFlags0Commands) {
    Plugged engine(309);
    std::vector<Bytes> frames = engine.send(words({2, 12, 0}));
    ASSERT_EQ(1u, frames.size());
    // Mode byte 1 at offset 16 marks the reply as interim; the three bytes after it are fill.
    EXPECT_EQ(words({2, 0, 0, 0, 0x01000000u, 24}), frames[0]);
    EXPECT_TRUE(engine.processor.asyncPending());

    frames = engine.send(words({13, 12, 0}));  // flags 0xFFFFFFFF: Invalid
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(13u, word(frames[0], 0));
    EXPECT_EQ(0u, word(frames[0], 4));
    // Return code 0 is what the probe would have answered too; a message at 24 shows that Invalid
    // replied, as the probe has no message.
    EXPECT_EQ(24u, word(frames[0], 12));

    frames = engine.send(words({204, 12, 5}));  // flags 0: runs
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(words({204, 5, 0, 0, 0, 24}), frames[0]);

    engine.processor.sendReply(0);
    frames = harness::takeFrames();
    ASSERT_EQ(1u, frames.size());
    // The final reply differs from the interim one only in its mode byte, now 0.
    EXPECT_EQ(words({2, 0, 0, 0, 0, 24}), frames[0]);
    EXPECT_FALSE(engine.processor.asyncPending());
    EXPECT_EQ(0, doubles::readerBlocks);
}

TEST(AsyncCommand, ASecondAsynchronousCommandIsRefusedAndTheFirstKeepsItsReply) {
    Plugged engine(308);
    EXPECT_TRUE(engine.send(words({2, 12, 0})).empty());
    DPLX_Command* first = engine.processor.pendingCommand();
    const int liveBefore = Probe::live;

    std::vector<Bytes> frames = engine.send(words({25, 12, 0}));
    ASSERT_EQ(1u, frames.size());
    // Code 13 with the same flags runs at this level; 25 is refused because its definition says
    // asynchronous.
    EXPECT_EQ(invalidReply(25), frames[0]);
    EXPECT_EQ(first, engine.processor.pendingCommand());
    EXPECT_EQ(liveBefore, Probe::live);

    engine.processor.sendReply(0);
    frames = harness::takeFrames();
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(2u, word(frames[0], 0));
    EXPECT_EQ(0, Probe::live);
    EXPECT_EQ(0, doubles::readerBlocks);
}

TEST(AsyncCommand, ExceptionFromItsConstructorIsTracedAndNothingIsKept) {
    Plugged engine(308);
    doubles::TraceMark mark;
    EXPECT_TRUE(engine.send(words({30, 12, 0})).empty());
    EXPECT_NE(std::string::npos, mark.since().find("DPLX request dropped: probe failed")) << mark.since();
    // The exception leaves the constructor, so there is no object to become pending.
    EXPECT_EQ(nullptr, engine.processor.pendingCommand());
    EXPECT_EQ(0, doubles::readerBlocks);
    EXPECT_EQ(0, Probe::live);
    EXPECT_EQ(1u, engine.send(words({13, 12, 0})).size());
}

TEST(ReplyHeader, SetErrorRepliesWithReturnCode1AndTheCatalogText) {
    Plugged engine(308);
    const std::vector<Bytes> frames = engine.send(words({4, 12, 0}));
    ASSERT_EQ(1u, frames.size());
    const Bytes message = text16("Not available.");
    // Return code 1 stands although the request carried 0, and "Not available." makes the length
    // 24 + 2 + 14 = 40.
    EXPECT_EQ(concat(words({4, 1, 0, 24, 0, unsigned(24 + message.size())}), message), frames[0]);
    // setError puts the session in state 1; a synchronous command sets no state in its
    // constructor, so this is the single entry.
    EXPECT_EQ(std::vector<int>{1}, doubles::sessionStates);
}

TEST(ReplyHeader, ExceptionWhileTheReplyIsBuiltIsTracedAndNothingIsSent) {
    Plugged engine(308);
    DPLX_Breakpoint bp{"BKPT"};
    engine.processor.addBreakpointChange(&bp);
    doubles::TraceMark mark;
    EXPECT_TRUE(engine.send(words({5, 12, 0})).empty());
    EXPECT_NE(std::string::npos, mark.since().find("DPLX reply for command 5 abandoned: body failed")) << mark.since();
    EXPECT_EQ(nullptr, engine.processor.currentCommand());
    EXPECT_EQ(0, Probe::live);
    EXPECT_EQ(0, doubles::readerBlocks);
    // The changes wait for the next reply.
    EXPECT_EQ(2u, engine.send(words({13, 12, 0})).size());
}

TEST(AsyncCommand, OneThatBecameAsynchronousWhileAnotherIsPendingAnswersTheOtherFirst) {
    // The level is left unset: unsigned it admits code 44, which needs 309, and signed it is -1,
    // so no interim reply is sent.
    Plugged engine(kUnset);
    EXPECT_TRUE(engine.send(words({2, 12, 0})).empty());
    std::vector<Bytes> frames = engine.send(words({44, 12, 0}));
    ASSERT_EQ(1u, frames.size());
    // The processor holds one pending command, so the first gets its final reply before 44 takes
    // its place. Code 44 is not refused as 25 is because its definition says synchronous.
    EXPECT_EQ(words({2, 0, 0, 0, 0, 24}), frames[0]);
    ASSERT_NE(nullptr, engine.processor.pendingCommand());
    EXPECT_EQ(44, engine.processor.pendingCommand()->code);
    engine.processor.sendReply(0);
    frames = harness::takeFrames();
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(words({44, 0, 0, 0, 0, 24}), frames[0]);
    EXPECT_EQ(0, Probe::live);
    EXPECT_EQ(0, doubles::readerBlocks);
}

TEST(Halt, RepliesOnlyAbove308) {
    // Uses the table's own RemoteHalt, not the probe that Plugged puts at 204.
    harness::Engine engine;
    const struct {
        unsigned level;
        bool replies;
    } cases[] = {{kUnset, false}, {305, false}, {307, false}, {308, false}, {309, true}};
    for (const auto& c : cases) {
        protocolLevel = c.level;
        doubles::TraceMark mark;
        const std::vector<Bytes> frames = engine.send(words({204, 8}));
        EXPECT_EQ(c.replies ? 1u : 0u, frames.size()) << c.level;
        // The text names 308 whichever level is in force.
        EXPECT_EQ(!c.replies, mark.since().find("RemoteHalt does not reply at DPLX 308\n") != std::string::npos)
            << c.level;
        EXPECT_EQ(0, doubles::readerBlocks);
    }
}

TEST(ChangeNotification, LogLinesUnderTheMaskAreSentAtOnceAbove308) {
    Plugged engine(309);
    engine.processor.setAsyncChangeMask(0xFFFFFFFFu);
    // Of all the bits asked for, only the log line's is kept.
    EXPECT_EQ(0x4000u, engine.processor.asyncMask());
    engine.send(words({2, 12, 0}));  // pending, interim reply sent

    DPLX_Breakpoint bp{"BKPT"};
    engine.processor.addBreakpointChange(&bp);  // not under the mask
    // The breakpoint change is held, since notifications go out for changes under the mask.
    EXPECT_TRUE(harness::takeFrames().empty());

    engine.processor.addLogLine(EncodedString("out", EncodedString::kUTF8), 2, 0);
    const std::vector<Bytes> frames = harness::takeFrames();
    ASSERT_EQ(2u, frames.size());
    // Mode byte 2 marks a notification, and the flags name just the log line although a breakpoint
    // change is waiting too.
    EXPECT_EQ(words({76, 0, 0x4000u, 0, 0x02000000u, 24}), frames[0]);
    // The length 5 is given because the zero byte would otherwise end the literal.
    EXPECT_EQ(changedInfo(13, std::string("\x02\x00out", 5)), frames[1]);

    engine.processor.sendReply(0);
    const std::vector<Bytes> final = harness::takeFrames();
    ASSERT_EQ(2u, final.size());
    // The log line's bit is gone because its packet was emptied by the notification; the
    // breakpoint's is what remains.
    EXPECT_EQ(0x40000000u, word(final[0], 8));
    EXPECT_EQ(0, doubles::readerBlocks);
}

TEST(AllowedCommands, AreThoseWhoseFlagsFitTheMask) {
    harness::Engine engine;
    const List<unsigned> allowed = engine.processor.allowedCommands();
    // The same four codes that the command table test lists with flags 0, in ascending order.
    EXPECT_EQ((std::vector<unsigned>{44, 67, 75, 204}), std::vector<unsigned>(allowed.begin(), allowed.end()));
}

}  // namespace
