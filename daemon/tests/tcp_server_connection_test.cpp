// What the daemon controller needs of a TCP connection beyond the engine:
// listening for every peer, the peer's address, and a shutdown that wakes a
// blocked accept or receive and keeps the descriptor.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>

#include "daemon/tests/loopback_socket.h"
#include "engine/transport/tcp_connection.h"
#include "testing/test_support.h"

using testing_support::es;

// Both ends run on one thread: the kernel completes a loopback connect as soon as the port
// listens, so the client can connect before acceptConnection is called.
TEST(DaemonTcpConnection, EveryPeerAndItsAddress) {
    ConnectionMessage status;
    std::unique_ptr<RemoteConnection> listening(
        TcpConnection::create(status, es(""), RemoteConnection::kListenMode, TcpConnection::Peers::kEvery));
    ASSERT_NE(nullptr, listening);
    ASSERT_EQ(RemoteConnection::kOK, listening->listen(5));
    const unsigned short port = listening->localPort();
    ASSERT_NE(0, port);
    const int client = connectTo(port);
    EXPECT_GE(client, 0);
    std::unique_ptr<RemoteConnection> accepted(listening->acceptConnection());
    ASSERT_NE(nullptr, accepted);
    std::uint32_t address = 0;
    unsigned short peerPort = 0;
    ASSERT_TRUE(static_cast<TcpConnection*>(accepted.get())->peerAddress(address, peerPort));
    // The address comes back in network byte order, hence htonl here, while the port comes back in
    // host order, hence ntohs on the client's own port below.
    EXPECT_EQ(htonl(INADDR_LOOPBACK), address);
    // The kernel picked the client's port, so getsockname on the client end is the way to learn
    // what the server should see as its peer.
    sockaddr_in own{};
    socklen_t length = sizeof own;
    ::getsockname(client, reinterpret_cast<sockaddr*>(&own), &length);
    EXPECT_EQ(ntohs(own.sin_port), peerPort);
    ::close(client);
}

TEST(DaemonTcpConnection, ShutdownWakesAcceptAndReceive) {
    ConnectionMessage status;
    std::unique_ptr<RemoteConnection> listening(
        TcpConnection::create(status, es(""), RemoteConnection::kListenMode, TcpConnection::Peers::kEvery));
    ASSERT_NE(nullptr, listening);
    ASSERT_EQ(RemoteConnection::kOK, listening->listen(5));
    // The thread writes rc and the test reads it after join, which orders the two accesses.
    int rc = -1;
    std::thread acceptor([&] { rc = listening->accept(); });
    // Gives the thread time to block in accept, so that the shutdown has something to wake.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    static_cast<TcpConnection*>(listening.get())->shutdownListener();
    acceptor.join();
    EXPECT_NE(RemoteConnection::kOK, rc);
    // The descriptor must stay open after the shutdown. Were it closed while another thread still
    // used it, the system could give the same number to a new socket.
    EXPECT_GE(static_cast<TcpConnection*>(listening.get())->listeningSocket(), 0);

    std::unique_ptr<RemoteConnection> second(
        TcpConnection::create(status, es(""), RemoteConnection::kListenMode, TcpConnection::Peers::kEvery));
    ASSERT_NE(nullptr, second);
    second->listen(5);
    const int client = connectTo(second->localPort());
    EXPECT_GE(client, 0);
    std::unique_ptr<RemoteConnection> accepted(second->acceptConnection());
    ASSERT_NE(nullptr, accepted);
    char buffer[4];
    unsigned received = 0;
    // The client never sends, so receive has nothing to return and waits until the shutdown ends
    // it.
    std::thread receiver([&] { rc = accepted->receive(buffer, 4, received); });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    static_cast<TcpConnection*>(accepted.get())->shutdown();
    receiver.join();
    EXPECT_NE(RemoteConnection::kOK, rc);
    EXPECT_GE(static_cast<TcpConnection*>(accepted.get())->dataSocket(), 0);
    ::close(client);
}
