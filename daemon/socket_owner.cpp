/*
 * Finds the user of a local socket by scanning the kernel's text tables of TCP sockets, IPv4 first
 * and then IPv6. The public queries call through two replaceable function pointers, which start
 * out at the system look-ups; these give scan a predicate, and parse turns each table line into
 * fields for it. A query that finds nothing returns false and leaves the caller's uid as it was.
 */
#include "daemon/socket_owner.h"

#include <netinet/in.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/transport/tcp_connection.h"

namespace {

// Atomic, so a look-up can be swapped while other threads query. The pointer is called without a
// check, so a replacement must not be null.
std::atomic<DMNCTRLR_SocketOwner::PeerLookup> peerLookup{&DMNCTRLR_SocketOwner::systemPeerUid};
std::atomic<DMNCTRLR_SocketOwner::ListenerLookup> listenerLookup{&DMNCTRLR_SocketOwner::systemListenerUid};

// One line of /proc/net/tcp or tcp6.
struct SocketLine {
    std::string localAddress;
    unsigned localPort = 0;
    std::string remoteAddress;
    unsigned remotePort = 0;
    unsigned state = 0;
    unsigned long uid = 0;
};

// Splits at the colon and reads the port as hex: "0100007F:1F90" gives address "0100007F" and port
// 8080. A missing colon or no digits after it fails.
bool splitEnd(const char* text, std::string& address, unsigned& port) {
    const char* colon = std::strchr(text, ':');
    if (colon == nullptr) return false;
    address.assign(text, static_cast<std::size_t>(colon - text));
    char* end = nullptr;
    port = static_cast<unsigned>(std::strtoul(colon + 1, &end, 16));
    return end != colon + 1;
}

// The skipped %*s fields don't count, so a full line yields exactly 4. The width 63 leaves room
// for the terminating zero in each buffer.
bool parse(const char* line, SocketLine& out) {
    char local[64] = {0}, remote[64] = {0};
    unsigned state = 0;
    unsigned long uid = 0;
    // sl local remote st tx:rx tr:when retrnsmt uid
    if (std::sscanf(line, " %*s %63s %63s %x %*s %*s %*s %lu", local, remote, &state, &uid) != 4) return false;
    if (!splitEnd(local, out.localAddress, out.localPort) || !splitEnd(remote, out.remoteAddress, out.remotePort))
        return false;
    out.state = state;
    out.uid = uid;
    return true;
}

template <typename Match>
bool scan(Match match, uid_t& uid) {
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        FILE* f = std::fopen(table, "re");
        // A table that cannot be opened, such as tcp6 without IPv6, counts as having no match.
        if (f == nullptr) continue;
        char line[512];
        bool found = false;
        if (std::fgets(line, sizeof line, f) != nullptr) {  // the heading
            while (!found && std::fgets(line, sizeof line, f) != nullptr) {
                SocketLine s;
                // Index 13 is the character after "/proc/net/tcp": '6' for the second table, the
                // terminating zero for the first.
                if (parse(line, s) && match(s, table[13] == '6')) {
                    uid = static_cast<uid_t>(s.uid);
                    found = true;
                }
            }
        }
        std::fclose(f);
        if (found) return true;
    }
    return false;
}

constexpr unsigned kEstablished = 0x01;
constexpr unsigned kListen = 0x0A;

}  // namespace

bool DMNCTRLR_SocketOwner::systemPeerUid(std::uint32_t peerAddress, unsigned peerPort, unsigned localPort,
                                         uid_t& uid) {
    // The kernel prints the address word in its own byte order, which need
    // not be this program's (an emulated program): both orders are taken.
    const std::uint32_t swapped = __builtin_bswap32(peerAddress);
    auto sameAddress = [&](const std::string& hex) {
        if (hex.size() != 8) return false;
        const std::uint32_t v = static_cast<std::uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
        return v == peerAddress || v == swapped;
    };
    return scan(
        [&](const SocketLine& s, bool six) {
            // The line wanted is the peer's own end, so its local port is peerPort and its remote
            // port is our localPort. The accepted end has them the other way round.
            if (s.state != kEstablished || s.localPort != peerPort || s.remotePort != localPort) return false;
            // An IPv6 entry has 32 hex digits, and the last eight hold the IPv4 address of a
            // mapped one. An unexpected length becomes an empty string, which sameAddress rejects.
            return sameAddress(six ? (s.localAddress.size() == 32 ? s.localAddress.substr(24) : std::string())
                                   : s.localAddress);
        },
        uid);
}

bool DMNCTRLR_SocketOwner::systemListenerUid(unsigned port, uid_t& uid) {
    return scan([&](const SocketLine& s, bool) { return s.state == kListen && s.localPort == port; }, uid);
}

bool DMNCTRLR_SocketOwner::peerUid(TcpConnection& connection, uid_t& uid) {
    std::uint32_t address = 0;
    unsigned short port = 0;
    if (!connection.peerAddress(address, port)) return false;
    return peerLookup.load()(address, port, connection.localPort(), uid);
}

bool DMNCTRLR_SocketOwner::listenerUid(unsigned port, uid_t& uid) { return listenerLookup.load()(port, uid); }

DMNCTRLR_SocketOwner::PeerLookup DMNCTRLR_SocketOwner::setPeerLookup(PeerLookup lookup) {
    return peerLookup.exchange(lookup);
}

DMNCTRLR_SocketOwner::ListenerLookup DMNCTRLR_SocketOwner::setListenerLookup(ListenerLookup lookup) {
    return listenerLookup.exchange(lookup);
}
