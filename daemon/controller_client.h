// DMNCTRLR_Client: the requester's side of the daemon-controller protocol.
// Each operation sends one controller request on a TCP connection of its
// own, reads the reply and leaves the connection to a background delete.
#ifndef DAEMON_CONTROLLER_CLIENT_H
#define DAEMON_CONTROLLER_CLIENT_H

#include "daemon/common/daemon_id.h"
#include "daemon/common/worker_thread.h"
#include "daemon/controller_message.h"
#include "foundation/encoded_string.h"
#include "foundation/list.h"

class DMNCTRLR_Client {
public:
    // Results of the operations.
    static constexpr int kOK = 0;
    static constexpr int kNoConnection = 2;
    static constexpr int kSendFailed = 3;
    static constexpr int kReadFailed = 4;
    static constexpr int kBadEvent = 5;
    static constexpr int kRefused = 6;
    static constexpr int kNoVersion = 7;

    // timeout: seconds per receive of a reply; -1 waits without limit.
    DMNCTRLR_Client(const EncodedString& host, unsigned port, int timeout);

    void setHost(const EncodedString& host) { host_ = host; }
    const EncodedString& getHost() const { return host_; }
    unsigned getPort() const { return port_; }
    int getTimeout() const { return timeout_; }
    void setTimeout(int seconds) { timeout_ = seconds; }

    // The controller's "-version"; unchanged on failure.
    int getVersion(EncodedString& version);
    // "-portList" holds the ports from the last to the first.
    int registerDaemon(const DMNCTRLR_DaemonId& id, const List<unsigned int>& ports);
    int unregisterDaemon(const DMNCTRLR_DaemonId& id);
    // Appends a new identifier per reply property, in reply order; the
    // caller deletes them.
    int lookup(const DMNCTRLR_DaemonId& pattern, List<DMNCTRLR_DaemonId*>& found);
    // The first identifier found, or the empty one; unchanged on failure.
    int lookupFirst(const DMNCTRLR_DaemonId& pattern, DMNCTRLR_DaemonId& first);
    // Waits until the controller has processed a request of kind event
    // (0 to 5) for an identifier matching the pattern, or its own wait of
    // timeout seconds ended; the read time-out is raised by timeout
    // meanwhile.
    int waitForNotification(unsigned event, const DMNCTRLR_DaemonId& pattern, int timeout);
    // The same on a worker thread that works on its own copies of this
    // client and the pattern; its result is the listener's.
    Reference<ThreadListener> startWaitForNotification(unsigned event, const DMNCTRLR_DaemonId& pattern,
                                                       int timeout);

    // One exchange: 0, 2 (no connection), 3 (not sent) or 4 (no reply).
    int _issueRequest(const DMNCTRLR_Request& request, DMNCTRLR_Reply& reply) const;

private:
    // _issueRequest, then 6 when the reply's code is not success.
    int exchange(const DMNCTRLR_Request& request, DMNCTRLR_Reply& reply) const;

    EncodedString host_;
    unsigned port_;
    int timeout_;
};

// Runs waitForNotification for its own copies of the client and pattern.
class DMNCTRLR_NotificationJob : public Runnable {
public:
    DMNCTRLR_NotificationJob(const DMNCTRLR_Client& client, unsigned event, const DMNCTRLR_DaemonId& pattern,
                             int timeout)
        : client_(client), event_(event), pattern_(pattern), timeout_(timeout) {}
    int work() override { return client_.waitForNotification(event_, pattern_, timeout_); }

private:
    DMNCTRLR_Client client_;
    unsigned event_;
    DMNCTRLR_DaemonId pattern_;
    int timeout_;
};

#endif
