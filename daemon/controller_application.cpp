/*
 * Checks the start options, then runs the daemon controller's server in the foreground. The
 * constructor settles port, time-out, heart beat and connect-back port, and stops at the first bad
 * value with an error flag set. run() turns help or that flag into an exit status, or else starts
 * the server, reports the start and blocks until it stops. reportStartup() hands its status back,
 * so run() can return it directly.
 */
#include "daemon/controller_application.h"

#include <cstdio>
#include <string>

#include "daemon/byte_stream.h"
#include "daemon/controller_server.h"
#include "engine/transport/connection_message.h"
#include "engine/transport/tcp_connection.h"
#include "foundation/cul_exception.h"
#include "foundation/debugger_parameters.h"
#include "foundation/std_exception.h"

namespace {

constexpr unsigned short kSet = 7;

std::string text(const EncodedString& s) { return std::string(static_cast<const char*>(s), s.length()); }

// withInsert is separate from the text because an empty value is still passed as an insert, for
// example when both option and property are empty.
void printMessage(unsigned short number, const std::string& insert = std::string(), bool withInsert = false) {
    ConnectionMessage m(kSet, number);
    if (withInsert) m.addInserts(insert.c_str(), static_cast<const char*>(nullptr));
    m.print(0);
}

// One whole number and nothing after it.
bool wholeUnsigned(const std::string& s, unsigned& v) {
    // The %c must find nothing: "8001" converts one item and passes, while "8001x" or "8001 "
    // converts two and fails. "-1" is read by %u as a very large number, which the port check then
    // refuses.
    char extra = 0;
    return !s.empty() && std::sscanf(s.c_str(), "%u%c", &v, &extra) == 1;
}
bool wholeSigned(const std::string& s, int& v) {
    char extra = 0;
    return !s.empty() && std::sscanf(s.c_str(), "%d%c", &v, &extra) == 1;
}

}  // namespace

DMNCTRLR_Application::DMNCTRLR_Application(int argc, char** argv)
    : DebuggerApplication(argc, argv),
      properties_(DMNCTRLR_Properties::instance()),
      port_(8001),
      timeout_(-1),
      heartBeat_(10),
      connectPort_(0),
      helpRequested_(parameters()->helpRequested()),
      optionError_(false) {
    if (helpRequested_) return;
    // An absent, bare or empty option takes the property.
    auto value = [this](const char* option, const char* property) {
        std::string v = text(parameters()->valueByName(option));
        if (v.empty() || v == "1") v = text(properties_->getString(property));
        return v;
    };
    std::string v = value("-qport", "server_default_port");
    unsigned port = 0;
    // Above 65535 no port could be bound: refused like 0.
    if (!wholeUnsigned(v, port) || port == 0 || port > 65535) {
        printMessage(17, v, true);
        optionError_ = true;
        return;
    }
    port_ = port;
    v = value("-qtimeout", "server_read_timeout");
    int n = 0;
    if (!wholeSigned(v, n) || n < -1) {
        printMessage(18, v, true);
        optionError_ = true;
        return;
    }
    timeout_ = n;
    v = value("-qheartbeat", "heart_beat_interval");
    if (!wholeSigned(v, n) || n < 1) {
        printMessage(20, v, true);
        optionError_ = true;
        return;
    }
    heartBeat_ = n;
    // This option has no property behind it: when it is absent, connectPort_ stays 0 and
    // reportStartup() opens no connection.
    v = text(parameters()->valueByName("-qconnect"));
    if (!v.empty()) {
        if (!wholeSigned(v, n) || n < 1) {
            printMessage(19, v, true);
            optionError_ = true;
            return;
        }
        connectPort_ = n;
    }
}

DMNCTRLR_Application::~DMNCTRLR_Application() = default;

int DMNCTRLR_Application::run() {
    // The product banner holds no text of this program's own: nothing is
    // printed for it (the engine's lines are the engine's).
    printMessage(15, std::to_string(port_), true);
    if (helpRequested_) {
        for (unsigned short m = 1; m <= 14; ++m) printMessage(m);
        return reportStartup(0);
    }
    if (optionError_) return reportStartup(1);
    try {
        Reference<DMNCTRLR_Server> server = DMNCTRLR_Server::instance(port_, timeout_, heartBeat_);
        if (server->start() != 0) {
            printMessage(16);
            return reportStartup(1);
        }
        // Reported before the blocking wait, since a launcher waiting for the answer would
        // otherwise hear nothing until the server stopped.
        reportStartup(0);
        server->waitUntilStopped(-1);
        server->shutdown();
        return 0;
    } catch (const CUL_Exception&) {
    } catch (const StdException&) {
    }
    // Reached just from the two empty handlers, as each path through the try block returns.
    printMessage(16);
    return reportStartup(1);
}

int DMNCTRLR_Application::reportStartup(int status) {
    if (connectPort_ == 0) return status;
    // The loopback address: the launcher waits on this machine, and a host
    // name may resolve to an address its listener does not accept.
    const std::string address = "127.0.0.1 " + std::to_string(connectPort_);
    ConnectionMessage error;
    RemoteConnection* c =
        TcpConnection::create(error, EncodedString(address.c_str(), EncodedString::kUTF8), RemoteConnection::kConnectMode);
    if (c == nullptr) {
        if (!error.isEmpty()) error.print(0);
        return status;
    }
    // The answer is the reverse of the exit status: 0 is sent as 1, anything else as 0. The writer
    // is a temporary and is gone before the connection is deleted.
    DMNCTRLR_ByteStreamWriter(c).writeBytes(DMNCTRLR_intToBytes(status == 0 ? 1 : 0));
    delete c;
    return status;
}
