/*
 * Asks the session where a function entry lies and sends its position in three views.
 */
#include "engine/requests/remote_entry_where.h"

#include "engine/protocol/dplx_command_string.h"
#include "engine/session/dplx_session.h"

namespace {
constexpr int kInvalidEntryId = 144;
}  // namespace

RemoteEntryWhere::RemoteEntryWhere(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request._buffer_index = 8;
    const unsigned id = static_cast<unsigned>(request.read_integer());
    returnCode = session.entryWhere(where_, id);
    found_ = returnCode == 0;
    if (!found_) setMessage(kInvalidEntryId);
}

void RemoteEntryWhere::writeReplyBody(DPLX_Command_String& reply) {
    if (!found_) {
        reply.write_integer(0);
        return;
    }
    // The 3 is the number of contexts that follow; an unknown id sends a count of 0 and nothing
    // after it.
    reply.write_integer(3);
    reply.write_view_contexts(3, where_);
}
