#include "engine/transport/request_receiver.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/protocol/reply_queue.h"
#include "engine/transport/request_event.h"
#include "engine/transport/tcp_connection.h"
#include "engine/transport/tests/loopback_peer.h"
#include "foundation/event_dispatcher.h"
#include "foundation/trace.h"
#include "testing/test_trace.h"

namespace {

using loopback::bigEndian32;

EncodedString utf8(const std::string& s) { return EncodedString(s.c_str(), EncodedString::kUTF8); }

std::string scratch(const std::string& name) {
    const char* base = std::getenv("TMPDIR");
    return std::string(base != nullptr && *base ? base : "/tmp") + "/" + name + "." + std::to_string(getpid());
}

// The program's trace goes to one file (CONNECTION lines included).
const testing_support::TraceFile& trace() {
    static const testing_support::TraceFile file("receiver_trace", "CONNECTION");
    return file;
}
const std::string& traceFile() { return trace().path(); }
std::string traceText() { return trace().text(); }

std::string frame(const std::string& packet) { return bigEndian32(uint32_t(packet.size())) + packet; }

// The session of the tests. Requests run on the standard dispatcher; the
// first byte says what to answer: 'E' a reply holding "R" and the request,
// 'C' such a reply and three change packets, 'B' such a reply and one of
// 16 MB, more than the connection holds, 'T' the reply, then the queue ends
// as after a terminate request.
class TestSession : public DPLX_SessionGlue, public DPLX_RequestHandler {
public:
    void openDebugSession() override { record("open"); }
    void postRequest(const void* bytes, unsigned length) override {
        CUL_StandardDispatcher::instance()->post(*new DPLX_RequestEvent(this, bytes, length));
    }
    int takeReply(void*& bytes, unsigned& length) override {
        ByteString* block = queue.take();
        if (block == nullptr) return 1;
        bytes = static_cast<unsigned char*>(*block);
        length = block->length();
        return 0;
    }
    void closeDebugSession(const int* status) override {
        queue.reset();
        record("close " + std::to_string(status != nullptr ? *status : -1));
        std::fprintf(stderr, "closeDebugSession %d\n", status != nullptr ? *status : -1);
    }
    bool replyQueueEnded() override { return queue.terminated(); }
    void processRequest(DPLX_Command_String& request) override {
        const std::string bytes(reinterpret_cast<const char*>(request.data()), request.length());
        record("request " + bytes);
        std::fprintf(stderr, "processed %s\n", bytes.substr(0, 16).c_str());
        EXPECT_EQ(request.string_type(), DPLX_Command_StringRO::REQUEST);
        EXPECT_EQ(request._buffer_index, 0u);
        append(DPLX_Command_StringRO::REPLY, "R" + bytes);
        if (bytes[0] == 'C')
            for (const char* change : {"C1", "C2", "C3"}) append(DPLX_Command_StringRO::CHANGED_INFO, change);
        if (bytes[0] == 'B') append(DPLX_Command_StringRO::REPLY, std::string(16u << 20, 'b'));
        queue.post();
        if (bytes[0] == 'T') queue.terminate();
    }
    void append(DPLX_Command_StringRO::String_Type type, const std::string& bytes) {
        const DPLX_Command_StringRO packet(type, unsigned(bytes.size()),
                                           reinterpret_cast<const unsigned char*>(bytes.data()));
        queue.append(packet);
    }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> hold(mutex_);
        return events_;
    }

    DPLX_ReplyQueue queue;

private:
    void record(const std::string& e) {
        std::lock_guard<std::mutex> hold(mutex_);
        events_.push_back(e);
    }
    std::mutex mutex_;
    std::vector<std::string> events_;
};

// The user interface of the tests: a listener the engine connects to.
struct Peer {
    Peer() : listener(loopback::listener()), port(loopback::portOf(listener)) {}
    ~Peer() {
        if (s >= 0) close(s);
        close(listener);
    }
    std::unique_ptr<RemoteConnection> connect() {
        ConnectionMessage status;
        std::unique_ptr<RemoteConnection> c(TcpConnection::create(
            status, utf8("127.0.0.1 " + std::to_string(port)), RemoteConnection::kConnectMode));
        s = ::accept(listener, nullptr, nullptr);
        return c;
    }
    // One frame from the engine: its packet, or "" when none came.
    std::string readFrame(int timeoutMs = 20000) {
        const std::string word = loopback::readExactly(s, 4, timeoutMs);
        if (word.size() != 4) return "";
        const uint32_t n = uint32_t((unsigned char)word[0]) << 24 | uint32_t((unsigned char)word[1]) << 16 |
                           uint32_t((unsigned char)word[2]) << 8 | uint32_t((unsigned char)word[3]);
        return loopback::readExactly(s, n, timeoutMs);
    }
    int listener;
    unsigned short port;
    int s = -1;
};

TEST(RequestReceiverTest, FramesInOneReadAndAcrossReadsAreServedInOrderUntilTerminate) {
    traceFile();
    Peer peer;
    TestSession session;
    std::unique_ptr<RemoteConnection> connection = peer.connect();
    ASSERT_TRUE(connection);
    ASSERT_GE(peer.s, 0);

    const std::string large = "E" + std::string(70000, 'x');
    std::vector<std::string> replies;
    std::thread ui([&] {
        // Three frames in one write.
        loopback::writeAll(peer.s, frame("E1") + frame("E22") + frame("E333"));
        // One frame over several writes, split inside the length word too.
        const std::string big = frame(large);
        loopback::writeAll(peer.s, big.substr(0, 2));
        usleep(30000);
        loopback::writeAll(peer.s, big.substr(2, 5));
        usleep(30000);
        loopback::writeAll(peer.s, big.substr(7));
        for (int i = 0; i < 4; ++i) replies.push_back(peer.readFrame());
        // A reply and three change packets.
        loopback::writeAll(peer.s, frame("Cx"));
        for (int i = 0; i < 4; ++i) replies.push_back(peer.readFrame());
        loopback::writeAll(peer.s, frame("T"));
        replies.push_back(peer.readFrame());
        close(peer.s);
        peer.s = -1;
    });
    EXPECT_EQ(runTransferLoop(*connection, session), 0);
    ui.join();

    const std::vector<std::string> expectedReplies = {"RE1", "RE22", "RE333", "R" + large, "RCx",
                                                      "C1",  "C2",   "C3",    "RT"};
    EXPECT_EQ(replies, expectedReplies);
    const std::vector<std::string> expectedEvents = {"open",       "request E1", "request E22", "request E333",
                                                     "request " + large, "request Cx", "request T", "close 0"};
    EXPECT_EQ(session.events(), expectedEvents);

    const std::string trace = traceText();
    // The reply and its change packets left with one send.
    const unsigned fourFrames = 4 * 4 + 3 + 3 * 2;
    EXPECT_NE(trace.find("Sent " + std::to_string(fourFrames) + " bytes"), std::string::npos);
    EXPECT_NE(trace.find("Received 70001 bytes"), std::string::npos);
    EXPECT_NE(trace.find("expected error on termination"), std::string::npos);
    EXPECT_NE(trace.find("No longer sending DPLX replies - terminating"), std::string::npos);
}

// A connection whose sends fail; its receive waits until a send failed.
class BrokenSendConnection : public RemoteConnection {
public:
    BrokenSendConnection() : RemoteConnection(32767) {}
    int send(const void*, unsigned, unsigned&) override {
        std::lock_guard<std::mutex> hold(mutex_);
        broken_ = true;
        changed_.notify_all();
        return kSendFailed;
    }
    int receive(void*, unsigned, unsigned&) override {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [this] { return broken_; });
        return kReceiveFailed;
    }
    void close() override {}

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool broken_ = false;
};

// After the terminate request's reply: the end that follows a failed send
// is expected.
TEST(RequestReceiverTest, AFailedSendAfterTheQueueEndedEndsAsExpected) {
    traceFile();
    TestSession session;
    session.append(DPLX_Command_StringRO::REPLY, "RT");
    session.queue.post();
    session.queue.terminate();
    BrokenSendConnection connection;
    EXPECT_EQ(runTransferLoop(connection, session), 0);
    const std::vector<std::string> expected = {"open", "close 0"};
    EXPECT_EQ(session.events(), expected);
    const std::string trace = traceText();
    EXPECT_NE(trace.find("Trasmit failed (Error 0)"), std::string::npos);
    EXPECT_NE(trace.find("Receive failed (0) - expected error on termination"), std::string::npos);
}

// In a forked child: the engine's side against a peer that runs
// `peerScript`; the trace and standard output go to standard error.
template <typename Script>
void serveUntilTheEnd(Script peerScript) {
    dup2(2, 1);
    TraceImplementation::instance(new TraceWorker(utf8("stderr,CONNECTION")));
    Peer peer;
    TestSession session;
    std::unique_ptr<RemoteConnection> connection = peer.connect();
    if (!connection) std::exit(3);
    std::thread ui([&] { peerScript(peer); });
    ui.detach();
    runTransferLoop(*connection, session);
    std::exit(0);  // not reached: the receiver ends the process
}

TEST(RequestReceiverDeathTest, PeerClosingWithoutTerminateEndsTheProcessWith1) {
    EXPECT_EXIT(serveUntilTheEnd([](Peer& peer) {
                    loopback::writeAll(peer.s, frame("E1"));
                    peer.readFrame();
                    close(peer.s);
                    peer.s = -1;
                }),
                ::testing::ExitedWithCode(1),
                "processed E1.*Receive failed \\(0\\) - unexpected error.*"
                "Connection error message: Invalid message received on TCP/IP connection to 127\\.0\\.0\\.1:[0-9]+\\..*"
                "No longer receiving DPLX requests.*"
                "\nInvalid message received on TCP/IP connection to 127\\.0\\.0\\.1:[0-9]+\\.\n.*"
                "closeDebugSession 0");
}

// The peer goes away while replies are queued, before any terminate
// request: the sender sees it first (its send fails), and the end is as
// unexpected as when the receiver sees it first.
TEST(RequestReceiverDeathTest, AFailedSendBeforeTheQueueEndedIsAnUnexpectedEnd) {
    EXPECT_EXIT(
        {
            dup2(2, 1);
            TraceImplementation::instance(new TraceWorker(utf8("stderr,CONNECTION")));
            TestSession session;
            session.append(DPLX_Command_StringRO::REPLY, "Rlost");
            session.queue.post();
            BrokenSendConnection connection;
            runTransferLoop(connection, session);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1),
        "Trasmit failed \\(Error 0\\).*No longer sending DPLX replies.*"
        "Receive failed \\(0\\) - unexpected error.*No longer receiving DPLX requests");
}

TEST(RequestReceiverDeathTest, PeerClosingWhileAReplyIsSentEndsTheProcessWith1) {
    EXPECT_EXIT(serveUntilTheEnd([](Peer& peer) {
                    // The first bytes of a reply larger than the connection
                    // holds, then the close: the sender is in its send.
                    loopback::writeAll(peer.s, frame("B"));
                    peer.readFrame();
                    loopback::readExactly(peer.s, 4);
                    close(peer.s);
                    peer.s = -1;
                }),
                ::testing::ExitedWithCode(1),
                "Trasmit failed.*No longer sending DPLX replies.*Receive failed \\([0-9]+\\) - unexpected error.*"
                "No longer receiving DPLX requests.*\n[^\n]*TCP/IP[^\n]*127\\.0\\.0\\.1:[0-9]+[^\n]*\\.\n.*"
                "closeDebugSession 0");
}

// A terminate request and the close right behind it: the receiver sees the
// end before the reply is out, and still ends as expected.
TEST(RequestReceiverDeathTest, TerminateAndCloseAtOnceEndAsExpected) {
    EXPECT_EXIT(serveUntilTheEnd([](Peer& peer) {
                    loopback::writeAll(peer.s, frame("T"));
                    close(peer.s);
                    peer.s = -1;
                }),
                ::testing::ExitedWithCode(0), "processed T.*expected error on termination");
}

TEST(RequestReceiverDeathTest, AbsurdLengthWordsBreakTheConnectionCleanly) {
    const uint32_t lengths[] = {0u, 0x80000000u, 0xFFFFFFFFu, DPLX_RequestReceiver::kMaxRequestLength + 1};
    for (uint32_t length : lengths) {
        SCOPED_TRACE(length);
        EXPECT_EXIT(serveUntilTheEnd([length](Peer& peer) {
                        // A good frame, then the bad length word with bytes
                        // behind it; the peer stays connected.
                        loopback::writeAll(peer.s, frame("E1") + bigEndian32(length) + "garbage");
                        peer.readFrame();
                        sleep(30);
                    }),
                    ::testing::ExitedWithCode(1),
                    "Invalid frame length " + std::to_string(length) +
                        ".*unexpected error.*\nInvalid message received on TCP/IP connection to "
                        "127\\.0\\.0\\.1:[0-9]+\\.\n.*closeDebugSession 0");
    }
}

TEST(RequestReceiverTest, LargestFrameIsAccepted) {
    traceFile();
    Peer peer;
    TestSession session;
    std::unique_ptr<RemoteConnection> connection = peer.connect();
    ASSERT_TRUE(connection);
    const std::string largest = "T" + std::string(DPLX_RequestReceiver::kMaxRequestLength - 1, 'y');
    std::string reply;
    std::thread ui([&] {
        loopback::writeAll(peer.s, frame(largest));
        // 16 MiB through the receiver, the session and back: slow under the
        // thread sanitizer on a loaded machine.
        reply = peer.readFrame(180000);
        close(peer.s);
        peer.s = -1;
    });
    EXPECT_EQ(runTransferLoop(*connection, session), 0);
    ui.join();
    EXPECT_EQ(reply.size(), largest.size() + 1);
    EXPECT_TRUE(reply == "R" + largest);
}

// Runs on the dispatcher thread and lets the test wait for that.
class RecordingHandler : public DPLX_RequestHandler {
public:
    void processRequest(DPLX_Command_String& request) override {
        std::lock_guard<std::mutex> hold(mutex);
        onDispatchThread = CUL_StandardDispatcher::instance()->onDispatchThread();
        seen = std::string(reinterpret_cast<const char*>(request.data()), request.length());
        done = true;
        changed.notify_all();
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool onDispatchThread = false;
    std::string seen;
};

TEST(RequestEventTest, CopiesThePacketLogsItAndRunsOnTheDispatcher) {
    const std::string log = scratch("request_event_log");
    unlink(log.c_str());
    const std::string packet("\0\0\0\x10\0\0\0\x05" "body", 12);
    std::string source = packet;
    RecordingHandler handler;
    auto* event = new DPLX_RequestEvent(&handler, source.data(), unsigned(source.size()), utf8(log));
    source.assign(source.size(), '#');  // the event holds its own copy
    CUL_StandardDispatcher::instance()->post(*event);
    {
        std::unique_lock<std::mutex> hold(handler.mutex);
        ASSERT_TRUE(handler.changed.wait_for(hold, std::chrono::seconds(20), [&] { return handler.done; }));
    }
    EXPECT_EQ(handler.seen, packet);
    EXPECT_TRUE(handler.onDispatchThread);

    // One record: "00", the time flag, type REQUEST, the length, a time, the bytes.
    std::ifstream in(log, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    const std::string record = s.str();
    ASSERT_EQ(record.size(), 12u + packet.size());
    EXPECT_EQ(record.substr(0, 4), std::string("00\x01\0", 4));
    EXPECT_EQ(record.substr(4, 4), bigEndian32(uint32_t(packet.size())));
    EXPECT_EQ(record.substr(12), packet);
    unlink(log.c_str());

    // Without a log name nothing is written.
    DPLX_RequestEvent quiet(&handler, packet.data(), unsigned(packet.size()));
    EXPECT_EQ(access(log.c_str(), F_OK), -1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(quiet.request().data()), quiet.request().length()), packet);
}

}  // namespace
