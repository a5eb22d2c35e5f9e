// RemoteContextConvert: the position of a view position's code in another
// view of the part (source, disassembly, mixed).
#ifndef ENGINE_REQUESTS_REMOTE_CONTEXT_CONVERT_H
#define ENGINE_REQUESTS_REMOTE_CONTEXT_CONVERT_H

#include "engine/protocol/request.h"
#include "engine/session/dplx_std_view.h"

class RemoteContextConvert : public DPLX_Command {
public:
    static constexpr int kCode = 50;

    RemoteContextConvert(DPLX_Command_String& request, DPLX_Session& session);
    void writeReplyBody(DPLX_Command_String& reply) override;
    void prepareReply() override;

private:
    unsigned target_ = 0;
    Std_View converted_;
};

#endif
