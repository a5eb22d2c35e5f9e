// The session's launch, termination and listener operations.
#include <string>

#include "engine/protocol/protocol_level.h"
#include "engine/session/dplx_session.h"
#include "foundation/byte_string.h"
#include "foundation/trace.h"

void DPLX_Session::processCreated(USL_Process*, bool) {
    endCode_ = 0;
    launcher_ = nullptr;
    launchMessage_ = CUL_Message();
    // Without a process model the new process cannot be debugged: the
    // pending request is answered as for a failed launch.
    traceError(__PRETTY_FUNCTION__, __LINE__, "No process object for the new debuggee process");
    launchFailed(1, CUL_Message());
}

void DPLX_Session::launchFailed(int code, const CUL_Message& message) {
    launcher_ = nullptr;
    endCode_ = code;
    launchMessage_ = message;
    setState(1);
}

void DPLX_Session::debuggeeOutputEOF() {
    traceDPLX("virtual void DPLX_Session::debuggeeOutputEOF()", __LINE__, "Deferred program end = %d", deferredEnd_);
    if (deferredEnd_ != 0) {
        setState(1);
        deferredEnd_ = 0;
    }
}

void DPLX_Session::debuggeeInputBroken() {
    traceDPLX("virtual void DPLX_Session::debuggeeInputBroken()", __LINE__, "Debuggee input broken");
}

void DPLX_Session::createLauncher(const EncodedString& processId, const EncodedString&, const EncodedString&, bool) {
    // The language services' launcher makes the attach; none is available,
    // so the attach fails as one the system refuses.
    launcher_ = nullptr;
    CUL_Message failure(169);
    failure.set_inserts(&processId, static_cast<const EncodedString*>(nullptr));
    launchFailed(1, failure);
}

unsigned DPLX_Session::launchFlags(unsigned flags) {
    return signedProtocolLevel() < 308 ? flags & ~kUseDebuggerConsole : flags;
}

void DPLX_Session::moduleList(const EncodedString& moduleNames, List<FileName*>& out) {
    const std::string text(static_cast<const char*>(moduleNames), moduleNames.length());
    std::string::size_type at = 0;
    while (at < text.size()) {
        const std::string::size_type start = text.find_first_not_of(' ', at);
        if (start == std::string::npos) break;
        std::string::size_type end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string token = text.substr(start, end - start);
        out.append(new FileName(
            EncodedString(ByteString(token.data(), static_cast<unsigned>(token.size())), EncodedString::kUTF8)));
        at = end;
    }
}

void DPLX_Session::prepareProgram(const EncodedString& program, const EncodedString&, int,
                                  const EncodedString& moduleNames, unsigned flags) {
    deferredEnd_ = 0;
    List<FileName*> modules;
    moduleList(moduleNames, modules);
    (void)launchFlags(flags);
    // The language services' launcher loads the program; none is available,
    // so the load fails as one of a program that cannot be loaded.
    launcher_ = nullptr;
    for (FileName* name : modules) delete name;
    CUL_Message failure(180);
    failure.set_inserts(&program, static_cast<const EncodedString*>(nullptr));
    launchFailed(1, failure);
}

void DPLX_Session::setEntryAutoSet(int flag) { entryAutoSet_ = flag; }

void DPLX_Session::setDateBreakpoint(int flag) { dateBreakpoint_ = flag; }

void DPLX_Session::setExceptionFilters(const List<unsigned>& filters) {
    if (&filters != &exceptionFilters_) exceptionFilters_ = filters;
}

void DPLX_Session::terminateProgram() {
    if (process_ == nullptr && launcher_ == nullptr) setState(1);
}

void DPLX_Session::terminateForShutdown() {
    if (process_ == nullptr && launcher_ == nullptr) setState(1);
}

void DPLX_Session::process_terminated(const DPLX_Process& process) {
    if (&process == process_) {
        process_ = nullptr;
        if (endCode_ == 0) endCode_ = 1;
    }
    const char* const where = "void DPLX_Session::process_terminated(const DPLX_Process&)";
    if (stdio_ == nullptr) {
        traceDPLX(where, __LINE__, "no stdio pipes");
        setState(1);
    } else if (!stdio_->isOpen(DPLX_DebuggeeStdio::kOutput) && !stdio_->isOpen(DPLX_DebuggeeStdio::kError)) {
        traceDPLX(where, __LINE__, "stdio pipes have already reached EOF");
        setState(1);
        deferredEnd_ = 0;
    } else {
        traceDPLX(where, __LINE__, "stdio pipe connection states are: stdout = %d, stderr = %d",
                  stdio_->isOpen(DPLX_DebuggeeStdio::kOutput) ? 1 : 0,
                  stdio_->isOpen(DPLX_DebuggeeStdio::kError) ? 1 : 0);
        deferredEnd_ = 1;
        stdio_->debuggeeEnded();
    }
}

DPLX_Process_Facts DPLX_Session::processFacts() const {
    DPLX_Process_Facts facts;
    facts.present = process_ != nullptr;
    return facts;
}
