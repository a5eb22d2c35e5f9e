// RemotePartSet: where the source file of a part's source view really is;
// the view reads the file found there.
#ifndef ENGINE_REQUESTS_REMOTE_PART_SET_H
#define ENGINE_REQUESTS_REMOTE_PART_SET_H

#include "engine/protocol/request.h"

class RemotePartSet : public DPLX_Command {
public:
    static constexpr int kCode = 36;

    RemotePartSet(DPLX_Command_String& request, DPLX_Session& session);
};

#endif
