// The execute, start, prepare, attach and detach requests over the scripted operating
// system: their replies read back byte for byte by a reader written here,
// answered at once when nothing runs and after the stop when it ran.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/language/tests/usl_doubles.h"
#include "engine/protocol/command_processor.h"
#include "engine/protocol/tests/level_guard.h"
#include "engine/protocol/tests/reply_frames.h"
#include "engine/requests/remote_execute.h"
#include "engine/requests/remote_prepare_pgm.h"
#include "engine/requests/remote_process_attach.h"
#include "engine/requests/remote_process_detach.h"
#include "engine/requests/remote_start_pgm.h"
#include "engine/requests/tests/reader_dispatcher.h"
#include "engine/session/tests/session_rig.h"
#include "engine/session/dplx_execute.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/session/dplx_thread_manager.h"
#include "engine/session/tests/recording_dispatcher.h"
#include "testing/test_support.h"

using testing_support::es;

namespace {

using session_tests::be16;
using session_tests::be32;
using session_tests::executeBody;
using session_tests::request;
using session_tests::Rig;
using session_tests::Wire;

// A reply read back: header words, the body, and its 2-byte-length strings.
struct Reply {
    // Copies by pointer and length, so zero bytes inside the reply survive. The copy also lets a
    // test pass a temporary: the unique_ptr around buildReply() frees the command string at the
    // end of that statement, and the checks that follow read only this object's own bytes.
    explicit Reply(const DPLX_Command_String& p)
        : bytes(reinterpret_cast<const char*>(p.data()), p.length()) {}
    // Reads four bytes, high byte first, at an offset counted from the start of the reply, header
    // included. A failed EXPECT does not stop the test, so the second check returns 0 instead of
    // reading past the end.
    unsigned word(size_t at) const {
        EXPECT_LE(at + 4, bytes.size());
        if (at + 4 > bytes.size()) return 0;
        // The casts to unsigned char matter where char is signed: a byte such as 0xFF would
        // otherwise widen to a negative value and spoil the higher bytes.
        return unsigned((unsigned char)bytes[at]) << 24 | unsigned((unsigned char)bytes[at + 1]) << 16 |
               unsigned((unsigned char)bytes[at + 2]) << 8 | (unsigned char)bytes[at + 3];
    }
    // Follows an offset to a string stored as a two-byte length, high byte first, and then its
    // text. Offset 0 means that no string was sent and gives an empty result. If the length runs
    // past the end, the EXPECT records the failure and substr returns what is there.
    std::string stringAt(unsigned at) const {
        if (at == 0) return "";
        EXPECT_LE(at + 2, bytes.size());
        if (at + 2 > bytes.size()) return "<past the end>";
        const unsigned n = unsigned((unsigned char)bytes[at]) << 8 | (unsigned char)bytes[at + 1];
        EXPECT_LE(at + 2 + n, bytes.size());
        return bytes.substr(at + 2, n);
    }
    // The header words these tests read are the request code at 0, the return code at 4, the
    // change flags at 8, the message offset at 12 and the total length at 20.
    unsigned code() const { return word(0); }
    unsigned returnCode() const { return word(4); }
    std::string message() const { return stringAt(word(12)); }
    // The header takes 24 bytes. A reply of exactly that size gives an empty body; a shorter one
    // makes substr throw, which fails the test.
    std::string body() const { return bytes.substr(24); }
    std::string bytes;
};

// The execute reply body: unit, reason, the exception message's offset, the
// hits; then the reply message and the exception message behind it.
std::string executeReplyBody(unsigned unit, unsigned why, const std::string& message, const std::string& exception,
                             const std::vector<std::pair<unsigned, unsigned>>& hits) {
    // The fixed part is 14 bytes: unit 4, reason 2, exception offset 4 and hit count 4. Each hit
    // adds 8, so with two hits the strings begin at 24 + 14 + 16 = 54.
    const unsigned end = 24 + 14 + 8 * unsigned(hits.size());
    // The exception text lies behind the reply message, so its offset has to skip that message and
    // its two length bytes. With no hits and no message it is 38; a 34-byte message would move it
    // to 38 + 36 = 74. Without an exception the offset stays 0.
    const unsigned exceptionAt = exception.empty() ? 0 : end + (message.empty() ? 0 : 2 + unsigned(message.size()));
    std::string b = be32(unit) + be16(why) + be32(exceptionAt) + be32(unsigned(hits.size()));
    // A hit is its id in four bytes, its type in a single byte and three zero bytes. The
    // conversion to char keeps just the low byte of the type.
    for (const auto& h : hits) b += be32(h.first) + std::string{char(h.second), 0, 0, 0};
    if (!message.empty()) b += be16(unsigned(message.size())) + message;
    if (!exception.empty()) b += be16(unsigned(exception.size())) + exception;
    return b;
}

// The rig is not started, so the session has no process. State 1 after the constructor goes with a
// reply that can be built at once; in the tests below, state 0 marks a request that still waits
// for the debuggee.
TEST(Execute, WithoutAProcessAnswersAtOnceThatTheProgramHasRunToCompletion) {
    Rig rig;
    rig.session.setState(1);
    std::unique_ptr<DPLX_Command_String> r = request(2, executeBody(0, 5));
    RemoteExecute command(*r, rig.session);
    EXPECT_EQ(1, rig.session.state());
    Reply reply(*std::unique_ptr<DPLX_Command_String>(command.buildReply()));
    EXPECT_EQ(2u, reply.code());
    EXPECT_EQ(1u, reply.returnCode());
    EXPECT_EQ("The program has run to completion.", reply.message());
    // Word 20 has to equal the real length of the reply, here 24 + 14 + 2 + 34 = 74 bytes.
    EXPECT_EQ(reply.bytes.size(), reply.word(20));
    EXPECT_EQ(be32(0) + be16(0) + be32(0) + be32(0) + be16(34) + "The program has run to completion.", reply.body());
}

// A go-to or run-to whose part id names no part answers at once.
TEST(Execute, GoToAndRunToOfAnUnknownPartAnswerInvalidObject) {
    for (unsigned kind : {7u, 8u}) {
        SCOPED_TRACE(kind);
        Rig rig;
        rig.start();
        std::unique_ptr<DPLX_Command_String> r = request(2, executeBody(0, kind));
        RemoteExecute command(*r, rig.session);
        EXPECT_EQ(1, rig.session.state()) << "the reply goes at once";
        Reply reply(*std::unique_ptr<DPLX_Command_String>(command.buildReply()));
        EXPECT_EQ(5u, reply.returnCode());
        EXPECT_EQ("Invalid object.", reply.message());
        // An empty call list proves that the bad target was found before the debuggee was told to
        // run.
        EXPECT_TRUE(rig.debuggee.calls.empty());
    }
}

TEST(Execute, RefusedKindsAnswerAtOnceWith255AndTheRefusal) {
    // Two of these kinds are refused without any text. Their message offset must then be 0, which
    // stringAt turns into the empty string, and the body must end right after its 14 fixed bytes.
    const struct {
        unsigned kind;
        std::string message;
    } cases[] = {
        {9, ""},
        {0, ""},
        {6, "There is no exception to step or run."},
        {12, "The program has not forked; you cannot select a fork action."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        Rig rig;
        rig.start();
        std::unique_ptr<DPLX_Command_String> r = request(2, executeBody(0, c.kind));
        RemoteExecute command(*r, rig.session);
        EXPECT_EQ(1, rig.session.state()) << "the reply goes at once";
        // A null request object shows that the refusal happened before anything was set up to run.
        EXPECT_EQ(nullptr, command.executeRequest());
        EXPECT_EQ(0u, command.stopReason()) << "a process exists";
        Reply reply(*std::unique_ptr<DPLX_Command_String>(command.buildReply()));
        EXPECT_EQ(255u, reply.returnCode());
        EXPECT_EQ(c.message, reply.message());
        // A failed reply keeps the current unit and zeroes the rest.
        const std::string tail = c.message.empty() ? "" : be16(unsigned(c.message.size())) + c.message;
        EXPECT_EQ(be32(1) + be16(0) + be32(0) + be32(0) + tail, reply.body());
        EXPECT_TRUE(rig.debuggee.calls.empty());
    }
}

TEST(Execute, AFailingStepAnswersAtOnceWithItsReturnCodeMessage) {
    Rig rig;
    rig.start();
    // Unit 7 does not exist.
    std::unique_ptr<DPLX_Command_String> r = request(2, executeBody(7, 5));
    // Here the kind is valid and the unit is wrong, so the answer carries the failing step's own
    // return code, 314, and not the 255 of a refused kind. The body still names the current unit
    // 1, not the 7 that was asked for.
    RemoteExecute command(*r, rig.session);
    EXPECT_EQ(1, rig.session.state());
    Reply reply(*std::unique_ptr<DPLX_Command_String>(command.buildReply()));
    EXPECT_EQ(314u, reply.returnCode());
    EXPECT_EQ("Invalid thread ID.", reply.message());
    EXPECT_EQ(be32(1) + be16(0) + be32(0) + be32(0) + be16(18) + "Invalid thread ID.", reply.body());
}

TEST(Execute, AGoIsAnsweredAfterTheStopWithZeroOneOrTwoBreakpointsHit) {
    // Each row describes one stop: the hits to report, the text that comes with them, the reason
    // and the exception, and then the reply message expected from them.
    const struct {
        const char* name;
        std::vector<std::pair<unsigned, unsigned>> hits;  // id, type
        std::vector<std::string> hitMessages;
        unsigned short why;
        std::string exception;
        std::string message;
    } cases[] = {
        {"no hit", {}, {}, 0, "", ""},
        {"one hit", {{3, 0}}, {""}, 1, "", ""},
        {"two hits, the first message kept", {{9, 0x0105}, {4, 2}}, {"", "a == ", "b +"}, 1, "",
         "Stopped by a breakpoint with an invalid conditional expression. The expression is assumed to be "
         "TRUE.\n\na == "},
        {"exception", {}, {}, 5, "Segmentation fault", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.start();
        std::unique_ptr<DPLX_Command_String> r = request(2, executeBody(0, 5));
        RemoteExecute command(*r, rig.session);
        // State 0 shows that the constructor started the run and left the reply open. The two
        // checks below confirm that the debuggee got exactly one go and that no event was
        // dispatched early.
        EXPECT_EQ(0, rig.session.state()) << "pending while the debuggee runs";
        EXPECT_EQ(std::vector<std::string>{"go"}, rig.debuggee.calls);
        EXPECT_TRUE(rig.dispatcher.events.empty());
        for (size_t i = 0; i < c.hits.size(); ++i) {
            // The list is read one place ahead: hit i takes entry i + 1, and entry 0 is never
            // passed on. In the two-hit row the first hit gets "a == " and the second "b +", and
            // the reply is expected to carry the text of the first alone.
            const std::string text = i + 1 < c.hitMessages.size() ? c.hitMessages[i + 1] : "";
            CUL_Message message;
            // A hit without text passes a message that was never set, which must leave the reply
            // message empty.
            if (!text.empty()) message.set_text(es(text));
            command.addBreakpointHit(int(c.hits[i].first), int(c.hits[i].second), message);
        }
        // The reason and the exception text are read from the thread manager, so both have to be
        // in place before the reply is built.
        rig.manager().stopReason = c.why;
        if (!c.exception.empty()) rig.manager().setSecondMessageIfNone(CUL_Message(es(c.exception)));
        rig.debuggee.stopped();
        EXPECT_EQ(1, rig.session.state());
        // The stop must lead to exactly one reply, even when two breakpoints were hit.
        EXPECT_EQ(std::vector<int>{0}, rig.dispatcher.replies(rig.session));
        Reply reply(*std::unique_ptr<DPLX_Command_String>(command.buildReply()));
        EXPECT_EQ(0u, reply.returnCode());
        EXPECT_EQ(c.message, reply.message());
        EXPECT_EQ(reply.bytes.size(), reply.word(20));
        std::vector<std::pair<unsigned, unsigned>> wire;
        // The expected type is cut to its low byte, as on the wire: 0x0105 becomes 5, while 0 and
        // 2 stay as they are.
        for (const auto& h : c.hits) wire.push_back({h.first, h.second & 0xFF});
        EXPECT_EQ(executeReplyBody(1, c.why, c.message, c.exception, wire), reply.body());
        // The command keeps the hits after the reply has been built, so building it must not use
        // them up.
        EXPECT_EQ(c.hits.size(), command.breakpointsHit().count());
        EXPECT_EQ(c.why, command.stopReason());
    }
}

TEST(Execute, ARunThatEndsTheProgramAnswersDoneWithoutChangePackets) {
    Rig rig;
    rig.start();
    std::unique_ptr<DPLX_Command_String> r = request(2, executeBody(0, 5));
    RemoteExecute command(*r, rig.session);
    // Removing the process ends the pending run. From here the session has no process, so the
    // reply must be put together without one: its unit is 0 and its reason 3. The return code is
    // 0, unlike the 1 given when there was no process to begin with.
    rig.debuggee.removed(DSL_Process_Event_Handler::kEnded);
    EXPECT_EQ(nullptr, rig.session.process());
    // Adds one log line so that there is a change to offer; the flag check below then shows that
    // the log is the one kind of change announced.
    rig.session.commandProcessor().addLogLine(es("x"), 2, 1);
    Reply reply(*std::unique_ptr<DPLX_Command_String>(command.buildReply()));
    EXPECT_EQ(0u, reply.returnCode());
    EXPECT_EQ("The program has run to completion.", reply.message());
    // While no level is settled the log is offered: its line stays, every
    // other packet is emptied.
    EXPECT_EQ(Command_Processor::kLogChange, reply.word(8)) << "only the log";
    EXPECT_EQ(be32(0) + be16(3) + be32(0) + be32(0) + be16(34) + "The program has run to completion.",
              reply.body());
}

TEST(Execute, AnEndedProcessWithAnInterlockReasonAnswersDoneWithItsMessage) {
    Rig rig;
    rig.start();
    std::unique_ptr<DPLX_Command_String> r = request(2, executeBody(0, 5));
    RemoteExecute command(*r, rig.session);
    // The process is still present here and only flagged as ended. The interlock reason must
    // survive in the answer and select the message about the interlock in place of the usual
    // completion text.
    rig.manager().stopReason = DPLX_Thread_Manager::Why_ResourceInterlock;
    rig.manager().flags |= DPLX_Thread_Manager::kProcessEnded;
    EXPECT_EQ(3u, command.stopReason());
    Reply reply(*std::unique_ptr<DPLX_Command_String>(command.buildReply()));
    EXPECT_EQ("The program has been terminated due to a GX resource interlock.", reply.message());
    // The reason is two bytes at offset 28, behind the 24-byte header and the four-byte unit. A
    // word read there holds it in the upper half, so the shift drops the two bytes that belong to
    // the next field.
    EXPECT_EQ(3u, reply.word(24 + 4) >> 16);
}

TEST(Execute, ATruncatedRequestRaisesTheBufferError) {
    Rig rig;
    rig.start();
    // Keeps the first 17 bytes of the body. The constructor must throw while it reads the request,
    // before it has told the debuggee to go.
    std::unique_ptr<DPLX_Command_String> r = request(2, executeBody(0, 5).substr(0, 17));
    EXPECT_ANY_THROW(RemoteExecute(*r, rig.session));
    EXPECT_TRUE(rig.debuggee.calls.empty());
}

// The start reply has a shorter fixed part than the execute reply: unit 4, reason 2 and event
// offset 4, so 10 bytes and no hit count. Without a process it still names unit 1, where an
// execute reply sends 0.
TEST(Start, WithoutAProcessAnswersUnableToLoad) {
    Rig rig;
    std::unique_ptr<DPLX_Command_String> r = request(31, "");
    RemoteStartPgm command(*r, rig.session);
    EXPECT_EQ(1, rig.session.state());
    Reply reply(*std::unique_ptr<DPLX_Command_String>(command.buildReply()));
    EXPECT_EQ(31u, reply.code());
    EXPECT_EQ(1u, reply.returnCode());
    EXPECT_EQ("Unable to load program.", reply.message());
    EXPECT_EQ(be32(1) + be16(0) + be32(0) + be16(23) + "Unable to load program.", reply.body());
}

// With the program already at its stop, the constructor makes no call to the debuggee and leaves
// the session at state 1. The three reasons show that 1 alone is altered: 0 and 5 go out
// unchanged.
TEST(Start, AProgramAlreadyWhereItIsToStopAnswersAtOnceWithReason1SentAs0) {
    for (unsigned short why : {0, 1, 5}) {
        SCOPED_TRACE(why);
        Rig rig;
        rig.start();
        std::unique_ptr<DPLX_Command_String> r = request(31, "");
        RemoteStartPgm command(*r, rig.session);
        EXPECT_EQ(1, rig.session.state()) << "answered at once";
        EXPECT_TRUE(rig.debuggee.calls.empty());
        // The reason is set after the command was made, which works because the reply reads it
        // from the manager when it is built.
        rig.manager().stopReason = why;
        rig.manager().setSecondMessageIfNone(CUL_Message(es("event")));
        Reply reply(*std::unique_ptr<DPLX_Command_String>(command.buildReply()));
        EXPECT_EQ(0u, reply.returnCode());
        // The event text comes directly behind the 10 fixed bytes, so its offset is 24 + 10 = 34.
        EXPECT_EQ(be32(1) + be16(why == 1 ? 0 : why) + be32(24 + 10) + be16(5) + "event", reply.body());
    }
}

TEST(Start, AStartToAnotherEntryRunsAndEndingInStartUpAnswers162) {
    Rig rig;
    rig.start();
    // The flag has to be set before the command is made, because the constructor decides there
    // whether to run the program or answer at once.
    rig.manager().flags |= DPLX_Thread_Manager::kStartEntryElsewhere;
    std::unique_ptr<DPLX_Command_String> r = request(31, "");
    RemoteStartPgm command(*r, rig.session);
    EXPECT_EQ(-1, command.startStop);
    EXPECT_EQ(0, rig.session.state()) << "pending while the program runs";
    EXPECT_EQ(std::vector<std::string>{"go"}, rig.debuggee.calls);
    // The program ends before it reaches its stop. That counts as a failed start, with return code
    // 1, reason 11 and its own message, whereas the same event during an execute gives return code
    // 0 and reason 3.
    rig.debuggee.removed(DSL_Process_Event_Handler::kEnded);
    Reply reply(*std::unique_ptr<DPLX_Command_String>(command.buildReply()));
    EXPECT_EQ(1u, reply.returnCode());
    const std::string text = "The program has run to completion during startup.";
    EXPECT_EQ(text, reply.message());
    EXPECT_EQ(be32(1) + be16(11) + be32(0) + be16(unsigned(text.size())) + text, reply.body());
}

// The prepare request: program name, parameters, two words, the child
// names, four words, then the language byte and its reserved bytes.
std::string prepareRequest(const std::string& name, const std::string& children) {
    // String offsets count from the start of the request. Its header takes 8 bytes and the fixed
    // part 40: nine words, the language byte with one reserved byte, and two more reserved bytes.
    // The name therefore begins at 48.
    const unsigned head = 8 + 40;
    const unsigned nameAt = head;
    // The child names follow the program name and its length: for "prog" they would start at 48 +
    // 2 + 4 = 54. When there are none, the offset is sent as 0.
    const unsigned childrenAt = name.empty() ? 0 : nameAt + 2 + unsigned(name.size());
    std::string b = be32(nameAt) + be32(0) + be32(0) + be32(0) + be32(children.empty() ? 0 : childrenAt) +
                    be32(0) + be32(0) + be32(0) + be32(0) + std::string{2, 0} + be16(0);
    b += be16(unsigned(name.size())) + name;
    // The block of child names is added only when there are some, in step with the zero offset
    // above. The tests here pass none.
    if (!children.empty()) b += be16(unsigned(children.size())) + children;
    return b;
}

TEST(Prepare, AStartedProgramsReplyInThe307And308Layouts) {
    for (unsigned level : {307u, 308u}) {
        SCOPED_TRACE(level);
        LevelGuard guard(level);
        Rig rig;
        // The name of the first thread is the text the replies below show as the process id.
        rig.debuggee.add_thread(1).setName("4242");
        std::unique_ptr<DPLX_Command_String> r = request(30, prepareRequest("  /bin/sh  ", ""));
        // The constructor prints its notice about the console itself, so the capture has to
        // surround exactly that statement. Below level 308 the notice must appear; at 308 it must
        // not.
        testing::internal::CaptureStdout();
        RemotePreparePgm command(*r, rig.session);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ("/bin/sh", testing_support::str(command.programName)) << "blanks stripped at both ends";
        EXPECT_EQ(level < 308 ? RemotePreparePgm::kOwnConsole : RemotePreparePgm::kRelayedConsole,
                  command.launchOptions);
        EXPECT_EQ(level < 308, printed.find("cannot display debuggee I/O.") != std::string::npos) << printed;
        EXPECT_EQ(0, rig.session.state());
        // The load and the stop are separate events. The process exists after the first, but the
        // session stays at state 0 until the second, and the reply is built after both.
        rig.system.takeHandler().process_loaded(rig.debuggee);
        ASSERT_NE(nullptr, rig.session.process());
        rig.debuggee.stopped();
        EXPECT_EQ(1, rig.session.state());
        Reply reply(*std::unique_ptr<DPLX_Command_String>(command.buildReply()));
        EXPECT_EQ(30u, reply.code());
        EXPECT_EQ(0u, reply.returnCode());
        EXPECT_EQ(reply.bytes.size(), reply.word(20));
        // Twelve zero date bytes, no machine name, then the strings behind.
        const unsigned end = 24 + 12 + 16;
        // The strings start at 24 + 12 + 16 = 52. At 308 the program takes 9 bytes, so the id lies
        // at 61 and, 6 bytes later, the profile at 67. At 307 no id string is sent and the profile
        // moves up to 61.
        const std::string program = "/bin/sh", profile = "sh", pid = "4242";
        std::string body = std::string(12, '\0') + be32(0) + be32(end);
        std::string strings = be16(unsigned(program.size())) + program;
        if (level < 308) {
            // Below 308 the id travels as a number in the word itself.
            body += be32(4242);
        } else {
            // From 308 on the word holds the offset of the id's text. It must be computed before
            // that text is appended, since the offset is the length of the strings so far.
            body += be32(end + unsigned(strings.size()));
            strings += be16(unsigned(pid.size())) + pid;
        }
        body += be32(end + unsigned(strings.size()));
        strings += be16(unsigned(profile.size())) + profile;
        EXPECT_EQ(body + strings, reply.body());
    }
}

TEST(Prepare, AFailedLoadAnswers128WithTheLaunchersMessageOrTheProgramName) {
    LevelGuard guard(308);
    Rig rig;
    std::unique_ptr<DPLX_Command_String> r = request(30, prepareRequest("nowhere", ""));
    RemotePreparePgm command(*r, rig.session);
    // The launcher gives no message of its own, so the reply has to make one from the requested
    // program name.
    rig.session.launchFailed(1, CUL_Message());
    EXPECT_EQ(1, rig.session.state());
    Reply reply(*std::unique_ptr<DPLX_Command_String>(command.buildReply()));
    EXPECT_EQ(128u, reply.returnCode());
    EXPECT_EQ("Cannot load file nowhere.", reply.message());
    // Without a process: the request's name and its root, no process id;
    // the reply message comes first behind the body.
    const std::string message = "Cannot load file nowhere.";
    // The reply message takes 2 + 25 bytes ahead of the other strings, so the program is at 52 +
    // 27 = 79 and the profile 9 bytes on, at 88. The id offset is 0, as no process was created.
    const unsigned end = 24 + 12 + 16 + 2 + unsigned(message.size());
    EXPECT_EQ(std::string(12, '\0') + be32(0) + be32(end) + be32(0) + be32(end + 9) + be16(25) + message +
                  be16(7) + "nowhere" + be16(7) + "nowhere",
              reply.body());

    Rig ended;
    std::unique_ptr<DPLX_Command_String> r2 = request(30, prepareRequest("prog", ""));
    RemotePreparePgm second(*r2, ended.session);
    // A launch that fails with 3 instead of 1 gives another return code, 243, and the completion
    // text. A second rig keeps the first failure out of this check.
    ended.session.launchFailed(3, CUL_Message());
    Reply reply2(*std::unique_ptr<DPLX_Command_String>(second.buildReply()));
    EXPECT_EQ(243u, reply2.returnCode());
    EXPECT_EQ("The program has run to completion.", reply2.message());
}

TEST(Prepare, ATruncatedRequestRaisesTheBufferError) {
    Rig rig;
    const std::string whole = prepareRequest("prog", "");
    // Thirty bytes are less than the 40 of the fixed part. The null launcher below shows that
    // nothing is launched before the request has been read.
    std::unique_ptr<DPLX_Command_String> r = request(30, whole.substr(0, 30));
    EXPECT_ANY_THROW(RemotePreparePgm(*r, rig.session));
    EXPECT_EQ(nullptr, rig.session.launcher());
}

// The attach reply body with a process: zero date, the program, the id,
// the unit, the reason, the event message and the profile name.
std::string attachReplyBody(unsigned level, const std::string& event) {
    // The fixed part ends at 58. At 308 the program is at 58, the id at 67, the event "Trap" at 73
    // and the profile at 79; at 307 there is no id string, so the event moves to 67 and the
    // profile to 73.
    const unsigned end = 24 + 12 + 4 + 4 + 4 + 2 + 4 + 4;
    const std::string program = "/bin/sh", pid = "4242", profile = "sh";
    std::string strings = be16(unsigned(program.size())) + program;
    std::string body = std::string(12, '\0') + be32(end);
    if (level < 308) {
        body += be32(4242);
    } else {
        body += be32(end + unsigned(strings.size()));
        strings += be16(unsigned(pid.size())) + pid;
    }
    // Unit 1 and reason 5 are fixed here, so a test that compares with this body must set the
    // manager's stop reason to 5 first.
    body += be32(1) + be16(5);
    // Without an event the offset is 0 and the profile follows the earlier strings directly.
    body += be32(event.empty() ? 0 : end + unsigned(strings.size()));
    if (!event.empty()) strings += be16(unsigned(event.size())) + event;
    body += be32(end + unsigned(strings.size()));
    strings += be16(unsigned(profile.size())) + profile;
    return body + strings;
}

TEST(Attach, ByIdAt307And308AndByIndexAnsweredAfterTheStop) {
    const struct {
        unsigned code;
        unsigned level;
    } cases[] = {{46, 307}, {46, 308}, {49, 307}, {49, 308}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " at " + std::to_string(c.level));
        LevelGuard guard(c.level);
        Rig rig;
        rig.debuggee.add_thread(1).setName("4242");
        // Two rows, with the wanted process in second place, so that an index counted from the
        // wrong end or from 0 would not reach 4242.
        rig.system.processRows = {{"17", "1", "/bin/other"}, {"4242", "1", "/bin/sh"}};
        std::unique_ptr<DPLX_Command_String> r;
        if (c.code == 46) {
            // Id (or its text's offset), no path, a dropped word, no resume,
            // the language byte.
            const std::string id = c.level < 308 ? be32(4242) : be32(25);
            // The offset 25 is the 8-byte header, four words and the language byte: 8 + 16 + 1.
            // The text is sent at 307 too, where the id already stands in the first word as a
            // number.
            r = request(46, id + be32(0) + be32(0) + be32(0) + std::string{2} + be16(4) + "4242");
        } else {
            // The index counts from 1: 2 selects the second row, 4242. This request has one word
            // less than the one by id.
            r = request(49, be32(2) + be32(0) + be32(0) + std::string{2});
        }
        // The two classes are different types, so one branch must be cast to the shared base for
        // the conditional expression to have a type.
        std::unique_ptr<DPLX_Command> command(c.code == 46
                                                  ? static_cast<DPLX_Command*>(new RemoteProcessAttach(*r, rig.session))
                                                  : new RemoteProcessAttach2(*r, rig.session));
        EXPECT_EQ(0, rig.session.state());
        // The attach goes out from the constructor, before the process is loaded or stopped.
        EXPECT_EQ(4242, rig.system.attachedPid);
        rig.system.takeHandler().process_loaded(rig.debuggee);
        ASSERT_NE(nullptr, rig.session.process());
        rig.debuggee.stopped();
        EXPECT_EQ(1, rig.session.state());
        rig.manager().stopReason = 5;
        rig.manager().setSecondMessageIfNone(CUL_Message(es("Trap")));
        Reply reply(*std::unique_ptr<DPLX_Command_String>(command->buildReply()));
        EXPECT_EQ(c.code, reply.code());
        EXPECT_EQ(0u, reply.returnCode());
        EXPECT_EQ(reply.bytes.size(), reply.word(20));
        EXPECT_EQ(attachReplyBody(c.level, "Trap"), reply.body());
        rig.system.processRows.clear();
    }
}

TEST(Attach, AnIndexOutsideTheListOrAnUnreadablePathAnswersAtOnceWith128And192) {
    LevelGuard guard(308);
    const std::string message = "Unable to attach to the process. Check that the path information has been entered.";
    // With two rows, index 0 lies below the list and 3 above it. The other two rows use offsets
    // past the end of the request, 4000 for the id and 9000 for the path; the last has a readable
    // id, so the path alone causes the failure.
    const std::vector<std::pair<unsigned, std::string>> cases = {
        {49, be32(0) + be32(0) + be32(0) + std::string{2}},
        {49, be32(3) + be32(0) + be32(0) + std::string{2}},
        {46, be32(4000) + be32(0) + be32(0) + be32(0) + std::string{2}},
        {46, be32(25) + be32(9000) + be32(0) + be32(0) + std::string{2} + be16(4) + "4242"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        Rig rig;
        rig.system.processRows = {{"17", "1", "/bin/other"}, {"4242", "1", "/bin/sh"}};
        std::unique_ptr<DPLX_Command_String> r = request(c.first, c.second);
        std::unique_ptr<DPLX_Command> command(c.first == 46
                                                  ? static_cast<DPLX_Command*>(new RemoteProcessAttach(*r, rig.session))
                                                  : new RemoteProcessAttach2(*r, rig.session));
        EXPECT_EQ(1, rig.session.state());
        // The pid is still -1, so the bad request was turned down before any attach was tried.
        EXPECT_EQ(-1, rig.system.attachedPid) << "nothing attached";
        Reply reply(*std::unique_ptr<DPLX_Command_String>(command->buildReply()));
        EXPECT_EQ(128u, reply.returnCode());
        EXPECT_EQ(message, reply.message());
        // A failed attach sends its fixed part as zeros: 12 date bytes and the 22 bytes of the
        // remaining fields. The message follows at 24 + 34 = 58.
        EXPECT_EQ(std::string(12 + 22, '\0') + be16(unsigned(message.size())) + message, reply.body());
        rig.system.processRows.clear();
    }
}

TEST(Detach, AnAttachedProcessIsReleasedOrKilledAndAStartedOneRefused) {
    // For an attached process, disposition 2 terminates it, while 0, 1 and the unlisted value 7
    // detach. For a started program the disposition makes no difference: the request is refused
    // and the debuggee gets no call.
    const struct {
        bool attached;
        int disposition;
        std::string call;  // empty: refused with 146
    } cases[] = {
        {true, 0, "detach"}, {true, 1, "detach"}, {true, 2, "terminate"}, {true, 7, "detach"},
        {false, 0, ""},      {false, 1, ""},      {false, 2, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.attached) + " " + std::to_string(c.disposition));
        Rig rig;
        rig.debuggee.add_thread(1).setName("4242");
        rig.session.setState(0);
        if (c.attached) {
            // The last argument makes this launcher attach to a running process; the other branch
            // starts a program. Both then report the load in the same way, so how the process came
            // about is what separates the rows.
            rig.session.createLauncher(es("4242"), es(""), es(""), true);
            rig.system.takeHandler().process_loaded(rig.debuggee);
        } else {
            rig.session.prepareProgram(es("/bin/sh"), es(""), 0, es(""), 0);
            rig.system.takeHandler().process_loaded(rig.debuggee);
        }
        ASSERT_NE(nullptr, rig.session.process());
        rig.debuggee.stopped();
        // Forgets the calls made during setup, so the list below shows just what the detach
        // request caused.
        rig.debuggee.calls.clear();
        std::unique_ptr<DPLX_Command_String> r = request(47, be32(4242) + be32(unsigned(c.disposition)));
        RemoteProcessDetach command(*r, rig.session);
        Reply reply(*std::unique_ptr<DPLX_Command_String>(command.buildReply()));
        if (c.call.empty()) {
            EXPECT_TRUE(rig.debuggee.calls.empty());
            EXPECT_EQ(1, rig.session.state());
            EXPECT_EQ(1u, reply.returnCode());
            EXPECT_EQ("Detaching from the process is not supported", reply.message());
            // The refusal keeps the same six fixed bytes as the accepted request and adds the
            // 43-byte message behind them.
            EXPECT_EQ(be16(3) + be32(0) + be16(43) + "Detaching from the process is not supported", reply.body());
        } else {
            EXPECT_EQ(std::vector<std::string>{c.call}, rig.debuggee.calls);
            EXPECT_EQ(0, rig.session.state()) << "the reply waits for the process to go";
            EXPECT_EQ(0u, reply.returnCode());
            EXPECT_EQ(be16(3) + be32(0), reply.body()) << "six bytes";
        }
    }
}

// Reads a word as Reply::word does, but from a raw frame and without a bounds check. The caller
// must first make sure that the frame exists and has at least four bytes at the offset.
unsigned wordOf(const std::string& frame, size_t at) {
    return unsigned((unsigned char)frame[at]) << 24 | unsigned((unsigned char)frame[at + 1]) << 16 |
           unsigned((unsigned char)frame[at + 2]) << 8 | (unsigned char)frame[at + 3];
}

TEST(Halt, APendingRunIsAnsweredByTheStopThenTheProgramIsEndedOrReleased) {
    const struct {
        const char* name;
        bool attached;
        unsigned code;  // what ends it: terminate program, or detach
        std::string body;
        std::string call;
        DSL_Process_Event_Handler::Process_Remove_Reason reason;
        std::string replyBody;
    } cases[] = {
        {"started, terminated", false, 25, "", "terminate", DSL_Process_Event_Handler::kTerminated, ""},
        {"attached, terminated", true, 25, "", "terminate", DSL_Process_Event_Handler::kTerminated, ""},
        {"attached, detached", true, 47, be32(4242) + be32(0), "detach", DSL_Process_Event_Handler::kDetached,
         be16(3) + be32(0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LevelGuard guard(308);
        Rig rig;
        rig.start(c.attached);
        ASSERT_NE(nullptr, rig.session.process());
        // Sends requests through the whole command path instead of building a command directly, so
        // the frames returned are those a client would get.
        Wire wire(rig);

        // A go: pending, no reply while the debuggee runs.
        EXPECT_TRUE(wire.send(2, executeBody(0, 5)).empty());
        // Pending gives the code of the request still waiting for its answer, 2 for the go; it is
        // 0 once nothing waits.
        EXPECT_EQ(2, wire.pending());
        EXPECT_EQ(std::vector<std::string>{"go"}, rig.debuggee.calls);
        // Ending it now is refused; the go stays pending.
        std::vector<std::string> frames = wire.send(c.code, c.body);
        ASSERT_EQ(1u, frames.size());
        EXPECT_EQ(c.code, wordOf(frames[0], 0));
        // The refusal comes back with return code 0, so it can be told from an accepted request
        // only by what did not change: the go is still pending and the debuggee got no further
        // call.
        EXPECT_EQ(0u, wordOf(frames[0], 4));
        EXPECT_EQ(2, wire.pending());
        EXPECT_EQ(std::vector<std::string>{"go"}, rig.debuggee.calls);
        // The halt: no reply of its own at 308; the debuggee is asked to stop.
        EXPECT_TRUE(wire.send(204).empty());
        // The halt adds one call behind the go. It does not replace the go as the pending request,
        // so the stop will be answered under code 2.
        EXPECT_EQ((std::vector<std::string>{"go", "stop_for_command"}), rig.debuggee.calls);
        EXPECT_EQ(2, wire.pending());
        EXPECT_TRUE(wire.dispatch().empty()) << "nothing answered before the stop";
        // The stop answers the go.
        rig.debuggee.stopped();
        frames = wire.dispatch();
        // At least one frame is required before frames[0] is read; more may follow. ASSERT leaves
        // the test here, where EXPECT would go on to index an empty list.
        ASSERT_LE(1u, frames.size());
        EXPECT_EQ(2u, wordOf(frames[0], 0));
        EXPECT_EQ(0u, wordOf(frames[0], 4)) << "the go ended well";
        EXPECT_EQ(frames[0].size(), wordOf(frames[0], 20));
        // The reason is taken from the manager, so this checks that the reply passes on whatever
        // the manager holds, with no hits and no text.
        EXPECT_EQ(executeReplyBody(1, rig.manager().stopReason, "", "", {}), frames[0].substr(24));
        EXPECT_EQ(0, wire.pending());
        // Now the end is taken; it answers once the process has gone.
        rig.debuggee.calls.clear();
        // The same request that was refused during the run is now accepted, because the program is
        // stopped. No frame comes back yet, and the request becomes the pending one.
        EXPECT_TRUE(wire.send(c.code, c.body).empty());
        EXPECT_EQ(std::vector<std::string>{c.call}, rig.debuggee.calls);
        EXPECT_EQ(int(c.code), wire.pending());
        EXPECT_TRUE(wire.dispatch().empty());
        // The removal of the process, not the terminate or detach call, is what releases the
        // reply.
        rig.debuggee.removed(c.reason);
        EXPECT_EQ(nullptr, rig.session.process());
        frames = wire.dispatch();
        ASSERT_LE(1u, frames.size());
        EXPECT_EQ(c.code, wordOf(frames[0], 0));
        EXPECT_EQ(0u, wordOf(frames[0], 4));
        EXPECT_EQ(0u, wordOf(frames[0], 12)) << "no message";
        // A terminate reply is just the 24-byte header, for which substr(24) gives an empty
        // string. The detach reply adds its six fixed bytes.
        EXPECT_EQ(c.replyBody, frames[0].substr(24));
        EXPECT_EQ(0, wire.pending());
    }
}

}  // namespace
