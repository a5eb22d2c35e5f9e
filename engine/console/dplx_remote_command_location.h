// DPLX_RemoteCommandLocation: a place typed as an optional thread clause and
// an optional "at" CONTEXT; without a context, the thread's own position.
#ifndef ENGINE_CONSOLE_DPLX_REMOTE_COMMAND_LOCATION_H
#define ENGINE_CONSOLE_DPLX_REMOTE_COMMAND_LOCATION_H

#include "engine/console/dplx_std_context.h"

class DPLX_DU;
class DPLX_RemoteCommandLine;
class DPLX_RemoteCommandLog;

class DPLX_RemoteCommandLocation {
public:
    // Reads the clause from the command's line; a unit that does not exist
    // is a refusal, an "at" without a place a syntax error.
    explicit DPLX_RemoteCommandLocation(DPLX_RemoteCommandLog& command);

    // The unit's source position, else its disassembly position; the empty
    // context when it has neither (which the clause refuses).
    void setFromThread(DPLX_DU& unit);

    DPLX_Std_Context context;
    unsigned thread = 0;
    DPLX_RemoteCommandLine* line;
};

#endif
