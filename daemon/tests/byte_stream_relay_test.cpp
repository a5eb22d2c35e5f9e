// The relay: initial bytes first, then everything in order; it ends when its
// source closes or is shut down, and when its destination has gone.
#include "daemon/byte_stream_relay.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "daemon/tests/memory_connection.h"
#include "engine/transport/tcp_connection.h"

namespace {

// A connected socket pair: the relay works on end, wrapped as a TcpConnection, while the test
// plays the remote side on the raw descriptor peer.
struct Pair {
    Pair() {
        int fds[2] = {-1, -1};
        EXPECT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
        end = new TcpConnection(RemoteConnection::kConnectMode, RemoteConnection::kConnected, fds[0], -1, false);
        peer = fds[1];
    }
    ~Pair() {
        delete end;
        if (peer >= 0) ::close(peer);
    }
    std::string readAll() const {
        std::string out;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0) return out;
            out.append(buffer, static_cast<std::size_t>(n));
        }
    }
    TcpConnection* end;
    int peer;
};

}  // namespace

TEST(DaemonRelay, InitialBytesThenTheStream) {
    Pair source, sink;
    std::string data(300000, '\0');
    // i * 7 alone repeats every 256 bytes; i / 251 shifts the pattern as it goes, so a lost or
    // swapped block of 4096 bytes shows up in the comparison.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7 + i / 251);
    Reference<ThreadListener> relay = DMNCTRLR_createRelay(source.end, sink.end, ByteString("12345", 5));
    ASSERT_NE(0u, relay->start());
    // Writing and reading have threads of their own: 300,000 bytes may exceed the socket buffers,
    // and send would then block until the far side is drained.
    std::thread writer([&] {
        ASSERT_EQ(static_cast<ssize_t>(data.size()), ::send(source.peer, data.data(), data.size(), MSG_NOSIGNAL));
        ::shutdown(source.peer, SHUT_WR);
    });
    std::string got;
    std::thread reader([&] {
        char buffer[8192];
        // Stops by count, at 300,005 bytes with the five initial ones, because the test does not
        // close the sink to end the stream.
        while (got.size() < data.size() + 5) {
            const ssize_t n = ::recv(sink.peer, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
    });
    writer.join();
    ASSERT_EQ(0, relay->waitFinished(10));
    reader.join();
    // The normal ending too: the source's end of stream counts as a receive failure.
    EXPECT_EQ(DMNCTRLR_ByteStreamRelay::kReceiveFailure, relay->result());
    EXPECT_EQ("12345" + data, got);
}

TEST(DaemonRelay, ShutdownWakesABlockedRelay) {
    Pair source, sink;
    Reference<ThreadListener> relay = DMNCTRLR_createRelay(source.end, sink.end, ByteString());
    relay->start();
    // Non-zero means still running: the source has sent nothing, so the relay has no reason to end
    // yet.
    EXPECT_NE(0, relay->waitFinished(0));
    source.end->shutdown();
    ASSERT_EQ(0, relay->waitFinished(5));
    EXPECT_EQ(DMNCTRLR_ByteStreamRelay::kReceiveFailure, relay->result());
    // The descriptor is still open after the shutdown.
    EXPECT_GE(source.end->dataSocket(), 0);
}

TEST(DaemonRelay, VanishedDestination) {
    Pair source, sink;
    ::close(sink.peer);
    // Keeps the destructor from closing the same descriptor number twice.
    sink.peer = -1;
    // The source stays silent, so the failure has to come from sending the initial byte.
    Reference<ThreadListener> relay = DMNCTRLR_createRelay(source.end, sink.end, ByteString("x", 1));
    relay->start();
    ASSERT_EQ(0, relay->waitFinished(5));
    EXPECT_EQ(DMNCTRLR_ByteStreamRelay::kSendFailure, relay->result());
}

TEST(DaemonRelay, ByteByByteOverOtherConnections) {
    MemoryConnection from("abc"), to;
    DMNCTRLR_ByteStreamRelay relay(&from, &to, ByteString("0", 1));
    // Runs the relay on the test's own thread, without start(), until the three input bytes are
    // used up.
    EXPECT_EQ(DMNCTRLR_ByteStreamRelay::kReceiveFailure, relay.work());
    EXPECT_EQ("0abc", to.output());
    // Initial bytes count as moved: 1 + 3.
    EXPECT_EQ(4u, relay.moved());
}
