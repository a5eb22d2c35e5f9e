/*
 * Answers questions about the program's surroundings: where it is installed, who runs it and which
 * host it is on. The install directory is process-wide state behind installLock; constructing the
 * application fills it from the program's own path when it is not yet known. The other look-ups
 * ask the system on each call and report failure by a non-zero result or false.
 */
#include "daemon/common/debugger_application.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

#include "engine/transport/tcp_connection.h"
#include "foundation/byte_string.h"
#include "foundation/file_name.h"
#include "foundation/install_path.h"
#include "foundation/trace.h"

namespace {

std::mutex installLock;
bool installKnown = false;
EncodedString* installText = nullptr;  // made on first use, never destroyed

// The caller must hold installLock. InstallPath is asked once, and even an empty answer is
// remembered; setInstallDirectory can replace it later.
EncodedString& installDirectoryText() {
    if (!installKnown) {
        installText = new EncodedString();
        if (InstallPath* path = InstallPath::instance()) *installText = path->path();
        installKnown = true;
    }
    return *installText;
}

EncodedString native(const char* text) { return EncodedString(text, EncodedString::kNative); }

std::string nativeBytes(const EncodedString& text) {
    const ByteString bytes = text.convertToNative();
    return std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(bytes)), bytes.length());
}

// The ASCII capitals made small, other bytes unchanged.
EncodedString lowerAscii(const EncodedString& text) {
    // Working on bytes leaves UTF-8 text intact, since the bytes of its multi-byte characters all
    // lie outside A to Z.
    std::string bytes(static_cast<const char*>(text), text.length());
    for (char& c : bytes)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return EncodedString(bytes.c_str(), EncodedString::kUTF8);
}

// The effective user's password entry, through the reentrant call.
template <typename Use>
bool withPasswordEntry(Use use) {
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system states no limit. From 16384, doubling on each ERANGE makes
    // the eighth and last buffer 2 MiB.
    if (size <= 0) size = 16384;
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::vector<char> buffer(static_cast<std::size_t>(size));
        struct passwd entry;
        struct passwd* found = nullptr;
        const int rc = getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE) {
            size *= 2;
            continue;
        }
        if (rc != 0 || found == nullptr) return false;
        // The entry's strings lie in buffer, which ends with this round, so use must copy what it
        // needs.
        use(*found);
        return true;
    }
    return false;
}

}  // namespace

DebuggerApplication::DebuggerApplication(int argc, char** argv)
    : parameters_(DebuggerParameters::instance(argc, argv)) {
    TraceImplementation::instance(nullptr);
    EncodedString dir;
    // An install directory that is already known wins; the one worked out from the program's name
    // is just a fallback.
    if (installDirectory(dir) != 0 && installDirectoryOf(parameters_->debuggerName(), dir) == 0)
        setInstallDirectory(dir);
}

DebuggerApplication::~DebuggerApplication() = default;

int DebuggerApplication::installDirectory(EncodedString& dir) {
    std::lock_guard<std::mutex> hold(installLock);
    dir = installDirectoryText();
    return dir.length() == 0 ? 1 : 0;
}

void DebuggerApplication::setInstallDirectory(const EncodedString& dir) {
    std::lock_guard<std::mutex> hold(installLock);
    installDirectoryText() = dir;
}

// The result is the parent of the program's directory: /opt/x/bin/prog gives /opt/x, and so does
// bin/prog when run from /opt/x. A name without a directory part fails, as the search path is not
// consulted.
int DebuggerApplication::installDirectoryOf(const EncodedString& programName, EncodedString& dir) {
    FileName program(programName);
    EncodedString directory = program.directory();
    if (directory.length() == 0) return 1;
    // A relative name counts from the working directory.
    if (directory[1u] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd) == nullptr) return 1;
        directory = native(cwd) + pathSeparator() + directory;
    }
    program.change_path(directory + pathSeparator() + parentDirectory());
    program.rationalizePath();
    dir = program.directory();
    // Without its final separator, except for the root itself.
    if (dir.length() > 1 && dir[dir.length()] == '/') dir.remove(dir.length(), 1);
    return dir.length() == 0 ? 1 : 0;
}

int DebuggerApplication::loginName(EncodedString& name) {
    name = EncodedString();
    return withPasswordEntry([&](const struct passwd& entry) { name = native(entry.pw_name); }) ? 0 : 1;
}

// Unlike loginName, this leaves the output as it was on failure.
int DebuggerApplication::homeDirectory(EncodedString& dir) {
    return withPasswordEntry([&](const struct passwd& entry) { dir = native(entry.pw_dir); }) ? 0 : 1;
}

int DebuggerApplication::hostName(EncodedString& name) {
    name = EncodedString();
    char buffer[1024];
    if (gethostname(buffer, sizeof buffer) != 0) return 1;
    // gethostname need not terminate a name that it had to cut short.
    buffer[sizeof buffer - 1] = '\0';
    name = native(buffer);
    return 0;
}

// Gives the first IPv4 address in dotted form. The output is emptied before host is read, so the
// two must be different objects.
int DebuggerApplication::hostAddress(const EncodedString& host, EncodedString& address) {
    address = EncodedString();
    if (host.length() == 0) return 1;
    struct addrinfo hints;
    std::memset(&hints, 0, sizeof hints);
    // Asking for IPv4 alone is what makes the cast to sockaddr_in below valid.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    struct addrinfo* found = nullptr;
    if (getaddrinfo(nativeBytes(host).c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return 1;
    char text[INET_ADDRSTRLEN];
    const struct sockaddr_in* in = reinterpret_cast<const struct sockaddr_in*>(found->ai_addr);
    const bool ok = inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr;
    freeaddrinfo(found);
    if (!ok) return 1;
    address = native(text);
    return 0;
}

// The cheap text comparisons come first and the resolver is asked last. The given host is never
// resolved itself: another alias of this machine gives false, as does a failed look-up.
bool DebuggerApplication::isThisHost(const EncodedString& host) {
    const EncodedString h = lowerAscii(host);
    if (h == lowerAscii(native(TcpConnection::kLoopbackHost)) || h == native("127.0.0.1")) return true;
    EncodedString name;
    if (hostName(name) != 0) return false;
    if (h == lowerAscii(name)) return true;
    EncodedString address;
    return hostAddress(name, address) == 0 && h == address;
}

// Drops the double quotes inside the argument, then puts one pair around the whole if it holds a
// space: a "b c" becomes "a b c". The text is built aside, so out and in may be the same object.
void DebuggerApplication::quoteArgument(EncodedString& out, const EncodedString& in) {
    std::string text;
    bool blank = false;
    for (unsigned i = 1; i <= in.length(); ++i) {
        const char c = in[i];
        if (c == '"') continue;
        if (c == ' ') blank = true;
        text += c;
    }
    if (blank) text = "\"" + text + "\"";
    out = EncodedString(text.c_str(), EncodedString::kUTF8);
}

// This and the three accessors below build their text on the first call, which the language makes
// safe between threads, and then return the same object.
const EncodedString& DebuggerApplication::pathSeparator() {
    static const EncodedString text("/", EncodedString::kUTF8);
    return text;
}

const EncodedString& DebuggerApplication::listSeparator() {
    static const EncodedString text(":", EncodedString::kUTF8);
    return text;
}

const EncodedString& DebuggerApplication::parentDirectory() {
    static const EncodedString text("..", EncodedString::kUTF8);
    return text;
}

const EncodedString& DebuggerApplication::currentDirectory() {
    static const EncodedString text(".", EncodedString::kUTF8);
    return text;
}
