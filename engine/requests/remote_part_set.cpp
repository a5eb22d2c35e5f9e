#include "engine/requests/remote_part_set.h"

#include "engine/language/lcc_file_inclusion.h"
#include "engine/protocol/dplx_command_string.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_part_manager.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/views/dplx_mixed_view.h"
#include "engine/views/dplx_source_view.h"
#include "foundation/cul_api.h"
#include "foundation/file_system.h"

namespace {
constexpr int kInvalidView = 139;
constexpr int kInvalidObject = 140;
constexpr int kSourceNotAvailable = 182;
constexpr int kUnableToOpenSource = 187;

bool isEmpty(const CUL_File_Name& name) { return name.text().length() == 0; }
}  // namespace

RemotePartSet::RemotePartSet(DPLX_Command_String& request, DPLX_Session& s) : DPLX_Command(kCode, s, kSynchronous) {
    request._buffer_index = 8;
    const EncodedString received = request.read_deferred_std_string(DPLX_Command_StringRO::kLength16);
    const unsigned partId = static_cast<unsigned short>(request.read_short());
    const unsigned view = static_cast<unsigned short>(request.read_short());
    const int fileNumber = request.read_integer();
    if (received.length() == 0) {
        session.searchPath = EncodedString();
        returnCode = ExecRc_FileNotFound;
        setMessage(kUnableToOpenSource);
        return;
    }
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
        List<const EncodedString*> inserts;
        const EncodedString base = part->baseName().text();
        inserts.append(&base);
        setMessageInserts(kSourceNotAvailable, inserts);
        return;
    }
    CUL_File_System* fs = CUL_File_System::instance();
    const CUL_File_Name wanted{received};
    CUL_File_Name recorded;
    if (source->fileInclusion() != nullptr) source->fileInclusion()->file_name(recorded);
    CUL_File_Name found;
    fs->searchSourceFile(found, wanted, EncodedString());
    if (isEmpty(found)) {
        CUL_File_Name other = wanted;
        other.change_extension(recorded.extension());
        fs->searchSourceFile(found, other, EncodedString());
    }
    if (isEmpty(found)) fs->find_file(found, recorded.base(), received);
    if (!isEmpty(found)) {
        // Only a file that opens as a regular file counts as found.
        int fd = -1;
        if (CUL_Api::openRegular(found.text(), fd) != 0)
            found = CUL_File_Name();
        else
            CUL_Api::close(fd);
    }
    if (isEmpty(found)) {
        session.searchPath = received;
        returnCode = ExecRc_FileNotFound;
        setMessage(kUnableToOpenSource);
        return;
    }
    fs->setSourcePathRemap(found, recorded);
    part->setSourceFile(source->fileInclusion(), found.text());
    source->locate();
    if (DPLX_Mixed_View* mixed = part->mixedView(fileNumber)) {
        mixed->invalidate();
        mixed->verify_mixed_view();
    }
}
