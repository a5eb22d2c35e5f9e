/*
 * Copies bytes in one direction, from from_ to to_, on the thread that runs work(). The initial
 * bytes go first, then each received block is sent before the next is received, so order is kept
 * and at most one block is held. The loop has no normal end: the first failed send or receive ends
 * the job, and the result tells which side it was.
 */
#include "daemon/byte_stream_relay.h"

#include <sys/socket.h>

#include <cerrno>
#include <vector>

#include "engine/transport/tcp_connection.h"
#include "foundation/std_thread.h"
#include "foundation/trace.h"

namespace {

const char* const kOrigin = "virtual int DMNCTRLR_ByteStreamRelay::work()";

}  // namespace

DMNCTRLR_ByteStreamRelay::DMNCTRLR_ByteStreamRelay(RemoteConnection* from, RemoteConnection* to,
                                                   const ByteString& initial)
    : from_(from), to_(to), initial_(initial), moved_(0) {}

int DMNCTRLR_ByteStreamRelay::sendBytes(const unsigned char* p, unsigned n) {
    unsigned sent = 0;
    if (to_->send(p, n, sent) != RemoteConnection::kOK) {
        traceCONNECTION(kOrigin, 0, "relay terminated, send failure: thread id = %dl",
                        static_cast<int>(StdThread::currentThreadId()));
        return kSendFailure;
    }
    // Counted after the send succeeds. Relaxed order is enough because the counter guards no other
    // data.
    moved_.fetch_add(n, std::memory_order_relaxed);
    return 0;
}

int DMNCTRLR_ByteStreamRelay::work() {
    // Sent before the first receive, so that they stay ahead of everything read from from_.
    if (initial_.length() > 0) {
        const int rc = sendBytes(initial_, initial_.length());
        if (rc != 0) return rc;
    }
    TcpConnection* tcp = dynamic_cast<TcpConnection*>(from_);
    std::vector<unsigned char> block(kBlock);
    for (;;) {
        unsigned got = 0;
        if (tcp != nullptr) {
            // Whatever has arrived, up to a block; the supervisor ends a
            // blocked receive by shutting the socket down.
            ssize_t n = -1;
            do {
                n = tcp->dataSocket() >= 0 ? ::recv(tcp->dataSocket(), block.data(), block.size(), 0) : -1;
            } while (n < 0 && errno == EINTR);
            // An end of stream (0) and an error (-1) both leave got at 0, which ends the relay as
            // a receive failure.
            if (n > 0) got = static_cast<unsigned>(n);
        } else {
            // Other connection types are read a byte at a time, so each byte becomes a send of its
            // own.
            char c = 0;
            if (from_->receiveByte(c) == RemoteConnection::kOK) {
                block[0] = static_cast<unsigned char>(c);
                got = 1;
            }
        }
        if (got == 0) {
            traceCONNECTION(kOrigin, 0, "relay terminated, read failure: thread id = %dl",
                            static_cast<int>(StdThread::currentThreadId()));
            return kReceiveFailure;
        }
        const int rc = sendBytes(block.data(), got);
        if (rc != 0) return rc;
    }
}

Reference<ThreadListener> DMNCTRLR_createRelay(RemoteConnection* from, RemoteConnection* to,
                                               const ByteString& initial) {
    return ThreadListener::instance(*new DMNCTRLR_ByteStreamRelay(from, to, initial));
}
