// The console command (code 44) over a session whose program is a scripted
// process: typed lines sent through the command processor, the requests the
// commands write read back by their layouts, the replies and log lines read
// by a reader written here.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/console/dplx_command_log_keywords.h"
#include "engine/console/dplx_remote_command_log.h"
#include "engine/console/tests/console_wire.h"
#include "engine/debuggee/special_trap.h"
#include "engine/protocol/command_definition.h"
#include "engine/protocol/command_processor.h"
#include "engine/protocol/command_table.h"
#include "engine/protocol/request_invalid.h"
#include "engine/protocol/tests/level_guard.h"
#include "engine/breakpoints/dplx_breakpoint.h"
#include "engine/breakpoints/dplx_breakpoint_manager.h"
#include "engine/breakpoints/dplx_breakpoint_request.h"
#include "engine/language/lcc_expression.h"
#include "engine/requests/remote_breakpoint_requests.h"
#include "engine/requests/remote_exception_status_change.h"
#include "engine/requests/remote_expression.h"
#include "engine/session/dplx_expression.h"
#include "engine/session/dplx_expression_manager.h"
#include "engine/requests/remote_execute.h"
#include "engine/requests/remote_process_detach.h"
#include "engine/requests/remote_program_input.h"
#include "engine/requests/engine_requests.h"
#include "engine/requests/tests/reader_dispatcher.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/tests/session_rig.h"
#include "foundation/debugger_settings.h"
#include "testing/test_support.h"

using testing_support::es;
using testing_support::str;

namespace {

using session_tests::Rig;
using session_tests::Wire;
using Log = DPLX_RemoteCommandLog;
using namespace console_tests;
// Ends the word list given to commandText, as in commandText(3, "stop", kEnd).
constexpr const char* kEnd = nullptr;

// The request a console command wrote, recorded before the real class reads it.
std::vector<std::string>& written() {
    // One list for the whole test program, so requests would pile up across tests. The Console
    // constructor and Console::type clear it; code that runs a command by another way must clear
    // it first.
    static std::vector<std::string> all;
    return all;
}
// Copies the whole request and hands the same object back, which lets it be called inside a base
// class initializer.
DPLX_Command_String& record(DPLX_Command_String& r) {
    written().emplace_back(reinterpret_cast<const char*>(r.data()), r.length());
    return r;
}
// Wraps a request class without changing how it runs. record is evaluated as the argument of T's
// constructor, so the bytes are stored before T reads them, even when T then refuses the request.
template <typename T>
struct Recorded : T {
    Recorded(DPLX_Command_String& r, DPLX_Session& s) : T(record(r), s) {}
};
// The second argument of each definition is the command code, and it is also the index at which
// the Console constructor enters the definition. The two must be changed together.
const DPLX_Command::DefineRequest<Recorded<RemoteExecute>> kExecute("RemoteExecute", 2, 0xFFFFFFFFu, 1);
const DPLX_Command::DefineRequest<Recorded<RemoteTerminatePgm>> kTerminate("RemoteTerminatePgm", 25, 0xFFFFFFFFu, 1);
// Freeze and thaw are recorded over Invalid, so the test of these two commands looks at the bytes
// written and not at a thread's state.
const DPLX_Command::DefineRequest<Recorded<Invalid>> kFreeze("RemoteThreadFreeze", 26, 0xFFFFFFFFu, 0);
const DPLX_Command::DefineRequest<Recorded<Invalid>> kThaw("RemoteThreadThaw", 27, 0xFFFFFFFFu, 0);
const DPLX_Command::DefineRequest<Recorded<RemoteProcessDetach>> kDetach("RemoteProcessDetach", 47, 0xFFFFFFFFu, 1);
const DPLX_Command::DefineRequest<Recorded<RemoteBreakpointLocation>> kLocation("RemoteBreakpointLocation", 1,
                                                                             0xFFFFFFFFu, 0);
const DPLX_Command::DefineRequest<Recorded<RemoteBreakpointEvent>> kEvent("RemoteBreakpointEvent", 35, 0xFFFFFFFFu, 0);
const DPLX_Command::DefineRequest<Recorded<RemoteBreakpointClear>> kClear("RemoteBreakpointClear", 32, 0xFFFFFFFFu, 0);
const DPLX_Command::DefineRequest<Recorded<RemoteBreakpointDisable>> kDisable("RemoteBreakpointDisable", 33,
                                                                           0xFFFFFFFFu, 0);
const DPLX_Command::DefineRequest<Recorded<RemoteBreakpointEnable>> kEnable("RemoteBreakpointEnable", 34, 0xFFFFFFFFu,
                                                                         0);
const DPLX_Command::DefineRequest<Recorded<RemoteExpression>> kMonitor("RemoteExpression", 3, 0xFFFFFFFFu, 0);
const DPLX_Command::DefineRequest<Recorded<RemoteExpressionDisable>> kMonitorOff("RemoteExpressionDisable", 4,
                                                                              0xFFFFFFFFu, 0);
const DPLX_Command::DefineRequest<Recorded<RemoteExpressionEnable>> kMonitorOn("RemoteExpressionEnable", 5,
                                                                            0xFFFFFFFFu, 0);
const DPLX_Command::DefineRequest<Recorded<RemoteExpressionFree>> kMonitorFree("RemoteExpressionFree", 6,
                                                                            0xFFFFFFFFu, 0);
// The one definition here with a level range of its own, kLevels309AndAbove, instead of all bits
// set.
const DPLX_Command::DefineRequest<Recorded<RemoteProgramInput>> kInput("RemoteProgramInput", 67, kLevels309AndAbove,
                                                                      0, 0);

// A started program, its session at no settled level, the recording
// definitions in the table and the exceptions the test names.
struct Console {
    // Replaces entries of the session's command table and the engine's exception lists. The table
    // gets pointers to the constants above, which outlive every Console.
    Console() : level(kProtocolLevelUnset), wire(rig) {
        Command_Processor& p = rig.session.commandProcessor();
        p.commandTable[2] = &kExecute;
        p.commandTable[25] = &kTerminate;
        p.commandTable[26] = &kFreeze;
        p.commandTable[27] = &kThaw;
        p.commandTable[47] = &kDetach;
        p.commandTable[67] = &kInput;
        p.commandTable[1] = &kLocation;
        p.commandTable[35] = &kEvent;
        p.commandTable[32] = &kClear;
        p.commandTable[33] = &kDisable;
        p.commandTable[34] = &kEnable;
        p.commandTable[3] = &kMonitor;
        p.commandTable[4] = &kMonitorOff;
        p.commandTable[5] = &kMonitorOn;
        p.commandTable[6] = &kMonitorFree;
        written().clear();
        DPLX_Engine* engine = DPLX_Engine::instance();
        // The engine object is reached through instance() and outlives this Console, so its lists
        // are kept aside here and put back by the destructor.
        savedExceptions = engine->exceptions;
        savedStops = engine->exceptionStops;
        engine->exceptions.removeAll();
        engine->exceptionStops.removeAll();
        // Gives the defaults 1, 0, 1: stop at SIGUSR1, not at SIGINT, stop at SIGSEGV. The filter
        // and echo tests count on this order and these values.
        for (unsigned i = 0; i < 3; ++i) {
            // The engine's list gets bare pointers; the trap objects stay owned by this Console.
            engine->exceptions.append(traps[i].get());
            engine->exceptionStops.append(i == 1 ? 0u : 1u);
        }
        Log::currentThread(rig.session, 0);
    }
    // The lists are restored in the destructor body, which runs before the members are destroyed,
    // so the engine isn't left with pointers to deleted traps.
    ~Console() {
        DPLX_Engine* engine = DPLX_Engine::instance();
        engine->exceptions = savedExceptions;
        engine->exceptionStops = savedStops;
        Log::currentThread(rig.session, 0);
    }
    // The frames of one typed line.
    std::vector<std::string> type(const std::string& line) {
        // After the call written() holds only the requests of this line. Tests that need them must
        // look before typing the next one.
        written().clear();
        return wire.send(Log::kCode, typed(line));
    }
    // The log lines of one typed line that is answered at once.
    std::vector<LogLine> lines(const std::string& line) {
        // Not meant for lines that stay pending: those return no frames, which counts as a failure
        // here. The frames are tested before frames[0] is read.
        const std::vector<std::string> frames = type(line);
        EXPECT_FALSE(frames.empty()) << line;
        if (!frames.empty()) {
            EXPECT_EQ(44u, Reply(frames[0]).code()) << line;
        }
        return logLines(frames);
    }
    // The log texts in the order they were sent, echoes included.
    std::vector<std::string> texts(const std::string& line) {
        std::vector<std::string> out;
        for (const LogLine& l : lines(line)) out.push_back(l.text);
        return out;
    }
    // The result and error lines alone, without the echoes.
    std::vector<std::string> results(const std::string& line) {
        std::vector<std::string> out;
        for (const LogLine& l : lines(line))
            if (!isEcho(l)) out.push_back(l.text);
        return out;
    }

    // The order of these members matters. The level guard is built before the session and
    // destroyed after it, and wire is constructed from rig, so rig must come first.
    LevelGuard level;
    Rig rig;
    Wire wire;
    // Index 1 is the trap that doesn't stop by default. The texts are what the exception commands
    // take as names, so a typed name must match one of them exactly.
    std::unique_ptr<Special_Trap> traps[3] = {
        std::make_unique<Special_Trap>(1, 0, CUL_Message(es("SIGUSR1 (10) / User handler registered")), 10,
                                       List<int>(), Special_Trap::kSignalKind),
        std::make_unique<Special_Trap>(2, 0, CUL_Message(es("SIGINT (2) / Default handler")), 2, List<int>(),
                                       Special_Trap::kSignalKind),
        std::make_unique<Special_Trap>(1, 0, CUL_Message(es("SIGSEGV (11) / Default handler")), 11, List<int>(),
                                       Special_Trap::kSignalKind),
    };
    List<Special_Trap*> savedExceptions;
    List<unsigned> savedStops;
};

// Builds the expected text from the message number, so the tests don't repeat the wording. With an
// insert, the list passed to set_inserts is closed by a null pointer; an empty insert sets none.
std::string message(int number, const std::string& insert = "") {
    CUL_Message m(number);
    const EncodedString i = es(insert);
    if (!insert.empty()) m.set_inserts(&i, static_cast<const EncodedString*>(nullptr));
    return str(m.text());
}

const std::string kRefused = "Command not accepted.";

TEST(ConsoleCommand, EmptyLinesRunNothingAndAnswerTheRemoteCallReason) {
    Console c;
    c.rig.start();
    // A line of nothing, of blanks, or of a comment alone leaves no token, so no command word is
    // looked up.
    for (const std::string line : {"", "    ", "# only a comment", "  #x"}) {
        SCOPED_TRACE(line);
        const std::vector<std::string> frames = c.type(line);
        // The reply is the only frame. A logged line would have added another.
        ASSERT_EQ(1u, frames.size()) << "no log packet";
        const Reply reply(frames[0]);
        EXPECT_EQ(0u, reply.returnCode());
        EXPECT_EQ(1u, reply.unit());
        // 17 is the reason a console line gets when it doesn't run the program; a "stop at" line
        // is answered with it too.
        EXPECT_EQ(17u, reply.why());
        EXPECT_EQ(0u, reply.messageAt());
        EXPECT_EQ(0u, reply.hits());
    }
}

// The syntax-error text: the line, blanks stripped, and a caret under the
// first token not read (one past the end when all were read).
std::string caret(const std::string& line, const std::string& under) {
    // For "echo maybe" and "maybe" the index is 5, so five dots and the caret are expected. With
    // an empty word the caret follows the last character.
    const size_t at = under.empty() ? line.size() : line.rfind(under);
    return "Syntax error.\n" + line + "\n" + std::string(at, '.') + "^";
}

TEST(ConsoleCommand, UnknownWordsAndSyntaxErrorsAreLoggedWithTheCaret) {
    Console c;
    c.rig.start();
    const struct {
        // Three outcomes are mixed: an unknown command word gives message 247 with that word, a
        // known command with bad arguments gives the caret text, and one that parses but can't be
        // carried out gives the refusal. "CONT" is unknown because command words are matched by
        // case.
        std::string line;
        std::vector<std::string> log;
    } cases[] = {
        {"bogus 1 2", {message(247, "bogus")}},
        {"CONT", {message(247, "CONT")}},
        {"  echo on off  ", {caret("echo on off", "off")}},
        {"echo maybe", {caret("echo maybe", "maybe")}},
        {"thread freeze x", {caret("thread freeze x", "x")}},
        {"thread 1 2", {caret("thread 1 2", "2")}},
        {"go", {caret("go", "")}},
        {"cont to", {caret("cont to", "")}},
        {"cont 0x10 more", {caret("cont 0x10 more", "more")}},
        {"step deep extra", {caret("step deep extra", "extra")}},
        {"step over now", {caret("step over now", "now")}},
        {"step over machine x", {caret("step over machine x", "machine")}},
        {"step sideways", {caret("step sideways", "sideways")}},
        {"exception stop SIGFOO", {caret("exception stop SIGFOO", "SIGFOO")}},
        {"exception stop", {caret("exception stop", "")}},
        {"exception", {caret("exception", "")}},
        {"exception go now", {caret("exception go now", "now")}},
        {"fork follow", {caret("fork follow", "")}},
        {"fork follow nobody", {caret("fork follow nobody", "nobody")}},
        {"fork", {caret("fork", "")}},
        {"quit now", {caret("quit now", "now")}},
        {"fork follow child", {kRefused}},
        {"fork follow both", {kRefused}},
        {"thread 99", {message(251, "99")}},
        {"go thread 9 0x1000", {kRefused}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.line);
        // The whole log is compared, so an error gives exactly one line and no echo.
        EXPECT_EQ(k.log, c.texts(k.line));
        // Errors must be found before a request is written; a line that fails halfway must not
        // have run its first part.
        EXPECT_TRUE(written().empty()) << "nothing ran";
    }
}

TEST(ConsoleCommand, WithoutAProgramTheCommandsThatNeedOneAreRefused) {
    // The rig isn't started here, so the session has no program. The lines are well formed for the
    // most part, which shows the refusal comes from the missing program.
    Console c;
    for (const std::string line : {"cont", "go 0x100", "step", "thread", "exception go", "fork ask", "input x",
                                   "stop at f.c:3", "stop delete all", "monitor delete all",
                                   "set register r3 to 1", "set expression x to 1"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(std::vector<std::string>{kRefused}, c.texts(line));
    }
}

TEST(ConsoleCommand, HelpWritesTheCommandListOrTheLinesOfOneCommand) {
    Console c;
    const DPLX_CommandLogKeywords* table = DPLX_CommandLogKeywords::instance();
    // The heading and the keywords 0 to 13, each indented by three blanks, make the 15 lines
    // asserted below.
    std::vector<LogLine> list = {{1, true, " Commands:"}};
    for (unsigned i = 0; i <= 13; ++i) list.push_back({1, true, std::string("   ") + table->keywords[i]});
    ASSERT_EQ(15u, list.size());
    EXPECT_EQ(list, c.lines("help"));
    // More than one word after "help" brings the full list instead of the lines for "quit", and so
    // does an unknown word.
    EXPECT_EQ(list, c.lines("help quit extra words"));
    EXPECT_EQ(list, c.lines("help nothing"));
    const std::vector<std::string> stop = {
        " stop at CONTEXT [THREAD] [COUNT] [if TFexpression] [id nn]",
        " stop in moduleName partName functionName [THREAD] [COUNT] [if TFexpression] [id nn]",
        " stop on load moduleName [THREAD] [COUNT] [id nn]",
        " stop on change addrExpression [THREAD] [COUNT] [size nn] [id nn]",
        " stop delete all | nn",
        " stop disable all | nn",
        " stop enable all | nn",
        " COUNT is [ from nn ] [ to nn ] [every nn ]",
        " THREAD is [ thread nn ]",
        " CONTEXT is either of the following:",
        "   [ moduleName partName sourceName lineNumber ]",
        "   [ hexadecimalAddress ]",
    };
    EXPECT_EQ(stop, c.texts("help stop"));
    const std::vector<std::string> step = {" step [THREAD] over [machine]", " step [THREAD] into [machine]",
                                           " step [THREAD] [debug]", " step [THREAD] return", " step deep | shallow",
                                           " THREAD is [ thread nn ]"};
    EXPECT_EQ(step, c.texts("help step"));
    EXPECT_EQ(std::vector<std::string>{" echo [ on | off | pop ]"}, c.texts("help echo"));
}

// The states are the bits of echoStack with the newest lowest: a new state shifts the others up,
// and "echo pop" shifts them down and reports the state now on top.
TEST(ConsoleCommand, TheEchoStackHoldsSixtyFourStates) {
    Console c;
    Command_Processor& p = c.rig.session.commandProcessor();
    EXPECT_EQ(std::vector<std::string>{"echo off"}, c.results("echo pop")) << "a fresh engine";
    // "echo" alone turns echoing on. The stack goes from 0 to binary 1, and "echo on" then makes
    // it binary 11, which is 3.
    c.lines("echo");
    EXPECT_EQ(1u, p.echoStack);
    c.lines("echo on");
    EXPECT_EQ(3u, p.echoStack);
    EXPECT_TRUE(c.lines("echo off").empty()) << "echo was off when the processor asked";
    // Binary 11 shifted up with a 0 for off is binary 110.
    EXPECT_EQ(6u, p.echoStack);
    // Dropping the lowest bit of 6 leaves 3, whose lowest bit is 1, so the report is "echo on".
    EXPECT_EQ(std::vector<std::string>{"echo on"}, c.results("echo pop"));
    p.echoStack = 0;
    c.lines("echo on");
    // The single 1 moves up one place with each "off" and leaves the 64-bit stack at the last, so
    // the 64 pops that follow find only off.
    for (int i = 0; i < 64; ++i) c.lines("echo off");
    for (int i = 0; i < 64; ++i) EXPECT_EQ(std::vector<std::string>{"echo off"}, c.results("echo pop")) << i;
    EXPECT_EQ(0u, p.echoStack) << "the on fell out at the bottom";
    // Errors leave the state.
    p.echoStack = 5;
    // 5 is binary 101. A push or a pop by either faulty line would give another number.
    c.lines("echo on off");
    c.lines("echo maybe");
    EXPECT_EQ(5u, p.echoStack);
}

TEST(ConsoleCommand, EchoedLinesFollowTheHandlersLinesAndPrecedeTheReplyMessages) {
    Console c;
    c.rig.start();
    // Sets the top state to on directly, without typing an echo command that would itself be
    // logged.
    c.rig.session.commandProcessor().echoStack = 1;
    // Typed with blanks around it; the echo below shows the line without them.
    const std::vector<LogLine> help = c.lines("  help echo ");
    ASSERT_EQ(2u, help.size());
    EXPECT_EQ((LogLine{1, true, " echo [ on | off | pop ]"}), help[0]);
    EXPECT_EQ((LogLine{1, true, ">> help echo"}), help[1]);
    const std::vector<LogLine> thread = c.lines("thread");
    // The order is reversed against "help": help writes its lines while it runs, ahead of the
    // echo, but the thread message travels with the reply and comes after it.
    EXPECT_EQ((std::vector<LogLine>{{1, true, ">> thread"}, {1, true, message(250, "1")}}), thread);
    // A command that fails is not echoed.
    EXPECT_EQ((std::vector<LogLine>{{1, true, message(247, "nothing")}}), c.lines("nothing"));
}

TEST(ConsoleCommand, ThreadChoosesTheConsoleThread) {
    Console c;
    c.rig.start();
    // The constructor left the console thread at 0, and the query already names unit 1 before any
    // thread was chosen.
    EXPECT_EQ(std::vector<std::string>{message(250, "1")}, c.texts("thread"));
    EXPECT_EQ(std::vector<std::string>{message(250, "1")}, c.texts("thread query"));
    EXPECT_EQ(std::vector<std::string>{message(250, "1")}, c.texts("thread 1"));
    EXPECT_EQ(std::vector<std::string>{message(251, "99")}, c.texts("thread 99"));
    // Passing -1 reads the console thread without changing it. The failed "thread 99" has left it
    // at 1.
    EXPECT_EQ(1u, *Log::currentThread(c.rig.session, -1));
}

// The execute request a run command wrote: unit, kind, a zero byte, the
// context (part, view, file, line) and the step count.
struct ExecuteRequest {
    explicit ExecuteRequest(const std::string& b) {
        code = word(b, 0);
        // The length the request states about itself; size below is what was really written, and
        // the test wants both to be 30.
        length = word(b, 4);
        unit = word(b, 8);
        // Kind and the zero byte are single bytes. The casts keep a value above 127 from turning
        // negative.
        kind = (unsigned char)b.at(12);
        zero = (unsigned char)b.at(13);
        part = half(b, 14);
        view = half(b, 16);
        file = word(b, 18);
        line = word(b, 22);
        steps = word(b, 26);
        size = b.size();
    }
    unsigned code, length, unit, kind, zero, part, view, file, line, steps;
    size_t size;
};

TEST(ConsoleCommand, RunCommandsWriteTheExecuteRequestAndAnswerWithItsBody) {
    const struct {
        std::string line;
        // The kind byte is all that tells most of these commands apart. "step" and "step debug"
        // share 1, "machine" doesn't change the kind, and "cont" with an address gives 8 with or
        // without "to".
        unsigned kind;
    } cases[] = {
        {"cont", 5},          {"step", 1},        {"step debug", 1},        {"step over", 2},
        {"step over machine", 2}, {"step into", 3}, {"step into machine", 3}, {"step return", 4},
        {"step thread 1 over", 2}, {"exception go", 11}, {"exception step", 10}, {"exception ignore", 6},
        {"fork parent", 13},  {"fork child", 12}, {"fork both", 14},         {"go thread 1 0x10000", 7},
        {"cont to 0x10000", 8}, {"cont 0x10000", 8},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.line);
        // A new session for each line, since a line may leave the program running or ended.
        Console c;
        c.rig.start();
        std::vector<std::string> frames = c.type(k.line);
        ASSERT_EQ(1u, written().size());
        const ExecuteRequest r(written()[0]);
        EXPECT_EQ(2u, r.code);
        EXPECT_EQ(30u, r.length);
        EXPECT_EQ(30u, r.size);
        EXPECT_EQ(1u, r.unit);
        EXPECT_EQ(k.kind, r.kind);
        EXPECT_EQ(0u, r.zero);
        EXPECT_EQ(1u, r.steps);
        // Lines with an address carry that address as their position, so the check of the unit's
        // own position applies only to the others.
        if (k.line.find("0x") == std::string::npos) {
            // The unit has no source position: its disassembly position.
            EXPECT_EQ(2u, r.view);
            EXPECT_EQ(1u, r.file);
        }
        // Answered at once when the execution failed, else after the stop.
        if (frames.empty()) frames = c.wire.dispatch();
        // Still no frame after dispatching means the command waits for a stop. The test reports
        // one with reason 1 and then dispatches again to collect the reply.
        if (frames.empty()) {
            EXPECT_EQ(44, c.wire.pending());
            c.rig.manager().stopReason = 1;
            c.rig.debuggee.stopped();
            frames = c.wire.dispatch();
            ASSERT_FALSE(frames.empty());
            const Reply reply(frames[0]);
            EXPECT_EQ(0u, reply.returnCode());
            EXPECT_EQ(1u, reply.why());
            EXPECT_EQ(0u, reply.hits());
        }
        ASSERT_FALSE(frames.empty());
        const Reply reply(frames[0]);
        EXPECT_EQ(44u, reply.code());
        EXPECT_EQ(1u, reply.unit());
        // Whichever way the answer came, the command must not stay pending, or the session would
        // still be waiting on it.
        EXPECT_EQ(0, c.wire.pending());
    }
}

// A typed "cont" stays pending until the stop; its reply is the execute
// body with the breakpoints hit, and fork, exec and exception stops answer
// reason 0 with their message in the log.
TEST(ConsoleCommand, ATypedContAnswersAtTheStopWithItsHitsAndStopMessages) {
    const struct {
        // The reason set on the manager before the stop. An ordinary stop, 1, is answered with
        // reason 1 and logs nothing; 15, 16 and 5 are answered with 0 and log messages 257, 258
        // and 259.
        unsigned stopReason;
        std::string exception;
        unsigned why;
        std::string logged;
    } cases[] = {
        {1, "", 1, ""},
        {15, "", 0, message(257)},
        {16, "", 0, message(258)},
        {5, "SIGUSR1 (10) / User handler registered", 0,
         message(259, "SIGUSR1 (10) / User handler registered")},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.stopReason);
        Console c;
        c.rig.start();
        // No frame comes back, because the answer is held until the program stops.
        EXPECT_TRUE(c.type("cont").empty());
        ASSERT_EQ(44, c.wire.pending());
        // The pending command is the console's, with code 44, and it gives access to the execute
        // request inside it, whose code is 2. Hits are added to that inner request.
        RemoteExecute* execute = c.rig.session.commandProcessor().pendingCommand()->executeCommand();
        ASSERT_NE(nullptr, execute) << "the breakpoints find the execute request";
        EXPECT_EQ(2, execute->code);
        // The type has different high and low bytes, so the check of the reply can tell which one
        // was sent: 0x0102 must arrive as 2.
        execute->addBreakpointHit(101, 0x0102, CUL_Message());
        c.rig.manager().stopReason = static_cast<unsigned short>(k.stopReason);
        // Only the exception case sets this text. It must come back twice, in the reply body and
        // as the insert of the log message.
        if (!k.exception.empty()) c.rig.manager().setSecondMessageIfNone(CUL_Message(es(k.exception)));
        c.rig.debuggee.stopped();
        const std::vector<std::string> frames = c.wire.dispatch();
        ASSERT_FALSE(frames.empty());
        const Reply reply(frames[0]);
        EXPECT_EQ(44u, reply.code());
        EXPECT_EQ(0u, reply.returnCode());
        EXPECT_EQ(1u, reply.unit());
        EXPECT_EQ(k.why, reply.why());
        ASSERT_EQ(1u, reply.hits());
        // The single hit starts at byte 38 with the breakpoint's id, and its type byte follows at
        // 42.
        EXPECT_EQ(101u, word(reply.bytes, 38));
        EXPECT_EQ(2u, (unsigned char)reply.bytes.at(42)) << "the low byte of the type";
        if (!k.exception.empty()) {
            ASSERT_NE(0u, reply.messageAt());
            // messageAt is an offset into the reply: a 16-bit length there, then that many bytes
            // of text.
            EXPECT_EQ(k.exception, reply.bytes.substr(reply.messageAt() + 2, half(reply.bytes, reply.messageAt())));
        }
        std::vector<std::string> log;
        for (const LogLine& l : logLines(frames)) log.push_back(l.text);
        if (k.logged.empty())
            EXPECT_TRUE(log.empty());
        else
            EXPECT_EQ(std::vector<std::string>{k.logged}, log);
        EXPECT_EQ(0, c.wire.pending());
    }
}

TEST(ConsoleCommand, AThreadClauseForAMissingUnitIsRefusedAndTheThreadRestored) {
    Console c;
    c.rig.start();
    // Sets a known thread first, so that the two refused lines have something to restore.
    c.texts("thread 1");
    EXPECT_EQ(std::vector<std::string>{kRefused}, c.texts("step thread 9 over"));
    // The clause "thread 9" names a unit that doesn't exist, and the console thread must be 1 as
    // before and not 9.
    EXPECT_EQ(1u, *Log::currentThread(c.rig.session, -1));
    EXPECT_EQ(std::vector<std::string>{kRefused}, c.texts("go to thread 9 0x1000"));
    EXPECT_EQ(1u, *Log::currentThread(c.rig.session, -1));
    EXPECT_TRUE(written().empty());
}

TEST(ConsoleCommand, ExceptionFiltersStartFromTheDefaultsEachTime) {
    Console c;
    c.rig.start();
    // A reference to the session's own list, so each later check sees what the line before it did.
    const List<unsigned>& filters = c.rig.session.exceptionFilters();
    EXPECT_TRUE(c.texts("exception nostop \"SIGUSR1 (10) / User handler registered\"").empty());
    ASSERT_EQ(3u, filters.count());
    // The defaults are 1, 0, 1, and "nostop" for the first name makes them 0, 0, 1.
    EXPECT_EQ(0u, filters[0]);
    EXPECT_EQ(0u, filters[1]);
    EXPECT_EQ(1u, filters[2]);
    // This line starts again from 1, 0, 1 and turns the second on, giving 1, 1, 1. The 0 set for
    // SIGUSR1 by the line before is gone.
    EXPECT_TRUE(c.texts("exception stop \"SIGINT (2) / Default handler\"").empty());
    EXPECT_EQ(1u, filters[0]) << "back at its default";
    EXPECT_EQ(1u, filters[1]);
    EXPECT_EQ(1u, filters[2]);
    // One good name followed by an unknown one. Had the failed line put the defaults back, the
    // second filter would read 0 again.
    const std::string bad = "exception stop \"SIGINT (2) / Default handler\" SIGFOO";
    EXPECT_EQ(std::vector<std::string>{caret(bad, "SIGFOO")}, c.texts(bad));
    EXPECT_EQ(1u, filters[1]) << "no change on an error";
}

TEST(ConsoleCommand, ForkAndStepSettingsAreWritten) {
    Console c;
    c.rig.start();
    // The settings object is shared through instance(), not owned by the session, so values
    // written here outlast this Console.
    DebuggerSettings* settings = DebuggerSettings::instance();
    EXPECT_TRUE(c.texts("fork ask").empty());
    EXPECT_EQ(0, settings->number(DebuggerSettings::kALWAYS_FOLLOW_PARENT));
    EXPECT_TRUE(c.texts("fork follow parent").empty());
    EXPECT_NE(0, settings->number(DebuggerSettings::kALWAYS_FOLLOW_PARENT));
    EXPECT_TRUE(c.texts("step deep").empty());
    EXPECT_NE(0, settings->number(DebuggerSettings::kDEEP_STEP_DEBUG));
    EXPECT_TRUE(c.texts("step shallow").empty());
    EXPECT_EQ(0, settings->number(DebuggerSettings::kDEEP_STEP_DEBUG));
    // Turns following the parent off again for the tests that come later; "step shallow" has
    // already reset the stepping setting.
    c.texts("fork ask");
}

TEST(ConsoleCommand, QuitEndsTheProgramWithReasonDone) {
    Console c;
    c.rig.start();
    // Must be set before "quit" is typed, because the line may be carried out at once.
    c.rig.debuggee.removeAtOnce = true;
    std::vector<std::string> frames = c.type("quit");
    ASSERT_EQ(1u, written().size());
    // The request is its header alone: code 25 and a length of 8, which counts the header itself.
    EXPECT_EQ(be32(25) + be32(8), written()[0]);
    // The answer may come with the line or with the next dispatch; both are accepted.
    if (frames.empty()) frames = c.wire.dispatch();
    ASSERT_FALSE(frames.empty());
    const Reply reply(frames[0]);
    EXPECT_EQ(44u, reply.code());
    EXPECT_EQ(3u, reply.why());
    // The session gives up its process when the program ends, so code that runs after a quit has
    // to expect null.
    EXPECT_EQ(nullptr, c.rig.session.process());
}

TEST(ConsoleCommand, ThreadFreezeAndThawWriteTheThreadRequests) {
    Console c;
    c.rig.start();
    c.type("thread freeze");
    ASSERT_EQ(1u, written().size());
    // Without a number the command takes the console's thread, here unit 1. The 12 bytes are code,
    // length and unit.
    EXPECT_EQ(be32(26) + be32(12) + be32(1), written()[0]);
    c.type("thread thaw 7");
    ASSERT_EQ(1u, written().size());
    // A typed number goes into the request as it stands, though this test never sets up a unit 7.
    EXPECT_EQ(be32(27) + be32(12) + be32(7), written()[0]);
}

TEST(ConsoleCommand, InputWithoutARelayLogsTheLineAndTheRefusal) {
    Console c;
    c.rig.start();
    // The text is taken from the line with its separators and quotes, not put together from the
    // parsed words, so the two blanks survive.
    const std::vector<LogLine> log = c.lines("input hello  \"a b\"");
    ASSERT_EQ(1u, written().size());
    const std::string& r = written()[0];
    EXPECT_EQ(67u, word(r, 0));
    EXPECT_EQ(r.size(), word(r, 4));
    EXPECT_EQ(0u, word(r, 8));
    // The word at 12 is the offset of the text. The text starts with a four-byte length, unlike
    // the breakpoint requests, whose lengths are 16 bits.
    const unsigned at = word(r, 12);
    ASSERT_LE(at + 4, r.size());
    // 14 bytes are expected: the blank after "input", the words and quotes as typed, and an added
    // newline.
    EXPECT_EQ(" hello  \"a b\"\n", r.substr(at + 4, word(r, at)));
    // The input is logged first as a line of its own kind, and the refusal, message 240, follows
    // it.
    EXPECT_EQ((std::vector<LogLine>{{4, false, " hello  \"a b\"\n"}, {1, true, message(240)}}), log);
}

TEST(ConsoleCommand, DetachWritesTheKindTheEngineOffers) {
    Console c;
    c.rig.start();
    // What the engine offers is asked for at run time, so the test holds whether or not detaching
    // is available.
    const unsigned options = DPLX_Engine::instance()->fileOptions(c.rig.session);
    const std::vector<std::string> log = c.texts("detach");
    // Without this bit the command is answered by message 146 and no request is written.
    if ((options & 0x04000000u) == 0) {
        EXPECT_EQ(std::vector<std::string>{message(146)}, log);
        EXPECT_TRUE(written().empty());
    } else {
        ASSERT_EQ(1u, written().size());
        // The last word of the 16-byte request follows a second bit of the options and is 1 when
        // that bit is set.
        EXPECT_EQ(be32(47) + be32(16) + be32(0) + be32((options & 0x01000000u) != 0 ? 1 : 0), written()[0]);
    }
}

TEST(ConsoleCommand, TheCommandExistsOnlyWhileNoLevelIsSettled) {
    Console c;
    // Changed after the Console is built, because its constructor gives the level guard the unset
    // level.
    protocolLevel = 308;
    const std::vector<std::string> frames = c.type("help");
    ASSERT_EQ(1u, frames.size());
    EXPECT_EQ(44u, Reply(frames[0]).code());
    EXPECT_NE(std::string::npos, frames[0].find("Unsupported DPLX Command: 44"));
}

// Requests of the user interface echo themselves as console text.
TEST(ConsoleEcho, RequestsEchoAsTheConsoleCommandThatDoesTheSame) {
    Console c;
    c.rig.start();
    c.rig.session.commandProcessor().echoStack = 1;
    // The echoes of one request, the debuggee stopping when it runs.
    auto echoed = [&](unsigned code, const std::string& body) {
        std::vector<std::string> frames = c.wire.send(code, body);
        // A stop can be reported only while the program exists. The terminate request at the end
        // of the test may have removed it.
        if (c.wire.pending() != 0 && c.rig.session.process() != nullptr) {
            c.rig.manager().stopReason = 1;
            c.rig.debuggee.stopped();
        }
        // Echoes may come with the first frames or only after the stop, so both sets are gathered
        // before they are filtered.
        for (const std::string& f : c.wire.dispatch()) frames.push_back(f);
        std::vector<std::string> lines;
        for (const LogLine& l : logLines(frames))
            if (isEcho(l)) lines.push_back(l.text);
        return lines;
    };
    // Exception filters: the nostop line first, names last first.
    EncodedString stop = Log::commandText(3, "stop", kEnd);
    EncodedString noStop = Log::commandText(3, "nostop", kEnd);
    // The flags sent below are 1, 0, 1, so traps 2 and 0 go on the stop line in that order and
    // trap 1 goes on the nostop line.
    Log::appendToken(stop, c.traps[2]->stop_message().text());
    Log::appendToken(stop, c.traps[0]->stop_message().text());
    Log::appendToken(noStop, c.traps[1]->stop_message().text());
    EXPECT_EQ((std::vector<std::string>{">> " + str(noStop), ">> " + str(stop)}),
              echoed(213, be32(3) + be32(1) + be32(0) + be32(1)));
    // The kind is 5, the one a typed "cont" writes, so the echo is the command word at index 0.
    EXPECT_EQ(std::vector<std::string>{">> " + str(Log::commandText(0, kEnd))},
              echoed(2, session_tests::executeBody(0, 5)));
    // Comes last because the request ends the program the earlier ones need.
    c.rig.debuggee.removeAtOnce = true;
    EXPECT_EQ(std::vector<std::string>{">> " + str(Log::commandText(9, kEnd))}, echoed(25, ""));
}


// A breakpoint request read by its own layout: the fields at their offsets,
// texts at their offsets behind a 16-bit length, the condition record.
struct BreakpointRequest {
    explicit BreakpointRequest(const std::string& b) : bytes(b) {
        code = word(b, 0);
        length = word(b, 4);
        action = half(b, 8);
        type = half(b, 10);
        attributes = half(b, 12);
        every = word(b, 14);
        to = word(b, 18);
        from = word(b, 22);
        text = textAt(word(b, 26));
        // Only a location has names and a condition. For an event these strings stay empty.
        if (code == 1) {
            module = textAt(word(b, 30));
            part = textAt(word(b, 34));
            file = textAt(word(b, 38));
            const unsigned record = word(b, 42);
            unit = word(b, 46);
            id = word(b, 50);
            entry = word(b, 54);
            context = contextAt(62);
            // 0 means no condition. Otherwise the record has four words: the offset of its
            // context, the offset of its text, a unit and an entry, 16 bytes in all.
            if (record != 0) {
                const unsigned at = word(b, record);
                condition = textAt(word(b, record + 4));
                conditionUnit = word(b, record + 8);
                conditionEntry = word(b, record + 12);
                // The context isn't found by counting on from the record but by its own offset;
                // this pins where the writer puts it.
                EXPECT_EQ(record + 16, at) << "the context right after the record";
                conditionContext = contextAt(at);
            }
        } else {
            // A context takes 12 bytes, so the one at 50 ends where the unit begins at 62.
            byteCount = word(b, 46);
            context = contextAt(50);
            unit = word(b, 62);
            id = word(b, 66);
            computed = word(b, 70);
        }
    }
    std::string textAt(unsigned at) const {
        // Offset 0 stands for no text. Without this check the code word at the start of the
        // request would be read as a length.
        if (at == 0) return "";
        return bytes.substr(at + 2, half(bytes, at));
    }
    // Part, view, file, line.
    std::vector<unsigned> contextAt(unsigned at) const {
        // Two 16-bit fields and then two words, the same order as in the execute request.
        return {half(bytes, at), half(bytes, at + 2), word(bytes, at + 4), word(bytes, at + 8)};
    }
    std::string bytes;
    unsigned code, length, action, type, attributes, every, to, from;
    std::string text, module, part, file, condition;
    // These start at 0 because each layout fills only some of them.
    unsigned unit = 0, id = 0, entry = 0, byteCount = 0, computed = 0, conditionUnit = 0, conditionEntry = 0;
    std::vector<unsigned> context, conditionContext;
};

// The same bytes read by the engine's own reader.
std::unique_ptr<DPLX_Breakpoint_Specification> engineRecord(const std::string& b) {
    DPLX_Command_String r(DPLX_Command_StringRO::REQUEST, unsigned(b.size()),
                          reinterpret_cast<const unsigned char*>(b.data()));
    return std::make_unique<DPLX_Breakpoint_Specification>(r, word(b, 0) == 35 ? 1 : 0);
}

TEST(ConsoleStop, EachFormWritesTheRequestTheUserInterfaceWouldSend) {
    // The byte count written when "stop on change" has no size clause.
    const unsigned kAll = 0xFFFFFFFFu;
    const struct {
        std::string line;
        // In these rows action is 3 where the line names an id and 1 where it doesn't, whatever
        // other clauses there are. Attributes are 0xC000 for a source position in a module not
        // loaded, which adds the deferred bit 0x4000 to 0x8000. Without clauses every is 1, to is
        // 0 and from is 1.
        unsigned code, action, type, attributes, every, to, from;
        std::string text, module, part, file;
        // The source line, with an underscore because line already names the typed text.
        unsigned unit, id, line_, byteCount;
        std::string condition;
    } cases[] = {
        // Names of a module not loaded: deferred, the line kept.
        {"stop at f.c:3 in m:p.c", 1, 1, 0, 0xC000, 1, 0, 1, "", "m", "p.c", "f.c", 0, 0, 3, 0, ""},
        {"stop at f.c:3 in m:p.c thread 1 from 2 to 5 every 3 id 7", 1, 3, 0, 0xC000, 3, 5, 2, "", "m", "p.c",
         "f.c", 1, 7, 3, 0, ""},
        {"stop at f.c:12 in m:p.c every 2 if \"x > 1\"", 1, 1, 0, 0xC000, 2, 0, 1, "", "m", "p.c", "f.c", 0, 0, 12, 0,
         "x > 1"},
        {"stop at f.c:3 in m:p.c to 0", 1, 1, 0, 0xC000, 1, 0, 1, "", "m", "p.c", "f.c", 0, 0, 3, 0, ""},
        // An address: an address breakpoint there.
        {"stop at 0x10000", 1, 1, 1, 0x8000, 1, 0, 1, "0x10000", "", "", "", 0, 0, 0, 0, ""},
        {"stop in f", 1, 1, 2, 0x8000, 1, 0, 1, "f", "", "", "", 0, 0, 0, 0, ""},
        {"stop in f in m:p.c thread 1 every 2 if c", 1, 1, 2, 0x8000, 2, 0, 1, "f", "m", "p.c", "", 1, 0, 0, 0, "c"},
        {"stop in \"operator<\" in *:p.c", 1, 1, 2, 0x8000, 1, 0, 1, "operator<", "", "p.c", "", 0, 0, 0, 0, ""},
        {"stop on load libm.so", 35, 1, 5, 0x8000, 1, 0, 1, "libm.so", "", "", "", 0, 0, 0, 0, ""},
        {"stop on load libm.so thread 1 from 2 id 9", 35, 3, 5, 0x8000, 1, 0, 2, "libm.so", "", "", "", 1, 9, 0, 0,
         ""},
        {"stop on change p size 4", 35, 1, 6, 0x8000, 1, 0, 1, "p", "", "", "", 0, 0, 0, 4, ""},
        {"stop on change p every 3", 35, 1, 6, 0x8000, 3, 0, 1, "p", "", "", "", 0, 0, 0, kAll, ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.line);
        // A new session for each row, so that ids and breakpoints of one row can't affect the
        // next.
        Console c;
        c.rig.start();
        c.type(k.line);
        ASSERT_EQ(1u, written().size());
        const BreakpointRequest r(written()[0]);
        EXPECT_EQ(k.code, r.code);
        // The length in the header must count every byte, with the texts and the condition record
        // behind the fixed part.
        EXPECT_EQ(written()[0].size(), r.length);
        EXPECT_EQ(k.action, r.action);
        EXPECT_EQ(k.type, r.type);
        EXPECT_EQ(k.attributes, r.attributes);
        EXPECT_EQ(k.every, r.every);
        EXPECT_EQ(k.to, r.to);
        EXPECT_EQ(k.from, r.from);
        EXPECT_EQ(k.text, r.text);
        EXPECT_EQ(k.module, r.module);
        EXPECT_EQ(k.part, r.part);
        EXPECT_EQ(k.file, r.file);
        EXPECT_EQ(k.unit, r.unit);
        EXPECT_EQ(k.id, r.id);
        // Only the line number is filled in. Part, view and file stay 0, and the names travel as
        // texts.
        EXPECT_EQ((std::vector<unsigned>{0, 0, 0, k.line_}), r.context);
        EXPECT_EQ(k.condition, r.condition);
        if (k.code == 35) {
            EXPECT_EQ(k.byteCount, r.byteCount);
            EXPECT_EQ(0u, r.computed);
        } else {
            EXPECT_EQ(0u, r.entry);
        }
        if (!k.condition.empty()) {
            // The condition has a context of its own, left at zeros here even when the breakpoint
            // names a line.
            EXPECT_EQ((std::vector<unsigned>{0, 0, 0, 0}), r.conditionContext);
            EXPECT_EQ(0u, r.conditionUnit);
            EXPECT_EQ(0u, r.conditionEntry);
        }
        // The engine's reader takes the same request.
        const std::unique_ptr<DPLX_Breakpoint_Specification> read = engineRecord(written()[0]);
        EXPECT_EQ(k.action, read->action);
        EXPECT_EQ(k.type, read->type);
        EXPECT_EQ(k.attributes, read->attributes);
        EXPECT_EQ(k.every, read->every);
        EXPECT_EQ(k.to, read->to);
        EXPECT_EQ(k.from, read->from);
        EXPECT_EQ(k.text, str(read->variableText));
        EXPECT_EQ(k.module, str(read->moduleName.text()));
        EXPECT_EQ(k.part, str(read->partName.text()));
        EXPECT_EQ(k.file, str(read->fileName.text()));
        EXPECT_EQ(k.unit, read->threadId);
        EXPECT_EQ(k.id, read->id);
        EXPECT_EQ(k.line_, read->context.line);
        EXPECT_EQ(k.condition, str(read->conditionText));
        // The reader's count is signed, so the value with all bits set is read as -1.
        if (k.code == 35) EXPECT_EQ(int(k.byteCount), read->byteCount);
    }
}

TEST(ConsoleStop, SyntaxErrorsAndRefusalsRunNothing) {
    // One session serves all rows. That works only because no row may leave anything behind, which
    // the last check confirms.
    Console c;
    c.rig.start();
    const struct {
        // The caret shows how far the parser got. In "id x" it stands under "id", as a clause with
        // a bad number is put back whole, while "from 3 to 2" is read to the end and then
        // rejected, so the caret is past it. 99999999999 is above 4294967295 and no valid 32-bit
        // id.
        std::string line;
        std::vector<std::string> log;
    } cases[] = {
        {"stop", {caret("stop", "")}},
        {"stop nowhere", {caret("stop nowhere", "nowhere")}},
        {"stop at", {caret("stop at", "")}},
        {"stop at f.c", {caret("stop at f.c", "f.c")}},
        {"stop at f.c:3 in m:p.c from 3 to 2", {caret("stop at f.c:3 in m:p.c from 3 to 2", "")}},
        {"stop at f.c:3 in m:p.c every 0", {caret("stop at f.c:3 in m:p.c every 0", "")}},
        {"stop at f.c:3 in m:p.c from 0", {caret("stop at f.c:3 in m:p.c from 0", "")}},
        {"stop at f.c:3 in m:p.c if", {caret("stop at f.c:3 in m:p.c if", "")}},
        {"stop at f.c:3 in m:p.c id", {caret("stop at f.c:3 in m:p.c id", "id")}},
        {"stop at f.c:3 in m:p.c id x", {caret("stop at f.c:3 in m:p.c id x", "id")}},
        {"stop at f.c:3 in m:p.c from x", {caret("stop at f.c:3 in m:p.c from x", "from")}},
        {"stop at f.c:3 in m:p.c id 7 more", {caret("stop at f.c:3 in m:p.c id 7 more", "more")}},
        {"stop in", {caret("stop in", "")}},
        {"stop in f if", {caret("stop in f if", "")}},
        {"stop on", {caret("stop on", "")}},
        {"stop on nothing", {caret("stop on nothing", "nothing")}},
        {"stop on load", {caret("stop on load", "")}},
        {"stop on change", {caret("stop on change", "")}},
        {"stop on change p size", {caret("stop on change p size", "")}},
        {"stop on change p size x", {caret("stop on change p size x", "")}},
        // The size clause comes right after the expression.
        {"stop on change p thread 2 size 4", {caret("stop on change p thread 2 size 4", "size")}},
        {"stop on load libm.so if c", {caret("stop on load libm.so if c", "if")}},
        {"stop enable 12 13", {caret("stop enable 12 13", "13")}},
        {"stop delete x", {caret("stop delete x", "x")}},
        {"stop disable", {caret("stop disable", "")}},
        {"stop delete 99999999999", {caret("stop delete 99999999999", "99999999999")}},
        {"monitor", {caret("monitor", "")}},
        {"monitor create", {caret("monitor create", "")}},
        {"monitor nothing", {caret("monitor nothing", "nothing")}},
        {"monitor enable 1 2", {caret("monitor enable 1 2", "2")}},
        {"monitor enable x", {caret("monitor enable x", "x")}},
        {"monitor enable 99", {kRefused}},
        // The unit has no position, and no unit 9 exists.
        {"monitor create x", {kRefused}},
        {"monitor create x thread 9", {kRefused}},
        {"monitor create x at", {caret("monitor create x at", "")}},
        {"set", {caret("set", "")}},
        {"set x to 5", {caret("set x to 5", "x")}},
        {"set register", {caret("set register", "")}},
        {"set register r3 to 1", {caret("set register r3 to 1", "r3")}},
        {"set register thread 9 r3 to 1", {kRefused}},
        {"set expression", {caret("set expression", "")}},
        {"set expression x to 5", {kRefused}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.line);
        EXPECT_EQ(k.log, c.texts(k.line));
        EXPECT_TRUE(written().empty()) << "nothing ran";
    }
    // Looks at the manager itself, in case a row made a breakpoint without writing a request.
    EXPECT_EQ(0u, c.rig.session.process()->breakpointManager().breakpoints().count());
}

TEST(ConsoleStop, ResultLinesComeFromTheBuiltRequestAndItsReplyMessage) {
    Console c;
    c.rig.start();
    // Kept without a place: deferred; a reserved id named.
    EXPECT_EQ(std::vector<std::string>{"Breakpoint ID = 101 Deferred"}, c.results("stop at f.c:3 in m:p.c"));
    // The id given is used as it is; the line before, without one, got 101.
    EXPECT_EQ(std::vector<std::string>{"Breakpoint ID = 7 Deferred"}, c.results("stop at f.c:4 in m:p.c id 7"));
    // A refused request: its reply message, the return code not copied.
    const std::vector<std::string> frames = c.type("stop at f.c:3");
    // Sent through type because the return code is needed as well as the log.
    ASSERT_FALSE(frames.empty());
    // The refusal shows only in the log. The console command itself answers 0.
    EXPECT_EQ(0u, Reply(frames[0]).returnCode());
    EXPECT_EQ(std::vector<std::string>{message(106)}, logTexts(frames)) << "deferred without a module at this level";
    // Three requests in a row fail here, this being the second. Each gives its id back, which is
    // why the next good one gets 102 and not 105.
    EXPECT_EQ(std::vector<std::string>{message(183)}, c.results("stop on change p size 4"));
    // The scripted process makes no load breakpoint.
    EXPECT_EQ(std::vector<std::string>{message(106)}, c.results("stop on load libm.so"));
    // Echo on: the typed line after the result line; the failed ids were
    // given back.
    c.rig.session.commandProcessor().echoStack = 1;
    EXPECT_EQ((std::vector<std::string>{"Breakpoint ID = 102 Deferred", ">> stop at f.c:5 in m:p.c"}),
              c.texts("stop at f.c:5 in m:p.c"));
}

TEST(ConsoleStop, DeleteEnableAndDisableSendOneRequestPerBreakpoint) {
    Console c;
    c.rig.start();
    // Looked up after the start, since the manager belongs to the process.
    DPLX_Breakpoint_Manager& collection = c.rig.session.process()->breakpointManager();
    // No breakpoint of the user interface: one request for an id nobody has.
    EXPECT_EQ(std::vector<std::string>{message(104)}, c.results("stop delete all"));
    ASSERT_EQ(1u, written().size());
    // With nothing to delete, "all" still writes one request, with the newly taken id 101 that no
    // breakpoint has, and message 104 comes back.
    EXPECT_EQ(be32(32) + be32(12) + be32(101), written()[0]);
    EXPECT_FALSE(collection.isAvailable(101)) << "the id stays allocated";
    c.type("stop at f.c:3 in m:p.c");
    c.type("stop at f.c:4 in m:p.c");
    ASSERT_EQ(2u, collection.breakpoints().count());
    // Read from the collection instead of written as numbers, because the line above has already
    // used up an id.
    const unsigned first = collection.breakpoints()[0]->id();
    const unsigned second = collection.breakpoints()[1]->id();
    EXPECT_TRUE(c.results("stop disable all").empty());
    // "all" isn't passed on as a single request: each breakpoint gets its own, with its own id.
    ASSERT_EQ(2u, written().size());
    EXPECT_EQ(be32(33) + be32(12) + be32(first), written()[0]) << "in the collection's order";
    EXPECT_EQ(be32(33) + be32(12) + be32(second), written()[1]);
    EXPECT_FALSE(collection.breakpoints()[0]->isEnabled());
    EXPECT_TRUE(c.results("stop enable " + std::to_string(second)).empty());
    // The list was cleared by this line, so one request proves that the first breakpoint was left
    // alone.
    EXPECT_EQ(std::vector<std::string>{be32(34) + be32(12) + be32(second)}, written());
    EXPECT_TRUE(collection.breakpoints()[1]->isEnabled());
    // An id nobody has is no syntax error. The answer is message 104, the same as for an empty
    // "all".
    EXPECT_EQ(std::vector<std::string>{message(104)}, c.results("stop delete 55"));
    EXPECT_TRUE(c.results("stop delete all").empty());
    EXPECT_EQ(2u, written().size());
    EXPECT_EQ(0u, collection.breakpoints().count());
}

// Program monitors made deferred (no module), and a local-variable monitor.
struct Monitors {
    // The program must be started first, as the manager is taken from its process. The ids of both
    // kinds are kept apart so the tests can show that only the first kind is acted on.
    explicit Monitors(Console& c) {
        DPLX_Expression_Manager& manager = c.rig.session.process()->expressionManager();
        for (const char* text : {"global a", "global b"}) {
            Std_Context context;
            unsigned entry = 0;
            CUL_Message message;
            DPLX_ExpressionBase* made = nullptr;
            // The module named isn't loaded, yet the call returns 0 and makes a monitor. Its
            // result comes through the last parameter.
            EXPECT_EQ(0, manager.createExpression(0xC0, 0, context, 1, es(text), es("libgone.so"), es("g.c"),
                                                  es("g.c"), entry, message, made));
            // Skips a monitor that wasn't made, so that a failure shows in the tests as a wrong
            // count of ids and not as a crash.
            if (made != nullptr) program.push_back(made->id);
        }
        Std_Context context;
        // Built by hand for the current unit, with an id drawn from the manager's own supply so it
        // can't clash with the two above.
        auto* local = new DPLX_Expression(new LCC_Expression(es("l")), 0, c.rig.manager().currentDU(), 1, nullptr,
                                          context, manager.ids().allocate(), 0);
        manager.add(local, false);
        localId = local->id;
    }
    std::vector<unsigned> program;
    unsigned localId = 0;
};

TEST(ConsoleMonitor, ActionsWriteTheProgramMonitorsIdsLastFirst) {
    Console c;
    c.rig.start();
    const Monitors m(c);
    // Asserted because both ids are indexed below.
    ASSERT_EQ(2u, m.program.size());
    // 32-bit ids while no level is settled.
    EXPECT_TRUE(c.results("monitor disable " + std::to_string(m.program[0])).empty());
    EXPECT_EQ(std::vector<std::string>{be32(4) + be32(12) + be32(m.program[0])}, written());
    c.type("monitor enable all");
    // The later monitor comes first, the reverse of the breakpoints, which go in the collection's
    // order.
    EXPECT_EQ((std::vector<std::string>{be32(5) + be32(12) + be32(m.program[1]),
                                        be32(5) + be32(12) + be32(m.program[0])}),
              written())
        << "the local monitor is left out";
    // The id exists, but it belongs to the local monitor, so naming it is refused like an unknown
    // one and nothing is written.
    EXPECT_EQ(std::vector<std::string>{kRefused}, c.results("monitor delete " + std::to_string(m.localId)));
    EXPECT_TRUE(written().empty());
    c.type("monitor delete all");
    EXPECT_EQ(2u, written().size());
    // Checks that the requests really ran and weren't only written.
    EXPECT_EQ(nullptr, c.rig.session.process()->expressionManager().findExpression(m.program[0]));
}

// At 308 the console command does not exist: the handler is run directly.
TEST(ConsoleMonitor, IdsAreSixteenBitsAtLevel308) {
    Console c;
    c.rig.start();
    // Made while the level is still unset; only the console line after it runs at 308.
    const Monitors m(c);
    protocolLevel = 308;
    std::unique_ptr<DPLX_Command_String> request =
        session_tests::request(44, typed("monitor enable " + std::to_string(m.program[0])));
    // Needed here because the command doesn't go through Console::type, which clears the list
    // otherwise.
    written().clear();
    // Constructing the command also runs it, so the request is already recorded when ran() is
    // asked.
    DPLX_RemoteCommandLog command(*request, c.rig.session);
    EXPECT_EQ(1, command.ran());
    // The id takes two bytes instead of four, and the length drops from 12 to 10 with it.
    EXPECT_EQ(std::vector<std::string>{be32(5) + be32(10) + session_tests::be16(m.program[0])}, written());
}


TEST(ConsoleEcho, BreakpointRequestsEchoAsStopCommandsWithTheirResults) {
    Console c;
    c.rig.start();
    c.rig.session.commandProcessor().echoStack = 1;
    // Keeps echoes and result lines together, since their order is part of what is checked.
    auto echoed = [&](unsigned code, const std::string& body) { return logTexts(c.wire.send(code, body)); };
    LocationBody deferred;
    deferred.moduleName = "m";
    deferred.partName = "p.c";
    // The directory doesn't appear in the echo, which names the file as f.c.
    deferred.fileName = "dir/f.c";
    deferred.line = 3;
    EXPECT_EQ((std::vector<std::string>{">> stop at f.c:3 in m:p.c", "Breakpoint ID = 101 Deferred"}),
              echoed(1, deferred.bytes()));
    // A copy, so only the differences are set. It carries all the optional clauses, to fix the
    // order in which they are echoed.
    LocationBody counted = deferred;
    counted.action = 3;
    counted.id = 7;
    counted.unit = 1;
    counted.from = 2;
    counted.to = 6;
    counted.every = 2;
    counted.condition = "x > 1";
    // The directory is dropped and the rest, having a blank, is quoted. The pair of module and
    // part is then quoted again as one word, which escapes the inner quotes.
    counted.moduleName = "/lib/my lib.so";
    EXPECT_EQ((std::vector<std::string>{
                  ">> stop at f.c:3 in \"\\\"my lib.so\\\":p.c\" thread 1 from 2 to 6 every 2 if \"x > 1\" id 7",
                  "Breakpoint ID = 7 Deferred"}),
              echoed(1, counted.bytes()));
    // The echo reads back as the same command.
    c.rig.session.commandProcessor().echoStack = 0;
    // The echoed line typed back without its id, because 7 is in use; it gets 102.
    EXPECT_EQ(std::vector<std::string>{"Breakpoint ID = 102 Deferred"},
              c.results("stop at f.c:3 in \"\\\"my lib.so\\\":p.c\" thread 1 from 2 to 6 every 2 if \"x > 1\""));
    ASSERT_EQ(1u, written().size());
    const BreakpointRequest again(written()[0]);
    // Both layers of quotes are undone: the word is read first, then the module name inside it.
    EXPECT_EQ("my lib.so", again.module);
    EXPECT_EQ("x > 1", again.condition);
    c.rig.session.commandProcessor().echoStack = 1;
    // A refused request echoes nothing.
    LocationBody bad = deferred;
    // A count of 0 is invalid, so the request fails, and a failed request must not appear as a
    // command that worked.
    bad.every = 0;
    EXPECT_TRUE(echoed(1, bad.bytes()).empty());
    // One breakpoint selected: its id; more: "all"; none: nothing.
    EXPECT_EQ(std::vector<std::string>{">> stop disable 7"}, echoed(33, be32(7)));
    // An id of 0 selects all. Three breakpoints exist here, 101, 7 and 102.
    EXPECT_EQ(std::vector<std::string>{">> stop enable all"}, echoed(34, be32(0)));
    EXPECT_EQ(std::vector<std::string>{">> stop delete 101"}, echoed(32, be32(101)));
    // 101 was deleted by the line before, so the same request now selects nothing.
    EXPECT_TRUE(echoed(32, be32(101)).empty());
    // Two are left, 7 and 102, so the echo says "all".
    EXPECT_EQ(std::vector<std::string>{">> stop delete all"}, echoed(32, be32(0)));
    EXPECT_TRUE(echoed(32, be32(0)).empty()) << "none selected";
}


// The first item of the breakpoint packet (type 2) among the frames, read
// by its layout: the numbers, the names behind their offsets, the unit.
struct BreakpointItem {
    unsigned id = 0, state = 0, type = 0, attributes = 0, every = 0, to = 0, from = 0, condition = 0,
             installed = 0, unit = 0;
    std::string text, module, part, file;
};
// Returns false when no frame is a breakpoint packet, and then leaves out as it was.
bool breakpointItem(const std::vector<std::string>& frames, BreakpointItem& out) {
    for (const std::string& f : frames) {
        // The size is tested first, as the words up to byte 24 are read before the item is
        // located.
        if (f.size() < 24 || word(f, 0) != 0 || word(f, 4) != 2) continue;
        // When the word at 16 is 1 the item follows at 20; otherwise the word at 20 gives the
        // offset of the first item.
        const unsigned o = word(f, 16) == 1 ? 20 : word(f, 20);
        // Text offsets count from the start of the frame, not from the item, and 0 means there is
        // no text.
        auto text = [&](unsigned at) { return at == 0 ? std::string() : f.substr(at + 2, half(f, at)); };
        out = BreakpointItem{word(f, o),      half(f, o + 4),  half(f, o + 6),  half(f, o + 12),
                             word(f, o + 14), word(f, o + 18), word(f, o + 22), word(f, o + 42),
                             word(f, o + 46), word(f, o + 70), text(word(f, o + 26)), text(word(f, o + 30)),
                             text(word(f, o + 34)), text(word(f, o + 38))};
        return true;
    }
    return false;
}

TEST(ConsoleStop, TheReplyCarriesTheNewBreakpointsItem) {
    Console c;
    c.rig.start();
    const std::vector<std::string> frames = c.type("stop at f.c:3 in m:p.c thread 1 from 2 every 3 if c");
    ASSERT_FALSE(frames.empty());
    const Reply reply(frames[0]);
    EXPECT_EQ(44u, reply.code());
    // Setting a breakpoint doesn't run the program, so the reason is 17, as for an empty line.
    EXPECT_EQ(17u, reply.why());
    EXPECT_EQ(0u, reply.hits());
    BreakpointItem item;
    ASSERT_TRUE(breakpointItem(frames, item));
    EXPECT_EQ(101u, item.id);
    EXPECT_EQ(0x1000u, item.state & 0x1000u) << "enabled";
    EXPECT_EQ(0u, item.type);
    // Only this bit is compared, as the packet may carry other attributes beside it.
    EXPECT_EQ(0x4000u, item.attributes & 0x4000u) << "deferred";
    EXPECT_EQ(3u, item.every);
    EXPECT_EQ(0u, item.to);
    EXPECT_EQ(2u, item.from);
    // Nonzero says only that a condition is present; its text isn't read here.
    EXPECT_NE(0u, item.condition);
    EXPECT_EQ(0u, item.installed);
    EXPECT_EQ(1u, item.unit);
    EXPECT_EQ("m", item.module);
    EXPECT_EQ("p.c", item.part);
    EXPECT_EQ("f.c", item.file);
    // Deleted: the next reply says so.
    BreakpointItem gone;
    // A deleted breakpoint isn't just left out of the packet: its item is sent once more with
    // state bit 0x8000 set.
    ASSERT_TRUE(breakpointItem(c.type("stop delete 101"), gone));
    EXPECT_EQ(101u, gone.id);
    EXPECT_EQ(0x8000u, gone.state & 0x8000u);
}

}  // namespace
