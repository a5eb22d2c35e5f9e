// RemoteViewSearchPath: the directories the engine looks for source files
// in, the part's own directory first.
#ifndef ENGINE_REQUESTS_REMOTE_VIEW_SEARCH_PATH_H
#define ENGINE_REQUESTS_REMOTE_VIEW_SEARCH_PATH_H

#include "engine/protocol/request.h"
#include "foundation/encoded_string.h"

class RemoteViewSearchPath : public DPLX_Command {
public:
    static constexpr int kCode = 227;

    RemoteViewSearchPath(DPLX_Command_String& request, DPLX_Session& session);
    void writeReplyBody(DPLX_Command_String& reply) override;

private:
    EncodedString directory_;
    bool found_ = false;
};

#endif
