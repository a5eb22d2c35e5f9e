/*
 * Turns one command line into a running debug session. The constructor settles search paths,
 * timeouts, the two daemon identifiers and the engine's arguments. run() then uses them in a fixed
 * order: controller, user interface, engine. An error or a help request ends the constructor
 * early, so run() must test _failed and _helpRequested before it touches _client, which is still
 * null then. Failures to start a program travel as StdException from the exec methods to run(),
 * which turns them into a printed message and the result 1.
 */
#include "launchers/launcher_shell.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "daemon/byte_stream.h"
#include "daemon/timed_jobs.h"
#include "engine/transport/connection_message.h"
#include "engine/transport/tcp_connection.h"
#include "foundation/std_exception.h"
#include "foundation/trace.h"
#include "launchers/command_lines.h"

namespace {

constexpr unsigned short kSet = 6;

EncodedString utf8(const char* s) { return EncodedString(s, EncodedString::kUTF8); }
// Callers put text(...).c_str() straight into a trace call. The temporary lives until that full
// expression ends, so the pointer holds during the call and must not be kept longer.
std::string text(const EncodedString& s) { return std::string(static_cast<const char*>(s), s.length()); }

void message(unsigned short number) { ConnectionMessage(kSet, number).print(0); }
void message(unsigned short number, const EncodedString& a) {
    ConnectionMessage m(kSet, number);
    const std::string s = text(a);
    // A null char pointer ends the inserts. The text sits in a named local so that its bytes are
    // still there when print() runs.
    m.addInserts(s.c_str(), static_cast<const char*>(nullptr));
    m.print(0);
}
void message(unsigned short number, const EncodedString& a, const EncodedString& b) {
    ConnectionMessage m(kSet, number);
    const std::string s = text(a), t = text(b);
    m.addInserts(s.c_str(), t.c_str(), static_cast<const char*>(nullptr));
    m.print(0);
}

// One decimal int and nothing after it ("%d%c" matching one item).
bool decimal(const EncodedString& s, int& v) {
    char extra = 0;
    // The "%c" catches leftovers: "80" converts one item and passes, "80x" converts two and fails.
    // In the second case v already holds 80, so a caller must not use v after false.
    return s.length() != 0 && std::sscanf(text(s).c_str(), "%d%c", &v, &extra) == 1;
}

EncodedString environment(const char* name) {
    const char* v = std::getenv(name);
    // An unset variable and an empty one look the same to the path builders.
    return v == nullptr ? EncodedString() : EncodedString(v, EncodedString::kNative);
}

EncodedString install() {
    EncodedString dir;
    return DebuggerApplication::installDirectory(dir) == 0 ? dir : EncodedString();
}

// An absent option or one without value.
bool unset(const EncodedString& field) { return field.length() == 0 || field == utf8("1"); }

}  // namespace

// The steps build on each other: _client needs the read timeout and the final host and port, and
// _engineArgs carries that same host and port. Each error prints its message, sets _failed and
// returns at once, so only the first one is reported.
VXRLAUNCHShell::VXRLAUNCHShell(int argc, char** argv)
    : DebuggerApplication(argc, argv),
      _properties(DMNCTRLR_Properties::instance()),
      _uiDaemonId(parameters()->valueByName("-quidaemon")),
      _dmnCtrlrId(parameters()->valueByName("-qdmnctrlr")),
      _client(nullptr),
      _helpRequested(parameters()->helpRequested() ? 1 : 0),
      _failed(0),
      _clientReadTimeout(-1),
      _clientInitTimeout(-1),
      _serverInitTimeout(-1) {
    // The product banner holds no text of this program's own: nothing is
    // printed for it (the engine's lines are the engine's).
    if (_helpRequested) return;
    _engineSearchPath = buildEngineSearchPath();
    _executableSearchPath = buildExecutableSearchPath();
    _classPath = buildClassPath();

    const struct {
        const char* key;
        int* into;
    } timeouts[] = {{"client_read_timeout", &_clientReadTimeout},
                    {"client_init_timeout", &_clientInitTimeout},
                    {"server_init_timeout", &_serverInitTimeout}};
    for (const auto& t : timeouts) {
        const EncodedString value = _properties->getString(t.key);
        // An empty value is refused like a malformed one. With "30s" the member has already
        // received 30 by the time of the refusal, hence the reset to -1.
        if (!decimal(value, *t.into)) {
            *t.into = -1;
            message(24, utf8(t.key), value);
            _failed = 1;
            return;
        }
    }

    // Without a usable name in -quidaemon, the login name identifies the user interface. Only the
    // name is replaced here; a port that was given stays.
    if (unset(_uiDaemonId.getName())) {
        EncodedString login;
        if (loginName(login) != 0 || login.length() == 0) {
            message(21, utf8("-quidaemon"));
            _failed = 1;
            return;
        }
        _uiDaemonId.setName(login);
    }
    traceCONNECTION(__PRETTY_FUNCTION__, __LINE__, "_uiDaemonId == %s", text(_uiDaemonId.toString()).c_str());

    // Name and port fall back separately, so an identifier with only a host keeps it and takes the
    // default port.
    if (unset(_dmnCtrlrId.getName())) _dmnCtrlrId.setName(_properties->getString("server_default_host"));
    if (_dmnCtrlrId.getPort().length() == 0) _dmnCtrlrId.setPort(_properties->getString("server_default_port"));
    int port = 0;
    // An empty port is no error here: port then stays 0 and goes to the client as 0.
    if (_dmnCtrlrId.getPort().length() != 0 && !decimal(_dmnCtrlrId.getPort(), port)) {
        message(23, _dmnCtrlrId.getPort());
        _failed = 1;
        return;
    }
    traceCONNECTION(__PRETTY_FUNCTION__, __LINE__, "_dmnCtrlrId == %s", text(_dmnCtrlrId.toString()).c_str());
    _client = new DMNCTRLR_Client(_dmnCtrlrId.getName(), static_cast<unsigned>(port), _clientReadTimeout);

    std::vector<EncodedString> refused;
    LAUNCH_CommandLines::engineArguments(*parameters(), _dmnCtrlrId.getName(), _dmnCtrlrId.getPort(), _engineArgs,
                                         refused);
    // A refused option is only reported. _failed stays 0, and the launch goes on without that
    // option.
    for (const EncodedString& name : refused) message(16, name);
    for (unsigned i = 0; i < _engineArgs.count(); ++i) {
        CharString arg;
        arg.loadFrom(*_engineArgs[i], EncodedString::kUTF8);
        traceCONNECTION(__PRETTY_FUNCTION__, __LINE__, "_engineArgs[%d] == %s", static_cast<int>(i),
                        text(DebuggerParameters::traceForm(arg).encoded()).c_str());
    }
}

VXRLAUNCHShell::~VXRLAUNCHShell() {
    LAUNCH_clear(_engineArgs);
    // _client is null after an early return from the constructor, and deleting null does nothing.
    delete _client;
}

EncodedString VXRLAUNCHShell::buildEngineSearchPath() {
    const EncodedString path = LAUNCH_CommandLines::engineSearchPath(install(), environment("PATH"));
    traceCONNECTION(__PRETTY_FUNCTION__, __LINE__, "EngineSearchPath == %s", text(path).c_str());
    return path;
}

// Serves both vxrbroker and java. The installation's own directories stand ahead of PATH here,
// whereas the engine's path puts PATH first.
EncodedString VXRLAUNCHShell::buildExecutableSearchPath() {
    const EncodedString path = LAUNCH_CommandLines::executableSearchPath(install(), environment("PATH"));
    traceCONNECTION(__PRETTY_FUNCTION__, __LINE__, "ExecutableSearchPath == %s", text(path).c_str());
    return path;
}

EncodedString VXRLAUNCHShell::buildClassPath() {
    const EncodedString path = LAUNCH_CommandLines::classPath(install(), environment("CLASSPATH"));
    traceCONNECTION(__PRETTY_FUNCTION__, __LINE__, "classpath == %s", text(path).c_str());
    return path;
}

// Start-up is confirmed by a handshake: this side listens, passes its port number in -qconnect,
// accepts one connection and reads one int from it. Zero or a failed read means that the start
// failed. Callers get a StdException for a failed socket, a missing connection or a bad report.
SpawnedProcess VXRLAUNCHShell::execServer(const EncodedString& port) {
    // The connect-back socket: listening before the controller starts, and
    // taking one peer of this machine only.
    ConnectionMessage status;
    std::unique_ptr<RemoteConnection> listening(
        TcpConnection::create(status, EncodedString(), RemoteConnection::kListenMode));
    // The create call names no port, so the number is read back from the socket. Zero counts as a
    // failure, because the new process could not be told where to connect.
    const unsigned short back = listening ? listening->localPort() : 0;
    if (!listening || back == 0 || listening->listen(1) != 0)
        throw StdException(__PRETTY_FUNCTION__, __LINE__, "connect back socket init failed.");

    LAUNCH_Arguments args;
    LAUNCH_append(args, utf8("-qport=") + port);
    LAUNCH_append(args, utf8("-qconnect=") + EncodedString::number(static_cast<unsigned>(back)));
    std::unique_ptr<SpawnedProcess> server;
    try {
        // The list holds pointers that must be released by hand, so it is cleared on the throwing
        // path as well as on the normal one.
        server.reset(new SpawnedProcess(utf8("vxrbroker"), _executableSearchPath, args, LAUNCH_connectionTraceOn(), 1));
    } catch (...) {
        LAUNCH_clear(args);
        throw;
    }
    LAUNCH_clear(args);

    // The job owns the listening connection and what it accepts, so that a
    // wait that times out may leave at once.
    DMNCTRLR_AcceptJob* job = nullptr;
    // release() gives the listening connection to the job; this function must not use it
    // afterwards. job is a plain pointer, so every call on it comes before accept is dropped.
    Reference<ThreadListener> accept = DMNCTRLR_startAcceptJob(listening.release(), &job);
    RemoteConnection* accepted = nullptr;
    if (accept->waitFinished(_serverInitTimeout) == 0)
        accepted = job->takeAccepted();
    else
        job->stop();
    accept = Reference<ThreadListener>();
    // Null covers two cases: the wait ran out, or the job finished without a connection.
    if (accepted == nullptr) throw StdException(__PRETTY_FUNCTION__, __LINE__, "connect back failed.");

    int report = 0;
    const int rc = DMNCTRLR_ByteStreamReader(accepted, _clientReadTimeout).readInt(report);
    // The connection is handed over before rc and report are tested, so neither throw below has to
    // release it.
    DMNCTRLR_startDeleteJob(accepted);
    if (rc != 0) throw StdException(__PRETTY_FUNCTION__, __LINE__, "socket communication failed.");
    if (report == 0) throw StdException(__PRETTY_FUNCTION__, __LINE__, "Server startup failed.");
    return *server;
}

SpawnedProcess VXRLAUNCHShell::execUI(const DMNCTRLR_DaemonId& uiDaemon, const DMNCTRLR_DaemonId& controller,
                                      const EncodedString& workspace) {
    LAUNCH_Arguments args;
    LAUNCH_CommandLines::uiArguments(_classPath, workspace, uiDaemon, controller, args);
    for (unsigned i = 0; i < args.count(); ++i)
        traceCONNECTION(__PRETTY_FUNCTION__, __LINE__, "args[%d] == %s", static_cast<int>(i), text(*args[i]).c_str());
    try {
        SpawnedProcess ui(utf8("java"), _executableSearchPath, args, LAUNCH_connectionTraceOn(), 0);
        LAUNCH_clear(args);
        return ui;
    } catch (...) {
        LAUNCH_clear(args);
        throw;
    }
}

// The caller keeps ownership of args; nothing is cleared here.
SpawnedProcess VXRLAUNCHShell::execEngine(const List<EncodedString*>& args) {
    traceCONNECTION(__PRETTY_FUNCTION__, __LINE__, "Starting the debugger engine.");
    return SpawnedProcess(utf8("vxrengine"), _engineSearchPath, args, 1, 1);
}

int VXRLAUNCHShell::run() {
    if (_failed) return 1;
    if (_helpRequested) {
        for (unsigned short n = 1; n <= 12; ++n) message(n);
        return 0;
    }
    const EncodedString& host = _dmnCtrlrId.getName();
    const EncodedString& port = _dmnCtrlrId.getPort();

    EncodedString version;
    const int asked = _client->getVersion(version);
    if (asked != DMNCTRLR_Client::kOK) {
        // A controller is started only when nobody could be reached and the host is this machine.
        // Any other result, or a remote host, ends the run.
        if (asked != DMNCTRLR_Client::kNoConnection || !isThisHost(host)) {
            message(17, host, port);
            return 1;
        }
        traceCONNECTION(__PRETTY_FUNCTION__, __LINE__, "Starting the daemon controller.");
        try {
            execServer(port);  // the handle goes at once: the controller keeps running
            traceCONNECTION(__PRETTY_FUNCTION__, __LINE__, "Successfully started the daemon controller.");
        } catch (const StdException&) {
            traceCONNECTION(__PRETTY_FUNCTION__, __LINE__, "Failure starting the daemon controller.");
            message(25, host, port);
            return 1;
        }
    }
    message(13, host, port);
    traceCONNECTION(__PRETTY_FUNCTION__, __LINE__, "Daemon controller version = %s.", text(version).c_str());

    DMNCTRLR_DaemonId found;
    if (_client->lookupFirst(_uiDaemonId, found) != DMNCTRLR_Client::kOK) {
        message(17, host, port);
        return 1;
    }
    // A lookup can succeed and still find nobody; found then equals a default-constructed
    // identifier.
    if (found != DMNCTRLR_DaemonId()) {
        _uiDaemonId = found;
    } else {
        // The user interface is started from here only if the controller runs on this machine too.
        if (!isThisHost(host)) {
            message(18, _uiDaemonId.toString());
            return 1;
        }
        message(15);
        // Waiting starts before the user interface does; the job works on
        // its own copies, so it may outlive this run.
        Reference<ThreadListener> registered =
            _client->startWaitForNotification(DMNCTRLR_Request::kRegister, _uiDaemonId, _clientInitTimeout);
        EncodedString workspace;
        // The workspace sits in the home directory, or in the current one when no home is known:
        // /home/u gives /home/u/.dbgprof.
        if (homeDirectory(workspace) != 0 || workspace.length() == 0) workspace = currentDirectory();
        workspace += pathSeparator() + utf8(".dbgprof");
        std::unique_ptr<SpawnedProcess> ui;
        try {
            ui.reset(new SpawnedProcess(execUI(_uiDaemonId, _dmnCtrlrId, workspace)));
        } catch (const StdException&) {
            message(19, _uiDaemonId.toString());
            return 1;
        }
        // Waits in short turns so that either event, the registration or the end of the process,
        // is noticed soon. At most _clientInitTimeout turns are made, and none when it is zero or
        // negative.
        for (int turn = 0; turn < _clientInitTimeout && !registered->isFinished() && !ui->hasEnded(); ++turn)
            ui->waitFor(1);
        // Read once, so that both tests below judge the same state. A user interface that ended
        // after its registration arrived is not treated as an error.
        const bool notified = registered->isFinished();
        if (ui->hasEnded() && !notified) {
            message(19, _uiDaemonId.toString());
            return 1;
        }
        ui.reset();  // the user interface keeps running
        // A finished job may still have failed, so its result counts too. The order of the test
        // means result() is asked only of a finished job.
        if (!notified || registered->result() != DMNCTRLR_Client::kOK) {
            message(20, _uiDaemonId.toString());
            return 1;
        }
        // The second lookup replaces the identifier waited for with the one the controller holds,
        // whose name and port are printed below.
        if (_client->lookupFirst(_uiDaemonId, found) != DMNCTRLR_Client::kOK || found == DMNCTRLR_DaemonId()) {
            message(20, _uiDaemonId.toString());
            return 1;
        }
        _uiDaemonId = found;
    }
    message(14, _uiDaemonId.getName(), _uiDaemonId.getPort());

    // With neither a program nor an attach request there is nothing to debug, and the run ends
    // with 0 once the user interface is known.
    if (parameters()->attachRequested() || parameters()->debuggeeName().length() != 0) {
        try {
            SpawnedProcess engine = execEngine(_engineArgs);
            // The result of the wait is not used: run() returns 0 however the engine ended.
            engine.waitFor(-1);
        } catch (const StdException&) {
            message(22);
            return 1;
        }
    }
    return 0;
}
