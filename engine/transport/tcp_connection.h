// TcpConnection: the TCP/IP form of RemoteConnection, with one data socket
// and, in listen mode, one listening socket that accepts only the expected
// peer.
#ifndef ENGINE_TRANSPORT_TCP_CONNECTION_H
#define ENGINE_TRANSPORT_TCP_CONNECTION_H

#include <cstdint>
#include <vector>

#include "engine/transport/remote_connection.h"
#include "foundation/encoded_string.h"

class TcpConnection : public RemoteConnection {
public:
    // The host name of this machine's loopback address.
    static constexpr const char* kLoopbackHost = "localhost";

    // Opens a connection from an address text: "host port" in connect mode,
    // "port" (empty: any free port) in listen mode. result 0 on success.
    // In listen mode only peers from peerHost's addresses are accepted, and,
    // when peerHost is this machine, from 127.0.0.1 and this machine's
    // network addresses; null, empty, the loopback host name and this
    // machine's own name stand for this machine, whether they resolve or not.
    TcpConnection(int mode, const char* address, int& result, const char* peerHost = nullptr);
    // Which peers a listening connection accepts.
    enum class Peers { kChecked, kEvery };
    // Listen mode for a server that serves peers from anywhere and checks
    // them itself: with kEvery every IPv4 peer is accepted.
    TcpConnection(int mode, const char* address, int& result, Peers peers);
    // Wraps sockets that are open already.
    TcpConnection(int mode, int state, int dataSocket, int listeningSocket, bool listening);
    ~TcpConnection() override;

    // A new connection, or null when it could not be opened; status is the
    // connection's status message either way.
    static RemoteConnection* create(ConnectionMessage& status, const EncodedString& address, int mode,
                                    const char* peerHost = nullptr);

    // The same, listening with the given peers.
    static RemoteConnection* create(ConnectionMessage& status, const EncodedString& address, int mode, Peers peers);

    int send(const void* buffer, unsigned length, unsigned& sent) override;
    int receive(void* buffer, unsigned length, unsigned& received) override;
    unsigned short localPort() override;
    void close() override;
    int listen(int backlog) override;
    // Waits for a connection from an accepted peer; others are closed and
    // the wait goes on.
    int accept() override;
    RemoteConnection* acceptConnection() override;
    int closeDataSocket() override;
    int closeListenSocket() override;
    void localAddressText(char* into, unsigned size) override;

    // Sets the status from the outcome of the last socket call (errno).
    void setStatus(bool failed);
    // Takes the kernel's buffer sizes of the socket as chunk sizes.
    void setBufferSizes(int socket);

    // Looks up the IPv4 addresses (network order) of a host name or dotted
    // address; empty when it has none.
    using Resolver = std::vector<std::uint32_t> (*)(const char* host);
    // Replaces the lookup the connections use (tests simulate names that do
    // not resolve); returns the one it replaces.
    static Resolver setResolver(Resolver resolver);

    // The IPv4 address (network order) and port of the connected peer;
    // false when there is none.
    bool peerAddress(std::uint32_t& address, unsigned short& port) const;
    // Ends both directions of the data socket, so that a thread blocked in
    // receive returns; the descriptor stays open until close.
    void shutdown();
    // Stops the listening socket the same way, which wakes accept.
    void shutdownListener();

    int dataSocket() const { return dataSocket_; }
    int listeningSocket() const { return listeningSocket_; }

private:
    // What both public openers do: listen mode takes every peer, or checks
    // them against peerHost.
    TcpConnection(int mode, const char* address, int& result, Peers peers, const char* peerHost);
    static RemoteConnection* create(ConnectionMessage& status, const EncodedString& address, int mode, Peers peers,
                                    const char* peerHost);

    void openConnect(const char* address, int& result, int tcp);
    void openListen(const char* address, int& result, int tcp);
    // The addresses (network order) a listening connection accepts.
    void allowPeersOf(const char* host);
    bool peerAllowed(std::uint32_t address) const;

    int dataSocket_;
    int listeningSocket_;
    ByteString host_;
    unsigned port_;
    int listenPort_;
    bool listening_;
    bool everyPeer_ = false;
    std::vector<std::uint32_t> allowedPeers_;
};

#endif
