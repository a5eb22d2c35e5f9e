/*
 * Decodes one request into the file details of a source view, hands them to the session, and takes
 * the return code from its answer.
 */
#include "engine/requests/remote_view_file_info_set.h"

#include "engine/protocol/dplx_command_string.h"
#include "engine/session/dplx_session.h"

RemoteViewFileInfoSet::RemoteViewFileInfoSet(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    // Reading starts at byte 8, behind the code and length words; each read moves on, so the order
    // of the reads below is the packet layout.
    request._buffer_index = 8;
    // The cast keeps large ids positive: 0xFFFF becomes 65535, not -1.
    const unsigned partId = static_cast<unsigned short>(request.read_short());
    const unsigned view = static_cast<unsigned short>(request.read_short());
    const int fileNumber = request.read_integer();
    const unsigned width = static_cast<unsigned>(request.read_integer());
    const unsigned firstLine = static_cast<unsigned>(request.read_integer());
    const unsigned lines = static_cast<unsigned>(request.read_integer());
    const EncodedString shown = request.read_deferred_std_string(DPLX_Command_StringRO::kLength16);
    const EncodedString compiled = request.read_deferred_std_string(DPLX_Command_StringRO::kLength16);
    const unsigned char attributes = static_cast<unsigned char>(request.read_char());
    const DPLX_View_Answer a =
        session.setViewFileInfo(partId, view, fileNumber, width, firstLine, lines, shown, compiled, attributes);
    returnCode = a.returnCode;
    // A message of 0 means there is none to attach.
    if (a.message != 0) setMessage(a.message);
}
