#include "engine/language/lcc_class.h"

#include "engine/language/lcc_class_members.h"
#include "engine/language/lcc_compiled_unit.h"

LCC_Class::LCC_Class(LCC_Compiled_Unit& unit, const char* name, const char* secondName,
                     const _TYPE_INDEX& memberList, const _TYPE_INDEX& type, LCC_Class* parent)
    : name_(name != nullptr ? name : ""), secondName_(secondName != nullptr ? secondName : ""), parent_(parent),
      members_(nullptr), unit_(&unit), memberList_(memberList), type_(type) {}

LCC_Class_Members& LCC_Class::members() {
    if (members_ == nullptr) members_ = new (&unit_->pool()) LCC_Class_Members(*this);
    return *members_;
}
