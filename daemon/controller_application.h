// DMNCTRLR_Application: the daemon controller program vxrbroker. It reads
// its options (or the properties), runs the server until its main port
// stops listening, and reports the start to a launcher that asked for it.
#ifndef DAEMON_CONTROLLER_APPLICATION_H
#define DAEMON_CONTROLLER_APPLICATION_H

#include "daemon/common/debugger_application.h"
#include "daemon/controller_properties.h"

class DMNCTRLR_Application : public DebuggerApplication {
public:
    DMNCTRLR_Application(int argc, char** argv);
    ~DMNCTRLR_Application() override;

    int run() override;
    // Sends 1 (status 0) or 0 to the connect-back port when one is set;
    // returns status.
    int reportStartup(int status);

    unsigned port() const { return port_; }
    int timeout() const { return timeout_; }
    int heartBeat() const { return heartBeat_; }
    int connectPort() const { return connectPort_; }
    bool optionError() const { return optionError_; }

private:
    Reference<DMNCTRLR_Properties> properties_;
    unsigned port_;
    int timeout_;
    int heartBeat_;
    int connectPort_;
    bool helpRequested_;
    bool optionError_;
};

#endif
