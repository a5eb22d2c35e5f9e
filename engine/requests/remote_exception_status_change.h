// RemoteExceptionStatusChange: the user's choice, per exception the engine
// offers, of stopping at it or letting it pass.
#ifndef ENGINE_REQUESTS_REMOTE_EXCEPTION_STATUS_CHANGE_H
#define ENGINE_REQUESTS_REMOTE_EXCEPTION_STATUS_CHANGE_H

#include "engine/protocol/request.h"

class RemoteExceptionStatusChange : public DPLX_Command {
public:
    static constexpr int kCode = 213;
    // A count other than the engine's exception count answers 1 and changes
    // nothing.
    RemoteExceptionStatusChange(DPLX_Command_String& request, DPLX_Session& session);
    // "exception nostop" and "exception stop" with the names, last first.
    void echoRequest(Command_Processor& processor) override;

    // One word per exception, in the engine's order; non-zero stops.
    List<unsigned> statuses;
};

#endif
