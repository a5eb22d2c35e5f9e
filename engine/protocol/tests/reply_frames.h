// The frames the reply queue holds, read back as the sender would send
// them; for tests of the real command processor and of its doubles.
#ifndef ENGINE_PROTOCOL_TESTS_REPLY_FRAMES_H
#define ENGINE_PROTOCOL_TESTS_REPLY_FRAMES_H

#include <cstdint>
#include <vector>

#include "engine/protocol/dplx_command_string.h"
#include "engine/protocol/reply_queue.h"

namespace harness {

using Bytes = std::vector<unsigned char>;

inline std::uint32_t word(const Bytes& b, size_t at) {
    return (std::uint32_t(b.at(at)) << 24) | (std::uint32_t(b.at(at + 1)) << 16) |
           (std::uint32_t(b.at(at + 2)) << 8) | std::uint32_t(b.at(at + 3));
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

}  // namespace harness

#endif
