#include "tools/symlist/type_dump.h"

#include "symbols/rdr_object_module_reader.h"

namespace symlist {

void dumpTypes(int, const RDR_Object_Module_Reader&) {}

int printTypeRecord(const RDR_Object_Module_Reader&, unsigned int, int) { return 0; }

const char* typeNameText(const RDR_Object_Module_Reader&, const _TYPE_INDEX&) { return "????"; }

}  // namespace symlist
