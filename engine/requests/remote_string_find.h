// RemoteStringFind: looks for a text in the source, disassembly or mixed
// view of a part, wrapping round once over a whole view.
#ifndef ENGINE_REQUESTS_REMOTE_STRING_FIND_H
#define ENGINE_REQUESTS_REMOTE_STRING_FIND_H

#include "engine/protocol/request.h"

class RemoteStringFind : public DPLX_Command {
public:
    static constexpr int kCode = 24;

    RemoteStringFind(DPLX_Command_String& request, DPLX_Session& session);
    void writeReplyBody(DPLX_Command_String& reply) override;

private:
    unsigned column_ = 0;
    unsigned foundLine_ = 0;
};

#endif
