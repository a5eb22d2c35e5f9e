/*
 * Sends requests to the daemon controller, each over a new connection, and turns the replies into
 * return codes. The calls for callers build a request, and exchange() passes it to
 * _issueRequest(), which connects, writes, reads the reply and gives the connection away for
 * deletion. Transport failures keep their own codes; a reply that arrived but is not a success
 * becomes kRefused. The read time-out is a member, which waitForNotification() raises for the
 * length of one call.
 */
#include "daemon/controller_client.h"

#include "daemon/byte_stream.h"
#include "daemon/timed_jobs.h"
#include "engine/transport/connection_message.h"
#include "engine/transport/tcp_connection.h"
#include "foundation/trace.h"

namespace {

const char kIssueOrigin[] = "int DMNCTRLR_Client::_issueRequest(const DMNCTRLR_Request&, DMNCTRLR_Reply&) const";

EncodedString utf8(const char* s) { return EncodedString(s, EncodedString::kUTF8); }

// Raises a client's read time-out for a scope and restores it on every path.
class RaisedTimeout {
public:
    RaisedTimeout(int& timeout, int by) : timeout_(timeout), saved_(timeout) {
        // A time-out of 30 with a wait of 60 becomes 90. A negative wait makes it -1, and a
        // time-out that is already negative is left as it is.
        if (timeout_ >= 0) timeout_ = by < 0 ? -1 : timeout_ + by;
    }
    ~RaisedTimeout() { timeout_ = saved_; }
    RaisedTimeout(const RaisedTimeout&) = delete;
    RaisedTimeout& operator=(const RaisedTimeout&) = delete;

private:
    int& timeout_;
    int saved_;
};

}  // namespace

DMNCTRLR_Client::DMNCTRLR_Client(const EncodedString& host, unsigned port, int timeout)
    : host_(host), port_(port), timeout_(timeout) {}

int DMNCTRLR_Client::_issueRequest(const DMNCTRLR_Request& request, DMNCTRLR_Reply& reply) const {
    EncodedString address = host_;
    address += utf8(" ");
    address += EncodedString::number(port_);
    ConnectionMessage status;
    RemoteConnection* c = TcpConnection::create(status, address, RemoteConnection::kConnectMode);
    if (c == nullptr) {
        status.print(0);
        traceError(kIssueOrigin, __LINE__, "Failed to connect to the daemon controller.");
        return kNoConnection;
    }
    int rc = kOK;
    if (DMNCTRLR_ByteStreamWriter(c).write(request) != 0) {
        traceError(kIssueOrigin, __LINE__, "Failure on sending request.");
        rc = kSendFailed;
    } else {
        // The reader polls the socket on this thread: a read that times out
        // leaves nothing behind on the connection deleted below.
        DMNCTRLR_ByteStreamReader reader(c, timeout_);
        if (reply.decode(reader) != 0) {
            traceError(kIssueOrigin, __LINE__, "Failure on reading reply.");
            rc = kReadFailed;
        }
    }
    // Reached after success and failure alike. Reader and writer are out of scope by now, and c
    // must not be used after this call.
    DMNCTRLR_startDeleteJob(c);
    return rc;
}

int DMNCTRLR_Client::exchange(const DMNCTRLR_Request& request, DMNCTRLR_Reply& reply) const {
    const int rc = _issueRequest(request, reply);
    // Callers build the reply as kSuccess, so its code means something only once the transport has
    // succeeded.
    if (rc != kOK) return rc;
    return reply.getCode() == DMNCTRLR_Reply::kSuccess ? kOK : kRefused;
}

int DMNCTRLR_Client::getVersion(EncodedString& version) {
    DMNCTRLR_ControllerRequest request(DMNCTRLR_Request::kVersion);
    DMNCTRLR_Reply reply(DMNCTRLR_Reply::kSuccess, 1);
    const int rc = exchange(request, reply);
    if (rc != kOK) return rc;
    EncodedString value;
    if (reply.getProperty(DMNCTRLR_Keys::version(), value) != 0) return kNoVersion;
    version = value;
    return kOK;
}

int DMNCTRLR_Client::registerDaemon(const DMNCTRLR_DaemonId& id, const List<unsigned int>& ports) {
    DMNCTRLR_ControllerRequest request(DMNCTRLR_Request::kRegister);
    request.addProperty(DMNCTRLR_Keys::daemonId(), id.toString());
    EncodedString list;
    // Builds the list from the last port to the first with colons between: ports 8001 and 8002
    // give "8002:8001", and no ports give an empty value. The test comes before the decrement
    // because i is unsigned and cannot go below 0.
    for (unsigned i = ports.count(); i-- > 0;) {
        list += EncodedString::number(ports[i]);
        if (i > 0) list += utf8(":");
    }
    request.addProperty(DMNCTRLR_Keys::portList(), list);
    DMNCTRLR_Reply reply(DMNCTRLR_Reply::kSuccess, 1);
    return exchange(request, reply);
}

int DMNCTRLR_Client::unregisterDaemon(const DMNCTRLR_DaemonId& id) {
    DMNCTRLR_ControllerRequest request(DMNCTRLR_Request::kUnregister);
    request.addProperty(DMNCTRLR_Keys::daemonId(), id.toString());
    DMNCTRLR_Reply reply(DMNCTRLR_Reply::kSuccess, 1);
    return exchange(request, reply);
}

int DMNCTRLR_Client::lookup(const DMNCTRLR_DaemonId& pattern, List<DMNCTRLR_DaemonId*>& found) {
    DMNCTRLR_ControllerRequest request(DMNCTRLR_Request::kLookup);
    request.addProperty(DMNCTRLR_Keys::daemonId(), pattern.toString());
    DMNCTRLR_Reply reply(DMNCTRLR_Reply::kSuccess, 1);
    const int rc = exchange(request, reply);
    if (rc != kOK) return rc;
    const DMNCTRLR_List& properties = reply.getList();
    // The caller owns the new objects. They are appended, so earlier contents of found stay, and
    // after a failed exchange found is unchanged.
    for (int i = 0; i < properties.count(); ++i) found.append(new DMNCTRLR_DaemonId(properties.at(i)->getValue()));
    return kOK;
}

int DMNCTRLR_Client::lookupFirst(const DMNCTRLR_DaemonId& pattern, DMNCTRLR_DaemonId& first) {
    List<DMNCTRLR_DaemonId*> found;
    const int rc = lookup(pattern, found);
    // No match is still kOK, with first set to a default-constructed id; on an error first is left
    // alone.
    if (rc == kOK) first = found.count() > 0 ? *found[0] : DMNCTRLR_DaemonId();
    for (DMNCTRLR_DaemonId* id : found) delete id;
    return rc;
}

int DMNCTRLR_Client::waitForNotification(unsigned event, const DMNCTRLR_DaemonId& pattern, int timeout) {
    if (event > DMNCTRLR_Request::kNotification) return kBadEvent;
    DMNCTRLR_ControllerRequest request(DMNCTRLR_Request::kNotification);
    request.addProperty(DMNCTRLR_Keys::event(), EncodedString::number(static_cast<int>(event)));
    request.addProperty(DMNCTRLR_Keys::daemonId(), pattern.toString());
    // The controller is sent the plain wait, while the raised time-out stays on this side, so
    // reading outlasts that wait by the client's usual time-out.
    request.addProperty(DMNCTRLR_Keys::timeout(), EncodedString::number(timeout));
    // The controller answers when the awaited request came or its own wait
    // ended.
    RaisedTimeout raised(timeout_, timeout);
    DMNCTRLR_Reply reply(DMNCTRLR_Reply::kSuccess, 1);
    return exchange(request, reply);
}

Reference<ThreadListener> DMNCTRLR_Client::startWaitForNotification(unsigned event, const DMNCTRLR_DaemonId& pattern,
                                                                    int timeout) {
    // The listener owns the job. Dropping the returned reference neither stops the wait nor
    // deletes the job early, since the running worker holds a reference of its own.
    Reference<ThreadListener> listener =
        ThreadListener::instance(*new DMNCTRLR_NotificationJob(*this, event, pattern, timeout));
    listener->start();
    return listener;
}
