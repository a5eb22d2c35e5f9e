// Test-only file-scope context: one fixed handle that no scripted call
// hands out otherwise.
#include "evaluator/services/current_handle.h"

CONTEXT_INFO* fileScopeContext() {
    static char unit;
    return reinterpret_cast<CONTEXT_INFO*>(&unit);
}
