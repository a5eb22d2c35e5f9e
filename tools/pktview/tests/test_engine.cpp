// A scripted stand-in for the engine program, started by vxrpktview in
// place of vxrengine: it connects to the -qhost= and -quiport= it is given,
// sends a registration text and then does what PKTVIEW_TEST_ENGINE says:
// "silent" stays connected and quiet, "close" closes after the first
// request, "vanish" closes at once, "null" answers the first request with
// an empty frame, "big" answers every request with a
// 70,000-byte reply, "args" writes its arguments and then, after a line
// "fds:", what its inherited descriptors above 2 refer to, and whether the
// port answers on another loopback address (127.0.0.2), to the file
// PKTVIEW_TEST_ARGS, and closes; "script" answers each request with the
// next group of the file PKTVIEW_TEST_SCRIPT (a count, then that many
// packets, each after its length) and closes when the file ends.
#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string be32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

bool readExactly(int s, std::string& into, size_t n) {
    into.assign(n, '\0');
    size_t got = 0;
    while (got < n) {
        const ssize_t r = read(s, &into[got], n - got);
        if (r <= 0) return false;
        got += size_t(r);
    }
    return true;
}

bool writeAll(int s, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t r = write(s, bytes.data() + done, bytes.size() - done);
        if (r <= 0) return false;
        done += size_t(r);
    }
    return true;
}

uint32_t word(const std::string& b, size_t at) {
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 | uint32_t(uint8_t(b[at + 2])) << 8 |
           uint32_t(uint8_t(b[at + 3]));
}

}  // namespace

// The 70,000-byte reply to a command code, as the test also builds it.
std::string bigReply(uint32_t code) {
    std::string r = be32(code) + be32(0) + be32(0) + be32(0) + be32(0) + be32(70000);
    for (size_t i = r.size(); i < 70000; ++i) r += char(i % 251);
    return r;
}

int main(int argc, char** argv) {
    std::string host, port;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "-qhost=", 7) == 0) host = argv[i] + 7;
        if (std::strncmp(argv[i], "-quiport=", 9) == 0) port = argv[i] + 9;
    }
    const char* mode = std::getenv("PKTVIEW_TEST_ENGINE");
    const std::string m = mode ? mode : "";
    if (m == "args") {
        std::string inherited;
        if (DIR* d = opendir("/proc/self/fd")) {
            while (dirent* e = readdir(d)) {
                const int fd = std::atoi(e->d_name);
                if (fd <= 2 || fd == dirfd(d)) continue;
                char target[512];
                const ssize_t n = readlink((std::string("/proc/self/fd/") + e->d_name).c_str(), target, sizeof target - 1);
                if (n > 0) inherited += std::string(target, size_t(n)) + "\n";
            }
            closedir(d);
        }
        const int probe = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in other{};
        other.sin_family = AF_INET;
        other.sin_port = htons(uint16_t(std::atoi(port.c_str())));
        other.sin_addr.s_addr = inet_addr("127.0.0.2");
        const bool answered = connect(probe, reinterpret_cast<sockaddr*>(&other), sizeof other) == 0;
        close(probe);
        std::ofstream out(std::getenv("PKTVIEW_TEST_ARGS"));
        for (int i = 0; i < argc; ++i) out << argv[i] << "\n";
        out << "fds:\n" << inherited << (answered ? "other address answers\n" : "");
    }
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(std::atoi(port.c_str())));
    a.sin_addr.s_addr = inet_addr(host.c_str());
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 2;
    const std::string registration = "test engine";
    writeAll(s, be32(uint32_t(registration.size())) + registration);
    if (m == "vanish") {
        close(s);
        return 0;
    }
    if (m == "silent") {
        sleep(120);
        return 0;
    }
    std::string script;
    if (m == "script") {
        std::ifstream in(std::getenv("PKTVIEW_TEST_SCRIPT"), std::ios::binary);
        script.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    size_t at = 0;
    std::string length, packet;
    while (readExactly(s, length, 4) && readExactly(s, packet, word(length, 0))) {
        if (m == "script") {
            if (at + 4 > script.size()) break;
            uint32_t count = word(script, at);
            at += 4;
            bool sent = true;
            while (count-- > 0 && sent && at + 4 <= script.size()) {
                const uint32_t n = word(script, at);
                sent = at + 4 + n <= script.size() && writeAll(s, script.substr(at, 4 + n));
                at += 4 + n;
            }
            if (!sent) break;
            continue;
        }
        if (m == "null") writeAll(s, be32(0));
        if (m != "big") break;
        const std::string reply = bigReply(word(packet, 0));
        if (!writeAll(s, be32(uint32_t(reply.size())) + reply)) break;
    }
    close(s);
    return 0;
}
