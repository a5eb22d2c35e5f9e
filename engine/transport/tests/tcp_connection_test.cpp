/*
 * Drives TcpConnection over real loopback sockets, with a plain socket playing the other machine.
 * In connect mode ConnectedPair builds both ends in one thread; in listen mode the server object
 * is bound and listening before client threads connect from chosen local addresses, and those
 * threads are joined before the test reads the descriptors they set. The engine is judged by
 * return codes, states, status and trace texts, and by the bytes or the close that the plain
 * socket sees. Signal actions and the name resolver are shared by the whole process, so the tests
 * that replace them put the previous ones back.
 */
#include "engine/transport/tcp_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>

#include "engine/transport/tests/loopback_peer.h"
#include "testing/test_trace.h"

namespace {

// Takes the length from the ByteString instead of looking for a terminator, so zero bytes inside
// the data survive the conversion.
std::string str(const ByteString& b) {
    return std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(b)), b.length());
}

// The message is kept in a local variable so that it outlives the call to text() and the
// conversion to a std::string.
std::string statusText(RemoteConnection& c) {
    ConnectionMessage m = c.status();
    return str(m.text());
}

EncodedString utf8(const std::string& s) { return EncodedString(s.c_str(), EncodedString::kUTF8); }

// A negative descriptor counts as false, so a socket that was not opened fails the expectation
// instead of reaching fcntl.
bool closeOnExec(int fd) { return fd >= 0 && (fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

// A connect-mode connection to a listener of the test, with the accepted end.
struct ConnectedPair {
    // One thread can do both ends: the kernel completes the handshake for a listening socket by
    // itself, so create() returns connected before accept() is called, and accept() then picks up
    // the waiting connection. The listener has to come first because the address string needs its
    // port.
    ConnectedPair() {
        listener = loopback::listener();
        port = loopback::portOf(listener);
        ConnectionMessage status;
        connection.reset(TcpConnection::create(status, utf8("127.0.0.1 " + std::to_string(port)),
                                               RemoteConnection::kConnectMode));
        statusText = connection ? str(status.text()) : "";
        peer = ::accept(listener, nullptr, nullptr);
    }
    // A test that closes the peer itself must set peer to -1, or the same number would be closed
    // twice and might by then belong to another socket. The engine's end goes last, since members
    // are destroyed after this body.
    ~ConnectedPair() {
        if (peer >= 0) close(peer);
        close(listener);
    }
    // Gives access to members that the tests reach through TcpConnection, such as dataSocket and
    // setStatus. It dereferences the pointer, so check connection first.
    TcpConnection& tcp() { return static_cast<TcpConnection&>(*connection); }

    int listener = -1;
    int peer = -1;
    unsigned short port = 0;
    // The text create() reported, kept because later calls can change the connection's own status.
    // Inside this struct the name hides the free function statusText.
    std::string statusText;
    std::unique_ptr<RemoteConnection> connection;
};

TEST(TcpConnectionTest, ConnectModeMovesBytesBothWays) {
    ConnectedPair p;
    ASSERT_TRUE(p.connection);
    ASSERT_GE(p.peer, 0);
    EXPECT_EQ(p.connection->state(), RemoteConnection::kConnected);
    EXPECT_EQ(p.connection->mode(), RemoteConnection::kConnectMode);
    EXPECT_EQ(p.statusText, "TCP/IP Connection made to port 127.0.0.1:" + std::to_string(p.port) + ".");
    EXPECT_GT(p.connection->sendChunk(), 0u);
    EXPECT_GT(p.connection->receiveChunk(), 0u);
    EXPECT_TRUE(closeOnExec(p.tcp().dataSocket()));
    EXPECT_NE(p.connection->localPort(), 0);
    // The connecting end gets a port of its own from the system, so equality with the listener's
    // port would mean that the wrong end was reported.
    EXPECT_NE(p.connection->localPort(), p.port);

    // Engine to peer: buffer, byte string, single byte.
    unsigned sent = 0;
    // Three calls send 3 + 2 + 1 bytes. TCP keeps no message boundaries, so the peer reads them
    // back as one run of 6.
    EXPECT_EQ(p.connection->sendAll("abc", 3, sent), RemoteConnection::kOK);
    EXPECT_EQ(sent, 3u);
    EXPECT_EQ(p.connection->sendBytes(ByteString("de", 2)), RemoteConnection::kOK);
    EXPECT_EQ(p.connection->sendByte('f'), RemoteConnection::kOK);
    EXPECT_EQ(loopback::readExactly(p.peer, 6), "abcdef");

    // Peer to engine, in pieces the engine must put together.
    std::thread writer([&] {
        // The pieces are 2, 3 and 2 bytes with pauses between them, so a single read on the
        // engine's side is unlikely to see them together.
        loopback::writeAll(p.peer, "12");
        usleep(20000);
        loopback::writeAll(p.peer, "345");
        usleep(20000);
        loopback::writeAll(p.peer, "6Z");
    });
    ByteString into;
    // Six bytes need all three pieces: 2 + 3 + 1. The 'Z' that arrives with the '6' must not be
    // lost or counted, which the receiveByte below proves.
    EXPECT_EQ(p.connection->receiveBytes(into, 6), RemoteConnection::kOK);
    EXPECT_EQ(str(into), "123456");
    char c = 0;
    EXPECT_EQ(p.connection->receiveByte(c), RemoteConnection::kOK);
    EXPECT_EQ(c, 'Z');
    writer.join();

    char local[64];
    p.connection->localAddressText(local, sizeof local);
    EXPECT_STREQ(local, "127.0.0.1");
    // Room for three characters and the terminator: the address is cut to "127" and still ends
    // with a zero byte.
    char small[4];
    p.connection->localAddressText(small, sizeof small);
    EXPECT_STREQ(small, "127");
}

TEST(TcpConnectionTest, LargeSendArrivesWholeThroughSignalsAndPartialWrites) {
    ConnectedPair p;
    ASSERT_TRUE(p.connection);
    // Six megabytes are meant to exceed what the socket buffers take at once, so that sendAll has
    // to go round several times.
    std::string big(6 * 1024 * 1024, '\0');
    // The pattern makes misplaced data visible. Within 65536 bytes it repeats every 256, and the
    // second term shifts it by one per 65536-byte stretch: byte 0 is 0, byte 65536 is 1, byte
    // 131072 is 2. A stretch of that size sent twice or out of order therefore does not compare
    // equal.
    for (size_t i = 0; i < big.size(); ++i) big[i] = char((i * 131 + i / 65536) & 0xFF);

    // A handler without SA_RESTART, so that a blocked send is interrupted.
    struct sigaction action {}, previous{};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    // Must be in place before the first pthread_kill, because the default action of SIGUSR2 ends
    // the process.
    sigaction(SIGUSR2, &action, &previous);
    // Taken here and not in the lambda, where pthread_self would name the interrupting thread
    // instead of the sending one.
    const pthread_t sender = pthread_self();
    std::atomic<bool> done{false};
    std::thread interrupter([&] {
        while (!done) {
            // One signal about every 2 ms gives some 50 of them during the reader's pause of 100
            // ms, when the send is likely to be blocked.
            pthread_kill(sender, SIGUSR2);
            usleep(2000);
        }
    });
    std::string received;
    std::thread reader([&] {
        // Slow at first, so that the socket buffers fill and sends block.
        usleep(100000);
        received = loopback::readExactly(p.peer, big.size());
    });
    unsigned sent = 0;
    const int rc = p.connection->sendAll(big.data(), unsigned(big.size()), sent);
    // The reader is joined before done is set, so the signals go on until the last byte has been
    // read.
    reader.join();
    done = true;
    interrupter.join();
    // Restored after the interrupter has ended; a signal sent later would meet the previous
    // action, which may end the process.
    sigaction(SIGUSR2, &previous, nullptr);
    EXPECT_EQ(rc, RemoteConnection::kOK);
    EXPECT_EQ(sent, big.size());
    // Compared with EXPECT_TRUE because EXPECT_EQ would print both strings of six megabytes on a
    // failure.
    EXPECT_TRUE(received == big) << "received " << received.size() << " of " << big.size() << " bytes";
}

// The listener's queue is full, so the connect waits for the peer's retry;
// signals interrupt it meanwhile. It still ends connected.
TEST(TcpConnectionTest, ConnectInterruptedBySignalsEndsConnected) {
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in local = loopback::address("127.0.0.1", 0);
    ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&local), sizeof local), 0);
    // With a backlog of 0 a single waiting connection is enough to fill the queue on Linux; the
    // client called queued below takes that place and is not accepted yet.
    ASSERT_EQ(::listen(listener, 0), 0);
    const unsigned short port = loopback::portOf(listener);
    const int queued = loopback::connectFrom("127.0.0.1", port);
    ASSERT_GE(queued, 0);

    // A handler without SA_RESTART, so that the blocked connect is interrupted.
    struct sigaction action {}, previous{};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    sigaction(SIGUSR2, &action, &previous);
    std::atomic<bool> done{false};
    ConnectionMessage status;
    std::unique_ptr<RemoteConnection> connection;
    // The connect runs in its own thread because it blocks until this thread makes room in the
    // queue, and because the signals need a thread to aim at.
    std::thread connector([&] {
        connection.reset(TcpConnection::create(status, utf8("127.0.0.1 " + std::to_string(port)),
                                               RemoteConnection::kConnectMode));
        done = true;
    });
    // The handle stays valid until join(), so a signal sent just as the connector finishes still
    // has a thread to name.
    const pthread_t target = connector.native_handle();
    // Up to 6 signals 50 ms apart: about 300 ms in which the connect is interrupted while it
    // cannot complete.
    for (int i = 0; i < 6 && !done; ++i) {
        pthread_kill(target, SIGUSR2);
        usleep(50000);
    }
    // Room in the queue: the connect's retry gets through.
    const int first = ::accept(listener, nullptr, nullptr);
    // Waits at most 200 x 50 ms = 10 s for the kernel to repeat the connection request, and keeps
    // interrupting meanwhile. The loop ends early once create() has returned.
    for (int i = 0; i < 200 && !done; ++i) {
        pthread_kill(target, SIGUSR2);
        usleep(50000);
    }
    connector.join();
    sigaction(SIGUSR2, &previous, nullptr);
    ASSERT_TRUE(connection) << str(status.text());
    EXPECT_EQ(connection->state(), RemoteConnection::kConnected);
    EXPECT_EQ(str(status.text()), "TCP/IP Connection made to port 127.0.0.1:" + std::to_string(port) + ".");
    // The queue hands out connections in order, so the first accept took the filler and this one
    // should be the engine's. The 'C' read from it confirms that.
    const int second = ::accept(listener, nullptr, nullptr);
    EXPECT_EQ(connection->sendByte('C'), RemoteConnection::kOK);
    EXPECT_EQ(loopback::readExactly(second, 1), "C");
    close(second);
    close(first);
    close(queued);
    close(listener);
}

TEST(TcpConnectionTest, PeerClosingEndsReceiveAndFailsSend) {
    ConnectedPair p;
    ASSERT_TRUE(p.connection);
    // The delay lets receive() block first, so the close arrives during the wait.
    std::thread closer([&] {
        usleep(50000);
        close(p.peer);
        // Tells the destructor of ConnectedPair that this descriptor is already closed.
        p.peer = -1;
    });
    char buffer[4];
    unsigned received = 0;
    // An orderly close by the peer before the 4 bytes are complete counts as a failed receive, not
    // as a short success.
    EXPECT_EQ(p.connection->receive(buffer, 4, received), RemoteConnection::kReceiveFailed);
    closer.join();
    EXPECT_EQ(statusText(*p.connection),
              "Invalid message received on TCP/IP connection to 127.0.0.1:" + std::to_string(p.port) + ".");
    // Writing to the closed peer fails at the latest on the second send;
    // no SIGPIPE ends the test program.
    unsigned sent = 0;
    int rc = RemoteConnection::kOK;
    // A first send can succeed because the kernel merely queues the bytes; the peer's reset then
    // makes a later one fail. The pause gives the reset time to arrive, and 50 rounds of 10 ms
    // bound the wait to about half a second.
    for (int i = 0; i < 50 && rc == RemoteConnection::kOK; ++i) {
        rc = p.connection->sendAll("xxxx", 4, sent);
        usleep(10000);
    }
    EXPECT_EQ(rc, RemoteConnection::kSendFailed);
    EXPECT_NE(statusText(*p.connection), "");
}

TEST(TcpConnectionTest, ConnectFailuresAndAddressForms) {
    // Nothing listens: no connection, and the status says host:port.
    const unsigned short port = loopback::deadPort();
    ConnectionMessage status;
    RemoteConnection* refused =
        TcpConnection::create(status, utf8("127.0.0.1 " + std::to_string(port)), RemoteConnection::kConnectMode);
    EXPECT_EQ(refused, nullptr);
    EXPECT_EQ(str(status.text()),
              "The TCP/IP connection to port 127.0.0.1:" + std::to_string(port) + " was refused.");

    // Only a host: a connection object, not connected.
    ConnectionMessage hostOnly;
    // The port follows the host after a blank. Without one there is nothing to connect to, so the
    // result is an unconnected object with an empty status, as opposed to the null pointer of a
    // refused connect.
    std::unique_ptr<RemoteConnection> c(
        TcpConnection::create(hostOnly, utf8("127.0.0.1"), RemoteConnection::kConnectMode));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->state(), RemoteConnection::kNotConnected);
    EXPECT_TRUE(hostOnly.isEmpty());

    // An empty address: likewise.
    ConnectionMessage empty;
    std::unique_ptr<RemoteConnection> e(TcpConnection::create(empty, EncodedString(), RemoteConnection::kConnectMode));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->state(), RemoteConnection::kNotConnected);
}

TEST(TcpConnectionTest, StatusFollowsErrno) {
    ConnectedPair p;
    ASSERT_TRUE(p.connection);
    const std::string hp = "127.0.0.1:" + std::to_string(p.port);
    struct Case {
        int error;
        std::string expected;
    };
    // Several errors share one text, such as the three that report a forced close. EPIPE stands
    // for errors without a text of their own, which show their number. Error 0 must give an empty
    // text even though setStatus is asked for an error.
    const Case cases[] = {
        {0, ""},
        {EADDRNOTAVAIL, "The TCP/IP name lookup for host 127.0.0.1 failed."},
        {ENETDOWN, "Host 127.0.0.1 is unreachable via TCP/IP."},
        {ENETUNREACH, "Host 127.0.0.1 is unreachable via TCP/IP."},
        {ENETRESET, "The TCP/IP connection to port " + hp + " was forcibly closed by the remote host."},
        {ECONNABORTED, "The TCP/IP connection to port " + hp + " was forcibly closed by the remote host."},
        {ECONNRESET, "The TCP/IP connection to port " + hp + " was forcibly closed by the remote host."},
        {EISCONN, "TCP/IP port 0 is already in use by another process."},
        {ETIMEDOUT, "The TCP/IP connection to host 127.0.0.1 timed out."},
        {ECONNREFUSED, "The TCP/IP connection to port " + hp + " was refused."},
        {EPIPE, "Internal TCP/IP error " + std::to_string(EPIPE) + " on the connection to " + hp + "."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Set directly before setStatus, which reads it; a library call in between could overwrite
        // it.
        errno = c.error;
        p.tcp().setStatus(true);
        EXPECT_EQ(statusText(*p.connection), c.expected);
    }
    // Without the error flag the text is the success message, although the last row of the table
    // was an error.
    p.tcp().setStatus(false);
    EXPECT_EQ(statusText(*p.connection), "TCP/IP Connection made to port " + hp + ".");
}

// Listens with the given peer host, lets clients connect from the given
// local addresses in turn and reports which one was accepted.
struct ListenCase {
    // The name goes into the failure output. A null peerHost leaves the choice to the engine, and
    // the address holds the port to listen on; with "0" as well as with an empty one the test
    // expects the system to pick a free port.
    const char* name;
    const char* peerHost;
    const char* address;
};

TEST(TcpConnectionTest, ListenModeAcceptsOnlyTheExpectedPeer) {
    const ListenCase cases[] = {
        {"this machine by default", nullptr, "0"},
        {"loopback host name", "localhost", ""},
        {"dotted loopback", "127.0.0.1", "0"},
    };
    for (const ListenCase& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionMessage status;
        std::unique_ptr<RemoteConnection> server(
            TcpConnection::create(status, utf8(c.address), RemoteConnection::kListenMode, c.peerHost));
        ASSERT_TRUE(server);
        TcpConnection& tcp = static_cast<TcpConnection&>(*server);
        EXPECT_EQ(server->mode(), RemoteConnection::kListenMode);
        EXPECT_EQ(server->state(), RemoteConnection::kNotConnected);
        EXPECT_TRUE(closeOnExec(tcp.listeningSocket()));
        // The port is already known before listen(), so create() has bound the socket. The clients
        // depend on this number.
        const unsigned short port = server->localPort();
        ASSERT_NE(port, 0);
        ASSERT_EQ(server->listen(5), 0);

        // First a foreign peer (another loopback address), then the right one.
        int foreign = -1, expected = -1;
        // The foreign client comes first and even sends a byte, so accept() must drop it and go on
        // waiting. The pause of 100 ms keeps the order of the two connects.
        std::thread clients([&] {
            foreign = loopback::connectFrom("127.0.0.2", port);
            if (foreign >= 0) loopback::writeAll(foreign, "F");
            usleep(100000);
            expected = loopback::connectFrom("127.0.0.1", port);
            if (expected >= 0) loopback::writeAll(expected, "E");
        });
        EXPECT_EQ(server->accept(), RemoteConnection::kOK);
        // The descriptors are written by the client thread; joining it makes them readable here
        // without a race.
        clients.join();
        ASSERT_GE(foreign, 0);
        ASSERT_GE(expected, 0);
        EXPECT_TRUE(loopback::closedByPeer(foreign)) << "the foreign peer must be closed";
        EXPECT_EQ(server->state(), RemoteConnection::kConnected);
        EXPECT_TRUE(closeOnExec(tcp.dataSocket()));
        char c1 = 0;
        // 'E' and not 'F' shows that the data socket belongs to the expected client and that
        // nothing of the refused one leaked into the stream.
        EXPECT_EQ(server->receiveByte(c1), RemoteConnection::kOK);
        EXPECT_EQ(c1, 'E');
        EXPECT_EQ(server->sendByte('R'), RemoteConnection::kOK);
        EXPECT_EQ(loopback::readExactly(expected, 1), "R");

        // Once the listening socket is closed, nobody else gets in.
        EXPECT_EQ(server->closeListenSocket(), RemoteConnection::kOK);
        // New connects fail while the accepted connection goes on working, as the 'S' below shows:
        // the two sockets have separate lives.
        EXPECT_EQ(loopback::connectFrom("127.0.0.1", port), -1);
        EXPECT_EQ(server->sendByte('S'), RemoteConnection::kOK);
        EXPECT_EQ(loopback::readExactly(expected, 1), "S");
        close(foreign);
        close(expected);
    }
}

// One trace file serves all cases. It is created on the first call, and a TraceMark limits a check
// to the text written after the mark.
testing_support::TraceFile& trace() {
    static testing_support::TraceFile file("transport_tcp_connection_test", "ALL");
    return file;
}

// Listen mode on a machine where no name resolves (no hosts file, no name
// server): this machine's names still take its loopback peers, and a peer
// host without any address fails the wait at once instead of refusing
// every peer for ever.
TEST(TcpConnectionTest, ListenModeWithNamesThatDoNotResolve) {
    // The buffer is zeroed and gethostname is told 64 of its 65 bytes, so the name is terminated
    // even if it was cut.
    char own[65] = {0};
    ASSERT_EQ(gethostname(own, 64), 0);
    // A named string, because the table keeps its c_str() pointer; a temporary would be gone
    // before the loop runs.
    const std::string upper = "LocalHost";
    struct Case {
        const char* peerHost;
        bool thisMachine;
    };
    const Case cases[] = {
        {nullptr, true}, {"", true}, {"localhost", true}, {upper.c_str(), true}, {own, true},
        {"nowhere.invalid", false},
    };
    // Installs a resolver that finds nothing and restores the previous one in the destructor, so
    // that it is also restored when an ASSERT leaves the test early.
    struct ResolverHold {
        ResolverHold() : previous(TcpConnection::setResolver([](const char*) { return std::vector<std::uint32_t>(); })) {}
        ~ResolverHold() { TcpConnection::setResolver(previous); }
        TcpConnection::Resolver previous;
    } hold;
    for (const Case& c : cases) {
        const std::string name = c.peerHost == nullptr ? "(null)" : c.peerHost;
        SCOPED_TRACE(name);
        // Placed before create(), because the message about the missing address is written while
        // the object is created.
        testing_support::TraceMark mark(trace());
        ConnectionMessage status;
        std::unique_ptr<RemoteConnection> server(
            TcpConnection::create(status, utf8("0"), RemoteConnection::kListenMode, c.peerHost));
        ASSERT_TRUE(server);
        // A null or empty peer host is reported as "localhost"; other names appear as given, so
        // the mixed-case one reads "Peer host LocalHost resolves to no address".
        const std::string noAddress =
            "Peer host " + (c.peerHost == nullptr || !*c.peerHost ? std::string("localhost") : name) +
            " resolves to no address";
        EXPECT_NE(mark.since().find(noAddress), std::string::npos) << mark.since();
        const unsigned short port = server->localPort();
        ASSERT_EQ(server->listen(5), 0);
        // No client is started here: accept() has to fail by itself, and a wait would hang the
        // test.
        if (!c.thisMachine) {
            EXPECT_EQ(server->accept(), RemoteConnection::kListenFailed);
            EXPECT_EQ(server->state(), RemoteConnection::kNotConnected);
            EXPECT_NE(mark.since().find("No connection accepted: the peer host has no address"), std::string::npos);
            continue;
        }
        int foreign = -1, expected = -1;
        // A name without addresses must not open the door to everybody: the client from the other
        // loopback address is still turned away.
        std::thread clients([&] {
            foreign = loopback::connectFrom("127.0.0.2", port);
            usleep(100000);
            expected = loopback::connectFrom("127.0.0.1", port);
            if (expected >= 0) loopback::writeAll(expected, "E");
        });
        EXPECT_EQ(server->accept(), RemoteConnection::kOK);
        clients.join();
        ASSERT_GE(foreign, 0);
        ASSERT_GE(expected, 0);
        EXPECT_TRUE(loopback::closedByPeer(foreign)) << "the foreign peer must be closed";
        char e = 0;
        EXPECT_EQ(server->receiveByte(e), RemoteConnection::kOK);
        EXPECT_EQ(e, 'E');
        close(foreign);
        close(expected);
    }
}

// A network address of this machine other than the loopback ones; empty
// when it has none.
std::string networkAddress() {
    std::string found;
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0) return found;
    for (const ifaddrs* i = interfaces; i != nullptr && found.empty(); i = i->ifa_next) {
        // An interface may have no address at all, and the cast to sockaddr_in below holds for
        // AF_INET entries alone.
        if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
        char text[INET_ADDRSTRLEN] = {0};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
        // The dot belongs to the comparison, so the whole first number has to be 127. The loop
        // stops at the first address that passes.
        if (std::string(text).compare(0, 4, "127.") != 0) found = text;
    }
    freeifaddrs(interfaces);
    return found;
}

// A user interface on this machine may come through the machine's network
// address; for a user interface elsewhere nothing of this machine is taken.
TEST(TcpConnectionTest, ListenModeTakesThisMachineOnlyWhenThePeerHostIsThisMachine) {
    // Empty on a machine that has loopback addresses alone; the cases that need it are then
    // skipped. The peer host given in numbers comes from a range reserved for documentation, so no
    // real machine should answer to it.
    const std::string network = networkAddress();
    struct Case {
        const char* peerHost;
        std::string from;
        bool accepted;
    };
    const Case cases[] = {
        {nullptr, network, true},
        {"localhost", network, true},
        {"198.51.100.7", "127.0.0.1", false},
        {"198.51.100.7", network, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.peerHost != nullptr ? c.peerHost : "this machine") + " from " + c.from);
        if (c.from.empty()) continue;  // no network address here
        ConnectionMessage status;
        std::unique_ptr<RemoteConnection> server(
            TcpConnection::create(status, utf8("0"), RemoteConnection::kListenMode, c.peerHost));
        ASSERT_TRUE(server);
        const unsigned short port = server->localPort();
        ASSERT_EQ(server->listen(5), 0);
        int client = -1;
        bool refused = false;
        std::thread peer([&] {
            // The client learns its fate from the socket: a byte means accepted, a close means
            // refused. After a refusal accept() would wait on for a better peer, so the client
            // shuts down the listening socket to make it return kListenFailed.
            client = loopback::connectFrom(c.from.c_str(), port);
            // A byte from the server, or the close of a refused peer.
            refused = client < 0 || loopback::closedByPeer(client);
            // Ends the wait for an acceptable peer.
            if (refused) shutdown(static_cast<TcpConnection&>(*server).listeningSocket(), SHUT_RD);
        });
        const int rc = server->accept();
        // Without this byte an accepted client would have nothing to read in closedByPeer, and the
        // join below would wait for it.
        if (rc == RemoteConnection::kOK) server->sendByte('A');
        peer.join();
        ASSERT_GE(client, 0);
        EXPECT_EQ(refused, !c.accepted);
        EXPECT_EQ(rc, c.accepted ? RemoteConnection::kOK : RemoteConnection::kListenFailed);
        EXPECT_EQ(server->state(), c.accepted ? RemoteConnection::kConnected : RemoteConnection::kNotConnected);
        close(client);
    }
}

TEST(TcpConnectionTest, AcceptConnectionHandsOutIndependentConnections) {
    ConnectionMessage status;
    std::unique_ptr<RemoteConnection> server(
        TcpConnection::create(status, utf8(""), RemoteConnection::kListenMode, "127.0.0.1"));
    ASSERT_TRUE(server);
    const unsigned short port = server->localPort();
    // Listening before the clients start, so that none of them is refused.
    ASSERT_EQ(server->listen(5), 0);
    int a = -1, b = -1;
    std::thread clients([&] {
        // One after the other in one thread, so the queue holds a before b and the expectations
        // can pair first with a and second with b.
        a = loopback::connectFrom("127.0.0.1", port);
        b = loopback::connectFrom("127.0.0.1", port);
    });
    std::unique_ptr<RemoteConnection> first(server->acceptConnection());
    std::unique_ptr<RemoteConnection> second(server->acceptConnection());
    clients.join();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    // acceptConnection() puts the accepted socket into a new object owned by the caller. The
    // server itself takes on no data connection, unlike with accept(), and can hand out more.
    EXPECT_EQ(server->state(), RemoteConnection::kNotConnected);
    EXPECT_EQ(first->state(), RemoteConnection::kConnected);
    EXPECT_EQ(first->mode(), RemoteConnection::kConnectMode);
    EXPECT_TRUE(closeOnExec(static_cast<TcpConnection&>(*first).dataSocket()));
    EXPECT_EQ(first->sendByte('1'), RemoteConnection::kOK);
    EXPECT_EQ(second->sendByte('2'), RemoteConnection::kOK);
    EXPECT_EQ(loopback::readExactly(a, 1), "1");
    EXPECT_EQ(loopback::readExactly(b, 1), "2");
    // Closing one leaves the other and the listener usable.
    first.reset();
    EXPECT_TRUE(loopback::closedByPeer(a));
    EXPECT_EQ(second->sendByte('3'), RemoteConnection::kOK);
    EXPECT_EQ(loopback::readExactly(b, 1), "3");
    int c = -1;
    // Both earlier connections have been handed out and one is closed; the listener must still
    // accept.
    std::thread third([&] { c = loopback::connectFrom("127.0.0.1", port); });
    std::unique_ptr<RemoteConnection> again(server->acceptConnection());
    third.join();
    EXPECT_TRUE(again);
    // A connect-mode connection hands out nothing.
    EXPECT_EQ(second->acceptConnection(), nullptr);
    close(a);
    close(b);
    close(c);
}

TEST(TcpConnectionTest, ListenOnAPortInUseFails) {
    // Keeps the port occupied until the end of the test, so the bind inside create() cannot
    // succeed.
    const int taken = loopback::listener();
    const unsigned short port = loopback::portOf(taken);
    ConnectionMessage status;
    // In listen mode the address is just the port. The failure shows at once as a null pointer
    // with a status text, not later in listen().
    RemoteConnection* c =
        TcpConnection::create(status, utf8(std::to_string(port)), RemoteConnection::kListenMode);
    // The listener of the test holds the port: bind fails.
    EXPECT_EQ(c, nullptr);
    EXPECT_FALSE(status.isEmpty());
    close(taken);
}

}  // namespace
