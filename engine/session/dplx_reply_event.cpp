/*
 * Keeps a reply kind, narrowed to one byte, and passes it to the session's command processor when
 * the event is handled.
 */
#include "engine/session/dplx_reply_event.h"

#include "engine/protocol/command_processor.h"
#include "engine/session/dplx_session.h"

DPLX_ReplyEvent::DPLX_ReplyEvent(DPLX_Session& session, int kind)
    : session_(&session), kind_(static_cast<unsigned char>(kind)) {}

DPLX_ReplyEvent::~DPLX_ReplyEvent() = default;

void DPLX_ReplyEvent::handle_it() { session_->commandProcessor().sendReply(kind_); }
