#include "engine/requests/remote_breakpoint_requests.h"

#include "engine/protocol/dplx_command_string.h"
#include "engine/session/dplx_session.h"

RemoteBreakpointLocation::RemoteBreakpointLocation(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    returnCode = session.setBreakpoint(request, replyMessage);
}

void RemoteBreakpointLocation::writeReplyBody(DPLX_Command_String& reply) { reply.write_integer(0u); }

void RemoteBreakpointLocation::prepareReply() {
    if (returnCode == ExecRc_AmbiguousContext) {
        replyMessage = CUL_Message();
        return;
    }
    if (returnCode == ExecRc_OK || !replyMessage.isBlank()) return;
    switch (returnCode) {
        case ExecRc_BadBrkEvery: replyMessage = CUL_Message(113); break;
        case ExecRc_BadExpr: replyMessage = CUL_Message(39); break;
        case ExecRc_BadLineNum: replyMessage = CUL_Message(141); break;
        case ExecRc_BadBrkFrom: replyMessage = CUL_Message(111); break;
        case ExecRc_BadBrkTo: replyMessage = CUL_Message(112); break;
        case ExecRc_BadAddress: replyMessage = CUL_Message(183); break;
        default: replyMessage = CUL_Message(106); break;
    }
}

RemoteBreakpointEvent::RemoteBreakpointEvent(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    returnCode = session.setEventBreakpoint(request, replyMessage);
}

RemoteBreakpointSelection::RemoteBreakpointSelection(int c, int action, DPLX_Command_String& request,
                                                     DPLX_Session& s)
    : DPLX_Command(c, s, kSynchronous) {
    request._buffer_index = 8;
    const unsigned id = static_cast<unsigned>(request.read_integer());
    returnCode = session.changeBreakpoints(action, id, replyMessage);
}

RemoteBreakpointClear::RemoteBreakpointClear(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteBreakpointSelection(kCode, 0, request, s) {}

RemoteBreakpointDisable::RemoteBreakpointDisable(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteBreakpointSelection(kCode, 1, request, s) {}

RemoteBreakpointEnable::RemoteBreakpointEnable(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteBreakpointSelection(kCode, 2, request, s) {}

RemoteBreakpointEntryAutoSet2::RemoteBreakpointEntryAutoSet2(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request._buffer_index = 8;
    const unsigned word = static_cast<unsigned>(request.read_integer());
    session.setEntryAutoSet(static_cast<int>(word & kAutoSetEntry));
    session.setDateBreakpoint(static_cast<int>(word & kDate));
}
