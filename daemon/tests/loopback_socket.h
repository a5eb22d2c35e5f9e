// Loopback sockets of the daemon tests: a listener on a free port, and a
// client connect that may retry while the program under test starts.
#ifndef DAEMON_TESTS_LOOPBACK_SOCKET_H
#define DAEMON_TESTS_LOOPBACK_SOCKET_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

struct ListeningSocket {
    explicit ListeningSocket(int backlog = 8) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd, backlog);
        socklen_t length = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
    }
    ~ListeningSocket() { ::close(fd); }
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;
    int accept(int seconds) const {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, seconds * 1000) != 1) return -1;
        return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    int fd;
    unsigned port;
};

inline unsigned freePort() {
    ListeningSocket s;
    return s.port;
}

// A connection to 127.0.0.1:port; a refused connect is tried again, 50 ms
// later, up to the given number of attempts.
inline int connectTo(unsigned port, int attempts = 1) {
    for (int i = 0; i < attempts; ++i) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<unsigned short>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
        ::close(s);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

#endif
