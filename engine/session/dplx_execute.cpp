/*
 * Carries out the step, run, jump and fork commands for a debuggee thread, one class to a command.
 * An object takes the thread and the requested position when it is built; execute() then checks
 * that the command is possible, works out target locations where needed, and drives the thread or
 * process. A refusal is recorded in state_, at times with a message of its own, and
 * returnCodeMessage() supplies a general message for the rest. It must therefore be asked after
 * execute(). echoText() builds the command's text from the same stored position and does not
 * depend on the outcome.
 */
#include "engine/session/dplx_execute.h"

#include <memory>

#include "engine/console/dplx_remote_command_log.h"
#include "engine/console/dplx_std_context.h"
#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_module.h"
#include "engine/debuggee/dsl_thread.h"
#include "engine/language/lcc_compiled_unit.h"
#include "engine/language/lcc_expanded_source_location.h"
#include "engine/language/usl_compiled_unit.h"
#include "engine/language/usl_thread.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_module.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_part_manager.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/session/dplx_thread_manager.h"
#include "engine/views/dplx_mixed_view.h"
#include "engine/views/dplx_source_view.h"
#include "foundation/debugger_settings.h"
#include "foundation/relocatable_location.h"
#include "foundation/trace.h"

namespace {

// Keywords of the echo texts.
constexpr unsigned kCont = 0;
// These numbers go to DPLX_RemoteCommandLog as they stand, so they must agree with its numbering.
// words() reads 0 as no keyword in the second and third place, so kCont can serve only as the
// command.
constexpr unsigned kException = 3;
constexpr unsigned kFork = 4;
constexpr unsigned kGo = 5;
constexpr unsigned kStep = 11;
constexpr unsigned kOver = 14;
constexpr unsigned kInto = 15;
constexpr unsigned kDebug = 16;
constexpr unsigned kReturn = 17;
constexpr unsigned kMachine = 20;
constexpr unsigned kGoTo = 21;
constexpr unsigned kContTo = 22;
constexpr unsigned kExceptionStep = 48;
constexpr unsigned kIgnore = 49;
constexpr unsigned kBoth = 59;
constexpr unsigned kParent = 60;
constexpr unsigned kChild = 61;

}  // namespace

// The view is stored twice: view_ stays what was asked for, while runCheck may switch workingView_
// to the one actually stepped in.
DPLX_Execute::DPLX_Execute(DPLX_Thread_Manager& manager, USL_Thread* thread, const Std_Context& context)
    : view_(context.view),
      part_(context.partId),
      file_(context.fileNumber),
      line_(context.line),
      thread_(thread),
      manager_(&manager),
      workingView_(context.view) {}

// The current line is the one object owned here; the thread and the manager are borrowed and must
// outlive the command.
DPLX_Execute::~DPLX_Execute() { delete currentLine_; }

// A command that does not override this is refused as not supported.
void DPLX_Execute::execute() { state_ = ExecRc_OpNotSupported; }

EncodedString DPLX_Execute::echoText() const { return EncodedString(); }

const CUL_Message& DPLX_Execute::returnCodeMessage() {
    // A message set during execute() is more exact and wins. Otherwise one is chosen from the
    // state and kept, so later calls return the same message; states without a case leave it
    // blank.
    if (!message_.isBlank()) return message_;
    switch (state_) {
        case ExecRc_Failed: message_ = CUL_Message(184); break;
        case ExecRc_InvalidPPid: message_ = CUL_Message(140); break;
        case ExecRc_FileNotFound: {
            message_ = CUL_Message(182);
            // Here only the part number is at hand. fileMissing() fills the message earlier with
            // the part's name, and this branch is then not reached.
            const EncodedString part = EncodedString::number(part_);
            message_.set_inserts(&part, static_cast<const EncodedString*>(nullptr));
            break;
        }
        case ExecRc_ViewNotAvail: message_ = CUL_Message(139); break;
        case ExecRc_ThreadBlocked: message_ = CUL_Message(150); break;
        case ExecRc_BadLineNum: message_ = CUL_Message(141); break;
        case ExecRc_BadThdId: message_ = CUL_Message(143); break;
        case ExecRc_BadAddress: message_ = CUL_Message(183); break;
        default: break;
    }
    return message_;
}

bool DPLX_Execute::threadCheck() {
    if (thread_ == nullptr) state_ = ExecRc_BadThdId;
    return thread_ != nullptr;
}

// Checks the thread and finds its current source line for the step commands. The tests do not stop
// at the first failure, so an unusable view replaces a blocked thread as the reported reason.
bool DPLX_Execute::runCheck() {
    if (!threadCheck()) return false;
    DSL_Thread& thread = thread_->dsl_thread();
    const int state = thread.state();
    // The line is looked up afresh because the thread may have moved; the former one is owned and
    // is freed first.
    delete currentLine_;
    currentLine_ = thread_->line_at_frame(thread.location());
    // A source view without a known line falls back to view 2, so the step goes by instruction.
    // view_ keeps the 1, which the echo texts and DPLX_Execute_Step still go by.
    if (currentLine_ == nullptr && view_ == 1) workingView_ = 2;
    // The thread has to be in state 1, 2 or 8 and also be enabled.
    if ((state != 1 && state != 2 && state != 8) || thread.enabled() != 1) state_ = ExecRc_ThreadBlocked;
    if (workingView_ < 1 || workingView_ > 3) state_ = ExecRc_ViewNotAvail;
    return state_ == 0;
}

// One enabled thread is enough for the process to run; it need not be the command's own thread.
bool DPLX_Execute::processCheck() {
    for (DPLX_DU* unit : manager_->debugUnits())
        if (unit != nullptr && unit->thread().dsl_thread().enabled() == 1) return true;
    state_ = ExecRc_ThreadBlocked;
    return false;
}

// Turns the results 15 and 1 of a step into a failure, each with its own message. Any other result
// leaves the state as the checks set it.
void DPLX_Execute::stepResult(int result) {
    if (result == 15) {
        state_ = ExecRc_Failed;
        message_ = CUL_Message(155);
    } else if (result == 1) {
        state_ = ExecRc_Failed;
        message_ = CUL_Message(115);
    }
}

// Clears what an earlier command left in the thread manager, ties the actions to this thread, and
// installs the plain step into the body, code 10. It has to be called before the step starts,
// since the stop may come during it.
void DPLX_Execute::setUpSpecialActions() {
    manager_->actionThread = thread_;
    manager_->repeatCount = 0;
    manager_->repeatMode = 0;
    manager_->messageKind = 0;
    manager_->textLength = 0;
    manager_->codePage = EncodedString();
    List<DPLX_Special_Action> actions;
    DPLX_Special_Action body;
    body.code = 10;
    actions.append(body);
    manager_->setSpecialActions(actions);
}

EncodedString DPLX_Execute::words(unsigned command, unsigned second, unsigned third) {
    EncodedString text = DPLX_RemoteCommandLog::commandText(command, static_cast<const char*>(nullptr));
    // Zero means that the place is unused, so callers can leave out the second or third keyword.
    if (second != 0) DPLX_RemoteCommandLog::appendKeyword(text, second, static_cast<const char*>(nullptr));
    if (third != 0) DPLX_RemoteCommandLog::appendKeyword(text, third, static_cast<const char*>(nullptr));
    return text;
}

EncodedString DPLX_Execute::placeText(unsigned command, unsigned to) const {
    Std_Context wire;
    // Built from the position as requested, not from workingView_, so the echo shows what was
    // asked even if the step fell back to another view.
    wire.view = view_;
    wire.partId = part_;
    wire.fileNumber = file_;
    wire.line = line_;
    const EncodedString place = DPLX_Std_Context(wire).flattenForOwner(manager_);
    // Without a readable place the whole echo is dropped rather than showing a command with its
    // target missing.
    if (place.length() == 0) return EncodedString();
    EncodedString text = words(command, to);
    text += EncodedString(" ", EncodedString::kUTF8);
    text += place;
    return text;
}

void DPLX_Execute_Step::execute() {
    if (!runCheck()) return;
    // The setting chooses the kind passed to the step: 1 when it is non-zero, else 2. Both
    // branches below use it.
    const int kind = DebuggerSettings::instance()->number(DebuggerSettings::kDEEP_STEP_DEBUG) != 0 ? 1 : 2;
    if (view_ == 1) setUpSpecialActions();
    // With a known source line the thread steps by line. Otherwise it runs to a range of one byte
    // at its present location, which is how the step is expressed without a line.
    if (workingView_ == 1 && currentLine_ != nullptr) {
        stepResult(thread_->step_line(*currentLine_, kind));
        return;
    }
    DSL_Thread& thread = thread_->dsl_thread();
    DSL_Absolute_Location& at = thread.location();
    // The list holds a bare pointer, so the unique_ptr must keep the range alive until run_to has
    // returned.
    std::unique_ptr<DSL_Address_Range> range(at.address_space().make_range(at, Unsigned_Bits(1)));
    List<DSL_Address_Range*> ranges;
    if (range != nullptr) ranges.append(range.get());
    stepResult(thread.run_to(ranges, kind, 0, nullptr));
}

EncodedString DPLX_Execute_Step::echoText() const {
    return words(kStep, kDebug);
}

void DPLX_Execute_StepOver::execute() {
    if (!runCheck()) return;
    // Steps over the whole line when one is known, else over a single instruction. No special
    // actions are set, because this step does not aim at the body of a called function.
    if (workingView_ == 1 && currentLine_ != nullptr)
        stepResult(thread_->step_line(*currentLine_, 4));
    else
        stepResult(thread_->dsl_thread().step_instruction());
}

EncodedString DPLX_Execute_StepOver::echoText() const {
    // The machine keyword follows the requested view, so a source step that fell back to
    // instructions is still echoed as a source step.
    return words(kStep, kOver, view_ != 1 ? kMachine : 0);
}

void DPLX_Execute_StepInto::execute() {
    if (!runCheck()) return;
    if (workingView_ == 1 && currentLine_ != nullptr) {
        // Installed just for the line step, where entering a function should lead on to its body;
        // the instruction step stops where it lands.
        setUpSpecialActions();
        stepResult(thread_->step_line(*currentLine_, 3));
    } else {
        stepResult(thread_->dsl_thread().step());
    }
}

EncodedString DPLX_Execute_StepInto::echoText() const {
    return words(kStep, kInto, view_ != 1 ? kMachine : 0);
}

void DPLX_Execute_StepReturn::execute() {
    if (!runCheck()) return;
    // A count of zero or less is taken as one return, which also keeps a negative number from
    // becoming a huge unsigned one.
    stepResult(thread_->dsl_thread().step_return(count_ > 0 ? static_cast<unsigned>(count_) : 1u));
}

EncodedString DPLX_Execute_StepReturn::echoText() const {
    return words(kStep, kReturn);
}

// Resumes the whole process, not just the thread. runCheck is not used, so the chosen thread may
// itself be disabled as long as another one is enabled.
void DPLX_Execute_Go::execute() {
    if (!threadCheck() || !processCheck()) return;
    thread_->process().dsl_process().go();
}

EncodedString DPLX_Execute_Go::echoText() const {
    return words(kCont, 0);
}

void DPLX_Execute_GoBypass::execute() {
    if (!threadCheck()) return;
    // The complement is computed as an int and cast back to the width of flags; only the one bit
    // is cleared.
    manager_->flags &= static_cast<unsigned short>(~DPLX_Thread_Manager::kSkipUsageCheck);
    DSL_Thread& thread = thread_->dsl_thread();
    // The restore reports the thread stopped where it is; the run follows.
    manager_->ignoreStops = true;
    thread.restore_signal_state();
    // Has to be cleared before go(), or the stops of the run that follows would be ignored as
    // well.
    manager_->ignoreStops = false;
    thread_->process().dsl_process().go();
}

EncodedString DPLX_Execute_GoBypass::echoText() const {
    return words(kException, kIgnore);
}

void DPLX_Execute_GoException::execute() {
    if (!threadCheck()) return;
    const int result = thread_->dsl_thread().step_to_signal_handler();
    // Only 15 becomes a failure here; other results leave the state alone.
    if (result == 15) {
        state_ = ExecRc_Failed;
        message_ = CUL_Message(155);
    }
}

EncodedString DPLX_Execute_GoException::echoText() const {
    return words(kException, kExceptionStep);
}

// Sets the message at once with the part's name. returnCodeMessage() then finds it filled and does
// not fall back to the part number.
void DPLX_Execute::fileMissing(DPLX_Part& part) {
    state_ = ExecRc_FileNotFound;
    const EncodedString name = part.name().text();
    message_ = CUL_Message(182);
    message_.set_inserts(&name, static_cast<const EncodedString*>(nullptr));
}

// A part id that names no part: refused as an invalid object rather than
// left pending with nothing running.
DPLX_Part* DPLX_Execute::contextPart() {
    DPLX_Part* part = manager_->process().partManager().partById(part_);
    if (part == nullptr) state_ = ExecRc_InvalidPPid;
    return part;
}

// Where the context's disassembly or mixed line begins; false when the
// mixed view is missing.
bool DPLX_Execute::machineLocations(DPLX_Part& part, List<DSL_Absolute_Location*>& out) {
    // True with an empty list is possible: the view exists but the line has no code. The callers
    // then report a bad line number, not a missing file.
    if (view_ == 2) {
        part.addDisassemblyLocation(out, line_);
        return true;
    }
    DPLX_Mixed_View* mixed = part.mixedView(static_cast<int>(file_));
    if (mixed == nullptr) return false;
    List<unsigned> lines;
    // Asks first whether the mixed line has any disassembly; only then is its address requested.
    // The location appended belongs to the list's owner.
    mixed->disassemblyLines(lines, line_, 1);
    if (lines.count() != 0)
        if (DSL_Absolute_Location* at = mixed->addressOfLine(line_)) out.append(at);
    return true;
}

// The code of the context's line in the part's unit, where it begins.
void DPLX_Execute::lineLocations(DPLX_Part& part, DPLX_Source_View& view, List<CUL_Relocatable_Location*>& out) {
    // Without a unit or a file inclusion there is no position to look up. The list stays as it
    // was, which the callers treat as a line without code.
    if (part.unit() == nullptr || view.fileInclusion() == nullptr) return;
    LCC_Expanded_Source_Location position(part.unit()->lcc_unit(), *view.fileInclusion(), static_cast<int>(line_),
                                          nullptr);
    part.unit()->lcc_unit().locations_for_line(out, position, 0);
}

// Such lists own their locations. Emptying the list after the deletes makes a second call
// harmless.
void DPLX_Execute::releaseAll(List<DSL_Absolute_Location*>& locations) {
    for (DSL_Absolute_Location* l : locations) delete l;
    locations.removeAll();
}

// Resolves the position as far as the command types share it. Null means refused, with the state
// already set. For views 2 and 3 the targets are filled in; for view 1 the source view is returned
// and the caller must turn the line into locations. Any other view yields the part with neither,
// which ends as a bad line number.
DPLX_Part* DPLX_Execute::contextTargets(List<DSL_Absolute_Location*>& targets, DPLX_Source_View*& view) {
    view = nullptr;
    DPLX_Part* part = contextPart();
    if (part == nullptr) return nullptr;
    if (view_ == 2 || view_ == 3) {
        if (!machineLocations(*part, targets)) {
            releaseAll(targets);
            fileMissing(*part);
            return nullptr;
        }
    } else if (view_ == 1) {
        view = part->sourceView(static_cast<int>(file_));
        if (view == nullptr) {
            fileMissing(*part);
            return nullptr;
        }
    }
    return part;
}

// Moves the thread to another place without running the code between. It needs a single target, so
// a line with code in several functions has to be narrowed down to one.
void DPLX_Execute_GoTo::execute() {
    if (!runCheck() || !processCheck()) return;
    List<DSL_Absolute_Location*> targets;
    DPLX_Source_View* view = nullptr;
    DPLX_Part* part = contextTargets(targets, view);
    if (part == nullptr) return;
    if (view != nullptr) {
        List<CUL_Relocatable_Location*> places;
        lineLocations(*part, *view, places);
        List<DSL_Absolute_Location*> found;
        // A module without a loaded copy gives no locations, so the line is refused just like one
        // without code.
        if (DSL_Loaded_Module* loaded = part->module()->loadedModule())
            for (CUL_Relocatable_Location* p : places)
                if (DSL_Absolute_Location* at = loaded->absolute_location(*p)) found.append(at);
        if (found.count() == 0) {
            state_ = ExecRc_BadLineNum;
        } else {
            // One function: its first place; else the place in the current one.
            DPLX_Entry* first = part->entryAtLocation(*found[0]);
            // Compares the function at each place with that of the first. If all lie in f, the
            // first place is used. If they lie in f and g while the thread is in g, the first
            // place in g is used.
            bool same = true;
            for (DSL_Absolute_Location* at : found)
                if (part->entryAtLocation(*at) != first) same = false;
            DSL_Absolute_Location* chosen = same ? found[0] : nullptr;
            if (chosen == nullptr) {
                // When the thread's location belongs to no entry of this part, nothing can be
                // chosen and the jump is refused.
                DPLX_Entry* current = part->entryAtLocation(thread_->dsl_thread().location());
                for (DSL_Absolute_Location* at : found)
                    if (current != nullptr && part->entryAtLocation(*at) == current) {
                        chosen = at;
                        break;
                    }
            }
            if (chosen == nullptr) {
                state_ = ExecRc_BadLineNum;
                // Set here because the line does have code; the general message for a bad line
                // number would not show that the choice was ambiguous.
                message_ = CUL_Message(190);
            } else {
                // The chosen location moves from found to targets. Left in both, it would be freed
                // with found and then used by the jump.
                for (unsigned i = 0; i < found.count(); ++i)
                    if (found[i] == chosen) {
                        found.remove(i);
                        break;
                    }
                targets.append(chosen);
            }
        }
        releaseAll(found);
        for (CUL_Relocatable_Location* p : places) delete p;
    }
    if (targets.count() != 0) {
        // Only the first target counts. The result is not passed to stepResult, because 15 is
        // reported here as a bad address, not as a general failure.
        const int result = thread_->dsl_thread().jump_to(*targets[0]);
        if (result == 15) {
            state_ = ExecRc_BadAddress;
            message_ = CUL_Message(155);
        } else if (result == 1) {
            state_ = ExecRc_Failed;
            message_ = CUL_Message(115);
        }
    } else if (state_ == 0) {
        // The state is tested first so that a reason recorded while choosing the place is kept.
        state_ = ExecRc_BadLineNum;
    }
    releaseAll(targets);
}

EncodedString DPLX_Execute_GoTo::echoText() const { return placeText(kGo, kGoTo); }

void DPLX_Execute_RunTo::execute() {
    if (!threadCheck()) return;
    DPLX_DU* current = manager_->currentDU();
    // The thread manager's current unit takes precedence over the thread given with the command.
    // The check above still applies to the given one, so a command without a thread is refused
    // even if a current unit exists.
    if (current != nullptr) thread_ = &current->thread();
    if (!processCheck()) return;
    List<DSL_Absolute_Location*> targets;
    DPLX_Source_View* view = nullptr;
    if (contextTargets(targets, view) == nullptr) return;
    // Null for views 2 and 3, whose target is already in the list; the search through other parts
    // is needed for source lines alone.
    if (view != nullptr) {
        const FileName file = view->fileName();
        List<DPLX_Part*>& parts = manager_->process().partManager().partsForFile(file);
        if (parts.count() == 0) {
            traceError("virtual void DPLX_Execute_RunTo::execute()", __LINE__, "No parts!!!!");
            state_ = ExecRc_FileNotFound;
            return;
        }
        // Every copy of the file's line: a header's code in several parts.
        for (unsigned i = parts.count(); i-- > 0;) {
            DPLX_Part* other = parts[i];
            DPLX_Source_View* copy = other->sourceViewByName(file);
            DSL_Loaded_Module* loaded = other->module()->loadedModule();
            // A part without a view of this file or without a loaded module is passed over, and
            // the others can still supply targets.
            if (copy == nullptr || loaded == nullptr) continue;
            List<CUL_Relocatable_Location*> places;
            lineLocations(*other, *copy, places);
            for (CUL_Relocatable_Location* p : places) {
                if (DSL_Absolute_Location* at = loaded->absolute_location(*p)) targets.append(at);
                // Each module-relative place is freed once it has been converted, whether or not
                // it yielded a location.
                delete p;
            }
        }
    }
    if (targets.count() != 0) {
        // All targets go into one run, so the line is covered in each part that has it. Results
        // are mapped as for the jump: 15 is a bad address and 1 a failure.
        const int result = thread_->dsl_thread().go(targets);
        if (result == 15) {
            state_ = ExecRc_BadAddress;
            message_ = CUL_Message(155);
        } else if (result == 1) {
            state_ = ExecRc_Failed;
            message_ = CUL_Message(115);
        }
    } else if (state_ == 0) {
        state_ = ExecRc_BadLineNum;
    }
    // The locations still belong to this function after go() and are freed here on success and
    // failure alike.
    releaseAll(targets);
}

EncodedString DPLX_Execute_RunTo::echoText() const { return placeText(kCont, kContTo); }

DPLX_Execute_ForkFollow::DPLX_Execute_ForkFollow(DPLX_Thread_Manager& manager, USL_Thread* thread,
                                                 const Std_Context& context, int code)
    : DPLX_Execute(manager, thread, context), code_(static_cast<unsigned char>(code)) {
    // The check runs here already, so a missing thread is recorded in the state at construction.
    // The flag is likewise cleared before execute() is called.
    if (threadCheck()) manager.flags &= static_cast<unsigned short>(~DPLX_Thread_Manager::kSkipUsageCheck);
}

void DPLX_Execute_ForkFollow::execute() {
    if (!threadCheck()) return;
    manager_->flags &= static_cast<unsigned short>(~DPLX_Thread_Manager::kSkipUsageCheck);
    DPLX_Process& process = manager_->process();
    DPLX_Session& session = process.session();
    // The pointer is read before takeChild() so that the child can still be reached afterwards.
    USL_Process* child = process.child();
    process.takeChild();
    if (child != nullptr) {
        // Code 12 makes the session follow the child. With any other code the child is detached,
        // so the debugger does not hold it.
        if (code_ == 12)
            session.followChild(*child);
        else
            child->dsl_process().detach();
    }
    // The session is asked for its process again, because the one to report on is whichever it
    // holds after the branch above. The stop carries a blank message.
    if (session.process() != nullptr)
        session.process()->process_stopped(CUL_Message(), DSL_Process_Event_Handler::kAllThreadsStopped);
}

EncodedString DPLX_Execute_ForkFollow::echoText() const {
    // Codes 12, 13 and 14 are echoed as child, parent and both; another code gives an empty echo.
    if (code_ == 12) return words(kFork, kChild);
    if (code_ == 13) return words(kFork, kParent);
    if (code_ == 14) return words(kFork, kBoth);
    return EncodedString();
}
