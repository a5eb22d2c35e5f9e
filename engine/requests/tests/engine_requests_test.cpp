// Engine-level requests, mostly without a debuggee: ending the engine and
// the program, the status text, the global list, halt (also of a started
// program) and the asynchronous change mask, each checked on its reply.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include "engine/language/tests/usl_doubles.h"
#include "engine/protocol/command_processor.h"
#include "engine/protocol/protocol_level.h"
#include "engine/protocol/tests/level_guard.h"
#include "engine/protocol/request_invalid.h"
#include "engine/requests/engine_requests.h"
#include "engine/requests/tests/reader_dispatcher.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "foundation/event_dispatcher.h"
#include "testing/test_support.h"

using testing_support::str;

namespace {

// Stands in for the dispatcher that replies are posted to. Events are kept and not run, so a test
// can count them; the recorder owns them and deletes them at its end.
class RecordingDispatcher : public CUL_Dispatcher {
public:
    ~RecordingDispatcher() {
        for (CUL_Event* e : events) delete e;
    }
    void purge() override {}
    void post(CUL_Event& event) override { events.push_back(&event); }
    // Callers are told they are already on the dispatch thread, as these tests run on a single
    // one.
    bool onDispatchThread() const override { return true; }
    std::vector<CUL_Event*> events;
};

// A request of a code with the given words after the header.
std::unique_ptr<DPLX_Command_String> request(int code, std::vector<unsigned> words = {}) {
    std::vector<unsigned char> b;
    auto put = [&b](unsigned v) {
        // Big-endian, highest byte first: 42 becomes 0, 0, 0, 42.
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (24 - 8 * i)));
    };
    put(static_cast<unsigned>(code));
    // The length word includes the 8 header bytes, so a request with two words says 16.
    put(static_cast<unsigned>(8 + 4 * words.size()));
    for (unsigned w : words) put(w);
    return std::unique_ptr<DPLX_Command_String>(
        new DPLX_Command_String(DPLX_Command_StringRO::REQUEST, static_cast<unsigned>(b.size()), b.data()));
}

// Offsets count from the start of the packet, so in a reply the body begins at 24.
unsigned word(const DPLX_Command_String& r, unsigned at) { return static_cast<unsigned>(r.read_integer(at)); }

// The word at 12 holds the offset of the message text, with 0 for no message, which comes back as
// an empty string.
std::string messageOf(const DPLX_Command_String& r) {
    const unsigned offset = word(r, 12);
    return offset == 0 ? std::string() : str(r.read_std_string(offset, DPLX_Command_StringRO::kLength16));
}

TEST(TerminateDebugEngine, EmptyReplyAndNoChangesButTheLog) {
    DPLX_Session session(true);
    RecordingDispatcher dispatcher;
    session.setReplyDispatcher(&dispatcher);
    // A change is set beforehand so that the check for zero flags below shows it was dropped;
    // without it the flags could be zero anyway.
    session.commandProcessor().addFCTChange();
    std::unique_ptr<DPLX_Command_String> req = request(42);
    RemoteTerminateDebugEngine command(*req, session);
    std::unique_ptr<DPLX_Command_String> reply(command.buildReply());
    EXPECT_EQ(42u, word(*reply, 0));
    EXPECT_EQ(0u, word(*reply, 4));
    // 24 bytes is the reply header alone, hence an empty body.
    EXPECT_EQ(24u, reply->length());
    EXPECT_EQ(0u, session.commandProcessor().changeFlags());
    EXPECT_TRUE(dispatcher.events.empty()) << "ready already: nothing to answer";
}

TEST(TerminatePgm, WithNothingRunningTheReplyIsDueAtOnce) {
    DPLX_Session session(true);
    RecordingDispatcher dispatcher;
    session.setReplyDispatcher(&dispatcher);
    std::unique_ptr<DPLX_Command_String> req = request(25);
    RemoteTerminatePgm command(*req, session);
    EXPECT_EQ(DPLX_Command::kAsynchronous, command.mode);
    EXPECT_EQ(1, session.state());
    // The event is there before buildReply is called: constructing the command is enough to make
    // the reply due.
    EXPECT_EQ(1u, dispatcher.events.size());
    std::unique_ptr<DPLX_Command_String> reply(command.buildReply());
    EXPECT_EQ(25u, word(*reply, 0));
    EXPECT_EQ(0u, word(*reply, 4));
    EXPECT_EQ(24u, reply->length());
}

TEST(GetStatusInfo, KindComesBackWithNoText) {
    for (unsigned kind : {1u, 2u}) {
        DPLX_Session session(true);
        // The kind is a 16-bit field at the start of the body, so it goes in the upper half of the
        // word: 2 << 16 is sent as 0, 2, 0, 0.
        std::unique_ptr<DPLX_Command_String> req = request(228, {kind << 16});
        RemoteGetStatusInfo command(*req, session);
        std::unique_ptr<DPLX_Command_String> reply(command.buildReply());
        EXPECT_EQ(static_cast<short>(kind), reply->read_short(24));
        EXPECT_EQ(0u, word(*reply, 26));
        EXPECT_EQ(0u, word(*reply, 30));
        // 24 header bytes, the 2-byte kind and two words of 4 make 34. The words after the kind
        // therefore lie at 26 and 30, not on a multiple of four.
        EXPECT_EQ(34u, reply->length());
    }
}

TEST(GlobalList, WithoutADebuggeeNotAvailable) {
    // 308 is the lowest level in the table further down at which code 69 makes this command.
    LevelGuard level(308);
    DPLX_Session session(true);
    std::unique_ptr<DPLX_Command_String> req = request(69);
    RemoteGlobalList command(*req, session);
    std::unique_ptr<DPLX_Command_String> reply(command.buildReply());
    EXPECT_EQ(1u, word(*reply, 4));
    EXPECT_EQ("Not available.", messageOf(*reply));
    EXPECT_EQ(0u, word(*reply, 24));
    // The body is three words, at 24, 28 and 32. The middle one is an offset to 36, just behind
    // them, and is filled in even though the count is 0.
    EXPECT_EQ(36u, word(*reply, 28));
    EXPECT_EQ(0u, word(*reply, 32));
    EXPECT_EQ(1, session.state());
}

TEST(Halt, NoReplyUpToLevel308) {
    // Unnegotiated, the level counts as -1 here.
    for (unsigned l : {305u, 307u, 308u, kProtocolLevelUnset}) {
        LevelGuard level(l);
        DPLX_Session session(true);
        std::unique_ptr<DPLX_Command_String> req = request(204);
        // Going through buildCommand matters here, as it is what weighs the code against the
        // level. A null command means that nothing is answered, not even an unsupported message.
        std::unique_ptr<DPLX_Command> command(session.commandProcessor().buildCommand(*req));
        EXPECT_EQ(nullptr, command) << l;
    }
}

TEST(Halt, ReplyHasAnEmptyBody) {
    DPLX_Session session(true);
    std::unique_ptr<DPLX_Command_String> req = request(204);
    // Built directly and not through buildCommand, so the protocol level does not decide whether
    // there is a command.
    RemoteHalt command(*req, session);
    std::unique_ptr<DPLX_Command_String> reply(command.buildReply());
    EXPECT_EQ(204u, word(*reply, 0));
    EXPECT_EQ(0u, word(*reply, 4));
    EXPECT_EQ(24u, reply->length());
}

// With a started program the halt asks the process to stop: the stop then
// answers the pending run.
TEST(Halt, AsksTheCurrentProcessToStop) {
    LevelGuard level(309);
    usl_double::System& system = usl_double::test_system();
    // The test system is shared, so it is reset before and after to keep handlers and state from
    // passing between tests.
    system.reset();
    RecordingDispatcher dispatcher;
    DPLX_Session session(true);
    session.setReplyDispatcher(&dispatcher);
    session.setState(0);
    session.prepareProgram(testing_support::es("/bin/sh"), testing_support::es(""), 0, testing_support::es(""), 0);
    usl_double::Process debuggee("/bin/sh", 77);
    // The load event is delivered by hand. The session must have a process after it, or the halt
    // below would have nothing to stop.
    system.takeHandler().process_loaded(debuggee);
    ASSERT_NE(nullptr, session.process());
    std::unique_ptr<DPLX_Command_String> req = request(204);
    RemoteHalt command(*req, session);
    // The stop is asked for in the constructor, before a reply is built, and exactly once.
    EXPECT_EQ(std::vector<std::string>{"stop_for_command"}, debuggee.calls);
    std::unique_ptr<DPLX_Command_String> reply(command.buildReply());
    EXPECT_EQ(24u, reply->length());
    // The double is declared after the session and so is destroyed first. Ending the process here
    // makes the session let go of it while it still exists.
    debuggee.removed(DSL_Process_Event_Handler::kEnded);
    EXPECT_EQ(nullptr, session.process());
    system.reset();
}

TEST(AsynchronousChange, AllowedCodesDescendingAndOnlyTheLogBitKept) {
    LevelGuard level(kProtocolLevelUnset);
    DPLX_Session session(true);
    Command_Processor& processor = session.commandProcessor();
    processor.setAsyncChangeMask(0);
    // The expected codes are taken from the processor itself and not listed here, so the test
    // follows the command table when that changes.
    const List<unsigned> before = processor.allowedCommands();
    // An empty list would let the loop below pass without checking anything.
    ASSERT_NE(0u, before.count());

    std::unique_ptr<DPLX_Command_String> req = request(75, {0xFFFFFFFFu, 0});
    // With all 32 bits asked for, only 0x4000 is taken over.
    RemoteAsynchronousChange command(*req, session);
    EXPECT_EQ(0x4000u, processor.asyncMask());
    std::unique_ptr<DPLX_Command_String> reply(command.buildReply());
    ASSERT_EQ(before.count(), word(*reply, 24));
    EXPECT_EQ(36u, word(*reply, 28));
    EXPECT_EQ(0u, word(*reply, 32));
    for (unsigned i = 0; i < before.count(); ++i) {
        // The reply runs opposite to the processor's list: with three codes, entry 0 is compared
        // with before[2]. The second check makes the order strictly descending, so a duplicate
        // code fails as well.
        EXPECT_EQ(before[before.count() - 1 - i], word(*reply, 36 + 4 * i)) << i;
        if (i > 0) {
            EXPECT_GT(word(*reply, 36 + 4 * (i - 1)), word(*reply, 36 + 4 * i));
        }
    }
    // Three body words end at 36 and each code takes 4 bytes; five codes would make 56.
    EXPECT_EQ(36 + 4 * before.count(), reply->length());
}

TEST(Unknown, CodeWithoutADefinitionIsAnsweredAsUnsupported) {
    DPLX_Session session(true);
    std::unique_ptr<DPLX_Command_String> req = request(59);
    std::unique_ptr<DPLX_Command> command(session.commandProcessor().buildCommand(*req));
    ASSERT_NE(nullptr, command);
    std::unique_ptr<DPLX_Command_String> reply(command->buildReply());
    EXPECT_EQ(59u, word(*reply, 0));
    // An unsupported code is not reported as an error in the return code: that stays 0 and only
    // the message tells.
    EXPECT_EQ(0u, word(*reply, 4));
    EXPECT_EQ("Unsupported DPLX Command: 59", messageOf(*reply));
}

// Which engine-level command a code makes at a level: the command itself,
// Invalid, or no reply at all.
struct LevelCase {
    int code;
    unsigned level;
    // Points at a typeid result, which lives until the program ends, so the table can hold plain
    // pointers.
    const std::type_info* made;  // null: no command, hence no reply
};

class EngineRequestLevels : public ::testing::TestWithParam<LevelCase> {};

TEST_P(EngineRequestLevels, CommandOrInvalid) {
    const LevelCase& c = GetParam();
    // The guard comes before the session, so that both the session and the command are made at the
    // level under test.
    LevelGuard level(c.level);
    DPLX_Session session(true);
    // Two zero words are enough for each command in the table to be constructed; code 75, for one,
    // throws when given a single word.
    std::unique_ptr<DPLX_Command_String> req = request(c.code, {0, 0});
    std::unique_ptr<DPLX_Command> command(session.commandProcessor().buildCommand(*req));
    if (c.made == nullptr) {
        EXPECT_EQ(nullptr, command);
        return;
    }
    ASSERT_NE(nullptr, command);
    // typeid on a reference to a polymorphic class gives the class of the object itself, which is
    // what the table names.
    const DPLX_Command& made = *command;
    EXPECT_EQ(*c.made, typeid(made));
    std::unique_ptr<DPLX_Command_String> reply(command->buildReply());
    EXPECT_EQ(static_cast<unsigned>(c.code), word(*reply, 0));
    if (*c.made == typeid(Invalid)) {
        EXPECT_EQ(0u, word(*reply, 4));
        EXPECT_EQ("Unsupported DPLX Command: " + std::to_string(c.code), messageOf(*reply));
    }
}

// Codes 69, 75 and 204 appear on both sides of the level where their answer changes, for example
// 75 at 308 and at 309. A new limit needs such a pair too.
INSTANTIATE_TEST_SUITE_P(
    Table, EngineRequestLevels,
    ::testing::Values(LevelCase{69, 307, &typeid(Invalid)}, LevelCase{69, 308, &typeid(RemoteGlobalList)},
                      LevelCase{75, 308, &typeid(Invalid)}, LevelCase{75, 309, &typeid(RemoteAsynchronousChange)},
                      LevelCase{204, 308, nullptr}, LevelCase{204, 309, &typeid(RemoteHalt)},
                      LevelCase{228, 305, &typeid(RemoteGetStatusInfo)}, LevelCase{0, 308, &typeid(Invalid)},
                      LevelCase{59, 305, &typeid(Invalid)}));

// An event of the standard dispatcher that notes whether it ran or was
// dropped unrun.
class NotedEvent : public CUL_Event {
public:
    // Lines are added from the dispatch thread as well as the test's own, so they are written
    // under the lock, and each one wakes a waiting test.
    struct Notes {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<std::string> lines;
        void add(const std::string& line) {
            std::lock_guard<std::mutex> hold(lock);
            lines.push_back(line);
            changed.notify_all();
        }
    };

    NotedEvent(Notes& notes, const char* name) : notes_(notes), name_(name) {}
    // Passing nullptr still picks this constructor, so a null owner given explicitly can be tested
    // apart from no owner argument.
    NotedEvent(Notes& notes, const char* name, void* owner) : CUL_Event(owner), notes_(notes), name_(name) {}
    ~NotedEvent() override {
        // An event that ran is destroyed too; purged() tells the two ends apart, so only dropped
        // events leave a line here.
        if (purged()) notes_.add(std::string("dropped ") + name_);
    }
    void handle_it() override { notes_.add(std::string("ran ") + name_); }

private:
    Notes& notes_;
    const char* name_;
};

// Holds the dispatch thread until released, so that events stay queued.
class GateEvent : public CUL_Event {
public:
    GateEvent(std::promise<void>& started, std::shared_future<void> open) : started_(started), open_(open) {}
    void handle_it() override {
        // Reports that the dispatch thread is now inside this event, then blocks it there until
        // the test opens the gate.
        started_.set_value();
        open_.wait();
    }

private:
    std::promise<void>& started_;
    std::shared_future<void> open_;
};

TEST(TerminatePurge, DropsOnlyTheEndingProgramsEventsAndKeepsQueuedRequests) {
    auto* dispatcher = dynamic_cast<CUL_EventDispatcher*>(CUL_StandardDispatcher::instance());
    ASSERT_NE(nullptr, dispatcher);
    std::promise<void> started;
    std::promise<void> open;
    dispatcher->post(*new GateEvent(started, open.get_future().share()), 1);
    // Without this wait the gate could still be queued, and the counts of queued events below
    // would be one higher.
    started.get_future().wait();

    NotedEvent::Notes notes;
    int program = 0;
    int otherProgram = 0;
    dispatcher->post(*new NotedEvent(notes, "program stop", &program), 1);
    dispatcher->post(*new NotedEvent(notes, "request"), 1);
    dispatcher->post(*new NotedEvent(notes, "other program", &otherProgram), 1);
    // Posted later than the program stop but with 0 instead of 1. The expected lines show it
    // dropped first, so the lower number comes first in the queue.
    dispatcher->post(*new NotedEvent(notes, "program exit", &program), 0);
    dispatcher->post(*new NotedEvent(notes, "no owner", nullptr), 1);
    dispatcher->post(*new NotedEvent(notes, "second request"), 1);

    purgeDebuggeeEvents(nullptr);
    // A null owner must match nothing, not even the event posted with a null owner; otherwise the
    // count would fall below 6.
    EXPECT_EQ(6u, dispatcher->num_events()) << "no debuggee: nothing dropped";
    purgeDebuggeeEvents(&program);
    // Two of the six events belong to the ending program, which leaves 4.
    EXPECT_EQ(4u, dispatcher->num_events());

    // The highest number used here puts this event behind the others, so its line means that the
    // queue has been worked off.
    dispatcher->post(*new NotedEvent(notes, "last"), 4);
    open.set_value();
    std::unique_lock<std::mutex> hold(notes.lock);
    // The predicate is tested before waiting, so a notification sent before this point is not
    // missed. The 20 seconds keep a stuck dispatcher from hanging the test.
    ASSERT_TRUE(notes.changed.wait_for(hold, std::chrono::seconds(20),
                                       [&notes] { return !notes.lines.empty() && notes.lines.back() == "ran last"; }));
    const std::vector<std::string> expected = {"dropped program exit", "dropped program stop", "ran request",
                                               "ran other program",    "ran no owner",         "ran second request",
                                               "ran last"};
    EXPECT_EQ(expected, notes.lines);
}

TEST(TruncatedRequests, AreBadBuffers) {
    DPLX_Session session(true);
    std::unique_ptr<DPLX_Command_String> status = request(228);
    EXPECT_ANY_THROW(RemoteGetStatusInfo(*status, session));
    // One word where the constructor reads two.
    std::unique_ptr<DPLX_Command_String> change = request(75, {1});
    EXPECT_ANY_THROW(RemoteAsynchronousChange(*change, session));
}

TEST(TerminateDebugEngine, OnlyTheBareHeaderIsARequest) {
    DPLX_Session session(true);
    // Takes the bytes as they are, since request() can only make packets whose length word is
    // right.
    auto packet = [](const std::vector<unsigned char>& b) {
        return std::unique_ptr<DPLX_Command_String>(
            new DPLX_Command_String(DPLX_Command_StringRO::REQUEST, static_cast<unsigned>(b.size()), b.data()));
    };
    const std::vector<std::vector<unsigned char>> malformed = {
        {0, 0, 0, 42},                          // no length word
        {0, 0, 0, 42, 0, 0, 0, 12},             // a length word past the packet
        {0, 0, 0, 42, 0, 0, 0, 4},              // a length word inside the header
        {0, 0, 0, 42, 0, 0, 0, 8, 0xFF},        // bytes after the header
        {0, 0, 0, 42, 0, 0, 0, 12, 1, 2, 3, 4}, // a body
    };
    for (const auto& bytes : malformed) {
        SCOPED_TRACE(bytes.size());
        std::unique_ptr<DPLX_Command_String> bad = packet(bytes);
        EXPECT_ANY_THROW(RemoteTerminateDebugEngine(*bad, session));
    }
    std::unique_ptr<DPLX_Command_String> good = request(42);
    // The well-formed request shows that the throws above come from the packets and not from the
    // session.
    EXPECT_NO_THROW(RemoteTerminateDebugEngine(*good, session));
}

}  // namespace
