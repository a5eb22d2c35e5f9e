// EE_TraceBackInformation: the base of the front end's exceptions; it
// records nothing.
#ifndef EVALUATOR_COMPILER_EE_TRACE_BACK_INFORMATION_H
#define EVALUATOR_COMPILER_EE_TRACE_BACK_INFORMATION_H

class EE_TraceBackInformation {
public:
    explicit EE_TraceBackInformation(const void* = nullptr) {}
    void print() const {}
};

#endif
