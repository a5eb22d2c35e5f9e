/*
 * Opens, serves and closes IPv4 stream sockets behind the RemoteConnection interface. In connect
 * mode the constructor resolves a host and connects; in listen mode it works out the accepted
 * peers and binds, and listening starts with listen or the first accept. accept stores the new
 * socket in dataSocket_, and acceptConnection moves it into a separate connect-mode object, which
 * leaves the listener ready for the next peer. setStatus turns errno into the message kept in
 * status_ under lock_, so it has to run before another call can change errno.
 */
#include "engine/transport/tcp_connection.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/trace.h"

namespace {

std::string text(const ByteString& b) {
    return std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(b)), b.length());
}

// The IPv4 addresses of a host name or dotted address, network order.
std::vector<std::uint32_t> systemResolve(const char* host) {
    std::vector<std::uint32_t> addresses;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Asking for stream sockets alone avoids one result per socket type for the same address.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (host != nullptr && *host && getaddrinfo(host, nullptr, &hints, &found) == 0) {
        for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
            const std::uint32_t address = reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr;
            // Drops duplicates but keeps the lookup's order, which matters because openConnect
            // uses the first address.
            if (std::find(addresses.begin(), addresses.end(), address) == addresses.end())
                addresses.push_back(address);
        }
        freeaddrinfo(found);
    }
    return addresses;
}

// Whether the address belongs to this machine: it can be bound.
bool isLocalAddress(std::uint32_t address) {
    if ((ntohl(address) >> 24) == 127) return true;
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    // Port 0 lets the kernel pick a free port, so a port in use cannot make a local address look
    // foreign.
    a.sin_port = 0;
    const bool local = ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(s);
    return local;
}

// The lookup shared by all connections of the process. It is a plain pointer, so replace it before
// other threads open connections.
TcpConnection::Resolver resolve = systemResolve;

// Whether a peer host names this machine without an address: the loopback
// host name or the machine's own name, ignoring case.
bool namesThisMachine(const char* host) {
    if (strcasecmp(host, TcpConnection::kLoopbackHost) == 0) return true;
    // One byte more than gethostname may fill, so a name cut off at 64 characters still ends in a
    // zero.
    char own[65] = {0};
    return ::gethostname(own, 64) == 0 && *own && strcasecmp(host, own) == 0;
}

std::string dotted(std::uint32_t address) {
    char buffer[INET_ADDRSTRLEN] = {0};
    in_addr a{};
    a.s_addr = address;
    inet_ntop(AF_INET, &a, buffer, sizeof buffer);
    return buffer;
}

}  // namespace

TcpConnection::TcpConnection(int mode, const char* address, int& result, const char* peerHost)
    : TcpConnection(mode, address, result, Peers::kChecked, peerHost) {}

TcpConnection::TcpConnection(int mode, const char* address, int& result, Peers peers)
    : TcpConnection(mode, address, result, peers, nullptr) {}

TcpConnection::TcpConnection(int mode, const char* address, int& result, Peers peers, const char* peerHost)
    : RemoteConnection(32767),
      dataSocket_(-1),
      listeningSocket_(-1),
      port_(0),
      listenPort_(0),
      listening_(false) {
    mode_ = mode;
    state_ = kNotConnected;
    result = 0;
    // The protocol number serves as the option level for TCP_NODELAY. If it is not found, tcp
    // stays -1 and that option is skipped; the connection is still opened.
    const protoent* protocol = getprotobyname("TCP");
    int tcp = -1;
    if (protocol == nullptr)
        traceError(__FILE__, __LINE__, "Cannot get protocol number for TCP/IP");
    else
        tcp = protocol->p_proto;
    if (mode == kListenMode) {
        if (peers == Peers::kEvery)
            everyPeer_ = true;
        else
            allowPeersOf(peerHost);
        openListen(address != nullptr ? address : "", result, tcp);
    } else {
        openConnect(address != nullptr ? address : "", result, tcp);
    }
}

// The sockets passed in belong to this object from here on, and the destructor closes the data
// socket. host_ stays empty and port_ 0, so status messages of a wrapped connection name no real
// peer.
TcpConnection::TcpConnection(int mode, int state, int dataSocket, int listeningSocket, bool listening)
    : RemoteConnection(32767),
      dataSocket_(dataSocket),
      listeningSocket_(listeningSocket),
      port_(0),
      listenPort_(0),
      listening_(listening) {
    mode_ = mode;
    state_ = state;
    if (dataSocket_ >= 0) setBufferSizes(dataSocket_);
}

TcpConnection::~TcpConnection() { close(); }

RemoteConnection* TcpConnection::create(ConnectionMessage& status, const EncodedString& address, int mode,
                                        Peers peers) {
    return create(status, address, mode, peers, nullptr);
}

bool TcpConnection::peerAddress(std::uint32_t& address, unsigned short& port) const {
    if (dataSocket_ < 0) return false;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(dataSocket_, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || peer.sin_family != AF_INET)
        return false;
    address = peer.sin_addr.s_addr;
    port = ntohs(peer.sin_port);
    return true;
}

void TcpConnection::shutdown() {
    if (dataSocket_ >= 0) ::shutdown(dataSocket_, SHUT_RDWR);
}

void TcpConnection::shutdownListener() {
    if (listeningSocket_ >= 0) ::shutdown(listeningSocket_, SHUT_RDWR);
}

RemoteConnection* TcpConnection::create(ConnectionMessage& status, const EncodedString& address, int mode,
                                        const char* peerHost) {
    return create(status, address, mode, Peers::kChecked, peerHost);
}

RemoteConnection* TcpConnection::create(ConnectionMessage& status, const EncodedString& address, int mode,
                                        Peers peers, const char* peerHost) {
    int result = 0;
    // The constructor reports failure through result, so an object exists even then and has to be
    // deleted below.
    TcpConnection* connection = new TcpConnection(mode, static_cast<const char*>(address), result, peers, peerHost);
    {
        CUL_Section_Hold hold(connection->lock_);
        // Copied before the delete: the message lives in the connection, whose destructor runs
        // close and sets the status to success.
        status = connection->status_;
    }
    if (result != 0) {
        delete connection;
        return nullptr;
    }
    return connection;
}

void TcpConnection::openConnect(const char* address, int& result, int tcp) {
    dataSocket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (dataSocket_ < 0) {
        result = 1;
        return;
    }
    // The tokens are taken in order: "myhost 8001" gives host_ "myhost" and portText "8001".
    ByteString rest(address, unsigned(std::strlen(address)));
    host_ = rest.firstToken(" ");
    const ByteString portText = rest.firstToken(" ");

    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    const std::vector<std::uint32_t> addresses = resolve(text(host_).c_str());
    // One address is tried, the first one found. When the lookup finds none, the text is parsed as
    // a dotted address.
    peer.sin_addr.s_addr = !addresses.empty() ? addresses[0] : inet_addr(text(host_).c_str());

    if (portText.length() == 0) return;  // no port: not connected
    // Keeps the low 16 bits: "65537" becomes port 1, and text that does not start with a number
    // becomes 0.
    port_ = unsigned(std::strtol(text(portText).c_str(), nullptr, 10)) & 0xFFFFu;
    peer.sin_port = htons(static_cast<std::uint16_t>(port_));

    int rc;
    do {
        rc = ::connect(dataSocket_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer);
    } while (rc != 0 && errno == EINTR);
    result = rc;
    if (rc != 0) {
        // errno still holds connect's error here, which setStatus needs to choose the message.
        setStatus(true);
        return;
    }
    setStatus(false);
    state_ = kConnected;
    if (tcp >= 0) {
        // Turns off the delay that gathers small writes, so a short frame leaves without waiting
        // for more data.
        const int on = 1;
        result = ::setsockopt(dataSocket_, tcp, TCP_NODELAY, &on, sizeof on);
        if (result != 0) traceError(__FILE__, __LINE__, "Failed to set TCP_NODELAY on client.");
    }
    setBufferSizes(dataSocket_);
}

void TcpConnection::openListen(const char* address, int& result, int tcp) {
    ByteString rest(address, unsigned(std::strlen(address)));
    const ByteString portText = rest.firstToken(" ");
    // Stays 0 when no port is given, and bind then picks a free one that localPort can report.
    listenPort_ = 0;
    if (portText.length() != 0)
        listenPort_ = static_cast<std::int16_t>(std::strtol(text(portText).c_str(), nullptr, 10) & 0xFFFF);

    listeningSocket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listeningSocket_ < 0) {
        result = 1;
        setStatus(true);
        return;
    }
    setStatus(false);
    // Linger is on with a limit of 10 seconds, so close may wait that long for unsent data. On
    // Linux, accepted sockets inherit this from the listener.
    const linger lingerOn = {1, 10};
    ::setsockopt(listeningSocket_, SOL_SOCKET, SO_LINGER, &lingerOn, sizeof lingerOn);
    if (tcp >= 0) {
        const int on = 1;
        result = ::setsockopt(listeningSocket_, tcp, TCP_NODELAY, &on, sizeof on);
        if (result != 0) traceError(__FILE__, __LINE__, "Failed to set TCP_NODELAY on server.");
    }
    // Has to be set before bind: it lets a restarted server take its port again while old
    // connections are still in TIME_WAIT.
    const int on = 1;
    ::setsockopt(listeningSocket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setBufferSizes(listeningSocket_);

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // Undoes the signed storage of the port: 40000 is held as -25536, and the cast gives 40000
    // again.
    local.sin_port = htons(static_cast<std::uint16_t>(listenPort_));
    // Replaces the result of the TCP_NODELAY call, so once the socket exists bind alone decides
    // whether opening succeeded.
    result = ::bind(listeningSocket_, reinterpret_cast<const sockaddr*>(&local), sizeof local);
    setStatus(result != 0);
}

// Builds the list that accept checks, in steps: the host's own addresses, then, if one of them or
// the name means this machine, loopback and the addresses of its interfaces. Duplicates are left
// out in the last two steps. For a null host the list thus starts with what "localhost" resolves
// to.
void TcpConnection::allowPeersOf(const char* host) {
    const bool unnamed = host == nullptr || *host == 0;
    const char* name = unnamed ? kLoopbackHost : host;
    allowedPeers_ = resolve(name);
    if (!unnamed && allowedPeers_.empty()) {
        // Fallback for a lookup that fails even on dotted text. INADDR_NONE marks text that is not
        // an address.
        const std::uint32_t dottedAddress = inet_addr(host);
        if (dottedAddress != INADDR_NONE) allowedPeers_.push_back(dottedAddress);
    }
    // Not final yet: a local name can still gain addresses below. If the list stays empty, accept
    // fails at once instead of waiting.
    if (allowedPeers_.empty()) traceWarning(__FILE__, __LINE__, "Peer host %s resolves to no address", name);
    // This machine's names count as this machine even when they do not
    // resolve (no hosts file): its loopback peers are still expected.
    bool local = unnamed || namesThisMachine(host);
    for (std::uint32_t a : allowedPeers_) local = local || isLocalAddress(a);
    const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
    if (local && !peerAllowed(loopback)) allowedPeers_.push_back(loopback);
    // A peer on this machine that connects to one of its network addresses
    // comes from that address; the other loopback addresses stay foreign.
    ifaddrs* interfaces = nullptr;
    if (local && getifaddrs(&interfaces) == 0) {
        for (const ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
            // An interface without an address has a null ifa_addr, so that is tested before the
            // family is read.
            if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
            const std::uint32_t address = reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
            if ((ntohl(address) >> 24) != 127 && !peerAllowed(address)) allowedPeers_.push_back(address);
        }
        freeifaddrs(interfaces);
    }
    std::string list;
    for (std::uint32_t a : allowedPeers_) list += " " + dotted(a);
    traceCONNECTION(__FILE__, __LINE__, "Accepted peer addresses:%s", list.c_str());
}

TcpConnection::Resolver TcpConnection::setResolver(Resolver resolver) {
    const Resolver previous = resolve;
    // Null brings back the system lookup, so resolve always points to a function and is called
    // without a check.
    resolve = resolver != nullptr ? resolver : systemResolve;
    return previous;
}

bool TcpConnection::peerAllowed(std::uint32_t address) const {
    return std::find(allowedPeers_.begin(), allowedPeers_.end(), address) != allowedPeers_.end();
}

// Reads the sizes the kernel reports and does not change them. If a query fails or gives 0, the
// chunk size keeps its previous value.
void TcpConnection::setBufferSizes(int socket) {
    int value = 0;
    socklen_t length = sizeof value;
    if (::getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &value, &length) == 0 && value != 0 && length == 4) {
        receiveChunk_ = unsigned(value);
        traceCONNECTION(__FILE__, __LINE__, "Receive buffer size is %d", value);
    } else {
        traceError(__FILE__, __LINE__, "Failed to get actual TCP/IP receive buffer size; using default (%d)",
                   int(receiveChunk_));
    }
    value = 0;
    length = sizeof value;
    if (::getsockopt(socket, SOL_SOCKET, SO_SNDBUF, &value, &length) == 0 && value != 0 && length == 4) {
        // The send query alone decides the status, replacing the one set before; the receive query
        // leaves it alone.
        setStatus(false);
        sendChunk_ = unsigned(value);
        traceCONNECTION(__FILE__, __LINE__, "Send buffer size is %d", value);
    } else {
        setStatus(true);
        traceError(__FILE__, __LINE__, "Failed to get actual TCP/IP send buffer size; using default (%d)",
                   int(sendChunk_));
    }
}

void TcpConnection::setStatus(bool failed) {
    // Saved first, because taking the lock and building strings may change errno.
    const int error = errno;
    CUL_Section_Hold hold(lock_);
    const std::string host = text(host_);
    const std::string port = std::to_string(port_);
    // The message object is reused, so the inserts of the previous status have to go first.
    status_.clearInserts();
    if (!failed) {
        status_.set(5, 9);
        // The typed null pointer ends the list of inserts.
        status_.addInserts(host.c_str(), port.c_str(), static_cast<const char*>(nullptr));
        return;
    }
    switch (error) {
        // A failure without an error number leaves the message empty. receive relies on this to
        // recognise a closed peer.
        case 0:
            status_.set(0, 0);
            break;
        case EADDRNOTAVAIL:
            status_.set(5, 1);
            status_.addInserts(host.c_str(), static_cast<const char*>(nullptr));
            break;
        case ENETDOWN:
        case ENETUNREACH:
            status_.set(5, 4);
            status_.addInserts(host.c_str(), static_cast<const char*>(nullptr));
            break;
        case ENETRESET:
        case ECONNABORTED:
        case ECONNRESET:
            status_.set(5, 3);
            status_.addInserts(host.c_str(), port.c_str(), static_cast<const char*>(nullptr));
            break;
        case EISCONN:
            status_.set(5, 6);
            status_.addInserts(std::to_string(listenPort_).c_str(), static_cast<const char*>(nullptr));
            break;
        case ETIMEDOUT:
            status_.set(5, 5);
            status_.addInserts(host.c_str(), static_cast<const char*>(nullptr));
            break;
        case ECONNREFUSED:
            status_.set(5, 2);
            // Inserts go by position, and this message takes the port before the host.
            status_.addInserts(port.c_str(), host.c_str(), static_cast<const char*>(nullptr));
            break;
        default:
            // Other errors are reported by number. A send to a peer that is gone ends here, with
            // EPIPE, 32 on Linux.
            status_.set(5, 7);
            status_.addInserts(std::to_string(error).c_str(), host.c_str(), port.c_str(),
                               static_cast<const char*>(nullptr));
            break;
    }
    // Gives the failure's errno back to callers that look at it after the status is set.
    errno = error;
}

// Sends the whole buffer or fails. The kernel may take less than asked: of 100000 bytes it may
// accept 65536, and the next pass offers the remaining 34464. sent is written on success alone, so
// after a failure it does not tell how much went out.
int TcpConnection::send(const void* buffer, unsigned length, unsigned& sent) {
    const char* p = static_cast<const char*>(buffer);
    unsigned done = 0;
    while (done < length) {
        // A peer that is gone fails the send (EPIPE) instead of raising SIGPIPE.
        const ssize_t n = ::send(dataSocket_, p + done, length - done, MSG_NOSIGNAL);
        if (n < 0) {
            // A signal interrupted the call before any byte was taken, so the same range is
            // offered again.
            if (errno == EINTR) continue;
            setStatus(true);
            return kSendFailed;
        }
        done += unsigned(n);
    }
    sent = length;
    return kOK;
}

// Fills the buffer with exactly length bytes or fails, and bytes read before a failure are not
// reported in received. length has to be above 0: recv returns 0 for an empty request, which would
// read as a closed peer.
int TcpConnection::receive(void* buffer, unsigned length, unsigned& received) {
    char* p = static_cast<char*>(buffer);
    unsigned done = 0;
    // A closed peer leaves errno alone: clear it so that the end of the
    // stream reads as an invalid message, not as an earlier call's error.
    errno = 0;
    do {
        const ssize_t n = ::recv(dataSocket_, p + done, length - done, 0);
        // In a do loop, continue goes to the condition; done has not changed, so the read is
        // repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            setStatus(true);
            {
                CUL_Section_Hold hold(lock_);
                // Empty means errno was still 0, so recv returned 0 and the peer closed the
                // stream. That gets a message of its own.
                if (status_.isEmpty()) {
                    status_.set(5, 8);
                    const std::string port = std::to_string(port_);
                    status_.addInserts(text(host_).c_str(), port.c_str(), static_cast<const char*>(nullptr));
                }
            }
            return kReceiveFailed;
        }
        done += unsigned(n);
    } while (done < length);
    received = length;
    return kOK;
}

// After listening on port 0 this gives the port the kernel chose. A return of 0 means that the
// socket has no name to report.
unsigned short TcpConnection::localPort() {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    const int s = mode_ == kListenMode ? listeningSocket_ : dataSocket_;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) != 0) return 0;
    return ntohs(local.sin_port);
}

// May be called again, as the destructor does: a descriptor set to -1 is skipped, so a number the
// system has since reused is not closed by mistake.
void TcpConnection::close() {
    if (mode_ == kListenMode && listeningSocket_ >= 0) {
        ::close(listeningSocket_);
        listeningSocket_ = -1;
    }
    if (dataSocket_ >= 0) {
        ::close(dataSocket_);
        dataSocket_ = -1;
    }
    // Replaces an earlier failure message, so a caller that wants it has to copy it before
    // closing.
    setStatus(false);
}

int TcpConnection::listen(int backlog) {
    listening_ = true;
    return ::listen(listeningSocket_, backlog);
}

int TcpConnection::accept() {
    if (!listening_) {
        // Starts listening on first use, with a backlog of 5, when listen was not called before.
        if (::listen(listeningSocket_, 5) != 0) {
            setStatus(true);
            return kListenFailed;
        }
        listening_ = true;
    }
    // A peer host without an address: no connection could ever be taken.
    if (allowedPeers_.empty() && !everyPeer_) {
        traceWarning(__FILE__, __LINE__, "No connection accepted: the peer host has no address");
        // No socket call failed here, so errno is set by hand to make setStatus choose the message
        // for an unavailable address.
        errno = EADDRNOTAVAIL;
        setStatus(true);
        return kListenFailed;
    }
    for (;;) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        // SOCK_CLOEXEC is set in the same call, so a program started by another thread at that
        // moment does not inherit the socket.
        const int s = ::accept4(listeningSocket_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (s < 0) {
            if (errno == EINTR) continue;
            setStatus(true);
            return kListenFailed;
        }
        if (peer.sin_family == AF_INET && (everyPeer_ || peerAllowed(peer.sin_addr.s_addr))) {
            // The socket stays here until acceptConnection moves it out or a close call ends it.
            dataSocket_ = s;
            state_ = kConnected;
            setStatus(false);
            return kOK;
        }
        // The refused socket is closed and the loop goes back to waiting, so a foreign peer does
        // not make accept return.
        traceWarning(__FILE__, __LINE__, "Connection from %s refused: not an expected peer",
                     dotted(peer.sin_addr.s_addr).c_str());
        ::close(s);
    }
}

// Returns the accepted connection as a new object that the caller has to delete, or null when this
// is not an open listener or accept fails.
RemoteConnection* TcpConnection::acceptConnection() {
    if (mode_ != kListenMode || listeningSocket_ < 0) return nullptr;
    // A peer already taken by an earlier accept is handed over without waiting for another.
    if (state_ != kConnected && accept() != kOK) return nullptr;
    TcpConnection* accepted = new TcpConnection(kConnectMode, kConnected, dataSocket_, -1, false);
    // The new object owns the socket now. Keeping the number here would let this object close it
    // as well, and resetting the state makes the next call wait for a new peer.
    dataSocket_ = -1;
    state_ = kNotConnected;
    return accepted;
}

int TcpConnection::closeDataSocket() {
    const int rc = ::close(dataSocket_);
    // Forgotten even when close fails, because Linux has released the descriptor by then and a
    // retry could hit a reused number.
    dataSocket_ = -1;
    state_ = kNotConnected;
    // close's errno is still in place, since the assignments above make no system call.
    setStatus(rc != 0);
    return rc != 0 ? kCloseFailed : kOK;
}

int TcpConnection::closeListenSocket() {
    const int rc = ::close(listeningSocket_);
    listeningSocket_ = -1;
    setStatus(rc != 0);
    return rc != 0 ? kCloseFailed : kOK;
}

void TcpConnection::localAddressText(char* into, unsigned size) {
    if (into == nullptr || size == 0) return;
    // Leaves an empty, terminated text if the socket's name cannot be read.
    into[0] = 0;
    sockaddr_in local{};
    socklen_t length = sizeof local;
    const int s = mode_ == kListenMode ? listeningSocket_ : dataSocket_;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        setStatus(true);
        return;
    }
    std::string name;
    // A socket bound to all interfaces has no single address to show, so the host name is given
    // instead, in its canonical form if the lookup supplies one.
    if (local.sin_addr.s_addr == htonl(INADDR_ANY)) {
        char host[65] = {0};
        ::gethostname(host, 64);
        name = host;
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_flags = AI_CANONNAME;
        addrinfo* found = nullptr;
        if (getaddrinfo(host, nullptr, &hints, &found) == 0) {
            if (found->ai_canonname != nullptr) name = found->ai_canonname;
            freeaddrinfo(found);
        }
    } else {
        name = dotted(local.sin_addr.s_addr);
    }
    const std::size_t n = std::min<std::size_t>(name.size(), size - 1);
    std::memcpy(into, name.data(), n);
    into[n] = 0;
    setStatus(false);
}
