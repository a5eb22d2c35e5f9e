// LCC_Expression: one expression of the user's, bound to an evaluator and
// an evaluation context; breakpoint conditions are tested through it.
#ifndef ENGINE_LANGUAGE_LCC_EXPRESSION_H
#define ENGINE_LANGUAGE_LCC_EXPRESSION_H

#include "foundation/encoded_string.h"

class USL_Thread;

class LCC_Expression {
public:
    // An expression made from its text alone: it has no evaluator.
    explicit LCC_Expression(const EncodedString& text);
    LCC_Expression(const LCC_Expression&) = delete;
    LCC_Expression& operator=(const LCC_Expression&) = delete;
    virtual ~LCC_Expression();

    // Evaluates in the thread's frame 0: true when the value is not zero.
    bool test(USL_Thread& thread);
    const EncodedString& text() const { return text_; }

private:
    EncodedString text_;
};

#endif
