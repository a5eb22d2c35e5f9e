// The initialization request: what it keeps of the user interface's
// settings, the encoding warning by level, and its reply field by field:
// platform, counts, view table, representation and language names, file
// names by level, payload order and the function customisation table
// behind it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/debuggee/special_trap.h"
#include "engine/language/tests/usl_doubles.h"
#include "engine/protocol/command_processor.h"
#include "engine/protocol/protocol_level.h"
#include "engine/protocol/tests/level_guard.h"
#include "engine/protocol/reply_header.h"
#include "engine/requests/remote_initialize_debug_engine.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_session.h"
#include "symbols/rdr_event_dispatcher.h"
#include "testing/test_support.h"

using testing_support::str;

namespace {

// The symbol reader's background reading, which a request holds back.
class ReaderDispatcher : public RDR_Event_Dispatcher {
public:
    void block_increment() override { ++blocks; }
    void block_decrement() override { --blocks; }
    int blocks = 0;
};

// A static inside the function is built on first use, so the dispatcher is ready even if
// instance() is called while other statics are still being set up.
ReaderDispatcher& reader() {
    static ReaderDispatcher dispatcher;
    return dispatcher;
}

}  // namespace

// The test program supplies the definition of this static member itself, so the engine code linked
// with it gets the counting dispatcher. It has to stand outside the unnamed namespace, because the
// class is a global one.
RDR_Event_Dispatcher* RDR_Event_Dispatcher::instance() { return &reader(); }

namespace {

// Overwrites four bytes in place, most significant first: 29 becomes 00 00 00 1D. The buffer must
// already reach to at + 4.
void put32(std::vector<unsigned char>& b, unsigned at, unsigned v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (24 - 8 * i));
}

// Writes the current end of the buffer into the offset field and then appends length and bytes
// there. The offset has to be taken before the append, or it would point behind the string.
void putString(std::vector<unsigned char>& b, unsigned offsetField, const std::string& s) {
    put32(b, offsetField, static_cast<unsigned>(b.size()));
    b.push_back(static_cast<unsigned char>(s.size() >> 8));
    b.push_back(static_cast<unsigned char>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

// The request: encoding, platform, language, prefix and search path.
std::unique_ptr<DPLX_Command_String> request(unsigned encoding, unsigned language, const std::string& prefix,
                                             const std::string& path) {
    // The fixed part is 35 bytes, ending with the path's offset field at 31. Strings follow from
    // 35: "en_US" takes 7 bytes, so the prefix is at 42. The offsets at 15 and 27 stay 0, as those
    // texts are not sent.
    std::vector<unsigned char> b(35, 0);
    put32(b, 0, 29);
    b[8] = static_cast<unsigned char>(encoding);
    // These two bytes are read back as the word 0x0102 in the first test.
    b[12] = 0x01;
    b[13] = 0x02;
    b[14] = static_cast<unsigned char>(language);
    putString(b, 19, "en_US");
    putString(b, 23, prefix);
    putString(b, 31, path);
    // The total length can be filled in only now, after the strings have made the buffer grow.
    put32(b, 4, static_cast<unsigned>(b.size()));
    return std::unique_ptr<DPLX_Command_String>(
        new DPLX_Command_String(DPLX_Command_StringRO::REQUEST, static_cast<unsigned>(b.size()), b.data()));
}

unsigned word(const DPLX_Command_String& r, unsigned at) { return static_cast<unsigned>(r.read_integer(at)); }
// The cast to unsigned short keeps a value with its top bit set from turning into a huge number
// through sign extension.
unsigned half(const DPLX_Command_String& r, unsigned at) {
    return static_cast<unsigned short>(r.read_short(at));
}
// Takes the position of an offset field, not the offset itself, and follows it. A zero offset
// reads as an empty string.
std::string stringAt(const DPLX_Command_String& r, unsigned offsetField) {
    const unsigned offset = word(r, offsetField);
    return offset == 0 ? std::string() : str(r.read_std_string(offset, DPLX_Command_StringRO::kLength16));
}

struct Reply {
    std::unique_ptr<DPLX_Command_String> packet;
};

// The request and the command are gone when this returns; the reply is owned by the result.
// Settings stay behind in the session passed in and in the engine, which is shared by all the
// tests.
Reply initialize(DPLX_Session& session, unsigned encoding, unsigned language = 1) {
    std::unique_ptr<DPLX_Command_String> req = request(encoding, language, "vxr", "/src:/more/src");
    RemoteInitializeDebugEngine command(*req, session);
    Reply r;
    r.packet.reset(command.buildReply());
    return r;
}

TEST(InitializeReply, FieldByFieldAtLevel308) {
    LevelGuard level(308);
    DPLX_Session session(true);
    Reply r = initialize(session, 0x40);
    const DPLX_Command_String& p = *r.packet;

    EXPECT_EQ(29u, word(p, 0));
    EXPECT_EQ(0u, word(p, 4));
    EXPECT_EQ(0u, word(p, 12)) << "no message";
    EXPECT_EQ(p.length(), word(p, DPLX_ReplyHeader::kLengthOffset));
    // Only the bit for the function customisation table is compared; other change bits may be set
    // as well.
    EXPECT_EQ(Command_Processor::kFCTChange, word(p, DPLX_ReplyHeader::kChangeFlagsOffset) & Command_Processor::kFCTChange);

    EXPECT_EQ(0u, word(p, 24));
    EXPECT_EQ(4u, half(p, 28));
    EXPECT_EQ(DPLX_Engine::instance()->platformSubtype(), p.data()[30]);
    EXPECT_EQ(10u, p.data()[31]);
    // The fields at 96 and 100 are zero at this level; at 307 they hold the offsets of the help
    // and information names.
    for (unsigned at : {32u, 36u, 40u, 44u, 48u, 64u, 68u, 88u, 92u, 96u, 100u}) EXPECT_EQ(0u, word(p, at)) << at;
    EXPECT_EQ(3u, half(p, 52));
    EXPECT_EQ(19u, half(p, 54));
    EXPECT_EQ(1u, word(p, 56)) << "the register language alone";
    EXPECT_EQ(3u, word(p, 60)) << "the scripted operating system's three traps";
    // The fixed part ends at 104, where the view table begins. Three views of 10 bytes reach to
    // 134, and one language entry of 8 bytes reaches to 142.
    EXPECT_EQ(104u, word(p, 72));
    EXPECT_EQ(142u, word(p, 84)) << "the exception table follows the language table";

    // View table: type 2, class, name, attributes, 0; 10 bytes each.
    const struct {
        unsigned viewClass;
        const char* name;
        unsigned attributes;
    } views[] = {{2, "Source", 0xC0}, {4, "Disassembly", 0x80}, {3, "Mixed", 0x80}};
    for (unsigned i = 0; i < 3; ++i) {
        const unsigned at = 104 + 10 * i;
        EXPECT_EQ(2u, half(p, at)) << i;
        EXPECT_EQ(views[i].viewClass, half(p, at + 2)) << i;
        EXPECT_EQ(views[i].name, stringAt(p, at + 4)) << i;
        EXPECT_EQ(views[i].attributes, p.data()[at + 8]) << i;
        EXPECT_EQ(0u, p.data()[at + 9]) << i;
    }

    // The language table follows the view table.
    EXPECT_EQ(134u, word(p, 80));
    EXPECT_EQ(128u, word(p, 134));
    EXPECT_EQ("Registers", stringAt(p, 138));

    // The representation names: one payload of 19 strings in number order.
    unsigned at = word(p, 76);
    ASSERT_NE(0u, at);
    std::vector<std::string> names;
    // The strings have no offsets of their own, so each is found by stepping over the one before:
    // 2 bytes of length plus its text.
    for (int n = 0; n < 19; ++n) {
        names.push_back(str(p.read_std_string(at, DPLX_Command_StringRO::kLength16)));
        at += 2 + static_cast<unsigned>(names.back().size());
    }
    EXPECT_EQ("Hexadecimal", names[0]);
    EXPECT_EQ("Floating point", names[7]);
    EXPECT_EQ("Pointer and dereferenced value", names[18]);
    // Payload order: representation names, then view names, then language names.
    EXPECT_LT(word(p, 76), word(p, 108));
    EXPECT_LT(word(p, 108), word(p, 138));

    // What the request keeps.
    EXPECT_EQ("/src:/more/src", str(session.searchPath));
    EXPECT_EQ(0x40, DPLX_Engine::instance()->frontEndEncoding);
    EXPECT_EQ(0x0102, DPLX_Engine::instance()->frontEndWord);
    // No packet is sent in these tests, so the changes that the request announced are cleared by
    // hand.
    session.commandProcessor().resetChangePackets();
}

// The exception table read as the user interface reads it: a count at 60,
// the table's offset at 84, per entry the stop word and a name.
struct ExceptionRow {
    unsigned stops;
    std::string name;
    bool operator==(const ExceptionRow& o) const { return stops == o.stops && name == o.name; }
};

// Each entry takes 8 bytes, a stop word and the offset of a name. Without entries the table's
// offset must be 0 and not point at an empty table.
std::vector<ExceptionRow> exceptionTable(const DPLX_Command_String& p) {
    std::vector<ExceptionRow> rows;
    const unsigned count = word(p, 60);
    const unsigned at = word(p, 84);
    if (count == 0) {
        EXPECT_EQ(0u, at);
        return rows;
    }
    for (unsigned i = 0; i < count; ++i) rows.push_back({word(p, at + 8 * i), stringAt(p, at + 8 * i + 4)});
    return rows;
}

// The returned trap is handed to the test system with addTrap. All of them carry the number 11, so
// the rows can be told apart only by name and stop word.
Special_Trap* trap(int defaultState, const char* name, const List<int>& states) {
    return new Special_Trap(defaultState, 11, CUL_Message(EncodedString(name, EncodedString::kUTF8)), 0, states,
                            Special_Trap::kSignalKind);
}

TEST(InitializeReply, ExceptionTableHoldsTheTrapsThatAllowAChoice) {
    LevelGuard level(308);
    usl_double::System& system = usl_double::test_system();
    system.addTrap(trap(2, "pass only", OperatingSystem::passOnlyStates()));
    system.addTrap(trap(5, "SIGSEGV (11) / User handler registered", OperatingSystem::allStates()));
    system.addTrap(trap(2, "SIGSEGV (11) / SIGIGN handler registered", OperatingSystem::allStates()));
    system.addTrap(trap(5, "SIGSEGV (11) / SIGDFL handler registered", OperatingSystem::stopOrPassStates()));
    // "pass only" is absent, since its states leave nothing to choose. The stop word follows the
    // default state: 1 and 5 give 1, and 2 gives 0.
    const std::vector<ExceptionRow> expected = {
        {1, ""}, {1, ""}, {1, ""},  // the scripted three: defaults 1, 5, 1
        {1, "SIGSEGV (11) / User handler registered"},
        {0, "SIGSEGV (11) / SIGIGN handler registered"},
        {1, "SIGSEGV (11) / SIGDFL handler registered"},
    };
    DPLX_Engine* engine = DPLX_Engine::instance();
    // The engine outlives each test and stop words pile up in it, so words left by earlier tests
    // would spoil the count at the end.
    engine->exceptionStops.removeAll();
    DPLX_Session session(true);
    // The second round on the same session tells rebuilding from appending: there are still 6
    // exceptions, but 12 stop words.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Reply r = initialize(session, 0x40);
        const DPLX_Command_String& p = *r.packet;
        EXPECT_EQ(expected, exceptionTable(p));
        EXPECT_EQ(expected.size(), engine->exceptions.count()) << "each initialize rebuilds the list";
        // The table follows the language table; the names are the last payload.
        EXPECT_EQ(word(p, 80) + 8, word(p, 84));
        // Row 3 is the first one with a name. It must lie behind the language name, and the name
        // of row 5 must end exactly where the packet ends.
        EXPECT_LT(word(p, 138), word(p, word(p, 84) + 8 * 3 + 4));
        EXPECT_EQ(p.length(), word(p, word(p, 84) + 8 * 5 + 4) + 2 + expected.back().name.size());
        session.commandProcessor().resetChangePackets();
    }
    EXPECT_EQ(2 * expected.size(), engine->exceptionStops.count()) << "stop words are appended";
    // The test system and the engine are shared, so the added traps and both lists are taken away
    // again for the tests that follow.
    system.dropTraps();
    engine->exceptions.removeAll();
    engine->exceptionStops.removeAll();
}

TEST(InitializeReply, FileNamesOnlyUpToLevel307) {
    LevelGuard level(307);
    DPLX_Session session(true);
    Reply r = initialize(session, 0x40);
    const std::string help = stringAt(*r.packet, 96);
    const std::string info = stringAt(*r.packet, 100);
    // The help name begins with the prefix from the request, here "vxr"; for the information name
    // only the extension is checked.
    EXPECT_EQ(0u, help.find("vxr")) << help;
    EXPECT_NE(std::string::npos, help.find(".hlp")) << help;
    EXPECT_NE(std::string::npos, info.find(".inf")) << info;
    // Help and information names follow the representation names and come
    // before the view names.
    EXPECT_LT(word(*r.packet, 76), word(*r.packet, 96));
    EXPECT_LT(word(*r.packet, 100), word(*r.packet, 108));
    session.commandProcessor().resetChangePackets();
}

struct EncodingCase {
    unsigned level;
    unsigned encoding;
    bool warned;
};

class EncodingWarning : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(EncodingWarning, OnlyExactlyUTF8IsAcceptedUpTo307) {
    const EncodingCase& c = GetParam();
    LevelGuard level(c.level);
    DPLX_Session session(true);
    Reply r = initialize(session, c.encoding);
    // An encoding that is not supported earns a warning message, not a failure: the return code is
    // 0 either way.
    EXPECT_EQ(0u, word(*r.packet, 4));
    EXPECT_EQ(c.warned ? "Warning: Backend does not support front end encoding" : "", stringAt(*r.packet, 12));
    if (c.warned) {
        EXPECT_LT(word(*r.packet, 12), word(*r.packet, 76)) << "the header message comes first";
    }
    // The encoding is kept even when it was warned about.
    EXPECT_EQ(static_cast<int>(c.encoding), DPLX_Engine::instance()->frontEndEncoding);
    session.commandProcessor().resetChangePackets();
}

// 0xC0 contains the bit 0x40 and is still warned about at 307, so the value is compared as a whole
// and not tested for one bit. 0x80 is warned about at 306 but accepted at 308.
INSTANTIATE_TEST_SUITE_P(Levels, EncodingWarning,
                         ::testing::Values(EncodingCase{306, 0x80, true}, EncodingCase{308, 0x80, false},
                                           EncodingCase{307, 0xC0, true}, EncodingCase{307, 0x40, false},
                                           EncodingCase{305, 0x00, true}));

TEST(InitializeRequest, DominantLanguageOnlyAtLevel305) {
    DPLX_Engine* engine = DPLX_Engine::instance();
    // The rows depend on their order. Language 9 turns the 2 of the row before into 0, and the
    // rows for 306 and 308 expect the 6 that the third row left in the shared engine, not their
    // own 4 and 1.
    const struct {
        unsigned level;
        unsigned language;
        int expected;
    } cases[] = {{305, 2, 2}, {305, 9, 0}, {305, 6, 6}, {306, 4, 6}, {308, 1, 6}};
    engine->setDominantLanguage(0);
    for (const auto& c : cases) {
        LevelGuard level(c.level);
        DPLX_Session session(true);
        initialize(session, 0x40, c.language);
        EXPECT_EQ(c.expected, engine->dominantLanguage) << c.level << " " << c.language;
        session.commandProcessor().resetChangePackets();
    }
    engine->setDominantLanguage(0);
}

// A text offset past the end of the request: the texts the request reads
// make it a bad buffer, the two it does not read are never looked at.
class InitializeTextOffsets : public ::testing::TestWithParam<std::pair<unsigned, bool>> {};

TEST_P(InitializeTextOffsets, BadOnlyWhereTheTextIsRead) {
    const unsigned field = GetParam().first;
    const bool bad = GetParam().second;
    LevelGuard level(308);
    DPLX_Session session(true);
    std::unique_ptr<DPLX_Command_String> good = request(0x40, 1, "vxr", "/src");
    std::vector<unsigned char> b(good->data(), good->data() + good->length());
    // Only the one offset is spoiled. The length word and the other texts stay correct, so a throw
    // can be blamed on this field alone.
    put32(b, field, static_cast<unsigned>(b.size()) + 100);
    DPLX_Command_String req(DPLX_Command_StringRO::REQUEST, static_cast<unsigned>(b.size()), b.data());
    if (bad) {
        // Constructing the command is enough to throw, because the texts are read there and not
        // when the reply is built.
        EXPECT_ANY_THROW(RemoteInitializeDebugEngine(req, session)) << field;
    } else {
        RemoteInitializeDebugEngine command(req, session);
        EXPECT_EQ("vxr", str(command.prefix)) << field;
        EXPECT_EQ("/src", str(session.searchPath)) << field;
    }
    session.commandProcessor().resetChangePackets();
}

// Code page, locale, prefix, arguments, search path.
INSTANTIATE_TEST_SUITE_P(Fields, InitializeTextOffsets,
                         ::testing::Values(std::make_pair(15u, false), std::make_pair(19u, true),
                                           std::make_pair(23u, true), std::make_pair(27u, false),
                                           std::make_pair(31u, true)));

TEST(InitializeRequest, TruncatedRequestIsABadBuffer) {
    LevelGuard level(308);
    DPLX_Session session(true);
    std::unique_ptr<DPLX_Command_String> full = request(0x40, 1, "vxr", "/src");
    // The full request is 53 bytes long. Cutting it at 20 leaves the encoding and the language
    // whole but only one byte of the locale's offset at 19, and nothing of the prefix or path. The
    // length word inside still says 53.
    DPLX_Command_String cut(DPLX_Command_StringRO::REQUEST, 20, full->data());
    EXPECT_ANY_THROW(RemoteInitializeDebugEngine(cut, session));
}

}  // namespace
