#include "engine/requests/remote_view_file_info_set.h"

#include "engine/protocol/dplx_command_string.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_part_manager.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/views/dplx_mixed_view.h"
#include "engine/views/dplx_source_view.h"
#include "foundation/file_system.h"

namespace {
constexpr int kInvalidView = 139;
constexpr int kInvalidObject = 140;
constexpr int kSourceNotAvailable = 182;
}  // namespace

RemoteViewFileInfoSet::RemoteViewFileInfoSet(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request._buffer_index = 8;
    const unsigned partId = static_cast<unsigned short>(request.read_short());
    const unsigned view = static_cast<unsigned short>(request.read_short());
    const int fileNumber = request.read_integer();
    const unsigned width = static_cast<unsigned>(request.read_integer());
    const unsigned firstLine = static_cast<unsigned>(request.read_integer());
    const unsigned lines = static_cast<unsigned>(request.read_integer());
    EncodedString shown = request.read_deferred_std_string(DPLX_Command_StringRO::kLength16);
    const EncodedString compiled = request.read_deferred_std_string(DPLX_Command_StringRO::kLength16);
    const unsigned char attributes = static_cast<unsigned char>(request.read_char());
    if (view != 1 && view != 3) {
        returnCode = ExecRc_ViewNotAvail;
        setMessage(kInvalidView);
        return;
    }
    DPLX_Process* process = session.process();
    DPLX_Part* part = process != nullptr ? process->partManager().partById(partId) : nullptr;
    if (part == nullptr) {
        returnCode = ExecRc_InvalidPPid;
        setMessage(kInvalidObject);
        return;
    }
    DPLX_Source_View* source = part->sourceView(fileNumber);
    if (source == nullptr) {
        returnCode = ExecRc_InvalidSrcFileIndex;
        setMessage(kSourceNotAvailable);
        return;
    }
    session.searchPath = EncodedString();
    if (shown.length() == 0) shown = compiled;
    const EncodedString directory = FileName(shown).directory();
    if (directory.length() != 0) CUL_File_System::instance()->addSearchPath(directory);
    source->setFileInfo(width, firstLine, lines, shown, compiled, attributes);
    if (static_cast<unsigned>(fileNumber) <= part->mixedViews().count()) {
        DPLX_Mixed_View* mixed = part->mixedView(fileNumber);
        mixed->invalidate();
        mixed->verify_mixed_view();
    }
}
