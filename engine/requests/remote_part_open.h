// RemotePartOpen: the parts that hold a source file, answered by id and
// described in the part change packet.
#ifndef ENGINE_REQUESTS_REMOTE_PART_OPEN_H
#define ENGINE_REQUESTS_REMOTE_PART_OPEN_H

#include <vector>

#include "engine/protocol/request.h"

class RemotePartOpen : public DPLX_Command {
public:
    static constexpr int kCode = 17;

    RemotePartOpen(DPLX_Command_String& request, DPLX_Session& session);
    void writeReplyBody(DPLX_Command_String& reply) override;

private:
    std::vector<unsigned> parts_;
};

#endif
