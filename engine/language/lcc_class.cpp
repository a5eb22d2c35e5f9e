/*
 * Turns a class's debug type records into a tree of class objects and answers questions on
 * nesting, members, bases and derived classes. A class starts with little more than its type
 * indices; each larger part is built on first request, placed in the unit's pool and kept behind a
 * pointer whose null means not made yet. Nested classes come from a walk of the member list, with
 * the parent links used to stop records that nest in a circle. Relations compare the bases of
 * every class of the unit, so the first request for them also builds all those member tables.
 */
#include "engine/language/lcc_class.h"

#include "engine/language/lcc_chain.h"
#include "engine/language/lcc_class_members.h"
#include "engine/language/lcc_compiled_unit.h"
#include "foundation/encoded_string.h"
#include "foundation/pool.h"
#include "foundation/trace.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_debug_type.h"
#include "symbols/rdr_debug_type_table.h"
#include "symbols/rdr_object_module_reader.h"

namespace {

_TN_TYPELIST* nextCell(const _TN_TYPELIST* cell) { return cell->next; }

bool sameIndex(const _TYPE_INDEX& a, const _TYPE_INDEX& b) { return a.table == b.table && a.code == b.code; }

// The first cell of a class member list, and how many cells it has.
const _TN_TYPELIST* membersOf(const _TYPE_INDEX& list, unsigned& count) {
    // Set before any return, because the caller loops by this count and not up to a null next,
    // which a looping list never reaches.
    count = 0;
    const TYPE_ENTRY* entry = LCC_Class::type_entry_of(list);
    if (entry == nullptr || entry->NodeType != TE_LIST || entry->list.kind != TNlist::kTypeList) return nullptr;
    const _TN_TYPELIST* first = entry->list.first.types;
    bool cyclic = false;
    count = chain_length(first, nextCell, cyclic);
    if (cyclic) traceLCC(__PRETTY_FUNCTION__, __LINE__, "Class member list %u loops; %u members read", list.code, count);
    return first;
}

}  // namespace

const TYPE_ENTRY* LCC_Class::type_entry_of(const _TYPE_INDEX& index) {
    if (index.table == nullptr) return nullptr;
    const RDR_Debug_Type* type = index.table->get_type(index.code);
    return type != nullptr ? type->type_entry() : nullptr;
}

// Null names are stored as empty text, so neither name getter returns null.
LCC_Class::LCC_Class(LCC_Compiled_Unit& unit, const char* name, const char* secondName,
                     const _TYPE_INDEX& memberList, const _TYPE_INDEX& type, LCC_Class* parent)
    : name_(name != nullptr ? name : ""),
      secondName_(secondName != nullptr ? secondName : ""),
      parent_(parent),
      allNested_(nullptr),
      members_(nullptr),
      relations_(nullptr),
      unit_(&unit),
      memberList_(memberList),
      nested_(nullptr),
      type_(type) {}

Pool& LCC_Class::pool() const { return unit_->pool(); }

// Walks outwards from this class through its parents. The class itself is compared too, so a
// member list that defines its own class is also caught.
bool LCC_Class::enclosedBy(const _TYPE_INDEX& index) const {
    for (const LCC_Class* c = this; c != nullptr; c = c->parent_)
        if (sameIndex(c->type_, index)) return true;
    return false;
}

const List<LCC_Class*>& LCC_Class::nested_classes() {
    if (nested_ != nullptr) return *nested_;
    unsigned count = 0;
    const _TN_TYPELIST* first = membersOf(memberList_, count);
    const RDR_Object_Module_Reader* reader = unit_->reader_unit().object_module_reader();
    const EncodedString::Encoding encoding = unit_->reader_unit().symbolNameEncoding();
    List<const TYPE_ENTRY*> definitions;
    const _TN_TYPELIST* cell = first;
    for (unsigned i = 0; i < count; ++i, cell = cell->next) {
        const TYPE_ENTRY* member = type_entry_of(cell->type);
        if (member == nullptr || member->NodeType != TE_CLASSDEF) continue;
        const TYPE_ENTRY* type = type_entry_of(member->classdef.type);
        if (type == nullptr || type->NodeType != TE_CLASS) continue;
        if (reader != nullptr && reader->is_compiler_generated_name(EncodedString(member->classdef.name, encoding)) != 0)
            continue;
        // Keeps all_nested_classes from recursing for ever. If A nests B and B nests A, then B,
        // made with parent A, finds A's index on its parent chain and drops it.
        if (enclosedBy(member->classdef.type)) {
            traceLCC(__PRETTY_FUNCTION__, __LINE__, "Class %s nests a class that encloses it; ignored",
                     name_ != nullptr ? name_ : "");
            continue;
        }
        definitions.append(member);
    }
    // The definitions were gathered first so that the pool list can be made at its final size,
    // with room for one when there are none.
    nested_ = new (&pool()) List<LCC_Class*>(definitions.count() != 0 ? definitions.count() : 1, &pool());
    for (const TYPE_ENTRY* member : definitions) {
        // The first loop kept only members whose type entry is a class, so the lookup is
        // dereferenced here without a null test.
        const TYPE_ENTRY& type = *type_entry_of(member->classdef.type);
        nested_->append(new (&pool()) LCC_Class(*unit_, member->classdef.name, type.classType.mangledName,
                                                type.classType.itemList, member->classdef.type, this));
    }
    return *nested_;
}

const List<LCC_Class*>& LCC_Class::all_nested_classes() {
    if (allNested_ != nullptr) return *allNested_;
    // Asking each nested class for its full list also caches it, so the second pass only copies.
    // If A nests B and C, and B nests D, the capacity is 2 + 1 + 0 = 3 and the list reads B, C, D.
    unsigned capacity = nested_classes().count();
    for (LCC_Class* nested : *nested_) capacity += nested->all_nested_classes().count();
    allNested_ = new (&pool()) List<LCC_Class*>(capacity != 0 ? capacity : 1, &pool());
    allNested_->appendItems(*nested_);
    for (LCC_Class* nested : *nested_) allNested_->appendItems(nested->all_nested_classes());
    return *allNested_;
}

LCC_Class_Members& LCC_Class::members() {
    if (members_ == nullptr) members_ = new (&pool()) LCC_Class_Members(*this);
    return *members_;
}

// Compares addresses, which works because class_record finds a base among the unit's own class
// objects. A base without a class gives null and matches nothing.
bool LCC_Class::has_base(const LCC_Class& c) {
    List<LCC_Base_Class>& bases = members().base_classes();
    for (unsigned i = bases.count(); i-- > 0;)
        if (bases[i].class_record() == &c) return true;
    return false;
}

LCC_Class_Relations& LCC_Class::relations() {
    if (relations_ == nullptr) relations_ = new (&pool()) LCC_Class_Relations(*this);
    return *relations_;
}

LCC_Class_Relations::LCC_Class_Relations(LCC_Class& c)
    : bases_(c.members().base_classes().count(), &c.pool()), derived_(4, &c.pool()), class_(&c) {
    List<LCC_Base_Class>& bases = c.members().base_classes();
    for (unsigned i = bases.count(); i-- > 0;) bases_.append(bases[i].class_record());
    for (LCC_Class* other : c.unit().classes())
        if (other->has_base(c)) derived_.append(other);
}
