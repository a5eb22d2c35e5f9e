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
#include "engine/session/dplx_session.h"
#include "protocol_doubles.h"

namespace harness {

using Bytes = std::vector<unsigned char>;

inline void put32(Bytes& b, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<unsigned char>(v >> shift));
}

inline Bytes words(const std::vector<std::uint32_t>& w) {
    Bytes b;
    for (std::uint32_t v : w) put32(b, v);
    return b;
}

inline std::uint32_t word(const Bytes& b, size_t at) {
    return (std::uint32_t(b.at(at)) << 24) | (std::uint32_t(b.at(at + 1)) << 16) |
           (std::uint32_t(b.at(at + 2)) << 8) | std::uint32_t(b.at(at + 3));
}

inline std::unique_ptr<DPLX_Command_String> request(const Bytes& bytes) {
    return std::unique_ptr<DPLX_Command_String>(new DPLX_Command_String(
        DPLX_Command_StringRO::REQUEST, static_cast<unsigned>(bytes.size()), bytes.empty() ? nullptr : bytes.data()));
}

// The frames queued since the last call, taken as one block; a marker frame
// appended last keeps take() from waiting when nothing was queued.
inline std::vector<Bytes> takeFrames() {
    static const unsigned char mark[] = {'M', 'A', 'R', 'K'};
    DPLX_Command_String marker(DPLX_Command_StringRO::REPLY, sizeof mark, mark);
    DPLX_ReplyQueue* queue = DPLX_ReplyQueue::instance();
    queue->appendAndPost(marker);
    const ByteString* block = queue->take();
    std::vector<Bytes> frames;
    if (block == nullptr) return frames;
    const unsigned char* p = *block;
    const Bytes all(p, p + block->length());
    for (size_t at = 0; at + 4 <= all.size();) {
        const size_t n = word(all, at);
        frames.emplace_back(all.begin() + at + 4, all.begin() + at + 4 + n);
        at += 4 + n;
    }
    if (!frames.empty() && frames.back() == Bytes(mark, mark + 4)) frames.pop_back();
    return frames;
}

// A session and its processor.
struct Engine {
    DPLX_Session session;
    Command_Processor processor;

    explicit Engine(unsigned level = kProtocolLevelUnset) : processor(session, nullptr) {
        protocolLevel = level;
        doubles::processor = &processor;
        doubles::sessionStates.clear();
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
