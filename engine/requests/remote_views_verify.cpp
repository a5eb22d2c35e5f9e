#include "engine/requests/remote_views_verify.h"

#include "engine/protocol/dplx_command_string.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_part_manager.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/views/dplx_mixed_view.h"
#include "engine/views/dplx_source_view.h"
#include "foundation/trace.h"

namespace {
const char kSource[] = "RemoteViewsVerify";
constexpr int kInvalidView = 139;
}  // namespace

RemoteViewsVerify::RemoteViewsVerify(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request._buffer_index = 8;
    const unsigned partId = static_cast<unsigned short>(request.read_short());
    const int fileNumber = request.read_integer();
    const int id = static_cast<int>(partId);
    traceDPLX(kSource, __LINE__, "Locating part %d", id);
    DPLX_Process* process = session.process();
    DPLX_Part* part = process != nullptr ? process->partManager().partById(partId) : nullptr;
    if (part == nullptr) {
        traceDPLX(kSource, __LINE__, "Cannot locate part %d", id);
        returnCode = ExecRc_ViewNotAvail;
        setMessage(kInvalidView);
        return;
    }
    traceDPLX(kSource, __LINE__, "Verifying part %d", id);
    part->setChanged(0);
    part->verifyPart();
    traceDPLX(kSource, __LINE__, "Searching for source file for part %d", id);
    if (DPLX_Source_View* source = part->sourceView(fileNumber)) {
        const std::string name = [&] {
            const char* t = source->fileName().text();
            return t != nullptr ? std::string(t) : std::string();
        }();
        traceDPLX(kSource, __LINE__, "Verifying source file %s for part %d", name.c_str(), id);
        source->locate();
        part->setChanged(DPLX_Part::kPartChanged);
    }
    traceDPLX(kSource, __LINE__, "Creating mixed view for part %d", id);
    if (DPLX_Mixed_View* mixed = part->mixedView(fileNumber)) {
        mixed->verify_mixed_view();
        part->setChanged(DPLX_Part::kPartChanged);
    }
    traceDPLX(kSource, __LINE__, "Creating disassembly view for part %d", id);
    part->disassembly();
}

void RemoteViewsVerify::writeReplyBody(DPLX_Command_String& reply) {
    reply.write_integer(0);
    reply.write_integer(0);
}
