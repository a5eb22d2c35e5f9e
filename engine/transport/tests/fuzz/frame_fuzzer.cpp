// Random byte streams into the request receiver's frame loop, as if they came
// from the user interface. Input: one byte choosing the connection's receive
// chunk, then the stream (4-byte big-endian length words and packets). Every
// packet posted must be exactly a frame of the stream, in order, and the loop
// must stop at the first broken frame or at the end of the stream.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/transport/remote_connection.h"
#include "engine/transport/request_receiver.h"

namespace {

// The stream as a connection: a receive takes exactly what was asked, or
// fails at the end of the stream, as the TCP connection does.
class StreamConnection : public RemoteConnection {
public:
    StreamConnection(unsigned chunk, const std::uint8_t* data, std::size_t size)
        : RemoteConnection(chunk), data_(data), size_(size) {}
    int send(const void*, unsigned, unsigned& sent) override {
        sent = 0;
        return kSendFailed;
    }
    int receive(void* buffer, unsigned length, unsigned& received) override {
        received = 0;
        if (length > size_ - at_) {
            at_ = size_;
            return kReceiveFailed;
        }
        std::memcpy(buffer, data_ + at_, length);
        at_ += length;
        received = length;
        return kOK;
    }
    void close() override {}

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

class RecordingGlue : public DPLX_SessionGlue {
public:
    void openDebugSession() override { __builtin_trap(); }
    void postRequest(const void* bytes, unsigned length) override {
        packets.emplace_back(static_cast<const char*>(bytes), length);
    }
    int takeReply(void*&, unsigned&) override { __builtin_trap(); }
    void closeDebugSession(const int*) override { __builtin_trap(); }
    std::vector<std::string> packets;
};

const unsigned kChunks[] = {0, 1, 2, 3, 4, 5, 7, 64, 4096, 32767};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t* stream = data + 1;
    const std::size_t length = size - 1;

    // The frames the stream holds, and whether it ends in a broken length.
    std::vector<std::string> frames;
    bool broken = false;
    for (std::size_t at = 0; at + 4 <= length;) {
        const std::uint32_t n = std::uint32_t(stream[at]) << 24 | std::uint32_t(stream[at + 1]) << 16 |
                                std::uint32_t(stream[at + 2]) << 8 | stream[at + 3];
        at += 4;
        if (n == 0 || n > DPLX_RequestReceiver::kMaxRequestLength) {
            broken = true;
            break;
        }
        if (n > length - at) break;
        frames.emplace_back(reinterpret_cast<const char*>(stream + at), n);
        at += n;
    }

    StreamConnection connection(kChunks[data[0] % (sizeof kChunks / sizeof kChunks[0])], stream, length);
    RecordingGlue glue;
    receiveRequests(connection, glue);
    if (glue.packets != frames) __builtin_trap();
    if (connection.status().isEmpty() == broken) __builtin_trap();
    return 0;
}
