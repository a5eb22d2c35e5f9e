/*
 * Reads a class's member list into three lists, for data members, bases and member functions, and
 * works out from the bases what the class inherits. The constructor walks the member records
 * several times: once for each list to find its size, then once to fill them all. The inherited
 * lists are made later, since they need the bases' classes, which are looked up through the unit,
 * and those classes' own member tables. Records may form loops in the member list, in typedefs and
 * among bases, and each of these walks has its own way to stop.
 */
#include "engine/language/lcc_class_members.h"

#include <cstring>

#include "engine/language/lcc_class.h"
#include "engine/language/lcc_compiled_unit.h"
#include "foundation/pool.h"
#include "foundation/trace.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_debug_type.h"
#include "symbols/rdr_debug_type_table.h"
#include "symbols/rdr_object_module_reader.h"
#include "symbols/rdr_type_entry.h"

namespace {

// Typedef chains longer than this are taken as loops.
constexpr unsigned kMaxTypedefs = 64;

const TYPE_ENTRY* entryOf(const _TYPE_INDEX& type) {
    if (type.table == nullptr) return nullptr;
    const RDR_Debug_Type* t = type.table->get_type(type.code);
    return t != nullptr ? t->type_entry() : nullptr;
}

bool sameIndex(const _TYPE_INDEX& a, const _TYPE_INDEX& b) { return a.table == b.table && a.code == b.code; }

// A null name equals nothing, not even another null, so unnamed members neither hide one another
// nor count as redeclared.
bool sameName(const char* a, const char* b) { return a != nullptr && b != nullptr && std::strcmp(a, b) == 0; }

template <typename T>
bool hasName(const List<T>& list, const char* name) {
    for (const T& item : list)
        if (sameName(item.name, name)) return true;
    return false;
}

bool contains(const List<LCC_Class*>& list, const LCC_Class* c) {
    for (const LCC_Class* item : list)
        if (item == c) return true;
    return false;
}

// The member list's first node, or null when the record is no member list.
const _TN_TYPELIST* firstMember(const _TYPE_INDEX& memberList) {
    const TYPE_ENTRY* list = entryOf(memberList);
    if (list == nullptr || list->NodeType != TE_LIST || list->list.kind != TNlist::kTypeList) return nullptr;
    return list->list.first.types;
}

// The number of nodes of the list; a list that runs into a loop is cut
// where the loop is found.
unsigned countNodes(const _TN_TYPELIST* first, const char* className) {
    unsigned count = 0;
    const _TN_TYPELIST* slow = first;
    for (const _TN_TYPELIST* node = first; node != nullptr; node = node->next) {
        ++count;
        // The slow pointer moves at every second node, so in a list that ends it stays behind and
        // is never met again. In a loop the walk comes round until its next node is the slow one.
        // A node that links to itself is cut after 1.
        if (count % 2 == 0) slow = slow->next;
        if (node->next != nullptr && node->next == slow) {
            traceLCC(__PRETTY_FUNCTION__, __LINE__, "The member list of class %s loops; cut after %u members.",
                     className, count);
            break;
        }
    }
    return count;
}

bool hasClassNamed(const List<LCC_Class*>& list, const char* name) {
    for (const LCC_Class* item : list)
        if (sameName(item->name(), name)) return true;
    return false;
}

// The room a list of members of that kind needs (at least 1).
unsigned capacityFor(const LCC_Class& owner, unsigned kind) {
    const _TN_TYPELIST* node = firstMember(owner.member_list());
    const unsigned nodes = countNodes(node, owner.name());
    unsigned count = 0;
    for (unsigned i = 0; i < nodes; ++i, node = node->next) {
        const TYPE_ENTRY* e = entryOf(node->type);
        // Counts by record kind alone, including records the constructor then leaves out, such as
        // virtual table pointers, so the room is an upper bound for what is appended.
        if (e != nullptr && e->NodeType == kind) ++count;
    }
    return count > 0 ? count : 1;
}

}  // namespace

_TYPE_INDEX LCC_Class_Members::resolve_typedefs(const _TYPE_INDEX& type) {
    _TYPE_INDEX current = type;
    for (unsigned steps = 0;; ++steps) {
        const TYPE_ENTRY* e = entryOf(current);
        if (e == nullptr || e->NodeType != TE_USERDEF) return current;
        // Three ways to stop: 64 typedefs already followed, a typedef naming itself, or one
        // leading back to the start. For T1 to T2 to T1, the walk moves to T2, sees that its
        // target is the start and returns T2, so the result of a loop is still a typedef. A loop
        // that misses the start is ended by the step limit.
        if (steps == kMaxTypedefs || sameIndex(e->userdef.type, current) || sameIndex(e->userdef.type, type)) {
            traceLCC(__PRETTY_FUNCTION__, __LINE__, "The typedef %s leads into a loop; followed no further.",
                     e->userdef.name != nullptr ? e->userdef.name : "");
            return current;
        }
        current = e->userdef.type;
    }
}

LCC_Base_Class::LCC_Base_Class(LCC_Compiled_Unit& unit, const _TYPE_INDEX& type, const char* name,
                               const char* secondName)
    : name_(name != nullptr ? name : ""), secondName_(secondName != nullptr ? secondName : ""), unit_(&unit),
      class_(nullptr), type_(type), looked_(false) {}

LCC_Class* LCC_Base_Class::class_record() {
    if (!looked_) {
        // Set before the lookup and whatever it finds, so a base without a class in the unit is
        // not searched for again on each call.
        looked_ = true;
        class_ = unit_->class_of_type(type_);
    }
    return class_;
}

// The lists take their size from the owner's member records, so the owner must have its member
// list and unit set. No base class is looked up here; that waits for class_record, which keeps
// building one table from building others.
LCC_Class_Members::LCC_Class_Members(LCC_Class& owner)
    : dataMembers_(capacityFor(owner, TE_CLASSMEMBER), &owner.unit().pool()),
      baseClasses_(capacityFor(owner, TE_BASECLASS), &owner.unit().pool()),
      memberFunctions_(capacityFor(owner, TE_MEMBERFUNCTION), &owner.unit().pool()), class_(&owner),
      inheritedData_(nullptr), inheritedFunctions_(nullptr) {
    LCC_Compiled_Unit& unit = owner.unit();
    const EncodedString::Encoding encoding = unit.reader_unit().symbolNameEncoding();
    const _TN_TYPELIST* first = firstMember(owner.member_list());
    const unsigned nodes = countNodes(first, owner.name());
    const RDR_Object_Module_Reader* reader = unit.reader_unit().object_module_reader();
    const _TN_TYPELIST* node = first;
    for (unsigned i = 0; i < nodes; ++i, node = node->next) {
        const TYPE_ENTRY* e = entryOf(node->type);
        if (e == nullptr) continue;
        switch (e->NodeType) {
        case TE_CLASSMEMBER:
            // Pointers to the virtual table, to virtual bases and to the
            // object itself are not members to list.
            if ((e->classmember.flags & (TNclassmember::kVtablePointer | TNclassmember::kVbasePointer |
                                         TNclassmember::kSelfPointer)) == 0)
                dataMembers_.append(LCC_Data_Member{e->classmember.name, encoding});
            break;
        case TE_BASECLASS: {
            // The typedefs are followed first, then a class definition record is replaced by the
            // class it defines. The index stored must be that of the class itself, because
            // class_of_type compares table and code exactly.
            _TYPE_INDEX type = resolve_typedefs(e->baseclass.type);
            const char* name = nullptr;
            const char* second = nullptr;
            const TYPE_ENTRY* base = entryOf(type);
            if (base != nullptr && base->NodeType == TE_CLASSDEF) {
                name = base->classdef.name;
                type = base->classdef.type;
                base = entryOf(type);
            }
            if (base != nullptr && base->NodeType == TE_CLASS) {
                // The name of the definition record wins; the class record's name serves when
                // there is none.
                if (name == nullptr) name = base->classType.name;
                second = base->classType.mangledName;
            }
            // Appended even when the type leads to no class record; the names are then empty or
            // partly so, and the base still counts in base_classes.
            baseClasses_.append(LCC_Base_Class(unit, type, name, second));
            break;
        }
        case TE_MEMBERFUNCTION: {
            const char* name = e->memberfunction.name;
            if (reader != nullptr && name != nullptr &&
                reader->is_compiler_generated_name(EncodedString(name, encoding)) != 0)
                break;
            // The record's flag tells only virtual from not virtual, so kPureVirtual is never
            // given here.
            const int virtuality = (e->memberfunction.flags & TNmemberfunction::kVirtual) != 0
                                       ? LCC_Member_Function::kVirtual
                                       : LCC_Member_Function::kNotVirtual;
            memberFunctions_.append(
                LCC_Member_Function{name, e->memberfunction.demangledName, virtuality, encoding});
            break;
        }
        default:
            break;
        }
    }
}

// Two lists guide the walk: path holds the classes between the start and the current one, expanded
// every class whose bases have been walked. The first finds loops, the second saves repeated work.
void LCC_Class_Members::all_base_classes(List<LCC_Class*>& out) {
    List<LCC_Class*> path;
    List<LCC_Class*> expanded;
    collectBases(out, path, expanded);
}

void LCC_Class_Members::collectBases(List<LCC_Class*>& out, List<LCC_Class*>& path, List<LCC_Class*>& expanded) {
    path.append(class_);
    expanded.append(class_);
    for (LCC_Base_Class& base : baseClasses_) {
        LCC_Class* c = base.class_record();
        if (c == nullptr) continue;
        // Must come before the append, so that a class which is its own base does not appear in
        // its own list. A class on the path is also in expanded, but only the path tells a loop
        // from a diamond.
        if (contains(path, c)) {
            traceLCC(__PRETTY_FUNCTION__, __LINE__, "Class %s is a base of itself; the base is left out.",
                     c->name());
            continue;
        }
        // The name decides what is listed, the class object what is walked: a second class of the
        // same name is not listed, yet its own bases still are. Each base comes before its own
        // bases, so with D from B and C, and both from A, the list reads B, A, C.
        if (!hasClassNamed(out, c->name())) out.append(c);
        // A class reached twice (a diamond) adds nothing new.
        if (!contains(expanded, c)) c->members().collectBases(out, path, expanded);
    }
    // Takes this class off again, so that a sibling branch reaching it is seen as a diamond and
    // not as a loop.
    path.remove(path.count() - 1);
}

List<LCC_Data_Member>& LCC_Class_Members::inherited_data_members() {
    if (inheritedData_ != nullptr) return *inheritedData_;
    List<LCC_Class*> bases;
    all_base_classes(bases);
    List<LCC_Data_Member> candidates;
    // The first member found under a name stays, so a direct base hides a like-named member of its
    // own bases, which come later in the list.
    for (LCC_Class* base : bases)
        for (const LCC_Data_Member& m : base->members().data_members())
            if (!hasName(candidates, m.name)) candidates.append(m);
    // Counts what the class does not redeclare, to make the pool list at its final size before the
    // same test picks the members.
    unsigned kept = 0;
    for (const LCC_Data_Member& m : candidates)
        if (!hasName(dataMembers_, m.name)) ++kept;
    Pool* pool = &class_->unit().pool();
    inheritedData_ = new (pool) List<LCC_Data_Member>(kept > 0 ? kept : 1, pool);
    // Runs backwards, so the result has the last candidate first: x and y from the first base,
    // then z from the second, are listed as z, y, x.
    for (unsigned i = candidates.count(); i > 0; --i)
        if (!hasName(dataMembers_, candidates[i - 1].name)) inheritedData_->append(candidates[i - 1]);
    return *inheritedData_;
}

List<LCC_Member_Function>& LCC_Class_Members::inherited_member_functions() {
    if (inheritedFunctions_ != nullptr) return *inheritedFunctions_;
    List<LCC_Class*> bases;
    all_base_classes(bases);
    List<LCC_Member_Function> candidates;
    // Goes through the bases from the last to the first, the opposite of the data members. The
    // final loop turns the order round once more, so functions come out by base in list order,
    // reversed within each: f and g of A, then h of B, give g, f, h.
    for (unsigned b = bases.count(); b > 0; --b)
        for (const LCC_Member_Function& f : bases[b - 1]->members().member_functions())
            if (f.virtuality == LCC_Member_Function::kNotVirtual && !hasName(candidates, f.name))
                candidates.append(f);
    unsigned kept = 0;
    for (const LCC_Member_Function& f : candidates)
        if (!hasName(memberFunctions_, f.name)) ++kept;
    Pool* pool = &class_->unit().pool();
    inheritedFunctions_ = new (pool) List<LCC_Member_Function>(kept > 0 ? kept : 1, pool);
    for (unsigned i = candidates.count(); i > 0; --i)
        if (!hasName(memberFunctions_, candidates[i - 1].name)) inheritedFunctions_->append(candidates[i - 1]);
    return *inheritedFunctions_;
}
