/*
 * Refuses a truth test on a missing value instead of answering false.
 */
#include "evaluator/runtime/stack_item_null.h"

#include "evaluator/services/invalid_op.h"

int StackItemNull::isZero() const { throw InvalidOp(InvalidOp::RTRC_NotAllocated, "StackItemNull::isZero", __LINE__); }
