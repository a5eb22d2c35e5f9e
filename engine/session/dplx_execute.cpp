#include "engine/session/dplx_execute.h"

#include <memory>

#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_thread.h"
#include "engine/language/lcc_expanded_source_location.h"
#include "engine/language/usl_thread.h"
#include "engine/session/dplx_du.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/session/dplx_thread_manager.h"
#include "foundation/debugger_settings.h"

DPLX_Execute::DPLX_Execute(DPLX_Thread_Manager& manager, USL_Thread* thread, const Std_Context& context)
    : view_(context.view),
      part_(context.partId),
      file_(context.fileNumber),
      line_(context.line),
      thread_(thread),
      manager_(&manager),
      workingView_(context.view) {}

DPLX_Execute::~DPLX_Execute() { delete currentLine_; }

void DPLX_Execute::execute() { state_ = ExecRc_OpNotSupported; }

EncodedString DPLX_Execute::echoText() const { return EncodedString(); }

const CUL_Message& DPLX_Execute::returnCodeMessage() {
    if (!message_.isBlank()) return message_;
    switch (state_) {
        case ExecRc_Failed: message_ = CUL_Message(184); break;
        case ExecRc_InvalidPPid: message_ = CUL_Message(140); break;
        case ExecRc_FileNotFound: {
            message_ = CUL_Message(182);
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

bool DPLX_Execute::runCheck() {
    if (!threadCheck()) return false;
    DSL_Thread& thread = thread_->dsl_thread();
    const int state = thread.state();
    delete currentLine_;
    currentLine_ = thread_->line_at_frame(thread.location());
    if (currentLine_ == nullptr && view_ == 1) workingView_ = 2;
    if ((state != 1 && state != 2 && state != 8) || thread.enabled() != 1) state_ = ExecRc_ThreadBlocked;
    if (workingView_ < 1 || workingView_ > 3) state_ = ExecRc_ViewNotAvail;
    return state_ == 0;
}

bool DPLX_Execute::processCheck() {
    for (DPLX_DU* unit : manager_->debugUnits())
        if (unit != nullptr && unit->thread().dsl_thread().enabled() == 1) return true;
    state_ = ExecRc_ThreadBlocked;
    return false;
}

void DPLX_Execute::stepResult(int result) {
    if (result == 15) {
        state_ = ExecRc_Failed;
        message_ = CUL_Message(155);
    } else if (result == 1) {
        state_ = ExecRc_Failed;
        message_ = CUL_Message(115);
    }
}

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

// Echo texts stay literal words until the console's command texts exist.
EncodedString DPLX_Execute::words(const char* const* list, unsigned n) {
    std::string text;
    for (unsigned i = 0; i < n; ++i) {
        if (i != 0) text += ' ';
        text += list[i];
    }
    return EncodedString(text.c_str(), EncodedString::kUTF8);
}

void DPLX_Execute_Step::execute() {
    if (!runCheck()) return;
    const int kind = DebuggerSettings::instance()->number(DebuggerSettings::kDEEP_STEP_DEBUG) != 0 ? 1 : 2;
    if (view_ == 1) setUpSpecialActions();
    if (workingView_ == 1 && currentLine_ != nullptr) {
        stepResult(thread_->step_line(*currentLine_, kind));
        return;
    }
    DSL_Thread& thread = thread_->dsl_thread();
    DSL_Absolute_Location& at = thread.location();
    std::unique_ptr<DSL_Address_Range> range(at.address_space().make_range(at, Unsigned_Bits(1)));
    List<DSL_Address_Range*> ranges;
    if (range != nullptr) ranges.append(range.get());
    stepResult(thread.run_to(ranges, kind, 0, nullptr));
}

EncodedString DPLX_Execute_Step::echoText() const {
    static const char* const list[] = {"step", "debug"};
    return words(list, 2);
}

void DPLX_Execute_StepOver::execute() {
    if (!runCheck()) return;
    if (workingView_ == 1 && currentLine_ != nullptr)
        stepResult(thread_->step_line(*currentLine_, 4));
    else
        stepResult(thread_->dsl_thread().step_instruction());
}

EncodedString DPLX_Execute_StepOver::echoText() const {
    static const char* const list[] = {"step", "over", "machine"};
    return words(list, view_ != 1 ? 3 : 2);
}

void DPLX_Execute_StepInto::execute() {
    if (!runCheck()) return;
    if (workingView_ == 1 && currentLine_ != nullptr) {
        setUpSpecialActions();
        stepResult(thread_->step_line(*currentLine_, 3));
    } else {
        stepResult(thread_->dsl_thread().step());
    }
}

EncodedString DPLX_Execute_StepInto::echoText() const {
    static const char* const list[] = {"step", "into", "machine"};
    return words(list, view_ != 1 ? 3 : 2);
}

void DPLX_Execute_StepReturn::execute() {
    if (!runCheck()) return;
    stepResult(thread_->dsl_thread().step_return(count_ > 0 ? static_cast<unsigned>(count_) : 1u));
}

EncodedString DPLX_Execute_StepReturn::echoText() const {
    static const char* const list[] = {"step", "return"};
    return words(list, 2);
}

void DPLX_Execute_Go::execute() {
    if (!threadCheck() || !processCheck()) return;
    thread_->process().dsl_process().go();
}

EncodedString DPLX_Execute_Go::echoText() const {
    static const char* const list[] = {"cont"};
    return words(list, 1);
}

void DPLX_Execute_GoBypass::execute() {
    if (!threadCheck()) return;
    manager_->flags &= static_cast<unsigned short>(~DPLX_Thread_Manager::kSkipUsageCheck);
    DSL_Thread& thread = thread_->dsl_thread();
    // The restore reports the thread stopped where it is; the run follows.
    manager_->ignoreStops = true;
    thread.restore_signal_state();
    manager_->ignoreStops = false;
    thread_->process().dsl_process().go();
}

EncodedString DPLX_Execute_GoBypass::echoText() const {
    static const char* const list[] = {"exception", "ignore"};
    return words(list, 2);
}

void DPLX_Execute_GoException::execute() {
    if (!threadCheck()) return;
    const int result = thread_->dsl_thread().step_to_signal_handler();
    if (result == 15) {
        state_ = ExecRc_Failed;
        message_ = CUL_Message(155);
    }
}

EncodedString DPLX_Execute_GoException::echoText() const {
    static const char* const list[] = {"exception", "step"};
    return words(list, 2);
}

// Without parts a go-to or run-to names no part it could find: refused
// as an invalid object rather than left pending with nothing running.
void DPLX_Execute_GoTo::execute() {
    if (!runCheck() || !processCheck()) return;
    state_ = ExecRc_InvalidPPid;
}

EncodedString DPLX_Execute_GoTo::echoText() const { return EncodedString(); }

void DPLX_Execute_RunTo::execute() {
    if (!threadCheck()) return;
    DPLX_DU* current = manager_->currentDU();
    if (current != nullptr) thread_ = &current->thread();
    if (!processCheck()) return;
    state_ = ExecRc_InvalidPPid;
}

EncodedString DPLX_Execute_RunTo::echoText() const { return EncodedString(); }

DPLX_Execute_ForkFollow::DPLX_Execute_ForkFollow(DPLX_Thread_Manager& manager, USL_Thread* thread,
                                                 const Std_Context& context, int code)
    : DPLX_Execute(manager, thread, context), code_(static_cast<unsigned char>(code)) {
    if (threadCheck()) manager.flags &= static_cast<unsigned short>(~DPLX_Thread_Manager::kSkipUsageCheck);
}

void DPLX_Execute_ForkFollow::execute() {
    if (!threadCheck()) return;
    manager_->flags &= static_cast<unsigned short>(~DPLX_Thread_Manager::kSkipUsageCheck);
    DPLX_Process& process = manager_->process();
    DPLX_Session& session = process.session();
    USL_Process* child = process.child();
    process.takeChild();
    if (child != nullptr) {
        if (code_ == 12)
            session.followChild(*child);
        else
            child->dsl_process().detach();
    }
    if (session.process() != nullptr)
        session.process()->process_stopped(CUL_Message(), DSL_Process_Event_Handler::kAllThreadsStopped);
}

EncodedString DPLX_Execute_ForkFollow::echoText() const {
    static const char* const child[] = {"fork", "child"};
    static const char* const parent[] = {"fork", "parent"};
    static const char* const both[] = {"fork", "both"};
    if (code_ == 12) return words(child, 2);
    if (code_ == 13) return words(parent, 2);
    if (code_ == 14) return words(both, 2);
    return EncodedString();
}
