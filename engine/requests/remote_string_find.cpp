/*
 * Reads the search words, has the session look for the text and replies with the line and column.
 * column_ serves both ways: it holds the request's column for findInView and is what the reply
 * sends.
 */
#include "engine/requests/remote_string_find.h"

#include "engine/protocol/dplx_command_string.h"
#include "engine/session/dplx_session.h"

namespace {
constexpr int kTextNotFound = 179;
}  // namespace

RemoteStringFind::RemoteStringFind(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request._buffer_index = 8;
    // The casts stop sign extension, so 0xFFFE stays 65534. The reads must keep this order, two
    // shorts before the integers.
    const unsigned partId = static_cast<unsigned short>(request.read_short());
    const unsigned view = static_cast<unsigned short>(request.read_short());
    const unsigned fileNumber = static_cast<unsigned>(request.read_integer());
    const unsigned start = static_cast<unsigned>(request.read_integer());
    const EncodedString text = request.read_deferred_std_string(DPLX_Command_StringRO::kLength16);
    const unsigned count = static_cast<unsigned>(request.read_integer());
    column_ = static_cast<unsigned>(request.read_integer());
    const int caseSensitive = request.read_integer() != 0 ? 1 : 0;

    returnCode = session.findInView(foundLine_, column_, partId, view, fileNumber, text, start, count, caseSensitive);
    if (returnCode != 0 || foundLine_ == 0) setMessage(kTextNotFound);
}

void RemoteStringFind::writeReplyBody(DPLX_Command_String& reply) {
    reply.write_integer(foundLine_);
    reply.write_integer(column_);
}
