/*
 * Moves framed packets between one connection and the debug session on two threads. The caller of
 * runTransferLoop opens the session, starts the receiver and sends replies, while the receiver
 * posts requests until the stream ends. The two share the connection, a lock, an atomic flag and a
 * semaphore: the sender marks an expected end before it posts the semaphore, and the receiver's
 * thread can then finish.
 */
#include "engine/transport/request_receiver.h"

#include <unistd.h>

#include <cstdlib>
#include <new>

#include "engine/protocol/reply_queue.h"
#include "engine/transport/remote_connection.h"
#include "foundation/target_bytes.h"
#include "foundation/trace.h"

DPLX_SessionGlue::~DPLX_SessionGlue() = default;

int takeReply(void*& bytes, unsigned& length) {
    ByteString* block = DPLX_ReplyQueue::instance()->take();
    if (block == nullptr) return 1;
    bytes = static_cast<unsigned char*>(*block);
    length = block->length();
    return 0;
}

bool replyQueueEnded() { return DPLX_ReplyQueue::instance()->terminated(); }

DPLX_RequestReceiver::DPLX_RequestReceiver(RemoteConnection* connection, StdThread::Termination* termination,
                                           DPLX_SessionGlue& glue)
    : StdThread(0, termination), connection_(connection), glue_(glue), terminationExpected_(false) {
    // Started last, because run may use the members from the new thread at once.
    start_thread();
}

DPLX_RequestReceiver::~DPLX_RequestReceiver() = default;

void receiveRequests(RemoteConnection& connection, DPLX_SessionGlue& glue) {
    for (;;) {
        unsigned char word[4];
        unsigned received = 0;
        if (connection.receiveAll(word, 4, received) != 0) break;
        const unsigned length = target_bytes::readU32(word);
        // Checked before memory is requested for the packet: a length of 16777216 passes, 16777217
        // ends the loop.
        if (length == 0 || length > DPLX_RequestReceiver::kMaxRequestLength) {
            traceError(__FILE__, __LINE__, "Invalid frame length %u", length);
            connection.setInvalidMessageStatus();
            break;
        }
        ByteString packet;
        int rc;
        // With the packet's bytes left unread the next frame boundary is lost, so a failed
        // allocation ends the loop too.
        try {
            rc = connection.receiveBytes(packet, length);
        } catch (const std::bad_alloc&) {
            traceError(__FILE__, __LINE__, "No memory for a frame of %u bytes", length);
            connection.setInvalidMessageStatus();
            break;
        }
        if (rc != 0) break;
        traceCONNECTION(__FILE__, __LINE__, "Received %d bytes", int(length));
        glue.postRequest(static_cast<const unsigned char*>(packet), packet.length());
    }
}

void DPLX_RequestReceiver::run() {
    receiveRequests(*connection_, glue_);

    // Taken before the pause, so that a later change of the connection's status does not replace
    // the message printed below.
    ConnectionMessage status = connection_->status();
    bool expected = false;
    {
        // Keeps the sender from starting a send during the pause. The flag is atomic because the
        // sender sets it without this lock.
        CUL_Section_Hold hold(lock_);
        sleep(1);
        // A terminate request received before the end has had this second
        // to be answered: the end is expected then, even when the reply
        // could not leave.
        expected = terminationExpected_ || glue_.replyQueueEnded();
        traceError(__FILE__, __LINE__, "Receive failed (%d) - %s", connection_->errorNumber(),
                   expected ? "expected error on termination" : "unexpected error");
        traceError(__FILE__, __LINE__, "Connection error message: %s",
                   reinterpret_cast<const char*>(static_cast<const unsigned char*>(status.text())));
    }
    traceCONNECTION(__FILE__, __LINE__, "No longer receiving DPLX requests");
    if (!expected) {
        status.print(0);
        const int terminate = 0;
        glue_.closeDebugSession(&terminate);
        std::exit(1);
    }
    // The sender may still send the last replies under this object's lock.
    senderStopped_.wait(-1, 0);
}

int runTransferLoop(RemoteConnection& connection, DPLX_SessionGlue& glue) {
    glue.openDebugSession();
    StdThread::Termination termination;
    DPLX_RequestReceiver* receiver = new DPLX_RequestReceiver(&connection, &termination, glue);
    for (;;) {
        void* bytes = nullptr;
        unsigned length = 0;
        if (glue.takeReply(bytes, length) != 0) break;
        // Taken after takeReply, so that waiting for a reply does not hold up the receiver's
        // report.
        CUL_Section_Hold hold(receiver->lock());
        unsigned sent = 0;
        if (connection.sendAll(bytes, length, sent) != 0) {
            traceError(__FILE__, __LINE__, "Trasmit failed (Error %d)", connection.errorNumber());
            break;
        }
        traceCONNECTION(__FILE__, __LINE__, "Sent %d bytes", int(sent));
    }
    traceCONNECTION(__FILE__, __LINE__, "No longer sending DPLX replies - terminating");
    // The receiver lives until the connection ends. After the queue ended
    // it expects that; a send that failed before (the peer went away with
    // replies queued) is an unexpected end, which the receiver reports.
    if (glue.replyQueueEnded()) receiver->setTerminationExpected();
    // Last use of receiver: its thread may end and destroy the object from here on, so the flag
    // has to be set before.
    receiver->setSenderStopped();
    const int terminate = 0;
    glue.closeDebugSession(&terminate);
    // The thread was given a pointer to this local object, so the function has to wait for it
    // before returning.
    return termination.wait();
}
