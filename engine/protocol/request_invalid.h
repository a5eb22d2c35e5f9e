// Invalid: the answer to every code the engine does not accept at this
// moment: return code 0 and the text "Unsupported DPLX Command: <code>".
#ifndef ENGINE_PROTOCOL_REQUEST_INVALID_H
#define ENGINE_PROTOCOL_REQUEST_INVALID_H

#include "engine/protocol/request.h"

class Invalid : public DPLX_Command {
public:
    Invalid(DPLX_Command_String& request, DPLX_Session& session);
};

#endif
