// StackItemNull: a value without data, for void and for an expression that
// leaves no value.
#ifndef EVALUATOR_RUNTIME_STACK_ITEM_NULL_H
#define EVALUATOR_RUNTIME_STACK_ITEM_NULL_H

#include "evaluator/runtime/stack_item.h"

class StackItemNull : public StackItem {
public:
    explicit StackItemNull(HandleState& rep) : StackItem(rep, 0u, nullptr) {}
    // A new null item of the same handle: no location, no flags.
    StackItem* clone() const override { return new StackItemNull(rep()); }
    unsigned size() const override { return 0; }
    // RTRC_NotAllocated: a condition on a value that has none.
    int isZero() const override;
};

#endif
