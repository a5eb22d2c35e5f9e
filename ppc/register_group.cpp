/*
 * Builds a register group around a table row it only points to, and collects the group's common
 * registers by address.
 */
#include "ppc/register_group.h"

IHSL_Register_Group::Data::Data(CUL_Message name, unsigned id, Type type, unsigned capacity)
    : capacity(capacity), id(id), name(name), type(type) {}

IHSL_Register_Group::IHSL_Register_Group(const Data& row) : common_(row.capacity), row_(&row) {}

void IHSL_Register_Group::add_common_register(const HSL_Register& reg) {
    common_.append(const_cast<HSL_Register*>(&reg));
}
