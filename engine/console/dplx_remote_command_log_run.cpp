// The console's run-control and thread commands.
#include "engine/console/dplx_command_log_keywords.h"
#include "engine/console/dplx_remote_command_log.h"
#include "engine/debuggee/special_trap.h"
#include "engine/protocol/command_processor.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/session/dplx_thread_manager.h"
#include "foundation/debugger_settings.h"

namespace {

// Turns the typed run-control and thread commands into engine requests. runControl wraps a
// handler: it refuses without a process and puts consoleThread_ back if the handler does not
// finish. The handlers parse line_, and those that let the program run end in issueExecute, which
// picks the unit and the place, sends the request and then clears consoleThread_. Detach, quit,
// freeze and thaw build their own requests, while step deep, fork follow and the exception filters
// go through the settings or the session instead.
constexpr unsigned kNone = DPLX_CommandLogKeywords::kNotFound;

// Execute codes the console sends.
constexpr int kExecStep = 1;
constexpr int kExecStepOver = 2;
constexpr int kExecStepInto = 3;
constexpr int kExecStepReturn = 4;
constexpr int kExecGo = 5;
constexpr int kExecGoBypass = 6;
constexpr int kExecGoTo = 7;
constexpr int kExecRunToCursor = 8;
constexpr int kExecGoException = 10;
constexpr int kExecGoExceptionRun = 11;
constexpr int kExecForkChild = 12;
constexpr int kExecForkParent = 13;
constexpr int kExecForkBoth = 14;

constexpr int kTerminateCode = 25;
constexpr int kFreezeCode = 26;
constexpr int kThawCode = 27;
constexpr int kDetachCode = 47;

constexpr unsigned kDetach = 0x04000000u;
constexpr unsigned kDetachKeep = 0x01000000u;
constexpr unsigned kDetachRelease = 0x00800000u;

unsigned lookup(const EncodedString& word, unsigned range) {
    return DPLX_CommandLogKeywords::instance()->lookup(word, range);
}

// Restores the console thread number unless the command got through.
class ThreadRestore {
public:
    // Keeps the address as well as the value, so the number it guards must outlive this object.
    explicit ThreadRestore(unsigned* number) : number_(number), kept_(*number) {}
    ~ThreadRestore() {
        // Runs on every way out of the scope, an exception included, so a number set by a
        // half-finished command does not stay behind.
        if (!done_) *number_ = kept_;
    }
    void done() { done_ = true; }

private:
    unsigned* number_;
    unsigned kept_;
    bool done_ = false;
};

}  // namespace

void DPLX_RemoteCommandLog::runControl(void (DPLX_RemoteCommandLog::*handler)(Command_Processor&),
                                       Command_Processor& processor) {
    if (session.process() == nullptr) refuse();
    // Must exist before the handler runs, because handlers overwrite consoleThread_ early:
    // processStep stores the typed thread before it has checked the rest of the line.
    ThreadRestore restore(&consoleThread_);
    // "cont" keeps the number it took from the current unit.
    if (handler == &DPLX_RemoteCommandLog::processCont) restore.done();
    (this->*handler)(processor);
    // Reached only when the handler returned normally. Whatever it left in consoleThread_ now
    // stays, including the 0 that issueExecute sets.
    restore.done();
}

// Sends one execute request for a unit. The stepMode matters only when context is null: 1 takes
// the source line and falls back to the disassembly line, 0 takes the disassembly line even where
// source is known, and 2 accepts nothing but a source line.
void DPLX_RemoteCommandLog::issueExecute(int executeCode, int stepMode, const DPLX_Std_Context* context,
                                         Command_Processor& processor) {
    checkAllowed(RemoteExecute::kCode, processor);
    DPLX_Process* process = session.process();
    if (process == nullptr) refuse();
    DPLX_Thread_Manager& threads = process->threadManager();
    unsigned id = *currentThread(session, -1);
    // An id of 0 means that no unit was chosen, so the current unit is taken and its own id is
    // sent. An id that matches no unit is refused and not replaced by the current one.
    DPLX_DU* unit = id != 0 ? threads.duById(static_cast<int>(id)) : threads.currentDU();
    if (unit != nullptr && id == 0) id = static_cast<unsigned>(unit->id());
    if (unit == nullptr || id == 0) refuse();

    Std_Context wire;
    if (context != nullptr) {
        wire = context->context;
    } else {
        const Std_View& at = unit->currentContext(0);
        // All four numbers must be set. If just one is zero, say a known file with sourceLine 0,
        // the place counts as having no source.
        const bool source = at.partId != 0 && at.moduleId != 0 && at.fileNumber != 0 && at.sourceLine != 0;
        if (source && stepMode != 0) {
            wire.view = 1;
            wire.partId = at.partId;
            wire.fileNumber = at.fileNumber;
            wire.line = at.sourceLine;
        } else if (stepMode == 2) {
            refuse();
        } else {
            // Reached with stepMode 0, or with stepMode 1 where there is no source. The line then
            // counts disassembly lines, and the file number is fixed at 1.
            wire.view = 2;
            wire.partId = at.partId;
            wire.fileNumber = 1;
            wire.line = at.disassemblyLine;
        }
    }
    Request request(RemoteExecute::kCode);
    // The order and width of these writes are the layout of the request: unit id, execute code, a
    // zero byte, the place and a final integer.
    request.buffer.write_integer(id);
    request.buffer.write_char(executeCode);
    request.buffer.write_char(0);
    request.buffer.write_context(wire);
    request.buffer.write_integer(1);
    DPLX_Command* command = runRequest(request.buffer, processor);
    // A command that came back with code 0 is treated as a failure, just like no command at all.
    if (command == nullptr || command->code == 0) refuse();
    takeModeAndCode();
    // Comes after the refusals above, so only a request that got through uses up the chosen
    // number; the next command starts without one.
    consoleThread_ = 0;
}

void DPLX_RemoteCommandLog::processCont(Command_Processor& processor) {
    if (!tokensLeft()) {
        issueExecute(kExecGo, 1, nullptr, processor);
        return;
    }
    // The keyword before the context is optional. A token that is not the keyword is given back,
    // so that resolveContext sees it as the start of the context.
    if (lookup(line_.nextToken(), 4) == kNone) putBack();
    DPLX_Std_Context context;
    resolveContext(context, 2);
    // Checked before anything is sent, so a line with stray words at its end does not set the
    // program running.
    requireEnd();
    issueExecute(kExecRunToCursor, 1, &context, processor);
}

void DPLX_RemoteCommandLog::processGo(Command_Processor& processor) {
    if (lookup(line_.nextToken(), 3) == kNone) putBack();
    // The number already in force is passed as the default for a line that names no thread. The
    // thread has to be read before the context, which follows it on the line.
    consoleThread_ = parseThread(consoleThread_);
    DPLX_Std_Context context;
    resolveContext(context, 2);
    requireEnd();
    issueExecute(kExecGoTo, 1, &context, processor);
}

void DPLX_RemoteCommandLog::processStep(Command_Processor& processor) {
    consoleThread_ = parseThread(consoleThread_);
    if (!tokensLeft()) {
        issueExecute(kExecStep, 1, nullptr, processor);
        return;
    }
    const unsigned word = lookup(line_.nextToken(), 2);
    switch (word) {
    case 14:  // over
    case 15: {  // into
        int stepMode = 1;
        if (tokensLeft()) {
            if (lookup(line_.nextToken(), 2) != 20 || tokensLeft()) {
                // "machine" must be the last word.
                putBack();
                syntaxError();
            }
            // Without source stepping, issueExecute sends the disassembly line, so "step over
            // machine" differs from "step over" in this value alone.
            stepMode = 0;
        }
        issueExecute(word == 14 ? kExecStepOver : kExecStepInto, stepMode, nullptr, processor);
        break;
    }
    case 16:  // debug
        requireEnd();
        issueExecute(kExecStep, 1, nullptr, processor);
        break;
    case 17:  // return
        requireEnd();
        issueExecute(kExecStepReturn, 1, nullptr, processor);
        break;
    case 18:  // deep
    case 19:  // shallow
        requireEnd();
        // Deep and shallow only store YES or NO in the setting. No execute request goes out, so
        // consoleThread_ is not cleared on this path.
        if (!DebuggerSettings::instance()->setNamedSetting(
                L"DEEP_STEP_DEBUG", EncodedString(word == 18 ? "YES" : "NO", EncodedString::kUTF8)))
            refuse();
        break;
    default:
        putBack();
        syntaxError();
    }
}

void DPLX_RemoteCommandLog::processException(Command_Processor& processor) {
    if (!tokensLeft()) syntaxError();
    const unsigned word = lookup(line_.nextToken(), 8);
    switch (word) {
    case 45:  // stop
    case 46: {  // nostop
        if (!tokensLeft()) syntaxError();
        DPLX_Engine* engine = DPLX_Engine::instance();
        const List<Special_Trap*>& exceptions = engine->exceptions;
        // The engine's defaults: the first stop words, one per exception.
        List<unsigned> filters;
        // Ends with the shorter of the two lists: five exceptions and three stop words give three
        // filters.
        for (unsigned i = 0; i < exceptions.count() && i < engine->exceptionStops.count(); ++i)
            filters.append(engine->exceptionStops[i]);
        while (tokensLeft()) {
            const EncodedString name = line_.nextToken();
            unsigned found = exceptions.count();
            // Searches from the end, so of two exceptions with the same text the later one is
            // taken. found starts at the count, which stands for no match.
            for (unsigned i = exceptions.count(); i-- > 0;)
                if (exceptions[i]->stop_message().text() == name) {
                    found = i;
                    break;
                }
            // One test covers two cases. With five exceptions and three filters, an unknown name
            // leaves found at 5, and a known name at index 4 has no filter to set; both are
            // rejected.
            if (found >= filters.count()) {
                putBack();
                syntaxError();
            }
            // Exceptions not named on the line keep the engine's stop word in this list.
            filters[found] = word == 45 ? 1u : 0u;
        }
        // Handed over only after every name was found, so a misspelt last name leaves the
        // session's filters as they were.
        session.setExceptionFilters(filters);
        break;
    }
    case 47:  // go
    case 48:  // step
    case 49:  // ignore
        requireEnd();
        // These forms take no thread, so a number chosen earlier is dropped before issueExecute
        // looks for the unit.
        consoleThread_ = 0;
        // Go, step and ignore send the codes 11, 10 and 6, in that order.
        issueExecute(word == 47 ? kExecGoExceptionRun : word == 48 ? kExecGoException : kExecGoBypass, 1, nullptr,
                     processor);
        break;
    default:
        putBack();
        syntaxError();
    }
}

void DPLX_RemoteCommandLog::processFork(Command_Processor& processor) {
    if (!tokensLeft()) syntaxError();
    // Cleared before the words are checked. When the call comes through runControl, a syntax error
    // or a refusal brings the old number back.
    consoleThread_ = 0;
    const unsigned word = lookup(line_.nextToken(), 11);
    switch (word) {
    case 57: {  // follow
        if (!tokensLeft()) syntaxError();
        const unsigned which = lookup(line_.nextToken(), 11);
        if (which == 60) {
            requireEnd();
            DebuggerSettings::instance()->setNamedSetting(L"ALWAYS_FOLLOW_PARENT",
                                                          EncodedString("YES", EncodedString::kUTF8));
        } else if (which == 61 || which == 59) {
            // Child and both are known words here, so they are refused and not reported as syntax
            // errors. Stray words after them still count as a syntax error.
            requireEnd();
            refuse();
        } else {
            putBack();
            syntaxError();
        }
        break;
    }
    case 58:  // ask
        requireEnd();
        // Asking is the same setting as following the parent, turned to NO.
        DebuggerSettings::instance()->setNamedSetting(L"ALWAYS_FOLLOW_PARENT", EncodedString("NO", EncodedString::kUTF8));
        break;
    case 59:  // both
    case 60:  // parent
    case 61:  // child
        requireEnd();
        issueExecute(word == 60 ? kExecForkParent : word == 61 ? kExecForkChild : kExecForkBoth, 1, nullptr,
                     processor);
        break;
    default:
        putBack();
        syntaxError();
    }
}

void DPLX_RemoteCommandLog::processDetach(Command_Processor& processor) {
    const unsigned word = DPLX_Engine::instance()->fileOptions(session);
    int kind = -1;
    // The keep and release bits count only together with kDetach, and keep wins if both are set:
    // 0x05000000 gives 1, 0x04800000 gives 0, and 0x04000000 alone stays at -1 and is refused
    // below.
    if ((word & kDetach) != 0) {
        if ((word & kDetachKeep) != 0)
            kind = 1;
        else if ((word & kDetachRelease) != 0)
            kind = 0;
    }
    if (kind < 0) {
        // Set before refuse, because nothing after that call gets a chance to set it.
        logMessage_ = CUL_Message(146);
        refuse();
    }
    if (session.process() == nullptr) refuse();
    requireEnd();
    checkAllowed(kDetachCode, processor);
    Request request(kDetachCode);
    request.buffer.write_integer(0);
    request.buffer.write_integer(static_cast<unsigned>(kind));
    if (runRequest(request.buffer, processor) == nullptr) refuse();
    takeModeAndCode();
}

void DPLX_RemoteCommandLog::processQuit(Command_Processor& processor) {
    requireEnd();
    checkAllowed(kTerminateCode, processor);
    Request request(kTerminateCode);
    if (runRequest(request.buffer, processor) == nullptr) refuse();
    takeModeAndCode();
}

void DPLX_RemoteCommandLog::processThread(Command_Processor& processor) {
    DPLX_Process* process = session.process();
    if (process == nullptr) refuse();
    unsigned number = *currentThread(session, -1);
    // A bare thread command is treated as a query.
    const unsigned word = tokensLeft() ? lookup(line_.nextToken(), 6) : 38u;
    switch (word) {
    case 36:  // freeze
    case 37: {  // thaw
        // Without a number on the line, the request goes out for the one currentThread gave. A
        // typed number is not looked up here and does not change consoleThread_.
        if (tokensLeft()) {
            if (!readNumber(line_.nextToken(), number)) {
                putBack();
                syntaxError();
            }
            requireEnd();
        }
        const int requestCode = word == 36 ? kFreezeCode : kThawCode;
        Request request(requestCode);
        request.buffer.write_integer(number);
        checkAllowed(requestCode, processor);
        if (runRequest(request.buffer, processor) == nullptr) refuse();
        takeModeAndCode();
        break;
    }
    case 38: {  // query
        requireEnd();
        const EncodedString text = EncodedString::number(number);
        logMessage_ = CUL_Message(250);
        logMessage_.set_inserts(&text, static_cast<const EncodedString*>(nullptr));
        break;
    }
    default: {
        // The word was no keyword, so it is given back and read again as a number. This check has
        // to come before putBack: afterwards the word itself would be left on the line and the
        // check would fail.
        requireEnd();
        putBack();
        unsigned chosen = 0;
        if (!readNumber(line_.nextToken(), chosen)) {
            putBack();
            syntaxError();
        }
        const EncodedString text = EncodedString::number(chosen);
        if (process->threadManager().duById(static_cast<int>(chosen)) == nullptr) {
            logMessage_ = CUL_Message(251);
            logMessage_.set_inserts(&text, static_cast<const EncodedString*>(nullptr));
            refuse();
        }
        // Stored only after the unit was found, so an unknown number leaves the earlier choice in
        // force.
        consoleThread_ = chosen;
        logMessage_ = CUL_Message(250);
        logMessage_.set_inserts(&text, static_cast<const EncodedString*>(nullptr));
    }
    }
}
