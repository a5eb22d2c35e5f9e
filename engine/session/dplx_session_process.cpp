// The session's operations on its current process object.
#include "engine/debuggee/dsl_process_id.h"
#include "engine/debuggee/dsl_thread.h"
#include "engine/language/usl_thread.h"
#include "engine/protocol/command_processor.h"
#include "engine/session/dplx_debuggee_stdio.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_execute.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/session/dplx_thread_manager.h"
#include "engine/language/usl_module.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"

#include <cstring>
#include <utility>

// Ties the session to one process object and routes the operations on it: start, stop,
// termination, following a child, execution requests, stop facts, global variables and thread
// requests. processCreated swaps the launcher for the process, where started equal to 0 means
// attached, and hands over the exception filters and storage check kept in the session. The other
// operations test process_ first, because it is null before a launch completes and after the
// process ends. Most then work through the thread manager or the underlying debuggee process.
void DPLX_Session::processCreated(USL_Process& process, int started) {
    endCode_ = 0;
    launcher_ = nullptr;
    launchMessage_ = CUL_Message();
    process_ = new DPLX_Process(*this, process, started == 0);
    processAttached_ = started == 0;
    if (stdio_ != nullptr) stdio_->start();
    handExceptionFilters();
    if ((storageUsageCheck & 1) != 0)
        process_->threadManager().enableStorageUsageCheck();
    else
        process_->threadManager().disableStorageUsageCheck();
}

void DPLX_Session::handExceptionFilters() {
    DPLX_Engine* engine = DPLX_Engine::instance();
    // Without a process the filters just stay stored in the session; processCreated calls this
    // again once there is one.
    if (process_ == nullptr || engine == nullptr) return;
    // Entry i belongs to exception i of the engine's list; entries beyond
    // either list's end are left alone.
    for (unsigned i = 0; i < exceptionFilters_.count() && i < engine->exceptions.count(); ++i)
        process_->dslProcess().set_special_trap_state(*engine->exceptions[i], exceptionFilters_[i] != 0 ? 5 : 2);
}

void DPLX_Session::setExceptionFilters(const List<unsigned>& filters) {
    // Skips the copy when the caller passes the session's own list back.
    if (&filters != &exceptionFilters_) exceptionFilters_ = filters;
    handExceptionFilters();
}

// A process is terminated, otherwise a pending launch is cancelled. With neither there is nothing
// whose end could be awaited, so the session enters state 1 directly.
void DPLX_Session::terminateProgram() {
    if (process_ != nullptr)
        process_->dslProcess().terminate();
    else if (launcher_ != nullptr)
        launcher_->cancel();
    else
        setState(1);
}

// Chooses in the same order as terminateProgram, but goes through DPLX_Process::terminate instead
// of calling the debuggee process directly.
void DPLX_Session::terminateForShutdown() {
    if (process_ != nullptr)
        process_->terminate();
    else if (launcher_ != nullptr)
        launcher_->cancel();
    else
        setState(1);
}

void DPLX_Session::followChild(USL_Process& child) {
    DPLX_Process* parent = process_;
    if (parent == nullptr) return;
    // The child becomes current before the parent is detached. process_terminated compares with
    // process_, so the parent's end is then not taken for the end of the session's program.
    process_ = parent->makeChildProcess(child);
    parent->markStorageDeleted();
    parent->detach();
}

void DPLX_Session::stopForCommand() {
    if (process_ != nullptr) process_->dslProcess().stop_for_command();
}

// Returns null when there is no process, with refusal 0, or when the thread manager creates no
// request, with refusal as the manager left it. Otherwise returnCode is the execution's state
// right after execute(), and the caller hands the object back through deleteExecution.
DPLX_Execute* DPLX_Session::startExecution(int code, int unitId, const Std_Context& context, int steps,
                                           int& returnCode, int& refusal) {
    refusal = 0;
    returnCode = 0;
    if (process_ == nullptr) return nullptr;
    DPLX_Thread_Manager& manager = process_->threadManager();
    manager.clearMessage();
    DPLX_Execute* execution = manager.createExecuteRequest(code, unitId, context, steps, refusal);
    if (execution == nullptr) return nullptr;
    execution->execute();
    returnCode = execution->state();
    return execution;
}

CUL_Message DPLX_Session::executionFailure(DPLX_Execute& execution) { return execution.returnCodeMessage(); }

EncodedString DPLX_Session::executionEcho(const DPLX_Execute& execution) const { return execution.echoText(); }

void DPLX_Session::deleteExecution(DPLX_Execute* execution) { delete execution; }

int DPLX_Session::startProgram() {
    if (process_ == nullptr) return 0;
    // A post-mortem process is only told to go: no run-to breakpoint is set, the session state
    // stays as it is, and the answer is 0.
    if (process_->isPostMortem() != 0) {
        process_->dslProcess().go();
        return 0;
    }
    DPLX_Thread_Manager& manager = process_->threadManager();
    manager.clearMessage();
    // The start answers at the stop where the engine's run-to breakpoint
    // takes the program; the next stop removes the breakpoint.
    USL_Breakpoint* runTo = DPLX_Engine::instance()->runToMain(*process_);
    manager.removeAtNextStop(runTo);
    const int startStop =
        runTo != nullptr || (manager.flags & DPLX_Thread_Manager::kStartEntryElsewhere) != 0 ? -1 : 0;
    // With -1 the program is let go and the answer comes with a later stop. With 0, when there is
    // neither a run-to breakpoint nor the flag, the program is not resumed and state 1 is entered
    // at once.
    if (startStop != 0)
        process_->dslProcess().go();
    else
        setState(1);
    return startStop;
}

DPLX_Stop_Facts DPLX_Session::stopFacts() const {
    DPLX_Stop_Facts facts;
    // Without a process the caller gets default-constructed facts.
    if (process_ == nullptr) return facts;
    const DPLX_Thread_Manager& manager = process_->threadManager();
    const DPLX_DU* unit = manager.currentDU();
    // Unit id 0 stands for no current unit.
    facts.unitId = unit != nullptr ? unsigned(unit->id()) : 0u;
    facts.stopReason = manager.stopReason;
    facts.processEnded = (manager.flags & DPLX_Thread_Manager::kProcessEnded) != 0;
    facts.stopMessage = manager.stopMessage();
    facts.eventMessage = manager.secondMessage();
    return facts;
}

bool DPLX_Session::processIdentity(FileName& program, EncodedString& processId) const {
    // Both output arguments are left untouched when the answer is false.
    if (process_ == nullptr) return false;
    process_->programFileName(program);
    processId = process_->dslProcess().process_id().pid();
    return true;
}

// process_ is not cleared here; that happens in process_terminated when the process reports its
// end.
void DPLX_Session::releaseProcess(bool kill) {
    if (process_ == nullptr) return;
    if (kill)
        process_->dslProcess().terminate();
    else
        process_->detach();
}

namespace {

// Replaces a null text with an empty one, since strcmp needs real strings.
const char* textOf(const RDR_String& s) { return s.text() != nullptr ? s.text() : ""; }

// The same variable: the same link name, byte for byte, at the same place
// and of the same size.
bool sameVariable(const RDR_Link_Symbol& a, const RDR_Link_Symbol& b) {
    // The name alone is not enough: two units may each have a static variable of the same name,
    // and these differ in offset and must both be listed.
    return std::strcmp(textOf(a.name), textOf(b.name)) == 0 && a.section == b.section &&
           a.offset.value() == b.offset.value() && a.size.value() == b.size.value();
}

}  // namespace

bool DPLX_Session::globalVariables(std::vector<DPLX_Global_Variable>& out) const {
    if (process_ == nullptr) return false;
    const EncodedString newline("\n", EncodedString::kUTF8);
    const List<USL_Module*>& modules = process_->languageProcess().modules();
    // Modules are taken from last to first. Inside a module the units and variables are collected
    // backwards and then written out backwards, so these two appear in list order again.
    for (unsigned m = modules.count(); m > 0; --m) {
        const USL_Module& module = *modules[m - 1];
        // Starts empty for each module, so equal symbols in two modules are both reported.
        std::vector<std::pair<const RDR_Compiled_Unit*, const RDR_Link_Symbol*>> pairs;
        const List<const RDR_Compiled_Unit*>& units = module.reader().compiled_units();
        for (unsigned u = units.count(); u > 0; --u) {
            const RDR_Compiled_Unit* unit = units[u - 1];
            // Units without debug information contribute nothing.
            if (unit == nullptr || unit->has_debug_information() == 0) continue;
            const List<const RDR_Link_Symbol*>& variables = unit->global_variables();
            for (unsigned v = variables.count(); v > 0; --v) {
                const RDR_Link_Symbol* variable = variables[v - 1];
                if (variable == nullptr) continue;
                bool known = false;
                // A symbol reported by several units is kept once, for the unit met first, which
                // is the later one in the list. That unit supplies the encoding and the base name
                // used below.
                for (size_t p = pairs.size(); p > 0 && !known; --p) known = sameVariable(*pairs[p - 1].second, *variable);
                if (!known) pairs.emplace_back(unit, variable);
            }
        }
        const EncodedString moduleName = module.reader_module().name().text();
        for (size_t p = pairs.size(); p > 0; --p) {
            const RDR_Compiled_Unit& unit = *pairs[p - 1].first;
            DPLX_Global_Variable entry;
            entry.name = EncodedString(textOf(pairs[p - 1].second->demangledName), unit.symbolNameEncoding());
            // Every component is preceded by a newline: variable x of unit a.c in module m becomes
            // newline, m, newline, a.c, newline, x.
            entry.qualifiedName = newline + moduleName + newline + unit.base_name().text() + newline + entry.name;
            out.push_back(std::move(entry));
        }
    }
    return true;
}

// Code 26 disables the thread, 27 enables it, and any other code calls currentContext(1) on the
// unit. An unknown unit returns 0 just as success does, so the caller must look at found to tell
// them apart.
int DPLX_Session::threadRequest(int code, int unitId, bool& found, CUL_Message& message) {
    constexpr int kCannotDisable = 193;
    DPLX_DU* unit = process_ != nullptr ? process_->threadManager().duById(unitId) : nullptr;
    found = unit != nullptr;
    if (unit == nullptr) return 0;
    DSL_Thread& thread = unit->thread().dsl_thread();
    if (code == 26) {
        // A nonzero answer leaves early with a message, so a thread that could not be disabled is
        // not queued as a state change.
        const int answer = static_cast<int>(thread.disable());
        if (answer != 0) {
            message = CUL_Message(kCannotDisable);
            return answer;
        }
    } else if (code == 27) {
        thread.enable();
    } else {
        unit->currentContext(1);
    }
    commandProcessor().addPStateChange(unit);
    return 0;
}
