// The session's launch, termination and listener operations.
#include <cstdint>
#include <string>

#include "engine/protocol/protocol_level.h"
#include "engine/session/dplx_debuggee_stdio.h"
#include "engine/session/dplx_session.h"
#include "foundation/cul_api.h"
#include "foundation/byte_string.h"
#include "foundation/trace.h"

// Takes the session from launch to program end. createLauncher and prepareProgram store a
// launcher, which is dropped again when the launch fails or a process is created. The end is
// announced by setState(1), but not always at once: while the output or error pipe is open,
// process_terminated only sets deferredEnd_, and debuggeeOutputEOF completes the end later. A
// failed launch stores its code and message before setState(1), so they are in place when the
// reply event is posted.
void DPLX_Session::launchFailed(int code, const CUL_Message& message) {
    launcher_ = nullptr;
    endCode_ = code;
    launchMessage_ = message;
    setState(1);
}

void DPLX_Session::debuggeeOutputEOF() {
    traceDPLX("virtual void DPLX_Session::debuggeeOutputEOF()", __LINE__, "Deferred program end = %d", deferredEnd_);
    // End of output by itself does not end the session. If the process has not been reported as
    // ended yet, process_terminated finds the pipes closed and finishes there.
    if (deferredEnd_ != 0) {
        setState(1);
        deferredEnd_ = 0;
    }
}

void DPLX_Session::debuggeeInputBroken() {
    traceDPLX("virtual void DPLX_Session::debuggeeInputBroken()", __LINE__, "Debuggee input broken");
}

void DPLX_Session::createLauncher(const EncodedString& processId, const EncodedString& text1,
                                  const EncodedString& text2, bool followChild) {
    launcher_ = USL_Launcher::attach(*this, processId, text1, text2, followChild ? 1 : 0, CUL_Api::apiOrLocal(nullptr));
}

unsigned DPLX_Session::launchFlags(unsigned flags) {
    // Below protocol level 308 the console bit is masked out and the other bits pass through, so
    // prepareProgram then hands no console to the launcher.
    return signedProtocolLevel() < 308 ? flags & ~kUseDebuggerConsole : flags;
}

// Splits at blanks only and ignores leading, repeated and trailing ones, so two names with three
// blanks between them give two entries. The caller owns the FileName objects appended to out.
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

void DPLX_Session::prepareProgram(const EncodedString& program, const EncodedString& arguments, int word,
                                  const EncodedString& moduleNames, unsigned flags) {
    deferredEnd_ = 0;
    List<FileName*> names;
    moduleList(moduleNames, names);
    // Holds the same pointers as names, under the element type that load takes. The objects are
    // therefore deleted once, through this list, after load has returned.
    List<CUL_File_Name*> programs;
    for (FileName* name : names) programs.append(name);
    // Flag 4: the debuggee's console is the relay's.
    const unsigned launch = launchFlags(flags);
    StdioPipes* console = (launch & kUseDebuggerConsole) != 0 ? debuggeeStdio()->console() : nullptr;
    launcher_ = USL_Launcher::load(*this, program, arguments,
                                   reinterpret_cast<const void*>(static_cast<std::intptr_t>(word)),
                                   static_cast<int>(launch), programs, console);
    for (CUL_File_Name* name : programs) delete name;
}

void DPLX_Session::process_terminated(const DPLX_Process& process) {
    if (&process == process_) {
        process_ = nullptr;
        // An end code that is already set is kept; 1 is only filled in when there is none.
        if (endCode_ == 0) endCode_ = 1;
    } else if (process_ != nullptr) {
        // A process no longer current (a parent detached after a fork
        // follow): the current one still runs.
        return;
    }
    const char* const where = "void DPLX_Session::process_terminated(const DPLX_Process&)";
    if (stdio_ == nullptr) {
        traceDPLX(where, __LINE__, "no stdio pipes");
        // Without a relay there is no output to wait for.
        setState(1);
    } else if (!stdio_->isOpen(DPLX_DebuggeeStdio::kOutput) && !stdio_->isOpen(DPLX_DebuggeeStdio::kError)) {
        traceDPLX(where, __LINE__, "stdio pipes have already reached EOF");
        setState(1);
        // Both pipes are closed, so no end is left for a later EOF call to complete.
        deferredEnd_ = 0;
    } else {
        traceDPLX(where, __LINE__, "stdio pipe connection states are: stdout = %d, stderr = %d",
                  stdio_->isOpen(DPLX_DebuggeeStdio::kOutput) ? 1 : 0,
                  stdio_->isOpen(DPLX_DebuggeeStdio::kError) ? 1 : 0);
        // Some output may still be unread, so state 1 is left to debuggeeOutputEOF. The flag is
        // set before debuggeeEnded(), so that an EOF reported during that call would already find
        // it.
        deferredEnd_ = 1;
        stdio_->debuggeeEnded();
    }
}

DPLX_Process_Facts DPLX_Session::processFacts() const {
    DPLX_Process_Facts facts;
    facts.present = process_ != nullptr;
    // The attach flag counts only while a process is present, because process_ is cleared at the
    // end and the flag is not.
    facts.attached = facts.present && processAttached_;
    return facts;
}
