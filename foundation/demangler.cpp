#include "foundation/demangler.h"

CUL_Demangler::~CUL_Demangler() = default;

List<CUL_Demangler*>& CUL_Demangler::demanglerList() {
    // Never destroyed: threads may still demangle while the process exits.
    static List<CUL_Demangler*>* const list = new List<CUL_Demangler*>();
    return *list;
}
