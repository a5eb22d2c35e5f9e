// The TCP server: listeners per port (the system's choice for 0), refused
// and duplicate ports, stopping, a processor per connection with its own
// handler copy, the bound on open connections, and no thread left behind.
#include "daemon/tcpip_server.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "daemon/tests/loopback_socket.h"

namespace {

std::string readAll(int s) {
    std::string out;
    char buffer[256];
    for (;;) {
        const ssize_t n = ::recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

// Answers every connection with one byte telling which copy it is; with a
// hold it first waits until released or stopped.
struct Echo : TCPIPServer::RequestHandler {
    explicit Echo(std::atomic<int>* copies, std::atomic<bool>* hold = nullptr) : copies(copies), hold(hold) {}
    RequestHandler* clone() const override {
        ++*copies;
        return new Echo(copies, hold);
    }
    void processRequest(RemoteConnection& c) override {
        for (int i = 0; hold != nullptr && *hold && !stopRequested && i < 1000; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        c.sendByte('k');
    }
    std::atomic<int>* copies;
    std::atomic<bool>* hold;
};

// The count of this process's threads; sanitizer run-times start one of
// their own with the first thread, so one is made and ended first.
int threadCount() {
    static const bool warmed = [] {
        std::thread([] {}).join();
        return true;
    }();
    (void)warmed;
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') ++n;
        closedir(d);
    }
    return n;
}

bool waitForThreads(int count) {
    for (int i = 0; i < 300; ++i) {
        if (threadCount() <= count) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

}  // namespace

TEST(DaemonTcpServer, ListenersByPort) {
    std::atomic<int> copies{0};
    const int baseline = threadCount();
    {
        TCPIPServer server(new Echo(&copies));
        ASSERT_EQ(0, server.addListener(0));
        const std::vector<unsigned> ports = server.listeningPorts();
        ASSERT_EQ(1u, ports.size());
        const unsigned port = ports[0];
        EXPECT_NE(0u, port);
        EXPECT_NE(0ul, server.findListener(port));
        EXPECT_EQ(0ul, server.findListener(0));
        EXPECT_EQ(6, server.addListener(port));
        EXPECT_EQ(1u, server.listeningPorts().size());

        // A port that another socket listens on.
        {
            const ListeningSocket other(1);
            ASSERT_TRUE(other.ok);
            EXPECT_EQ(3, server.addListener(other.port));
            EXPECT_EQ(3, server.addListener(70000));
        }

        ASSERT_EQ(0, server.addListener(0));
        EXPECT_EQ(2u, server.listeningPorts().size());
        EXPECT_EQ(port, server.listeningPorts()[1]);

        for (int i = 0; i < 3; ++i) {
            const int s = connectTo(port);
            ASSERT_GE(s, 0);
            EXPECT_EQ("k", readAll(s));
            ::close(s);
        }
        EXPECT_EQ(3, copies.load());

        server.removeListener(12345);
        const auto start = std::chrono::steady_clock::now();
        server.removeListener(port);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(0ul, server.findListener(port));
        EXPECT_EQ(1u, server.listeningPorts().size());
        EXPECT_EQ(-1, connectTo(port));
        server.removeListener(0);
        EXPECT_TRUE(server.listeningPorts().empty());
    }
    EXPECT_TRUE(waitForThreads(baseline)) << threadCount() << " threads, " << baseline << " before";
}

TEST(DaemonTcpServer, ConnectionsBeyondTheBoundAreClosedAndStoppedWithTheServer) {
    std::atomic<int> copies{0};
    std::atomic<bool> hold{true};
    const int baseline = threadCount();
    std::vector<int> clients;
    {
        TCPIPServer server(new Echo(&copies, &hold), 4);
        ASSERT_EQ(0, server.addListener(0));
        const unsigned port = server.listeningPorts()[0];
        // Four held open: the next six are closed at once, unserved.
        for (int i = 0; i < 4; ++i) {
            const int s = connectTo(port);
            ASSERT_GE(s, 0);
            clients.push_back(s);
        }
        for (int i = 0; i < 500 && server.activeProcessors() < 4; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(4u, server.activeProcessors());
        for (int i = 0; i < 6; ++i) {
            const int s = connectTo(port);
            ASSERT_GE(s, 0);
            EXPECT_EQ("", readAll(s));
            ::close(s);
        }
        EXPECT_EQ(4, copies.load());
        hold = false;
        for (int s : clients) EXPECT_EQ("k", readAll(s));
        // The slots come back: a new connection is served.
        for (int i = 0; i < 500 && server.activeProcessors() > 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const int again = connectTo(port);
        ASSERT_GE(again, 0);
        EXPECT_EQ("k", readAll(again));
        ::close(again);
        EXPECT_EQ(5, copies.load());
        hold = true;
        const int waiting = connectTo(port);
        clients.push_back(waiting);
        for (int i = 0; i < 500 && server.activeProcessors() < 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The server's end stops the waiting processor too.
    }
    for (int s : clients) ::close(s);
    EXPECT_TRUE(waitForThreads(baseline)) << threadCount() << " threads, " << baseline << " before";
}
