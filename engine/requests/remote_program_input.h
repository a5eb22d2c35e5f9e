// RemoteProgramInput: a text for the debuggee's standard input, through the
// session's console relay.
#ifndef ENGINE_REQUESTS_REMOTE_PROGRAM_INPUT_H
#define ENGINE_REQUESTS_REMOTE_PROGRAM_INPUT_H

#include "engine/protocol/request.h"

class RemoteProgramInput : public DPLX_Command {
public:
    static constexpr int kCode = 67;
    // Without a relay, or when the relay refuses the bytes: return code 1
    // and message 240; the session state stays.
    RemoteProgramInput(DPLX_Command_String& request, DPLX_Session& session);
    // "input" and the text without its closing line end.
    void echoRequest(Command_Processor& processor) override;

    EncodedString input;
};

#endif
