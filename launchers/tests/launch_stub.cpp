// Test-only stand-ins of the programs that the launchers start, one program
// that acts by the name it runs under. Each records its process id and
// arguments in $LAUNCH_STUB_LOG/<name>.<n> (n counts the starts).
//   java       a user-interface daemon: registers the -quidaemon identifier
//              completed with its own loopback port with the -qdmnctrlr
//              controller, renews it, and takes relayed engines, checking
//              that their registration text arrives unchanged.
//              $LAUNCH_STUB_JAVA: "exit" ends at once with 1, "silent" never
//              registers.
//   vxrengine  connects to -qhost/-quiport, sends a registration text and
//              waits for the daemon's "ok".
//   vxrbroker  reports $LAUNCH_STUB_REPORT (default 0, a failed start) to
//              -qconnect and ends with 1.
//   eclipse    also records its descriptors; ends with $LAUNCH_STUB_EXIT.
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "daemon/controller_client.h"

namespace {

// The length 4 is passed because the literal starts with zero bytes, where a plain C-string
// constructor would stop at once. The four bytes are the big-endian size of the text after them: 5
// + 5 + 6 + 2 = 18 = 0x12, so a change to the text needs a new prefix.
const std::string kRegistration = std::string("\0\0\0\x12", 4) + "host\n4711\ntitle\n0\n";

std::string logDir() {
    const char* d = std::getenv("LAUNCH_STUB_LOG");
    return d != nullptr ? d : "/tmp";
}

// The first free record of the name.
std::string record(const std::string& name, const std::vector<std::string>& args, const std::string& extra = "") {
    // O_EXCL makes the create fail when the number is taken, so two stubs starting together can't
    // share a record. Numbers run from 1 without gaps, which ScratchTree::records relies on, as it
    // stops at the first missing file.
    for (int n = 1;; ++n) {
        const std::string path = logDir() + "/" + name + "." + std::to_string(n);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) continue;
        // The process id is the first line, so the arguments begin at index 1 of a record; the
        // tests skip the first entry for that reason.
        std::string text = std::to_string(::getpid()) + "\n";
        for (const std::string& a : args) text += a + "\n";
        text += extra;
        ::write(fd, text.data(), text.size());
        ::close(fd);
        return path;
    }
}

void note(const std::string& file, const std::string& line) {
    std::ofstream(logDir() + "/" + file, std::ios::app) << line << "\n";
}

// The prefix includes its "=": "-quiport=" on "-quiport=8001" gives "8001". The first match wins,
// and an absent option gives an empty string.
std::string valueOf(const std::vector<std::string>& args, const std::string& prefix) {
    for (const std::string& a : args)
        if (a.compare(0, prefix.size(), prefix) == 0) return a.substr(prefix.size());
    return "";
}
std::string after(const std::vector<std::string>& args, const std::string& option) {
    // Stopping one short of the end keeps args[i + 1] in range; an option that comes last has no
    // value and gives an empty string.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == option) return args[i + 1];
    return "";
}

EncodedString utf8(const std::string& s) { return EncodedString(s.c_str(), EncodedString::kUTF8); }

// Returns fewer than n bytes when the time runs out, the peer closes or a call fails, so callers
// compare the whole result with what they expect.
std::string receive(int s, std::size_t n, int seconds) {
    std::string out;
    char buffer[256];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (out.size() < n && std::chrono::steady_clock::now() < end) {
        pollfd p{s, POLLIN, 0};
        // Waiting in slices of 100 ms lets the loop look at the deadline even when nothing
        // arrives.
        if (::poll(&p, 1, 100) != 1) continue;
        // Never asks for more than is still missing: with n = 22 and 4 bytes read, at most 18 are
        // taken.
        const ssize_t got = ::recv(s, buffer, std::min(sizeof buffer, n - out.size()), 0);
        if (got <= 0) break;
        out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
}

// Tries only the first IPv4 address found. Returns a connected socket that the caller must close,
// or -1.
int connectTo(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || found == nullptr) return -1;
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int rc = ::connect(s, found->ai_addr, found->ai_addrlen);
    ::freeaddrinfo(found);
    if (rc != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

int java(const std::vector<std::string>& args) {
    const char* mode = std::getenv("LAUNCH_STUB_JAVA");
    const std::string m = mode != nullptr ? mode : "";
    // The start is already recorded by main, so the tests still count one java run here.
    if (m == "exit") return 1;
    // Bounds the life of a stub that nobody stops.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    if (m == "silent") {
        while (std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return 0;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The zeroed port lets the system choose a free one at bind; getsockname then overwrites the
    // address with the real port. Listening comes before registering, so an engine relayed right
    // after registration finds an open port.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 4);
    socklen_t length = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
    const unsigned own = ntohs(a.sin_port);

    DMNCTRLR_DaemonId id(utf8(after(args, "-quidaemon")));
    id.setPort(own);
    id.setNumber(1);
    const DMNCTRLR_DaemonId controller(utf8(after(args, "-qdmnctrlr")));
    unsigned port = 0;
    controller.getPort(port);
    DMNCTRLR_Client client(controller.getName(), port, 5);
    const int first = client.registerDaemon(id, List<unsigned>());
    // The test cuts the 11 characters of "registered " to get the identifier, and expects the
    // engine line directly after the result. Renewals are therefore not noted.
    note("java.events", "registered " + std::string(static_cast<const char*>(id.toString())) + " " +
                            std::to_string(first));
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{listener, POLLIN, 0};
        if (::poll(&p, 1, 500) == 1) {
            const int engine = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (engine >= 0) {
                const bool same = receive(engine, kRegistration.size(), 10) == kRegistration;
                note("java.events", same ? "engine unchanged" : "engine changed");
                // Only an exact match is answered; otherwise the close alone makes the engine stub
                // end with 3. MSG_NOSIGNAL turns a vanished peer into an error instead of a fatal
                // SIGPIPE.
                if (same) ::send(engine, "ok", 2, MSG_NOSIGNAL);
                ::close(engine);
            }
            continue;
        }
        // Renewed at least once a heart-beat; a controller that is gone ends
        // the daemon.
        if (client.registerDaemon(id, List<unsigned>()) == DMNCTRLR_Client::kNoConnection) break;
    }
    return 0;
}

// In the tests -quiport is the controller's port, not the daemon's, so the "ok" proves that the
// relay works both ways. Exit codes: 2 for no connection, 3 for no "ok".
int engine(const std::vector<std::string>& args) {
    const int s = connectTo(valueOf(args, "-qhost="), valueOf(args, "-quiport="));
    if (s < 0) return 2;
    ::send(s, kRegistration.data(), kRegistration.size(), MSG_NOSIGNAL);
    const bool ok = receive(s, 2, 20) == "ok";
    ::close(s);
    return ok ? 0 : 3;
}

int broker(const std::vector<std::string>& args) {
    const int s = connectTo("127.0.0.1", valueOf(args, "-qconnect="));
    if (s < 0) return 2;
    const char* report = std::getenv("LAUNCH_STUB_REPORT");
    const unsigned v = report != nullptr ? static_cast<unsigned>(std::atoi(report)) : 0u;
    // Sent as four bytes, highest first: 2 becomes 0, 0, 0, 2.
    const char bytes[4] = {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    ::send(s, bytes, 4, MSG_NOSIGNAL);
    ::close(s);
    return 1;
}

// Where descriptors 0 to 2 lead, then every open descriptor.
std::string descriptors() {
    std::string out;
    for (int fd = 0; fd <= 2; ++fd) {
        char target[512] = {0};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        // The length comes from readlink, which adds no terminator; a descriptor that is closed
        // shows as "-".
        out += "fd" + std::to_string(fd) + "=" + (n > 0 ? std::string(target, static_cast<std::size_t>(n)) : "-") + "\n";
    }
    std::string open = "open=";
    if (DIR* d = ::opendir("/proc/self/fd")) {
        // Listing the directory opens a descriptor itself, which must be left out or it would look
        // inherited.
        const int own = ::dirfd(d);
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] == '.' || std::atoi(e->d_name) == own) continue;
            open += std::string(e->d_name) + ",";
        }
        ::closedir(d);
    }
    return out + open + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    std::string name = argv[0];
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole name is kept.
    name = name.substr(name.rfind('/') + 1);
    std::vector<std::string> args(argv + 1, argv + argc);
    if (name == "eclipse") {
        // descriptors() is evaluated before record opens its file, so the record's own descriptor
        // is not in the list.
        record(name, args, descriptors() + "argv0=" + argv[0] + "\n");
        const char* code = std::getenv("LAUNCH_STUB_EXIT");
        return code != nullptr ? std::atoi(code) : 0;
    }
    record(name, args);
    if (name == "java") return java(args);
    if (name == "vxrengine") return engine(args);
    if (name == "vxrbroker") return broker(args);
    // Other names, such as javaw, only leave a record.
    return 0;
}
