// The protocol path over one open connection: DPLX_RequestReceiver reads
// framed requests on its own thread and hands each one to the session;
// runTransferLoop sends the session's replies on the calling thread until
// the reply queue ends.
#ifndef ENGINE_TRANSPORT_REQUEST_RECEIVER_H
#define ENGINE_TRANSPORT_REQUEST_RECEIVER_H

#include <atomic>

#include "foundation/critical_section.h"
#include "foundation/event_semaphore.h"
#include "foundation/std_thread.h"

class RemoteConnection;

// The debug session's side of the protocol path.
class DPLX_SessionGlue {
public:
    virtual ~DPLX_SessionGlue();
    // Has the engine object create the session.
    virtual void openDebugSession() = 0;
    // One request packet (the bytes after its length word), to be posted as
    // a request event to the standard dispatcher.
    virtual void postRequest(const void* bytes, unsigned length) = 0;
    // 0 with the next block of framed replies, which stays owned by the
    // queue; 1 once the queue has ended.
    virtual int takeReply(void*& bytes, unsigned& length) = 0;
    // Resets the reply queue; unless status points to a non-zero word, ends
    // the current debuggee.
    virtual void closeDebugSession(const int* status) = 0;
    // Whether the reply queue has ended: the engine was asked to terminate,
    // so an end of the connection is no longer an error.
    virtual bool replyQueueEnded() = 0;
};

// takeReply and replyQueueEnded over the process's reply queue.
int takeReply(void*& bytes, unsigned& length);
bool replyQueueEnded();

class DPLX_RequestReceiver : public StdThread {
public:
    // Longest request accepted; a longer (or empty) frame breaks the
    // connection.
    static constexpr unsigned kMaxRequestLength = 16u * 1024u * 1024u;

    // Starts reading at once; the thread owns itself from then on.
    DPLX_RequestReceiver(RemoteConnection* connection, StdThread::Termination* termination,
                         DPLX_SessionGlue& glue);
    ~DPLX_RequestReceiver() override;

    // Reads frames until the connection ends. An end before the engine was
    // asked to terminate prints the connection's status, ends the debuggee
    // and the process (exit code 1), whichever thread saw it first.
    void run() override;

    // Held by the sender around every send, and by the receiver while it
    // reports a failure.
    CUL_Critical_Section& lock() { return lock_; }
    // Set by the sender when it stops after the reply queue ended.
    void setTerminationExpected() { terminationExpected_ = true; }
    // The sender's last use of this object: an expected end waits for it
    // before the thread ends, and this object with it.
    void setSenderStopped() { senderStopped_.post(); }

private:
    UNIX_Critical_Section lock_;
    UNIX_Event_Semaphore senderStopped_;
    RemoteConnection* connection_;
    DPLX_SessionGlue& glue_;
    std::atomic<bool> terminationExpected_;
};

// Reads frames from the connection and posts each packet to the session,
// until a receive fails or a frame breaks the stream (an empty or too long
// length word, no memory for the packet: the connection's status says so).
void receiveRequests(RemoteConnection& connection, DPLX_SessionGlue& glue);

// Opens the session, starts the receiver and sends replies until the queue
// ends or a send fails; then closes the session and waits for the receiver.
// Returns the receiver's join result. A send that fails before the queue
// ended leaves the end to the receiver, as an unexpected one.
int runTransferLoop(RemoteConnection& connection, DPLX_SessionGlue& glue);

#endif
