// The process details and process list replies, the exception filter and
// program input requests, checked byte for byte against layouts written
// here: the column table, the rows with and without their offset table,
// the count rule of the filter, and input with and without a relay.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/tests/usl_doubles.h"
#include "engine/protocol/command_processor.h"
#include "engine/protocol/tests/level_guard.h"
#include "engine/requests/remote_exception_status_change.h"
#include "engine/requests/remote_process_list_get.h"
#include "engine/requests/remote_program_input.h"
#include "engine/requests/tests/reader_dispatcher.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_session.h"
#include "foundation/event.h"
#include "foundation/event_dispatcher.h"
#include "foundation/pseudo_terminal.h"

namespace {

// Big-endian layouts written by hand.
std::string be32(unsigned v) {
    // Each cast keeps the low eight bits, so 219 becomes 00 00 00 DB. The braces pick the
    // initializer-list constructor, which keeps zero bytes as ordinary characters.
    return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}
// Two length bytes, high one first, then the text with no terminator: "a" gives 00 01 61. The size
// must stay below 65536 or the length wraps.
std::string string16(const std::string& s) { return std::string{char(s.size() >> 8), char(s.size())} + s; }
std::string string32(const std::string& s) { return be32(unsigned(s.size())) + s; }

// The length is passed along because replies hold zero bytes, where a C string would end.
std::string bytesOf(const DPLX_Command_String& p) {
    return std::string(reinterpret_cast<const char*>(p.data()), p.length());
}

// The casts to unsigned char come before the widening; where char is signed, a byte such as DB
// would otherwise turn into FFFFFFDB. The caller makes sure that four bytes exist at this offset.
unsigned wordAt(const std::string& b, size_t at) {
    return unsigned((unsigned char)b[at]) << 24 | unsigned((unsigned char)b[at + 1]) << 16 |
           unsigned((unsigned char)b[at + 2]) << 8 | (unsigned char)b[at + 3];
}

// The word at 12 is an offset from the start of the reply, and 0 stands for no message. The result
// is the same empty string for a missing message and for one of length 0.
std::string messageOf(const std::string& reply) {
    const unsigned at = wordAt(reply, 12);
    if (at == 0) return "";
    const unsigned n = unsigned((unsigned char)reply[at]) << 8 | (unsigned char)reply[at + 1];
    return reply.substr(at + 2, n);
}

// The length word counts its own eight-byte header, and offsets inside a request count from the
// header too. The first body byte is therefore at offset 8.
std::unique_ptr<DPLX_Command_String> request(unsigned code, const std::string& body) {
    const std::string b = be32(code) + be32(unsigned(8 + body.size())) + body;
    return std::make_unique<DPLX_Command_String>(DPLX_Command_StringRO::REQUEST, unsigned(b.size()),
                                                 reinterpret_cast<const unsigned char*>(b.data()));
}

// Runs a command directly, without the command processor: the constructor reads the request, then
// buildReply gives the frame. In that frame the return code is at 4, the message offset at 12, the
// total length at 20 and the body at 24. The request is declared before the command so that it
// outlives it.
template <typename Command>
std::string reply(DPLX_Session& session, unsigned code, const std::string& body = "") {
    std::unique_ptr<DPLX_Command_String> r = request(code, body);
    Command command(*r, session);
    std::unique_ptr<DPLX_Command_String> out(command.buildReply());
    return bytesOf(*out);
}

// Events wait here; the tests that need them run them.
class QueueDispatcher : public CUL_Dispatcher {
public:
    ~QueueDispatcher() { purge(); }
    // The queue takes ownership: purge deletes what is left here, so a posted event has to come
    // from new.
    void post(CUL_Event& event) override { events.push_back(&event); }
    void purge() override {
        for (CUL_Event* e : events) delete e;
        events.clear();
    }
    // Callers are told that they already are on the dispatch thread, as the test has no separate
    // one.
    bool onDispatchThread() const override { return true; }
    std::deque<CUL_Event*> events;
};

TEST(ProcessDetails, ThreeLinuxColumnsWithTheirNamesBehind) {
    DPLX_Session session(true);
    const std::string got = reply<RemoteProcessDetailsGet>(session, 219);
    // Column count, then the offset of the column table: 24 header bytes plus these two words make
    // 32.
    std::string body = be32(3) + be32(32);
    // The names start behind three 16-byte entries, at 80.
    const unsigned namesAt = 32 + 3 * 16;
    const std::string names[] = {"ProcessID", "Executable", "ParentPID"};
    const unsigned align2[] = {2, 1, 2};
    unsigned nameAt = namesAt;
    std::string payload;
    for (unsigned i = 0; i < 3; ++i) {
        body += be32(i + 1) + be32(nameAt) + be32(0) + be32(align2[i]);
        payload += string16(names[i]);
        // A name takes its two length bytes plus its characters, so the three offsets are 80, 91
        // and 103.
        nameAt += 2 + unsigned(names[i].size());
    }
    // A shorter reply must stop the test here, because substr(24) throws when the string ends
    // before that offset.
    ASSERT_GE(got.size(), 24u);
    EXPECT_EQ(be32(219) + be32(0), got.substr(0, 8));
    EXPECT_EQ(got.size(), wordAt(got, 20)) << "the length word";
    EXPECT_EQ(body + payload, got.substr(24));
}

struct ProcessListCase {
    const char* name;
    std::vector<usl_double::System::ProcessRow> rows;
};

TEST(ProcessList, RowsOfInlineTextsWithOffsetsFromTwoOn) {
    usl_double::System& system = usl_double::test_system();
    const std::vector<ProcessListCase> cases = {
        {"none", {}},
        {"one", {{"100", "1", "/bin/prog"}}},
        {"three", {{"100", "1", "/bin/prog"}, {"4711", "100", "/usr/bin/other"}, {"7", "0", "init"}}},
    };
    for (const ProcessListCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh session per case holds no list from the case before.
        DPLX_Session session(true);
        system.processRows = c.rows;
        // The scripted system is shared and its counter keeps running, so the check is on the
        // difference.
        const int calls = system.processListCalls;
        const std::string got = reply<RemoteProcessListGet>(session, 48);
        EXPECT_EQ(calls + 1, system.processListCalls) << "the list is read again";
        const unsigned n = unsigned(c.rows.size());
        std::string body = be32(n) + be32(3);
        std::vector<std::string> rows;
        // The program comes second in a reply row and the parent last, unlike the order in the
        // case table above.
        for (const auto& row : c.rows) rows.push_back(string16(row.pid) + string16(row.program) + string16(row.parentPid));
        if (n >= 2) {
            // Offsets count from the start of the frame: header, two words, then one word per row.
            // With three rows the table ends at 44, and rows of 19 and 27 bytes put the offsets at
            // 44, 63 and 90. A single row has no table and follows the two words directly.
            unsigned at = 24 + 8 + 4 * n;
            for (const std::string& row : rows) {
                body += be32(at);
                at += unsigned(row.size());
            }
        }
        for (const std::string& row : rows) body += row;
        // Compared over the length of the expected body, since the reply to an empty list goes on
        // with its message text. The exact size is checked below for lists with rows.
        EXPECT_EQ(body, got.substr(24, body.size()));
        if (n == 0) {
            EXPECT_EQ("Communication error. Check the environment variables.", messageOf(got));
            EXPECT_EQ(0u, wordAt(got, 4)) << "the return code stays 0";
        } else {
            EXPECT_EQ(body.size() + 24, got.size());
            EXPECT_EQ("", messageOf(got));
        }
        EXPECT_EQ(n, session.processList(false).count()) << "the session keeps the list";
    }
    // Kept as it is until a refresh.
    DPLX_Session session(true);
    system.processRows = {{"1", "0", "a"}};
    const int calls = system.processListCalls;
    // The first call reads the list because the session has none yet; the second is answered from
    // what it kept, so the counter rises by one for both.
    EXPECT_EQ(1u, session.processList(false).count());
    EXPECT_EQ(1u, session.processList(false).count());
    EXPECT_EQ(calls + 1, system.processListCalls);
    system.processRows = {{"1", "0", "a"}, {"2", "0", "b"}};
    EXPECT_EQ(2u, session.processList(true).count());
    // The scripted system outlives this test, and rows left in it would show up in later ones.
    system.processRows.clear();
}

TEST(ProcessList, ColumnKinds) {
    DSL_Process_ID process(EncodedString("255", EncodedString::kUTF8), EncodedString("4096", EncodedString::kUTF8),
                           FileName(EncodedString("/bin/prog", EncodedString::kUTF8)));
    const EncodedString same("255", EncodedString::kUTF8), other("25", EncodedString::kUTF8);
    // Kinds 0 and 5 give the process id as it stands, 1 and 6 in hexadecimal: 255 becomes FF.
    // Kinds 3 and 4 do the same for the parent, 4096 and 1000. Kind 8 marks the debugged process
    // with ">" when the ids are equal, and gives a blank for a different id or a null pointer.
    // Kinds 9 and 40 are refused.
    const struct {
        int kind;
        const EncodedString* debugged;
        bool hasText;
        const char* text;
    } cases[] = {{0, nullptr, true, "255"}, {5, nullptr, true, "255"},    {1, nullptr, true, "FF"},
                 {6, nullptr, true, "FF"},  {2, nullptr, true, "/bin/prog"}, {3, nullptr, true, "4096"},
                 {4, nullptr, true, "1000"}, {7, nullptr, true, ""},       {8, nullptr, true, " "},
                 {8, &same, true, ">"},     {8, &other, true, " "},       {9, nullptr, false, ""},
                 {40, nullptr, false, ""}};
    for (const auto& c : cases) {
        EncodedString text;
        EXPECT_EQ(c.hasText, RemoteProcessListGet::columnText(c.kind, process, c.debugged, text)) << c.kind;
        if (c.hasText) EXPECT_EQ(c.text, std::string(static_cast<const char*>(text), text.length())) << c.kind;
    }
}

// The engine's exceptions: the scripted operating system's three traps.
struct ScriptedExceptions {
    // The engine is one shared instance, so its lists are emptied before they are built; what an
    // earlier test left would change the count.
    ScriptedExceptions() {
        engine->exceptions.removeAll();
        engine->exceptionStops.removeAll();
        engine->buildExceptionList();
    }
    ~ScriptedExceptions() {
        engine->exceptions.removeAll();
        engine->exceptionStops.removeAll();
    }
    // Set by its initializer before the constructor body runs, which already uses it.
    DPLX_Engine* engine = DPLX_Engine::instance();
};

TEST(ExceptionStatusChange, OnlyTheEnginesCountIsTaken) {
    ScriptedExceptions list;
    // The request bodies below are written for three exceptions, so another count ends the test.
    ASSERT_EQ(3u, list.engine->exceptions.count());
    DPLX_Session session(true);
    // The count, then one word per exception. The 7 shows that a word is stored as sent and not
    // reduced to 0 or 1.
    std::string got = reply<RemoteExceptionStatusChange>(session, 213, be32(3) + be32(1) + be32(0) + be32(7));
    EXPECT_EQ(0u, wordAt(got, 4));
    EXPECT_EQ(24u, got.size()) << "no reply body";
    ASSERT_EQ(3u, session.exceptionFilters().count());
    EXPECT_EQ(1u, session.exceptionFilters()[0]);
    EXPECT_EQ(0u, session.exceptionFilters()[1]);
    EXPECT_EQ(7u, session.exceptionFilters()[2]);
    // Each body carries as many words as its count says, so the refusal comes from the count
    // differing from the engine's 3 and not from missing data.
    for (const std::string& body : {be32(2) + be32(0) + be32(0), be32(0), be32(4) + be32(0) + be32(0) + be32(0) + be32(0)}) {
        got = reply<RemoteExceptionStatusChange>(session, 213, body);
        EXPECT_EQ(1u, wordAt(got, 4)) << body.size();
        EXPECT_EQ("", messageOf(got));
        EXPECT_EQ(1u, session.exceptionFilters()[0]) << "unchanged";
        EXPECT_EQ(3u, session.exceptionFilters().count());
    }
    // Count 0 is taken when the engine offers none.
    list.engine->exceptions.removeAll();
    got = reply<RemoteExceptionStatusChange>(session, 213, be32(0));
    EXPECT_EQ(0u, wordAt(got, 4));
    EXPECT_EQ(0u, session.exceptionFilters().count());
    // Words missing behind a right count: the reader's bad buffer.
    list.engine->buildExceptionList();
    // The count matches but two of the three words are absent. The throw comes from the
    // constructor, before a reply could be built.
    std::unique_ptr<DPLX_Command_String> cut = request(213, be32(3) + be32(1));
    EXPECT_ANY_THROW(RemoteExceptionStatusChange(*cut, session));
}

// A zero word, then the text offset 16, which is the eight-byte header plus these two words. The
// text has a four-byte length here, not the two-byte one of the replies.
std::string inputBody(const std::string& text) { return be32(0) + be32(16) + string32(text); }

TEST(ProgramInput, WithoutARelayTheProgramIsNotAcceptingInput) {
    DPLX_Session session(true);
    session.setState(0);
    const std::string got = reply<RemoteProgramInput>(session, 67, inputBody("hello\n"));
    EXPECT_EQ(1u, wordAt(got, 4));
    EXPECT_EQ("The program is not accepting input", messageOf(got));
    EXPECT_EQ(0, session.state()) << "the session state stays";
    EXPECT_EQ(nullptr, session.stdioRelay()) << "no relay is made for it";
}

TEST(ProgramInput, WithARelayTheBytesReachTheDebuggee) {
    LevelGuard level(309);
    // Declared ahead of both sessions that use it, so it is destroyed after them.
    QueueDispatcher dispatcher;
    StdioPipes* console = UNIXStdioPipes::instance();
    // The read end of the program's standard input: the test plays the debuggee and reads what the
    // relay wrote.
    const int debuggeeInput = console->childReadHandle(StdioPipes::kStdInput);
    {
        DPLX_Session session(true);
        session.setReplyDispatcher(&dispatcher);
        // The relay has to be running before input is sent; the same request is refused once it is
        // stopped.
        session.debuggeeStdio()->start();
        std::string got = reply<RemoteProgramInput>(session, 67, inputBody("hello world\r\n"));
        EXPECT_EQ(0u, wordAt(got, 4));
        EXPECT_EQ("", messageOf(got));
        // 300 does not fit in one byte, so the length needs its second-lowest byte as well: 00 00
        // 01 2C.
        got = reply<RemoteProgramInput>(session, 67, inputBody(std::string(300, 'z')));
        EXPECT_EQ(0u, wordAt(got, 4));
        const std::string expected = "hello world\r\n" + std::string(300, 'z');
        std::string arrived;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // A pipe may hand over the 313 bytes in pieces, so reading goes on until they are
        // complete. The deadline turns lost input into a failed comparison instead of a hang.
        while (arrived.size() < expected.size() && std::chrono::steady_clock::now() < end) {
            pollfd p{debuggeeInput, POLLIN, 100};
            // Read is called after poll reports the pipe, as it could block on an empty one. The
            // 100 ms limit lets the loop look at the deadline again.
            if (::poll(&p, 1, 100) != 1) continue;
            char buffer[512];
            const ssize_t n = ::read(debuggeeInput, buffer, sizeof buffer);
            if (n > 0) arrived.append(buffer, size_t(n));
        }
        EXPECT_EQ(expected, arrived);
        session.debuggeeStdio()->stop();
        got = reply<RemoteProgramInput>(session, 67, inputBody("late\n"));
        EXPECT_EQ(1u, wordAt(got, 4)) << "a stopped relay refuses input";
        EXPECT_EQ("The program is not accepting input", messageOf(got));
        session.commandProcessor().resetChangePackets();
    }
    // A bad text offset is the reader's bad buffer.
    DPLX_Session session(true);
    session.setReplyDispatcher(&dispatcher);
    session.debuggeeStdio();
    // The whole request is 16 bytes long, so offset 400 lies far behind its end.
    std::unique_ptr<DPLX_Command_String> bad = request(67, be32(0) + be32(400));
    EXPECT_ANY_THROW(RemoteProgramInput(*bad, session));
}

}  // namespace
