// The type index that a symbol entry of the engine carries; where it lies
// depends on the symbol's kind.
#ifndef EVALUATOR_RUNTIME_SYMBOL_TYPE_H
#define EVALUATOR_RUNTIME_SYMBOL_TYPE_H

#include "symbols/rdr_symbol.h"

// The all-zero index for a kind without a type; an enumeration constant
// answers its enumeration's underlying integer type.
const _TYPE_INDEX& typeOfSymbol(const _SYMBOL_ENTRY& entry);

#endif
