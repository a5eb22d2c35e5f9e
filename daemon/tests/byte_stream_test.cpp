// The byte-stream reader and writer: integers, delimited texts, recording and
// rewinding, the time-out of a silent peer (also inside one value) and sends
// to a peer that has gone.
#include "daemon/byte_stream.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "daemon/controller_message.h"
#include "daemon/tests/memory_connection.h"
#include "engine/transport/tcp_connection.h"

namespace {

std::string text(const ByteString& b) {
    return b.length() == 0 ? std::string() : std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(b)), b.length());
}

// A connected socket pair: the reader's end as a TCP connection object, the
// peer's end as a descriptor.
struct SocketPair {
    SocketPair() {
        int fds[2] = {-1, -1};
        EXPECT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
        connection = new TcpConnection(RemoteConnection::kConnectMode, RemoteConnection::kConnected, fds[0], -1, false);
        peer = fds[1];
    }
    ~SocketPair() {
        delete connection;
        if (peer >= 0) ::close(peer);
    }
    void send(const std::string& s) const { ASSERT_EQ(static_cast<ssize_t>(s.size()), ::send(peer, s.data(), s.size(), 0)); }
    void closePeer() {
        ::close(peer);
        peer = -1;
    }
    TcpConnection* connection;
    int peer;
};

double secondsOf(const std::chrono::steady_clock::time_point& start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

TEST(DaemonByteStream, IntegersAndConversions) {
    MemoryConnection c(std::string("\0\0\1\0\xFF\xFF\xFF\xF4", 8));
    DMNCTRLR_ByteStreamReader reader(&c, 1);
    int v = 0;
    ASSERT_EQ(0, reader.readInt(v));
    EXPECT_EQ(256, v);
    ASSERT_EQ(0, reader.readInt(v));
    EXPECT_EQ(-12, v);
    EXPECT_NE(0, reader.readInt(v));
    EXPECT_EQ(-12, v);
    EXPECT_EQ(std::string("\x80\0\0\1", 4), text(DMNCTRLR_intToBytes(static_cast<int>(0x80000001u))));
    EXPECT_EQ(1, DMNCTRLR_bytesToInt(ByteString("abc", 3), v));
}

TEST(DaemonByteStream, DelimitedTexts) {
    SocketPair s;
    DMNCTRLR_ByteStreamReader reader(s.connection, 2);
    s.send("abc\ndef");
    ByteString out;
    const ByteString nl("\n", 1);
    ASSERT_EQ(0, reader.readDelimited(out, nl));
    EXPECT_EQ("abc", text(out));
    ASSERT_EQ(0, reader.readBytes(out, 3));
    EXPECT_EQ("def", text(out));
    s.send("ghi");
    s.closePeer();
    out = ByteString("x", 1);
    EXPECT_NE(0, reader.readDelimited(out, nl));
    EXPECT_EQ("x", text(out));
}

TEST(DaemonByteStream, RecordAndRewind) {
    MemoryConnection c(std::string("\0\0\0\7rest", 8));
    DMNCTRLR_ByteStreamReader reader(&c, 1);
    reader.record(1);
    int a = 0, b = 0;
    ASSERT_EQ(0, reader.readInt(a));
    reader.rewind(0);
    reader.rewind(5);
    EXPECT_EQ(4u, reader.recorded().length());
    reader.rewind(1);
    ASSERT_EQ(0, reader.readInt(b));
    EXPECT_EQ(7, a);
    EXPECT_EQ(7, b);
    EXPECT_EQ(4u, c.consumed());
    reader.record(0);
    EXPECT_EQ(std::string("\0\0\0\7", 4), text(reader.recorded()));
    reader.rewind(1);  // not recording: nothing
    EXPECT_EQ(0u, reader.pendingCount());
}

TEST(DaemonByteStream, BoundsRefuseWithoutReceiving) {
    MemoryConnection c(std::string(100, 'x'));
    DMNCTRLR_ByteStreamReader reader(&c, 1);
    reader.setLimit(10);
    ByteString out;
    EXPECT_NE(0, reader.readBytes(out, 11));
    EXPECT_NE(0, reader.preload(0x7FFFFFFF));
    EXPECT_EQ(0u, c.consumed());
    EXPECT_EQ(0, reader.readBytes(out, 10));
    EXPECT_EQ(0u, reader.limit());
}

TEST(DaemonByteStream, SilentPeerTimesOut) {
    // Each time is taken from before the time-out starts (the reader's
    // construction or setTimeout), and the upper bounds leave room for a
    // busy machine.
    SocketPair s;
    auto start = std::chrono::steady_clock::now();
    DMNCTRLR_ByteStreamReader reader(s.connection, 1);
    ByteString out;
    EXPECT_NE(0, reader.readBytes(out, 1));
    double took = secondsOf(start);
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 8.0);

    // Three of four bytes, then silence: the whole read is bounded.
    s.send(std::string(3, '\0'));
    int v = 0;
    start = std::chrono::steady_clock::now();
    reader.setTimeout(1);
    EXPECT_NE(0, reader.readInt(v));
    took = secondsOf(start);
    EXPECT_GE(took, 0.9);
    EXPECT_LT(took, 8.0);
    EXPECT_EQ(3u, reader.pendingCount());

    // The time-out counts everything the reader receives: a byte every
    // 300 ms does not keep a read of 100 going past it.
    {
        SocketPair t;
        start = std::chrono::steady_clock::now();
        DMNCTRLR_ByteStreamReader bounded(t.connection, 2);
        std::atomic<bool> stop{false};
        std::thread trickle([&] {
            for (int i = 0; i < 40 && !stop; ++i) {
                t.send(std::string(1, 'x'));
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
        });
        EXPECT_NE(0, bounded.readBytes(out, 100));
        took = secondsOf(start);
        stop = true;
        trickle.join();
        // The trickle alone lasts 12 s: a per-field time-out reads it all.
        EXPECT_GE(took, 1.9);
        EXPECT_LT(took, 9.0);
    }

    // Without a limit the read waits until the peer sends.
    reader.setTimeout(-1);
    std::thread later([&s] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        s.send(std::string("\x05", 1));
    });
    EXPECT_EQ(0, reader.readInt(v));
    later.join();
    EXPECT_EQ(5, v);
}

TEST(DaemonByteStream, WriterToAVanishedPeerFails) {
    SocketPair s;
    DMNCTRLR_ByteStreamWriter writer(s.connection);
    DMNCTRLR_Reply reply(0, 1);
    s.closePeer();
    int rc = 0;
    // The first send may still be buffered; a later one fails, without SIGPIPE.
    for (int i = 0; i < 50 && rc == 0; ++i) rc = writer.write(reply);
    EXPECT_EQ(1, rc);
    EXPECT_EQ(1, DMNCTRLR_ByteStreamWriter(nullptr).writeBytes(ByteString("a", 1)));
}
