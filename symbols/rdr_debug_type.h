// RDR_Debug_Type: one debug type as hosts see it: the object that owns a
// TYPE_ENTRY record and hands it out.
#ifndef SYMBOLS_RDR_DEBUG_TYPE_H
#define SYMBOLS_RDR_DEBUG_TYPE_H

#include "symbols/rdr_type_entry.h"

class RDR_Debug_Type {
public:
    // Null for a type without a record.
    virtual const TYPE_ENTRY* type_entry() const = 0;
    virtual ~RDR_Debug_Type() = default;
};

#endif
