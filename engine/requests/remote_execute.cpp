/*
 * Starts a run or step of the debuggee and later reports why it stopped. The constructor has the
 * session create the execution, breakpoint hits gather in hits_, and prepareReply settles the stop
 * reason and messages for writeReplyBody. Since breakpointsHit and stopReason trigger that
 * completion themselves, calling either too early fixes the outcome at that moment.
 */
#include "engine/requests/remote_execute.h"

#include "engine/protocol/command_processor.h"
#include "engine/session/dplx_session.h"

namespace {

constexpr int kRunToCompletion = 149;
constexpr int kResourceInterlock = 152;
constexpr int kInvalidCondition = 206;

}  // namespace

RemoteExecute::RemoteExecute(int code, DPLX_Session& s, int mode) : DPLX_Command(code, s, mode) {}

RemoteExecute::RemoteExecute(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kAsynchronous) {
    request.skip_header();
    const int unitId = request.read_integer();
    const int kind = request.read_char();
    request.read_char();
    Std_Context context;
    request.read_context(context);
    const int steps = request.read_integer();

    if (session.process() == nullptr) {
        returnCode = ExecRc_Error;
        setMessage(kRunToCompletion);
    } else {
        int refusal = 0;
        execute_ = session.startExecution(kind, unitId, context, steps, returnCode, refusal);
        // A null execution means the start was refused: whatever returnCode was set by the call is
        // replaced, and a message is set only if a refusal number came back.
        if (execute_ == nullptr) {
            returnCode = ExecRc_OpNotSupported;
            if (refusal != 0) setMessage(refusal);
        }
    }
    // Also covers a non-zero returnCode that comes with a valid execution.
    if (returnCode != 0) session.setState(1);
}

// The execution belongs to this request until here; after a failed start the pointer passed is
// null.
RemoteExecute::~RemoteExecute() { session.deleteExecution(execute_); }

void RemoteExecute::echoRequest(Command_Processor& processor) {
    if (execute_ == nullptr) return;
    const EncodedString text = session.executionEcho(*execute_);
    if (text.length() != 0) processor.addLogLine(text, 5, 1);
}

void RemoteExecute::addBreakpointHit(int id, int type, const CUL_Message& message) {
    hits_.append(BreakpointHit{id, type});
    if (breakpointMessage_.isBlank()) breakpointMessage_ = message;
}

const List<RemoteExecute::BreakpointHit>& RemoteExecute::breakpointsHit() {
    if (!completed_) prepareReply();
    return hits_;
}

unsigned short RemoteExecute::stopReason() {
    if (!completed_) prepareReply();
    return stopReason_;
}

void RemoteExecute::prepareReply() {
    if (completed_) return;
    // Set before the work, so that a nested call to breakpointsHit or stopReason returns instead
    // of starting the completion again.
    completed_ = true;
    const bool process = session.process() != nullptr;
    if (execute_ == nullptr) {
        stopReason_ = process ? kWhyNone : kWhyDone;
        return;
    }
    const CUL_Message failure = session.executionFailure(*execute_);
    if (!failure.isBlank()) {
        stopReason_ = process ? kWhyNone : kWhyDone;
        replyMessage = failure;
    } else if (!process) {
        stopReason_ = kWhyDone;
        setMessage(kRunToCompletion);
    } else {
        const DPLX_Stop_Facts stop = session.stopFacts();
        stopReason_ = stop.stopReason;
        replyMessage = stop.stopMessage;
        // The unit's stack manager hands over its message here once it exists.
        if (replyMessage.isBlank() && !breakpointMessage_.isBlank()) {
            replyMessage = CUL_Message(kInvalidCondition);
            // The breakpoint's own text becomes the insert of the general message; the null
            // pointer ends the insert list.
            const EncodedString text = breakpointMessage_.text();
            replyMessage.set_inserts(&text, static_cast<const EncodedString*>(nullptr));
        }
        exceptionMessage_ = stop.eventMessage;
        if (stop.processEnded) {
            // This test must come before the reason is overwritten: reason 10 with the process
            // ended gives the interlock message and is then sent as 3.
            if (stopReason_ == kWhyResourceInterlock) setMessage(kResourceInterlock);
            stopReason_ = kWhyDone;
        }
    }
    if (stopReason_ == kWhyDone) session.commandProcessor().resetChangePackets();
}

void RemoteExecute::writeReplyBody(DPLX_Command_String& reply) {
    reply.write_integer(session.stopFacts().unitId);
    const bool ok = returnCode == 0;
    reply.write_short(ok ? stopReason_ : 0);
    if (ok)
        reply.write_deferred_string(exceptionMessage_, DPLX_Command_StringRO::kLength16);
    else
        reply.write_integer(0);
    // A failed request keeps the same leading fields with zeros in them, apart from the unit id,
    // and has no hit records.
    reply.write_integer(ok ? hits_.count() : 0u);
    if (!ok) return;
    for (const BreakpointHit& hit : hits_) {
        reply.write_integer(unsigned(hit.id));
        // Each hit takes 8 bytes: 4 for the id, 1 for the type and 3 of fill. A type of 0x102 is
        // sent as 0x02.
        reply.write_char(hit.type & 0xFF);
        reply.write_fill(0, 3);
    }
}
