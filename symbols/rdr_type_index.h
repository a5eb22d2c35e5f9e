// _TYPE_INDEX: the symbol reader's index of a type. Its fields belong to the
// reader; hosts only ask for a type's size.
#ifndef SYMBOLS_RDR_TYPE_INDEX_H
#define SYMBOLS_RDR_TYPE_INDEX_H

class _TYPE_INDEX {
public:
    // Size in bytes of the type, 0 when unknown. Hosts bind it through the
    // foundation's stub.
    static unsigned int typeSize(const _TYPE_INDEX& type);
};

#endif
