// RemoteViewsVerify: verifies a part and makes its views: the source file
// of one index looked for, its mixed view and the disassembly.
#ifndef ENGINE_REQUESTS_REMOTE_VIEWS_VERIFY_H
#define ENGINE_REQUESTS_REMOTE_VIEWS_VERIFY_H

#include "engine/protocol/request.h"

class RemoteViewsVerify : public DPLX_Command {
public:
    static constexpr int kCode = 28;

    RemoteViewsVerify(DPLX_Command_String& request, DPLX_Session& session);
    void writeReplyBody(DPLX_Command_String& reply) override;
};

#endif
