// Plain POSIX loopback sockets for the transport tests: the peers the
// engine's connections talk to, written without the transport's own code.
#ifndef ENGINE_TRANSPORT_TESTS_LOOPBACK_PEER_H
#define ENGINE_TRANSPORT_TESTS_LOOPBACK_PEER_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace loopback {

inline sockaddr_in address(const char* dotted, unsigned short port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    inet_pton(AF_INET, dotted, &a.sin_addr);
    return a;
}

inline unsigned short portOf(int s) {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    return ntohs(a.sin_port);
}

// A socket listening on 127.0.0.1 on a port the system picks.
inline int listener() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = address("127.0.0.1", 0);
    if (bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 5) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// A port on which nothing listens (bound once, then given back).
inline unsigned short deadPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in a = address("127.0.0.1", 0);
    bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    const unsigned short port = portOf(s);
    close(s);
    return port;
}

// Connects from the local address `from` to 127.0.0.1:port; -1 on failure.
inline int connectFrom(const char* from, unsigned short port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    const sockaddr_in local = address(from, 0);
    const sockaddr_in peer = address("127.0.0.1", port);
    if (bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) {
        close(s);
        return -1;
    }
    return s;
}

inline bool writeAll(int s, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(s, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Exactly n bytes, or fewer when the stream ends or nothing comes within
// the time limit.
inline std::string readExactly(int s, size_t n, int timeoutMs = 20000) {
    std::string out;
    char buffer[65536];
    while (out.size() < n) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) break;
        const size_t want = n - out.size() < sizeof buffer ? n - out.size() : sizeof buffer;
        const ssize_t got = ::recv(s, buffer, want, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        out.append(buffer, size_t(got));
    }
    return out;
}

// Whether the other side closed the stream (within the time limit).
inline bool closedByPeer(int s, int timeoutMs = 20000) {
    pollfd p{s, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char c;
    const ssize_t got = ::recv(s, &c, 1, 0);
    return got == 0 || (got < 0 && errno == ECONNRESET);
}

inline std::string bigEndian32(std::uint32_t v) {
    const char b[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return std::string(b, 4);
}

}  // namespace loopback

#endif
