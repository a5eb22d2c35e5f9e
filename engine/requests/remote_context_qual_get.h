// RemoteContextQualGet: the ids of the function entries whose code a view
// position belongs to.
#ifndef ENGINE_REQUESTS_REMOTE_CONTEXT_QUAL_GET_H
#define ENGINE_REQUESTS_REMOTE_CONTEXT_QUAL_GET_H

#include "engine/protocol/request.h"
#include "foundation/list.h"

class RemoteContextQualGet : public DPLX_Command {
public:
    static constexpr int kCode = 211;

    RemoteContextQualGet(DPLX_Command_String& request, DPLX_Session& session);
    void writeReplyBody(DPLX_Command_String& reply) override;
    void prepareReply() override;

private:
    List<int> entries_;
};

#endif
