// RemoteInitializeDebugEngine: takes the user interface's settings and
// answers with the engine's views, representations, languages and
// exceptions; the function customisation table follows the reply.
#ifndef ENGINE_REQUESTS_REMOTE_INITIALIZE_DEBUG_ENGINE_H
#define ENGINE_REQUESTS_REMOTE_INITIALIZE_DEBUG_ENGINE_H

#include "engine/protocol/request.h"

class RemoteInitializeDebugEngine : public DPLX_Command {
public:
    static constexpr int kCode = 29;
    // Offset of the view table in the reply.
    static constexpr unsigned kViewTableOffset = 104;

    RemoteInitializeDebugEngine(DPLX_Command_String& request, DPLX_Session& session);
    void writeReplyBody(DPLX_Command_String& reply) override;

    // The prefix characters of the help and information file names.
    EncodedString prefix;
};

#endif
