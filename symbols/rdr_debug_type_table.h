// RDR_Debug_Type_Table: the type table of one compiled unit as hosts see
// it: the unit's type objects by type number, and the sizes of types. A
// _TYPE_INDEX names its table in its first word.
#ifndef SYMBOLS_RDR_DEBUG_TYPE_TABLE_H
#define SYMBOLS_RDR_DEBUG_TYPE_TABLE_H

#include "foundation/file_name.h"
#include "symbols/rdr_type_index.h"

class RDR_Debug_Type;
class RDR_Object_Module_Reader;

class RDR_Debug_Type_Table {
public:
    // 1 when added. A second type at an index hides the first.
    virtual int add_type(RDR_Debug_Type* type, unsigned int index) = 0;
    // The type at the index, built when missing; a type without a record
    // when nothing could be built.
    virtual RDR_Debug_Type* get_type(unsigned int index) const = 0;
    virtual void remove_type(unsigned int index) = 0;
    // Size in bytes, 0 when unknown.
    virtual unsigned int get_type_size(_TYPE_INDEX type) const = 0;
    virtual unsigned int get_max_type_index() const = 0;
    virtual RDR_Object_Module_Reader& objectModuleReader() const = 0;
    // The compiled unit's base name.
    virtual const CUL_File_Name& name() const = 0;
    virtual ~RDR_Debug_Type_Table() = default;
};

#endif
