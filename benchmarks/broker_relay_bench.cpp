// Relay throughput through the vxrbroker program against a plain loopback
// copy of the same bytes, in one run: an engine sends a block of bytes to a
// daemon, once directly and once through the daemon controller. The
// counter ratio is the relayed throughput over the direct one.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "daemon/tests/loopback_socket.h"

namespace {

// Large enough that the set-up is lost in the transfer.
constexpr std::size_t kBytes = 64 * 1024 * 1024;

std::string be(int v) {
    const unsigned u = static_cast<unsigned>(v);
    return std::string{static_cast<char>(u >> 24), static_cast<char>(u >> 16), static_cast<char>(u >> 8),
                       static_cast<char>(u)};
}
std::string pair(const std::string& n, const std::string& v) {
    return be(static_cast<int>(n.size())) + n + be(static_cast<int>(v.size())) + v;
}

std::size_t drain(int s, std::size_t n) {
    std::string buffer(65536, '\0');
    std::size_t got = 0;
    while (got < n) {
        const ssize_t k = ::recv(s, &buffer[0], buffer.size(), 0);
        if (k <= 0) break;
        got += static_cast<std::size_t>(k);
    }
    return got;
}

// Seconds to move the bytes from a new connection on port to the next
// connection the daemon socket accepts; skip bytes at the start of the
// daemon's side are not counted. Negative on failure.
double transfer(unsigned port, const ListeningSocket& daemon, const std::string& head, std::size_t skip) {
    const std::string block(kBytes, 'x');
    const auto start = std::chrono::steady_clock::now();
    const int e = connectTo(port, 200, std::chrono::milliseconds(25));
    if (e < 0) return -1;
    std::size_t received = 0;
    std::thread sink([&] {
        const int d = daemon.accept(20);
        if (d < 0) return;
        received = drain(d, skip + kBytes);
        ::close(d);
    });
    std::string all = head + block;
    std::size_t sent = 0;
    while (sent < all.size()) {
        const ssize_t k = ::send(e, all.data() + sent, all.size() - sent, MSG_NOSIGNAL);
        if (k <= 0) break;
        sent += static_cast<std::size_t>(k);
    }
    sink.join();
    ::close(e);
    if (received != skip + kBytes) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_BrokerRelay(benchmark::State& state) {
#ifndef VXR_BROKER_PROGRAM
    state.SkipWithError("no vxrbroker program");
    return;
#else
    const unsigned mainPort = freePort(), enginePort = freePort();
    const ListeningSocket daemon;
    const unsigned daemonPort = daemon.port;
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        std::string program = VXR_BROKER_PROGRAM, p = "-qport=" + std::to_string(mainPort);
        char* argv[] = {&program[0], &p[0], nullptr};
        ::execv(program.c_str(), argv);
        ::_exit(127);
    }
    const std::string id = "bench:" + std::to_string(daemonPort) + ":1:";
    const std::string body = be(1) + be(1) + be(2) + pair("-daemonId", id) + pair("-portList", std::to_string(enginePort));
    const std::string request = be(-static_cast<int>(body.size())) + body;
    const int r = connectTo(mainPort, 200, std::chrono::milliseconds(25));
    if (r < 0 || ::send(r, request.data(), request.size(), MSG_NOSIGNAL) < 0 || drain(r, 16) != 16) {
        state.SkipWithError("vxrbroker did not register the daemon");
    } else {
        const std::string registration = be(18) + "host\n4711\ntitle\n0\n";
        double direct = 0, relayed = 0;
        for (auto _ : state) {
            const double d = transfer(daemonPort, daemon, registration, registration.size());
            const double b = transfer(enginePort, daemon, registration, registration.size());
            if (d < 0 || b < 0) {
                state.SkipWithError("transfer failed");
                break;
            }
            direct += d;
            relayed += b;
        }
        if (relayed > 0) {
            state.counters["ratio"] = direct / relayed;
            state.counters["relay_MiB_per_s"] = state.iterations() * (kBytes / 1048576.0) / relayed;
        }
    }
    if (r >= 0) ::close(r);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
#endif
}
BENCHMARK(BM_BrokerRelay)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
