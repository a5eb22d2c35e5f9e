// DMNCTRLR_ByteStreamRelay: the job that copies one connection's bytes to
// another until either side fails; two of them join an engine with a
// user-interface daemon.
#ifndef DAEMON_BYTE_STREAM_RELAY_H
#define DAEMON_BYTE_STREAM_RELAY_H

#include <atomic>

#include "daemon/common/worker_thread.h"
#include "engine/transport/remote_connection.h"
#include "foundation/byte_string.h"

class DMNCTRLR_ByteStreamRelay : public Runnable {
public:
    static constexpr int kSendFailure = 1;
    static constexpr int kReceiveFailure = 2;
    // Bytes moved per receive and send at most.
    static constexpr unsigned kBlock = 64 * 1024;

    // Neither connection is owned; the initial bytes go to `to` first.
    DMNCTRLR_ByteStreamRelay(RemoteConnection* from, RemoteConnection* to, const ByteString& initial);

    // 1 after a send failure, 2 after a receive failure.
    int work() override;

    // Bytes delivered to `to` so far, the initial ones included.
    unsigned long moved() const { return moved_.load(std::memory_order_relaxed); }

private:
    int sendBytes(const unsigned char* p, unsigned n);

    RemoteConnection* from_;
    RemoteConnection* to_;
    ByteString initial_;
    std::atomic<unsigned long> moved_;  // wraps beyond 4 GiB on 32-bit hosts
};

// A relay wrapped in its listener; the thread is not started.
Reference<ThreadListener> DMNCTRLR_createRelay(RemoteConnection* from, RemoteConnection* to,
                                               const ByteString& initial);

#endif
