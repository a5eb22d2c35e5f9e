/*
 * Keeps the debug units that stand for a process's threads, builds the requests that resume it,
 * and turns a stop of all threads into reports to the session. Thread events record a reason, a
 * message and flags in shared members, which all_threads_stopped then works from. Before
 * reporting, a stop may run a queue of special actions; an action that resumes the process ends
 * the handling early, and the rest of the queue waits in the members for the next stop. A reported
 * stop ends in finishStop, either directly or from one of the heap-check callbacks.
 */
#include "engine/session/dplx_thread_manager.h"

#include <cctype>
#include <string>

#include "engine/breakpoints/dplx_breakpoint_manager.h"
#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_process_id.h"
#include "engine/debuggee/dsl_thread.h"
#include "engine/debuggee/special_trap.h"
#include "engine/debuggee/stack_frame.h"
#include "engine/language/lcc_expanded_source_location.h"
#include "engine/language/usl_thread.h"
#include "engine/protocol/command_processor.h"
#include "engine/protocol/request.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_execute.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "foundation/code_page.h"
#include "foundation/target_byte_string.h"
#include "foundation/target_bytes.h"
#include "foundation/trace.h"

namespace {

// runSpecialAction traces under this name too, so its lines read as part of the stop it serves.
const char kStopFunction[] =
    "void DPLX_Thread_Manager::all_threads_stopped(const CUL_Message&, "
    "DSL_Process_Event_Handler::Process_Stop_Reason)";

// A code-page name read from the debuggee reaches the converter only when it
// is a plain name.
bool isPlainCodePageName(const std::string& name) {
    if (name.empty() || name.size() > DPLX_Thread_Manager::kMaxCodePageName) return false;
    for (const char c : name) {
        // std::isalnum is undefined for negative values, which a plain char above 127 can have.
        // IBM-1047 passes this test; a name with a slash or a blank does not.
        const unsigned char u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != '.' && c != '_' && c != ':' && c != '-') return false;
    }
    return true;
}

}  // namespace

DPLX_Thread_Manager::DPLX_Thread_Manager(DPLX_Session& session, DPLX_Process& process)
    : flags(static_cast<unsigned short>(kReportStops | ((session.storageUsageCheck & 1) != 0 ? kUsageCheckOn : 0))),
      session_(&session),
      process_(&process) {}

// Breakpoints are removed through the process, so the process must still exist at this point. The
// start-entry descriptor and the units still in the list are owned here; an empty slot holds null,
// which delete ignores.
DPLX_Thread_Manager::~DPLX_Thread_Manager() {
    delete startEntryDescriptor;
    removeStartEntryBreakpoint();
    emptyBreakpoints(breakpointsToRemove_);
    emptyBreakpoints(temporaryBreakpoints_);
    for (unsigned i = debugUnits_.count(); i-- > 0;) {
        DPLX_DU* unit = debugUnits_[i];
        debugUnits_.remove(i);
        delete unit;
    }
}

void DPLX_Thread_Manager::emptyBreakpoints(List<USL_Breakpoint*>& list) {
    // Going backwards keeps the indexes of the entries still to be visited valid. Each breakpoint
    // leaves the list and loses its listener before the process removes it, and the pointer is not
    // used after that.
    for (unsigned i = list.count(); i-- > 0;) {
        USL_Breakpoint* breakpoint = list[i];
        list.remove(i);
        breakpoint->remove_listener(*this);
        process_->languageProcess().remove_breakpoint(breakpoint);
    }
}

// A unit's id is its slot index + 1, so an empty slot can be filled again with the same id. An id
// in removedIds_ has to wait until that list is cleared. With slots 1, empty, 3 and id 2 just
// removed, the new thread gets id 4; after the next reported stop it would get id 2.
DPLX_DU& DPLX_Thread_Manager::threadCreated(USL_Thread& thread) {
    unsigned index = debugUnits_.count();
    for (unsigned i = 0; i < debugUnits_.count(); ++i) {
        if (debugUnits_[i] != nullptr) continue;
        const int id = static_cast<int>(i) + 1;
        // findItem gives a position counted from 1, and 0 when the item is not in the list.
        if (removedIds_.findItem(id) != 0) continue;
        index = i;
        break;
    }
    auto* unit = new DPLX_DU(*process_, *this, thread, static_cast<int>(index) + 1);
    if (index == debugUnits_.count())
        debugUnits_.append(unit);
    else
        debugUnits_[index] = unit;
    process_->expressionManager().duCreated(unit);
    return *unit;
}

void DPLX_Thread_Manager::remove_thread(DPLX_DU& unit, int terminated) {
    traceDPLX(__PRETTY_FUNCTION__, __LINE__, "Entered");
    if (terminated != 0) {
        flags |= kProcessEnded;
        // This reason also keeps all_threads_stopped from reporting the units that remain.
        stopReason = Why_ResourceInterlock;
    }
    for (unsigned i = debugUnits_.count(); i-- > 0;) {
        if (debugUnits_[i] == &unit) {
            // The slot is emptied, not taken out, because closing the gap would shift later units
            // and break the rule that id is index + 1.
            debugUnits_[i] = nullptr;
            break;
        }
    }
    removedIds_.append(unit.id());
    if (hasMonitors != 0) process_->expressionManager().duRemoved(&unit);
    reportDU(unit);
    if (currentDU_ == &unit) {
        currentDU_ = nullptr;
        for (DPLX_DU* other : debugUnits_) {
            if (other != nullptr) {
                currentDU_ = other;
                break;
            }
        }
        // With no unit left, numbering starts again at id 1. This is reached when the removed unit
        // was the current one; otherwise the empty slots stay until a stop trims them.
        if (currentDU_ == nullptr) {
            removedIds_.removeAll();
            debugUnits_.removeAll();
        }
    }
    traceDPLX(__PRETTY_FUNCTION__, __LINE__, "Exit");
}

DPLX_DU* DPLX_Thread_Manager::duForThread(const USL_Thread& thread) const {
    for (DPLX_DU* unit : debugUnits_)
        if (unit != nullptr && &unit->thread() == &thread) return unit;
    return nullptr;
}

DPLX_DU* DPLX_Thread_Manager::duById(int id) const {
    for (DPLX_DU* unit : debugUnits_)
        if (unit != nullptr && unit->id() == id) return unit;
    return nullptr;
}

// Without a chosen unit the first slot is used. It may be an empty one whose thread has ended, so
// the result can be null even when other units exist.
DPLX_DU* DPLX_Thread_Manager::currentDU() const {
    if (currentDU_ != nullptr) return currentDU_;
    return debugUnits_.count() != 0 ? debugUnits_[0] : nullptr;
}

// Returns a new request that the caller owns, or null with the reason in refusal. A pending
// exception or fork must be answered by a matching code first: 6, 10 and 11 need an exception, 12
// and 13 need a fork, and 5 goes on in spite of an exception but not of a fork. The answering
// codes clear the pending flag as they build the request.
DPLX_Execute* DPLX_Thread_Manager::createExecuteRequest(int code, int unitId, const Std_Context& context,
                                                        int stepCount, int& refusal) {
    refusal = 0;
    DPLX_DU* unit = unitId != 0 ? duById(unitId) : currentDU();
    // An id that matches no unit does not refuse the request; the request is then built with a
    // null thread.
    USL_Thread* thread = unit != nullptr ? &unit->thread() : nullptr;
    // Both members change even when the request is refused below. Only codes 1 to 4 set
    // steppingThread again.
    steppingThread = nullptr;
    lastExecuteCode = code;
    const bool exception = (flags & kExceptionPending) != 0;
    const bool fork = (flags & kForkPending) != 0;
    switch (code) {
        case 1: case 2: case 3: case 4:
            if (exception || fork) break;
            steppingThread = thread;
            if (code == 1) return new DPLX_Execute_Step(*this, thread, context);
            if (code == 2) return new DPLX_Execute_StepOver(*this, thread, context);
            if (code == 3) return new DPLX_Execute_StepInto(*this, thread, context);
            return new DPLX_Execute_StepReturn(*this, thread, context, stepCount);
        case 7: case 8:
            if (exception || fork) break;
            if (code == 7) return new DPLX_Execute_GoTo(*this, thread, context);
            return new DPLX_Execute_RunTo(*this, thread, context);
        case 6: case 10:
            if (!exception) {
                refusal = 205;
                return nullptr;
            }
            flags &= static_cast<unsigned short>(~kExceptionPending);
            if (code == 6) return new DPLX_Execute_GoBypass(*this, thread, context);
            return new DPLX_Execute_GoException(*this, thread, context);
        case 11: case 5:
            if (code == 11 && !exception) {
                refusal = 205;
                return nullptr;
            }
            if (fork) break;
            flags &= static_cast<unsigned short>(~kExceptionPending);
            return new DPLX_Execute_Go(*this, thread, context);
        case 12: case 13:
            if (!fork) {
                refusal = 204;
                return nullptr;
            }
            flags &= static_cast<unsigned short>(~kForkPending);
            return new DPLX_Execute_ForkFollow(*this, thread, context, code);
        default: break;
    }
    // Reached by the codes that left the switch without a request. With both conditions pending
    // the exception wins, giving 203; an unknown code with nothing pending returns null and
    // refusal 0.
    refusal = exception ? 203 : fork ? 202 : 0;
    return nullptr;
}

void DPLX_Thread_Manager::clearMessage() {
    stopMessage_ = CUL_Message();
    secondMessage_ = CUL_Message();
    stopReason = Why_none;
}

// The first message wins: later ones are dropped until clearMessage empties the member.
void DPLX_Thread_Manager::setMessageIfNone(const CUL_Message& message) {
    if (stopMessage_.isBlank()) stopMessage_ = message;
}

void DPLX_Thread_Manager::setSecondMessageIfNone(const CUL_Message& message) {
    if (secondMessage_.isBlank()) secondMessage_ = message;
}

// Dropping the queued special actions lets the stop be reported, since a queued action could
// resume the process. The pending flag then limits what createExecuteRequest accepts. A nonzero
// flag selects Why_PgmExcept.
void DPLX_Thread_Manager::threadException(DPLX_DU&, const Special_Trap& trap, int flag) {
    if ((flags & kUsageCheckOn) != 0) flags |= kSkipUsageCheck;
    flags |= kExceptionPending;
    specialActions_.removeAll();
    stopReason = flag != 0 ? Why_PgmExcept : Why_PgmExcept_Nohandler;
    secondMessage_ = trap.stop_message();
}

void DPLX_Thread_Manager::threadExeced(DPLX_DU&) {
    if ((flags & kUsageCheckOn) != 0) flags |= kSkipUsageCheck;
    stopReason = Why_PgmExeced;
    specialActions_.removeAll();
    secondMessage_ = CUL_Message(process_->dslProcess().process_id().program().text());
}

void DPLX_Thread_Manager::threadForked(DPLX_DU&) {
    if ((flags & kUsageCheckOn) != 0) flags |= kSkipUsageCheck;
    // While this is set, createExecuteRequest refuses the steps, the runs and the plain go until
    // code 12 or 13 answers the fork.
    flags |= kForkPending;
    specialActions_.removeAll();
    stopReason = Why_PgmForked;
    secondMessage_ = CUL_Message();
}

void DPLX_Thread_Manager::threadStoppedAtBreakpoint(DPLX_DU&) { stopReason = Why_break; }

void DPLX_Thread_Manager::reportDU(DPLX_DU& unit) { session_->commandProcessor().addPStateChange(&unit); }

// The listener must be registered because a stop with the check on is finished by the heap
// callbacks. Clearing kSkipUsageCheck drops a skip left from before, so it does not suppress the
// first check.
void DPLX_Thread_Manager::enableStorageUsageCheck() {
    process_->languageProcess().add_heap_check_listener(*this);
    flags |= kUsageCheckOn;
    flags &= static_cast<unsigned short>(~kSkipUsageCheck);
}

void DPLX_Thread_Manager::disableStorageUsageCheck() {
    process_->languageProcess().remove_heap_check_listener(*this);
    flags &= static_cast<unsigned short>(~kUsageCheckOn);
}

void DPLX_Thread_Manager::setSpecialActions(const List<DPLX_Special_Action>& actions) {
    // The caller may pass this very list, in which case there is nothing to copy.
    if (&actions != &specialActions_) specialActions_ = actions;
}

// Clears values that earlier actions loaded, so the new queue does not repeat or build a message
// from old data. With actionThread null, the next stop binds the queue to its current thread.
void DPLX_Thread_Manager::resetSpecialActions(const List<DPLX_Special_Action>& actions) {
    actionThread = nullptr;
    repeatCount = 0;
    repeatMode = 0;
    messageKind = 0;
    textLength = 0;
    codePage = EncodedString();
    setSpecialActions(actions);
}

// The breakpoint is kept until all threads have stopped and all_threads_stopped empties the list.
// While an entry waits there, hit ignores breakpoints.
void DPLX_Thread_Manager::removeAtNextStop(USL_Breakpoint* breakpoint) {
    if (breakpoint != nullptr) breakpointsToRemove_.append(breakpoint);
}

void DPLX_Thread_Manager::removeStartEntryBreakpoint() {
    // The member is cleared before the removal, so it does not point to a removed breakpoint at
    // any moment.
    USL_Breakpoint* breakpoint = startEntryBreakpoint;
    startEntryBreakpoint = nullptr;
    if (breakpoint != nullptr) process_->languageProcess().remove_breakpoint(breakpoint);
}

// Reads a signed 4-byte number. A null variable or a short read gives 0, which callers cannot tell
// from a stored 0; the bytes FF FF FF FB give -5.
int DPLX_Thread_Manager::readWord(const DSL_Absolute_Location* variable) const {
    if (variable == nullptr) return 0;
    char storage[4] = {};
    Byte_String buffer(storage, sizeof storage, 1);
    if (variable->read(buffer, 4) < 4 || buffer.data() == nullptr) return 0;
    return target_bytes::readS32(buffer.data());
}

// The variable holds a 4-byte address, and the text is read from there, so two reads must succeed.
// On failure out is empty.
bool DPLX_Thread_Manager::readText(const DSL_Absolute_Location* variable, int length, std::string& out) const {
    out.clear();
    if (variable == nullptr || length <= 0) return false;
    // The length comes from the debuggee: computed in 64 bits and capped.
    const unsigned long long wanted = static_cast<unsigned long long>(length) + 1;
    // A length of up to kMaxStopText passes. The test comes before the buffer is allocated, so a
    // wild length from the debuggee costs no memory.
    if (wanted > kMaxStopText + 1) return false;
    char pointerBytes[4] = {};
    Byte_String pointerBuffer(pointerBytes, sizeof pointerBytes, 1);
    if (variable->read(pointerBuffer, 4) < 4 || pointerBuffer.data() == nullptr) return false;
    const Unsigned_Bits address(target_bytes::readU32(pointerBuffer.data()));
    DSL_Absolute_Location* at = process_->dslProcess().address_space().make_location(address);
    if (at == nullptr) return false;
    std::string bytes(static_cast<std::size_t>(wanted), '\0');
    Byte_String buffer(&bytes[0], static_cast<unsigned>(wanted), 1);
    const unsigned read = at->read(buffer, static_cast<unsigned>(wanted));
    delete at;
    // All length + 1 bytes must arrive: for a length of 8, nine bytes are read and at most eight
    // are kept, ending at the first zero byte.
    if (read < wanted || buffer.data() == nullptr) return false;
    const char* data = static_cast<const char*>(buffer.data());
    std::size_t n = 0;
    while (n < static_cast<std::size_t>(length) && data[n] != '\0') ++n;
    out.assign(data, n);
    return true;
}

// Uses what actions 13 to 16 have loaded, so those must come earlier in the queue. Kind 1 gives
// message 200 and kind 2 gives 201; with another kind the existing stop message stays. When the
// text cannot be read, the suffix is a single blank.
void DPLX_Thread_Manager::buildStopMessage(const DSL_Absolute_Location* variable) {
    repeatCount = 0;
    std::string text = " ";
    std::string read;
    if (textLength != 0 && readText(variable, textLength, read)) text += read;
    CUL_Message message;
    if (messageKind == 1) message = CUL_Message(200);
    if (messageKind == 2) message = CUL_Message(201);
    if (message.isBlank()) return;
    const std::string page(static_cast<const char*>(codePage), codePage.length());
    // An empty or unusual code-page name falls back to reading the text as UTF-8.
    if (isPlainCodePageName(page))
        message.suffix() = UnicodeUtilities::convertFromCP(text.c_str(), page.c_str());
    else
        message.suffix() = EncodedString(text.c_str(), EncodedString::kUTF8);
    stopMessage_ = message;
}

// Returns true when the process is running again, and the caller must then leave without reporting
// the stop. On false the caller goes on with the next action, even after a failed step. Codes 13
// to 16 store values that code 17 uses, and 15 needs the length from 14.
bool DPLX_Thread_Manager::runSpecialAction(int code, const DSL_Absolute_Location* variable) {
    USL_Thread* thread = actionThread;
    int result = 0;
    if (code == 3 || (code >= 13 && code <= 17)) repeatCount = 0;
    switch (code) {
        case 0: {
            if (thread == nullptr) break;
            Stack_Frame frame;
            if (thread->dsl_thread().frame(frame, 1) != 0 || frame.code_location() == nullptr) break;
            // The breakpoint is set on a copy of frame 1's code location, and the copy is freed
            // after the call. Entering it in temporaryBreakpoints_ is what lets hit recognise it
            // later.
            DSL_Absolute_Location* copy = frame.code_location()->clone();
            USL_Location_Breakpoint* breakpoint =
                process_->languageProcess().add_temporary_breakpoint(*copy, *thread);
            delete copy;
            if (breakpoint != nullptr) {
                USL_Breakpoint* base = breakpoint;
                base->add_listener(*this);
                temporaryBreakpoints_.append(base);
            }
            break;
        }
        case 1: steppingThread = nullptr; break;
        case 2:
            // The sign of the count that action 3 loaded selects the mode. With 3 the next action
            // runs three times; with -5 it runs five times and then stepping goes on until the
            // thread is on a known source line.
            if (repeatCount < 0) {
                repeatCount = -repeatCount;
                repeatMode = -1;
            } else {
                repeatMode = 1;
            }
            break;
        case 3: repeatCount = readWord(variable); break;
        case 4:
            // When this was the last action, the queue gives up its thread, so a later queue can
            // belong to another one.
            if (specialActions_.count() == 0) actionThread = nullptr;
            process_->dslProcess().go();
            currentDU_ = nullptr;
            return true;
        case 5: case 6: case 7: case 8: case 9: case 12:
            if (thread == nullptr) {
                result = 1;
                break;
            }
            if (code == 5) result = thread->step_current_line();
            if (code == 6) result = thread->step_current_line_into(0);
            if (code == 7) result = thread->step_current_line_into(1);
            if (code == 8) result = thread->step_into();
            if (code == 9) result = thread->step_over();
            if (code == 12) result = thread->dsl_thread().step_instruction();
            // For these steps 0 means the thread is running. The current unit is dropped so that
            // the next stop chooses it anew.
            if (result == 0) {
                currentDU_ = nullptr;
                return true;
            }
            break;
        case 10: case 11:
            if (thread == nullptr) break;
            // Here the meaning is reversed: a nonzero result means the thread is running, and 0
            // lets the next action follow at once.
            result = thread->step_to_entry_body(code == 11 ? 1 : 0);
            if (result != 0) {
                currentDU_ = nullptr;
                return true;
            }
            break;
        case 13: messageKind = readWord(variable); break;
        case 14: codePageLength = readWord(variable); break;
        case 15: {
            std::string name;
            // An earlier code page stays in force when the length is not positive or the name
            // cannot be read.
            if (codePageLength > 0 && readText(variable, codePageLength, name))
                codePage = EncodedString(name.c_str(), EncodedString::kUTF8);
            break;
        }
        case 16: textLength = readWord(variable); break;
        case 17: buildStopMessage(variable); break;
        default: break;
    }
    if (result != 0 && code != 10 && code != 11)
        traceDPLX(kStopFunction, __LINE__, "Error %d on special action %d", result, code);
    return false;
}

// Handles a stop in stages, and several of them resume the process and return: first the wait for
// the start entry, then the special actions, then the go after an attach. A stop that passes all
// of them updates the units, modules and breakpoints and is then reported.
void DPLX_Thread_Manager::all_threads_stopped(const CUL_Message& message,
                                              DSL_Process_Event_Handler::Process_Stop_Reason reason) {
    traceDPLX(kStopFunction, __LINE__, "Entered");
    // Returning before anything else leaves the queues, flags and breakpoint lists as they are for
    // the next stop.
    if (ignoreStops) {
        traceDPLX(kStopFunction, __LINE__, "Stop reported while the execution starts: ignored");
        return;
    }
    emptyBreakpoints(breakpointsToRemove_);
    if ((flags & kStartEntryPending) != 0) {
        // The first stop tries to place a breakpoint at the start entry and goes on if it got one.
        // The next stop finds the breakpoint, removes it, clears the flags and is handled
        // normally. When none could be placed and kStartEntryElsewhere is not set, the first stop
        // itself is handled normally.
        if (startEntryBreakpoint == nullptr) {
            if ((flags & kStartEntryElsewhere) == 0) {
                DPLX_Engine* engine = DPLX_Engine::instance();
                if (engine != nullptr) startEntryBreakpoint = engine->languageStartEntry(*process_, startEntryDescriptor);
            }
            delete startEntryDescriptor;
            // The descriptor serves one attempt. Clearing the pointer keeps the destructor from
            // deleting it a second time.
            startEntryDescriptor = nullptr;
            if (startEntryBreakpoint != nullptr || (flags & kStartEntryElsewhere) != 0) {
                process_->dslProcess().go();
                return;
            }
        }
        removeStartEntryBreakpoint();
        flags &= static_cast<unsigned short>(~(kStartEntryPending | kStartEntryElsewhere));
    }
    if (reason == DSL_Process_Event_Handler::kSpecialStop) {
        // A special stop shows its own message, so one recorded earlier is dropped; in other stops
        // the recorded one comes first.
        stopMessage_ = CUL_Message();
        flags |= kSkipUsageCheck;
    }
    if (stopMessage_.isBlank()) stopMessage_ = message;
    if (currentDU_ == nullptr) {
        for (DPLX_DU* unit : debugUnits_) {
            if (unit != nullptr) {
                currentDU_ = unit;
                break;
            }
        }
    }
    if (specialActions_.count() != 0) {
        USL_Thread* candidate = currentDU_ != nullptr ? &currentDU_->thread() : nullptr;
        if (actionThread == nullptr) actionThread = candidate;
        // The queue belongs to one thread. If another thread is current, its remaining actions are
        // dropped and the stop is handled as an ordinary one. This also makes actionThread
        // non-null inside the loop.
        if (candidate == nullptr || candidate != actionThread) specialActions_.removeAll();
        while (specialActions_.count() != 0) {
            // Both values are copied now because the entry may be removed before it is run.
            int code = specialActions_[0].code;
            const DSL_Absolute_Location* variable = specialActions_[0].variable;
            if (repeatMode == 0) {
                specialActions_.remove(0);
            } else {
                // The counted runs of the negative mode are used up. Without a source line at the
                // thread's location, code 7 runs once more and the entry stays queued; with a
                // line, the count is still 0 and the branch below ends the repeat.
                if (repeatCount < 1 && repeatMode < 0) {
                    LCC_Expanded_Source_Location* line =
                        actionThread->line_at_frame(actionThread->dsl_thread().location());
                    if (line == nullptr) {
                        code = 7;
                        repeatCount = 1;
                    }
                    delete line;
                }
                // The entry stays queued while it repeats. A count of 3 in positive mode goes to
                // 2, 1 and 0, and the third run removes the entry first. A count that starts at 0
                // removes it without running it.
                if (repeatCount > 0) {
                    --repeatCount;
                    if (repeatCount == 0 && repeatMode > 0) {
                        repeatMode = 0;
                        specialActions_.remove(0);
                    }
                } else {
                    repeatMode = 0;
                    repeatCount = 0;
                    specialActions_.remove(0);
                    continue;
                }
            }
            if (runSpecialAction(code, variable)) {
                traceDPLX(kStopFunction, __LINE__, "Exiting function");
                return;
            }
        }
        actionThread = nullptr;
    }
    DPLX_Engine* engine = DPLX_Engine::instance();
    if (engine != nullptr && engine->resumeAfterAttach != 0) {
        Command_Processor& processor = session_->commandProcessor();
        DPLX_Command* command =
            processor.pendingCommand() != nullptr ? processor.pendingCommand() : processor.currentCommand();
        if (command != nullptr && command->code == 46) {
            // Cleared before the go, so this automatic resume happens once. The units are reported
            // first, since the stop itself will not be.
            engine->resumeAfterAttach = 0;
            for (DPLX_DU* unit : debugUnits_)
                if (unit != nullptr) reportDU(*unit);
            currentDU_ = nullptr;
            process_->dslProcess().go();
            traceDPLX(kStopFunction, __LINE__, "Exit");
            return;
        }
    }
    // From here on the ids of removed threads may be given out again.
    removedIds_.removeAll();
    // Only empty slots at the end are trimmed; one between units stays, so that id and index still
    // agree. Slots 1, empty, 3, empty become 1, empty, 3.
    while (debugUnits_.count() != 0 && debugUnits_[debugUnits_.count() - 1] == nullptr)
        debugUnits_.remove(debugUnits_.count() - 1);
    for (DPLX_DU* unit : debugUnits_) {
        if (unit == nullptr) continue;
        unit->newStop();
        if (unit == currentDU_) unit->currentContext(1);
        if (stopReason != Why_ResourceInterlock) reportDU(*unit);
    }
    traceDPLX(kStopFunction, __LINE__, "Updating modules");
    process_->partManager().clearDisassemblyVerified();
    process_->partManager().processModuleChanges();
    traceDPLX(kStopFunction, __LINE__, "Updating breakpoints");
    process_->breakpointManager().reportChanged();
    if ((flags & kReportStops) != 0) {
        // The stop is left unfinished here: heap_check_failed, heap_error or heap_check_done calls
        // finishStop later. Until then the monitors are not updated and the session state is not
        // set.
        if ((flags & kUsageCheckOn) != 0 && (flags & kSkipUsageCheck) == 0) {
            traceDPLX(kStopFunction, __LINE__, "Running heap check");
            process_->dslProcess().heap_check();
            return;
        }
        traceDPLX(kStopFunction, __LINE__, "Updating monitors");
        finishStop();
    }
    traceDPLX(kStopFunction, __LINE__, "Exiting function");
}

// Gives the views of the part at the location, or default ones when no part is there, with the
// unit's id filled in either way. As a side effect, a current unit in a part without debug
// information turns off the heap check for this stop, which works only if the call comes before
// the check.
DPLX_LocationViews DPLX_Thread_Manager::locationViews(const DSL_Absolute_Location& location, const DPLX_DU& unit) {
    DPLX_LocationViews out;
    if (DPLX_Part* part = process_->partManager().partAt(location, 1)) {
        out = part->contextForLocation(2, location);
        if (!part->hasDebugInformation() && &unit == currentDU_) flags |= kSkipUsageCheck;
    }
    out.zero = static_cast<unsigned>(unit.id());
    return out;
}

void DPLX_Thread_Manager::updateLocals() {
    for (unsigned i = 0; i < debugUnits_.count(); ++i)
        if (debugUnits_[i] != nullptr) debugUnits_[i]->refresh();
}

// The state is set last, after monitors and locals hold the values of this stop. The skip flag
// covers a single stop, so it is cleared here for the next one.
void DPLX_Thread_Manager::finishStop() {
    if (hasMonitors != 0) process_->expressionManager().updateAll();
    updateLocals();
    flags &= static_cast<unsigned short>(~kSkipUsageCheck);
    session_->setState(1);
}

void DPLX_Thread_Manager::heap_check_failed(USL_Process&, const CUL_Message& message) {
    // all_threads_stopped has already stored its message, so the failure text is used only if that
    // one was blank.
    if (stopMessage_.isBlank()) stopMessage_ = message;
    finishStop();
}

void DPLX_Thread_Manager::heap_error(USL_Process&, const DSL_Absolute_Location*, const Unsigned_Bits&,
                                     const EncodedString& text) {
    // Without parts the problem's place is unknown: message 119.
    const EncodedString kept = stopMessage_.isBlank() ? EncodedString() : stopMessage_.text();
    // The earlier text was copied first because this assignment overwrites it; it then follows
    // message 119 after a blank.
    stopMessage_ = CUL_Message(119);
    (void)text;
    stopMessage_.suffix() = EncodedString(" ", EncodedString::kUTF8) + kept;
    finishStop();
}

void DPLX_Thread_Manager::heap_check_done(USL_Process&) { finishStop(); }

// Handles the breakpoints that special action 0 created and ignores others. The queue is replaced
// by a single action 4, so the next handled stop resumes the process if it has a current unit.
void DPLX_Thread_Manager::hit(USL_Breakpoint& breakpoint) {
    if (breakpointsToRemove_.count() != 0) return;
    const unsigned position = temporaryBreakpoints_.findItem(&breakpoint);
    if (position == 0) return;
    // The position counts from 1, the index from 0. The breakpoint moves to the other list and is
    // removed at the next handled stop, not while its own event is being delivered.
    temporaryBreakpoints_.remove(position - 1);
    breakpointsToRemove_.append(&breakpoint);
    codePageLength = 0;
    actionThread = nullptr;
    repeatCount = 0;
    repeatMode = 0;
    messageKind = 0;
    codePage = EncodedString();
    textLength = 0;
    DPLX_Special_Action resume;
    resume.code = 4;
    specialActions_.removeAll();
    specialActions_.append(resume);
}
