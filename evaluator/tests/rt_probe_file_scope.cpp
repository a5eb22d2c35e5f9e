// The probe's file scope until the scopes are built: the context it
// starts at.
#include "evaluator/services/current_handle.h"

extern CONTEXT_INFO* probeStartContext;

CONTEXT_INFO* fileScopeContext() { return probeStartContext; }
