// RemoteDebugEngine: the engine program's start-up on the main thread. Turns
// the command line and the settings into the user interface's address,
// connects out or waits for it, registers and runs the protocol until it ends.
#ifndef ENGINE_SESSION_REMOTE_DEBUG_ENGINE_H
#define ENGINE_SESSION_REMOTE_DEBUG_ENGINE_H

#include "engine/transport/connection_message.h"
#include "foundation/encoded_string.h"

class DebuggerParameters;

class RemoteConnection;

class RemoteDebugEngine {
public:
    // Takes the process's parameters and traces the command line.
    RemoteDebugEngine(int argc, char** argv);
    // Deletes the connection; the parameters stay.
    ~RemoteDebugEngine();
    RemoteDebugEngine(const RemoteDebugEngine&) = delete;
    RemoteDebugEngine& operator=(const RemoteDebugEngine&) = delete;

    // 0 when the engine can go on, 1 after a reported failure. Ends the
    // process with exit code 0 after printing the help text.
    int parseCommandLine();
    // The process exit code: parses, connects, registers and runs the
    // transfer loop.
    int run();
    // Sends the session's replies until the protocol ends; the receiver's
    // result.
    int transferLoop();

    // The fields parseCommandLine fills.
    const EncodedString& uiPort() const { return uiPort_; }
    const EncodedString& uiHost() const { return uiHost_; }
    const EncodedString& enginePort() const { return enginePort_; }
    const EncodedString& engineHost() const { return engineHost_; }
    const EncodedString& debuggeeLines() const { return debuggeeLines_; }
    const EncodedString& connectionAddress() const { return connectionAddress_; }
    const EncodedString& title() const { return title_; }
    int lineCount() const { return lineCount_; }
    int mode() const { return mode_; }
    bool quiet() const { return quiet_; }
    bool noProgram() const { return noProgram_; }

private:
    void selectConsole();
    void splitHostAndPort();
    void resolveEngineHost();

    EncodedString uiPort_;
    EncodedString uiHost_;
    EncodedString enginePort_;
    EncodedString engineHost_;
    EncodedString debuggeeLines_;
    EncodedString connectionAddress_;
    EncodedString title_;
    ConnectionMessage status_;
    DebuggerParameters* parameters_;
    RemoteConnection* connection_;
    int lineCount_;
    int mode_;
    bool quiet_;
    bool noProgram_;
};

// The body of the engine program's main: locale, working directory
// (VXR_CWD_), parameters, the TRACE setting from -qtrace, the trace, then
// the engine. The exit code: the engine's, or 99 for an escaped exception.
int engineMain(int argc, char** argv);

#endif
