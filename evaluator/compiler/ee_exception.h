// EE_Exception: a refusal of the front-end services or of the analysis: its
// code and the expression node it concerns (none when there is no node).
#ifndef EVALUATOR_COMPILER_EE_EXCEPTION_H
#define EVALUATOR_COMPILER_EE_EXCEPTION_H

#include "evaluator/compiler/ee_trace_back_information.h"

class EE_Expression;

class EE_Exception : public EE_TraceBackInformation {
public:
    EE_Exception(int code, EE_Expression* node) : EE_TraceBackInformation(node), code_(code), node_(node) {}
    int code() const { return code_; }
    EE_Expression* node() const { return node_; }

private:
    int code_;
    EE_Expression* node_;
};

#endif
