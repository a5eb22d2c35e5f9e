/*
 * Has the session verify a part's views for one file number and answers with its return code and a
 * body of two zero words.
 */
#include "engine/requests/remote_views_verify.h"

#include "engine/protocol/dplx_command_string.h"
#include "engine/session/dplx_session.h"

namespace {
constexpr int kInvalidView = 139;
}  // namespace

RemoteViewsVerify::RemoteViewsVerify(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request._buffer_index = 8;
    const unsigned partId = static_cast<unsigned short>(request.read_short());
    const int fileNumber = request.read_integer();
    returnCode = session.verifyViews(partId, fileNumber);
    // One message serves for whichever nonzero code comes back.
    if (returnCode != 0) setMessage(kInvalidView);
}

void RemoteViewsVerify::writeReplyBody(DPLX_Command_String& reply) {
    reply.write_integer(0);
    reply.write_integer(0);
}
