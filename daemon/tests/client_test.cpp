// The daemon-controller client against a scripted controller on loopback:
// the request bytes of each operation, the results for every failure, the
// notification's raised and restored read time-out, the notification job
// on its own copies, and reads that time out while the peer answers late.
// Also the accept and delete jobs that the launcher waits for.
#include "daemon/controller_client.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "daemon/tests/loopback_socket.h"
#include "daemon/timed_jobs.h"
#include "engine/transport/tcp_connection.h"

namespace {

using Clock = std::chrono::steady_clock;
using Props = std::vector<std::pair<std::string, std::string>>;

// Gives the four bytes of v, highest first: be(-12) is FF FF FF F4. The cast to unsigned keeps the
// shifts well defined for negative lengths, and the braced list of chars makes a string of exactly
// four bytes, zero bytes included.
std::string be(int v) {
    const unsigned u = static_cast<unsigned>(v);
    return std::string{static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
                       static_cast<char>(u)};
}
// One name/value pair as it goes over the wire: each text follows its own four-byte length, with
// no terminator. pair("a", "b") is 10 bytes, and an empty value still takes the four bytes of its
// length 0.
std::string pair(const std::string& n, const std::string& v) {
    return be(static_cast<int>(n.size())) + n + be(static_cast<int>(v.size())) + v;
}
// Builds the expected request independently of the production encoder: version 1, kind, number of
// pairs, then the pairs. The length in front counts only the body and is negated, so request(0,
// {}) starts with -12 for three ints and is 16 bytes long.
std::string request(int kind, const Props& props) {
    std::string body = be(1) + be(kind) + be(static_cast<int>(props.size()));
    for (const auto& p : props) body += pair(p.first, p.second);
    return be(-static_cast<int>(body.size())) + body;
}
// Same layout as a request, but with a reply code in place of the kind and a positive length. With
// the pair -version/1.0 the body is 12 + 19 = 31 bytes and the whole reply 35.
std::string reply(int code, const Props& props = {}) {
    std::string body = be(1) + be(code) + be(static_cast<int>(props.size()));
    for (const auto& p : props) body += pair(p.first, p.second);
    return be(static_cast<int>(body.size())) + body;
}

EncodedString utf8(const std::string& s) { return EncodedString(s.c_str(), EncodedString::kUTF8); }
std::string text(const EncodedString& s) { return std::string(static_cast<const char*>(s), s.length()); }

// Collects up to n bytes and returns what it has when n is reached, the peer closes, an error
// occurs or the time is up. An empty result is therefore how the tests see a peer's close; the
// caller can't tell it from a time-out without measuring. It never takes more than n bytes, so
// what follows stays in the socket for the next call.
std::string receive(int s, std::size_t n, int seconds) {
    std::string out;
    char buffer[1024];
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (out.size() < n && Clock::now() < end) {
        pollfd p{s, POLLIN, 0};
        // Polling in slices of 50 ms brings the loop back to its deadline check even when the peer
        // sends nothing. An interrupted poll takes the same way round.
        if (::poll(&p, 1, 50) != 1) continue;
        const ssize_t got = ::recv(s, buffer, std::min(sizeof buffer, n - out.size()), 0);
        if (got <= 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
}

// A controller that serves one connection with a script: it reads the
// request whole (negated length first), then runs the answer.
class ScriptedController {
public:
    using Answer = std::function<void(int socket)>;

    // The thread starts in the constructor's body, when the members it uses, the listener and the
    // answer among them, have already been initialised. It captures this, so the object must stay
    // in place until the thread has been joined.
    explicit ScriptedController(Answer answer) : answer_(std::move(answer)) {
        thread_ = std::thread([this] {
            const int s = listener_.accept(20);
            // Without a connection the script is not run and received_ stays empty.
            if (s < 0) return;
            accepted_ = true;
            std::string head = receive(s, 4, 10);
            if (head.size() == 4) {
                // Undoes the negated length: a head of FF FF FF F4 gives n = 12, and 12 more bytes
                // are read. A head that is zero or positive gives no body to read, so the script
                // then runs at once.
                const int n = -static_cast<int>((static_cast<unsigned char>(head[0]) << 24) |
                                                (static_cast<unsigned char>(head[1]) << 16) |
                                                (static_cast<unsigned char>(head[2]) << 8) |
                                                static_cast<unsigned char>(head[3]));
                received_ = head + receive(s, n > 0 ? static_cast<std::size_t>(n) : 0, 10);
            }
            // The script runs only after the request has been read, so a client is not cut off
            // while it is still sending. The socket is closed when the script returns; a script
            // that wants to play a silent peer has to stay inside its function.
            answer_(s);
            ::close(s);
        });
    }
    // Joining here is required: destroying a std::thread that is still joinable ends the process,
    // and the thread uses the members. The wait can last as long as the accept or the script does.
    ~ScriptedController() { join(); }
    // May be called more than once; the destructor's call after a test's own join does nothing.
    // The join also makes what the thread wrote to received_ visible to the caller.
    void join() {
        if (thread_.joinable()) thread_.join();
    }
    unsigned port() const { return listener_.port; }
    // After join.
    const std::string& received() const { return received_; }
    bool accepted() const { return accepted_; }

    // The bytes are captured by value because the answer runs later on the controller's thread,
    // when the caller's temporary string is gone. MSG_NOSIGNAL keeps a client that has already
    // closed from killing the test process with SIGPIPE. The :: is needed, as this function hides
    // the system's send inside the class.
    static Answer send(const std::string& bytes) {
        return [bytes](int s) { ::send(s, bytes.data(), bytes.size(), MSG_NOSIGNAL); };
    }

private:
    ListeningSocket listener_;
    Answer answer_;
    std::string received_;
    bool accepted_ = false;
    std::thread thread_;
};

// The time-out is in seconds and bounds the client's reads; tests of silence pass a short one.
DMNCTRLR_Client clientOf(const ScriptedController& c, int timeout = 5) {
    return DMNCTRLR_Client(utf8("127.0.0.1"), c.port(), timeout);
}

double secondsSince(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

// Compares whole requests byte for byte, length included. Missing fields of a daemon id are sent
// as empty ones with their colons kept: "u1" becomes "u1:::" and "u1:8100" becomes "u1:8100::".
// The ports arrive in the reverse of the order they were appended, 4000 then 4001 giving
// "4001:4000", and an empty list still sends -portList with an empty value.
TEST(DaemonClient, RequestBytesOfEachOperation) {
    const DMNCTRLR_DaemonId id(utf8("u1:8100:7:x"));
    struct Case {
        const char* what;
        std::function<int(DMNCTRLR_Client&)> call;
        std::string expected;
    } cases[] = {
        {"version",
         [](DMNCTRLR_Client& c) {
             EncodedString v;
             return c.getVersion(v);
         },
         request(0, {})},
        {"register",
         [&](DMNCTRLR_Client& c) {
             List<unsigned> ports;
             ports.append(4000);
             ports.append(4001);
             return c.registerDaemon(id, ports);
         },
         request(1, {{"-daemonId", "u1:8100:7:x"}, {"-portList", "4001:4000"}})},
        {"register without ports",
         [&](DMNCTRLR_Client& c) { return c.registerDaemon(id, List<unsigned>()); },
         request(1, {{"-daemonId", "u1:8100:7:x"}, {"-portList", ""}})},
        {"unregister", [&](DMNCTRLR_Client& c) { return c.unregisterDaemon(id); },
         request(2, {{"-daemonId", "u1:8100:7:x"}})},
        {"lookup",
         [](DMNCTRLR_Client& c) {
             DMNCTRLR_DaemonId first;
             return c.lookupFirst(DMNCTRLR_DaemonId(utf8("u1")), first);
         },
         request(3, {{"-daemonId", "u1:::"}})},
        {"notification",
         [&](DMNCTRLR_Client& c) { return c.waitForNotification(1, DMNCTRLR_DaemonId(utf8("u1:8100")), 3); },
         request(5, {{"-event", "1"}, {"-daemonId", "u1:8100::"}, {"-timeout", "3"}})},
    };
    for (const Case& c : cases) {
        // One reply serves every operation: getVersion needs the -version property to succeed, and
        // the others return 0 with it as well.
        ScriptedController controller(ScriptedController::send(reply(0, {{"-version", "1.0"}})));
        DMNCTRLR_Client client = clientOf(controller);
        EXPECT_EQ(0, c.call(client)) << c.what;
        // The received bytes belong to the controller's thread until it has been joined, so the
        // comparison has to come after this.
        controller.join();
        EXPECT_EQ(c.expected, controller.received()) << c.what;
    }
}

// Pins the result numbers callers depend on: 0 for success, 6 for a reply code other than 0 even
// when the property is there, 7 for a successful reply without -version, 4 for a reply that can't
// be read. The property's name is matched without regard to case.
TEST(DaemonClient, ResultsOfReplies) {
    // Success: the version's value.
    {
        ScriptedController controller(ScriptedController::send(reply(0, {{"-VERSION", "1.0"}})));
        DMNCTRLR_Client client = clientOf(controller);
        EncodedString v = utf8("old");
        EXPECT_EQ(0, client.getVersion(v));
        EXPECT_EQ("1.0", text(v));
    }
    struct Case {
        const char* what;
        std::string reply;
        int result;
    } cases[] = {
        {"failure code", reply(1, {{"-version", "1.0"}}), 6},
        {"rejected", reply(3), 6},
        {"no -version", reply(0, {{"-other", "1.0"}}), 7},
        {"truncated", reply(0, {{"-version", "1.0"}}).substr(0, 10), 4},
        {"negative name length", be(12) + be(1) + be(0) + be(1) + be(-1), 4},
        {"nothing", "", 4},
    };
    for (const Case& c : cases) {
        ScriptedController controller(ScriptedController::send(c.reply));
        DMNCTRLR_Client client = clientOf(controller, 2);
        EncodedString v = utf8("old");
        EXPECT_EQ(c.result, client.getVersion(v)) << c.what;
        // On failure the output keeps its earlier value, so a caller may pass in a default.
        EXPECT_EQ("old", text(v)) << c.what;
    }
}

// A failed connect is reported in two ways: by the result 2 and by a message on standard output
// that names the port. The output is captured so that the message can be examined.
TEST(DaemonClient, NoControllerGivesTwoAndPrintsTheConnectionMessage) {
    const unsigned port = freePort();
    DMNCTRLR_Client client(utf8("127.0.0.1"), port, 2);
    EncodedString v = utf8("old");
    testing::internal::CaptureStdout();
    EXPECT_EQ(2, client.getVersion(v));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ("old", text(v));
    EXPECT_NE(std::string::npos, out.find("was refused")) << out;
    EXPECT_NE(std::string::npos, out.find(std::to_string(port))) << out;
    // The other operations report the same.
    DMNCTRLR_DaemonId first(utf8("keep"));
    // This capture only keeps the expected messages out of the test's output. It has to be ended
    // by the matching call below, as googletest allows one capture of a stream at a time.
    testing::internal::CaptureStdout();
    EXPECT_EQ(2, client.lookupFirst(DMNCTRLR_DaemonId(), first));
    EXPECT_EQ(2, client.unregisterDaemon(first));
    testing::internal::GetCapturedStdout();
    // The failed lookup left the id alone; "keep" reads "keep:::" because the text form writes the
    // empty fields too.
    EXPECT_EQ("keep:::", text(first.toString()));
}

// lookup appends to the caller's list and turns each property of the reply into an id, whatever
// the property is called. lookupFirst takes the first of them.
TEST(DaemonClient, LookupTakesEveryPropertyInReplyOrder) {
    {
        ScriptedController controller(
            ScriptedController::send(reply(0, {{"-daemonId", "u1:9000:1:a"}, {"x", "u1:9001:2:b:c"}})));
        DMNCTRLR_Client client = clientOf(controller);
        List<DMNCTRLR_DaemonId*> found;
        // An entry from before the call, to show that the list is added to and not cleared.
        found.append(new DMNCTRLR_DaemonId(utf8("kept")));
        EXPECT_EQ(0, client.lookup(DMNCTRLR_DaemonId(utf8("u1")), found));
        ASSERT_EQ(3u, found.count());
        EXPECT_EQ("kept:::", text(found[0]->toString()));
        EXPECT_EQ("u1:9000:1:a", text(found[1]->toString()));
        // Only the first three colons separate fields: the last field here is "b:c" and comes back
        // whole.
        EXPECT_EQ("u1:9001:2:b:c", text(found[2]->toString()));
        // The list holds plain pointers, and the ids that lookup allocated belong to the caller,
        // like the one appended above.
        for (DMNCTRLR_DaemonId* id : found) delete id;
    }
    {
        ScriptedController controller(
            ScriptedController::send(reply(0, {{"-daemonId", "u1:9000:1:a"}, {"-daemonId", "u1:9001:2:b"}})));
        DMNCTRLR_Client client = clientOf(controller);
        DMNCTRLR_DaemonId first;
        EXPECT_EQ(0, client.lookupFirst(DMNCTRLR_DaemonId(utf8("u1")), first));
        EXPECT_EQ("u1:9000:1:a", text(first.toString()));
    }
    {
        ScriptedController controller(ScriptedController::send(reply(0)));
        DMNCTRLR_Client client = clientOf(controller);
        DMNCTRLR_DaemonId first(utf8("a:1:2:b"));
        EXPECT_EQ(0, client.lookupFirst(DMNCTRLR_DaemonId(utf8("u1")), first));
        // Success with no match empties the id, so the caller must look at the id as well as at
        // the result 0. A refusal, in the next block, leaves the old id in place.
        EXPECT_EQ(":::", text(first.toString()));
    }
    {
        ScriptedController controller(ScriptedController::send(reply(1, {{"-daemonId", "u1:9000:1:a"}})));
        DMNCTRLR_Client client = clientOf(controller);
        DMNCTRLR_DaemonId first(utf8("a:1:2:b"));
        EXPECT_EQ(6, client.lookupFirst(DMNCTRLR_DaemonId(utf8("u1")), first));
        EXPECT_EQ("a:1:2:b", text(first.toString()));
    }
}

// The event is checked before connecting, and a bad one gives 5. 0xFFFFFFFF is -1 when taken as
// signed, so a check against the upper bound alone on a signed value would let it through.
TEST(DaemonClient, EventOutOfRangeConnectsNowhere) {
    ScriptedController controller(ScriptedController::send(reply(0)));
    DMNCTRLR_Client client = clientOf(controller);
    EXPECT_EQ(5, client.waitForNotification(6, DMNCTRLR_DaemonId(), 1));
    EXPECT_EQ(5, client.waitForNotification(0xFFFFFFFFu, DMNCTRLR_DaemonId(), 1));
    // Wake the controller so that it ends.
    const int s = connectTo(controller.port());
    ::close(s);
    controller.join();
    // The wake-up connection closes without sending, so the controller gets no header and records
    // nothing. Had a refused call connected, its request would have been recorded here.
    EXPECT_EQ("", controller.received());
}

TEST(DaemonClient, SilentControllerTimesOutAfterTheReadTimeout) {
    // The controller must hold the socket open: if it closed, the client would fail on the close
    // and not on its time-out. The receive ends early once the client gives up and closes.
    ScriptedController controller([](int s) { receive(s, 1, 4); });
    DMNCTRLR_Client client = clientOf(controller, 1);
    EncodedString v;
    const auto t = Clock::now();
    EXPECT_EQ(4, client.getVersion(v));
    EXPECT_GE(secondsSince(t), 0.9);
    // The bound lies below the 4 seconds the controller stays, so the client gave up by itself.
    EXPECT_LT(secondsSince(t), 3.0);
}

// The time-out given to the call is added to the client's own for that one read, and getTimeout
// must give the old value on every way out: reply, time-out, refusal and failed connect.
TEST(DaemonClient, NotificationRaisesTheReadTimeoutAndRestoresIt) {
    // A controller that stays silent for 1 + 2 seconds less a little: the
    // raised time-out of 3 seconds still gets its reply.
    {
        ScriptedController controller([](int s) {
            // 2.3 seconds is more than the client's own 1 and more than the 2 of the call, so only
            // their sum of 3 lets the reply through.
            std::this_thread::sleep_for(std::chrono::milliseconds(2300));
            const std::string r = reply(0);
            ::send(s, r.data(), r.size(), MSG_NOSIGNAL);
        });
        DMNCTRLR_Client client = clientOf(controller, 1);
        EXPECT_EQ(0, client.waitForNotification(1, DMNCTRLR_DaemonId(utf8("u1")), 2));
        EXPECT_EQ(1, client.getTimeout());
    }
    // Silent for good: 4 after about 3 seconds, 1 again afterwards.
    {
        // Five seconds outlast the raised time-out of 3, so the result 4 comes from the client's
        // time-out and not from a close.
        ScriptedController controller([](int s) { receive(s, 1, 5); });
        DMNCTRLR_Client client = clientOf(controller, 1);
        const auto t = Clock::now();
        EXPECT_EQ(4, client.waitForNotification(1, DMNCTRLR_DaemonId(utf8("u1")), 2));
        EXPECT_GE(secondsSince(t), 2.9);
        EXPECT_EQ(1, client.getTimeout());
    }
    // Refused, and no controller at all: restored as well.
    {
        ScriptedController controller(ScriptedController::send(reply(1)));
        DMNCTRLR_Client client = clientOf(controller, 1);
        // The refusal arrives at once, long before the raised limit. A result other than 0 must
        // not leave the client with a time-out above 200 seconds.
        EXPECT_EQ(6, client.waitForNotification(1, DMNCTRLR_DaemonId(utf8("u1")), 200));
        EXPECT_EQ(1, client.getTimeout());
    }
    DMNCTRLR_Client nowhere(utf8("127.0.0.1"), freePort(), 7);
    testing::internal::CaptureStdout();
    EXPECT_EQ(2, nowhere.waitForNotification(1, DMNCTRLR_DaemonId(), 200));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(7, nowhere.getTimeout());
    // Without a limit it stays without one.
    {
        ScriptedController controller(ScriptedController::send(reply(0)));
        DMNCTRLR_Client client = clientOf(controller, -1);
        EXPECT_EQ(0, client.waitForNotification(1, DMNCTRLR_DaemonId(), 2));
        // -1 stands for no limit and has to come back unchanged.
        EXPECT_EQ(-1, client.getTimeout());
    }
}

// The job may outlive what it was started with. The controller holds its reply back for 300 ms, so
// the client and the pattern are destroyed while the job is still waiting for it.
TEST(DaemonClient, NotificationJobWorksOnItsOwnCopies) {
    ScriptedController controller([](int s) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::string r = reply(0);
        ::send(s, r.data(), r.size(), MSG_NOSIGNAL);
    });
    // Declared outside the block so that the reference to the job outlives the client and the
    // pattern.
    Reference<ThreadListener> job;
    {
        auto client = std::make_unique<DMNCTRLR_Client>(utf8("127.0.0.1"), controller.port(), 1);
        auto pattern = std::make_unique<DMNCTRLR_DaemonId>(utf8("u1:8100"));
        job = client->startWaitForNotification(1, *pattern, 2);
        EXPECT_NE(0ul, job->threadId());
        // The caller's client and pattern go while the job still waits.
        EXPECT_FALSE(job->isFinished());
    }
    // waitFinished says only whether the job ended within the time, 0 meaning yes; the outcome of
    // the notification itself is in result, with the same numbers as waitForNotification.
    EXPECT_EQ(0, job->waitFinished(10));
    EXPECT_EQ(0, job->result());
    controller.join();
    EXPECT_EQ(request(5, {{"-event", "1"}, {"-daemonId", "u1:8100::"}, {"-timeout", "2"}}), controller.received());
}

TEST(DaemonClient, ReadThatTimesOutLeavesNothingOnTheFreedConnection) {
    // The reply comes after the client gave up and its connection went to
    // the background delete; the late bytes and the close must meet no
    // reader of the freed connection.
    for (int round = 0; round < 3; ++round) {
        ScriptedController controller([](int s) {
            // 1.4 seconds is past the client's time-out of 1, so the reply is sent when the client
            // has already returned 4.
            std::this_thread::sleep_for(std::chrono::milliseconds(1400));
            const std::string r = reply(0, {{"-version", "1.0"}});
            ::send(s, r.data(), r.size(), MSG_NOSIGNAL);
        });
        DMNCTRLR_Client client = clientOf(controller, 1);
        EncodedString v;
        EXPECT_EQ(4, client.getVersion(v));
        // Waits until the late reply and the close have really happened; otherwise the round could
        // end before the situation it is about.
        controller.join();
    }
    // Leaves time after the last round for anything still running in the background to meet the
    // late bytes while the test is active.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

// The job owns the listening connection from the start and the accepted one until it is taken. Its
// result is 1 when a peer was accepted and 0 when it was stopped. The three blocks cover a starter
// that takes the connection, one that leaves and stops the job, and one that just leaves.
TEST(DaemonClientJobs, AcceptJobOwnsItsConnectionsSoTheStarterMayLeave) {
    // Accepted: the starter takes the connection.
    {
        ConnectionMessage status;
        RemoteConnection* listening = TcpConnection::create(status, EncodedString(), RemoteConnection::kListenMode);
        ASSERT_NE(nullptr, listening);
        ASSERT_EQ(0, listening->listen(1));
        // The port is read before the job starts: afterwards the listening connection belongs to
        // the job, which may free it.
        const unsigned port = listening->localPort();
        DMNCTRLR_AcceptJob* job = nullptr;
        // The plain job pointer gives access to takeAccepted and stop but owns nothing, so it is
        // used only while a reference to the job is held.
        Reference<ThreadListener> accept = DMNCTRLR_startAcceptJob(listening, &job);
        // A peer from another loopback address is not this machine's own:
        // it is closed and the job waits on.
        const int foreign = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in from{};
        from.sin_family = AF_INET;
        from.sin_addr.s_addr = htonl(0x7F000002);
        // Binding before the connect fixes the source address; otherwise the system would choose
        // one itself and the peer would not look foreign. The port stays 0, so the system picks
        // it.
        ASSERT_EQ(0, ::bind(foreign, reinterpret_cast<sockaddr*>(&from), sizeof from));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<unsigned short>(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(0, ::connect(foreign, reinterpret_cast<sockaddr*>(&to), sizeof to));
        EXPECT_EQ("", receive(foreign, 1, 5));
        ::close(foreign);
        EXPECT_FALSE(accept->isFinished());
        const int peer = connectTo(port, 20);
        ASSERT_GE(peer, 0);
        ::send(peer, "\0\0\0\1", 4, MSG_NOSIGNAL);
        ASSERT_EQ(0, accept->waitFinished(10));
        EXPECT_EQ(1, accept->result());
        // takeAccepted hands over ownership, so the connection now outlives the job. A second call
        // gives null, which keeps the connection from being freed twice.
        std::unique_ptr<RemoteConnection> accepted(job->takeAccepted());
        ASSERT_NE(nullptr, accepted);
        EXPECT_EQ(nullptr, job->takeAccepted());
        DMNCTRLR_ByteStreamReader reader(accepted.get(), 5);
        int v = 0;
        EXPECT_EQ(0, reader.readInt(v));
        // The int was sent before the connection was taken. Reading 1 shows that this is the
        // second peer's connection and that no byte was lost in the handover.
        EXPECT_EQ(1, v);
        // One peer only: the listening connection went with the job.
        accept = Reference<ThreadListener>();
        // Gives the job's thread a moment to let go of the job, so that the listening socket is
        // closed before the next connect tries it.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_LT(connectTo(port), 0);
        ::close(peer);
    }
    // Abandoned: the wait times out, the starter leaves at once and wakes
    // the job, which ends and frees the listening connection.
    {
        ConnectionMessage status;
        RemoteConnection* listening = TcpConnection::create(status, EncodedString(), RemoteConnection::kListenMode);
        ASSERT_NE(nullptr, listening);
        ASSERT_EQ(0, listening->listen(1));
        const unsigned port = listening->localPort();
        DMNCTRLR_AcceptJob* job = nullptr;
        Reference<ThreadListener> accept = DMNCTRLR_startAcceptJob(listening, &job);
        const auto t = Clock::now();
        // Anything but 0 means that the job was still running when the second was up.
        EXPECT_NE(0, accept->waitFinished(1));
        EXPECT_LT(secondsSince(t), 2.5);
        job->stop();
        // A second reference lets the test watch the job end after the starter's own has gone.
        Reference<ThreadListener> watch = accept;
        accept = Reference<ThreadListener>();
        EXPECT_EQ(0, watch->waitFinished(5));
        EXPECT_EQ(0, watch->result());
        watch = Reference<ThreadListener>();
        // The port is closed now.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_LT(connectTo(port), 0);
    }
    // Abandoned and never woken: a late peer is accepted by the job alone
    // and freed with it.
    {
        ConnectionMessage status;
        RemoteConnection* listening = TcpConnection::create(status, EncodedString(), RemoteConnection::kListenMode);
        ASSERT_NE(nullptr, listening);
        ASSERT_EQ(0, listening->listen(1));
        const unsigned port = listening->localPort();
        Reference<ThreadListener> accept = DMNCTRLR_startAcceptJob(listening);
        // A wait of 0 seconds only asks: the job has no peer yet and is still running.
        EXPECT_NE(0, accept->waitFinished(0));
        Reference<ThreadListener> watch = accept;
        accept = Reference<ThreadListener>();
        const int peer = connectTo(port, 20);
        ASSERT_GE(peer, 0);
        EXPECT_EQ(0, watch->waitFinished(5));
        EXPECT_EQ(1, watch->result());
        // Nobody took the accepted connection, so dropping the last reference must close it; the
        // peer sees that as the end of its stream.
        watch = Reference<ThreadListener>();
        EXPECT_EQ("", receive(peer, 1, 5));  // closed by the job's end
        ::close(peer);
    }
}

// The job owns the connection it is given. The server's end of each connection serves as the
// witness: it reads an end of stream when the client's end has been closed.
TEST(DaemonClientJobs, DeleteJobFreesTheConnection) {
    ListeningSocket server;
    ConnectionMessage status;
    const std::string address = "127.0.0.1 " + std::to_string(server.port);
    RemoteConnection* c = TcpConnection::create(status, utf8(address), RemoteConnection::kConnectMode);
    ASSERT_NE(nullptr, c);
    const int s = server.accept(5);
    ASSERT_GE(s, 0);
    Reference<ThreadListener> job = DMNCTRLR_startDeleteJob(c);
    EXPECT_EQ(0, job->waitFinished(5));
    EXPECT_EQ("", receive(s, 1, 5));
    ::close(s);
    // A job that never ran still frees its object with the last reference.
    DMNCTRLR_DeleteJob* never = new DMNCTRLR_DeleteJob(
        TcpConnection::create(status, utf8(address), RemoteConnection::kConnectMode));
    // Only wraps the job and starts no thread, so the reference alone keeps it alive and releasing
    // it has to free the connection.
    Reference<ThreadListener> unstarted = ThreadListener::instance(*never);
    const int s2 = server.accept(5);
    ASSERT_GE(s2, 0);
    unstarted = Reference<ThreadListener>();
    EXPECT_EQ("", receive(s2, 1, 5));
    ::close(s2);
}
