// The engine program under a scripted user interface in the PowerPC test
// machine: the request codes and layouts, the packets as the user interface
// reads them, a look at the debuggee through /proc, and a session fixture
// that starts the engine, begins the session and reads replies and change
// packets. For the guest tests, one source file each.
#ifndef ENGINE_TESTS_GUEST_SESSION_H
#define ENGINE_TESTS_GUEST_SESSION_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/tests/engine_peer.h"
#include "testing/test_support.h"

namespace guest_session {

using engine_peer::be16;
using engine_peer::bigEndian32;
using engine_peer::EngineProcess;
using engine_peer::ExceptionEntry;
using engine_peer::exceptionTable;
using engine_peer::frame;
using engine_peer::initializeRequest;
using engine_peer::request;
using engine_peer::string16;
using engine_peer::UiPeer;
using engine_peer::word;
using testing_support::readFile;
using testing_support::TempDir;

constexpr uint32_t kExecute = 2;
constexpr uint32_t kTerminatePgm = 25;
constexpr uint32_t kInitialize = 29;
constexpr uint32_t kPrepare = 30;
constexpr uint32_t kStart = 31;
constexpr uint32_t kTerminateEngine = 42;
constexpr uint32_t kAttach = 46;
constexpr uint32_t kDetach = 47;
constexpr uint32_t kProcessList = 48;
constexpr uint32_t kAttachByIndex = 49;
constexpr uint32_t kVersion = 66;
constexpr uint32_t kProgramInput = 67;
constexpr uint32_t kEntrySearch = 10;
constexpr uint32_t kHalt = 204;
constexpr uint32_t kExceptionFilter = 213;
constexpr uint32_t kProcessDetails = 219;
constexpr uint32_t kStep = 1;
constexpr uint32_t kGo = 5;
constexpr uint32_t kGoBypass = 6;
constexpr uint32_t kExceptionRun = 11;
constexpr uint32_t kPStateType = 3;
constexpr uint32_t kFCTType = 17;
constexpr uint32_t kPStateChange = 0x20000000;
constexpr uint16_t kStoppedAtEnd = 3;
const char kRunToCompletion[] = "The program has run to completion.";

inline std::string engineProgram() { return engine_peer::runTimePath(VXR_ENGINE_PROGRAM); }

// One packet as the user interface reads it.
struct Packet {
    std::string bytes;
    bool empty() const { return bytes.empty(); }
    uint32_t u32(size_t at) const { return word(bytes, at); }
    uint16_t u16(size_t at) const {
        return at + 2 <= bytes.size() ? uint16_t(uint8_t(bytes[at]) << 8 | uint8_t(bytes[at + 1])) : 0;
    }
    // The 16-bit-length string at `at`; empty for 0 or past the end.
    std::string text(uint32_t at) const {
        if (at == 0 || size_t(at) + 2 > bytes.size()) return "";
        return bytes.substr(at + 2, u16(at));
    }
    uint32_t code() const { return u32(0); }
    uint32_t returnCode() const { return u32(4); }
    uint32_t changes() const { return u32(8); }
    std::string message() const { return text(u32(12)); }
};

// The prepare request: program name, parameters, two words, no children,
// four words, then the language byte and its reserved bytes.
inline std::string prepareRequest(const std::string& name, const std::string& parameters) {
    const uint32_t nameAt = 8 + 40;
    const uint32_t parametersAt = parameters.empty() ? 0 : nameAt + 2 + uint32_t(name.size());
    std::string b = bigEndian32(nameAt) + bigEndian32(parametersAt) + bigEndian32(0) + bigEndian32(0) +
                    bigEndian32(0) + bigEndian32(0) + bigEndian32(0) + bigEndian32(0) + bigEndian32(0) +
                    std::string{2, 0} + be16(0);
    b += string16(name);
    if (!parameters.empty()) b += string16(parameters);
    return request(kPrepare, b);
}

// The execute request: the current unit (0), the kind, a skipped byte, a
// source context (empty unless given), one step.
inline std::string executeRequest(uint32_t kind, uint16_t partId = 0, uint32_t file = 0, uint32_t line = 0) {
    return request(kExecute, bigEndian32(0) + std::string{char(kind), 0} + be16(partId) + be16(1) +
                                 bigEndian32(file) + bigEndian32(line) + bigEndian32(1));
}

// The entry search request: part, name, entry id, the entry type byte.
inline std::string searchRequest(unsigned partId, const std::string& name) {
    return request(kEntrySearch, be16(partId) + bigEndian32(name.empty() ? 0 : 19) + bigEndian32(0) +
                                     std::string(1, '\0') + string16(name));
}

// One entry of the entry search reply.
struct EntryRecord {
    uint32_t id;
    std::string name;
    uint32_t partId, view, file, line;
};
inline std::vector<EntryRecord> entryRecords(const Packet& p) {
    const uint32_t n = p.u32(24);
    std::vector<uint32_t> at;
    if (n == 1) at.push_back(28);
    for (uint32_t i = 0; n >= 2 && i < n; ++i) at.push_back(p.u32(28 + 4 * i));
    std::vector<EntryRecord> out;
    for (uint32_t o : at)
        out.push_back(EntryRecord{p.u32(o), p.text(p.u32(o + 4)), p.u16(o + 16), p.u16(o + 18), p.u32(o + 20),
                                  p.u32(o + 24)});
    return out;
}

// A file's text, or "" when it cannot be read.
inline std::string procText(int pid, const char* what) {
    return readFile("/proc/" + std::to_string(pid) + "/" + what);
}

// The value of a "Name:\t..." line of /proc/<pid>/status.
inline std::string statusField(int pid, const std::string& name) {
    std::istringstream in(procText(pid, "status"));
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0) return line.substr(line.find_first_not_of(" \t", name.size() + 1));
    return "";
}

// A stop's names: the reply message and the exception message of the
// execute reply body.
inline std::string stopNames(const Packet& p) { return p.message() + " | " + p.text(p.u32(24 + 6)); }

inline bool exceptionStop(const Packet& p) { return p.u16(24 + 4) == 5 || p.u16(24 + 4) == 6; }

// Whether the process is gone or only a zombie.
inline bool ended(int pid) {
    const std::string state = statusField(pid, "State");
    return state.empty() || state[0] == 'Z' || state[0] == 'X';
}

// Waits up to `seconds` for `done`.
template <typename F>
inline bool within(int seconds, F done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}


// A session with the engine program under test over the real Linux layer.
class GuestSession : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer_.listening());
        engine_.pipeInput();
        // The debuggee's console is relayed to the engine's own.
        ASSERT_TRUE(engine_.start(engineBinary(), {"-qquiet", peer_.hostOption(), "prog"}, dir_ / "stdout",
                                  dir_ / "stderr", {"VXR_DBG_CONSOLE=remote"}));
        ASSERT_NE(peer_.acceptAndRegister(), "") << err();
    }
    void TearDown() override {
        if (!peer_.send(kTerminateEngine)) return;
        readReply(kTerminateEngine);
        peer_.closeConnection();
        EXPECT_EQ(engine_.finish(), 0) << err();
    }

    // The engine program the session starts.
    virtual std::string engineBinary() const { return engineProgram(); }
    // The reply to `code`; change packets before it are kept in changes_.
    Packet readReply(uint32_t code, int timeoutMs = 60000) {
        for (;;) {
            Packet p{peer_.readPacket(timeoutMs)};
            if (p.empty()) return p;
            if (p.code() == 0) {
                changes_.push_back(p);
                continue;
            }
            if (p.code() == code) return p;
            ADD_FAILURE() << "unexpected reply " << p.code() << " while waiting for " << code;
        }
    }
    Packet call(uint32_t code, const std::string& packet, int timeoutMs = 60000) {
        if (!peer_.sendBytes(frame(packet))) return {};
        return readReply(code, timeoutMs);
    }
    // Reads change packets until one of `type` came; false when none comes.
    bool changeOfType(uint32_t type, Packet* got = nullptr) {
        for (;;) {
            for (size_t i = 0; i < changes_.size(); ++i) {
                if (changes_[i].u32(4) != type) continue;
                if (got != nullptr) *got = changes_[i];
                changes_.erase(changes_.begin() + long(i));
                return true;
            }
            Packet p{peer_.readPacket(20000)};
            if (p.empty() || p.code() != 0) return false;
            changes_.push_back(p);
        }
    }
    void begin(uint32_t level = 308) {
        // The version reply: code, length, return code, the engine's maximum.
        ASSERT_EQ(call(kVersion, request(kVersion, bigEndian32(level))).u32(8), 0u);
        const Packet init = call(kInitialize, initializeRequest(0x40, 0, "", ""));
        ASSERT_EQ(init.returnCode(), 0u);
        exceptions_ = exceptionTable(init.bytes);
        ASSERT_TRUE(changeOfType(kFCTType));
    }
    // One execute request and its reply, shown in the test's log.
    Packet run(uint32_t kind) {
        const Packet reply = call(kExecute, executeRequest(kind));
        std::printf("execute %u: return code %u, reason %u, %s\n", kind, reply.returnCode(), reply.u16(24 + 4),
                    stopNames(reply).c_str());
        return reply;
    }
    std::string out() const { return readFile(dir_ / "stdout"); }
    std::string err() const { return readFile(dir_ / "stderr"); }

    TempDir dir_{"engine_debuggee"};
    UiPeer peer_;
    EngineProcess engine_;
    std::vector<Packet> changes_;
    std::vector<ExceptionEntry> exceptions_;
};

}  // namespace guest_session

#endif
