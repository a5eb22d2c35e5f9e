/*
 * Asks the session for the parts that match a module id and file name, and replies with their
 * number followed by the ids, each as a short; with no part found a message is set and the number
 * is 0.
 */
#include "engine/requests/remote_part_open.h"

#include "engine/session/dplx_session.h"

namespace {
constexpr int kUnableToOpenSource = 187;
}  // namespace

RemotePartOpen::RemotePartOpen(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request._buffer_index = 8;
    const unsigned moduleId = static_cast<unsigned>(request.read_integer());
    const EncodedString fileName = request.read_deferred_std_string(DPLX_Command_StringRO::kLength16);
    session.openParts(parts_, moduleId, fileName);
    if (parts_.empty()) setMessage(kUnableToOpenSource);
}

void RemotePartOpen::writeReplyBody(DPLX_Command_String& reply) {
    reply.write_short(static_cast<int>(parts_.size()));
    for (unsigned id : parts_) reply.write_short(static_cast<int>(id));
}
