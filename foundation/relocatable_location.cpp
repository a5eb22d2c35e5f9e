/*
 * Compares two locations, reaching the pointed-to module names, not their addresses, last.
 */
#include "foundation/relocatable_location.h"

bool CUL_Relocatable_Location::operator==(const CUL_Relocatable_Location& other) const {
    return offset_ == other.offset_ && section_ == other.section_ && *module_ == *other.module_;
}
