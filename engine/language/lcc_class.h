// LCC_Class: the record of one class of a compiled unit: its names, its
// member list and type, and its member table, made on first request.
#ifndef ENGINE_LANGUAGE_LCC_CLASS_H
#define ENGINE_LANGUAGE_LCC_CLASS_H

#include "symbols/rdr_type_index.h"

class LCC_Class_Members;
class LCC_Compiled_Unit;

class LCC_Class {
public:
    // memberList names the class's TE_LIST, type the class itself; parent
    // is the enclosing class of a nested class, else null.
    LCC_Class(LCC_Compiled_Unit& unit, const char* name, const char* secondName, const _TYPE_INDEX& memberList,
              const _TYPE_INDEX& type, LCC_Class* parent);
    LCC_Class(const LCC_Class&) = delete;
    LCC_Class& operator=(const LCC_Class&) = delete;

    const char* name() const { return name_; }
    const char* second_name() const { return secondName_; }
    LCC_Class* parent() const { return parent_; }
    LCC_Compiled_Unit& unit() const { return *unit_; }
    const _TYPE_INDEX& member_list() const { return memberList_; }
    const _TYPE_INDEX& type_index() const { return type_; }
    // Made in the unit's pool on first request.
    LCC_Class_Members& members();

private:
    const char* name_;
    const char* secondName_;
    LCC_Class* parent_;
    LCC_Class_Members* members_;
    LCC_Compiled_Unit* unit_;
    _TYPE_INDEX memberList_;
    _TYPE_INDEX type_;
};

#endif
