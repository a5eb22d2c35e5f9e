// The daemon controller's service over loopback: version, register, lookup,
// un-register and notification requests, the relay of an engine to its
// daemon, the owner checks, the expiry of registrations and malformed
// requests.
#include "daemon/controller_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <string>
#include <thread>

#include "daemon/socket_owner.h"
#include "daemon/tests/loopback_socket.h"

namespace {

using Clock = std::chrono::steady_clock;

// Four bytes, highest first. The conversion to unsigned keeps the shifts well defined for negative
// values: -12 gives FF FF FF F4.
std::string be(int v) {
    const unsigned u = static_cast<unsigned>(v);
    return std::string{static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
                       static_cast<char>(u)};
}
// Both texts carry their byte length in front and no terminator, so an empty value is just four
// zero bytes.
std::string pair(const std::string& n, const std::string& v) {
    return be(static_cast<int>(n.size())) + n + be(static_cast<int>(v.size())) + v;
}
// The body length is sent negated, which sets a controller request apart from the engine
// registrations below with their positive length. Without properties the body is three ints, 12
// bytes, so the request starts with -12.
std::string controller(int kind, const std::vector<std::pair<std::string, std::string>>& props) {
    std::string list = be(static_cast<int>(props.size()));
    for (const auto& p : props) list += pair(p.first, p.second);
    const std::string body = be(1) + be(kind) + list;
    return be(-static_cast<int>(body.size())) + body;
}
// Built like a request, but with a positive length and the result code in place of the kind. Tests
// compare whole replies byte for byte, so this also fixes the order of the properties.
std::string reply(int code, const std::vector<std::pair<std::string, std::string>>& props = {}) {
    std::string list = be(static_cast<int>(props.size()));
    for (const auto& p : props) list += pair(p.first, p.second);
    const std::string body = be(1) + be(code) + list;
    return be(static_cast<int>(body.size())) + body;
}

// These tests' connections give up a read after 10 s.
int connectTimed(unsigned port) {
    // Up to 50 attempts 20 ms apart, so a port where nobody listens costs about a second before -1
    // comes back.
    return withReceiveTimeout(connectTo(port, 50, std::chrono::milliseconds(20)), 10);
}

// Reads until the peer closes (or 10 s pass).
std::string readAll(int s) {
    std::string out;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
        // End of stream, time-out and error all end the loop alike; the caller gets what arrived
        // until then.
        if (n <= 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

std::string ask(unsigned port, const std::string& request) {
    const int s = connectTimed(port);
    // A text that no reply can equal, so a failed connect is not mistaken for the empty answer of
    // a server that closes without replying.
    if (s < 0) return "<no connection>";
    ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
    std::string r = readAll(s);
    ::close(s);
    return r;
}

// The shared listener, checked; its connections are timed as above.
struct Listener : ListeningSocket {
    Listener() { EXPECT_TRUE(ok); }
    // Hides the base version to add the read time-out; seconds limits only the wait for a
    // connection. With none in time the result is -1, which withReceiveTimeout passes through.
    int accept(int seconds = 5) const { return withReceiveTimeout(ListeningSocket::accept(seconds), 10); }
};

// The listener closes on return, which frees the port for the server to bind. Nothing reserves it
// in between, hence the retries in startServer.
unsigned freePortChecked() {
    const Listener s;
    return s.port;
}

// Receives exactly n bytes.
std::string receive(int s, std::size_t n) {
    std::string out;
    char buffer[4096];
    while (out.size() < n) {
        // Asks for no more than is still missing, so bytes of a following message stay in the
        // socket for the next call.
        const ssize_t got = ::recv(s, buffer, std::min(sizeof buffer, n - out.size()), 0);
        if (got <= 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
}

// Whether the peer closes within seconds (reads and drops what comes).
bool closesWithin(int s, double seconds) {
    // The deadline is checked between polls of 50 ms, so the result may come that much late.
    const auto end = Clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    char buffer[256];
    while (Clock::now() < end) {
        pollfd p{s, POLLIN, 0};
        if (::poll(&p, 1, 50) == 1) {
            const ssize_t n = ::recv(s, buffer, sizeof buffer, MSG_DONTWAIT);
            // A reset counts as closed too, since recv then fails with something other than
            // EAGAIN. Data that arrives is dropped and the wait goes on.
            if (n == 0 || (n < 0 && errno != EAGAIN)) return true;
        }
    }
    return false;
}

// Atomic because a test changes them while the server it started is running and may call the
// look-ups from another thread.
std::atomic<int> fakePeerUid{-1};     // -1: the real look-up
std::atomic<int> fakeListenerUid{-1};

// With a fake set, the addresses are ignored and every peer appears to belong to that user.
bool peerLookup(std::uint32_t a, unsigned p, unsigned l, uid_t& uid) {
    if (fakePeerUid < 0) return DMNCTRLR_SocketOwner::systemPeerUid(a, p, l, uid);
    uid = static_cast<uid_t>(fakePeerUid.load());
    return true;
}
// The same switch for the owner of a listening port; the two fakes are independent, so a test can
// make just one of them foreign.
bool listenerLookup(unsigned port, uid_t& uid) {
    if (fakeListenerUid < 0) return DMNCTRLR_SocketOwner::systemListenerUid(port, uid);
    uid = static_cast<uid_t>(fakeListenerUid.load());
    return true;
}

// Runs a server inside the test process and routes its owner look-ups through the two functions
// above. A test calls startServer first, then talks to the server over loopback; by default the
// real look-ups answer, and setting a fake uid makes the peer or the listener look like another
// user's.
class DaemonServer : public ::testing::Test {
protected:
    void SetUp() override {
        // Cleared before the hooks go in, so a value left by an earlier test cannot leak into this
        // one.
        fakePeerUid = -1;
        fakeListenerUid = -1;
        DMNCTRLR_SocketOwner::setPeerLookup(&peerLookup);
        DMNCTRLR_SocketOwner::setListenerLookup(&listenerLookup);
    }
    void TearDown() override {
        // The server stops before the system look-ups return. It is null when a test never started
        // one, and a test may already have shut it down, so the result is not checked.
        if (server) server->shutdown();
        server = Reference<DMNCTRLR_Server>();
        DMNCTRLR_SocketOwner::setPeerLookup(&DMNCTRLR_SocketOwner::systemPeerUid);
        DMNCTRLR_SocketOwner::setListenerLookup(&DMNCTRLR_SocketOwner::systemListenerUid);
    }
    void startServer(int timeout = 2, int heartBeat = 10) {
        // A port found free may be taken before the server binds it, so each attempt picks a new
        // one and makes a new server.
        for (int attempt = 0; attempt < 5; ++attempt) {
            port = freePortChecked();
            server = DMNCTRLR_Server::instance(port, timeout, heartBeat);
            if (server->start() == 0) return;
        }
        FAIL() << "no main port";
    }
    std::string registerDaemon(unsigned via, const std::string& id, const std::string& ports) {
        return ask(via, controller(1, {{"-daemonId", id}, {"-portList", ports}}));
    }
    Reference<DMNCTRLR_Server> server;
    unsigned port = 0;
};

}  // namespace

TEST_F(DaemonServer, VersionAndStates) {
    startServer();
    // The length is given because the request contains zero bytes, at which a plain C string would
    // end. It equals controller(0, {}) written out by hand, which checks the helper's format as
    // well.
    const std::string version = ask(port, std::string("\xFF\xFF\xFF\xF4\0\0\0\1\0\0\0\0\0\0\0\0", 16));
    EXPECT_EQ(reply(0, {{"-version", "1.0"}}), version);
    // 4 bytes of length, 12 for the three ints, then 4 + 8 for the name and 4 + 3 for the value.
    EXPECT_EQ(35u, version.size());
    EXPECT_EQ(5, server->start());
    // Listening again on a port already open succeeds without adding a second entry, as the next
    // line checks.
    EXPECT_EQ(0, server->listen(port));
    EXPECT_EQ(1u, server->listeningPorts().size());
    // A wait of 0 returns at once, with 3 while the server still runs.
    EXPECT_EQ(3, server->waitUntilStopped(0));
    EXPECT_EQ(0, server->shutdown());
    // A second shutdown does nothing but report 2.
    EXPECT_EQ(2, server->shutdown());
    EXPECT_EQ(-1, connectTimed(port) < 0 ? -1 : 0);

    // The main port busy: the start fails.
    Listener busy;
    Reference<DMNCTRLR_Server> second = DMNCTRLR_Server::instance(busy.port, 2, 10);
    // busy still holds the port here, so the bind cannot succeed.
    EXPECT_EQ(1, second->start());
    // A heart-beat of 0 makes no manager.
    Reference<DMNCTRLR_Server> third = DMNCTRLR_Server::instance(freePortChecked(), 2, 0);
    EXPECT_EQ(1, third->start());
}

TEST_F(DaemonServer, RegisterLookupRelayAndUnregister) {
    startServer();
    Listener daemon;
    // Nobody listens on L yet; the server opens it when the registration names it in its port
    // list.
    const unsigned L = freePortChecked();
    // The second field is the port where the server reaches the daemon, here the test's own
    // listener.
    const std::string id = "user:" + std::to_string(daemon.port) + ":1:x";
    // Real look-ups of this test's own sockets.
    ASSERT_EQ(reply(0), registerDaemon(port, id, std::to_string(L)));
    EXPECT_TRUE(server->isListening(L));
    // A look-up may give part of an id; empty fields match anything, so both user and ::: find the
    // full id.
    EXPECT_EQ(reply(0, {{"-daemonId", id}}), ask(port, controller(3, {{"-daemonId", "user"}})));
    EXPECT_EQ(reply(0, {{"-daemonId", id}}), ask(port, controller(3, {{"-daemonId", ":::"}})));
    // No match is still a success, with an empty list instead of an error code.
    EXPECT_EQ(reply(0), ask(port, controller(3, {{"-daemonId", "other"}})));
    // Only connection requests on a daemon's port.
    EXPECT_EQ(reply(3), registerDaemon(L, "u2:2000:1:", "3000"));
    EXPECT_EQ(reply(3), ask(L, controller(0, {})));

    // An engine on L and one on the main port: the daemon gets its
    // registration text unchanged, then the bytes go both ways.
    const std::string registration = be(18) + "host\n4711\ntitle\n0\n";
    // L leads to the daemon that claimed it; on the main port the engine reaches the same daemon,
    // the only one registered.
    for (unsigned via : {L, port}) {
        const int engine = connectTimed(via);
        ASSERT_GE(engine, 0);
        ::send(engine, registration.data(), registration.size(), MSG_NOSIGNAL);
        const int d = daemon.accept();
        ASSERT_GE(d, 0) << via;
        EXPECT_EQ(registration, receive(d, registration.size()));
        ::send(d, "reply", 5, MSG_NOSIGNAL);
        EXPECT_EQ("reply", receive(engine, 5));
        ::send(engine, "more", 4, MSG_NOSIGNAL);
        EXPECT_EQ("more", receive(d, 4));
        // Closing one side closes the other within about 2 s.
        ::close(via == L ? d : engine);
        // On L the daemon's side was closed, on the main port the engine's, so the two rounds
        // cover both directions.
        EXPECT_TRUE(closesWithin(via == L ? engine : d, 3.0)) << via;
        ::close(via == L ? engine : d);
    }
    // Reset and half-close on either side end the other side too.
    for (int how = 0; how < 4; ++how) {
        const int engine = connectTimed(L);
        ASSERT_GE(engine, 0);
        ::send(engine, registration.data(), registration.size(), MSG_NOSIGNAL);
        const int d = daemon.accept();
        ASSERT_GE(d, 0) << how;
        EXPECT_EQ(registration, receive(d, registration.size()));
        const bool engineEnds = how % 2 == 0;
        const int ending = engineEnds ? d : engine;
        const int gone = engineEnds ? engine : d;
        if (how < 2) {
            // Lingering switched on with zero seconds makes close send a reset instead of an
            // orderly end.
            const linger reset{1, 0};
            ::setsockopt(gone, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(gone);
        } else {
            ::shutdown(gone, SHUT_WR);
        }
        EXPECT_TRUE(closesWithin(ending, 3.0)) << how;
        ::close(ending);
        // After a half-close the descriptor is still open; in the reset rounds it was closed
        // above.
        if (how >= 2) ::close(gone);
    }
    // Renewal and un-register by another user are refused.
    fakePeerUid = static_cast<int>(::getuid()) + 1;
    // The fake uid is one above this process's own, so it differs from the user who registered the
    // id.
    EXPECT_EQ(reply(3), registerDaemon(port, id, std::to_string(L)));
    EXPECT_EQ(reply(3), ask(port, controller(2, {{"-daemonId", id}})));
    fakePeerUid = -1;
    EXPECT_EQ(reply(0), ask(port, controller(2, {{"-daemonId", id}})));
    // The first un-register removed the id, so the same request now finds nothing and gets 1.
    EXPECT_EQ(reply(1), ask(port, controller(2, {{"-daemonId", id}})));
    EXPECT_EQ(reply(1), ask(port, controller(2, {{"-daemonId", "a::1:"}})));
}

TEST_F(DaemonServer, RefusedTargets) {
    startServer();
    Listener daemon;
    const unsigned L = freePortChecked();
    const std::string D = std::to_string(daemon.port);
    // Code 1 answers a port out of range such as 70000, an entry that is no number, the server's
    // main port as target or in the list, a daemon port that is also in its own list, and an id
    // with an empty field where a number belongs. An empty list is valid and leaves that id
    // registered.
    struct Case {
        std::string id, ports;
        std::string expected;
    } cases[] = {
        {"u:" + D + ":1:", "80", reply(1)},
        {"u:" + D + ":1:", "70000", reply(1)},
        {"u:" + D + ":1:", std::to_string(port), reply(1)},
        {"u:" + D + ":1:", "1:x", reply(1)},
        {"u:" + D + ":1:", "0", reply(1)},
        {"u:" + std::to_string(port) + ":1:", std::to_string(L), reply(1)},
        {"u:" + std::to_string(L) + ":1:", std::to_string(L), reply(1)},
        {"u:80:1:", std::to_string(L), reply(1)},
        {"u:" + D + ":1:", std::string(""), reply(0)},
        {"u:" + D + "::", std::to_string(L), reply(1)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, registerDaemon(port, c.id, c.ports)) << c.id << " " << c.ports;
    std::string many;
    // Forty ports, 20000 to 20039, are more than one registration may claim; that gets 2 rather
    // than the 1 of a bad port.
    for (int i = 0; i < 40; ++i) many += std::to_string(20000 + i) + ":";
    EXPECT_EQ(reply(2), registerDaemon(port, "v:" + D + ":1:", many));

    // A target port listened on by another user: the engine is closed
    // without a reply; so it is when nobody listens.
    ASSERT_EQ(reply(0), registerDaemon(port, "w:" + D + ":2:", std::to_string(L)));
    const std::string registration = be(18) + "host\n4711\ntitle\n0\n";
    // The owner is checked when an engine connects, after the registration was accepted, so the
    // change takes effect on L at once.
    fakeListenerUid = static_cast<int>(::getuid()) + 1;
    EXPECT_EQ("", ask(L, registration));
    fakeListenerUid = -1;
    // A wait of 0 only looks at what is already queued: the refused engine caused no connection to
    // the daemon.
    EXPECT_EQ(-1, daemon.accept(0));
    ::close(daemon.fd);
    // Keeps the destructor from closing the number again, which by then could belong to another
    // socket.
    daemon.fd = -1;
    EXPECT_EQ("", ask(L, registration));
    // No daemon for a port that nobody claims.
    EXPECT_EQ(reply(0), ask(port, controller(2, {{"-daemonId", "w:" + D + ":2:"}})));
    // This id comes from the empty port list in the table above. Both have to go, or the main port
    // would still have a daemon to relay to.
    EXPECT_EQ(reply(0), ask(port, controller(2, {{"-daemonId", "u:" + D + ":1:"}})));
    EXPECT_EQ("", ask(port, registration));
}

TEST_F(DaemonServer, ExpiryWithHeartBeat) {
    startServer(2, 1);
    Listener daemon;
    // kept and dropped are claimed at the start; replaced takes over from kept in the second
    // renewal.
    const unsigned kept = freePortChecked(), dropped = freePortChecked(), replaced = freePortChecked();
    const std::string D = std::to_string(daemon.port);
    const auto start = Clock::now();
    ASSERT_EQ(reply(0), registerDaemon(port, "gone:" + D + ":1:", std::to_string(dropped)));
    ASSERT_EQ(reply(0), registerDaemon(port, "kept:" + D + ":2:", std::to_string(kept)));
    // Renewed every heart-beat, with a new port list after the first.
    bool droppedSeen = false;
    double droppedAt = 0;
    // Six rounds of 900 ms span over 5 s, and each pause is shorter than the heart-beat of 1 s, so
    // kept never lapses while gone, never renewed, does.
    for (int i = 0; i < 6; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
        EXPECT_EQ(reply(0), registerDaemon(port, "kept:" + D + ":2:", std::to_string(i == 0 ? kept : replaced)));
        const std::string found = ask(port, controller(3, {{"-daemonId", "gone"}}));
        // An empty list means that the registration has expired; only the first such look-up sets
        // the time.
        if (!droppedSeen && found == reply(0)) {
            droppedSeen = true;
            droppedAt = std::chrono::duration<double>(Clock::now() - start).count();
        }
    }
    EXPECT_TRUE(droppedSeen);
    EXPECT_GE(droppedAt, 1.9);
    // At most 4 s, seen by a look-up that comes up to a second later.
    EXPECT_LE(droppedAt, 5.5);
    // Expiry also closes the port that the lost registration had claimed.
    EXPECT_FALSE(server->isListening(dropped));
    EXPECT_EQ(-1, connectTimed(dropped) < 0 ? -1 : 0);
    EXPECT_TRUE(server->isListening(replaced));
    // A renewal replaces the port list rather than adding to it, so the port missing from the new
    // list is closed.
    EXPECT_FALSE(server->isListening(kept));
    EXPECT_TRUE(server->isListening(port));
    EXPECT_EQ(reply(0, {{"-daemonId", "kept:" + D + ":2:"}}), ask(port, controller(3, {{"-daemonId", "kept"}})));
}

TEST_F(DaemonServer, Notifications) {
    startServer();
    Listener daemon;
    const std::string D = std::to_string(daemon.port);
    // Event numbers out of range and a missing daemon id are refused with 1.
    EXPECT_EQ(reply(1), ask(port, controller(5, {{"-event", "6"}, {"-daemonId", "u"}, {"-timeout", "5"}})));
    EXPECT_EQ(reply(1), ask(port, controller(5, {{"-event", "-1"}, {"-daemonId", "u"}, {"-timeout", "5"}})));
    EXPECT_EQ(reply(1), ask(port, controller(5, {{"-event", "1"}, {"-timeout", "5"}})));
    auto start = Clock::now();
    // Time-outs end on a whole second: 2 s wait between 1 and 2 s.
    EXPECT_EQ(reply(1), ask(port, controller(5, {{"-event", "1"}, {"-daemonId", "u"}, {"-timeout", "2"}})));
    // A time-out gets the same code 1 as a refused request, so only the elapsed time shows that
    // the server really waited.
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(900));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2600));

    std::string woken;
    std::thread waiter([&] {
        woken = ask(port, controller(5, {{"-event", "1"}, {"-daemonId", "u"}, {"-timeout", "10"}}));
    });
    // Gives the waiting request time to reach the server before the registration that should wake
    // it.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    start = Clock::now();
    EXPECT_EQ(reply(0), registerDaemon(port, "u:" + D + ":1:", ""));
    // woken is written by the other thread, so it may be read only after the join.
    waiter.join();
    EXPECT_EQ(reply(0), woken);
    // Far below the 10 s time-out, so it was the registration that ended the wait.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(3));
}

TEST_F(DaemonServer, MalformedRequests) {
    // A read time-out of 1 s lets the requests that simply stop arriving end well within the 4 s
    // allowed below.
    startServer(1, 10);
    const std::string ok = pair("-daemonId", "x");
    // With half set the server sees the end of the input at once; without it the connection stays
    // open and only the server's own time-out can end the request. INT_MIN is the length whose
    // negation does not fit an int.
    struct Case {
        const char* what;
        std::string wire;
        bool half;  // half-close after sending
    } cases[] = {
        {"silence", "", false},
        {"three header bytes", std::string("\0\0\0", 3), false},
        {"short body", be(-40) + be(1) + be(0), false},
        {"body length 2^31-1", be(INT_MAX), true},
        {"controller body INT_MIN", be(INT_MIN), true},
        {"count 2^31-1", be(-8) + be(1) + be(3) + be(INT_MAX), true},
        {"count negative", be(-8) + be(1) + be(3) + be(-1), true},
        {"text length beyond the body", be(-16) + be(1) + be(3) + be(1) + be(100), true},
        {"old body without new-lines", be(10) + "0123456789", true},
        {"invalid UTF-8", be(-8) + be(1) + be(7) + be(0) + "\xFF\xFE", true},
        {"incomplete id", controller(1, {{"-daemonId", "a"}, {"-portList", ""}}), true},
        {"unknown kind", controller(9, {}), true},
    };
    for (const Case& c : cases) {
        const int s = connectTimed(port);
        ASSERT_GE(s, 0);
        if (!c.wire.empty()) ::send(s, c.wire.data(), c.wire.size(), MSG_NOSIGNAL);
        if (c.half) ::shutdown(s, SHUT_WR);
        const auto start = Clock::now();
        const std::string answer = readAll(s);
        ::close(s);
        EXPECT_LT(Clock::now() - start, std::chrono::seconds(4)) << c.what;
        // Closing without an answer is as acceptable as an error code, but success or a partial
        // reply is not.
        EXPECT_TRUE(answer.empty() || answer == reply(2) || answer == reply(1) || answer == reply(3))
            << c.what << " got " << answer.size() << " bytes";
        // The next request is served.
        EXPECT_EQ(reply(0, {{"-version", "1.0"}}), ask(port, controller(0, {}))) << c.what;
    }
    // The exact codes for three of the cases: 2 for a request that cannot be decoded, 1 for an
    // incomplete id, 3 for an unknown kind.
    EXPECT_EQ(reply(2), ask(port, be(-8) + be(1) + be(3) + be(INT_MAX)));
    EXPECT_EQ(reply(1), ask(port, controller(1, {{"-daemonId", "a"}, {"-portList", ""}})));
    EXPECT_EQ(reply(3), ask(port, controller(9, {})));
}
