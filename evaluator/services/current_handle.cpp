/*
 * Stores the one current-handle pointer and hands out its context, or null.
 */
#include "evaluator/services/current_handle.h"

HandleState* HandleState::current_ = nullptr;

CONTEXT_INFO* context_start() {
    HandleState* state = HandleState::current();
    return state != nullptr ? state->_context : nullptr;
}
