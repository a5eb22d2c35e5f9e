/*
 * Passes a received file name, part, view and file number to the session and turns its answer into
 * the return code and, where there is one, a message.
 */
#include "engine/requests/remote_part_set.h"

#include "engine/protocol/dplx_command_string.h"
#include "engine/session/dplx_session.h"

RemotePartSet::RemotePartSet(DPLX_Command_String& request, DPLX_Session& s) : DPLX_Command(kCode, s, kSynchronous) {
    request._buffer_index = 8;
    const EncodedString received = request.read_deferred_std_string(DPLX_Command_StringRO::kLength16);
    const unsigned partId = static_cast<unsigned short>(request.read_short());
    const unsigned view = static_cast<unsigned short>(request.read_short());
    const int fileNumber = request.read_integer();
    const DPLX_View_Answer a = session.setPartSource(received, partId, view, fileNumber);
    returnCode = a.returnCode;
    // An insert goes out together with its message; without one, a message number of 0 means
    // nothing is set.
    if (a.hasInsert) {
        List<const EncodedString*> inserts;
        inserts.append(&a.insert);
        setMessageInserts(a.message, inserts);
    } else if (a.message != 0) {
        setMessage(a.message);
    }
}
