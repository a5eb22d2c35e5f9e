// The plug-in's entry: main fills the evaluator function table; the
// version, initialisation and termination entries, and the demangling
// entries, which write no trace lines.
#ifndef EVALUATOR_INTERFACE_EVALUATOR_ENTRY_H
#define EVALUATOR_INTERFACE_EVALUATOR_ENTRY_H

#include "engine/language/evaluator_plugin_types.h"
#include "evaluator/services/svc.h"

using BYTE4 = std::int32_t;

extern "C" int evaluatorMain(DBG2_EVALUATOR_FUNCTIONS* table) __asm__("main");

UBYTE4 DbgVersion();
BYTE4 DbgInitialize(DBG2_SERVICE_FUNCTIONS* services);
void DbgTerminateRunTime();
// The initialisations not yet undone.
unsigned evaluatorInitCount();

// 66 with the full and base names in the places (valid until the next
// call); 68, places untouched, when there is no demangler of the kind.
UBYTE2 DbgDemangleName(int kind, const char* name, char** full, char** base);
UBYTE2 DbgRemangleName();

#endif
