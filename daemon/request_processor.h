// DMNCTRLR_RequestProcessor: serves one connection of the daemon controller.
// It reads one request, decides from the arrival port and the peer whether
// it may be served, answers it (version, register, un-register, lookup,
// notification) or relays the engine's connection to a registered daemon.
#ifndef DAEMON_REQUEST_PROCESSOR_H
#define DAEMON_REQUEST_PROCESSOR_H

#include <sys/types.h>

#include "daemon/controller_message.h"
#include "daemon/registry.h"
#include "daemon/tcpip_server.h"

class DMNCTRLR_Server;

class DMNCTRLR_RequestProcessor : public TCPIPServer::RequestHandler {
public:
    // Ports of one registration, at most.
    static constexpr unsigned kMaxPorts = 32;

    DMNCTRLR_RequestProcessor(const Reference<DMNCTRLR_Server>& server, const Reference<DMNCTRLR_Registry>& registry);

    RequestHandler* clone() const override;
    void processRequest(RemoteConnection& connection) override;

    DMNCTRLR_Reply processVersionRequest(DMNCTRLR_Request& request);
    // owner: the user of the requesting socket; false when unknown.
    DMNCTRLR_Reply processRegisterRequest(DMNCTRLR_Request& request, bool known, uid_t owner);
    DMNCTRLR_Reply processUnregisterRequest(DMNCTRLR_Request& request, bool known, uid_t owner);
    DMNCTRLR_Reply processLookupRequest(DMNCTRLR_Request& request);
    DMNCTRLR_Reply processNotificationRequest(DMNCTRLR_Request& request);
    // No reply: the engine's bytes go to the chosen daemon. arrivalPort is
    // the port the engine connected to.
    void processConnectionRequest(DMNCTRLR_Request& request, RemoteConnection& engine, const ByteString& received,
                                  unsigned arrivalPort);
    // Relays both ways until either side ends; the connections are shut
    // down, not closed, and both relays have ended when it returns.
    void runIntermediateConnectionPipe(RemoteConnection& engine, RemoteConnection& daemon,
                                       const ByteString& engineBytes, const ByteString& daemonBytes);
    // The first registration's id; 1 when there is none.
    int firstDaemonId(DMNCTRLR_DaemonId& id);
    // The first registration's id of the user; 1 when there is none.
    int firstDaemonIdOf(uid_t user, DMNCTRLR_DaemonId& id);

private:
    Reference<DMNCTRLR_Server> server_;
    Reference<DMNCTRLR_Registry> registry_;
};

#endif
