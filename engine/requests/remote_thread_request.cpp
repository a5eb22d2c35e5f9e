/*
 * Freezes or thaws a thread, or asks about one, through a single session call that is told the
 * command code. The freeze and thaw classes share a base that also logs the command; found_, set
 * up by that call, decides whether echoRequest writes a line.
 */
#include "engine/requests/remote_thread_request.h"

#include "engine/console/dplx_remote_command_log.h"
#include "engine/protocol/command_processor.h"
#include "engine/session/dplx_session.h"

namespace {

constexpr unsigned kThreadKeyword = 13;
constexpr unsigned kFreezeKeyword = 36;
constexpr unsigned kThawKeyword = 37;

}  // namespace

RemoteThreadRequest::RemoteThreadRequest(int code, DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(code, s, kSynchronous) {
    request.skip_header();
    unitId_ = request.read_integer();
    CUL_Message message;
    returnCode = session.threadRequest(code, unitId_, found_, message);
    // The message reaches the reply only with a nonzero code; text set on success is dropped.
    if (returnCode != 0) replyMessage = message;
}

void RemoteThreadRequest::echoRequest(Command_Processor& processor) {
    // Tests found_ and not the return code, so a request that failed on a unit that was found is
    // still logged.
    if (!found_) return;
    EncodedString line = DPLX_RemoteCommandLog::commandText(kThreadKeyword, static_cast<const char*>(nullptr));
    // Every code but the freeze code is logged as a thaw, so another class on this base would need
    // its own case.
    DPLX_RemoteCommandLog::appendKeywordNumber(line, code == RemoteThreadFreeze::kCode ? kFreezeKeyword : kThawKeyword,
                                               static_cast<unsigned>(unitId_));
    processor.addLogLine(line, 5, 1);
}

RemoteThreadFreeze::RemoteThreadFreeze(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteThreadRequest(kCode, request, s) {}

RemoteThreadThaw::RemoteThreadThaw(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteThreadRequest(kCode, request, s) {}

RemoteThreadInfoGet::RemoteThreadInfoGet(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request.skip_header();
    const int unitId = request.read_integer();
    bool found = false;
    CUL_Message message;
    returnCode = session.threadRequest(kCode, unitId, found, message);
}
