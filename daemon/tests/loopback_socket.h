// Loopback sockets of the daemon tests: a listener on a free port, and a
// client connect that may retry while the program under test starts.
#ifndef DAEMON_TESTS_LOOPBACK_SOCKET_H
#define DAEMON_TESTS_LOOPBACK_SOCKET_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <thread>

// A listener on a free 127.0.0.1 port; ok tells whether bind and listen
// succeeded.
struct ListeningSocket {
    explicit ListeningSocket(int backlog = 8) {
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ok = ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, backlog) == 0;
        socklen_t length = sizeof a;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length);
        port = ntohs(a.sin_port);
    }
    ~ListeningSocket() {
        if (fd >= 0) ::close(fd);
    }
    ListeningSocket(const ListeningSocket&) = delete;
    ListeningSocket& operator=(const ListeningSocket&) = delete;
    // The next connection within seconds; -1.
    int accept(int seconds) const {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, seconds * 1000) != 1) return -1;
        return ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    int fd;
    unsigned port;
    bool ok;
};

inline unsigned freePort() {
    ListeningSocket s;
    return s.port;
}

// A connection to 127.0.0.1:port; a refused connect is tried again, pause
// later, up to the given number of attempts.
inline int connectTo(unsigned port, int attempts = 1,
                     std::chrono::milliseconds pause = std::chrono::milliseconds(50)) {
    for (int i = 0; i < attempts; ++i) {
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<unsigned short>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
        ::close(s);
        std::this_thread::sleep_for(pause);
    }
    return -1;
}

// The socket s, its reads now given up after seconds; -1 stays -1.
inline int withReceiveTimeout(int s, int seconds) {
    if (s < 0) return s;
    timeval tv{seconds, 0};
    ::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return s;
}

#endif
