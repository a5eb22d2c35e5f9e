/*
 * Starts the loaded program and turns the way it stopped or ended into a reply. The constructor
 * keeps the result of startProgram in startStop, prepareReply fills the reply fields from the
 * session's state, and writeReplyBody just writes them, so it has to run after prepareReply.
 */
#include "engine/requests/remote_start_pgm.h"

#include "engine/session/dplx_session.h"

namespace {

constexpr int kUnableToLoad = 148;
constexpr int kRunToCompletionInStartup = 162;
constexpr int kRunToCompletionNoDebugInfo = 156;
constexpr unsigned short kWhyBreak = 1;
constexpr unsigned short kWhyDoneNoStop = 11;

}  // namespace

RemoteStartPgm::RemoteStartPgm(DPLX_Command_String&, DPLX_Session& s) : DPLX_Command(kCode, s, kAsynchronous) {
    if (session.process() == nullptr) {
        returnCode = ExecRc_Error;
        setMessage(kUnableToLoad);
        session.setState(1);
        return;
    }
    startStop = session.startProgram();
}

void RemoteStartPgm::prepareReply() {
    if (session.process() != nullptr) {
        const DPLX_Stop_Facts stop = session.stopFacts();
        replyMessage = stop.stopMessage;
        // Stop reason 1 is sent as 0 and others unchanged, so 11 stays 11.
        stopReason_ = stop.stopReason == kWhyBreak ? 0 : stop.stopReason;
        unitId_ = stop.unitId != 0 ? stop.unitId : 1u;
        eventMessage_ = stop.eventMessage;
        return;
    }
    unitId_ = 1;
    eventMessage_ = CUL_Message();
    // Code 0 with no process means the start itself had not failed; an earlier failure keeps its
    // own code and message.
    if (returnCode == 0) {
        // The program ended during its start.
        returnCode = ExecRc_Error;
        setMessage(startStop != 0 ? kRunToCompletionInStartup : kRunToCompletionNoDebugInfo);
        stopReason_ = kWhyDoneNoStop;
    } else {
        stopReason_ = 0;
    }
}

void RemoteStartPgm::writeReplyBody(DPLX_Command_String& reply) {
    reply.write_integer(unitId_);
    reply.write_short(stopReason_);
    reply.write_deferred_string(eventMessage_, DPLX_Command_StringRO::kLength16);
}
