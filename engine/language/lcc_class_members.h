// LCC_Class_Members: the member table of one class, built from its debug
// type records: its own data members, base classes and member functions,
// and on request what it inherits and does not hide.
#ifndef ENGINE_LANGUAGE_LCC_CLASS_MEMBERS_H
#define ENGINE_LANGUAGE_LCC_CLASS_MEMBERS_H

#include "foundation/encoded_string.h"
#include "foundation/list.h"
#include "symbols/rdr_type_index.h"

class LCC_Class;
class LCC_Compiled_Unit;

struct LCC_Data_Member {
    const char* name;  // the record's
    EncodedString::Encoding encoding;
};

struct LCC_Member_Function {
    // 0 virtual, 1 pure virtual, 2 not virtual.
    enum : int { kVirtual = 0, kPureVirtual = 1, kNotVirtual = 2 };
    const char* name;         // the record's plain name
    const char* second_name;  // the record's other name text
    int virtuality;
    EncodedString::Encoding encoding;
};

class LCC_Base_Class {
public:
    LCC_Base_Class(LCC_Compiled_Unit& unit, const _TYPE_INDEX& type, const char* name, const char* secondName);

    const char* name() const { return name_; }
    const char* second_name() const { return secondName_; }
    // The base type, typedefs followed.
    const _TYPE_INDEX& type_index() const { return type_; }
    // The base's class in the declaring unit, or null; looked up once.
    LCC_Class* class_record();

private:
    const char* name_;
    const char* secondName_;
    LCC_Compiled_Unit* unit_;
    LCC_Class* class_;
    _TYPE_INDEX type_;
    bool looked_;
};

class LCC_Class_Members {
public:
    explicit LCC_Class_Members(LCC_Class& owner);
    LCC_Class_Members(const LCC_Class_Members&) = delete;
    LCC_Class_Members& operator=(const LCC_Class_Members&) = delete;

    List<LCC_Data_Member>& data_members() { return dataMembers_; }
    List<LCC_Base_Class>& base_classes() { return baseClasses_; }
    List<LCC_Member_Function>& member_functions() { return memberFunctions_; }
    LCC_Class& class_record() const { return *class_; }

    // Data members and non-virtual member functions of the bases that this
    // class does not redeclare; made on first request.
    List<LCC_Data_Member>& inherited_data_members();
    List<LCC_Member_Function>& inherited_member_functions();
    // Appends every direct and indirect base class, each name once. A class
    // that is its own base is traced and cut.
    void all_base_classes(List<LCC_Class*>& out);

    // The type a TE_USERDEF chain stands for; a loop is traced and cut.
    static _TYPE_INDEX resolve_typedefs(const _TYPE_INDEX& type);

private:
    void collectBases(List<LCC_Class*>& out, List<LCC_Class*>& path, List<LCC_Class*>& expanded);

    List<LCC_Data_Member> dataMembers_;
    List<LCC_Base_Class> baseClasses_;
    List<LCC_Member_Function> memberFunctions_;
    LCC_Class* class_;
    List<LCC_Data_Member>* inheritedData_;
    List<LCC_Member_Function>* inheritedFunctions_;
};

#endif
