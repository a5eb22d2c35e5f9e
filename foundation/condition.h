// CUL_Condition: a stop condition tested on a debuggee thread; breakpoints,
// traps and step commands derive their conditions from it.
#ifndef FOUNDATION_CONDITION_H
#define FOUNDATION_CONDITION_H

class DSL_Thread;

class CUL_Condition {
public:
    virtual ~CUL_Condition();
    // True once the condition can never hold again; the base answers false.
    virtual bool is_finished() const;
    // Whether the condition holds for the thread; the base answers true.
    virtual bool is_true(DSL_Thread& thread);
};

#endif
