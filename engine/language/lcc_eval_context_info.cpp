/*
 * Keeps a tree of evaluation contexts that work on one thread and frame, and fetches the frames
 * they hold. A context is built for a thread, then parent() and child() add contexts for
 * neighbouring scopes on demand, copying the frame their maker holds at that moment. Re-aiming
 * starts at the top-level context and recurses through what it owns, so one call updates them
 * together. Frames fetched by number go through fetch_frame, which replaces the walk's frame base
 * with the caller's stack pointer.
 */
#include "engine/language/lcc_eval_context_info.h"

#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_thread.h"
#include "engine/language/lcc_scope.h"
#include "engine/language/usl_thread.h"
#include "ppc/hsl_register_context.h"

LCC_Eval_Context_Info::LCC_Eval_Context_Info(LCC_Scope* scope, USL_Compiled_Unit* unit, USL_Thread& thread,
                                             int frameNumber)
    : unit_(unit), parent_(nullptr), process_(&thread.process()), scope_(scope), thread_(&thread),
      topLevel_(true), noFrame_(frameNumber == -1) {
    if (!noFrame_) fetch_frame(thread.dsl_thread(), static_cast<unsigned>(frameNumber), frame_);
}

LCC_Eval_Context_Info::LCC_Eval_Context_Info(LCC_Scope* scope, USL_Compiled_Unit* unit, USL_Thread& thread,
                                             const Stack_Frame& frame)
    : unit_(unit), parent_(nullptr), process_(&thread.process()), scope_(scope), thread_(&thread), frame_(frame),
      topLevel_(true), noFrame_(false) {}

// The copy is top-level even when other is not, so set_thread_frame works on it. It starts with
// nothing owned, because sharing other's contexts would delete them twice.
LCC_Eval_Context_Info::LCC_Eval_Context_Info(const LCC_Eval_Context_Info& other)
    : unit_(other.unit_), parent_(nullptr), process_(&other.thread_->process()), scope_(other.scope_),
      thread_(other.thread_), frame_(other.frame_), topLevel_(true), noFrame_(other.noFrame_) {}

LCC_Eval_Context_Info::LCC_Eval_Context_Info(const LCC_Eval_Context_Info& from, LCC_Scope* scope)
    : unit_(from.unit_), parent_(nullptr), process_(&from.thread_->process()), scope_(scope),
      thread_(from.thread_), frame_(from.frame_), topLevel_(false), noFrame_(from.noFrame_) {}

LCC_Eval_Context_Info::~LCC_Eval_Context_Info() {
    delete parent_;
    for (LCC_Eval_Context_Info* child : children_) delete child;
}

DSL_Thread& LCC_Eval_Context_Info::debuggee_thread() const { return thread_->dsl_thread(); }

// noFrame_ stays as it was, so has_frame() can still answer 0 after frame 0 has been fetched here.
Stack_Frame& LCC_Eval_Context_Info::fetched_frame() {
    if (frame_.frame_base() == nullptr) fetch_frame(thread_->dsl_thread(), 0, frame_);
    return frame_;
}

// The new parent does not list this context among its children, so parent()->child(scope()) makes
// a second context instead of a cycle. The destructor and aim() recurse without a visited check
// and depend on that.
LCC_Eval_Context_Info* LCC_Eval_Context_Info::parent() {
    if (parent_ != nullptr) return parent_;
    if (scope_ == nullptr || scope_->outermost() != 0) return nullptr;
    LCC_Scope* enclosing = scope_->enclosing_scope();
    if (enclosing == nullptr) return nullptr;
    parent_ = new LCC_Eval_Context_Info(*this, enclosing);
    return parent_;
}

LCC_Eval_Context_Info* LCC_Eval_Context_Info::child(LCC_Scope* scope) {
    for (unsigned i = children_.count(); i-- > 0;)
        if (children_[i]->scope_ == scope) return children_[i];
    auto* made = new LCC_Eval_Context_Info(*this, scope);
    children_.append(made);
    return made;
}

void LCC_Eval_Context_Info::set_thread_frame(USL_Thread& thread, int frameNumber) {
    if (!topLevel_) return;
    Stack_Frame frame;
    const bool noFrame = frameNumber == -1;
    if (!noFrame) fetch_frame(thread.dsl_thread(), static_cast<unsigned>(frameNumber), frame);
    aim(thread, noFrame, frame);
}

// Everything owned hangs from one context only, so the walk ends.
void LCC_Eval_Context_Info::aim(USL_Thread& thread, bool noFrame, const Stack_Frame& frame) {
    thread_ = &thread;
    noFrame_ = noFrame;
    frame_ = frame;
    if (parent_ != nullptr) parent_->aim(thread, noFrame, frame);
    for (LCC_Eval_Context_Info* child : children_) child->aim(thread, noFrame, frame);
}

CUL_Status::Code LCC_Eval_Context_Info::fetch_frame(DSL_Thread& thread, unsigned number, Stack_Frame& out) {
    const CUL_Status::Code status = thread.frame(out, number);
    if (status != 0) return status;
    const DSL_Absolute_Location* stack = out.stack_location();
    // The rebuild below dereferences all three locations, so a frame lacking one keeps the base
    // the walk gave it.
    if (stack == nullptr || out.code_location() == nullptr || out.return_location() == nullptr) return status;
    // The caller's stack pointer; for the outermost frame the back chain
    // the walk measured the frame by.
    Unsigned_Bits cfa;
    Stack_Frame caller;
    // With frame 1's stack pointer at 0x1070, frame 0 gets base 0x1070. If there is no frame 1, a
    // stack pointer of 0x1000 and a frame size of 0x70 give the same base. A failure here is not
    // reported; the caller sees only the first walk's status.
    if (thread.frame(caller, number + 1) == 0 && caller.stack_location() != nullptr)
        cfa = caller.stack_location()->address();
    else if (out.frame_size() > 0)
        cfa = Unsigned_Bits(stack->address().value() + static_cast<unsigned>(out.frame_size()));
    else
        return status;
    if (out.frame_base() != nullptr && out.frame_base()->address() == cfa) return status;
    DSL_Absolute_Location* base = stack->address_space().make_location(cfa);
    // Cloned before out is overwritten, since the new record is built from parts of the old one.
    HSL_Register_Context* context = out.register_context() != nullptr ? out.register_context()->clone() : nullptr;
    out = Stack_Frame(*base, *out.code_location(), *out.return_location(), *stack, out.frame_size(),
                      out.second_value(), context);
    delete base;
    return status;
}
