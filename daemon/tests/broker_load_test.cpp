// vxrbroker under load: many version requests at once, many relays of a
// MiB each way, and the program's thread count back to its baseline after;
// idle, slow and relayed connections that lock no one out; an engine that
// never reaches another user's daemon.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "daemon/tests/broker_process.h"
#include "daemon/tests/loopback_socket.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string be(int v) {
    const unsigned u = static_cast<unsigned>(v);
    return std::string{static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
                       static_cast<char>(u)};
}
std::string pair(const std::string& n, const std::string& v) {
    return be(static_cast<int>(n.size())) + n + be(static_cast<int>(v.size())) + v;
}

// Refused connects (the controller still starting, or its backlog full) are
// retried for about 10 s.
constexpr int kConnectAttempts = 200;

bool onTarget() {
    const char* kind = std::getenv("VXR_TEST_BUILD");
    return kind != nullptr && std::strcmp(kind, "target") == 0;
}

std::string receive(int s, std::size_t n, int seconds) {
    std::string out;
    char buffer[4096];
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (out.size() < n && Clock::now() < end) {
        pollfd p{s, POLLIN, 0};
        if (::poll(&p, 1, 100) != 1) continue;
        const ssize_t got = ::recv(s, buffer, std::min(sizeof buffer, n - out.size()), 0);
        if (got <= 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
}

// Sends data and receives n bytes at the same time; the checksum of what
// came, or 0 when it was short. how tells how a short exchange ended.
std::uint64_t duplex(int s, const std::string& data, std::size_t n, int seconds, std::string* how = nullptr) {
    ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
    std::size_t sent = 0, got = 0;
    std::uint64_t sum = 1469598103934665603ull;
    char buffer[16384];
    std::string end = "time-out";
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    while ((sent < data.size() || got < n) && Clock::now() < until) {
        pollfd p{s, static_cast<short>((got < n ? POLLIN : 0) | (sent < data.size() ? POLLOUT : 0)), 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        if ((p.revents & POLLOUT) && sent < data.size()) {
            const ssize_t k = ::send(s, data.data() + sent, std::min<std::size_t>(16384, data.size() - sent), MSG_NOSIGNAL);
            if (k > 0) sent += static_cast<std::size_t>(k);
            if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && end == "time-out")
                end = std::string("send: ") + std::strerror(errno);
        }
        if ((p.revents & (POLLIN | POLLHUP)) && got < n) {
            const ssize_t k = ::recv(s, buffer, std::min(sizeof buffer, n - got), 0);
            if (k == 0) {
                end = "end of stream";
                break;
            }
            if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && end == "time-out")
                end = std::string("recv: ") + std::strerror(errno);
            for (ssize_t i = 0; i < k; ++i) sum = (sum ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ull;
            if (k > 0) got += static_cast<std::size_t>(k);
        }
    }
    if (how != nullptr)
        *how = got == n ? "all " + std::to_string(n) + " bytes came, " + std::to_string(sent) + " sent"
                        : end + " after " + std::to_string(got) + " of " + std::to_string(n) + " bytes, " +
                              std::to_string(sent) + " of " + std::to_string(data.size()) + " sent";
    return got == n ? sum : 0;
}

std::uint64_t checksum(const std::string& data) {
    std::uint64_t sum = 1469598103934665603ull;
    for (unsigned char c : data) sum = (sum ^ c) * 1099511628211ull;
    return sum;
}

std::string pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    std::uint32_t x = seed * 2654435761u + 1;
    for (char& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 16);
    }
    return s;
}

int tasks(pid_t pid) {
    int n = 0;
    const std::string dir = "/proc/" + std::to_string(pid) + "/task";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

bool backTo(pid_t pid, int baseline, int seconds) {
    for (int i = 0; i < seconds * 20; ++i) {
        if (tasks(pid) <= baseline) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

struct Broker {
    explicit Broker(unsigned port, int timeout = 10) {
        pid = ::fork();
        if (pid == 0) {
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            execBroker({"-qport=" + std::to_string(port), "-qtimeout=" + std::to_string(timeout)});
        }
    }
    ~Broker() {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    pid_t pid;
};

const std::string kVersion("\xFF\xFF\xFF\xF4\0\0\0\1\0\0\0\0\0\0\0\0", 16);

}  // namespace

TEST(BrokerLoad, ManyVersionRequestsAndRelays) {
    const unsigned port = freePort(), L = freePort();
    Broker broker(port);
    const std::string versionReply = be(31) + be(1) + be(0) + be(1) + pair("-version", "1.0");
    {
        const int s = connectTo(port, kConnectAttempts);
        ASSERT_GE(s, 0);
        ::send(s, kVersion.data(), kVersion.size(), MSG_NOSIGNAL);
        ASSERT_EQ(versionReply, receive(s, 35, 20));
        ::close(s);
    }
    ASSERT_TRUE(backTo(broker.pid, 100, 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int baseline = tasks(broker.pid);

    // 500 requests: 10 clients with 50 connections open at once each.
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < 10; ++c) {
        clients.emplace_back([&] {
            std::vector<int> sockets;
            for (int i = 0; i < 50; ++i) {
                const int s = connectTo(port, kConnectAttempts);
                if (s < 0) continue;
                ::send(s, kVersion.data(), kVersion.size(), MSG_NOSIGNAL);
                sockets.push_back(s);
            }
            for (int s : sockets) {
                if (receive(s, 35, 60) == versionReply) ++answered;
                ::close(s);
            }
        });
    }
    for (std::thread& t : clients) t.join();
    EXPECT_EQ(500, answered.load());
    EXPECT_TRUE(backTo(broker.pid, baseline, 5)) << tasks(broker.pid) << " tasks, " << baseline << " before";

    // 50 relays of a MiB each way (fewer and smaller under the emulator,
    // whose user-mode threads make a hundred sockets at once slow).
    ListeningSocket daemon(128);
    const std::string id = "user:" + std::to_string(daemon.port) + ":1:x";
    const std::string body = be(1) + be(1) + be(2) + pair("-daemonId", id) + pair("-portList", std::to_string(L));
    {
        const int s = connectTo(port, kConnectAttempts);
        ASSERT_GE(s, 0);
        const std::string request = be(-static_cast<int>(body.size())) + body;
        ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
        ASSERT_EQ(be(12) + be(1) + be(0) + be(0), receive(s, 16, 20));
        ::close(s);
    }
    // The daemon's port has a listener of its own now.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int withListener = tasks(broker.pid);
    EXPECT_EQ(baseline + 1, withListener);
    const int relays = onTarget() ? 16 : 50;
    const std::size_t size = onTarget() ? 128 * 1024 : 1024 * 1024;
    const std::string registration = be(18) + "host\n4711\ntitle\n0\n";
    std::atomic<int> daemonsOk{0}, enginesOk{0};
    // How each failed side ended, for the failure message.
    std::mutex notesLock;
    std::string notes;
    auto note = [&](const std::string& line) {
        std::lock_guard<std::mutex> hold(notesLock);
        notes += line + "\n";
    };
    std::thread daemons([&] {
        std::vector<std::thread> sides;
        for (int i = 0; i < relays; ++i) {
            const int d = daemon.accept(60);
            if (d < 0) break;
            sides.emplace_back([&, d] {
                const std::string head = receive(d, registration.size() + 4, 60);
                if (head.size() == registration.size() + 4 && head.compare(0, registration.size(), registration) == 0) {
                    const unsigned seed = static_cast<unsigned char>(head[registration.size()]) << 8 |
                                          static_cast<unsigned char>(head[registration.size() + 1]);
                    std::string how;
                    if (duplex(d, pattern(size, seed + 1000), size, 120, &how) == checksum(pattern(size, seed)))
                        ++daemonsOk;
                    else
                        note("daemon side of relay " + std::to_string(seed) + ": " + how);
                } else {
                    note("daemon side: a head of " + std::to_string(head.size()) + " bytes, not a registration");
                }
                ::close(d);
            });
        }
        for (std::thread& t : sides) t.join();
    });
    std::vector<std::thread> engines;
    for (int i = 0; i < relays; ++i) {
        engines.emplace_back([&, i] {
            const int e = connectTo(L, kConnectAttempts);
            if (e < 0) return;
            const std::string head = registration + std::string{static_cast<char>(i >> 8), static_cast<char>(i), 0, 0};
            ::send(e, head.data(), head.size(), MSG_NOSIGNAL);
            std::string how;
            if (duplex(e, pattern(size, static_cast<unsigned>(i)), size, 120, &how) ==
                checksum(pattern(size, static_cast<unsigned>(i) + 1000)))
                ++enginesOk;
            else
                note("engine side of relay " + std::to_string(i) + ": " + how);
            ::close(e);
        });
    }
    for (std::thread& t : engines) t.join();
    daemons.join();
    EXPECT_EQ(relays, enginesOk.load()) << notes;
    EXPECT_EQ(relays, daemonsOk.load()) << notes;
    EXPECT_TRUE(backTo(broker.pid, withListener, 6)) << tasks(broker.pid) << " tasks, " << withListener << " before";
}

namespace {

// A registration of the daemon listening on daemonPort, with port L for
// its engines, sent from a socket of the calling process's user; true when
// the controller answered success.
bool registerDaemon(unsigned port, const std::string& user, unsigned daemonPort, unsigned L) {
    const std::string id = user + ":" + std::to_string(daemonPort) + ":1:x";
    const std::string body = be(1) + be(1) + be(2) + pair("-daemonId", id) + pair("-portList", std::to_string(L));
    const int s = connectTo(port, kConnectAttempts);
    if (s < 0) return false;
    const std::string request = be(-static_cast<int>(body.size())) + body;
    ::send(s, request.data(), request.size(), MSG_NOSIGNAL);
    const bool ok = receive(s, 16, 20) == be(12) + be(1) + be(0) + be(0);
    ::close(s);
    return ok;
}

const std::string kRegistration = be(18) + "host\n4711\ntitle\n0\n";

// Seconds until a version request on a new connection is answered; -1 when
// it is not within 30 s.
double versionAnswered(unsigned port) {
    const auto start = Clock::now();
    const int s = connectTo(port, kConnectAttempts);
    if (s < 0) return -1;
    ::send(s, kVersion.data(), kVersion.size(), MSG_NOSIGNAL);
    const bool ok = receive(s, 35, 30).size() == 35;
    ::close(s);
    return ok ? std::chrono::duration<double>(Clock::now() - start).count() : -1;
}

// Whether the peer closes the connection within the seconds.
bool closedWithin(int s, int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    char buffer[256];
    while (Clock::now() < end) {
        pollfd p{s, POLLIN, 0};
        if (::poll(&p, 1, 100) != 1) continue;
        const ssize_t n = ::recv(s, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
    }
    return false;
}

}  // namespace

// Connections that wait for their request hold nobody up: with 100 idle
// ones and 64 that send a word of a long request every 4 s, a new client
// is answered at once, every time.
TEST(BrokerLoad, IdleAndSlowConnectionsLockNoOneOut) {
    const unsigned port = freePort();
    Broker broker(port, 60);
    ASSERT_GE(versionAnswered(port), 0.0);
    std::vector<int> idle;
    for (int i = 0; i < 100; ++i) {
        const int s = connectTo(port, kConnectAttempts);
        ASSERT_GE(s, 0);
        idle.push_back(s);
    }
    // A new-daemon request announcing 8,000 pairs, one word at a time.
    std::atomic<bool> done{false};
    std::vector<std::thread> slow;
    for (int i = 0; i < 64; ++i) {
        slow.emplace_back([&] {
            const int s = connectTo(port, kConnectAttempts);
            if (s < 0) return;
            const std::string words[] = {be(-1), be(8000)};
            for (int n = 0; !done; ++n) {
                const std::string w = n < 2 ? words[n] : be(0);
                ::send(s, w.data(), w.size(), MSG_NOSIGNAL);
                for (int k = 0; k < 40 && !done; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            ::close(s);
        });
    }
    std::this_thread::sleep_for(std::chrono::seconds(2));
    double worst = 0;
    for (int probe = 0; probe < 5; ++probe) {
        const double t = versionAnswered(port);
        EXPECT_GE(t, 0.0) << "probe " << probe;
        worst = std::max(worst, t);
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    done = true;
    for (std::thread& t : slow) t.join();
    for (int s : idle) ::close(s);
    // Meant to be well under a second; generous for a loaded machine.
    EXPECT_LT(worst, 3.0);
    std::printf("slowest answer beside 164 waiting connections: %.3f s\n", worst);
}

// The read time-out bounds the whole request, not each field of it.
TEST(BrokerLoad, ARequestNotCompleteInTheTimeOutIsDropped) {
    const unsigned port = freePort();
    Broker broker(port, 2);
    ASSERT_GE(versionAnswered(port), 0.0);
    const int s = connectTo(port, kConnectAttempts);
    ASSERT_GE(s, 0);
    std::atomic<bool> done{false};
    std::thread sender([&] {
        const std::string words[] = {be(-1), be(8000)};
        for (int n = 0; !done; ++n) {
            const std::string w = n < 2 ? words[n] : be(0);
            if (::send(s, w.data(), w.size(), MSG_NOSIGNAL) < 0) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
    });
    // Each word comes well within the time-out; the request as a whole
    // does not.
    EXPECT_TRUE(closedWithin(s, 20));
    done = true;
    sender.join();
    ::close(s);
}

// Past the bound on open connections the next one is closed at once; a
// relay holds no request slot: with 70 relays in use a new engine is
// relayed.
TEST(BrokerLoad, RelaysHoldNoRequestSlot) {
    const unsigned port = freePort(), L = freePort();
    Broker broker(port);
    ListeningSocket daemon(128);
    ASSERT_TRUE(registerDaemon(port, "user", daemon.port, L));
    std::vector<int> engines, daemons;
    for (int i = 0; i < 71; ++i) {
        const int e = connectTo(L, kConnectAttempts);
        ASSERT_GE(e, 0) << i;
        ::send(e, kRegistration.data(), kRegistration.size(), MSG_NOSIGNAL);
        engines.push_back(e);
        const int d = daemon.accept(30);
        ASSERT_GE(d, 0) << "engine " << i << " was not relayed";
        EXPECT_EQ(kRegistration, receive(d, kRegistration.size(), 20)) << i;
        daemons.push_back(d);
    }
    // The last one relays both ways.
    ::send(daemons.back(), "pong", 4, MSG_NOSIGNAL);
    EXPECT_EQ("pong", receive(engines.back(), 4, 20));
    for (int s : engines) ::close(s);
    for (int s : daemons) ::close(s);
}

// An engine of this machine that names no daemon goes to a daemon of its
// own user only. The test makes a scratch user (useradd) for the second
// daemon and removes it at the end; it fails where no user can be made.
TEST(BrokerLoad, AnEngineNeverReachesAnotherUsersDaemon) {
    if (::geteuid() != 0) GTEST_FAIL() << "making a scratch user needs root";
    const std::string user = "vxrscratch" + std::to_string(::getpid() % 100000);
    std::printf("making the scratch user %s (removed at the end)\n", user.c_str());
    ASSERT_EQ(0, std::system(("useradd -M -r -s /usr/sbin/nologin " + user + " >/dev/null 2>&1").c_str()))
        << "useradd " << user << " failed";
    struct Remove {
        std::string name;
        ~Remove() {
            if (std::system(("userdel " + name + " >/dev/null 2>&1").c_str()) != 0)
                std::fprintf(stderr, "userdel %s failed\n", name.c_str());
        }
    } remove{user};
    const std::string uidText = [&] {
        FILE* p = ::popen(("id -u " + user).c_str(), "r");
        char line[32] = {0};
        if (p != nullptr) {
            if (std::fgets(line, sizeof line, p) == nullptr) line[0] = 0;
            ::pclose(p);
        }
        return std::string(line);
    }();
    const uid_t uid = static_cast<uid_t>(std::strtoul(uidText.c_str(), nullptr, 10));
    ASSERT_NE(0u, uid) << uidText;

    const unsigned port = freePort();
    Broker broker(port);
    ASSERT_GE(versionAnswered(port), 0.0);
    // The scratch user's daemon registers first, then reports on the pipe
    // whether an engine reached it: 'R' registered, then 'C' or 'N'.
    int report[2];
    ASSERT_EQ(0, ::pipe(report));
    const unsigned otherL = freePort();
    const pid_t other = ::fork();
    if (other == 0) {
        ::close(report[0]);
        if (::setgid(uid) != 0 && ::setgid(65534) != 0) ::_exit(2);
        if (::setuid(uid) != 0) ::_exit(2);
        const ListeningSocket own;
        const bool ok = registerDaemon(port, user, own.port, otherL);
        (void)!::write(report[1], ok ? "R" : "F", 1);
        const int d = own.accept(15);
        (void)!::write(report[1], d >= 0 ? "C" : "N", 1);
        ::_exit(0);
    }
    ::close(report[1]);
    char step = 0;
    ASSERT_EQ(1, ::read(report[0], &step, 1));
    ASSERT_EQ('R', step);

    // Only the other user's daemon: root's engine is closed, unrelayed.
    {
        const int e = connectTo(port, kConnectAttempts);
        ASSERT_GE(e, 0);
        ::send(e, kRegistration.data(), kRegistration.size(), MSG_NOSIGNAL);
        EXPECT_TRUE(closedWithin(e, 20));
        ::close(e);
    }
    // Root's own daemon registered second: the engine reaches it.
    ListeningSocket daemon;
    ASSERT_TRUE(registerDaemon(port, "root", daemon.port, freePort()));
    const int e = connectTo(port, kConnectAttempts);
    ASSERT_GE(e, 0);
    ::send(e, kRegistration.data(), kRegistration.size(), MSG_NOSIGNAL);
    const int d = daemon.accept(20);
    EXPECT_GE(d, 0);
    if (d >= 0) EXPECT_EQ(kRegistration, receive(d, kRegistration.size(), 20));
    // And the other user's daemon never saw a connection.
    step = 0;
    EXPECT_EQ(1, ::read(report[0], &step, 1));
    EXPECT_EQ('N', step);
    if (d >= 0) ::close(d);
    ::close(e);
    ::close(report[0]);
    ::waitpid(other, nullptr, 0);
}
