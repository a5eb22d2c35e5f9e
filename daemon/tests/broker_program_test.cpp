// The vxrbroker program: its options and messages, the exit status, the
// start-up report to a launcher, and a relay through the running program.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "daemon/tests/broker_process.h"
#include "daemon/tests/loopback_socket.h"

namespace {

// Big-endian, as every word of the protocol. The cast to unsigned keeps the shifts well defined
// for negative lengths: be(-12) gives FF FF FF F4, the first word of the version request sent
// below.
std::string be(int v) {
    const unsigned u = static_cast<unsigned>(v);
    return std::string{static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
                       static_cast<char>(u)};
}
// Name and value each follow their own length word, so pair("-version", "1.0") takes 4 + 8 + 4 + 3
// = 19 bytes. With three words before it that makes the 31 announced in the version reply.
std::string pair(const std::string& n, const std::string& v) {
    return be(static_cast<int>(n.size())) + n + be(static_cast<int>(v.size())) + v;
}

// A started vxrbroker with its standard output on a pipe.
struct Broker {
    explicit Broker(const std::vector<std::string>& options) {
        int out[2];
        EXPECT_EQ(0, ::pipe(out));
        pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            // Does not return: a failed exec ends the child with 127, so the child never runs on
            // into the parent's half or the test.
            execBroker(options);
        }
        ::close(out[1]);
        // With the parent's copy of the write end closed, reads here reach end of stream once the
        // broker has gone.
        output = out[0];
    }
    // Kills only a broker that wait() has not reaped yet; after reaping, the pid may belong to
    // another process.
    ~Broker() {
        if (pid > 0 && status < 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        ::close(output);
    }
    // The exit status within seconds; -1 while it runs.
    int wait(int seconds) {
        // Fifty naps of 20 ms make a second.
        for (int i = 0; i < seconds * 50 && status < 0; ++i) {
            int s = 0;
            // A death by signal counts as 128, so it differs from both "still running" and the
            // exit codes the tests expect. The stored status also keeps a reaped pid from being
            // waited for again.
            if (::waitpid(pid, &s, WNOHANG) == pid) status = WIFEXITED(s) ? WEXITSTATUS(s) : 128;
            else std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status;
    }
    // Takes what is in the pipe until end of stream or 200 ms of silence, so it also returns while
    // the broker is running. Text once read is not returned again.
    std::string text() {
        std::string all;
        char buffer[1024];
        for (;;) {
            pollfd p{output, POLLIN, 0};
            if (::poll(&p, 1, 200) != 1) break;
            const ssize_t n = ::read(output, buffer, sizeof buffer);
            if (n <= 0) break;
            all.append(buffer, static_cast<std::size_t>(n));
        }
        return all;
    }
    pid_t pid = -1;
    int status = -1;
    int output = -1;
};

// Gives back fewer than n bytes on a close, an error or the time-out; callers compare the whole
// string, so a short answer fails there.
std::string receive(int s, std::size_t n, int seconds = 10) {
    std::string out;
    char buffer[4096];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (out.size() < n && std::chrono::steady_clock::now() < end) {
        pollfd p{s, POLLIN, 0};
        if (::poll(&p, 1, 100) != 1) continue;
        // Never asks for more than is still wanted, so bytes past n stay in the socket for the
        // next call.
        const ssize_t got = ::recv(s, buffer, std::min(sizeof buffer, n - out.size()), 0);
        if (got <= 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
}

// One connection for each request. The text for a failed connect equals no expected reply, so the
// comparison shows it.
std::string ask(unsigned port, const std::string& request, std::size_t replySize) {
    const int s = connectTo(port, 100);
    if (s < 0) return "<no connection>";
    ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
    std::string r = receive(s, replySize);
    ::close(s);
    return r;
}

}  // namespace

TEST(BrokerProgram, OptionsAndExitStatus) {
    struct Case {
        std::vector<std::string> options;
        int status;
        // A part the output must contain, not all of it.
        std::string message;
    } cases[] = {
        {{"-help"}, 0, "Debugger daemon controller service: port = 8001\nUsage:\n\tvxrbroker [options]\n"},
        {{"-qport=0"}, 1, "Error: Invalid daemon controller port number: 0\n"},
        {{"-qport=80x", "-qtimeout=-2"}, 1, "Error: Invalid daemon controller port number: 80x\n"},
        {{"-qport=70000"}, 1, "Error: Invalid daemon controller port number: 70000\n"},
        {{"-qport=9000", "-qtimeout=-2"}, 1, "Error: Invalid request timeout: -2\n"},
        {{"-qport=9000", "-qheartbeat=0"}, 1, "Error: Invalid heart beat interval: 0\n"},
        {{"-qport=9000", "-qconnect=0"}, 1, "Error: Invalid connect back port number: 0\n"},
        {{"-qport=9000", "-qquiet", "-qconnect=x"}, 1, "Debugger daemon controller service: port = 9000\n"},
    };
    for (const Case& c : cases) {
        Broker b(c.options);
        // Waiting comes before reading, so the output has to fit in the pipe's buffer, or the
        // broker would block in its write and not exit. A broker still running gives -1, which no
        // case expects.
        EXPECT_EQ(c.status, b.wait(20)) << c.options[0];
        const std::string out = b.text();
        EXPECT_NE(std::string::npos, out.find(c.message)) << c.options[0] << ":\n" << out;
        // No banner: the engine's lines are not this program's.
        EXPECT_EQ(std::string::npos, out.find("Starting the debug engine")) << c.options[0];
        EXPECT_EQ(std::string::npos, out.find("vxrengine:")) << c.options[0];
        if (c.options[0] == "-help") EXPECT_NE(std::string::npos, out.find("or from 0 to 65535\n"));
    }
}

TEST(BrokerProgram, StartupReport) {
    // The main port busy: 0 is reported, exit 1.
    {
        // The listening socket holds the port that the broker is told to use, so its own listener
        // cannot be set up.
        ListeningSocket busy, launcher;
        Broker b({"-qport=" + std::to_string(busy.port), "-qconnect=" + std::to_string(launcher.port)});
        const int s = launcher.accept(20);
        ASSERT_GE(s, 0);
        EXPECT_EQ(be(0), receive(s, 5));
        ::close(s);
        EXPECT_EQ(1, b.wait(20));
        EXPECT_NE(std::string::npos, b.text().find("The daemon controller service could not be started\n"));
        // No second report is waiting.
        EXPECT_EQ(-1, launcher.accept(0));
    }
    // Started: 1, once; then it serves.
    ListeningSocket launcher, daemon;
    const unsigned port = freePort(), L = freePort();
    Broker b({"-qport=" + std::to_string(port), "-qconnect=" + std::to_string(launcher.port), "-qheartbeat=5"});
    const int s = launcher.accept(20);
    ASSERT_GE(s, 0);
    EXPECT_EQ(be(1), receive(s, 5));
    ::close(s);
    EXPECT_EQ(-1, launcher.accept(0));
    EXPECT_EQ(be(31) + be(1) + be(0) + be(1) + pair("-version", "1.0"),
              ask(port, std::string("\xFF\xFF\xFF\xF4\0\0\0\1\0\0\0\0\0\0\0\0", 16), 35));

    // Register user:D:1:x with L; an engine on L reaches the daemon.
    const std::string id = "user:" + std::to_string(daemon.port) + ":1:x";
    // After a leading 1, the second word picks the request (0 version, 1 registration, 3 lookup)
    // and the third counts the pairs. A request's length goes out negated, a reply's does not:
    // with five-digit ports this body is 12 + 31 + 22 = 65 bytes, sent behind be(-65).
    const std::string body = be(1) + be(1) + be(2) + pair("-daemonId", id) + pair("-portList", std::to_string(L));
    EXPECT_EQ(be(12) + be(1) + be(0) + be(0), ask(port, be(-static_cast<int>(body.size())) + body, 16));
    // Asks by user name alone; the reply has to carry the full id that was registered.
    const std::string lookup = be(1) + be(3) + be(1) + pair("-daemonId", "user");
    const std::string found = be(1) + be(0) + be(1) + pair("-daemonId", id);
    EXPECT_EQ(be(static_cast<int>(found.size())) + found,
              ask(port, be(-static_cast<int>(lookup.size())) + lookup, found.size() + 4));
    // The text is 5 + 5 + 6 + 2 = 18 bytes, the length in front of it.
    const std::string registration = be(18) + "host\n4711\ntitle\n0\n";
    const int engine = connectTo(L, 100);
    ASSERT_GE(engine, 0);
    ::send(engine, registration.data(), registration.size(), MSG_NOSIGNAL);
    // The broker connects to the daemon's port on behalf of the engine and must pass on the
    // registration unchanged, length word included.
    const int d = daemon.accept(10);
    ASSERT_GE(d, 0);
    EXPECT_EQ(registration, receive(d, registration.size()));
    ::send(d, "ok", 2, MSG_NOSIGNAL);
    EXPECT_EQ("ok", receive(engine, 2));
    ::close(d);
    EXPECT_EQ("", receive(engine, 1, 4));
    ::close(engine);
    EXPECT_EQ(-1, b.wait(0));
}
