// The console text of a breakpoint a set request made: the "stop" command
// that sets the same breakpoint, and its result line.
#include "engine/breakpoints/dplx_breakpoint.h"
#include "engine/breakpoints/dplx_breakpoint_manager.h"
#include "engine/console/dplx_remote_command_log.h"
#include "engine/console/dplx_std_context.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"

namespace {

using Log = DPLX_RemoteCommandLog;
using Bkp = DPLX_Breakpoint_Specification;
// Closes the text arguments of commandText and appendKeyword, typed so that it passes as a
// character pointer.
constexpr const char* kEnd = nullptr;

// Console keywords.
constexpr unsigned kStop = 12;
constexpr unsigned kAt = 23;
constexpr unsigned kIn = 24;
constexpr unsigned kOn = 25;
constexpr unsigned kChange = 26;
constexpr unsigned kLoad = 27;
constexpr unsigned kIf = 33;
constexpr unsigned kId = 34;
constexpr unsigned kSize = 35;
constexpr unsigned kFrom = 62;
constexpr unsigned kTo = 63;
constexpr unsigned kEvery = 64;
constexpr unsigned kThread = 65;

constexpr int kInstalled = 261;
constexpr int kDeferred = 262;
constexpr int kInstalledAt = 263;

// Console text already made (a context, a function reference) after a blank.
void appendText(EncodedString& line, const EncodedString& text) {
    // Empty text adds nothing, not even the blank.
    if (text.length() == 0) return;
    // Text that brings its own leading blank gets no second one, so "x" and " x" both end up as "
    // x".
    if (static_cast<const char*>(text)[0] != ' ') line += EncodedString(" ", EncodedString::kUTF8);
    line += text;
}

// The thread and count clauses of a request.
void appendClauses(EncodedString& line, const Bkp& wanted) {
    // Values that equal the default are left out: thread 0, from 1, to 0, every 1. A request with
    // thread 2, from 3, to 0 and every 1 gets only the thread and from clauses.
    if (wanted.threadId != 0) Log::appendKeywordNumber(line, kThread, wanted.threadId);
    if (wanted.from != 1) Log::appendKeywordNumber(line, kFrom, wanted.from);
    if (wanted.to != 0) Log::appendKeywordNumber(line, kTo, wanted.to);
    if (wanted.every != 1) Log::appendKeywordNumber(line, kEvery, wanted.every);
}

// "stop at", "stop in" or "stop on" and what follows it.
EncodedString commandOf(const DPLX_Breakpoint& made, bool replaced) {
    const Bkp& wanted = made.request();
    EncodedString line = Log::commandText(kStop, kEnd);
    switch (made.type()) {
    case Bkp::kAddressBreakpoint:
        Log::appendKeyword(line, kAt, kEnd);
        // Takes the place from the first installation rather than from the names in the request.
        appendText(line, made.installationText(0));
        break;
    case Bkp::kEntryBreakpoint: {
        Log::appendKeyword(line, kIn, kEnd);
        DPLX_CommandLogFunctionRef function(wanted.moduleName, wanted.partName, wanted.variableText);
        // Once an entry has been chosen, its own reference replaces the one built from the names
        // in the request.
        if (made.chosenEntry() != nullptr) function = DPLX_CommandLogFunctionRef(made.chosenEntry());
        appendText(line, function.text());
        break;
    }
    case Bkp::kLoadBreakpoint:
    case Bkp::kChangeAddressBreakpoint: {
        const bool load = made.type() == Bkp::kLoadBreakpoint;
        Log::appendKeyword(line, kOn, kEnd);
        Log::appendKeyword(line, load ? kLoad : kChange, static_cast<const char*>(wanted.variableText), kEnd);
        // A byteCount of -1 means no size was given. A load command has no size clause.
        if (!load && wanted.byteCount != -1)
            Log::appendKeywordNumber(line, kSize, static_cast<unsigned>(wanted.byteCount));
        appendClauses(line, wanted);
        // Event commands return here, so they get no condition. Their id clause depends on whether
        // a breakpoint was really replaced.
        if (replaced) Log::appendKeywordNumber(line, kId, made.id());
        return line;
    }
    default: {
        Log::appendKeyword(line, kAt, kEnd);
        // The place is rebuilt from the module, part, file and line in the request, so it does not
        // depend on an installation and also works while the breakpoint is deferred.
        const DPLX_Std_Context place(wanted.moduleName.base(), wanted.partName.base(), wanted.fileName.base(),
                                     static_cast<int>(wanted.context.line));
        appendText(line, place.flatten(nullptr));
    }
    }
    appendClauses(line, wanted);
    if (wanted.conditionText.length() != 0)
        Log::appendKeyword(line, kIf, static_cast<const char*>(wanted.conditionText), kEnd);
    // Goes by the requested action, so a replace that claimed the free id 9 shows it here,
    // although no earlier breakpoint was replaced.
    if (wanted.action == Bkp::kReplaceBreakpoint) Log::appendKeywordNumber(line, kId, made.id());
    return line;
}

EncodedString resultOf(const DPLX_Breakpoint& made) {
    const EncodedString id = EncodedString::number(made.id());
    const unsigned count = made.installations().count();
    const bool location = made.type() != Bkp::kLoadBreakpoint && made.type() != Bkp::kChangeAddressBreakpoint;
    // No installation means deferred, whatever the type. Otherwise types with a location get the
    // message that lists their addresses.
    CUL_Message message(count == 0 ? kDeferred : location ? kInstalledAt : kInstalled);
    if (count == 0 || !location) {
        // These two messages take the id alone. The typed null ends the inserts.
        message.set_inserts(&id, static_cast<const EncodedString*>(nullptr));
        return message.text();
    }
    // The addresses from the last installation to the first.
    EncodedString addresses;
    // With three installations this joins the texts of 2, 1 and 0. The first pass has i + 1 equal
    // to count, so no comma leads the list.
    for (unsigned i = count; i-- > 0;) {
        if (i + 1 != count) addresses += EncodedString(", ", EncodedString::kUTF8);
        addresses += made.installationText(i);
    }
    const EncodedString installed = EncodedString::number(count);
    message.set_inserts(&id, &installed, &addresses, static_cast<const EncodedString*>(nullptr));
    return message.text();
}

}  // namespace

// Finds the breakpoint again by its id, so it must still be in the collection. On false, command
// and result are left untouched; an id of 0 stands for nothing made.
bool DPLX_Session::breakpointEcho(const BreakpointMade& made, EncodedString& command, EncodedString& result) const {
    const DPLX_Breakpoint* breakpoint =
        process_ != nullptr && made.id != 0 ? process_->breakpointManager().find(made.id) : nullptr;
    if (breakpoint == nullptr) return false;
    command = commandOf(*breakpoint, made.replaced);
    result = resultOf(*breakpoint);
    return true;
}
