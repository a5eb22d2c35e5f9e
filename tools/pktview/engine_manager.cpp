/*
 * Starts a debug engine as a child process and exchanges length-prefixed packets with it over TCP.
 * EngineManager binds a server socket, passes its port on the engine's command line, forks, and
 * later accepts the engine's connection. So startEngine must run first, then waitForEngine, and
 * only then send, receive or receiveResponse. ConTCPIP2 owns the sockets and moves the bytes. A
 * failed transfer does not return an error: it prints a message and ends the process with exit
 * code 10.
 */
#include "tools/pktview/engine_manager.h"

#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/install_path.h"
#include "foundation/target_bytes.h"
#include "tools/pktview/reader_options.h"

namespace {

void report(const char* location, int line, const char* format, va_list args) {
    if (location != nullptr) std::fprintf(stderr, "\n%s(%d): ", location, line);
    else std::fprintf(stderr, "\n");
    std::vfprintf(stderr, format, args);
}

[[noreturn]] void endByEngineError() {
    std::fprintf(stderr, "\n\n************* Ended by engine error ***************\n\n");
    std::fflush(stderr);
    std::exit(10);
}

}  // namespace

// An int as first argument selects this located form, a string the form without location. Neither
// returns, so callers need no recovery code behind them.
void fatalError(int line, const char* where, const char* format, ...) {
    va_list args;
    va_start(args, format);
    report(where, line, format, args);
    va_end(args);
    endByEngineError();
}

void fatalError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    report(nullptr, 0, format, args);
    va_end(args);
    endByEngineError();
}

// Unlike fatalError this returns, so the caller must be able to go on with the values it has.
void warningMessage(int line, const char* where, const char* format, ...) {
    va_list args;
    va_start(args, format);
    report(where, line, format, args);
    va_end(args);
    std::fprintf(stderr, "\n\n");
}

void warningMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    report(nullptr, 0, format, args);
    va_end(args);
    std::fprintf(stderr, "\n\n");
}

#define WHERE_CTOR "ConTCPIP2::ConTCPIP2(ClientOrServer, const char*, int&)"

// The constructor reports through result, which is 0 on success; the caller must test it before
// using the object. A server takes its port from the first word of the address, a client takes
// "host port". The client's host must be in numeric form, because inet_addr resolves no names.
ConTCPIP2::ConTCPIP2(ClientOrServer mode, const char* address, int& result) : mode_(mode) {
    result = 0;
    const std::string text = address != nullptr ? address : "";
    if (mode == kServer) {
        const std::string word = text.substr(0, text.find(' '));
        port_ = word.empty() ? 0 : std::atoi(word.c_str());
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener_ < 0) {
            result = 1;
            updateStatus(1);
            return;
        }
        // Makes close() wait up to 10 seconds for unsent data. On Linux an accepted socket
        // inherits the listener's options, which matters here because connectToClient sets none on
        // the new socket.
        linger lg{1, 10};
        setsockopt(listener_, SOL_SOCKET, SO_LINGER, &lg, sizeof lg);
        int on = 1;
        // Without this, small packets could be held back to be merged with later ones, which would
        // slow an exchange of short requests and replies.
        if (setsockopt(listener_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
            fatalError(__LINE__, WHERE_CTOR, "Failed to set TCP_NODELAY on server.");
        setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        setBufSize(listener_);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port_));
        // engineArguments passes the same constant in -qhost=, so the address bound here and the
        // one the engine is told must change together.
        a.sin_addr.s_addr = inet_addr(kLoopbackHost);
        host_ = ByteString(kLoopbackHost, static_cast<unsigned>(std::strlen(kLoopbackHost)));
        result = ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        // With a requested port of 0 the system picks a free one during bind, so the real number
        // has to be read back afterwards.
        if (result != 0) updateStatus(1);
        else port_ = port();
        return;
    }
    const size_t blank = text.find(' ');
    const std::string host = text.substr(0, blank);
    host_ = ByteString(host.data(), static_cast<unsigned>(host.size()));
    // For "host 8000" the blank is at index 4, so the number is read from index 5 and gives 8000.
    // Without a blank the port is 0.
    port_ = blank == std::string::npos ? 0 : std::atoi(text.c_str() + blank + 1);
    data_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (data_ < 0) {
        result = 1;
        return;
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port_));
    a.sin_addr.s_addr = inet_addr(host.c_str());
    if (port_ != 0) {
        result = ::connect(data_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        if (result != 0) {
            updateStatus(1);
            return;
        }
    }
    state_ = 1;
    int on = 1;
    if (setsockopt(data_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0)
        fatalError(__LINE__, WHERE_CTOR, "Failed to set TCP_NODELAY on client.");
    setBufSize(data_);
}

ConTCPIP2::~ConTCPIP2() { close(); }

// Setting both descriptors to -1 makes a second call harmless, such as the destructor's after an
// explicit close.
void ConTCPIP2::close() {
    if (listener_ >= 0) ::close(listener_);
    if (data_ >= 0) ::close(data_);
    listener_ = data_ = -1;
    state_ = 2;
}

// A size that cannot be read leaves the earlier chunk size in place. Zero is refused too: with a
// chunk of 0 the loops in sendChunks and receiveChunks would never advance.
void ConTCPIP2::setBufSize(int socket) {
    int size = 0;
    socklen_t n = sizeof size;
    if (getsockopt(socket, SOL_SOCKET, SO_RCVBUF, &size, &n) == 0 && size != 0 && n == 4)
        receiveChunk_ = size;
    else
        warningMessage(__LINE__, "void ConTCPIP2::setBufSize(int)",
                       "Failed to get actual TCP/IP receive buffer size; using default (%d)", receiveChunk_);
    // getsockopt overwrites the length argument, so it is set again before the second query.
    n = sizeof size;
    if (getsockopt(socket, SOL_SOCKET, SO_SNDBUF, &size, &n) == 0 && size != 0 && n == 4)
        sendChunk_ = size;
    else
        warningMessage(__LINE__, "void ConTCPIP2::setBufSize(int)",
                       "Failed to get actual TCP/IP send buffer size; using default (%d)", sendChunk_);
}

// Ends the process when errno is set, but returns normally when it is 0. Callers therefore still
// need their own failure handling after the call.
void ConTCPIP2::updateStatus(int failed) {
    if (!failed) return;
    CUL_Section_Hold hold(lock_);
    if (errno != 0) {
        const std::string host(reinterpret_cast<const char*>(static_cast<const unsigned char*>(host_)), host_.length());
        fatalError(__LINE__, "void ConTCPIP2::updateStatus(int)", "Error %d on connection to %s:%d\n", errno,
                   host.c_str(), port_);
    }
}

// send() may take only part of the data, so the loop continues behind what was accepted: of 10
// bytes with 6 taken, the next call offers the remaining 4.
int ConTCPIP2::_sendData(const void* bytes, int length, int* sent) {
    // No SIGPIPE from a vanished engine: the failure is reported instead.
    const char* p = static_cast<const char*>(bytes);
    int done = 0;
    while (done < length) {
        const ssize_t r = ::send(data_, p + done, static_cast<size_t>(length - done), MSG_NOSIGNAL);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (sent) *sent = done;
            updateStatus(1);
            fatalError(__LINE__, "virtual int ConTCPIP2::_sendData(const void*, int, int*)", "_sendData() failed");
        }
        done += static_cast<int>(r);
    }
    if (sent) *sent = done;
    return 0;
}

int ConTCPIP2::_receiveData(void* bytes, int length, int* received) {
    char* p = static_cast<char*>(bytes);
    int done = 0;
    while (done < length) {
        const ssize_t r = ::recv(data_, p + done, static_cast<size_t>(length - done), 0);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            if (received) *received = done;
            // A result of 0 means that the peer closed the connection, which sets no errno; only a
            // negative result has an error number to report.
            if (r < 0) updateStatus(1);
            fatalError(__LINE__, "virtual int ConTCPIP2::_receiveData(void*, int, int*)", "TCP/IP receive failed\n");
        }
        done += static_cast<int>(r);
    }
    if (received) *received = done;
    return 0;
}

// With a chunk size of 4, a length of 10 goes out as pieces of 4, 4 and 2.
int ConTCPIP2::sendChunks(const void* bytes, int length, int* sent) {
    const char* p = static_cast<const char*>(bytes);
    int done = 0;
    while (done < length) {
        const int piece = length - done < sendChunk_ ? length - done : sendChunk_;
        int n = 0;
        if (_sendData(p + done, piece, &n) != 0 || n != piece) fatalError("Transmit failure");
        done += n;
    }
    if (sent) *sent = done;
    return 0;
}

int ConTCPIP2::receiveChunks(void* bytes, int length, int* received) {
    char* p = static_cast<char*>(bytes);
    int done = 0;
    while (done < length) {
        const int piece = length - done < receiveChunk_ ? length - done : receiveChunk_;
        int n = 0;
        if (_receiveData(p + done, piece, &n) != 0 || n != piece) fatalError("Receive failure");
        done += n;
    }
    if (received) *received = done;
    return 0;
}

int ConTCPIP2::receive(ByteString& into, unsigned n) {
    // Grows with what arrives, not with the length announced.
    std::string buffer;
    while (buffer.size() < n) {
        // Each piece is at most receiveChunk_, so the cast to int below holds even when n itself
        // is beyond the int range.
        const size_t piece = n - buffer.size() < size_t(receiveChunk_) ? n - buffer.size() : size_t(receiveChunk_);
        const size_t at = buffer.size();
        buffer.resize(at + piece);
        int got = 0;
        receiveChunks(&buffer[at], static_cast<int>(piece), &got);
    }
    into = ByteString(buffer.data(), static_cast<unsigned>(buffer.size()));
    return 0;
}

// Hands over the whole string in one _sendData call, without splitting it by sendChunk_.
int ConTCPIP2::send(const ByteString& bytes) {
    int sent = 0;
    if (_sendData(static_cast<const unsigned char*>(bytes), static_cast<int>(bytes.length()), &sent) != 0 ||
        sent != static_cast<int>(bytes.length()))
        fatalError("Transmit failed");
    return 0;
}

// A server asks the listener, whose port is known from bind on, before any engine has connected.
// Returns 0 when the query fails.
int ConTCPIP2::port() const {
    sockaddr_in a{};
    socklen_t n = sizeof a;
    if (getsockname(mode_ == kServer ? listener_ : data_, reinterpret_cast<sockaddr*>(&a), &n) != 0) return 0;
    return ntohs(a.sin_port);
}

int ConTCPIP2::connectToClient() {
    static const char* const where = "virtual int ConTCPIP2::connectToClient()";
    // The socket starts listening only here, not in the constructor; later calls skip this and
    // just accept.
    if (!listening_) {
        if (::listen(listener_, 5) != 0) fatalError(__LINE__, where, "Listen failed");
        listening_ = true;
    }
    int s;
    do {
        s = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    } while (s < 0 && errno == EINTR);
    if (s < 0) fatalError(__LINE__, where, "connectToClient() failed");
    data_ = s;
    state_ = 1;
    return 0;
}

EngineManager& EngineManager::instance() {
    // Never deleted here, so std::exit in endByEngineError runs no destructor for the manager or
    // its connection.
    static EngineManager* manager = new EngineManager;
    return *manager;
}

std::string EngineManager::engineProgram() {
    const EncodedString& install = InstallPath::instance()->path();
    // A bare name makes execvp search PATH; a name with a slash, as built below, is used as it
    // stands.
    if (install.length() == 0) return "vxrengine";
    return std::string(static_cast<const char*>(install), install.length()) + "/bin/vxrengine";
}

std::vector<std::string> EngineManager::engineArguments(int port) {
    const ReaderOptions& o = ReaderOptions::instance();
    std::vector<std::string> args;
    const std::string program = engineProgram();
    args.push_back(program);
    // Engine-debugging mode (-xdbg) starts the engine with this same vector
    // and differs only in running without time-outs, so that the engine can
    // be attached to and held in a debugger.
    args.push_back(std::string("-qhost=") + kLoopbackHost);
    args.push_back("-quiport=" + std::to_string(port));
    args.push_back("-qquiet");
    if ((o.ignoreFlags & ReaderOptions::kLocalConsole) != 0) args.push_back("-qconsole=local");
    args.push_back("dummyDebuggeeParms");
    return args;
}

// The socket is bound before the arguments are built, because the port they carry is known only
// then. For port 5000 the engine gets "-quiport=5000".
void EngineManager::startEngine() {
    static const char* const where = "void EngineManager::startEngine()";
    if (connection_ != nullptr) fatalError(__LINE__, where, "engine can only be started once");
    int result = 0;
    connection_ = new ConTCPIP2(ConTCPIP2::kServer, "0", result);
    if (result != 0) fatalError(__LINE__, where, "Failed to create TCP/IP server socket");
    port_ = connection_->port();
    warningMessage("Using TCP/IP port %d", port_);
    std::vector<std::string> args = engineArguments(port_);
    std::vector<char*> argv;
    // The pointers refer to the strings in args, hence the loop by reference; args must stay
    // unchanged until startQUEN has returned.
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    pid_ = static_cast<int>(startQUEN(static_cast<int>(args.size()), argv.data()));
}

// The count is ignored: the vector must end with a null pointer, as execvp requires. Only the
// parent returns, with the child's process id.
long startQUEN(int, char** arguments) {
    const pid_t pid = fork();
    if (pid < 0) fatalError(__LINE__, "long int startQUEN(int, char**)", "fork() failed with errno %d", errno);
    if (pid == 0) {
        // A connect is refused until the parent has called listen() in connectToClient. The delay
        // gives it time to get there, so waitForEngine should follow startEngine promptly.
        sleep(1);
        // Returns only on failure, so the next line is reached only when the engine could not be
        // started.
        execvp(arguments[0], arguments);
        fatalError(__LINE__, "long int startQUEN(int, char**)", "Cannot start engine - errno = %d", errno);
    }
    return pid;
}

void EngineManager::waitForEngine() {
    connection_->connectToClient();
    // The engine's first message must be taken off the stream here, or the first receiveResponse
    // would return it as a reply.
    receive();  // the registration text
}

// The length counts the packet without its own 4 bytes: a packet of 20 bytes sends 24. Both parts
// are joined so that they go out in one send.
void EngineManager::send(const DPLX_Command_StringRO& packet) {
    unsigned char length[4];
    target_bytes::writeU32(length, packet.length());
    connection_->send(ByteString(length, 4, packet.data(), packet.length()));
}

// Reads the framing that send() writes. A length of 0 gives an empty string, which is allowed here
// but refused by receiveResponse.
ByteString EngineManager::receive() {
    static const char* const where = "ByteString EngineManager::receive()";
    unsigned char length[4];
    int got = 0;
    connection_->receiveChunks(length, 4, &got);
    if (got != 4) fatalError(__LINE__, where, "received only %d bytes for the length", got);
    const unsigned n = target_bytes::readU32(length);
    ByteString bytes;
    connection_->receive(bytes, n);
    if (bytes.length() != n) fatalError(__LINE__, where, "Expected %d bytes; received only %d bytes", n, bytes.length());
    return bytes;
}

// The type comes from the caller and is not checked against the bytes, so it must match the
// request just sent.
DPLX_Command_StringRO EngineManager::receiveResponse(DPLX_Command_StringRO::String_Type type) {
    const ByteString bytes = receive();
    if (bytes.length() == 0)
        fatalError(__LINE__, "DPLX_Command_StringRO EngineManager::receiveResponse(DPLX_Command_StringRO::String_Type)",
                   "Null response string received");
    return DPLX_Command_StringRO(type, bytes.length(), static_cast<const unsigned char*>(bytes));
}
