// VXRLAUNCHShell: the launcher vxrlaunch. It makes sure that a daemon
// controller answers (starting vxrbroker on this machine when none does),
// finds the user-interface daemon (starting the user interface and waiting
// for its registration when none is registered), then runs the engine
// pointed at the controller and waits for it.
#ifndef LAUNCHERS_LAUNCHER_SHELL_H
#define LAUNCHERS_LAUNCHER_SHELL_H

#include "daemon/common/daemon_id.h"
#include "daemon/common/debugger_application.h"
#include "daemon/common/spawned_process.h"
#include "daemon/controller_client.h"
#include "daemon/controller_properties.h"
#include "foundation/encoded_string.h"
#include "foundation/list.h"

class VXRLAUNCHShell : public DebuggerApplication {
public:
    // Reads the options, the properties and the identifiers and builds the
    // engine's arguments; an error is printed and recorded, never thrown.
    VXRLAUNCHShell(int argc, char** argv);
    ~VXRLAUNCHShell() override;

    // 1 after an error, 0 after the help or the engine's end.
    int run() override;

private:
    // Each throws StdException when the program cannot be started.
    // vxrbroker for the controller's port text; returns once it reported
    // its start on the connect-back socket.
    SpawnedProcess execServer(const EncodedString& port);
    SpawnedProcess execUI(const DMNCTRLR_DaemonId& uiDaemon, const DMNCTRLR_DaemonId& controller,
                          const EncodedString& workspace);
    SpawnedProcess execEngine(const List<EncodedString*>& args);

    EncodedString buildEngineSearchPath();
    EncodedString buildExecutableSearchPath();
    EncodedString buildClassPath();

    Reference<DMNCTRLR_Properties> _properties;
    DMNCTRLR_DaemonId _uiDaemonId;
    DMNCTRLR_DaemonId _dmnCtrlrId;
    DMNCTRLR_Client* _client;  // owned
    List<EncodedString*> _engineArgs;  // owned
    int _helpRequested;
    int _failed;
    EncodedString _engineSearchPath;
    EncodedString _executableSearchPath;
    EncodedString _classPath;
    int _clientReadTimeout;
    int _clientInitTimeout;
    int _serverInitTimeout;
};

#endif
