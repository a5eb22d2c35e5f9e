#include "engine/requests/remote_string_find.h"

#include "engine/protocol/dplx_command_string.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_part_manager.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/views/dplx_disassembly.h"
#include "engine/views/dplx_mixed_view.h"
#include "engine/views/dplx_source_view.h"

namespace {
constexpr int kTextNotFound = 179;
}  // namespace

RemoteStringFind::RemoteStringFind(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request._buffer_index = 8;
    const unsigned partId = static_cast<unsigned short>(request.read_short());
    const unsigned view = static_cast<unsigned short>(request.read_short());
    const unsigned fileNumber = static_cast<unsigned>(request.read_integer());
    const unsigned start = static_cast<unsigned>(request.read_integer());
    const EncodedString text = request.read_deferred_std_string(DPLX_Command_StringRO::kLength16);
    const unsigned count = static_cast<unsigned>(request.read_integer());
    column_ = static_cast<unsigned>(request.read_integer());
    const int caseSensitive = request.read_integer() != 0 ? 1 : 0;

    DPLX_Process* process = session.process();
    DPLX_Part* part = process != nullptr ? process->partManager().partById(partId) : nullptr;
    if (part == nullptr) {
        returnCode = ExecRc_InvalidPPid;
    } else if (view == 1) {
        if (DPLX_Source_View* source = part->sourceView(static_cast<int>(fileNumber)))
            foundLine_ = source->findString(text, column_, start, count, caseSensitive);
        else
            returnCode = ExecRc_FindFailed;
    } else if (view == 3) {
        if (DPLX_Mixed_View* mixed = part->mixedView(static_cast<int>(fileNumber))) {
            mixed->verify_mixed_view();
            foundLine_ = mixed->findString(text, column_, start, count, caseSensitive);
        } else {
            returnCode = ExecRc_FindFailed;
        }
    } else if (view == 2) {
        foundLine_ = part->disassembly().findString(text, column_, start, count, caseSensitive);
    } else {
        returnCode = ExecRc_ViewNotAvail;
    }
    if (returnCode != 0 || foundLine_ == 0) setMessage(kTextNotFound);
}

void RemoteStringFind::writeReplyBody(DPLX_Command_String& reply) {
    reply.write_integer(foundLine_);
    reply.write_integer(column_);
}
