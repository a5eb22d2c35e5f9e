// RemoteConnection: the engine's byte-stream connection to its peer (the user
// interface or a daemon), with chunked transfers and a status message that
// tells the user how the last socket operation went.
#ifndef ENGINE_TRANSPORT_REMOTE_CONNECTION_H
#define ENGINE_TRANSPORT_REMOTE_CONNECTION_H

#include "engine/transport/connection_message.h"
#include "foundation/byte_string.h"
#include "foundation/critical_section.h"

class RemoteConnection {
public:
    // state
    static constexpr int kConnected = 1;
    static constexpr int kNotConnected = 2;
    // mode
    static constexpr int kConnectMode = 0;
    static constexpr int kListenMode = 1;
    // Results of the operations.
    static constexpr int kOK = 0;
    static constexpr int kListenFailed = 1;
    static constexpr int kSendFailed = 2;
    static constexpr int kReceiveFailed = 3;
    static constexpr int kCloseFailed = 4;

    explicit RemoteConnection(unsigned chunk);
    virtual ~RemoteConnection();
    RemoteConnection(const RemoteConnection&) = delete;
    RemoteConnection& operator=(const RemoteConnection&) = delete;

    // Sends the whole buffer.
    virtual int send(const void* buffer, unsigned length, unsigned& sent) = 0;
    // Receives exactly length bytes.
    virtual int receive(void* buffer, unsigned length, unsigned& received) = 0;
    // In pieces of at most the send or receive chunk; sent counts the bytes
    // of the pieces that went out.
    virtual int sendAll(const void* buffer, unsigned length, unsigned& sent);
    virtual int receiveAll(void* buffer, unsigned length, unsigned& received);
    // Receives length bytes into a byte string, cut to what arrived.
    virtual int receiveBytes(ByteString& into, unsigned length);
    virtual int sendBytes(const ByteString& bytes);
    virtual int receiveByte(char& c);
    virtual int sendByte(char c);
    // Port of the local end; 0 when there is none.
    virtual unsigned short localPort();
    virtual void close() = 0;
    virtual int listen(int backlog);
    // Waits for one connection on the listening socket.
    virtual int accept();
    // Accepts and hands the connection to a new object; null when none.
    virtual RemoteConnection* acceptConnection();
    virtual int closeDataSocket();
    virtual int closeListenSocket();
    // Name or dotted address of the local end, at most size - 1 bytes and a
    // terminating zero; empty when there is none.
    virtual void localAddressText(char* into, unsigned size);

    int state() const { return state_; }
    int mode() const { return mode_; }
    int errorNumber() const { return errorNumber_; }
    unsigned receiveChunk() const { return receiveChunk_; }
    unsigned sendChunk() const { return sendChunk_; }

    // A copy of the status, taken under the connection's lock.
    ConnectionMessage status();
    // Marks the stream as broken by a message that cannot be taken: the
    // status names the connection's peer as the last status did.
    void setInvalidMessageStatus();
    // Guards the status.
    CUL_Critical_Section& lock() { return lock_; }

protected:
    int state_;
    int errorNumber_;
    int mode_;
    unsigned receiveChunk_;
    unsigned sendChunk_;
    ConnectionMessage status_;
    UNIX_Critical_Section lock_;
};

#endif
