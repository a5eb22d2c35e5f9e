// The session's state word and its command processor.
#include "engine/protocol/command_processor.h"
#include "engine/session/dplx_reply_event.h"
#include "engine/session/dplx_session.h"
#include "foundation/event_dispatcher.h"

// Creates the session's command processor on first use, together with the function that deletes
// it, and reports the move into state 1.
Command_Processor& DPLX_Session::commandProcessor() {
    if (processor_ == nullptr) {
        processor_ = DPLX_Engine::instance()->createCommandProcessor(*this);
        releaseProcessor_ = [](Command_Processor* processor) { delete processor; };
    }
    return *processor_;
}

void DPLX_Session::setState(int state) {
    // Only the change into state 1 posts a reply event, so setting it again posts no second one.
    if (state == 1 && state_ != 1) {
        CUL_Dispatcher* dispatcher = dispatcher_ != nullptr ? dispatcher_ : CUL_StandardDispatcher::instance();
        dispatcher->post(*new DPLX_ReplyEvent(*this, 0));
    }
    state_ = state;
}
