/*
 * Answers for a compiled unit's types by number, by name and by size. Types sit in a hash table by
 * number, and a second table by name is filled at the first search by name. get_type resolves a
 * number and, when that yields null, has the reader build the type and resolves again. Resolution
 * completes a class without a body or follows a type known only by a symbol's name, and may pass
 * into the tables of other units; a path kept per thread stops loops. Const look-ups can change
 * type records and both tables, so they count as writes when it comes to locking.
 */
#include "symbols/debug_type_table.h"

#include <cstring>

#include "foundation/assertion.h"
#include "foundation/critical_section.h"
#include "foundation/trace.h"
#include "symbols/irdr_executable_module_reader.h"
#include "symbols/irdr_object_module_reader.h"
#include "symbols/irdr_type_entry.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_symbol.h"

namespace {

// Stands in for a missing name, so that hashing, strcmp and the tests of the first character need
// no null check.
const char* const kEmpty = "";

const char* orEmpty(const char* text) { return text == nullptr ? kEmpty : text; }

const RDR_Module& moduleOf(const RDR_Object_Module_Reader& reader) {
    return reader.compiled_unit().executable_module_reader().module();
}

// The unit's base name for a trace line.
const char* unitName(const Debug_Type_Table& table) {
    return static_cast<const char*>(table.name().text());
}

// Both parts must be zero: a null table with a nonzero code is a primitive type, which is a valid
// answer.
bool isNull(const _TYPE_INDEX& t) { return t.table == nullptr && t.code == 0; }

// The types a resolution on this thread is inside, innermost last: a type
// met again is a chain that comes back on itself.
struct ResolutionPath {
    // Parallel arrays: entry k of table and of index together name one type, and entries at or
    // above depth are leftovers.
    const Debug_Type_Table* table[Debug_Type_Table::kMaxTypeChain];
    unsigned int index[Debug_Type_Table::kMaxTypeChain];
    unsigned int depth;
};

// One path serves all tables of a thread, so a chain that leaves this unit and returns through
// another is still recognised, while resolutions on other threads do not show up in it.
thread_local ResolutionPath resolutionPath = {};

// Puts a type on the thread's path for as long as the object lives. Steps must be nested locals,
// because the destructor drops the last entry and takes it for its own.
class PathStep {
public:
    // entered() is false when the type is already on the path or the path
    // is full; the step then traces and adds nothing.
    PathStep(const Debug_Type_Table& table, unsigned int index) : entered_(false) {
        ResolutionPath& p = resolutionPath;
        for (unsigned int k = 0; k < p.depth; ++k) {
            // Numbers are per table, so both parts are compared: type 5 of one unit and type 5 of
            // another are different types.
            if (p.table[k] == &table && p.index[k] == index) {
                traceWarning(__FILE__, __LINE__, "Type %u of %s refers back to itself; it is not resolved", index,
                             unitName(table));
                return;
            }
        }
        // Keeps the writes below inside the arrays: with a limit of 64, depths 0 to 63 are used
        // and a 65th nested type is refused.
        if (p.depth >= Debug_Type_Table::kMaxTypeChain) {
            traceWarning(__FILE__, __LINE__, "Type %u of %s: chain of more than %u types; it is not resolved", index,
                         unitName(table), Debug_Type_Table::kMaxTypeChain);
            return;
        }
        p.table[p.depth] = &table;
        p.index[p.depth] = index;
        ++p.depth;
        entered_ = true;
    }
    ~PathStep() {
        // A refused step added no entry; lowering the depth for it would drop the type of an outer
        // step that is still being resolved.
        if (entered_) --resolutionPath.depth;
    }
    // A copy would lower the depth a second time for one entry.
    PathStep(const PathStep&) = delete;
    PathStep& operator=(const PathStep&) = delete;
    bool entered() const { return entered_; }

private:
    bool entered_;
};

}  // namespace

// The handles a size follows, outermost first.
class Debug_Type_Table::Chain {
public:
    // The arrays stay unset, since entries are read only below depth_. Unlike the path of a
    // resolution, a chain belongs to one size query and is handed on by reference through sizeOf,
    // also into other tables.
    Chain() : depth_(0) {}
    // False, with a trace, when the handle was met already or the chain is
    // too long.
    bool enter(const Debug_Type_Table& table, unsigned int index) {
        // Entries are not taken off again. sizeOf goes on to at most one further type from each
        // node, so a pair met twice in one query is a loop and not a second branch.
        for (unsigned int k = 0; k < depth_; ++k) {
            if (table_[k] == &table && index_[k] == index) {
                traceWarning(__FILE__, __LINE__, "Size of type %u of %s: its type chain comes back on itself", index,
                             unitName(table));
                return false;
            }
        }
        if (depth_ >= kMaxTypeChain) {
            traceWarning(__FILE__, __LINE__, "Size of type %u of %s: chain of more than %u types", index,
                         unitName(table), kMaxTypeChain);
            return false;
        }
        table_[depth_] = &table;
        index_[depth_] = index;
        ++depth_;
        return true;
    }

private:
    const Debug_Type_Table* table_[kMaxTypeChain];
    unsigned int index_[kMaxTypeChain];
    unsigned int depth_;
};

// RDR_DebugTypeType

unsigned int RDR_DebugTypeType::nodeType() const {
    const TYPE_ENTRY* e = type_ == nullptr ? nullptr : type_->type_entry();
    return e == nullptr ? 0 : e->NodeType;
}

// Never null. The record is a union by node type, so the name has to be taken from the member that
// belongs to NodeType.
const char* RDR_DebugTypeType::mangledTypeName() const {
    const TYPE_ENTRY* e = type_ == nullptr ? nullptr : type_->type_entry();
    if (e == nullptr) return kEmpty;
    switch (e->NodeType) {
        case TE_ARRAY: return orEmpty(e->array.name);
        case TE_CLASS: return orEmpty(e->classType.mangledName);
        case TE_CLASSDEF: return orEmpty(e->classdef.name);
        case TE_CLASSMEMBER: return orEmpty(e->classmember.name);
        case TE_ENUM: return orEmpty(e->enumType.name);
        case TE_MEMBERFUNCTION: return orEmpty(e->memberfunction.mangledName);
        case TE_PICTURE: return orEmpty(e->picture.value);
        case TE_POINTER: return orEmpty(e->pointer.name);
        case TE_FORTRAN_POINTEE: return orEmpty(e->fortranPointee.name);
        case TE_SET: return orEmpty(e->set.name);
        case TE_STACK: return orEmpty(e->stack.name);
        case TE_STRUCTURE: return orEmpty(e->structure.name);
        case TE_SUBRANGE: return orEmpty(e->subrange.name);
        // The plain name steps in only for a null mangled name; one that is present but empty
        // stays empty, and the type then counts as unnamed.
        case TE_USERDEF: return orEmpty(e->userdef.mangledName != nullptr ? e->userdef.mangledName : e->userdef.name);
        case TE_COMPILEOPT:
        // A search by name carries the wanted text in compileopt.text of a record with this node
        // type.
        case kProbe: return orEmpty(e->compileopt.text);
        case TE_USING_DECLARATION: return orEmpty(e->usingDeclaration.name);
        default: return kEmpty;
    }
}

// The node type must stay out of the hash of a named type, or the probe would look in another
// bucket than the type it seeks. Example: "abcde" gives the word 0x61626364, then the rest 0x65
// moved up to 0x65000000, together 0x04626364.
unsigned int RDR_DebugTypeType::hashValue() const {
    const unsigned char* name = reinterpret_cast<const unsigned char*>(mangledTypeName());
    if (name[0] == '\0') return nodeType();
    unsigned int hash = 0;
    unsigned int word = 0;
    unsigned int k = 0;
    // Names that agree in their first 128 bytes share a hash and are told apart by the strcmp in
    // operator==. As 128 is a multiple of 4, a name cut here leaves no partial word.
    for (; k < 128 && name[k] != '\0'; ++k) {
        word = (word << 8) | name[k];
        if (k % 4 == 3) {
            hash ^= word;
            word = 0;
        }
    }
    // Moves a partial last word to the high end. The test also avoids a shift by 32, which is
    // undefined for a 32-bit word.
    if (k % 4 != 0) hash ^= word << (8 * (4 - k % 4));
    return hash;
}

bool RDR_DebugTypeType::operator==(const RDR_DebugTypeType& other) const {
    const unsigned int a = nodeType();
    const unsigned int b = other.nodeType();
    // The probe matches any node type, so a search needs the name alone. Two real types of
    // different kinds may share a name and still be different items.
    if (a != b && a != kProbe && b != kProbe) return false;
    return std::strcmp(mangledTypeName(), other.mangledTypeName()) == 0;
}

// The probe has no special rule here: its 9999 is ordered like any other node type, so this order
// does not agree with operator== for a probe.
bool RDR_DebugTypeType::operator<(const RDR_DebugTypeType& other) const {
    const unsigned int a = nodeType();
    const unsigned int b = other.nodeType();
    if (a != b) return a < b;
    return std::strcmp(mangledTypeName(), other.mangledTypeName()) < 0;
}

bool RDR_DebugTypeType::operator>(const RDR_DebugTypeType& other) const { return other < *this; }

// Debug_Type_Table

Debug_Type_Table::Debug_Type_Table(RDR_Object_Module_Reader& reader)
    : heap_(moduleOf(reader)),
      indexTable_(kBuckets, kElementsPerBlock, 1, &heap_),
      nameTable_(kBuckets, kElementsPerBlock, 0, &heap_),
      dummy_(nullptr),
      maxIndex_(0),
      reader_(&reader) {}

// heap_ is declared before the two tables that were given its address, so it is destroyed after
// them.
Debug_Type_Table::~Debug_Type_Table() = default;

// Always answers 1 here; the int result leaves room for an override that can refuse.
int Debug_Type_Table::add_type(RDR_Debug_Type* type, unsigned int index) {
    indexTable_.add(RDR_DebugTypeLookup{type, index});
    // An empty name table means that it is not built yet. Adding a first name here would make it
    // look complete, and a search would then miss the types added earlier.
    if (nameTable_.size() > 0) {
        const RDR_DebugTypeType key(type, index);
        if (key.mangledTypeName()[0] != '\0') nameTable_.add(key);
    }
    if (index > maxIndex_) maxIndex_ = index;
    return 1;
}

// The second look-up finds the type only if building it also added it to this table; otherwise the
// answer is null. When the reader gives no entry, the caller gets the dummy, a valid object whose
// type_entry() is null, so callers have to test the entry as well as the pointer.
RDR_Debug_Type* Debug_Type_Table::get_type(unsigned int index) const {
    RDR_Debug_Type* type = resolveType(index, kCompleteEmptyClass);
    if (type != nullptr) return type;
    if (!build_type(index)) return const_cast<Dummy_Debug_Type*>(&dummy_);
    return resolveType(index, kCompleteEmptyClass);
}

// The name goes first, because its key is read through item, which belongs to the index table and
// is not to be used once its entry is removed. The highest index stays as it was.
void Debug_Type_Table::remove_type(unsigned int index) {
    // Items compare by number alone, so a null type serves in the key.
    const RDR_DebugTypeLookup key{nullptr, index};
    const RDR_DebugTypeLookup* item = indexTable_.find(key);
    if (item == nullptr) return;
    if (nameTable_.size() > 0) {
        const RDR_DebugTypeType name(item->type, index);
        // After two nonzero answers in a row the whole name table is emptied, so that it cannot go
        // on listing a type that the index table no longer has.
        if (name.mangledTypeName()[0] != '\0' && nameTable_.remove(name) != 0 && nameTable_.remove(name) != 0)
            nameTable_.removeAll();  // built again by the next look-up by name
    }
    indexTable_.remove(key);
}

unsigned int Debug_Type_Table::get_type_size(_TYPE_INDEX type) const {
    // Each query starts with an empty chain, so types sized earlier do not count as met.
    Chain chain;
    return sizeOf(type, chain);
}

unsigned int Debug_Type_Table::get_max_type_index() const { return maxIndex_; }

RDR_Object_Module_Reader& Debug_Type_Table::objectModuleReader() const { return *reader_; }

const CUL_File_Name& Debug_Type_Table::name() const { return reader_->compiled_unit().base_name(); }

RDR_Debug_Type* Debug_Type_Table::lookup_type(unsigned int index) const { return resolveType(index, kClassAsIs); }

// The index is written only on success and keeps the caller's value on a miss. An empty name finds
// no type on either path, since unnamed types are not entered in the name table.
RDR_Debug_Type* Debug_Type_Table::lookup_type(const char* name, unsigned int& index, unsigned int) const {
    if (indexTable_.size() == 0 || name == nullptr) return nullptr;
    RDR_Debug_Type* found = nullptr;
    unsigned int foundIndex = 0;
    if (nameTable_.size() == 0) {
        Cursor<RDR_DebugTypeLookup>& c = indexTable_.cursor();
        // The walk goes on after a match, because a half-filled name table would be taken for a
        // complete one by the next search. Of several types with the name, the last one met is
        // answered.
        for (const RDR_DebugTypeLookup* item = c.first(); item != nullptr; item = c.next()) {
            const RDR_DebugTypeType key(item->type, item->index);
            const char* mangled = key.mangledTypeName();
            if (mangled[0] == '\0') continue;
            nameTable_.add(key);
            if (std::strcmp(mangled, name) == 0) {
                found = item->type;
                foundIndex = item->index;
            }
        }
    } else {
        // The probe record and its wrapper live on the stack and are used for find alone; they
        // must not be added to the table, which keeps pointers to types.
        TYPE_ENTRY probe(RDR_DebugTypeType::kProbe);
        probe.compileopt.text = name;
        Dummy_Debug_Type probeType(&probe);
        const RDR_DebugTypeType* hit = nameTable_.find(RDR_DebugTypeType(&probeType));
        if (hit != nullptr) {
            found = hit->type();
            foundIndex = hit->index();
        }
    }
    if (found != nullptr) index = foundIndex;
    return found;
}

RDR_Debug_Type* Debug_Type_Table::lookup_type(const ByteString& name, unsigned int& index, unsigned int u) const {
    return lookup_type(reinterpret_cast<const char*>(static_cast<const unsigned char*>(name)), index, u);
}

RDR_Debug_Type* Debug_Type_Table::lookup_type(const char* name, unsigned int u) const {
    unsigned int index = 0;
    return lookup_type(name, index, u);
}

RDR_Debug_Type* Debug_Type_Table::lookup_type(const ByteString& name, unsigned int u) const {
    unsigned int index = 0;
    return lookup_type(name, index, u);
}

bool Debug_Type_Table::build_type(unsigned int index) const { return reader_->type_entry(index) != nullptr; }

RDR_Debug_Type* Debug_Type_Table::resolveType(unsigned int index, EmptyClassResolution ecr) const {
    // The step stays on the path until this call returns, so a nested resolution in any table of
    // this thread that comes back to the same number ends with null.
    PathStep step(*this, index);
    if (!step.entered()) return nullptr;
    return resolve(index, ecr);
}

RDR_Debug_Type* Debug_Type_Table::resolve(unsigned int index, EmptyClassResolution ecr) const {
    const RDR_DebugTypeLookup* item = indexTable_.lookup(RDR_DebugTypeLookup{nullptr, index});
    if (item == nullptr || item->type == nullptr) return nullptr;
    RDR_Debug_Type* type = item->type;
    const TYPE_ENTRY* e = type->type_entry();
    if (e == nullptr) return nullptr;
    // A class counts as empty when it has neither bytes nor items. The flag allows one attempt: a
    // class that could not be completed is returned as it is from then on, without another symbol
    // search.
    if (e->NodeType == TE_CLASS && ecr == kCompleteEmptyClass && e->classType.bytes == 0 &&
        e->classType.items == 0 && (e->classType.flags & TNclass::kCompletionTried) == 0) {
        completeClass(*type);
        return type;
    }
    if (e->NodeType != TE_LOOKUP_BY_SYMBOL) return type;
    return resolveLookup(*type, index);
}

// Copies the definition over the declared class's own record, so pointers to the type that were
// given out before see the body too. Example: a class with 0 bytes here whose tag resolves to type
// 12 of another unit takes over the contents of that record.
void Debug_Type_Table::completeClass(RDR_Debug_Type& type) const {
    TYPE_ENTRY& e = const_cast<TYPE_ENTRY&>(*type.type_entry());
    const char* className = e.classType.name;
    if (className != nullptr && className[0] != '\0') {
        TNlookupBySymbol lookup = {};
        lookup.symName = className;
        // The unit's own symbols are left out of this search; a result in this table would be
        // passed over below anyway.
        lookup.flags = TNlookupBySymbol::kGlobalTags | TNlookupBySymbol::kExportedData;
        resolveLookupSymbol(lookup);
        RDR_Debug_Type_Table* other = const_cast<RDR_Debug_Type_Table*>(lookup.resolved.table);
        if (other != nullptr && other != this) {
            const unsigned int i = lookup.resolved.code;
            RDR_Debug_Type* full = nullptr;
            if (const Debug_Type_Table* table = dynamic_cast<const Debug_Type_Table*>(other)) {
                // The class is taken as it is, since get_type would start completing an empty
                // class in the other table in turn. A type that is not there yet is built and
                // looked up once more.
                full = table->lookup_type(i);
                if (full == nullptr && table->build_type(i)) full = table->lookup_type(i);
            } else {
                full = other->get_type(i);
            }
            const TYPE_ENTRY* definition = full == nullptr ? nullptr : full->type_entry();
            // A symbol can lead to another kind of type, such as an alias; only a class record may
            // replace a class record.
            if (definition != nullptr && definition->NodeType == TE_CLASS && definition != &e) e = *definition;
        }
    }
    // Set after the copy, which overwrites the flags, and also when no definition was found.
    e.classType.flags |= TNclass::kCompletionTried;
}

// Three outcomes: a handle with a table leads to that table's type, a bare code is a primitive and
// gets a node of its own, and a null handle is marked as failed so that later calls skip the
// search.
RDR_Debug_Type* Debug_Type_Table::resolveLookup(RDR_Debug_Type& type, unsigned int index) const {
    TNlookupBySymbol& lookup = const_cast<TYPE_ENTRY&>(*type.type_entry()).lookupBySymbol;
    if (isNull(lookup.resolved) && lookup.symName != nullptr && lookup.symName[0] != '\0' &&
        (lookup.flags & TNlookupBySymbol::kFailed) == 0) {
        if ((lookup.flags & TNlookupBySymbol::kClassType) != 0) {
            const IRDR_Executable_Module_Reader* emr = dynamic_cast<const IRDR_Executable_Module_Reader*>(
                &reader_->compiled_unit().executable_module_reader());
            if (emr != nullptr) {
                CUL_Section_Hold lock(emr->getModuleMutex());
                lookup.resolved = emr->__getClassType(ByteString(lookup.symName, std::strlen(lookup.symName)));
            }
        } else {
            resolveLookupSymbol(lookup);
        }
    }
    if (lookup.resolved.table != nullptr) {
        const RDR_Debug_Type_Table* other = lookup.resolved.table;
        // The other look-up goes through resolveType again. If entry 7 resolved to itself, the
        // path already holds this table with 7, and the answer is null instead of endless
        // recursion.
        if (const Debug_Type_Table* table = dynamic_cast<const Debug_Type_Table*>(other))
            return table->lookup_type(lookup.resolved.code);
        return other->get_type(lookup.resolved.code);
    }
    if (lookup.resolved.code != 0) {
        // A primitive has a code but no type object, so an alias node with the symbol's name is
        // made to carry it. Later look-ups of the number find this node directly, and sizeOf
        // follows it to primitiveSize.
        RDR_Debug_Type* userdef = IRDR_TypeEntry::createDebugType(TE_USERDEF, *reader_);
        if (userdef == nullptr) return nullptr;
        TYPE_ENTRY& u = const_cast<TYPE_ENTRY&>(*userdef->type_entry());
        u.userdef.type = lookup.resolved;
        u.userdef.name = lookup.symName;
        Debug_Type_Table* table = nonconst();
        // The old entry leaves before the new one comes, so the number has one item. A second add
        // is tried only when the first answers 0.
        table->remove_type(index);
        if (table->add_type(userdef, index) == 0 && table->add_type(userdef, index) == 0)
            CUL_assert(__FILE__, __LINE__, "nonconst()->add_type(tUserdef, index)");
        return userdef;
    }
    lookup.flags |= TNlookupBySymbol::kFailed;
    return nullptr;
}

// A type of a table ends the search; a primitive is kept only until something better turns up.
// Example: if the unit's symbols give a bare code and the global tags give type 12 of a table,
// type 12 wins, while a second bare code would be ignored.
void Debug_Type_Table::resolveLookupSymbol(TNlookupBySymbol& entry) const {
    const RDR_Executable_Module_Reader& emr = reader_->compiled_unit().executable_module_reader();
    unsigned int flags = entry.flags;
    static const unsigned int order[] = {TNlookupBySymbol::kUnitSymbols, TNlookupBySymbol::kGlobalTags,
                                         TNlookupBySymbol::kExportedData};
    for (unsigned int bit : order) {
        if (entry.resolved.table != nullptr) break;
        if ((flags & bit) == 0) continue;
        flags &= ~bit;
        // The global tags' names compare alone, so the index's node is the
        // one match the walk meets.
        const IRDR_Executable_Module_Reader* tags = nullptr;
        if (bit == TNlookupBySymbol::kGlobalTags && entry.symName != nullptr && entry.symName[0] != '\0')
            tags = dynamic_cast<const IRDR_Executable_Module_Reader*>(&emr);
        const RDR_Symbol* symbol = nullptr;
        if (tags != nullptr) {
            // True means the index has settled the matter, with a null symbol for no match, and
            // the walk is skipped. On false the walk below starts at the symbol the call left
            // behind.
            if (tags->findGlobalClassTag(entry.symName, symbol)) {
                if (symbol != nullptr) {
                    const _TYPE_INDEX& t = symbol->symbolTypeEntry(entry.symName, &emr);
                    if (t.table != nullptr || (t.code != 0 && isNull(entry.resolved))) entry.resolved = t;
                }
                continue;
            }
        } else {
            symbol = bit == TNlookupBySymbol::kUnitSymbols  ? reader_->first_symbol_entry()
                     : bit == TNlookupBySymbol::kGlobalTags ? emr.globalDataSymbols()
                                                            : emr.exportedDataSymbols();
        }
        for (; symbol != nullptr; symbol = symbol->next_sibling()) {
            const _TYPE_INDEX& t = symbol->symbolTypeEntry(entry.symName, &emr);
            // A primitive answer is kept while the walk looks on for a type
            // of a table; nodes of other names answer null.
            if (t.table != nullptr || (t.code != 0 && isNull(entry.resolved))) entry.resolved = t;
            if (entry.resolved.table != nullptr) break;
        }
    }
}

void Debug_Type_Table::build_type_index(unsigned int index, _TYPE_INDEX& out) {
    out = _TYPE_INDEX(this, index);
    // A handle may be given out before its type is added, so the highest index covers such numbers
    // as well.
    if (index > maxIndex_) maxIndex_ = index;
}

void Debug_Type_Table::expectedNumTypes(unsigned int n) {
    using Index = SearchList_HashTable<RDR_DebugTypeLookup>;
    indexTable_.setBucketCount(Index::primeNotAbove(n));
    nameTable_.setBucketCount(Index::primeNotAbove(n / 2));
}

// Reads the stored record without resolving it: an entry that still waits for its symbol has no
// name here and answers null.
const char* Debug_Type_Table::mangledTypeName(unsigned int index) const {
    const RDR_DebugTypeLookup* item = indexTable_.lookup(RDR_DebugTypeLookup{nullptr, index});
    if (item == nullptr) return nullptr;
    const char* name = RDR_DebugTypeType(item->type, index).mangledTypeName();
    return name[0] == '\0' ? nullptr : name;
}

unsigned int Debug_Type_Table::primitiveSize(unsigned int code) const {
    // Codes below 256 with the pointer bit take the module's address size and are caught before
    // the switch, which lists no pointers.
    if (code < 256 && (code & TE_Primitive::kPointer) != 0) {
        const IRDR_Object_Module_Reader* reader = dynamic_cast<const IRDR_Object_Module_Reader*>(reader_);
        if (reader == nullptr) return reader_->compiled_unit().executable_module_reader().is_64bit() ? 8 : 4;
        CUL_Section_Hold lock(reader->getModuleMutex());
        return reader->__is_64bit() ? 8 : 4;
    }
    switch (code) {
        case 128: case 132: case 144: case 148:
            return 1;
        case 129: case 133: case 145: case 149: case 152:
            return 2;
        case 153:
            return 3;
        case 130: case 134: case 136: case 146: case 150: case 154:
            return 4;
        case 137: case 140: case 155: case 156: case 157:
            return 8;
        case 138:  // REAL80: the platform's 16-byte long double
        case 141:
            return 16;
        case 142:  // COMPLEX160: two of them
            return 32;
        // These two are known codes of size 0, kept apart from the default so that they do not
        // raise the assertion.
        case 151: case 158:
            return 0;
        default:
            CUL_assert(__FILE__, __LINE__, "No primitive type size");
            return 0;
    }
}

unsigned int Debug_Type_Table::sizeOf(const _TYPE_INDEX& t, Chain& chain) const {
    if (t.table == nullptr) return primitiveSize(t.code);
    if (t.table != this) {
        // Another unit's handle is sized by its own table.
        if (const Debug_Type_Table* other = dynamic_cast<const Debug_Type_Table*>(t.table))
            return other->sizeOf(t, chain);
        return t.table->get_type_size(t);
    }
    if (!chain.enter(*this, t.code)) return 0;
    RDR_Debug_Type* type = lookup_type(t.code);
    if (type == nullptr) type = reader_->lookup_missing_type(t.code);
    const TYPE_ENTRY* e = type == nullptr ? nullptr : type->type_entry();
    if (e == nullptr) {
        CUL_assert(__FILE__, __LINE__, "No type found");
        return 0;
    }
    switch (e->NodeType) {
        case TE_AREA: return e->area.size;
        case TE_CHARSTRING: return e->charstring.size;
        case TE_GRAPHIC: return e->graphic.size;
        case TE_STACK: return e->stack.size;
        case TE_ARRAY: return e->array.bytes;
        case TE_CLASS: return e->classType.bytes;
        case TE_BITSTRING:
            // Rounds the bits up to whole bytes, counting those before the string's start: 13 bits
            // at offset 3 give (13 + 3 + 7) / 8 = 2. The sum is made in 64 bits so that it cannot
            // wrap for lengths near the 32-bit limit.
            return static_cast<unsigned int>(
                (static_cast<unsigned long long>(e->bitstring.numBits.low) + e->bitstring.offset + 7) / 8);
        // Classdef, scalar, enum and userdef nodes have no size of their own here and pass on to
        // the type they name, one more link in the chain.
        case TE_CLASSDEF: return sizeOf(e->classdef.type, chain);
        case TE_SCALAR: return sizeOf(e->scalar.type, chain);
        case TE_ENUM: return sizeOf(e->enumType.type, chain);
        case TE_USERDEF: return sizeOf(e->userdef.type, chain);
        // The flag of the node decides, not the module's address size as for primitive pointers.
        case TE_POINTER: return (e->pointer.flags & TNpointer::k64Bit) != 0 ? 8 : 4;
        case TE_REFERENCE: return (e->reference.flags & TNreference::k64BitUnit) != 0 ? 8 : 4;
        case TE_STRUCTURE: return e->structure.size;
        default: return 0;
    }
}
