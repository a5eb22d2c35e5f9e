/*
 * Presents one table row as a register object. The constructor links the register into its group
 * and its containing register, and physical_name can choose a name at run time by evaluating the
 * row's machine expression.
 */
#include "ppc/register.h"

#include "foundation/cul_exception.h"
#include "ppc/machine_expression.h"
#include "ppc/register_group.h"

IHSL_Register::Data::Data(const char* name, unsigned id, unsigned size, HSL_Register::Type type,
                          IHSL_Register::Attribute attribute, unsigned group, unsigned containing,
                          unsigned subRegisterCount, const IHSL_Machine_Expression* expression,
                          const EncodedString* physicalNames)
    : attribute(attribute), containing(containing), group(group), id(id),
      name(name, EncodedString::kUTF8), physicalNameExpression(expression),
      physicalNames(physicalNames), size(size), subRegisterCount(subRegisterCount), type(type) {}

// Keeps the addresses of row and group, so both must outlive the register.
IHSL_Register::IHSL_Register(const Data& row, const HSL_Register_Group& group,
                             HSL_Register* containing)
    : containing_(containing), row_(&row), group_(&group), subRegisters_(row.subRegisterCount) {
    // Relies on row_, which the initializer list has already set.
    if (is_common()) {
        // The processor owns its groups; a group given here is one of them.
        const_cast<IHSL_Register_Group&>(static_cast<const IHSL_Register_Group&>(group))
            .add_common_register(*this);
    }
    // The cast is unchecked: containing must really be an IHSL_Register.
    if (containing != nullptr) static_cast<IHSL_Register*>(containing)->add_sub_register(*this);
}

void IHSL_Register::add_sub_register(const IHSL_Register& reg) {
    subRegisters_.append(const_cast<IHSL_Register*>(&reg));
}

const EncodedString& IHSL_Register::physical_name(const HSL_Machine_Expression_Context& context) const {
    if (row_->physicalNameExpression == nullptr || row_->physicalNames == nullptr) return row_->name;
    const Unsigned_Bits index = row_->physicalNameExpression->evaluate(context);
    // Only the low 32 bits select the name, so a larger value is refused; 2^32 would otherwise
    // pick entry 0.
    if (index.high() != 0) throw CUL_Exception(StdException(__FILE__, __LINE__, 999));
    // The row holds no length for the names, so the expression itself must yield an index inside
    // them.
    return row_->physicalNames[index.low()];
}
