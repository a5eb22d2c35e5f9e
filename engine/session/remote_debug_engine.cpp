/*
 * Takes the engine program from process start to exit code. engineMain prepares the locale,
 * directory and trace, then run parses the command line, opens a connection, registers with the
 * user interface and enters the transfer loop. In connect mode the registration goes out on the
 * connection itself; in listen mode it goes to a daemon, and the engine then waits to be called
 * back. From there EngineSessionGlue carries requests through the dispatcher to the session's
 * command processor and hands replies back from the reply queue. The address fields must be final
 * before the registration is built from them.
 */
#include "engine/session/remote_debug_engine.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/protocol/command_processor.h"
#include "engine/protocol/reply_queue.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_session.h"
#include "engine/transport/registration_text.h"
#include "engine/transport/request_event.h"
#include "engine/transport/request_receiver.h"
#include "engine/transport/tcp_connection.h"
#include "foundation/char_string.h"
#include "foundation/debugger_parameters.h"
#include "foundation/debugger_settings.h"
#include "foundation/event_dispatcher.h"
#include "foundation/fatal_error.h"
#include "foundation/product.h"
#include "foundation/std_exception.h"
#include "foundation/trace.h"

namespace {

const char* text(const EncodedString& s) { return s.length() != 0 ? static_cast<const char*>(s) : ""; }

const char* text(const ByteString& s) {
    return s.length() != 0 ? reinterpret_cast<const char*>(static_cast<const unsigned char*>(s)) : "";
}

EncodedString utf8(const char* s) { return EncodedString(s, EncodedString::kUTF8); }

// A value the engine acts on: neither empty nor the "1" of a value option
// written without "=".
bool given(const EncodedString& value) { return value.length() != 0 && value != utf8("1"); }

// Quoting is done by CharString, so the program name and its arguments are quoted by the same
// makeQuotedToken that parseCommandLine uses for the remote arguments.
EncodedString quotedToken(const EncodedString& s) {
    CharString wide;
    wide.loadFrom(text(s), EncodedString::kUTF8);
    return wide.makeQuotedToken().encoded();
}

// The engine's session as the protocol path sees it.
class EngineSessionGlue : public DPLX_SessionGlue, public DPLX_RequestHandler {
public:
    void openDebugSession() override { session_ = DPLX_Engine::instance()->createSession(true); }

    // Only queues the request: the event gets this object as its handler, and processRequest does
    // the work. The log name stays empty unless kPacketLogOption is set.
    void postRequest(const void* bytes, unsigned length) override {
        DPLX_Engine* engine = DPLX_Engine::instance();
        const bool log = (engine->options() & DPLX_Engine::kPacketLogOption) != 0;
        CUL_StandardDispatcher::instance()->post(
            *new DPLX_RequestEvent(this, bytes, length, log ? engine->packetLogName() : EncodedString()));
    }

    // The leading :: is needed here and in replyQueueEnded. Without it the name would find this
    // member first and the call would recurse without end.
    int takeReply(void*& bytes, unsigned& length) override { return ::takeReply(bytes, length); }
    bool replyQueueEnded() override { return ::replyQueueEnded(); }

    void closeDebugSession(const int* status) override {
        DPLX_ReplyQueue::instance()->reset();
        // Ending the current debuggee belongs to its process model; until a
        // session can hold a process there is none to end.
        (void)status;
    }

    void processRequest(DPLX_Command_String& request) override {
        // A request that comes before openDebugSession has set the session is dropped.
        if (session_ != nullptr) session_->commandProcessor().processCommand(request);
    }

private:
    DPLX_Session* session_ = nullptr;
};

}  // namespace

// Port "0" asks the system for a free port when the engine listens; run replaces it with the real
// number once the socket exists.
RemoteDebugEngine::RemoteDebugEngine(int argc, char** argv)
    : enginePort_(utf8("0")),
      parameters_(DebuggerParameters::instance(argc, argv)),
      connection_(nullptr),
      lineCount_(0),
      mode_(0),
      quiet_(false),
      noProgram_(false) {
    const EncodedString dump = parameters_->dump();
    traceCONNECTION(__FILE__, __LINE__, "Command Line:\n%s", text(dump));
}

// The connection is still null when run ended before creating one, and deleting null does nothing.
RemoteDebugEngine::~RemoteDebugEngine() { delete connection_; }

// Fills the address fields in rising priority: settings first, then options, then a port written
// inside the host. With a port option of 9000 and the host "box:8001", the result is host "box"
// and port 8001.
int RemoteDebugEngine::parseCommandLine() {
    DebuggerSettings* settings = DebuggerSettings::instance();
    uiHost_ = settings->value(DebuggerSettings::kADDR);

    const EncodedString level = parameters_->valueByName(DebuggerParameters::kDplxLevel);
    if (given(level)) {
        int value = 0;
        char after = 0;
        // The extra %c catches trailing text: "306" converts one item and is taken, while "306x"
        // converts two and is ignored without a trace, as is a value that is no number.
        if (std::sscanf(text(level), "%d%c", &value, &after) == 1) {
            // Both bounds are allowed. A value such as 309 is traced as an error and leaves the
            // level alone.
            if (value >= 305 && value <= 308) {
                DPLX_Engine::instance()->maximumLevel = value;
                traceWarning(__FILE__, __LINE__, "DPLX version overridden.  New level = %u.", unsigned(value));
            } else {
                traceError(__FILE__, __LINE__, "Attempt to set DPLX version to %u.  Ignored", unsigned(value));
            }
        }
    }

    if (uiHost_.length() == 0) uiHost_ = utf8(TcpConnection::kLoopbackHost);
    const int port = settings->number(DebuggerSettings::kPORT);
    // Port 0 counts as not set and leaves uiPort_ to the options below.
    if (port != 0) uiPort_ = EncodedString::number(port);
    quiet_ = parameters_->quiet();

    if (parameters_->helpRequested()) {
        std::printf("\n");
        // Help lines are the messages of group 2, numbered from 1. The first character, at index
        // 1, is a tag and not part of the text: '_', 'l' and 'u' lines are printed without it, 'x'
        // or an empty message ends the list, and lines with other tags are skipped.
        for (unsigned short n = 1;; ++n) {
            ConnectionMessage line(2, n);
            const ByteString& t = line.text();
            if (t.length() == 0 || t[1] == 'x') break;
            if (t[1] == '_' || t[1] == 'l' || t[1] == 'u') std::printf("%s\n", text(t) + 1);
        }
        std::fflush(stdout);
        std::exit(0);
    }

    selectConsole();

    const EncodedString display = parameters_->valueByName(DebuggerParameters::kDisplay);
    if (given(display)) {
        const ByteString native = display.convertToNative();
        // The last argument replaces a DISPLAY already in the environment.
        setenv("DISPLAY", text(native), 1);
    }

    const EncodedString uiAddress = parameters_->valueByName(DebuggerParameters::kUiAddress);
    if (given(uiAddress)) uiPort_ = uiAddress;
    const EncodedString uiPortOption = parameters_->valueByName(DebuggerParameters::kUiPort);
    // Comes after the kUiAddress option, so it wins when both are given.
    if (given(uiPortOption)) uiPort_ = uiPortOption;
    const EncodedString host = parameters_->valueByName(DebuggerParameters::kHost);
    if (given(host)) uiHost_ = host;
    const EncodedString title = parameters_->valueByName(DebuggerParameters::kTitle);
    if (given(title)) title_ = title;
    const EncodedString engineHost = parameters_->valueByName(DebuggerParameters::kEngineHost);
    if (given(engineHost)) engineHost_ = engineHost;

    // Has to follow the host option, which may bring a port of its own, and precede the building
    // of connectionAddress_.
    splitHostAndPort();

    // Listening needs both an attach request and the old user interface setting; otherwise the
    // engine connects out.
    mode_ = parameters_->attachRequested() && settings->number(DebuggerSettings::kOLD_USER_INTERFACE) != 0
                ? RemoteConnection::kListenMode
                : RemoteConnection::kConnectMode;

    enginePort_ = utf8("0");
    // Starting from empty keeps a second parse from appending to the lines of the first.
    debuggeeLines_ = EncodedString();
    const DebuggerArgList& remote = parameters_->remoteArgs();
    // Must match the lines put into debuggeeLines_, because both go into the registration. Two
    // remote arguments plus a program with arguments give 2 + 2 + 1 = 5: the arguments, "--", the
    // program and its argument string.
    lineCount_ = int(remote.count());
    const EncodedString lf = utf8("\n");
    for (unsigned i = 0; i < remote.count(); ++i) {
        // The trace shows what traceForm returns, while the registration below gets the argument
        // itself.
        const EncodedString shown = DebuggerParameters::traceForm(remote[i]).encoded();
        traceCONNECTION(__FILE__, __LINE__, "Remote arg: %s", text(shown));
        debuggeeLines_ += remote[i].makeQuotedToken().encoded() + lf;
    }

    const EncodedString& program = parameters_->debuggeeName();
    if (program.length() != 0) {
        traceCONNECTION(__FILE__, __LINE__, "Debuggee name: >%s<", text(program));
        debuggeeLines_ += utf8("--") + lf + quotedToken(program) + lf;
        lineCount_ += 2;
        const EncodedString& args = parameters_->debuggeeArgs();
        if (args.length() != 0) {
            traceCONNECTION(__FILE__, __LINE__, "Debuggee args: >%s<", text(args));
            debuggeeLines_ += quotedToken(args) + lf;
            lineCount_ += 1;
        }
    }
    if (program.length() == 0 && !parameters_->attachRequested() && !parameters_->startupKeyGiven()) {
        traceCONNECTION(__FILE__, __LINE__, "In client process mode with no debuggee or attach parm");
        // Only noted here; run prints the message and gives up after the banner.
        noProgram_ = true;
    }

    // A listener needs just its own port, "0" at this point. A connector gets host and port parted
    // by a space, such as "box 8001".
    connectionAddress_ = mode_ == RemoteConnection::kListenMode ? enginePort_ : uiHost_ + utf8(" ") + uiPort_;
    traceCONNECTION(__FILE__, __LINE__, "_commParms: >%s<", text(connectionAddress_));
    return 0;
}

// The cases are tried in order, so the order is the priority. The value is compared directly,
// without given(), because "1" is a real choice here. With a startup key, an unknown value quietly
// becomes 1; without one it becomes 1 with a message on stderr. No value and no startup key leaves
// the CONSOLE setting untouched.
void RemoteDebugEngine::selectConsole() {
    DebuggerSettings* settings = DebuggerSettings::instance();
    const EncodedString value = parameters_->valueByName(DebuggerParameters::kConsole);
    const ByteString native = value.convertToNative();
    ConnectionMessage gui(1, 25);
    ConnectionMessage local(1, 26);
    if (value == utf8("1") || native == gui.text()) {
        traceCONNECTION(__FILE__, __LINE__, "console set to 1");
        settings->setNamedSetting(L"CONSOLE", utf8("1"));
    } else if (value == utf8("2") || native == local.text()) {
        traceCONNECTION(__FILE__, __LINE__, "console set to 2");
        settings->setNamedSetting(L"CONSOLE", utf8("2"));
    } else if (parameters_->startupKeyGiven()) {
        traceCONNECTION(__FILE__, __LINE__, "console set to 1 (default for UI start)");
        settings->setNamedSetting(L"CONSOLE", utf8("1"));
    } else if (native.length() != 0) {
        traceCONNECTION(__FILE__, __LINE__, "console set to 1 (bad/no parm)");
        settings->setNamedSetting(L"CONSOLE", utf8("1"));
        ConnectionMessage bad(1, 27);
        bad.addInserts("-qconsole", text(value), "-qconsole", text(gui.text()), static_cast<const char*>(nullptr));
        bad.print(ConnectionMessage::kToStderr | ConnectionMessage::kLineBefore);
    }
}

// Moves a port out of a host such as "box:8001". A host of ":8001" becomes the loopback host with
// port 8001, while "box" and "box:" stay as they are.
void RemoteDebugEngine::splitHostAndPort() {
    const EncodedString after = uiHost_.allAfter(':');
    if (after.length() == 0) return;
    CharString digits;
    digits.loadFrom(text(after), EncodedString::kUTF8);
    unsigned port = 0;
    // Leaves before either field is changed, so "box:http" keeps its whole text as host and the
    // port keeps its earlier value.
    if (!digits.isDigits() || !digits.asValue(port)) return;
    uiPort_ = EncodedString::number(port);
    uiHost_ = uiHost_.allBefore(':');
    if (uiHost_.length() == 0) uiHost_ = utf8(TcpConnection::kLoopbackHost);
}

void RemoteDebugEngine::resolveEngineHost() {
    if (engineHost_.length() != 0 && !compareCaseInsensitive(TcpConnection::kLoopbackHost, engineHost_)) return;
    // The zeroed buffer and the size of one less keep the name terminated even if it is cut off. A
    // failure in any of the steps below leaves engineHost_ as it was.
    char name[1024] = {};
    if (gethostname(name, sizeof name - 1) != 0) return;
    addrinfo hints{};
    // Restricting the lookup to IPv4 is what makes the sockaddr_in cast and the INET_ADDRSTRLEN
    // buffer below right. Only the first address found is used.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || found == nullptr) return;
    char dotted[INET_ADDRSTRLEN] = {};
    const sockaddr_in* address = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
    if (inet_ntop(AF_INET, &address->sin_addr, dotted, sizeof dotted) != nullptr) engineHost_ = utf8(dotted);
    freeaddrinfo(found);
}

// Each failure is reported before the function returns 1. The connection stays in connection_ on
// these paths and is released by the destructor.
int RemoteDebugEngine::run() {
    if (parseCommandLine() != 0) return 1;
    ConnectionMessage::printBanner(quiet_, 0);
    if (noProgram_) {
        ConnectionMessage(4, 1).print(ConnectionMessage::kLineAfter);
        return 1;
    }
    if (!quiet_) ConnectionMessage(1, 1).print(0);

    const bool listening = mode_ == RemoteConnection::kListenMode;
    // A listening engine accepts only the user interface's host.
    connection_ = TcpConnection::create(status_, connectionAddress_, mode_, listening ? text(uiHost_) : nullptr);
    if (connection_ == nullptr) {
        // Gives the user a general message when create failed without saying why.
        if (status_.isEmpty()) status_ = ConnectionMessage(1, 15);
        traceCONNECTION(__FILE__, __LINE__, "%s", text(status_.text()));
        status_.print(ConnectionMessage::kLineAfter);
        return 1;
    }
    if (!quiet_ && !status_.isEmpty()) status_.print(ConnectionMessage::kLineAfter);

    // Host and port must both be settled before the registration below copies them into its text.
    resolveEngineHost();
    // Replaces the requested "0" with the port the system chose, which is the one the user
    // interface has to call.
    if (listening) enginePort_ = EncodedString::number(unsigned(connection_->localPort()));
    traceCONNECTION(__FILE__, __LINE__, "myAddress = %s", text(enginePort_));
    if (listening) {
        status_ = ConnectionMessage(3, 2);
        if (!quiet_) {
            // Index 1 is the first character, so a port that is empty or begins with '0' is not
            // shown.
            if (enginePort_.length() != 0 && enginePort_[1] != '0') {
                ConnectionMessage port(1, 3);
                port.setTrailingText(enginePort_.convert(EncodedString::kUTF8));
                port.print(0);
            }
            status_.print(0);
        }
    }
    traceCONNECTION(__FILE__, __LINE__, "Connection Type = %s", text(status_.text()));

    const RegistrationText registration(engineHost_, enginePort_, title_, unsigned(lineCount_), debuggeeLines_);
    if (!listening) {
        registration.send(*connection_);
    } else {
        // Listening starts before the registration goes out, so a user interface that answers at
        // once finds the port open.
        if (connection_->listen(5) != 0) {
            ConnectionMessage(1, 16).print(0);
            traceCONNECTION(__FILE__, __LINE__, "Listen failed: %s", text(connection_->status().text()));
            return 1;
        }
        ConnectionMessage daemonStatus;
        // A registration that did not go out leaves no one to connect: it
        // fails as an unreachable daemon does.
        if (registration.registerWithDaemon(uiHost_ + utf8(" ") + uiPort_, daemonStatus) !=
            RegistrationText::kRegistered) {
            ConnectionMessage(3, 4).print(0);
            traceCONNECTION(__FILE__, __LINE__, "Connection failed: %s", text(daemonStatus.text()));
            // The daemon's own words follow the general message only if it gave some.
            if (!daemonStatus.isEmpty()) {
                traceCONNECTION(__FILE__, __LINE__, "%s", text(daemonStatus.text()));
                daemonStatus.print(0);
            }
            return 1;
        }
        if (!quiet_) ConnectionMessage(1, 8).print(0);
        traceCONNECTION(__FILE__, __LINE__, "Waiting for connection.");
        if (connection_->accept() != 0) {
            ConnectionMessage(1, 17).print(0);
            traceCONNECTION(__FILE__, __LINE__, "Connection failed: %s", text(connection_->status().text()));
            return 1;
        }
        // One user interface is served, so no further connection is wanted once this one is
        // accepted.
        connection_->closeListenSocket();
    }

    // Both modes meet here, and the transfer loop runs only on a connected transport.
    if (connection_->state() != RemoteConnection::kConnected) {
        ConnectionMessage(3, 5).print(0);
        traceCONNECTION(__FILE__, __LINE__, "Connection failed: %s", text(connection_->status().text()));
        return 1;
    }
    if (!quiet_) ConnectionMessage(1, 6).print(0);
    traceCONNECTION(__FILE__, __LINE__, "Connection established.");
    // The loop's result is not looked at: unless an exception escapes, the exit code is 0 once the
    // loop has been entered.
    transferLoop();
    if (!quiet_) ConnectionMessage(1, 7).print(0);
    return 0;
}

int RemoteDebugEngine::transferLoop() {
    // Never destroyed: another thread may end the process with exit() (a
    // missing plug-in, a broken connection) while the sender still uses it.
    static EngineSessionGlue* glue = new EngineSessionGlue;
    // Dereferences connection_, so run must have created the connection first.
    return runTransferLoop(*connection_, *glue);
}

int engineMain(int argc, char** argv) {
    // The fatal-error handlers, the emergency reserve and the product
    // descriptor are made before main; these uses keep them in the program.
    registerErrorHandlers();
    if (productDescriptor == nullptr) return 99;

    // Without this call the C library would stay in the "C" locale, whatever the environment says.
    std::setlocale(LC_ALL, "");
    if (const char* cwd = std::getenv("VXR_CWD_")) {
        // Relative paths used from here on are resolved against the new directory.
        if (chdir(cwd) != 0) {
            // The engine goes on in the directory it was started in.
        }
    }

    DebuggerParameters* parameters = DebuggerParameters::instance(argc, argv);
    // Before the first trace line, which fixes what the trace writes.
    const EncodedString trace = parameters->valueByName(DebuggerParameters::kTrace);
    if (given(trace)) DebuggerSettings::instance()->setNamedSetting(L"TRACE", trace);
    // Made after the TRACE setting is stored and before the engine, whose constructor already
    // traces.
    TraceImplementation::instance(nullptr);

    try {
        // Living inside the try block, the engine is destroyed, and its connection deleted, before
        // a handler below runs.
        RemoteDebugEngine engine(argc, argv);
        return engine.run();
    } catch (const StdException* e) {
        // Both a thrown pointer and a thrown object need a handler, since neither form matches the
        // other's.
        traceError(__FILE__, __LINE__, "Internal error at %s(%d) on main thread", e->file(), int(e->line()));
    } catch (const StdException& e) {
        traceError(__FILE__, __LINE__, "Internal error at %s(%d) on main thread", e.file(), int(e.line()));
    } catch (const SignalOccurred& s) {
        traceError(__FILE__, __LINE__, "Signal %s(%d) on main thread", s.signalName(), s.whichSignal());
    } catch (...) {
        traceError(__FILE__, __LINE__, "Unidentified C++ exception thrown on main thread.");
    }
    // Each handler ends up here, which keeps an internal error apart from the 0 and 1 that run
    // returns.
    return 99;
}
