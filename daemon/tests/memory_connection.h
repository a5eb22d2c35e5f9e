// A connection over bytes in memory: receives take exactly what is asked for
// or fail at the end of the input, as the TCP connection does; sends are
// collected.
#ifndef DAEMON_TESTS_MEMORY_CONNECTION_H
#define DAEMON_TESTS_MEMORY_CONNECTION_H

#include <cstring>
#include <string>

#include "engine/transport/remote_connection.h"

class MemoryConnection : public RemoteConnection {
public:
    explicit MemoryConnection(std::string input = std::string()) : RemoteConnection(4096), input_(std::move(input)) {}
    int send(const void* buffer, unsigned length, unsigned& sent) override {
        output_.append(static_cast<const char*>(buffer), length);
        sent = length;
        return kOK;
    }
    int receive(void* buffer, unsigned length, unsigned& received) override {
        ++receives_;
        const std::size_t left = input_.size() - at_;
        received = static_cast<unsigned>(length < left ? length : left);
        if (received > 0) std::memcpy(buffer, input_.data() + at_, received);
        at_ += received;
        return received == length ? kOK : kReceiveFailed;
    }
    void close() override {}

    const std::string& output() const { return output_; }
    std::size_t consumed() const { return at_; }
    int receives() const { return receives_; }

private:
    std::string input_;
    std::size_t at_ = 0;
    std::string output_;
    int receives_ = 0;
};

#endif
