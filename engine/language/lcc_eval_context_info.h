// LCC_Eval_Context_Info: the place where an expression is evaluated: a
// scope of a compiled unit, a thread and, usually, one frame of its stack.
// The contexts of enclosing and inner scopes hang from it, owned.
#ifndef ENGINE_LANGUAGE_LCC_EVAL_CONTEXT_INFO_H
#define ENGINE_LANGUAGE_LCC_EVAL_CONTEXT_INFO_H

#include "engine/debuggee/stack_frame.h"
#include "foundation/cul_status.h"
#include "foundation/list.h"

class DSL_Thread;
class LCC_Scope;
class USL_Compiled_Unit;
class USL_Process;
class USL_Thread;

class LCC_Eval_Context_Info {
public:
    // Frame number -1: no frame. Otherwise that frame of the thread is
    // fetched (fetch_frame); its status is not looked at.
    LCC_Eval_Context_Info(LCC_Scope* scope, USL_Compiled_Unit* unit, USL_Thread& thread, int frameNumber);
    // Same unit, scope, thread, frame and no-frame mark; no parent or
    // children.
    LCC_Eval_Context_Info(const LCC_Eval_Context_Info& other);
    LCC_Eval_Context_Info& operator=(const LCC_Eval_Context_Info&) = delete;
    // Deletes the parent and the children.
    ~LCC_Eval_Context_Info();

    // The context of the enclosing scope (made once, owned), or null for a
    // unit's outermost scope.
    LCC_Eval_Context_Info* parent();
    // The context of an inner scope (made once, owned).
    LCC_Eval_Context_Info* child(LCC_Scope* scope);
    // Aims a top-level context and every context hanging from it at another
    // thread and frame (-1: none). Nothing happens to other contexts.
    void set_thread_frame(USL_Thread& thread, int frameNumber);

    USL_Compiled_Unit* unit() const { return unit_; }
    USL_Process& process() const { return *process_; }
    LCC_Scope* scope() const { return scope_; }
    USL_Thread& thread() const { return *thread_; }
    // The debuggee thread of the context's thread.
    DSL_Thread& debuggee_thread() const;
    // The context's frame record; it holds no locations while the context
    // has no frame.
    Stack_Frame& frame() const { return frame_; }
    // The frame record, with frame 0 of the thread fetched into it first
    // (fetch_frame) when it holds none.
    Stack_Frame& fetched_frame();
    // 0 when made or re-aimed without a frame.
    int has_frame() const { return noFrame_ ? 0 : 1; }
    int top_level() const { return topLevel_ ? 1 : 0; }

    // Frame number of the thread as a context holds it: the frame base (the
    // first location) is the frame's canonical frame address, the stack
    // pointer of its caller, which DWARF frame-base offsets are relative to.
    // The stack walk's status.
    static CUL_Status::Code fetch_frame(DSL_Thread& thread, unsigned number, Stack_Frame& out);

private:
    friend class LCCI_Call_Stack;
    // A top-level context holding a frame already fetched.
    LCC_Eval_Context_Info(LCC_Scope* scope, USL_Compiled_Unit* unit, USL_Thread& thread, const Stack_Frame& frame);
    // A context for scope made from from: not top-level.
    LCC_Eval_Context_Info(const LCC_Eval_Context_Info& from, LCC_Scope* scope);
    void aim(USL_Thread& thread, bool noFrame, const Stack_Frame& frame);

    USL_Compiled_Unit* unit_;
    LCC_Eval_Context_Info* parent_;           // owned
    List<LCC_Eval_Context_Info*> children_;  // owned
    USL_Process* process_;
    LCC_Scope* scope_;
    USL_Thread* thread_;
    mutable Stack_Frame frame_;
    bool topLevel_;
    bool noFrame_;
};

#endif
