// LCC_Eval_Context_Info: the place where an expression is evaluated: a
// scope of a compiled unit, a thread and, usually, one frame of its stack.
#ifndef ENGINE_LANGUAGE_LCC_EVAL_CONTEXT_INFO_H
#define ENGINE_LANGUAGE_LCC_EVAL_CONTEXT_INFO_H

class DSL_Thread;
class Stack_Frame;

class LCC_Eval_Context_Info {
public:
    // The debuggee thread of the context's thread.
    DSL_Thread& debuggee_thread() const;
    // The context's frame record; it holds no locations while the context
    // has no frame.
    Stack_Frame& frame() const;
};

#endif
