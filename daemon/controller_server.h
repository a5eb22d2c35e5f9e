// DMNCTRLR_Server: the daemon controller's service. It owns the registry,
// its manager thread and the TCP server, knows the main port, the request
// read time-out and the heart-beat, and lets notification requests wait
// until a request of some kind has been processed.
#ifndef DAEMON_CONTROLLER_SERVER_H
#define DAEMON_CONTROLLER_SERVER_H

#include <memory>
#include <vector>

#include "daemon/common/daemon_id.h"
#include "daemon/registry.h"
#include "daemon/tcpip_server.h"
#include "foundation/critical_section.h"
#include "foundation/event_semaphore.h"
#include "foundation/reference_counted.h"

struct DMNCTRLR_EventWaiter {
    UNIX_Event_Semaphore event;
    int kind;
    DMNCTRLR_DaemonId id;
};

class DMNCTRLR_Server : public ReferenceCounted {
public:
    enum State { kNew = 0, kCreated = 1, kStarting = 2, kRunning = 3, kStopping = 4, kStopped = 5 };
    // Notification requests waiting at once, at most.
    static constexpr unsigned kMaxWaiters = 64;

    static Reference<DMNCTRLR_Server> instance(unsigned port, int timeout, int heartBeat);
    ~DMNCTRLR_Server() override;

    // 0 running, 1 not started, 5 not allowed in this state.
    int start();
    // 0 done, 2 not allowed.
    int shutdown();
    // 0 listening (also before), 1 failed, 2 neither starting nor running.
    int listen(unsigned port);
    // 0 done, 2 neither running nor stopping; port 0 stops every listener.
    int stopListening(unsigned port);
    bool isListening(unsigned port);
    std::vector<unsigned> listeningPorts();
    // Until the main port's listener ends: 0, 3 time-out, 6 no listener, 2
    // not running. -1 waits for ever.
    int waitUntilStopped(int seconds);
    unsigned getPort() const { return port_; }
    int getTimeout() const { return timeout_; }
    int getHeartBeat() const { return heartBeat_; }
    int state() const;
    Reference<DMNCTRLR_Registry> registry();

    // 0 when a matching event came, 1 after the time-out, 2 when too many
    // wait already.
    int waitForEvent(int kind, const DMNCTRLR_DaemonId& id, int seconds);
    void postEvent(int kind, const DMNCTRLR_DaemonId& id);

    // The registry manager, for tests: a pass now.
    void managerPass();

private:
    DMNCTRLR_Server(unsigned port, int timeout, int heartBeat);
    int setState(int state);

    int timeout_;
    unsigned port_;
    int heartBeat_;
    std::unique_ptr<TCPIPServer> tcpServer_;
    Reference<DMNCTRLR_Registry> registry_;
    Reference<DMNCTRLR_RegistryManagerHandle> manager_;
    int state_;
    std::vector<DMNCTRLR_EventWaiter*> waiters_;
    mutable UNIX_Critical_Section lock_;
};

#endif
