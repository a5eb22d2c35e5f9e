// LCC_Class: one class that a compiled unit defines, at unit level or
// nested in another class, with its nested classes; made in the unit's
// pool and gone with it.
#ifndef ENGINE_LANGUAGE_LCC_CLASS_H
#define ENGINE_LANGUAGE_LCC_CLASS_H

#include "foundation/list.h"
#include "symbols/rdr_type_entry.h"
#include "symbols/rdr_type_index.h"

class LCC_Compiled_Unit;
class Pool;

class LCC_Class {
public:
    // A class at unit level, of its TE_CLASS record.
    LCC_Class(LCC_Compiled_Unit& unit, const TYPE_ENTRY& type, const _TYPE_INDEX& index);
    // A class nested in parent, declared by a class definition of that name.
    LCC_Class(LCC_Compiled_Unit& unit, LCC_Class& parent, const char* name, const _TYPE_INDEX& index);
    LCC_Class(const LCC_Class&) = delete;
    LCC_Class& operator=(const LCC_Class&) = delete;

    // The classes its member list defines, made on first use.
    const List<LCC_Class*>& nested_classes();
    // The nested classes, then the nested classes of each, depth first.
    const List<LCC_Class*>& all_nested_classes();

    // The record of a type index, or null.
    static const TYPE_ENTRY* type_entry_of(const _TYPE_INDEX& index);

    const char* name() const { return name_; }
    const char* second_name() const { return secondName_; }
    LCC_Class* parent_class() const { return parent_; }
    LCC_Compiled_Unit& compiled_unit() const { return *unit_; }
    const _TYPE_INDEX& member_list() const { return memberList_; }
    const _TYPE_INDEX& type_index() const { return typeIndex_; }
    Pool& pool() const;

private:
    bool enclosedBy(const _TYPE_INDEX& index) const;

    const char* name_;
    const char* secondName_;
    LCC_Class* parent_;
    List<LCC_Class*>* allNested_;
    LCC_Compiled_Unit* unit_;
    _TYPE_INDEX memberList_;
    List<LCC_Class*>* nested_;
    _TYPE_INDEX typeIndex_;
};

#endif
