#include "engine/requests/remote_entry_where.h"

#include "engine/protocol/dplx_command_string.h"
#include "engine/session/dplx_entry.h"
#include "engine/session/dplx_part_manager.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"

namespace {
constexpr int kInvalidEntryId = 144;
}  // namespace

RemoteEntryWhere::RemoteEntryWhere(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request._buffer_index = 8;
    const unsigned id = static_cast<unsigned>(request.read_integer());
    DPLX_Process* process = session.process();
    entry_ = process != nullptr ? process->partManager().entryById(id) : nullptr;
    if (entry_ == nullptr) {
        returnCode = ExecRc_BadEntryId;
        setMessage(kInvalidEntryId);
        return;
    }
    where_ = entry_->context();
}

void RemoteEntryWhere::writeReplyBody(DPLX_Command_String& reply) {
    if (entry_ == nullptr) {
        reply.write_integer(0);
        return;
    }
    reply.write_integer(3);
    reply.write_view_contexts(3, where_);
}
