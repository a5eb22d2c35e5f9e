#include "engine/requests/remote_breakpoint_requests.h"

#include "engine/breakpoints/dplx_breakpoint.h"
#include "engine/console/dplx_remote_command_log.h"
#include "engine/console/dplx_std_context.h"
#include "engine/protocol/command_processor.h"
#include "engine/protocol/dplx_command_string.h"
#include "engine/session/dplx_session.h"

namespace {

using Log = DPLX_RemoteCommandLog;
using Bkp = DPLX_Breakpoint_Specification;
constexpr const char* kEnd = nullptr;

// Console keywords.
constexpr unsigned kStop = 12;
constexpr unsigned kAt = 23;
constexpr unsigned kIn = 24;
constexpr unsigned kOn = 25;
constexpr unsigned kChange = 26;
constexpr unsigned kLoad = 27;
constexpr unsigned kDelete = 29;
constexpr unsigned kEnable = 30;
constexpr unsigned kDisable = 31;
constexpr unsigned kAll = 32;
constexpr unsigned kIf = 33;
constexpr unsigned kId = 34;
constexpr unsigned kSize = 35;
constexpr unsigned kFrom = 62;
constexpr unsigned kTo = 63;
constexpr unsigned kEvery = 64;
constexpr unsigned kThread = 65;

constexpr int kInstalledAt = 263;
constexpr int kInstalled = 261;
constexpr int kDeferred = 262;

// Console text already made (a context, a function reference) after a blank.
void appendText(EncodedString& line, const EncodedString& text) {
    if (text.length() == 0) return;
    if (static_cast<const char*>(text)[0] != ' ') line += EncodedString(" ", EncodedString::kUTF8);
    line += text;
}

// The thread and count clauses a request gave.
void appendClauses(EncodedString& line, const Bkp& wanted) {
    if (wanted.threadId != 0) Log::appendKeywordNumber(line, kThread, wanted.threadId);
    if (wanted.from != 1) Log::appendKeywordNumber(line, kFrom, wanted.from);
    if (wanted.to != 0) Log::appendKeywordNumber(line, kTo, wanted.to);
    if (wanted.every != 1) Log::appendKeywordNumber(line, kEvery, wanted.every);
}

// A result line: the breakpoint's id, then the other inserts.
void logResult(Command_Processor& processor, int number, unsigned id, const EncodedString* count = nullptr,
               const EncodedString* addresses = nullptr) {
    CUL_Message message(number);
    const EncodedString idText = EncodedString::number(id);
    message.set_inserts(&idText, count, addresses, static_cast<const EncodedString*>(nullptr));
    processor.addLogLine(message.text(), 1, 1);
}

}  // namespace

RemoteBreakpointLocation::RemoteBreakpointLocation(DPLX_Command_String& request, DPLX_Session& s)
    : DPLX_Command(kCode, s, kSynchronous) {
    returnCode = session.setBreakpoint(request, replyMessage, &made_);
}

void RemoteBreakpointLocation::echoRequest(Command_Processor& processor) {
    const DPLX_Breakpoint* made = session.breakpoint(made_.id);
    if (made == nullptr) return;
    const Bkp& wanted = made->request();
    EncodedString line = Log::commandText(kStop, kEnd);
    if (made->type() == Bkp::kAddressBreakpoint) {
        Log::appendKeyword(line, kAt, kEnd);
        appendText(line, made->installationText(0));
    } else if (made->type() == Bkp::kEntryBreakpoint) {
        Log::appendKeyword(line, kIn, kEnd);
        DPLX_CommandLogFunctionRef function(wanted.moduleName, wanted.partName, wanted.variableText);
        if (made->chosenEntry() != nullptr) function = DPLX_CommandLogFunctionRef(made->chosenEntry());
        appendText(line, function.text());
    } else {
        Log::appendKeyword(line, kAt, kEnd);
        const DPLX_Std_Context place(wanted.moduleName.base(), wanted.partName.base(), wanted.fileName.base(),
                                     static_cast<int>(wanted.context.line));
        appendText(line, place.flatten(nullptr));
    }
    appendClauses(line, wanted);
    if (wanted.conditionText.length() != 0)
        Log::appendKeyword(line, kIf, static_cast<const char*>(wanted.conditionText), kEnd);
    if (wanted.action == Bkp::kReplaceBreakpoint) Log::appendKeywordNumber(line, kId, made->id());
    processor.addLogLine(line, 5, 1);
    echoResult(processor);
}

void RemoteBreakpointLocation::echoResult(Command_Processor& processor) {
    const DPLX_Breakpoint* made = session.breakpoint(made_.id);
    if (made == nullptr) return;
    const unsigned count = made->installations().count();
    if (count == 0) {
        logResult(processor, kDeferred, made->id());
        return;
    }
    EncodedString addresses;
    for (unsigned i = count; i-- > 0;) {
        if (i + 1 != count) addresses += EncodedString(", ", EncodedString::kUTF8);
        addresses += made->installationText(i);
    }
    const EncodedString installed = EncodedString::number(count);
    logResult(processor, kInstalledAt, made->id(), &installed, &addresses);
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
    returnCode = session.setEventBreakpoint(request, replyMessage, &made_);
}

void RemoteBreakpointEvent::echoRequest(Command_Processor& processor) {
    const DPLX_Breakpoint* made = session.breakpoint(made_.id);
    if (made == nullptr) return;
    const Bkp& wanted = made->request();
    EncodedString line = Log::commandText(kStop, kEnd);
    const bool load = made->type() == Bkp::kLoadBreakpoint;
    Log::appendKeyword(line, kOn, kEnd);
    Log::appendKeyword(line, load ? kLoad : kChange, static_cast<const char*>(wanted.variableText), kEnd);
    if (!load && wanted.byteCount != -1)
        Log::appendKeywordNumber(line, kSize, static_cast<unsigned>(wanted.byteCount));
    appendClauses(line, wanted);
    if (made_.replaced) Log::appendKeywordNumber(line, kId, made->id());
    processor.addLogLine(line, 5, 1);
    echoResult(processor);
}

void RemoteBreakpointEvent::echoResult(Command_Processor& processor) {
    const DPLX_Breakpoint* made = session.breakpoint(made_.id);
    if (made == nullptr) return;
    logResult(processor, made->installations().count() != 0 ? kInstalled : kDeferred, made->id());
}

RemoteBreakpointSelection::RemoteBreakpointSelection(int c, int action, DPLX_Command_String& request,
                                                     DPLX_Session& s)
    : DPLX_Command(c, s, kSynchronous), action_(action) {
    request._buffer_index = 8;
    const unsigned id = static_cast<unsigned>(request.read_integer());
    returnCode = session.changeBreakpoints(action, id, replyMessage, &selected_);
}

void RemoteBreakpointSelection::echoRequest(Command_Processor& processor) {
    if (returnCode != ExecRc_OK || selected_.count() == 0) return;
    EncodedString line = Log::commandText(kStop, kEnd);
    Log::appendKeyword(line, action_ == 0 ? kDelete : action_ == 1 ? kDisable : kEnable, kEnd);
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
    session.setEntryAutoSet(static_cast<int>(word & kAutoSetEntry));
    session.setDateBreakpoint(static_cast<int>(word & kDate));
}
