/*
 * Moves message bytes between a connection and the decoders. The reader serves its reads from
 * pending_ and receives just the shortfall, with one deadline shared by all receives until
 * setTimeout starts a new one. Consumed bytes advance head_, use up limit_ and, while recording,
 * are copied to recorded_, from which rewind can put them back. The writer encodes a message and
 * passes its bytes to the connection in one send.
 */
#include "daemon/byte_stream.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "daemon/controller_message.h"
#include "engine/transport/tcp_connection.h"

// Shifting an unsigned copy keeps negative values well defined: 300 gives 00 00 01 2C and -2 gives
// FF FF FF FE.
ByteString DMNCTRLR_intToBytes(int value) {
    const unsigned v = static_cast<unsigned>(value);
    const unsigned char b[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    return ByteString(b, 4);
}

int DMNCTRLR_bytesToInt(const ByteString& bytes, int& value) {
    if (bytes.length() < 4) return 1;
    const unsigned char* p = bytes;
    value = static_cast<int>((static_cast<unsigned>(p[0]) << 24) | (static_cast<unsigned>(p[1]) << 16) |
                             (static_cast<unsigned>(p[2]) << 8) | static_cast<unsigned>(p[3]));
    return 0;
}

namespace {

void append(ByteString& to, const unsigned char* p, unsigned n) {
    if (n == 0) return;
    to = to + ByteString(p, n);
}

}  // namespace

// A timeout of 0 makes the deadline now, so just the bytes that have already arrived are taken; a
// negative one turns the limit off and its deadline is ignored.
int DMNCTRLR_timedReceive(RemoteConnection* connection, ByteString& into, unsigned n, int timeout) {
    return DMNCTRLR_receiveUntil(connection, into, n, timeout >= 0,
                                 std::chrono::steady_clock::now() + std::chrono::seconds(timeout < 0 ? 0 : timeout));
}

int DMNCTRLR_receiveUntil(RemoteConnection* connection, ByteString& into, unsigned n, bool limited,
                          std::chrono::steady_clock::time_point deadline) {
    // Asking for nothing succeeds before the connection is looked at, even when it is null.
    if (n == 0) return 0;
    if (connection == nullptr) return 1;
    TcpConnection* tcp = dynamic_cast<TcpConnection*>(connection);
    if (tcp == nullptr) {
        std::vector<unsigned char> buffer(n);
        unsigned received = 0;
        const int rc = connection->receive(buffer.data(), n, received);
        // The reported count is capped at n, the size of the buffer, so that append cannot read
        // past its end.
        append(into, buffer.data(), received > n ? n : received);
        return rc == RemoteConnection::kOK && received == n ? 0 : 1;
    }
    const int fd = tcp->dataSocket();
    if (fd < 0) return 1;
    using Clock = std::chrono::steady_clock;
    std::vector<unsigned char> buffer(n);
    unsigned done = 0;
    int rc = 0;
    while (done < n) {
        int wait = -1;
        // Past the deadline only what has arrived already is taken.
        bool last = false;
        if (limited) {
            // Cut to whole milliseconds: with 0.6 ms left this is 0, which makes the round the
            // last one and the poll immediate.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            last = left <= 0;
            wait = last ? 0 : static_cast<int>(left);
        }
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, wait);
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) {
            rc = 1;
            break;
        }
        if (ready == 0) {
            if (!last) continue;  // the deadline is checked above
            rc = 1;
            break;
        }
        // A socket can be reported readable and still have nothing to give; a blocking receive
        // would then sleep past the deadline, whereas this one fails with EAGAIN and goes back to
        // the poll.
        const ssize_t got = ::recv(fd, buffer.data() + done, n - done, MSG_DONTWAIT);
        if (got > 0) {
            done += static_cast<unsigned>(got);
            continue;
        }
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        rc = 1;  // end of stream or a broken connection
        break;
    }
    append(into, buffer.data(), done);
    return rc;
}

DMNCTRLR_ByteStreamReader::DMNCTRLR_ByteStreamReader(RemoteConnection* connection, int timeout)
    : connection_(connection), recording_(0), head_(0), timeout_(timeout), limit_(kNoLimit) {
    setTimeout(timeout);
}

void DMNCTRLR_ByteStreamReader::setTimeout(int seconds) {
    timeout_ = seconds;
    deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds < 0 ? 0 : seconds);
}

ByteString DMNCTRLR_ByteStreamReader::recorded() const {
    return recorded_.empty() ? ByteString() : ByteString(recorded_.data(), static_cast<unsigned>(recorded_.size()));
}

ByteString DMNCTRLR_ByteStreamReader::pending() const {
    const unsigned n = pendingCount();
    return n == 0 ? ByteString() : ByteString(pending_.data() + head_, n);
}

// Bytes that came in before a failure still join pending_, so a later read finds them and asks for
// less.
int DMNCTRLR_ByteStreamReader::receive(unsigned n) {
    ByteString got;
    const int rc = DMNCTRLR_receiveUntil(connection_, got, n, timeout_ >= 0, deadline_);
    const unsigned char* p = got;
    if (head_ > 0 && head_ == pending_.size()) {
        pending_.clear();
        head_ = 0;
    }
    pending_.insert(pending_.end(), p, p + got.length());
    return rc;
}

// With 10 bytes pending, preload(16) receives 6. The limit is compared but not reduced, since
// nothing is consumed yet.
int DMNCTRLR_ByteStreamReader::preload(unsigned n) {
    if (n > limit_) return 1;
    const unsigned have = pendingCount();
    return n > have ? receive(n - have) : 0;
}

// The limit is tested before anything is received. When the receive falls short, head_, limit_ and
// the recording stay as they were, and what did arrive remains pending.
int DMNCTRLR_ByteStreamReader::readBytes(ByteString& out, unsigned n) {
    if (n > limit_) return 1;
    if (pendingCount() < n) {
        const int rc = receive(n - pendingCount());
        if (rc != 0) return rc;
        if (pendingCount() < n) return 1;
    }
    // p points into pending_, so the recording and the result must be copied before pending_ is
    // cleared below.
    const unsigned char* p = pending_.data() + head_;
    if (recording_) recorded_.insert(recorded_.end(), p, p + n);
    out = n == 0 ? ByteString() : ByteString(p, n);
    head_ += n;
    if (head_ == pending_.size()) {
        pending_.clear();
        head_ = 0;
    }
    // kNoLimit is a marker and not a count; subtracting from it would turn it into an ordinary
    // limit.
    if (limit_ != kNoLimit) limit_ -= n;
    return 0;
}

int DMNCTRLR_ByteStreamReader::readInt(int& out) {
    ByteString bytes;
    if (readBytes(bytes, 4) != 0) return 1;
    return DMNCTRLR_bytesToInt(bytes, out) != 0 ? 1 : 0;
}

// Takes one byte at a time, so nothing after the delimiter is consumed, and compares the tail
// after each: a, b, CR, LF with the delimiter CR LF gives "ab". An empty delimiter matches at once
// and gives an empty result. On failure the bytes already taken stay consumed, and limit_ bounds
// how many that can be.
int DMNCTRLR_ByteStreamReader::readDelimited(ByteString& out, const ByteString& delimiter) {
    const unsigned d = delimiter.length();
    const unsigned char* delim = delimiter;
    std::vector<unsigned char> text;
    for (;;) {
        if (text.size() >= d && (d == 0 || std::memcmp(text.data() + text.size() - d, delim, d) == 0)) {
            text.resize(text.size() - d);
            out = text.empty() ? ByteString() : ByteString(text.data(), static_cast<unsigned>(text.size()));
            return 0;
        }
        ByteString one;
        if (readBytes(one, 1) != 0) return 1;
        text.push_back(one[1u]);
    }
}

// Stopping keeps the bytes, so recorded() can still be read afterwards.
void DMNCTRLR_ByteStreamReader::record(int on) {
    if (on > 0) {
        recorded_.clear();
        recording_ = 1;
    } else {
        recording_ = 0;
    }
}

// With 5 bytes recorded, rewind(3) puts bytes 3 to 5 back ahead of the unconsumed ones. The
// recording restarts empty but stays on, so those bytes are recorded again when they are reread.
void DMNCTRLR_ByteStreamReader::rewind(unsigned position) {
    if (!recording_ || position < 1 || position > recorded_.size()) return;
    std::vector<unsigned char> back(recorded_.begin() + (position - 1), recorded_.end());
    back.insert(back.end(), pending_.begin() + static_cast<std::ptrdiff_t>(head_), pending_.end());
    pending_.swap(back);
    head_ = 0;
    recorded_.clear();
}

int DMNCTRLR_ByteStreamWriter::write(const DMNCTRLR_Message& message) {
    return writeBytes(message.encode());
}

int DMNCTRLR_ByteStreamWriter::writeBytes(const ByteString& bytes) {
    if (connection_ == nullptr) return 1;
    unsigned sent = 0;
    if (bytes.length() == 0) return 0;
    return connection_->send(static_cast<const unsigned char*>(bytes), bytes.length(), sent) !=
                   RemoteConnection::kOK
               ? 1
               : 0;
}
