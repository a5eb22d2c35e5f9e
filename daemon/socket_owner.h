// Who owns a socket on this machine: the user of a local peer's end of a
// connection, and of the socket that listens on a port, read from the
// kernel's socket tables. The look-ups can be replaced (tests).
#ifndef DAEMON_SOCKET_OWNER_H
#define DAEMON_SOCKET_OWNER_H

#include <sys/types.h>

#include <cstdint>

class TcpConnection;

class DMNCTRLR_SocketOwner {
public:
    // The user of the peer's socket of a connection accepted here, when the
    // peer is on this machine. Addresses in network order, ports in host
    // order.
    using PeerLookup = bool (*)(std::uint32_t peerAddress, unsigned peerPort, unsigned localPort, uid_t& uid);
    // The user of a socket listening on the port (IPv4 or IPv6).
    using ListenerLookup = bool (*)(unsigned port, uid_t& uid);

    static bool peerUid(TcpConnection& connection, uid_t& uid);
    static bool listenerUid(unsigned port, uid_t& uid);

    // The look-ups of the kernel's tables; the replacements return the ones
    // they replace.
    static bool systemPeerUid(std::uint32_t peerAddress, unsigned peerPort, unsigned localPort, uid_t& uid);
    static bool systemListenerUid(unsigned port, uid_t& uid);
    static PeerLookup setPeerLookup(PeerLookup lookup);
    static ListenerLookup setListenerLookup(ListenerLookup lookup);
};

#endif
