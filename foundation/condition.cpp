/*
 * A condition that overrides nothing holds on every thread and never finishes.
 */
#include "foundation/condition.h"

CUL_Condition::~CUL_Condition() = default;

bool CUL_Condition::is_finished() const { return false; }

bool CUL_Condition::is_true(DSL_Thread&) { return true; }
