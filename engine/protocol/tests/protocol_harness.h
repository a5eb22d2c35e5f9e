// Test harness of the protocol core: a session with its command processor,
// requests built from words, and the frames the processor queued.
#ifndef ENGINE_PROTOCOL_TESTS_PROTOCOL_HARNESS_H
#define ENGINE_PROTOCOL_TESTS_PROTOCOL_HARNESS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/protocol/command_processor.h"
#include "engine/protocol/dplx_command_string.h"
#include "engine/protocol/protocol_level.h"
#include "engine/protocol/reply_queue.h"
#include "engine/protocol/tests/reply_frames.h"
#include "engine/session/dplx_session.h"
#include "protocol_doubles.h"

namespace harness {

// The most significant byte goes first, the order word() reads back; the cast keeps the low 8 bits
// of each shift, so 66 is appended as 00 00 00 42 in hex.
inline void put32(Bytes& b, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<unsigned char>(v >> shift));
}

inline Bytes words(const std::vector<std::uint32_t>& w) {
    Bytes b;
    for (std::uint32_t v : w) put32(b, v);
    return b;
}

// An empty request is passed as a null pointer with length 0, since data() of an empty vector is
// not a pointer to rely on.
inline std::unique_ptr<DPLX_Command_String> request(const Bytes& bytes) {
    return std::unique_ptr<DPLX_Command_String>(new DPLX_Command_String(
        DPLX_Command_StringRO::REQUEST, static_cast<unsigned>(bytes.size()), bytes.empty() ? nullptr : bytes.data()));
}

// A session and its processor.
struct Engine {
    DPLX_Session session;
    Command_Processor processor;

    // The level and the doubles are shared by the whole process, so a test keeps one Engine alive
    // at a time; a second would redirect the doubles to itself, and its destructor would clear
    // their processor.
    explicit Engine(unsigned level = kProtocolLevelUnset) : processor(session, nullptr) {
        protocolLevel = level;
        doubles::processor = &processor;
        doubles::sessionStates.clear();
        // Discards frames that an earlier test left in the shared queue, which would otherwise
        // come back from the first send().
        takeFrames();
    }
    ~Engine() { doubles::processor = nullptr; }
    std::vector<Bytes> send(const Bytes& bytes) {
        std::unique_ptr<DPLX_Command_String> r = request(bytes);
        processor.processCommand(*r);
        return takeFrames();
    }
};

}  // namespace harness

#endif
