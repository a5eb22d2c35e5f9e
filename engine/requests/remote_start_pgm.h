// RemoteStartPgm: starts the program a prepare request loaded; answered when
// it stops, or at once when it is already where it is to stop.
#ifndef ENGINE_REQUESTS_REMOTE_START_PGM_H
#define ENGINE_REQUESTS_REMOTE_START_PGM_H

#include "engine/protocol/request.h"

class RemoteStartPgm : public DPLX_Command {
public:
    static constexpr int kCode = 31;

    RemoteStartPgm(DPLX_Command_String& request, DPLX_Session& session);
    void prepareReply() override;
    void writeReplyBody(DPLX_Command_String& reply) override;

    // -1 when the program is to stop at an entry other than the start.
    int startStop = 0;

private:
    unsigned unitId_ = 1;
    unsigned short stopReason_ = 0;
    CUL_Message eventMessage_;
};

#endif
