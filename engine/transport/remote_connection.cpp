/*
 * Supplies the part of a connection that does not depend on the transport: long transfers are cut
 * into chunks and passed to the subclass's send and receive, and the byte helpers turn a short
 * result into a failure. Operations that a subclass does not override have neutral defaults, such
 * as success, port 0 or no connection.
 */
#include "engine/transport/remote_connection.h"

RemoteConnection::RemoteConnection(unsigned chunk)
    : state_(kNotConnected), errorNumber_(0), mode_(kConnectMode), receiveChunk_(chunk), sendChunk_(chunk) {}

RemoteConnection::~RemoteConnection() = default;

int RemoteConnection::sendAll(const void* buffer, unsigned length, unsigned& sent) {
    const unsigned char* p = static_cast<const unsigned char*>(buffer);
    // A chunk of 0 would give empty pieces and a loop that never ends, so it counts as 1.
    const unsigned chunk = sendChunk_ != 0 ? sendChunk_ : 1;
    unsigned done = 0;
    while (done < length) {
        // 10 bytes with a chunk of 4 go out as 4, 4 and 2.
        const unsigned piece = length - done < chunk ? length - done : chunk;
        unsigned n = 0;
        if (send(p + done, piece, n) != kOK) {
            // Counts whole pieces only; whatever part of the failing piece went out is not
            // included.
            sent = done;
            return kSendFailed;
        }
        done += piece;
    }
    sent = length;
    return kOK;
}

int RemoteConnection::receiveAll(void* buffer, unsigned length, unsigned& received) {
    unsigned char* p = static_cast<unsigned char*>(buffer);
    const unsigned chunk = receiveChunk_ != 0 ? receiveChunk_ : 1;
    unsigned done = 0;
    received = 0;
    // The body runs before the test, so a length of 0 still makes one receive call for 0 bytes.
    do {
        const unsigned piece = length - done < chunk ? length - done : chunk;
        unsigned n = 0;
        if (receive(p + done, piece, n) != kOK) {
            received = done;
            return kReceiveFailed;
        }
        done += n;
    } while (done < length);
    received = length;
    return kOK;
}

int RemoteConnection::receiveBytes(ByteString& into, unsigned length) {
    into.makeBuffer(length);
    unsigned received = 0;
    const int result = receiveAll(static_cast<unsigned char*>(into), length, received);
    // Positions count from 1: when 4 of 10 bytes arrived, everything from position 5 on is
    // removed.
    if (received < length) into.remove(received + 1);
    return result;
}

int RemoteConnection::sendBytes(const ByteString& bytes) {
    unsigned sent = 0;
    // Goes out in one send call, without the chunking of sendAll.
    if (send(static_cast<const unsigned char*>(bytes), bytes.length(), sent) != kOK || sent < bytes.length())
        return kSendFailed;
    return kOK;
}

int RemoteConnection::receiveByte(char& c) {
    unsigned received = 0;
    if (receive(&c, 1, received) != kOK || received == 0) return kReceiveFailed;
    return kOK;
}

int RemoteConnection::sendByte(char c) {
    unsigned sent = 0;
    if (send(&c, 1, sent) != kOK || sent == 0) return kSendFailed;
    return kOK;
}

unsigned short RemoteConnection::localPort() { return 0; }
int RemoteConnection::listen(int) { return kOK; }
int RemoteConnection::accept() { return kOK; }
RemoteConnection* RemoteConnection::acceptConnection() { return nullptr; }
int RemoteConnection::closeDataSocket() { return kOK; }
int RemoteConnection::closeListenSocket() { return kOK; }

void RemoteConnection::localAddressText(char* into, unsigned size) {
    if (into != nullptr && size != 0) into[0] = 0;
}

ConnectionMessage RemoteConnection::status() {
    // The hold lasts until the returned copy is made, so a change under the same lock cannot mix
    // into it.
    CUL_Section_Hold hold(lock_);
    return status_;
}

void RemoteConnection::setInvalidMessageStatus() {
    CUL_Section_Hold hold(lock_);
    // set() keeps the inserts, so those of the last status fill the placeholders of this message
    // too.
    status_.set(5, 8);
}
