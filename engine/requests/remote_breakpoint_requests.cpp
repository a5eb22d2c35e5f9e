/*
 * Turns breakpoint requests into calls on the session and echoes them to the log as console
 * commands. The constructors do the work and keep the return code, the message and a record of
 * what was made or selected. The echo methods rebuild the matching command from that record, not
 * from the request, so they depend on the constructor having run. For location breakpoints,
 * prepareReply() also supplies a message when the session gave none.
 */
#include "engine/requests/remote_breakpoint_requests.h"

#include "engine/console/dplx_remote_command_log.h"
#include "engine/protocol/command_processor.h"
#include "engine/protocol/dplx_command_string.h"
#include "engine/session/dplx_session.h"

namespace {

using Log = DPLX_RemoteCommandLog;
// Ends the argument lists of the log's text builders; its pointer type matters where a bare 0
// could be passed as an integer.
constexpr const char* kEnd = nullptr;

// Console keywords.
constexpr unsigned kStop = 12;
constexpr unsigned kDelete = 29;
constexpr unsigned kEnable = 30;
constexpr unsigned kDisable = 31;
constexpr unsigned kAll = 32;

// The command line of a made breakpoint (when asked), then its result.
void echoBreakpoint(const DPLX_Session& session, const DPLX_Session::BreakpointMade& made,
                    Command_Processor& processor, bool command) {
    EncodedString line;
    EncodedString result;
    // One call yields both lines. When the session has nothing to echo for this record, neither is
    // logged.
    if (!session.breakpointEcho(made, line, result)) return;
    if (command) processor.addLogLine(line, 5, 1);
    processor.addLogLine(result, 1, 1);
}

}  // namespace

RemoteBreakpointLocation::RemoteBreakpointLocation(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    // The session fills both replyMessage and made_; made_ is kept because the echo methods run
    // after the request has been consumed.
    returnCode = session.setBreakpoint(request, replyMessage, &made_);
}

void RemoteBreakpointLocation::echoRequest(Command_Processor& processor) { echoBreakpoint(session, made_, processor, true); }

void RemoteBreakpointLocation::echoResult(Command_Processor& processor) { echoBreakpoint(session, made_, processor, false); }

void RemoteBreakpointLocation::writeReplyBody(DPLX_Command_String& reply) { reply.write_integer(0u); }

void RemoteBreakpointLocation::prepareReply() {
    // Tested first because it overrides the rest: the message is blanked even if the session
    // supplied one, and the user interface gets the return code alone.
    if (returnCode == ExecRc_AmbiguousContext) {
        replyMessage = CUL_Message();
        return;
    }
    // A message from the session is more specific and is kept. Only a failure with a blank message
    // goes on to the table, where ExecRc_BadLineNum gives message 141 and a code not listed gives
    // 106.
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

// Works like the location request but has no table of fallback messages here, so an error text has
// to come from the session.
RemoteBreakpointEvent::RemoteBreakpointEvent(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    returnCode = session.setEventBreakpoint(request, replyMessage, &made_);
}

void RemoteBreakpointEvent::echoRequest(Command_Processor& processor) { echoBreakpoint(session, made_, processor, true); }

void RemoteBreakpointEvent::echoResult(Command_Processor& processor) { echoBreakpoint(session, made_, processor, false); }

RemoteBreakpointSelection::RemoteBreakpointSelection(int c, int action, DPLX_Command_String& request,
                                                     DPLX_Session& s)
    : DPLX_Command(c, s, kSynchronous), action_(action) {
    request._buffer_index = 8;
    const unsigned id = static_cast<unsigned>(request.read_integer());
    // selected_ receives the breakpoints the action really applied to, which echoRequest() needs
    // because the id alone does not tell how many there were.
    returnCode = session.changeBreakpoints(action, id, replyMessage, &selected_);
}

void RemoteBreakpointSelection::echoRequest(Command_Processor& processor) {
    // A failed request, or one that matched no breakpoint, leaves no command in the log.
    if (returnCode != ExecRc_OK || selected_.count() == 0) return;
    EncodedString line = Log::commandText(kStop, kEnd);
    Log::appendKeyword(line, action_ == 0 ? kDelete : action_ == 1 ? kDisable : kEnable, kEnd);
    // The choice follows the number selected, not the id in the request. Disabling with only
    // breakpoint 7 selected logs the stop and disable keywords and then 7, even if all were asked
    // for; two or more log the keyword for all.
    if (selected_.count() == 1)
        Log::appendToken(line, EncodedString::number(selected_[0]));
    else
        Log::appendKeyword(line, kAll, kEnd);
    processor.addLogLine(line, 5, 1);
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
    // Both settings are written on every request, so a clear bit switches its setting off. The
    // setters receive the masked bit itself, not 1: a word of 0x20000000 passes 0x20000000 to the
    // first and 0 to the second.
    session.setEntryAutoSet(static_cast<int>(word & kAutoSetEntry));
    session.setDateBreakpoint(static_cast<int>(word & kDate));
}
