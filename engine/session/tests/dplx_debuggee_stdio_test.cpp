// The debuggee console relay over pipes and over a pseudo-terminal: output
// split into log lines, the end of the output told once after both streams,
// input reaching the debuggee whole and in order, a broken input, stop and
// write after stop, and events left queued for a relay that is gone.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/protocol/command_processor.h"
#include "engine/protocol/dplx_command_string.h"
#include "engine/protocol/tests/level_guard.h"
#include "engine/session/dplx_debuggee_stdio.h"
#include "engine/session/dplx_session.h"
#include "foundation/event.h"
#include "foundation/event_dispatcher.h"
#include "foundation/pseudo_terminal.h"

namespace {

// Events wait here until the test runs them on its own thread.
class QueueDispatcher : public CUL_Dispatcher {
public:
    // Events that were never run still belong to the queue and are deleted with it.
    ~QueueDispatcher() { drop(); }
    // Called from the relay's thread as well as the test's, hence the lock. The queue owns the
    // event from here until runAll or drop deletes it.
    void post(CUL_Event& event) override {
        std::lock_guard<std::mutex> hold(lock_);
        events_.push_back(&event);
    }
    void purge() override { drop(); }
    // Says yes on whatever thread asks, so this dispatcher cannot be used to tell threads apart.
    bool onDispatchThread() const override { return true; }
    // Runs events in the order they were posted and goes on until the queue is empty, including
    // those posted meanwhile. Each event is taken out under the lock but handled after its
    // release: a handler that posts would otherwise lock the same mutex twice.
    void runAll() {
        for (;;) {
            CUL_Event* event = nullptr;
            {
                std::lock_guard<std::mutex> hold(lock_);
                if (events_.empty()) return;
                event = events_.front();
                events_.pop_front();
            }
            event->handle_it();
            delete event;
        }
    }
    size_t queued() {
        std::lock_guard<std::mutex> hold(lock_);
        return events_.size();
    }

private:
    // Deletes without handling, so nothing in the events takes effect.
    void drop() {
        std::lock_guard<std::mutex> hold(lock_);
        for (CUL_Event* e : events_) delete e;
        events_.clear();
    }
    std::mutex lock_;
    std::deque<CUL_Event*> events_;
};

// A console of three pipes that the test plays the debuggee of.
class PipeConsole : public StdioPipes {
public:
    HANDLE readHandle(StdFileHandle which) const override {
        // Everything except kStdError is treated as standard output.
        return which == kStdError ? err.readHandle() : out.readHandle();
    }
    HANDLE writeHandle() override { return in.writeHandle(); }
    HANDLE childReadHandle(StdFileHandle) override { return in.readHandle(); }
    HANDLE childWriteHandle(StdFileHandle which) override {
        return which == kStdError ? err.writeHandle() : out.writeHandle();
    }
    int write(const void* data, unsigned length) override { return in.write(data, length); }
    int read(StdFileHandle which, ByteString& data, unsigned maximum) const override {
        return (which == kStdError ? err : out).read(data, maximum);
    }
    // Runs from the relay to the debuggee; the other two run the opposite way. Both ends of all
    // three live in the test process, so a test can end a stream by closing one handle.
    StdPipe in;
    StdPipe out;
    StdPipe err;
};

// Counts calls instead of setting flags, so a test can tell one notice from two.
struct Listener : DPLX_DebuggeeStdioListener {
    void debuggeeOutputEOF() override { ++outputEnded; }
    void debuggeeInputBroken() override { ++inputBroken; }
    int outputEnded = 0;
    int inputBroken = 0;
};

// In the expected values type 2 is standard output and 3 is standard error. A complete value of 0
// marks text whose newline has not been seen.
struct Line {
    std::string text;
    unsigned type;
    unsigned complete;
    bool operator==(const Line& o) const { return text == o.text && type == o.type && complete == o.complete; }
};

// Lets a failed comparison print the lines readably.
std::ostream& operator<<(std::ostream& os, const Line& l) {
    return os << "{" << l.text << "," << l.type << "," << l.complete << "}";
}

// Reads four bytes with the highest first: 00 00 01 02 gives 258. The casts come before the shifts
// so that a high first byte is not shifted into a sign bit.
unsigned word(const unsigned char* b, unsigned at) {
    return (unsigned(b[at]) << 24) | (unsigned(b[at + 1]) << 16) | (unsigned(b[at + 2]) << 8) | b[at + 3];
}

// The log lines of the session's next reply, read from its log packet:
// after the 20-byte change header the count and the first line's offset;
// per line a word, a byte, the no-newline byte, the type and a text with a
// 4-byte length.
std::vector<Line> takeLines(DPLX_Session& session) {
    List<DPLX_Command_String*> out;
    // The packets put into the list are the caller's, and each is deleted after it has been read.
    // What one call took is not expected again from the next, so callers collect the results.
    session.commandProcessor().appendChangePackets(out, Command_Processor::kLogChange);
    std::vector<Line> lines;
    for (DPLX_Command_String* b : out) {
        const unsigned char* d = b->data();
        // The offset counts from the start of the data. Each record is 12 bytes plus its text with
        // no padding, so a record at 32 with a three-letter text is followed by one at 47.
        unsigned at = word(d, 28);
        for (unsigned i = word(d, 24); i-- > 0;) {
            const unsigned length = word(d, at + 8);
            // The type is a two-byte number, high byte first. The packet marks a missing newline,
            // so the flag is turned round to say complete.
            lines.push_back({std::string(reinterpret_cast<const char*>(d + at + 12), length),
                             unsigned(d[at + 6]) << 8 | d[at + 7], d[at + 5] == 0 ? 1u : 0u});
            at += 12 + length;
        }
        delete b;
    }
    return lines;
}

void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    // A write may take only part of the text, so the loop goes on from the first byte not yet
    // written.
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        ASSERT_GT(n, 0);
        done += size_t(n);
    }
}

// What is waiting on the descriptor, without blocking.
std::string drain(int fd) {
    std::string got;
    pollfd p{fd, POLLIN, 0};
    char buffer[4096];
    // Polls with no waiting time before each read, so a blocking descriptor is read only while it
    // has data. A hang-up with nothing left to read ends the loop too.
    while (::poll(&p, 1, 0) == 1 && (p.revents & POLLIN) != 0) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, size_t(n));
    }
    return got;
}

ByteString bytes(const std::string& s) { return ByteString(s.data(), unsigned(s.size())); }

// A relay of a session whose level shows program output in the log.
struct Relay {
    explicit Relay(StdioPipes* console) {
        // Gives the session the same queue as the relay, so replies and relay events both wait for
        // the test's thread.
        session.setReplyDispatcher(&dispatcher);
        relay = DPLX_DebuggeeStdioUNIX::create(&session, console, &dispatcher);
        relay->addListener(&listener);
    }
    ~Relay() {
        // The thread has to be stopped before the relay is deleted. This body runs before the
        // members are destroyed, so the session and the dispatcher are still there for the steps
        // below.
        relay->stop();
        delete relay;
        // Whatever was still queued finds the relay gone.
        dispatcher.runAll();
        session.commandProcessor().resetChangePackets();
    }
    // Runs the events until the condition holds (20 s at most).
    bool until(const std::function<bool()>& condition) {
        // The condition is evaluated after each round of events, perhaps many times, and may
        // therefore do work of its own such as draining a pipe. A steady clock keeps changes of
        // the system time out of the limit.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            dispatcher.runAll();
            if (condition()) return true;
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Collects log lines until n have come.
    std::vector<Line> lines(size_t n) {
        // On a timeout the lines found so far are returned, and the caller's comparison shows what
        // is missing. The last batch may also bring more than n.
        until([&] {
            for (const Line& l : takeLines(session)) got.push_back(l);
            return got.size() >= n;
        });
        std::vector<Line> out;
        // Empties the member, so the next call starts afresh.
        out.swap(got);
        return out;
    }

    // Stays the first member: members are built in order and destroyed in reverse, so the level is
    // set before the session is made and held until it is gone.
    LevelGuard level{309};
    QueueDispatcher dispatcher;
    DPLX_Session session{true};
    // Deleted by ~Relay. A test that deletes it early must put another relay in its place.
    DPLX_DebuggeeStdio* relay;
    Listener listener;
    std::vector<Line> got;
};

TEST(DebuggeeStdio, OutputBecomesLogLinesCompleteAndTrailing) {
    struct Case {
        const char* name;
        bool error;
        std::string text;
        std::vector<Line> expected;
    };
    // The first two cases differ in the last piece: "c" has no newline and is reported as
    // incomplete, while "two\n" leaves no empty line behind it.
    const std::vector<Case> cases = {
        {"a, b and c in one read", false, "a\nb\nc", {{"a", 2, 1}, {"b", 2, 1}, {"c", 2, 0}}},
        {"ending in a newline", false, "one\ntwo\n", {{"one", 2, 1}, {"two", 2, 1}}},
        {"an empty line", false, "\nx\n", {{"", 2, 1}, {"x", 2, 1}}},
        {"standard error", true, "oops\nhalf", {{"oops", 3, 1}, {"half", 3, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PipeConsole console;
        // Declared after the console, so the relay is stopped and deleted before the pipes it
        // reads go away.
        Relay r(&console);
        r.relay->start();
        writeAll(console.childWriteHandle(c.error ? StdioPipes::kStdError : StdioPipes::kStdOutput), c.text);
        EXPECT_EQ(c.expected, r.lines(c.expected.size()));
        // The write ends are still open, so no end may have been told.
        EXPECT_EQ(0, r.listener.outputEnded);
    }
}

TEST(DebuggeeStdio, OutputEndIsToldOnceAfterBothStreams) {
    PipeConsole console;
    Relay r(&console);
    r.relay->start();
    writeAll(console.out.writeHandle(), "last words\n");
    // This is the pipe's only write end, so the relay reads the remaining text and then the end.
    console.out.closeWriteHandle();
    EXPECT_TRUE(r.until([&] { return !r.relay->isOpen(DPLX_DebuggeeStdio::kOutput); }));
    EXPECT_EQ(std::vector<Line>({{"last words", 2, 1}}), r.lines(1)) << "the output before the end is kept";
    EXPECT_EQ(0, r.listener.outputEnded) << "standard error is still open";
    console.err.closeWriteHandle();
    EXPECT_TRUE(r.until([&] { return r.listener.outputEnded != 0; }));
    // Stopping after the ends were told must not tell them again, which the counts below check.
    r.relay->stop();
    r.dispatcher.runAll();
    EXPECT_EQ(1, r.listener.outputEnded);
    EXPECT_EQ(1, r.listener.inputBroken) << "the input ends with the thread";
    // A listener added afterwards hears both at once.
    Listener late;
    // No events are run between this call and the checks, so addListener itself has to bring the
    // late listener up to date.
    r.relay->addListener(&late);
    EXPECT_EQ(1, late.outputEnded);
    EXPECT_EQ(1, late.inputBroken);
}

TEST(DebuggeeStdio, InputReachesTheDebuggeeAndTheStopWordNever) {
    PipeConsole console;
    Relay r(&console);
    r.relay->start();
    EXPECT_EQ(0, r.relay->write(bytes("hello\r\n")));
    EXPECT_EQ(0, r.relay->write(bytes("world\n")));
    std::string got;
    EXPECT_TRUE(r.until([&] {
        got += drain(console.in.readHandle());
        // 13 is the length of both inputs: 7 bytes for "hello\r\n" and 6 for "world\n".
        return got.size() >= 13;
    }));
    r.relay->stop();
    // Drains once more after the stop, so a stray byte written while stopping would show up in the
    // comparison.
    got += drain(console.in.readHandle());
    EXPECT_EQ("hello\r\nworld\n", got);
    EXPECT_EQ(1, r.relay->write(bytes("after stop"))) << "refused once stopped";
    EXPECT_EQ("", drain(console.in.readHandle()));
}

TEST(DebuggeeStdio, InputThatFillsTheDebuggeePipeIsWrittenLaterWhole) {
    PipeConsole console;
    // The debuggee's pipe takes two pages.
    ASSERT_GE(::fcntl(console.in.writeHandle(), F_SETPIPE_SZ, 8192), 8192);
    Relay r(&console);
    r.relay->start();
    std::string sent;
    // Counting upwards ("0,1,2,") makes the text differ from place to place, so a lost or repeated
    // piece cannot pass unnoticed.
    for (int i = 0; sent.size() < 40000; ++i) sent += std::to_string(i) + ",";
    EXPECT_EQ(0, r.relay->write(bytes(sent)));
    std::string got;
    EXPECT_TRUE(r.until([&] {
        // A slow reader: a little at a time.
        char buffer[1000];
        pollfd p{console.in.readHandle(), POLLIN, 0};
        // A read is made only when data is there; otherwise this thread would block and the time
        // limit of until could not work.
        if (::poll(&p, 1, 0) == 1) {
            const ssize_t n = ::read(console.in.readHandle(), buffer, sizeof buffer);
            if (n > 0) got.append(buffer, size_t(n));
        }
        return got.size() >= sent.size();
    }));
    EXPECT_EQ(sent.size(), got.size());
    // Compared as a bool so that a failure does not print both long texts.
    EXPECT_TRUE(sent == got) << "no byte lost or repeated";
}

TEST(DebuggeeStdio, BrokenInputIsToldOnceAndToLateListeners) {
    PipeConsole console;
    Relay r(&console);
    r.relay->start();
    // With the only read end closed, the relay's next write to the debuggee must fail.
    console.in.closeReadHandle();
    // Returns 0 although nobody reads: write only hands the bytes to the relay, and the break is
    // noticed later, when they are passed on.
    EXPECT_EQ(0, r.relay->write(bytes("nobody reads this\n")));
    EXPECT_TRUE(r.until([&] { return r.listener.inputBroken != 0; }));
    EXPECT_EQ(0, r.relay->write(bytes("more\n"))) << "the relay pipe still takes it";
    Listener late;
    r.relay->addListener(&late);
    EXPECT_EQ(1, late.inputBroken);
    // A broken input says nothing about the output, which is still open.
    EXPECT_EQ(0, late.outputEnded);
    r.relay->stop();
    r.dispatcher.runAll();
    EXPECT_EQ(1, r.listener.inputBroken);
    EXPECT_EQ(1, late.inputBroken);
}

TEST(DebuggeeStdio, UnstartedRelayStopsWithoutAThread) {
    PipeConsole console;
    QueueDispatcher dispatcher;
    DPLX_Session session(true);
    DPLX_DebuggeeStdio* relay = DPLX_DebuggeeStdioUNIX::create(&session, &console, &dispatcher);
    EXPECT_EQ(&console, relay->console());
    // Input is accepted before the start, and waits in the relay.
    EXPECT_EQ(0, relay->write(bytes("queued before the start\n")));
    relay->stop();
    // A second stop must do no harm.
    relay->stop();
    EXPECT_EQ(1, relay->write(bytes("x")));
    relay->start();  // too late: no thread
    // With no thread ever run, not even the notices of ended streams are posted.
    EXPECT_EQ(0u, dispatcher.queued());
    delete relay;
    // The text accepted before the start was dropped with the relay and never reached the
    // debuggee.
    EXPECT_EQ("", drain(console.in.readHandle()));
}

TEST(DebuggeeStdio, InputBeyondTheRelayPipeIsRefusedNotWaitedFor) {
    PipeConsole console;
    QueueDispatcher dispatcher;
    DPLX_Session session(true);
    DPLX_DebuggeeStdio* relay = DPLX_DebuggeeStdioUNIX::create(&session, &console, &dispatcher);
    // Not started: nothing empties the relay pipe.
    EXPECT_EQ(1, relay->write(bytes(std::string(1 << 20, 'x'))));
    // Deleted without a stop, which a relay that was never started has to allow.
    delete relay;
}

TEST(DebuggeeStdio, EventsQueuedForARelayThatIsGoneAreDropped) {
    PipeConsole console;
    auto r = std::make_unique<Relay>(&console);
    r->relay->start();
    writeAll(console.out.writeHandle(), "one\ntwo\n");
    console.out.closeWriteHandle();
    console.err.closeWriteHandle();
    // Wait until the thread has posted the lines and both ends, unrun.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // The events are only counted here, not run: two lines and two ends make the four awaited.
    while (r->dispatcher.queued() < 4 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(r->dispatcher.queued(), 4u);
    r->relay->stop();
    delete r->relay;
    // Gives ~Relay a live relay to stop and delete. The old events now run with their own relay
    // gone, and must reach neither the listener nor the session's log.
    r->relay = DPLX_DebuggeeStdioUNIX::create(&r->session, &console, &r->dispatcher);
    r->dispatcher.runAll();
    EXPECT_EQ(0, r->listener.outputEnded);
    EXPECT_TRUE(takeLines(r->session).empty());
}

TEST(DebuggeeStdio, OverAPseudoTerminal) {
    UNIXStdioPipes console;
    ASSERT_FALSE(console.usesPipe()) << "no pseudo-terminal here";
    Relay r(&console);
    // The relay has not been started yet, so its thread does not exist when the process is copied.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The debuggee: one line out, then what it reads back, then its end.
        ::alarm(60);
        ::close(console.writeHandle());
        const int out = console.childWriteHandle(StdioPipes::kStdOutput);
        const int in = console.childReadHandle(StdioPipes::kStdInput);
        // The child leaves through _exit, which skips the test program's exit handlers and
        // buffered output. Each failing step has its own code, 2 to 5, which the parent's status
        // check reveals.
        if (out < 0) ::_exit(2);
        const char hello[] = "a\nb\nc";
        if (::write(out, hello, 5) != 5) ::_exit(3);
        char buffer[64];
        size_t got = 0;
        while (got < sizeof buffer && (got == 0 || buffer[got - 1] != '\n')) {
            // Reads one byte at a time up to the newline, with the buffer size as the limit.
            const ssize_t n = ::read(in, buffer + got, 1);
            if (n <= 0) ::_exit(4);
            got += size_t(n);
        }
        // The leading newline finishes the "c" left open before, so the answer begins on a line of
        // its own.
        if (::write(out, "\nread ", 6) != 6 || ::write(out, buffer, got) != ssize_t(got)) ::_exit(5);
        ::_exit(0);
    }
    // The relay starts once the debuggee has its terminal, as it does when
    // the debuggee process exists.
    pollfd p{console.readHandle(StdioPipes::kStdOutput), POLLIN, 0};
    // Output waiting on the terminal proves that the child has opened it. The 20 seconds only
    // limit the wait for a child that fails.
    ASSERT_EQ(1, ::poll(&p, 1, 20000));
    r.relay->start();
    // The terminal may turn each newline into a carriage return and one.
    const auto plain = [](std::vector<Line> lines) {
        for (Line& l : lines)
            if (!l.text.empty() && l.text.back() == '\r') l.text.pop_back();
        return lines;
    };
    std::vector<Line> first = plain(r.lines(3));
    ASSERT_GE(first.size(), 3u);
    // Only the first two lines are compared, since "c" has no newline yet.
    EXPECT_EQ(std::vector<Line>({{"a", 2, 1}, {"b", 2, 1}}), std::vector<Line>(first.begin(), first.begin() + 2));
    EXPECT_EQ(0, r.relay->write(bytes("typed\n")));
    // The end can come only after the child has read the typed line, answered and exited.
    EXPECT_TRUE(r.until([&] { return r.listener.outputEnded != 0; })) << "the terminal hangs up at the end";
    int status = 0;
    ASSERT_EQ(child, ::waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::string all;
    // Puts the newline back only after complete lines, so text that came in pieces joins up again:
    // "read " and "typed" give "read typed". A search is used because the terminal may also echo
    // the input.
    for (const Line& l : first) all += l.text + (l.complete ? "\n" : "");
    for (const Line& l : plain(takeLines(r.session))) all += l.text + (l.complete ? "\n" : "");
    EXPECT_NE(std::string::npos, all.find("read typed")) << all;
    EXPECT_EQ(1, r.listener.outputEnded) << "output and error share the terminal: told once";
}

}  // namespace
