/*
 * Looks up a part's source directory while the request is decoded, and later writes the list of
 * search directories as a count followed by strings. The session's own search path, when set, is
 * sent instead of the part directory and the file system's paths.
 */
#include "engine/requests/remote_view_search_path.h"

#include "engine/protocol/dplx_command_string.h"
#include "engine/session/dplx_session.h"
#include "foundation/file_system.h"

namespace {
constexpr int kInvalidView = 139;
}  // namespace

RemoteViewSearchPath::RemoteViewSearchPath(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request._buffer_index = 8;
    const unsigned partId = static_cast<unsigned short>(request.read_short());
    // These two fields are stepped over; the part alone decides the answer.
    request.read_short();
    request.read_integer();
    found_ = session.viewSearchPath(partId, directory_);
    if (!found_) {
        returnCode = ExecRc_ViewNotAvail;
        setMessage(kInvalidView);
    }
}

void RemoteViewSearchPath::writeReplyBody(DPLX_Command_String& reply) {
    if (!found_) {
        // A failed lookup still has a body, of two zero words.
        reply.write_integer(0);
        reply.write_integer(0);
        return;
    }
    if (session.searchPath.length() != 0) {
        reply.write_integer(1);
        reply.write_deferred_string(session.searchPath, DPLX_Command_StringRO::kLength16);
        return;
    }
    const List<EncodedString*>& paths = CUL_File_System::instance()->searchPaths;
    const EncodedString& directory = directory_;
    // The count must match the items added below: three paths and a part directory give 4, and an
    // empty directory is neither counted nor added.
    reply.write_integer(paths.count() + (directory.length() != 0 ? 1 : 0));
    DPLX_Command_String::DeferredBlock* block = reply.add_deferred(nullptr);
    if (directory.length() != 0)
        block->add_item(new DPLX_Command_String::DeferredString(directory, DPLX_Command_StringRO::kLength16));
    for (const EncodedString* path : paths)
        block->add_item(new DPLX_Command_String::DeferredString(*path, DPLX_Command_StringRO::kLength16));
}
