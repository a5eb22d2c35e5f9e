// LCC_Class: one class that a compiled unit defines, at unit level or
// nested in another class: its names, member list and type, its nested
// classes and its member table; LCC_Class_Relations: a class's bases and
// the unit's classes derived from it. Both live in the unit's pool.
#ifndef ENGINE_LANGUAGE_LCC_CLASS_H
#define ENGINE_LANGUAGE_LCC_CLASS_H

#include "foundation/list.h"
#include "symbols/rdr_type_entry.h"
#include "symbols/rdr_type_index.h"

class LCC_Class_Members;
class LCC_Class_Relations;
class LCC_Compiled_Unit;
class Pool;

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
    Pool& pool() const;

    // The classes its member list defines, made on first use.
    const List<LCC_Class*>& nested_classes();
    // The nested classes, then the nested classes of each, depth first.
    const List<LCC_Class*>& all_nested_classes();
    // Made in the unit's pool on first request.
    LCC_Class_Members& members();
    // Whether c is the class of one of this class's bases.
    bool has_base(const LCC_Class& c);
    // Made in the unit's pool on first request.
    LCC_Class_Relations& relations();

    // The record of a type index, or null.
    static const TYPE_ENTRY* type_entry_of(const _TYPE_INDEX& index);

private:
    bool enclosedBy(const _TYPE_INDEX& index) const;

    const char* name_;
    const char* secondName_;
    LCC_Class* parent_;
    List<LCC_Class*>* allNested_;
    LCC_Class_Members* members_;
    LCC_Class_Relations* relations_;
    LCC_Compiled_Unit* unit_;
    _TYPE_INDEX memberList_;
    List<LCC_Class*>* nested_;
    _TYPE_INDEX type_;
};

class LCC_Class_Relations {
public:
    explicit LCC_Class_Relations(LCC_Class& c);
    LCC_Class_Relations(const LCC_Class_Relations&) = delete;
    LCC_Class_Relations& operator=(const LCC_Class_Relations&) = delete;

    // The classes of the bases, last base first; null for a base the unit
    // has no class for.
    const List<LCC_Class*>& bases() const { return bases_; }
    // The unit's classes that have the class among their bases.
    const List<LCC_Class*>& derived() const { return derived_; }
    LCC_Class& class_record() const { return *class_; }

private:
    List<LCC_Class*> bases_;
    List<LCC_Class*> derived_;
    LCC_Class* class_;
};

#endif
