// RemoteViewFileInfoSet: the file the user interface shows for a source
// view, its line count and width; its directory joins the source search
// directories.
#ifndef ENGINE_REQUESTS_REMOTE_VIEW_FILE_INFO_SET_H
#define ENGINE_REQUESTS_REMOTE_VIEW_FILE_INFO_SET_H

#include "engine/protocol/request.h"

class RemoteViewFileInfoSet : public DPLX_Command {
public:
    static constexpr int kCode = 226;

    RemoteViewFileInfoSet(DPLX_Command_String& request, DPLX_Session& session);
};

#endif
