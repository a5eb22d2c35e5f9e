// DPLX_ReplyEvent: makes the session's command processor send a reply on
// the dispatcher thread.
#ifndef ENGINE_SESSION_DPLX_REPLY_EVENT_H
#define ENGINE_SESSION_DPLX_REPLY_EVENT_H

#include "foundation/event.h"

class DPLX_Session;

class DPLX_ReplyEvent : public CUL_Event {
public:
    // kind 0: the reply of the current or pending request; 2: the change
    // notification.
    DPLX_ReplyEvent(DPLX_Session& session, int kind);
    ~DPLX_ReplyEvent() override;
    void handle_it() override;

    DPLX_Session* session() const { return session_; }
    int kind() const { return kind_; }

private:
    DPLX_Session* session_;
    unsigned char kind_;
};

#endif
