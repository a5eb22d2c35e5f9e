/*
 * Reads one request from a connection, decides whether its sender may make it, and then answers it
 * or joins an engine to a user-interface daemon. Register requests fill the shared registry and
 * open ports on the server; connection requests use that registry to find the daemon and then
 * relay bytes both ways until both directions have ended. After a request has been handled an
 * event is posted, which is what notification requests wait for. The registry's lock is held
 * around lookups and changes, not while waiting or relaying, and the server's lock is only taken
 * inside it.
 */
#include "daemon/request_processor.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstdio>
#include <list>
#include <string>

#include "daemon/byte_stream_relay.h"
#include "daemon/common/debugger_application.h"
#include "daemon/controller_server.h"
#include "daemon/socket_owner.h"
#include "engine/transport/tcp_connection.h"
#include "foundation/trace.h"

namespace {

std::string text(const EncodedString& s) { return std::string(static_cast<const char*>(s), s.length()); }
EncodedString utf8(const char* s) { return EncodedString(s, EncodedString::kUTF8); }

const char* const kProcessOrigin = "virtual void DMNCTRLR_RequestProcessor::processRequest(Connection&)";

// Ports below 1024 are reserved for the system. 0 is refused as well, which catches an id without
// a port.
bool userPort(unsigned port) { return port >= 1024 && port <= 65535; }

// Holds the registry's lock for a scope.
class RegistryHold {
public:
    // Tied to the scope so that the early returns in the methods below release the lock too.
    explicit RegistryHold(DMNCTRLR_Registry& r) : r_(r) { r_.lock(); }
    ~RegistryHold() { r_.unlock(); }

private:
    DMNCTRLR_Registry& r_;
};

// Whether the peer of a connection is on this machine.
bool peerIsLocal(TcpConnection* tcp) {
    std::uint32_t address = 0;
    unsigned short port = 0;
    // A connection that is not TCP, or whose peer cannot be told, counts as not local, which is
    // the stricter answer.
    if (tcp == nullptr || !tcp->peerAddress(address, port)) return false;
    char dotted[INET_ADDRSTRLEN] = {0};
    in_addr a{};
    // The address goes in unchanged, so it has to be in network byte order already; isThisHost
    // wants it as dotted text.
    a.s_addr = address;
    inet_ntop(AF_INET, &a, dotted, sizeof dotted);
    return DebuggerApplication::isThisHost(utf8(dotted));
}

}  // namespace

DMNCTRLR_RequestProcessor::DMNCTRLR_RequestProcessor(const Reference<DMNCTRLR_Server>& server,
                                                     const Reference<DMNCTRLR_Registry>& registry)
    : server_(server), registry_(registry) {}

TCPIPServer::RequestHandler* DMNCTRLR_RequestProcessor::clone() const {
    // A clone shares the server and the registry through the references, so all handlers work on
    // the same registrations.
    return new DMNCTRLR_RequestProcessor(server_, registry_);
}

void DMNCTRLR_RequestProcessor::processRequest(RemoteConnection& c) {
    DMNCTRLR_ByteStreamWriter writer(&c);
    DMNCTRLR_ByteStreamReader reader(&c, server_->getTimeout());
    // Recording starts before the first read, because a connection request has to pass its own
    // bytes on to the daemon.
    reader.record(1);
    int first = 0;
    if (reader.readInt(first) != 0) {
        writer.write(DMNCTRLR_Reply(DMNCTRLR_Reply::kInvalidRequest, 1));
        traceCONNECTION(kProcessOrigin, 0, "invalid request");
        return;
    }
    // The first integer only tells the protocols apart; it is given back so that decode starts at
    // the beginning of the request.
    reader.rewind(1);
    std::unique_ptr<DMNCTRLR_Request> request;
    switch (DMNCTRLR_Request::protocolOf(first)) {
    case DMNCTRLR_Request::kOldDaemon: request = std::make_unique<DMNCTRLR_OldDaemonRequest>(); break;
    case DMNCTRLR_Request::kNewDaemon: request = std::make_unique<DMNCTRLR_NewDaemonRequest>(); break;
    // Any value that is not one of the two daemon protocols is tried as the controller's own
    // format, and its decode settles whether it is valid.
    default: request = std::make_unique<DMNCTRLR_ControllerRequest>(); break;
    }
    if (request->decode(reader) != 0) {
        writer.write(DMNCTRLR_Reply(DMNCTRLR_Reply::kInvalidRequest, 1));
        traceCONNECTION(kProcessOrigin, 0, "invalid request");
        return;
    }
    // The recorded bytes go before the pending ones, which keeps the order in which they arrived.
    reader.record(0);
    // The request as it came, and whatever of its body the decode left.
    const ByteString received = reader.recorded() + reader.pending();
    traceCONNECTION(kProcessOrigin, 0, "processing request = \n%s\n", text(request->toString()).c_str());

    TcpConnection* tcp = dynamic_cast<TcpConnection*>(&c);
    const unsigned arrival = c.localPort();
    const bool local = peerIsLocal(tcp);
    bool ownerKnown = false;
    uid_t owner = 0;
    const int kind = request->getKind();
    const bool main = arrival == server_->getPort();
    // Connection requests are taken on any port. The other kinds need the main port and a peer on
    // this machine: a lookup from another host is rejected, and so is a version request that
    // arrives on a daemon's port. A rejected request posts no event.
    if (kind != DMNCTRLR_Request::kConnection && !(main && local && kind >= 0 && kind <= 5)) {
        writer.write(DMNCTRLR_Reply(DMNCTRLR_Reply::kRejected, 1));
        traceCONNECTION(kProcessOrigin, 0, "request processing rejected");
        return;
    }
    // Only these two kinds change registrations, so only they need the peer's user. When it cannot
    // be found ownerKnown stays false, and the handlers must test that, because the 0 left in
    // owner is a real user id, that of root.
    if ((kind == DMNCTRLR_Request::kRegister || kind == DMNCTRLR_Request::kUnregister) && tcp != nullptr)
        ownerKnown = DMNCTRLR_SocketOwner::peerUid(*tcp, owner);

    switch (kind) {
    case DMNCTRLR_Request::kVersion: writer.write(processVersionRequest(*request)); break;
    case DMNCTRLR_Request::kRegister: writer.write(processRegisterRequest(*request, ownerKnown, owner)); break;
    case DMNCTRLR_Request::kUnregister: writer.write(processUnregisterRequest(*request, ownerKnown, owner)); break;
    case DMNCTRLR_Request::kLookup: writer.write(processLookupRequest(*request)); break;
    case DMNCTRLR_Request::kNotification: writer.write(processNotificationRequest(*request)); break;
    default: processConnectionRequest(*request, c, received, arrival); break;
    }
    DMNCTRLR_DaemonId id;
    // The result is not checked: a request without a daemon id posts its event with the id as
    // constructed. The event comes after the reply, or after the relay has ended, and also when
    // the request failed, so a waiter learns that a request was processed and not that it
    // succeeded.
    request->getDaemonIdProperty(DMNCTRLR_Keys::daemonId(), id);
    server_->postEvent(kind, id);
    traceCONNECTION(kProcessOrigin, 0, "request processing complete");
}

DMNCTRLR_Reply DMNCTRLR_RequestProcessor::processVersionRequest(DMNCTRLR_Request&) {
    DMNCTRLR_Reply reply(DMNCTRLR_Reply::kSuccess, 1);
    reply.addProperty(DMNCTRLR_Keys::version(), utf8("1.0"));
    traceCONNECTION("DMNCTRLR_Reply DMNCTRLR_RequestProcessor::processVersionRequest(DMNCTRLR_Request&)", 0,
                    "version request was successful, version = %s", "1.0");
    return reply;
}

DMNCTRLR_Reply DMNCTRLR_RequestProcessor::processRegisterRequest(DMNCTRLR_Request& request, bool known, uid_t owner) {
    static const char* const origin =
        "DMNCTRLR_Reply DMNCTRLR_RequestProcessor::processRegisterRequest(DMNCTRLR_Request&)";
    DMNCTRLR_DaemonId id;
    std::list<int> numbers;
    // Both properties must be there and readable; nothing has been changed yet when this fails.
    if (request.getDaemonIdProperty(DMNCTRLR_Keys::daemonId(), id) != 0 ||
        request.getIntegerListProperty(DMNCTRLR_Keys::portList(), numbers) != 0) {
        traceCONNECTION(origin, 0, "invalid format for register request.");
        return DMNCTRLR_Reply(DMNCTRLR_Reply::kFailure, 1);
    }
    if (numbers.size() > kMaxPorts) {
        traceCONNECTION(origin, 0, "invalid format for register request.");
        return DMNCTRLR_Reply(DMNCTRLR_Reply::kInvalidRequest, 1);
    }
    const unsigned mainPort = server_->getPort();
    std::vector<unsigned> ports;
    // One unsuitable port refuses the whole request. This happens before the registry is touched,
    // so there is nothing to undo.
    for (int n : numbers) {
        // Ports of the system, beyond the range or the controller's own.
        if (n < 0 || !userPort(static_cast<unsigned>(n)) || static_cast<unsigned>(n) == mainPort) {
            traceCONNECTION(origin, 0, "invalid format for register request.");
            return DMNCTRLR_Reply(DMNCTRLR_Reply::kFailure, 1);
        }
        ports.push_back(static_cast<unsigned>(n));
    }
    // Stays 0 when the id carries no port, and userPort then refuses it.
    unsigned target = 0;
    id.getPort(target);
    const std::vector<unsigned> listened = server_->listeningPorts();
    // The target is where the daemon itself listens for engines passed on to it. Were it a port of
    // the controller, the relay would connect back to the controller: with target 9000 and 9000 in
    // the list too, both would want the same port.
    if (!userPort(target) || target == mainPort || std::find(ports.begin(), ports.end(), target) != ports.end() ||
        std::find(listened.begin(), listened.end(), target) != listened.end()) {
        traceCONNECTION(origin, 0, "register request failed.");
        return DMNCTRLR_Reply(DMNCTRLR_Reply::kFailure, 1);
    }
    // Without a user there is no owner to record, and later renewals and removals are checked
    // against the owner.
    if (!known) {
        traceCONNECTION(origin, 0, "register request failed.");
        return DMNCTRLR_Reply(DMNCTRLR_Reply::kFailure, 1);
    }
    // Held until the listeners are open, so that the manager's pass cannot come between the
    // registration and its ports.
    RegistryHold hold(*registry_);
    const int rc = registry_->add(id, ports, owner);
    if (rc != DMNCTRLR_Registry::kAdded) {
        traceCONNECTION(origin, 0, "register request failed.");
        return DMNCTRLR_Reply(rc == DMNCTRLR_Registry::kNotOwner ? DMNCTRLR_Reply::kRejected : DMNCTRLR_Reply::kFailure, 1);
    }
    for (auto it = ports.rbegin(); it != ports.rend(); ++it) {
        // A port that is open already, from a renewal or another registration, is shared and not
        // opened again.
        if (!server_->isListening(*it) && server_->listen(*it) != 0) {
            // One failed listener takes back the whole registration, a renewed one included. Ports
            // opened earlier in this loop stay open until a manager pass finds them unclaimed.
            registry_->expire(id);
            traceCONNECTION(origin, 0, "failed starting listener on port %u.", *it);
            return DMNCTRLR_Reply(DMNCTRLR_Reply::kFailure, 1);
        }
    }
    traceCONNECTION(origin, 0, "register request was successful.");
    return DMNCTRLR_Reply(DMNCTRLR_Reply::kSuccess, 1);
}

DMNCTRLR_Reply DMNCTRLR_RequestProcessor::processUnregisterRequest(DMNCTRLR_Request& request, bool known,
                                                                   uid_t owner) {
    static const char* const origin =
        "DMNCTRLR_Reply DMNCTRLR_RequestProcessor::processUnregisterRequest(DMNCTRLR_Request&)";
    DMNCTRLR_DaemonId id;
    // The starting value makes an unknown user or an unreadable id end as a plain failure.
    int rc = DMNCTRLR_Registry::kNotFound;
    if (known && request.getDaemonIdProperty(DMNCTRLR_Keys::daemonId(), id) == 0) {
        RegistryHold hold(*registry_);
        // Only the registration goes here; its ports are closed by the manager's next pass if
        // nobody else claims them.
        rc = registry_->remove(id, owner);
    }
    if (rc == DMNCTRLR_Registry::kAdded) {
        traceCONNECTION(origin, 0, "un-register request was successful.");
        return DMNCTRLR_Reply(DMNCTRLR_Reply::kSuccess, 1);
    }
    traceCONNECTION(origin, 0, "un-register request failed.");
    // A registration of another user answers kRejected, everything else kFailure, as for register
    // requests.
    return DMNCTRLR_Reply(rc == DMNCTRLR_Registry::kNotOwner ? DMNCTRLR_Reply::kRejected : DMNCTRLR_Reply::kFailure, 1);
}

DMNCTRLR_Reply DMNCTRLR_RequestProcessor::processLookupRequest(DMNCTRLR_Request& request) {
    static const char* const origin =
        "DMNCTRLR_Reply DMNCTRLR_RequestProcessor::processLookupRequest(DMNCTRLR_Request&)";
    DMNCTRLR_DaemonId pattern;
    if (request.getDaemonIdProperty(DMNCTRLR_Keys::daemonId(), pattern) != 0) {
        traceCONNECTION(origin, 0, "lookup request failed.");
        return DMNCTRLR_Reply(DMNCTRLR_Reply::kFailure, 1);
    }
    std::vector<DMNCTRLR_DaemonId> matches;
    {
        // The ids are copied under the lock, and the reply is put together after it is released.
        RegistryHold hold(*registry_);
        matches = registry_->lookup(pattern);
    }
    // No match is still a success, with no daemon id in the reply. Several matches are added under
    // the same key, one property for each.
    DMNCTRLR_Reply reply(DMNCTRLR_Reply::kSuccess, 1);
    std::string trace = "lookup request was successful, " + std::to_string(matches.size()) + " matches found";
    for (const DMNCTRLR_DaemonId& m : matches) {
        reply.addProperty(DMNCTRLR_Keys::daemonId(), m.toString());
        trace += "\n" + text(m.toString());
    }
    // The text goes through "%s" because an id could contain a percent sign.
    traceCONNECTION(origin, 0, "%s", trace.c_str());
    return reply;
}

DMNCTRLR_Reply DMNCTRLR_RequestProcessor::processNotificationRequest(DMNCTRLR_Request& request) {
    static const char* const origin =
        "DMNCTRLR_Reply DMNCTRLR_RequestProcessor::processNotificationRequest(DMNCTRLR_Request&)";
    int event = -1, timeout = 0;
    DMNCTRLR_DaemonId id;
    // The tests run from left to right with the wait last, so a malformed request fails without
    // blocking. The cast covers both ends of the range: -1 becomes 4294967295 and is not <= 5. A
    // time-out and a full list of waiters give the same failure reply.
    if (request.getIntegerProperty(DMNCTRLR_Keys::event(), event) == 0 && static_cast<unsigned>(event) <= 5 &&
        request.getDaemonIdProperty(DMNCTRLR_Keys::daemonId(), id) == 0 &&
        request.getIntegerProperty(DMNCTRLR_Keys::timeout(), timeout) == 0 &&
        server_->waitForEvent(event, id, timeout) == 0) {
        traceCONNECTION(origin, 0, "notification request was successful.");
        return DMNCTRLR_Reply(DMNCTRLR_Reply::kSuccess, 1);
    }
    traceCONNECTION(origin, 0, "notification request failed.");
    return DMNCTRLR_Reply(DMNCTRLR_Reply::kFailure, 1);
}

// New registrations go to the end and renewals keep their place, so this is the oldest one still
// present. processConnectionRequest calls this with the lock already held. The id is left alone
// when the registry is empty.
int DMNCTRLR_RequestProcessor::firstDaemonId(DMNCTRLR_DaemonId& id) {
    RegistryHold hold(*registry_);
    if (registry_->count() == 0) return 1;
    id = registry_->element(0)->getId();
    return 0;
}

// The same order, limited to one user's registrations; 1 when that user has none.
int DMNCTRLR_RequestProcessor::firstDaemonIdOf(uid_t user, DMNCTRLR_DaemonId& id) {
    RegistryHold hold(*registry_);
    for (unsigned i = 0; i < registry_->count(); ++i) {
        if (registry_->element(i)->owner() != user) continue;
        id = registry_->element(i)->getId();
        return 0;
    }
    return 1;
}

void DMNCTRLR_RequestProcessor::processConnectionRequest(DMNCTRLR_Request& request, RemoteConnection& engine,
                                                         const ByteString& received, unsigned arrivalPort) {
    static const char* const origin =
        "void DMNCTRLR_RequestProcessor::processConnectionRequest(DMNCTRLR_Request&, Connection&, ByteString)";
    // An engine on a daemon's port goes to that daemon; only the main port
    // lets the request choose, or takes the first daemon.
    DMNCTRLR_DaemonId chosen;
    // have says that an id could be determined, registered that the registry knows it. An id that
    // the engine named but nobody registered gives have without registered.
    bool have = false;
    unsigned target = 0;
    uid_t owner = 0;
    bool registered = false;
    // Without an identifier an engine of this machine goes to the first
    // daemon of its own user, never to another user's; the user of an
    // engine on another host cannot be told.
    bool named = false;
    bool ownDaemon = false;
    uid_t engineUser = 0;
    if (arrivalPort == server_->getPort()) {
        // Read only on the main port; on a daemon's port an id in the request has no effect.
        named = request.getDaemonIdProperty(DMNCTRLR_Keys::daemonId(), chosen) == 0;
        TcpConnection* tcp = dynamic_cast<TcpConnection*>(&engine);
        if (!named && peerIsLocal(tcp)) {
            // tcp cannot be null here, since peerIsLocal answers false for null. An engine whose
            // user is unknown is turned away rather than given the first daemon. No reply is
            // written on this path or the failures below; they are only traced.
            if (!DMNCTRLR_SocketOwner::peerUid(*tcp, engineUser) || firstDaemonIdOf(engineUser, chosen) != 0) {
                traceCONNECTION(origin, 0, "connection request failed, no UI daemon of the engine's user.");
                return;
            }
            ownDaemon = true;
        }
    }
    {
        // The search by user has released the lock since, so the registration may be gone or
        // changed and is looked up afresh.
        RegistryHold hold(*registry_);
        if (arrivalPort == server_->getPort()) {
            // firstDaemonId is reached only by an engine on another host that named no id, and it
            // overwrites chosen only then.
            have = named || ownDaemon || firstDaemonId(chosen) == 0;
            const int at = have ? registry_->find(chosen, 0) : -1;
            if (at >= 0) {
                registered = true;
                // The engine may have given only part of an id; the registered one is taken
                // because its port is needed below.
                chosen = registry_->element(static_cast<unsigned>(at))->getId();
            }
        } else {
            const int at = registry_->findByPort(arrivalPort);
            // Here the arrival port alone decides, so both flags agree.
            have = registered = at >= 0;
            if (at >= 0) chosen = registry_->element(static_cast<unsigned>(at))->getId();
        }
        if (registered) {
            // The lock has been held since chosen was copied from its element, so a match is still
            // there.
            const int at = registry_->find(chosen, 0);
            owner = registry_->element(static_cast<unsigned>(at))->owner();
            chosen.getPort(target);
            // Re-registered by another user since it was chosen.
            if (ownDaemon && owner != engineUser) registered = false;
        }
    }
    if (!have) {
        traceCONNECTION(origin, 0, "connection request failed, the end-point UI daemon could not be determined.");
        return;
    }
    // Only a socket of the registrant's own listens for its engines.
    uid_t listener = 0;
    RemoteConnection* daemon = nullptr;
    ConnectionMessage status;
    // The order matters: listener means something only after listenerUid has succeeded. If user
    // 1000 registered port 9000 and its daemon has ended, and user 1001 now listens there, the two
    // differ and no connection is made.
    if (registered && userPort(target) && DMNCTRLR_SocketOwner::listenerUid(target, listener) && listener == owner) {
        // The loopback address is enough, as registrations are accepted only from this machine.
        const std::string address = "127.0.0.1 " + std::to_string(target);
        daemon = TcpConnection::create(status, utf8(address.c_str()), RemoteConnection::kConnectMode);
    }
    if (daemon == nullptr) {
        traceCONNECTION(origin, 0, "connection request failed, UI daemon could not be contacted.");
        return;
    }
    traceCONNECTION(origin, 0, "connection request was successful, starting the intermediate connection pipe.");
    // The daemon first gets the bytes already read from the engine, so it sees the request as if
    // the engine had connected to it directly. Nothing was read from the daemon, hence the empty
    // second string. The call returns only when both relays have ended, and only then may the
    // daemon's connection be deleted.
    runIntermediateConnectionPipe(engine, *daemon, received, ByteString());
    delete daemon;
}

void DMNCTRLR_RequestProcessor::runIntermediateConnectionPipe(RemoteConnection& engine, RemoteConnection& daemon,
                                                              const ByteString& engineBytes,
                                                              const ByteString& daemonBytes) {
    static const char* const origin =
        "void DMNCTRLR_RequestProcessor::runIntermediateConnectionPipe(Connection&, Connection&, ByteString, "
        "ByteString)";
    // One relay for each direction, both made before either is started.
    Reference<ThreadListener> engineSide = DMNCTRLR_createRelay(&engine, &daemon, engineBytes);
    Reference<ThreadListener> daemonSide = DMNCTRLR_createRelay(&daemon, &engine, daemonBytes);
    // The relay is started within the arguments of the trace call, so taking out the trace would
    // take out the start as well.
    traceCONNECTION(origin, 0, "Engine side connection relay started, thread id = %dl.",
                    static_cast<int>(engineSide->start()));
    traceCONNECTION(origin, 0, "Daemon side connection relay started, thread id = %dl.",
                    static_cast<int>(daemonSide->start()));
    auto wake = [](RemoteConnection& c) {
        // Only TCP connections can be woken; other kinds are left as they are.
        if (TcpConnection* tcp = dynamic_cast<TcpConnection*>(&c)) tcp->shutdown();
    };
    // A relay that could not start has ended with nothing to wait for.
    auto ended = [](Reference<ThreadListener>& r) { return r->threadId() == 0 || r->isFinished(); };
    for (;;) {
        const bool engineDone = ended(engineSide), daemonDone = ended(daemonSide);
        if (engineDone && daemonDone) break;
        // While both directions run, each turn waits up to a second for either, so a stop request
        // or the end of one side is noticed after about two seconds at most. The end of one side
        // is enough to bring down the other.
        if (!stopRequested && !engineDone && !daemonDone) {
            engineSide->waitFinished(1);
            daemonSide->waitFinished(1);
            continue;
        }
        // Both sides are woken; the descriptors are closed only after both
        // relays have ended, so no number is reused under a relay.
        wake(engine);
        wake(daemon);
        // These waits have no limit. After them the next turn finds both relays ended and leaves
        // the loop.
        if (engineSide->threadId() != 0) engineSide->waitFinished(-1);
        if (daemonSide->threadId() != 0) daemonSide->waitFinished(-1);
    }
    if (stopRequested) traceCONNECTION(origin, 0, "Connection was terminated by the daemon controller.");
}
