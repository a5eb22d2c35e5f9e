#include "engine/protocol/reply_queue.h"

#include "engine/protocol/dplx_command_string_ro.h"
#include "foundation/target_bytes.h"

DPLX_ReplyQueue* DPLX_ReplyQueue::instance() {
    static DPLX_ReplyQueue* queue = new DPLX_ReplyQueue;
    return queue;
}

DPLX_ReplyQueue::DPLX_ReplyQueue() : taken_(nullptr), pending_(nullptr), terminated_(false) {}

DPLX_ReplyQueue::~DPLX_ReplyQueue() {
    delete taken_;
    delete pending_;
}

void DPLX_ReplyQueue::append(const DPLX_Command_StringRO& packet) {
    unsigned char length[4];
    target_bytes::writeU32(length, packet.length());
    CUL_Section_Hold hold(lock_);
    if (terminated_) return;
    if (pending_ == nullptr) pending_ = new std::vector<unsigned char>;
    pending_->insert(pending_->end(), length, length + 4);
    pending_->insert(pending_->end(), packet.data(), packet.data() + packet.length());
}

void DPLX_ReplyQueue::post() {
    CUL_Section_Hold hold(lock_);
    wake_.post();
}

void DPLX_ReplyQueue::appendAndPost(const DPLX_Command_StringRO& packet) {
    append(packet);
    post();
}

ByteString* DPLX_ReplyQueue::take() {
    {
        CUL_Section_Hold hold(lock_);
        delete taken_;
        taken_ = nullptr;
    }
    for (;;) {
        {
            CUL_Section_Hold hold(lock_);
            // Reset before the look, under the lock that post takes: a post
            // after the look leaves the semaphore set for the wait.
            wake_.reset();
            if (pending_ != nullptr) {
                taken_ = new ByteString(pending_->data(), static_cast<unsigned>(pending_->size()));
                delete pending_;
                pending_ = nullptr;
                return taken_;
            }
            if (terminated_) break;
        }
        wake_.wait(-1, 0);
    }
    reset();
    return nullptr;
}

void DPLX_ReplyQueue::terminate() {
    CUL_Section_Hold hold(lock_);
    terminated_ = true;
    wake_.post();
}

bool DPLX_ReplyQueue::terminated() {
    CUL_Section_Hold hold(lock_);
    return terminated_;
}

void DPLX_ReplyQueue::reset() {
    // The taken block stays: the sender may still be writing from it (the
    // receiver resets the queue from its own thread when the peer goes).
    // The sender's next take frees it.
    CUL_Section_Hold hold(lock_);
    delete pending_;
    pending_ = nullptr;
}
