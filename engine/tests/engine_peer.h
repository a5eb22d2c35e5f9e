// A scripted user interface for the engine program: starts the engine as a
// child process, listens for it on loopback and speaks framed requests.
// Plain POSIX code, no test framework, so that tests, benchmarks and the
// demonstration client share it.
#ifndef ENGINE_TESTS_ENGINE_PEER_H
#define ENGINE_TESTS_ENGINE_PEER_H

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "engine/transport/tests/loopback_peer.h"

namespace engine_peer {

using loopback::bigEndian32;

inline uint32_t word(const std::string& bytes, size_t at) {
    if (at + 4 > bytes.size()) return 0;
    return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
           uint32_t(uint8_t(bytes[at + 2])) << 8 | uint32_t(uint8_t(bytes[at + 3]));
}

// Whether this runs inside the PowerPC test machine, where the programs run
// natively and there is no build tree.
inline bool inGuest() {
    const char* build = std::getenv("VXR_TEST_BUILD");
    return build != nullptr && std::string(build) == "guest";
}

// The path of a program built at `built` (<tree>/bin/<name>) as this run
// sees it: in the test machine its tree lies in the data directory beside
// this test program's bin directory (<self>/../data/<tree>/bin/<name>).
inline std::string runTimePath(const std::string& built) {
    if (!inGuest()) return built;
    size_t from = built.size();
    for (int slashes = 0; slashes < 3 && from != std::string::npos && from > 0; ++slashes)
        from = built.rfind('/', from - 1);
    const std::string tail = from == std::string::npos ? "/" + built : built.substr(from);
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string dir = n > 0 ? std::string(self, size_t(n)) : std::string("/opt/vxr-tests/bin/x");
    dir.erase(dir.rfind('/'));
    return dir + "/../data" + tail;
}

// The emulator words for the engine program: none in the test machine.
inline std::string runTimeEmulator(const std::string& emulator) { return inGuest() ? "" : emulator; }

// One request packet: code, length (of the packet), body.
inline std::string request(uint32_t code, const std::string& body = "") {
    return bigEndian32(code) + bigEndian32(uint32_t(8 + body.size())) + body;
}

inline std::string be16(unsigned v) { return std::string{char(v >> 8), char(v)}; }
// A string with its 16-bit length before it.
inline std::string string16(const std::string& text) { return be16(unsigned(text.size())) + text; }

// The initialisation request: encoding, platform, language, then the five
// unaligned offset words (code page, locale, prefix, arguments, search path).
inline std::string initializeRequest(unsigned encoding, unsigned language, const std::string& prefix,
                                     const std::string& searchPath) {
    std::string body;
    body += char(encoding);
    body += std::string(3, '\0');
    body += be16(2);
    body += char(language);
    const uint32_t fixed = 35;
    const uint32_t prefixAt = prefix.empty() ? 0 : fixed;
    const uint32_t pathAt = searchPath.empty() ? 0 : uint32_t(fixed + (prefix.empty() ? 0 : 2 + prefix.size()));
    body += bigEndian32(0) + bigEndian32(0) + bigEndian32(prefixAt) + bigEndian32(0) + bigEndian32(pathAt);
    if (!prefix.empty()) body += string16(prefix);
    if (!searchPath.empty()) body += string16(searchPath);
    return request(29, body);
}

// One exception of the initialisation reply: its stop word and its name.
struct ExceptionEntry {
    uint32_t stops;
    std::string name;
};

// The exception table of an initialisation reply, read by its count (at 60)
// and offset (at 84) words; it ends where an entry or its name would run past
// the packet.
inline std::vector<ExceptionEntry> exceptionTable(const std::string& reply) {
    std::vector<ExceptionEntry> out;
    const uint32_t count = word(reply, 60);
    const size_t table = word(reply, 84);
    for (uint32_t i = 0; i < count; ++i) {
        const size_t entry = table + 8 * size_t(i);
        if (entry + 8 > reply.size()) break;
        const size_t at = word(reply, entry + 4);
        if (at + 2 > reply.size()) break;
        const size_t n = size_t(uint8_t(reply[at])) << 8 | uint8_t(reply[at + 1]);
        if (at + 2 + n > reply.size()) break;
        out.push_back({word(reply, entry), reply.substr(at + 2, n)});
    }
    return out;
}

// A packet as it travels: its length, then the packet.
inline std::string frame(const std::string& packet) { return bigEndian32(uint32_t(packet.size())) + packet; }

// The engine program running as a child process.
class EngineProcess {
public:
    // Starts `program` (after the words of `emulator`, blank-separated) with
    // these arguments; standard output and error go to the given files. The
    // VXR_DBG_ settings of this environment are removed, then `settings`
    // ("NAME=value") are added.
    bool start(const std::string& program, const std::vector<std::string>& args, const std::string& outFile,
               const std::string& errFile, const std::vector<std::string>& settings = {},
               const std::string& emulator = "") {
        std::vector<std::string> words;
        std::istringstream in(emulator);
        for (std::string w; in >> w;) words.push_back(w);
        words.push_back(program);
        words.insert(words.end(), args.begin(), args.end());
        int inputPipe[2] = {-1, -1};
        if (pipeInput_ && pipe(inputPipe) != 0) return false;
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            if (!freopen(outFile.c_str(), "w", stdout) || !freopen(errFile.c_str(), "w", stderr)) _exit(125);
            if (pipeInput_) {
                close(inputPipe[1]);
                if (dup2(inputPipe[0], 0) < 0) _exit(125);
                close(inputPipe[0]);
            }
            for (const char* name : {"VXR_DBG_ADDR", "VXR_DBG_PORT", "VXR_DBG_TRACE", "VXR_DBG_QUENDUMP",
                                     "VXR_DBG_OLD_USER_INTERFACE", "VXR_DBG_CONSOLE", "VXR_CWD_"})
                unsetenv(name);
            for (const std::string& s : settings) {
                const size_t eq = s.find('=');
                setenv(s.substr(0, eq).c_str(), eq == std::string::npos ? "" : s.c_str() + eq + 1, 1);
            }
            std::vector<char*> argv;
            for (std::string& w : words) argv.push_back(&w[0]);
            argv.push_back(nullptr);
            execvp(argv[0], argv.data());
            _exit(126);
        }
        if (pipeInput_) {
            close(inputPipe[0]);
            input_ = inputPipe[1];
        }
        return true;
    }

    // Before start(): the program's standard input becomes a pipe whose
    // write end input() gives.
    void pipeInput() { pipeInput_ = true; }
    int input() const { return input_; }

    // The exit code; -1 when the program did not exit normally.
    int finish() {
        if (pid_ <= 0) return -1;
        int status = 0;
        const pid_t got = waitpid(pid_, &status, 0);
        pid_ = -1;
        if (got <= 0) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Ends a program that is still running (a failed test must not leave it).
    ~EngineProcess() {
        if (input_ >= 0) close(input_);
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    int pid() const { return pid_; }

private:
    int pid_ = -1;
    bool pipeInput_ = false;
    int input_ = -1;
};

// The user interface end: listens on 127.0.0.1, accepts the engine, reads
// its registration text, then exchanges frames with it.
class UiPeer {
public:
    UiPeer() : listener_(loopback::listener()) {
        if (listener_ >= 0) port_ = loopback::portOf(listener_);
    }
    ~UiPeer() {
        closeConnection();
        if (listener_ >= 0) close(listener_);
    }
    UiPeer(const UiPeer&) = delete;
    UiPeer& operator=(const UiPeer&) = delete;

    bool listening() const { return listener_ >= 0; }
    unsigned short port() const { return port_; }
    std::string hostOption() const { return "-qhost=127.0.0.1:" + std::to_string(port_); }

    // Accepts the engine; false when it does not come within the limit.
    bool accept(int timeoutMs = 30000) {
        pollfd p{listener_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return false;
        connection_ = ::accept(listener_, nullptr, nullptr);
        return connection_ >= 0;
    }
    // The registration text that follows its 4-byte count; empty on failure.
    std::string readRegistration() {
        const std::string count = loopback::readExactly(connection_, 4);
        if (count.size() != 4) return "";
        return loopback::readExactly(connection_, word(count, 0));
    }
    std::string acceptAndRegister() { return accept() ? readRegistration() : ""; }

    bool sendBytes(const std::string& bytes) { return loopback::writeAll(connection_, bytes); }
    bool send(uint32_t code, const std::string& body = "") { return sendBytes(frame(request(code, body))); }
    // One reply packet (without its frame length); empty when the stream
    // ends or nothing comes within the limit.
    std::string readPacket(int timeoutMs = 20000) {
        const std::string length = loopback::readExactly(connection_, 4, timeoutMs);
        if (length.size() != 4) return "";
        return loopback::readExactly(connection_, word(length, 0), timeoutMs);
    }
    std::string call(uint32_t code, const std::string& body = "") {
        return send(code, body) ? readPacket() : "";
    }
    bool closedByEngine(int timeoutMs = 20000) { return loopback::closedByPeer(connection_, timeoutMs); }

    int connection() const { return connection_; }
    void adopt(int connection) {
        closeConnection();
        connection_ = connection;
    }
    void closeConnection() {
        if (connection_ >= 0) close(connection_);
        connection_ = -1;
    }
    void closeListener() {
        if (listener_ >= 0) close(listener_);
        listener_ = -1;
    }

private:
    int listener_ = -1;
    unsigned short port_ = 0;
    int connection_ = -1;
};

}  // namespace engine_peer

#endif
