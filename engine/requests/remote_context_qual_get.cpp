/*
 * Finds the function entries a view position belongs to: the constructor queries the session,
 * prepareReply empties the list on failure, and writeReplyBody sends what is left.
 */
#include "engine/requests/remote_context_qual_get.h"

#include "engine/protocol/dplx_command_string.h"
#include "engine/session/dplx_session.h"

namespace {
constexpr int kInvalidObject = 140;
}  // namespace

RemoteContextQualGet::RemoteContextQualGet(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request._buffer_index = 8;
    Std_Context context;
    request.read_context(context);
    returnCode = session.qualifyContext(entries_, context);
}

void RemoteContextQualGet::prepareReply() {
    if (returnCode == 0) return;
    setMessage(kInvalidObject);
    entries_.removeAll();
}

void RemoteContextQualGet::writeReplyBody(DPLX_Command_String& reply) {
    // The 8 in 24 + 8 covers the count and offset words; an empty list sends 0 for both.
    reply.write_integer(entries_.count());
    // The array follows the offset word directly.
    reply.write_integer(entries_.count() != 0 ? 24 + 8 : 0);
    for (int id : entries_) reply.write_integer(static_cast<unsigned>(id));
}
