// RemoteEntryWhere: the positions of one function entry in the source,
// disassembly and mixed views of its part.
#ifndef ENGINE_REQUESTS_REMOTE_ENTRY_WHERE_H
#define ENGINE_REQUESTS_REMOTE_ENTRY_WHERE_H

#include "engine/protocol/request.h"
#include "engine/session/dplx_std_view.h"

class RemoteEntryWhere : public DPLX_Command {
public:
    static constexpr int kCode = 43;

    RemoteEntryWhere(DPLX_Command_String& request, DPLX_Session& session);
    void writeReplyBody(DPLX_Command_String& reply) override;

private:
    bool found_ = false;
    Std_View where_;
};

#endif
