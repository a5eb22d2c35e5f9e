/*
 * Decodes the requests that create, change and inspect expression monitors and forwards each to
 * the session from its constructor. The later calls only echo commands to the log or complete the
 * reply message, using ids and flags saved during construction. The node action differs: it is
 * asynchronous, registers itself as the handler, and learns its outcome through callbacks.
 */
#include "engine/requests/remote_expression.h"

#include "engine/protocol/command_processor.h"
#include "engine/protocol/protocol_level.h"
#include "engine/session/dplx_session.h"

namespace {
constexpr auto kShort = DPLX_Command_String::kLength16;
constexpr int kInvalidExpression = 39;
constexpr int kMonitorIdMessage = 260;
constexpr unsigned kHighestCreateType = 4;
constexpr unsigned kProgramMonitor = 0;

EncodedString utf8(const char* text) { return EncodedString(text, EncodedString::kUTF8); }
}  // namespace

// The width matters beyond the id itself, because the fields after it are read from where the
// cursor stops. The cast in the short form keeps 0xFFFE as 65534 instead of a sign-extended value.
unsigned readMonitorId(DPLX_Command_String& request) {
    if (protocolLevel > 308) return static_cast<unsigned>(request.read_integer());
    return static_cast<unsigned short>(request.read_short());
}

RemoteExpression::RemoteExpression(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request.skip_header();
    const unsigned char flags = request.read_char();
    request.read_char();
    type_ = static_cast<unsigned short>(request.read_short());
    const unsigned record = static_cast<unsigned>(request.read_integer());
    // The record offset is needed to find the expression, so 0 ends the request here. Types 0 to 4
    // pass and 5 is refused.
    if (record == 0 || type_ > kHighestCreateType) {
        returnCode = ExecRc_BadExpr;
        setMessage(kInvalidExpression);
        return;
    }
    EncodedString module = request.read_deferred_std_string(kShort);
    EncodedString part = request.read_deferred_std_string(kShort);
    const EncodedString file = request.read_deferred_std_string(kShort);
    // The module, part and file strings belong to the part of the request before this jump, so
    // they have to be read first.
    request._buffer_index = record;
    const unsigned contextOffset = request.read_deferred_context(context_);
    text_ = request.read_deferred_std_string(kShort);
    duId_ = static_cast<unsigned>(request.read_integer());
    const unsigned entryId = static_cast<unsigned>(request.read_integer());
    // An expression needs both a context and a text; a zero context offset counts as no context.
    if (contextOffset == 0 || text_.length() == 0) {
        returnCode = ExecRc_BadExpr;
        setMessage(kInvalidExpression);
        return;
    }
    // The session fills in monitorId_ and replyMessage. On the early returns above monitorId_
    // stays 0, which echoResult tests.
    returnCode = session.createMonitor(flags, type_, context_, duId_, text_, module, part, file, entryId,
                                       replyMessage, monitorId_);
}

RemoteExpression::~RemoteExpression() = default;

// Module M, part P and expression a+b give "\nM\nP\na+b". An empty module or part still keeps its
// newline, so the expression stays behind the third one.
EncodedString RemoteExpression::qualifiedExpressionText(const EncodedString& module, const EncodedString& part,
                                                        const EncodedString& expression) {
    const EncodedString separator = utf8("\n");
    return separator + module + separator + part + separator + expression;
}

void RemoteExpression::echoRequest(Command_Processor& processor) {
    // Only successfully created monitors of type 0 are echoed as a command. Text x on thread 1 is
    // logged as "monitor create x thread 1".
    if (returnCode != ExecRc_OK || type_ != kProgramMonitor) return;
    const EncodedString line = utf8("monitor create ") + text_ + utf8(" thread ") + EncodedString::number(duId_);
    processor.addLogLine(line, 5, 1);
}

void RemoteExpression::echoResult(Command_Processor& processor) {
    // Unlike echoRequest this does not look at the type, so the new id is logged for other kinds
    // of monitor too.
    if (returnCode != ExecRc_OK || monitorId_ == 0) return;
    const EncodedString id = EncodedString::number(monitorId_);
    CUL_Message message(kMonitorIdMessage);
    message.set_inserts(&id, static_cast<const EncodedString*>(nullptr));
    processor.addLogLine(message.text(), 1, 1);
}

// The operation is carried out here, before the subclass constructor body runs; subclasses supply
// just the code, the operation and the verb of the echo. The session sets echo_ during the call.
RemoteExpressionState::RemoteExpressionState(int c, DPLX_Command_String& request, DPLX_Session& s,
                                             DPLX_Session::MonitorOperation operation)
    : DPLX_Command(c, s, kSynchronous) {
    request.skip_header();
    id_ = readMonitorId(request);
    returnCode = session.changeMonitor(id_, operation, echo_);
}

RemoteExpressionState::~RemoteExpressionState() = default;

// Works from the saved id_ and echo_ without asking the session again, so the line can still be
// written after the monitor has been freed.
void RemoteExpressionState::echoVerb(Command_Processor& processor, const char* verb) {
    if (!echo_) return;
    processor.addLogLine(utf8("monitor ") + utf8(verb) + utf8(" ") + EncodedString::number(id_), 5, 1);
}

RemoteExpressionDisable::RemoteExpressionDisable(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteExpressionState(kCode, request, s, DPLX_Session::kMonitorDisable) {}

void RemoteExpressionDisable::echoRequest(Command_Processor& processor) { echoVerb(processor, "disable"); }

RemoteExpressionEnable::RemoteExpressionEnable(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteExpressionState(kCode, request, s, DPLX_Session::kMonitorEnable) {}

void RemoteExpressionEnable::echoRequest(Command_Processor& processor) { echoVerb(processor, "enable"); }

RemoteExpressionFree::RemoteExpressionFree(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteExpressionState(kCode, request, s, DPLX_Session::kMonitorFree) {}

void RemoteExpressionFree::echoRequest(Command_Processor& processor) { echoVerb(processor, "delete"); }

RemoteExpressionSubtreeRequest::RemoteExpressionSubtreeRequest(int c, DPLX_Command_String& request,
                                                               DPLX_Session& s, bool build)
    : DPLX_Command(c, s, kSynchronous) {
    request.skip_header();
    const unsigned id = readMonitorId(request);
    const unsigned nodeId = static_cast<unsigned>(request.read_integer());
    const int first = request.read_integer();
    const int last = request.read_integer();
    // Both subtree requests share one layout, and build tells them apart: true for the subtree,
    // false for its deletion. The range is passed on as read, with no check that first is not
    // above last.
    returnCode = session.monitorSubtree(id, nodeId, first, last, build);
}

RemoteExpressionSubtreeRequest::~RemoteExpressionSubtreeRequest() = default;

RemoteExpressionSubtree::RemoteExpressionSubtree(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteExpressionSubtreeRequest(kCode, request, s, true) {}

RemoteExpressionSubtreeDelete::RemoteExpressionSubtreeDelete(DPLX_Command_String& request, DPLX_Session& s)
    : RemoteExpressionSubtreeRequest(kCode, request, s, false) {}

RemoteExpressionRepTypeSet::RemoteExpressionRepTypeSet(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request.skip_header();
    const unsigned id = readMonitorId(request);
    const unsigned nodeId = static_cast<unsigned>(request.read_integer());
    const unsigned index = static_cast<unsigned short>(request.read_short());
    returnCode = session.setMonitorRepresentation(id, nodeId, index);
}

RemoteExpressionValueModify::RemoteExpressionValueModify(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request.skip_header();
    const unsigned id = readMonitorId(request);
    const unsigned nodeId = static_cast<unsigned>(request.read_integer());
    const EncodedString value = request.read_deferred_std_string(kShort);
    returnCode = session.modifyMonitorValue(id, nodeId, value, replyMessage);
}

// A message already supplied by modifyMonitorValue takes precedence; the session is asked for a
// stack message only when there is none.
void RemoteExpressionValueModify::prepareReply() {
    if (replyMessage.isBlank()) session.takeStackMessage(replyMessage, returnCode);
}

RemotePointerDeref::RemotePointerDeref(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    request.skip_header();
    const unsigned id = readMonitorId(request);
    const unsigned nodeId = static_cast<unsigned>(request.read_integer());
    returnCode = session.dereferenceMonitorNode(id, nodeId, replyMessage);
}

RemoteExpressionNodeAction::RemoteExpressionNodeAction(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kAsynchronous) {
    request.skip_header();
    // This id is read as 4 bytes at every protocol level, without readMonitorId.
    monitorId_ = static_cast<unsigned>(request.read_integer());
    nodeId_ = static_cast<unsigned>(request.read_integer());
    action_ = static_cast<unsigned short>(request.read_short());
    // The state has to be 0 before the action starts. If the action reported failure during the
    // start, setting it afterwards would overwrite the 1 from actionFailed.
    session.setState(0);
    returnCode = session.startNodeAction(monitorId_, nodeId_, action_, *this);
    if (returnCode != 0) session.setState(1);
}

RemoteExpressionNodeAction::~RemoteExpressionNodeAction() = default;

// The failure code is dropped: the reply carries ExecRc_Error and a blank message, whereas
// function_call_failed passes its message on.
void RemoteExpressionNodeAction::failed(int) { actionFailed(CUL_Message()); }

void RemoteExpressionNodeAction::function_call_failed(const CUL_Message& message) { actionFailed(message); }

// Also reached through function_call_ended. The session call must stay the last statement, since
// no member may be touched after it.
void RemoteExpressionNodeAction::done() {
    // The reply is sent and this request is gone when it returns.
    session.nodeActionEnded(monitorId_, nodeId_);
}

// Records the failure for the reply and undoes the state 0 set by the constructor.
void RemoteExpressionNodeAction::actionFailed(const CUL_Message& message) {
    returnCode = ExecRc_Error;
    replyMessage = message;
    session.setState(1);
}
