// DPLX_ReplyQueue: the process-wide queue of framed outgoing packets between
// the dispatcher thread, which appends replies and change packets, and the
// sender, which takes whatever has accumulated and writes it in one go.
#ifndef ENGINE_PROTOCOL_REPLY_QUEUE_H
#define ENGINE_PROTOCOL_REPLY_QUEUE_H

#include <vector>

#include "foundation/byte_string.h"
#include "foundation/critical_section.h"
#include "foundation/event_semaphore.h"

class DPLX_Command_StringRO;

class DPLX_ReplyQueue {
public:
    // The process's queue, made on first use and never destroyed.
    static DPLX_ReplyQueue* instance();

    DPLX_ReplyQueue();
    ~DPLX_ReplyQueue();
    DPLX_ReplyQueue(const DPLX_ReplyQueue&) = delete;
    DPLX_ReplyQueue& operator=(const DPLX_ReplyQueue&) = delete;

    // Appends one frame: the packet's length (4 bytes, big-endian), then its
    // bytes. Dropped after terminate.
    void append(const DPLX_Command_StringRO& packet);
    // Wakes the sender.
    void post();
    void appendAndPost(const DPLX_Command_StringRO& packet);
    // Waits for appended frames and hands them over as one block, which the
    // queue keeps until the next take; null once terminated and drained.
    ByteString* take();
    // Ends the sender after the frames already pending.
    void terminate();
    // Whether terminate was called.
    bool terminated();
    // Drops the pending block; the block the sender took stays valid until
    // its next take.
    void reset();

private:
    ByteString* taken_;
    // Frames appended since the last take; grows geometrically, so that many
    // packets for one request are gathered in linear time.
    std::vector<unsigned char>* pending_;
    UNIX_Event_Semaphore wake_;
    UNIX_Critical_Section lock_;
    bool terminated_;
};

#endif
