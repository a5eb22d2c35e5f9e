// The byte streams that carry daemon-controller messages over a connection:
// a reader that receives exactly what the decoders ask for within a time-out
// and can record what it consumed, and a writer that sends encoded messages.
#ifndef DAEMON_BYTE_STREAM_H
#define DAEMON_BYTE_STREAM_H

#include <chrono>
#include <cstddef>
#include <vector>

#include "engine/transport/remote_connection.h"
#include "foundation/byte_string.h"

class DMNCTRLR_Message;

// Four bytes, most significant first.
ByteString DMNCTRLR_intToBytes(int value);
// 1 when fewer than 4 bytes are given.
int DMNCTRLR_bytesToInt(const ByteString& bytes, int& value);

class DMNCTRLR_ByteStreamReader {
public:
    // The largest body a message may declare, and what a message without a
    // length field may take in total.
    static constexpr unsigned kMaxBody = 64 * 1024;
    static constexpr unsigned kNoLimit = 0xFFFFFFFFu;

    // timeout: seconds for everything the reader receives, counted from
    // its construction; -1 waits without limit. The connection is not
    // owned.
    DMNCTRLR_ByteStreamReader(RemoteConnection* connection, int timeout);

    // Each returns 0 on success and non-zero on failure, leaving the output
    // untouched on failure.
    int readBytes(ByteString& out, unsigned n);
    int readInt(int& out);
    // The bytes before the first delimiter, which is consumed.
    int readDelimited(ByteString& out, const ByteString& delimiter);
    // Receives n further bytes ahead of the reads.
    int preload(unsigned n);
    int receive(unsigned n);
    // on > 0 clears the recording and starts it; 0 stops it.
    void record(int on);
    // Puts the recorded bytes from the 1-based position on back in front of
    // the pending ones; only while recording and within the recording.
    void rewind(unsigned position);

    // The bytes that the message being decoded may still consume; a read
    // beyond them fails without receiving anything.
    void setLimit(unsigned bytes) { limit_ = bytes; }
    unsigned limit() const { return limit_; }

    // The bytes recorded, and those received and not yet consumed.
    ByteString recorded() const;
    ByteString pending() const;
    unsigned pendingCount() const { return static_cast<unsigned>(pending_.size() - head_); }
    int timeout() const { return timeout_; }
    // A new time limit, counted from now.
    void setTimeout(int seconds);
    RemoteConnection* connection() const { return connection_; }

private:
    RemoteConnection* connection_;
    int recording_;
    std::vector<unsigned char> recorded_;
    std::vector<unsigned char> pending_;
    std::size_t head_;  // first unconsumed byte of pending_
    int timeout_;
    std::chrono::steady_clock::time_point deadline_;
    unsigned limit_;
};

class DMNCTRLR_ByteStreamWriter {
public:
    explicit DMNCTRLR_ByteStreamWriter(RemoteConnection* connection) : connection_(connection) {}
    // 1 when the send fails.
    int write(const DMNCTRLR_Message& message);
    int writeBytes(const ByteString& bytes);

private:
    RemoteConnection* connection_;
};

// Receives exactly n bytes, appended to into, within timeout seconds in all
// (-1: no limit). A TCP connection is polled on the calling thread; other
// connections are asked directly. 0 on success; the bytes that did arrive
// are appended either way.
int DMNCTRLR_timedReceive(RemoteConnection* connection, ByteString& into, unsigned n, int timeout);
// The same by a deadline; limited false waits without one.
int DMNCTRLR_receiveUntil(RemoteConnection* connection, ByteString& into, unsigned n, bool limited,
                          std::chrono::steady_clock::time_point deadline);

#endif
