// Round trips of the status request over loopback: the engine program,
// driven by a scripted user interface, against the floor of a plain echo
// child that answers the same frames with frames of the status reply's
// size, in one run. The engine's time per request over the echo's is the
// counter ratio_to_echo.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tests/engine_peer.h"

#ifndef VXR_ENGINE_PROGRAM
#error "VXR_ENGINE_PROGRAM names the engine program under test"
#endif

namespace {

using engine_peer::bigEndian32;
using engine_peer::word;

constexpr uint32_t kVersion = 66;
constexpr uint32_t kTerminateEngine = 42;
constexpr uint32_t kGetStatusInfo = 228;
// Reply header, then the kind, the newline count and the text offset.
constexpr size_t kStatusReplyLength = 34;
constexpr int kStatusKind = 1;
constexpr int kStartSeconds = 30;
constexpr int kEndSeconds = 20;

const std::string& statusBody() {
    static const std::string body = std::string(1, char(kStatusKind >> 8)) + char(kStatusKind & 0xFF);
    return body;
}

bool failed = false;
double echoMeanMicros = 0;
double engineMeanMicros = 0;

void stop(benchmark::State& state, const std::string& why) {
    static std::string message;  // the reporter reads it after the call
    message = why;
    state.SkipWithError(message.c_str());
}
void fail(benchmark::State& state, const std::string& why) {
    failed = true;
    stop(state, why);
}
constexpr const char* kNoLoopback = "no loopback listener";

// Waits for a child to end, without reaping it; false when it has not
// ended within the limit.
bool endsWithin(pid_t pid, int seconds) {
    for (int i = 0;; ++i) {
        siginfo_t info{};
        if (waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return errno == ECHILD;
        if (info.si_pid == pid) return true;
        if (i >= seconds * 100) return false;
        usleep(10000);
    }
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Sends one status request frame and reads one packet per iteration; every
// packet must equal `expected`. Sets the latency counters and returns the
// mean round trip in microseconds (0 when none completed).
double roundTrips(benchmark::State& state, engine_peer::UiPeer& peer, const std::string& expected) {
    const std::string out = engine_peer::frame(engine_peer::request(kGetStatusInfo, statusBody()));
    std::vector<double> micros;
    if (state.max_iterations < (1u << 22)) micros.reserve(size_t(state.max_iterations));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (!peer.sendBytes(out)) {
            fail(state, "the request could not be sent");
            break;
        }
        const std::string reply = peer.readPacket();
        const auto end = std::chrono::steady_clock::now();
        if (reply != expected) {
            fail(state, "unexpected reply of " + std::to_string(reply.size()) + " bytes");
            break;
        }
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    state.SetItemsProcessed(state.iterations());
    if (micros.empty()) return 0;
    double sum = 0;
    for (double m : micros) sum += m;
    std::sort(micros.begin(), micros.end());
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    return sum / double(micros.size());
}

// The echo floor: a child process that connects to the user interface end
// like the engine (TCP_NODELAY), reads the length word and the packet with
// blocking receives and sends back one frame holding the reply packet.
class EchoPeer {
public:
    EchoPeer() = default;
    EchoPeer(const EchoPeer&) = delete;
    EchoPeer& operator=(const EchoPeer&) = delete;
    ~EchoPeer() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool start(const std::string& reply, std::string& why) {
        if (!peer_.listening()) {
            why = kNoLoopback;
            return false;
        }
        reply_ = reply;
        pid_ = fork();
        if (pid_ < 0) {
            why = "fork failed";
            return false;
        }
        if (pid_ == 0) _exit(serve(peer_.port(), engine_peer::frame(reply)));
        if (!peer_.accept()) {
            why = "the echo child did not connect";
            return false;
        }
        // The engine, started later, must not hold this connection open.
        peer_.closeListener();
        fcntl(peer_.connection(), F_SETFD, FD_CLOEXEC);
        return true;
    }

    engine_peer::UiPeer& peer() { return peer_; }
    const std::string& reply() const { return reply_; }

    // Closes the connection; the child's exit code (0 at the end of the
    // stream), -1 when it did not end normally.
    int end() {
        peer_.closeConnection();
        if (pid_ <= 0) return -1;
        if (!endsWithin(pid_, kEndSeconds)) kill(pid_, SIGKILL);
        int status = 0;
        const pid_t got = waitpid(pid_, &status, 0);
        pid_ = -1;
        return got > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    static bool receiveAll(int s, char* into, size_t n) {
        size_t done = 0;
        while (done < n) {
            const ssize_t got = ::recv(s, into + done, n - done, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            done += size_t(got);
        }
        return true;
    }

    // The child's loop; returns its exit code.
    static int serve(unsigned short port, const std::string& frame) {
        // Inherited descriptors (the engine's connection among them) must
        // not outlive the parent's close of them.
        if (close_range(3, ~0u, 0) != 0) {
            const long top = sysconf(_SC_OPEN_MAX);
            for (long fd = 3; fd < top; ++fd) close(int(fd));
        }
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        const sockaddr_in peer = loopback::address("127.0.0.1", port);
        if (s < 0 || connect(s, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) != 0) return 3;
        const int on = 1;
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::string packet;
        for (;;) {
            char length[4];
            if (!receiveAll(s, length, sizeof length)) return 0;
            const uint32_t n = word(std::string(length, sizeof length), 0);
            if (n == 0 || n > 65536) return 4;
            packet.resize(n);
            if (!receiveAll(s, &packet[0], n)) return 5;
            if (!loopback::writeAll(s, frame)) return 6;
        }
    }

    engine_peer::UiPeer peer_;
    pid_t pid_ = -1;
    std::string reply_;
};

// The engine program, started once per run, with a scripted user interface
// connected to it.
class EngineUnderTest {
public:
    EngineUnderTest() = default;
    EngineUnderTest(const EngineUnderTest&) = delete;
    EngineUnderTest& operator=(const EngineUnderTest&) = delete;
    ~EngineUnderTest() { removeFiles(); }

    bool start(std::string& why) {
        if (!peer_.listening()) {
            why = kNoLoopback;
            return false;
        }
        const char* base = std::getenv("TMPDIR");
        std::string templ = std::string(base != nullptr && *base ? base : "/tmp") + "/engine_loopback_bench.XXXXXX";
        if (mkdtemp(&templ[0]) == nullptr) {
            why = "no scratch directory";
            return false;
        }
        dir_ = templ;
        if (!process_.start(VXR_ENGINE_PROGRAM, {"-qquiet", peer_.hostOption(), "prog"}, dir_ + "/stdout",
                            dir_ + "/stderr")) {
            why = "the engine program could not be started";
            return false;
        }
        bool accepted = false;
        for (int i = 0; i < kStartSeconds * 10 && !accepted; ++i) {
            accepted = peer_.accept(100);
            if (!accepted && endsWithin(process_.pid(), 0)) break;
        }
        if (!accepted || peer_.readRegistration().empty()) {
            why = "the engine did not connect and register" + output();
            return false;
        }
        const std::string version = peer_.call(kVersion, bigEndian32(308));
        if (word(version, 0) != kVersion) {
            why = "no version reply" + output();
            return false;
        }
        reply_ = peer_.call(kGetStatusInfo, statusBody());
        if (reply_.size() != kStatusReplyLength || word(reply_, 0) != kGetStatusInfo || word(reply_, 4) != 0 ||
            (uint8_t(reply_[24]) << 8 | uint8_t(reply_[25])) != kStatusKind) {
            why = "unexpected status reply of " + std::to_string(reply_.size()) + " bytes" + output();
            return false;
        }
        return true;
    }

    engine_peer::UiPeer& peer() { return peer_; }
    const std::string& reply() const { return reply_; }

    // Sends the terminate request, checks its reply, closes the connection
    // and waits for the engine; false with the reason unless it exits with 0.
    bool end(std::string& why) {
        const std::string reply = peer_.call(kTerminateEngine);
        peer_.closeConnection();
        if (!endsWithin(process_.pid(), kEndSeconds)) kill(process_.pid(), SIGKILL);
        const int code = process_.finish();
        if (word(reply, 0) != kTerminateEngine || word(reply, 4) != 0) {
            why = "no terminate reply" + output();
            return false;
        }
        if (code != 0) {
            why = "the engine ended with " + std::to_string(code) + output();
            return false;
        }
        return true;
    }

private:
    std::string output() const {
        return "\n-- engine stdout:\n" + readFile(dir_ + "/stdout") + "-- engine stderr:\n" + readFile(dir_ + "/stderr");
    }
    void removeFiles() {
        if (dir_.empty()) return;
        std::remove((dir_ + "/stdout").c_str());
        std::remove((dir_ + "/stderr").c_str());
        rmdir(dir_.c_str());
        dir_.clear();
    }

    engine_peer::UiPeer peer_;
    engine_peer::EngineProcess process_;
    std::string dir_;
    std::string reply_;
};

std::unique_ptr<EngineUnderTest> engine;
bool engineTried = false;

std::unique_ptr<EchoPeer> echo;
bool echoTried = false;

// What the echo sends back: a status reply of the engine's size (checked
// against the engine's own reply when it starts).
std::string statusReply() {
    std::string reply = bigEndian32(kGetStatusInfo) + std::string(kStatusReplyLength - 4, '\0');
    reply[24] = char(kStatusKind >> 8);
    reply[25] = char(kStatusKind & 0xFF);
    return reply;
}

void BM_StatusRoundTripEcho(benchmark::State& state) {
    if (!echoTried) {
        echoTried = true;
        std::string why;
        echo = std::make_unique<EchoPeer>();
        if (!echo->start(statusReply(), why)) {
            echo.reset();
            fail(state, why);
            return;
        }
    }
    if (!echo) {
        stop(state, "the echo child is not running");
        return;
    }
    echoMeanMicros = roundTrips(state, echo->peer(), echo->reply());
}

void BM_StatusRoundTripEngine(benchmark::State& state) {
    if (!engineTried) {
        engineTried = true;
        std::string why;
        engine = std::make_unique<EngineUnderTest>();
        if (!engine->start(why)) {
            engine.reset();
            fail(state, why);
            return;
        }
    }
    if (!engine) {
        stop(state, "the engine is not running");
        return;
    }
    engineMeanMicros = roundTrips(state, engine->peer(), engine->reply());
    if (engineMeanMicros > 0 && echoMeanMicros > 0) state.counters["ratio_to_echo"] = engineMeanMicros / echoMeanMicros;
}

}  // namespace

// The echo is measured first, so that the engine's run can give the ratio.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RegisterBenchmark("BM_StatusRoundTripEcho", BM_StatusRoundTripEcho)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_StatusRoundTripEngine", BM_StatusRoundTripEngine)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    if (echo) {
        const int code = echo->end();
        if (code != 0) {
            std::cerr << "the echo child ended with " << code << "\n";
            failed = true;
        }
    }
    if (engine) {
        std::string why;
        if (!engine->end(why)) {
            std::cerr << why << "\n";
            failed = true;
        }
    }
    if (engineMeanMicros > 0 && echoMeanMicros > 0) {
        std::fprintf(stderr, "status round trip: engine %.2f us, echo %.2f us, ratio engine/echo %.2f\n",
                     engineMeanMicros, echoMeanMicros, engineMeanMicros / echoMeanMicros);
    } else if (engineMeanMicros > 0) {
        std::fprintf(stderr, "status round trip: engine %.2f us\n", engineMeanMicros);
    } else if (engineTried) {
        std::cerr << "no status round trip figure of the engine\n";
        failed = true;
    }
    return failed ? 1 : 0;
}
