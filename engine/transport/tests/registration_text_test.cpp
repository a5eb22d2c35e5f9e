/*
 * Checks the text with which the engine registers at a daemon: host, port, title and line count,
 * one per line, then the debuggee lines, all sent behind a 4-byte big-endian byte count. The wire
 * tests send it over a loopback socket to a Daemon, whose thread collects what arrives, and
 * compare the bytes. Other tests check that a startup key is masked in the trace form but sent
 * unchanged, and that failures to connect, send or convert are reported. The trace file is set up
 * once and shared by the whole process.
 */
#include "engine/transport/registration_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "engine/transport/remote_connection.h"
#include "engine/transport/tcp_connection.h"
#include "engine/transport/tests/loopback_peer.h"
#include "foundation/trace.h"
#include "testing/test_trace.h"

namespace {

// The string is passed as a C string, so it ends at the first NUL byte.
EncodedString utf8(const std::string& s) { return EncodedString(s.c_str(), EncodedString::kUTF8); }

std::string str(const ByteString& b) {
    return std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(b)), b.length());
}

// The program's trace, CONNECTION lines included, goes to one file.
const testing_support::TraceFile& trace() {
    // Built on the first call and kept until the process ends, so later calls read the same file.
    static const testing_support::TraceFile file("registration_trace", "CONNECTION");
    return file;
}
const std::string& traceFile() { return trace().path(); }
std::string traceText() { return trace().text(); }

// Everything a daemon of the test receives on one connection until the
// engine closes it.
struct Daemon {
    // The socket is already listening when the thread starts, so the engine can connect even
    // before accept() runs.
    Daemon() : listener(loopback::listener()), port(loopback::portOf(listener)) {
        reader = std::thread([this] {
            const int s = ::accept(listener, nullptr, nullptr);
            if (s < 0) return;
            // The limit of 1 MiB is far above what these tests send, so the read ends when the
            // stream closes or after 5 seconds without data.
            received = loopback::readExactly(s, 1 << 20, 5000);
            close(s);
        });
    }
    ~Daemon() {
        // The thread is still joinable when a test leaves before wait(), for example after a
        // failed ASSERT. Shutting the listener down wakes a blocked accept(), and the join must
        // come before the members go, since destroying a joinable std::thread ends the process.
        if (reader.joinable()) {
            shutdown(listener, SHUT_RDWR);
            reader.join();
        }
        close(listener);
    }
    std::string address() const { return "127.0.0.1 " + std::to_string(port); }
    // Call this once: a second join() would throw. The join also makes sure the thread has
    // finished writing the received bytes before they are read.
    std::string wait() {
        reader.join();
        return received;
    }

    // The order of these members matters: port is computed from listener, so listener must be
    // initialized first.
    int listener;
    unsigned short port;
    std::string received;
    std::thread reader;
};

struct TextCase {
    const char* name;
    const char* host;
    const char* port;
    const char* title;
    // Given by the caller and written out as the fourth line of the text.
    unsigned count;
    const char* lines;
    std::string wire;  // the whole registration, byte count included
};

TEST(RegistrationTextTest, WireBytesAreExact) {
    // The byte count covers the text after conversion. In the first case 10 + 2 + 1 + 2 + 3 + 8 =
    // 26, or 0x1a. In the last, the accented letter takes two bytes in the title but one in the
    // lines, giving 34, or 0x22. The prefixes are built with an explicit length of 4 because they
    // start with NUL bytes.
    const TextCase cases[] = {
        {"program without arguments", "192.0.2.2", "0", "", 2, "--\n\"a.out\"\n",
         std::string("\0\0\0\x1a", 4) + "192.0.2.2\n0\n\n2\n--\n\"a.out\"\n"},
        {"attach without program", "10.1.2.3", "0", "", 1, "\"-a1234\"\n",
         std::string("\0\0\0\x17", 4) + "10.1.2.3\n0\n\n1\n\"-a1234\"\n"},
        {"listen port, title, no lines", "h", "40123", "T", 0, "", std::string("\0\0\0\x0c", 4) + "h\n40123\nT\n0\n"},
        {"non-ASCII: UTF-8 in the title, Latin-1 in the lines", "h", "0", "D\xc3\xa9" "bogage", 3,
         "--\n\"caf\xc3\xa9\"\n\"\\\"x\\\\\"\n",
         std::string("\0\0\0\x22", 4) + "h\n0\nD\xc3\xa9" "bogage\n3\n--\n\"caf\xe9\"\n\"\\\"x\\\\\"\n"},
    };
    for (const TextCase& c : cases) {
        SCOPED_TRACE(c.name);
        const RegistrationText text(utf8(c.host), utf8(c.port), utf8(c.title), c.count, utf8(c.lines));
        // bytes() holds the text alone; send() puts the count in front, so the first four bytes
        // are skipped here.
        EXPECT_EQ(str(text.bytes()), c.wire.substr(4));

        // Sent as the first bytes of a connection, nothing after it.
        Daemon daemon;
        ConnectionMessage status;
        {
            // The inner block destroys the connection before wait(), since the daemon reads on
            // until the stream ends or its time limit passes.
            std::unique_ptr<RemoteConnection> connection(
                TcpConnection::create(status, utf8(daemon.address()), RemoteConnection::kConnectMode));
            ASSERT_TRUE(connection);
            EXPECT_EQ(text.send(*connection), 0);
        }
        EXPECT_EQ(daemon.wait(), c.wire);
    }
}

TEST(RegistrationTextTest, StartupKeyIsMaskedInTheTraceButSentAsIs) {
    // Called for its effect: the trace file must be in place before the registration writes to the
    // trace.
    traceFile();
    // The same option stands before and after "--". The first is the debugger's and gets masked;
    // the second is an argument of the program and stays readable.
    const std::string lines = "\"-a77\"\n\"-startupKey=s3cr3t-K\"\n--\n\"prog\"\n\"-startupKey=arg\"\n";
    const RegistrationText text(utf8("h"), utf8("0"), utf8(""), 5, utf8(lines));
    EXPECT_EQ(str(text.traceForm()),
              "h\n0\n\n5\n\"-a77\"\n\"-startupKey=********\"\n--\n\"prog\"\n\"-startupKey=arg\"\n");

    Daemon daemon;
    ConnectionMessage status;
    EXPECT_EQ(text.registerWithDaemon(utf8(daemon.address()), status), RegistrationText::kRegistered);
    const std::string wire = daemon.wait();
    EXPECT_NE(wire.find("\"-startupKey=s3cr3t-K\"\n"), std::string::npos);

    const std::string trace = traceText();
    EXPECT_NE(trace.find("Daemon Connection string = h\n0\n\n5\n\"-a77\"\n\"-startupKey=********\"\n"),
              std::string::npos)
        << trace;
    // Searching for a fragment of the key also catches a trace line that shows just part of it.
    EXPECT_EQ(trace.find("s3cr3t"), std::string::npos) << trace;
}

// A key is one quoted token however many line feeds it holds; the lines
// after it are shown as they are.
TEST(RegistrationTextTest, StartupKeyHoldingLineFeedsIsMaskedWhole) {
    struct Case {
        const char* name;
        std::string keyToken;  // as the debuggee lines hold it
    };
    const Case cases[] = {
        {"line feed", "\"-startupKey=s3c\nr3t\""},
        {"a \"--\" line inside", "\"-startupKey=s3c\n--\nr3t\""},
        {"escaped quote and backslash before the line feed", "\"-startupKey=s3c\\\"\\\\\nr3t\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count of 5 given below is the number of tokens; line feeds inside the key do not
        // raise it.
        const std::string lines = "\"-a77\"\n" + c.keyToken + "\n\"-qx\"\n--\n\"prog\"\n";
        const RegistrationText text(utf8("h"), utf8("0"), utf8(""), 5, utf8(lines));
        EXPECT_EQ(str(text.bytes()), "h\n0\n\n5\n" + lines);
        EXPECT_EQ(str(text.traceForm()),
                  "h\n0\n\n5\n\"-a77\"\n\"-startupKey=********\"\n\"-qx\"\n--\n\"prog\"\n");
    }
}

TEST(RegistrationTextTest, DaemonRegistrationFailures) {
    ConnectionMessage status;
    const RegistrationText text(utf8("h"), utf8("5000"), utf8(""), 0, utf8(""));
    const unsigned short dead = loopback::deadPort();
    // The return value says that no daemon was reached, and the reason comes back through status.
    EXPECT_EQ(text.registerWithDaemon(utf8("127.0.0.1 " + std::to_string(dead)), status),
              RegistrationText::kNoDaemon);
    EXPECT_EQ(str(status.text()), "The TCP/IP connection to port 127.0.0.1:" + std::to_string(dead) + " was refused.");
    // An address without a port makes no connection either.
    EXPECT_EQ(text.registerWithDaemon(utf8("127.0.0.1"), status), RegistrationText::kNoDaemon);
}

// A connection whose sends fail after a number of bytes.
class FailingConnection : public RemoteConnection {
public:
    explicit FailingConnection(unsigned room) : RemoteConnection(32767), room_(room) {}
    int send(const void* buffer, unsigned length, unsigned& sent) override {
        // A send that does not fit fails as a whole: nothing is stored, and the remaining room
        // stays as it was.
        if (length > room_) return kSendFailed;
        room_ -= length;
        out.append(static_cast<const char*>(buffer), length);
        sent = length;
        return kOK;
    }
    int receive(void*, unsigned, unsigned&) override { return kReceiveFailed; }
    void close() override {}
    std::string out;

private:
    unsigned room_;
};

TEST(RegistrationTextTest, SendReportsAFailedSend) {
    const RegistrationText text(utf8("h"), utf8("0"), utf8(""), 0, utf8(""));
    // The full message is 4 count bytes and 7 text bytes, 11 in all. Each of these rooms is
    // smaller, so a send must fail whether the count goes out by itself or together with the text.
    for (unsigned room : {0u, 4u, 5u}) {
        SCOPED_TRACE(room);
        FailingConnection c(room);
        EXPECT_EQ(text.send(c), RemoteConnection::kSendFailed);
    }
    FailingConnection enough(100);
    EXPECT_EQ(text.send(enough), 0);
    // The explicit length of 11 is needed because the literal begins with NUL bytes.
    EXPECT_EQ(enough.out, std::string("\0\0\0\x07h\n0\n\n0\n", 11));
}

TEST(RegistrationTextDeathTest, CharacterAbove0xFFEndsTheProcessWith99) {
    // The bytes e2 82 ac are U+20AC, which has no Latin-1 form. The constructor itself ends the
    // process, as nothing is sent here, and EXPECT_EXIT runs it in a child process so that the
    // test program goes on.
    EXPECT_EXIT(RegistrationText(utf8("h"), utf8("0"), utf8(""), 2, utf8("--\n\"\xe2\x82\xac.out\"\n")),
                ::testing::ExitedWithCode(99), "");
}

}  // namespace
