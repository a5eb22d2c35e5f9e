// _TYPE_INDEX: the symbol reader's index of a type: the type table that
// defines the type, or none and a primitive type code. Hosts only ask for a
// type's size.
#ifndef SYMBOLS_RDR_TYPE_INDEX_H
#define SYMBOLS_RDR_TYPE_INDEX_H

class RDR_Debug_Type_Table;

class _TYPE_INDEX {
public:
    _TYPE_INDEX() : table(nullptr), code(0) {}
    _TYPE_INDEX(const RDR_Debug_Type_Table* t, unsigned int c) : table(t), code(c) {}

    // Size in bytes of the type, 0 when unknown. Hosts bind it through the
    // foundation's stub.
    static unsigned int typeSize(const _TYPE_INDEX& type);
    // The reader's own answer, which the stub's entry yields.
    static unsigned int __typeSize(const _TYPE_INDEX& type);
    // Size of a primitive type code, 0 for a code without one.
    static unsigned int primitiveSize(unsigned int code);

    const RDR_Debug_Type_Table* table;  // null for a primitive type
    unsigned int code;                  // the primitive code when table is null
};

#endif
