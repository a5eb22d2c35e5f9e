/*
 * Looks up function entries by part, name and id in the constructor, then sends one record for
 * each entry found.
 */
#include "engine/requests/remote_entry_search.h"

namespace {
constexpr int kInvalidObject = 140;
constexpr int kNoMatchingFunction = 194;
}  // namespace

RemoteEntrySearch::RemoteEntrySearch(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request._buffer_index = 8;
    const unsigned partId = static_cast<unsigned short>(request.read_short());
    const EncodedString name = request.read_deferred_std_string(DPLX_Command_StringRO::kLength16);
    const unsigned entryId = static_cast<unsigned>(request.read_integer());
    const unsigned searchType = request.read_char();
    // With no name and id 0 the request asks for everything, so prepareReply accepts an empty
    // result without the no-match message.
    allEntries_ = name.length() == 0 && entryId == 0;
    returnCode = session.searchEntries(entries_, partId, name, entryId, searchType == 0 ? 1 : 0);
}

void RemoteEntrySearch::prepareReply() {
    if (returnCode == ExecRc_InvalidPPid)
        setMessage(kInvalidObject);
    else if (entries_.empty() && !allEntries_)
        setMessage(kNoMatchingFunction);
}

void RemoteEntrySearch::writeReplyBody(DPLX_Command_String& reply) {
    const unsigned n = static_cast<unsigned>(entries_.size());
    reply.write_integer(n);
    const unsigned table = reply._buffer_index;
    if (n >= 2) reply.write_repeated_integer(0, n);
    for (unsigned i = 0; i < n; ++i) {
        // Two or more records are preceded by a table of their offsets, zeroed first and patched
        // here. With n = 3 and the table at 40, the words at 40, 44 and 48 are filled; a single
        // record follows the count directly.
        if (n >= 2) reply.write_integer_at(table + 4 * i, reply._buffer_index);
        const DPLX_Entry_Found& entry = entries_[i];
        reply.write_integer(entry.id);
        reply.write_deferred_string(entry.name, DPLX_Command_StringRO::kLength16);
        reply.write_deferred_string(entry.qualifiedName, DPLX_Command_StringRO::kLength16);
        reply.write_integer(0);
        reply.write_context(entry.context);
    }
}
