/*
 * Implements the symbol tree's nodes and the tagged entries they carry. Nodes are linked by next,
 * parent and first-child pointers, and a node with children asks its reader for them on the first
 * visit, under the module mutex, so walking the tree is what builds it. An entry's kind selects
 * which part of its body is read for a type or a section. Link symbols and external data symbols
 * hold a pointer to the entry that defines them, look it up when first needed, and then answer
 * with that entry's type or with the entry itself.
 */
#include "symbols/irdr_symbol.h"

#include <cstring>

#include "foundation/assertion.h"
#include "foundation/critical_section.h"
#include "symbols/irdr_executable_module_reader.h"
#include "symbols/irdr_object_module_reader.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"

// Shared "no type" answer. Functions here return type indexes by reference, so they need an object
// that outlives the call.
const _TYPE_INDEX _nullIndex;

// Entries.

SYMBOL_ENTRY::SYMBOL_ENTRY() : flags(0), kind(0), name(nullptr) {
    // Clears the whole body, whichever kind is set later. A link symbol relies on this: a null
    // resolved pointer means it has not been looked up yet.
    std::memset(static_cast<void*>(&body), 0, sizeof body);
}

// Returns a pointer into this entry, not a copy, so it lives as long as the entry. Kinds without a
// type, such as SE_BLOCK or SE_LABEL, give null. SE_BASED gives its type just when withBased is
// set.
const _TYPE_INDEX* SYMBOL_ENTRY::typeField(bool withBased) const {
    switch (kind) {
        case SE_PROCEDURE: case SE_ENTRY: case SE_NAMESPACE_PROC:
            return &body.procedure.type;
        case SE_MEMBER_FUNCTION:
            return &body.memberFunction.type;
        case SE_AUTO: case SE_SCOPED_AUTO: case SE_THREAD_STATIC:
            return &body.autoVariable.type;
        case SE_STATIC: case SE_PUBLIC: case SE_SCOPED_STATIC:
            return &body.staticVariable.type;
        case SE_TABLE:
            return &body.table.type;
        case SE_REGISTER:
            return &body.registerVariable.type;
        case SE_CONSTANT:
            return &body.constant.type;
        case SE_TYPEDEF: case SE_ARRAY:
            return &body.typeDefinition.type;
        case SE_TAG:
            return &body.tag.type;
        case SE_COMPONENT:
            return &body.component.type;
        case SE_BASED:
            return withBased ? &body.based.type : nullptr;
        default:
            return nullptr;
    }
}

// sectionId() reads the section through the block body for each kind listed here, so a kind may be
// added only if its body starts with the section word.
bool SYMBOL_ENTRY::hasAddress() const {
    switch (kind) {
        case SE_BLOCK: case SE_LABEL: case SE_PROCEDURE: case SE_ENTRY: case SE_NAMESPACE_PROC: case SE_STATIC:
        case SE_PUBLIC: case SE_SCOPED_STATIC: case SE_TABLE: case SE_MEMBER_FUNCTION: case SE_TOC_PTR:
        case SE_TOC_ENTRY_PTR:
            return true;
        default:
            return false;
    }
}

unsigned int SYMBOL_ENTRY::sectionId() const {
    // Every address-carrying body begins with the section word.
    return hasAddress() ? body.block.section : 0;
}

const _TYPE_INDEX& IRDR_resolvedTypeIndex(const SYMBOL_ENTRY& entry) {
    // Passing false leaves out SE_BASED, so a based entry yields the null index here although it
    // has a type field.
    const _TYPE_INDEX* t = entry.typeField(false);
    return t != nullptr ? *t : _nullIndex;
}

// Base node.

IRDR_SymbolEntry::IRDR_SymbolEntry(unsigned int offset) : next_(nullptr), parent_(nullptr), offset_(offset) {}

RDR_Symbol* IRDR_SymbolEntry::first_child() const { return nullptr; }

// Preorder step: first child, else own next sibling, else the next sibling of the nearest ancestor
// that has one. With A holding B and C, followed by D, the walk from A gives B, C, D. Asking for
// the first child may build it, so a full walk creates nodes as it goes.
RDR_Symbol* IRDR_SymbolEntry::get_next_symbol() const {
    RDR_Symbol* child = first_child();
    if (child != nullptr) return child;
    for (const IRDR_SymbolEntry* node = this; node != nullptr; node = node->parent_)
        if (node->next_ != nullptr) return node->next_;
    return nullptr;
}

RDR_Symbol* IRDR_SymbolEntry::next_sibling() const { return next_; }

RDR_Symbol* IRDR_SymbolEntry::parent() const { return parent_; }

RDR_Symbol* IRDR_SymbolEntry::next_function_symbol() const { return next_sibling(); }

const _TYPE_INDEX& IRDR_SymbolEntry::symbolTypeEntry(const char* name, const RDR_Executable_Module_Reader* reader) const {
    // A null or empty name means no filter; otherwise the entry's name must match exactly or the
    // null index is returned.
    if (name != nullptr && name[0] != '\0') {
        const SYMBOL_ENTRY* entry = symbol_entry();
        if (entry == nullptr || entry->name == nullptr || std::strcmp(entry->name, name) != 0) return _nullIndex;
    }
    return type_index(reader);
}

// Inserts the whole chain that starts at s directly after this node, not at the end of the list.
// Each inserted node takes this node's parent, which get_next_symbol() needs to climb back up.
void IRDR_SymbolEntry::add_sibling(IRDR_SymbolEntry& s) {
    IRDR_SymbolEntry* last = &s;
    for (IRDR_SymbolEntry* n = &s; n != nullptr; n = n->next_) {
        n->parent_ = parent_;
        last = n;
    }
    last->next_ = next_;
    next_ = &s;
}

void IRDR_SymbolEntry::add_child(IRDR_SymbolEntry&) {
    CUL_assert(__FILE__, __LINE__, "Attempt to add illegal child symbol");
}

void IRDR_SymbolEntry::setName(const RDR_Object_Module_Reader& owner, const char* name) {
    ownEntry().name = IRDR_Allocator::makeString(owner, name);
}

void IRDR_SymbolEntry::setName(const RDR_Executable_Module_Reader& owner, const char* name) {
    ownEntry().name = IRDR_Allocator::makeString(owner, name);
}

void IRDR_SymbolEntry::setName(const RDR_Object_Module_Reader& owner, const ByteString& name) {
    ownEntry().name = IRDR_Allocator::makeString(owner, name);
}

void IRDR_SymbolEntry::setName(const RDR_Executable_Module_Reader& owner, const ByteString& name) {
    ownEntry().name = IRDR_Allocator::makeString(owner, name);
}

unsigned int IRDR_SymbolEntry::nodeType() const { return type(); }

int IRDR_SymbolEntry::canHaveChildren() const { return 0; }

const _TYPE_INDEX& IRDR_SymbolEntry::type_index(const RDR_Executable_Module_Reader*) const { return _nullIndex; }

// Goes through the virtual symbol_entry(), so a node that resolves to another entry reports that
// entry's kind. Without an entry the answer is 0.
unsigned int IRDR_SymbolEntry::type() const {
    const SYMBOL_ENTRY* entry = symbol_entry();
    return entry != nullptr ? entry->kind : 0;
}

// Nodes with children.

IRDR_SymbolWithChildren::IRDR_SymbolWithChildren(const IRDR_Object_Module_Reader& reader, unsigned int offset)
    : IRDR_SymbolEntry(offset), firstChild_(nullptr), builder_(&reader) {}

// With no reader there is nothing to build from: children come just from add_child() or
// adoptChildren().
IRDR_SymbolWithChildren::IRDR_SymbolWithChildren(unsigned int offset)
    : IRDR_SymbolEntry(offset), firstChild_(nullptr), builder_(nullptr) {}

IRDR_SymbolEntry* IRDR_SymbolWithChildren::buildChildren() const {
    // The reader is forgotten (released) only after the chain is stored.
    const IRDR_Object_Module_Reader* reader = __atomic_load_n(&builder_, __ATOMIC_ACQUIRE);
    // Path without the lock: the acquire load pairs with the release store below, so a thread that
    // sees null here also sees the finished chain.
    if (reader == nullptr) return firstChild_;
    CUL_Section_Hold lock(reader->getModuleMutex());
    // Tested again under the mutex, because another thread may have built the chain while this one
    // waited. Children added beforehand also keep the reader from being asked.
    if (builder_ != nullptr && firstChild_ == nullptr) {
        firstChild_ = static_cast<IRDR_SymbolEntry*>(reader->__first_child(*this, offset_));
        // Done even when the reader returned null, so a childless node is not asked again.
        __atomic_store_n(&builder_, nullptr, __ATOMIC_RELEASE);
    }
    return firstChild_;
}

RDR_Symbol* IRDR_SymbolWithChildren::first_child() const { return buildChildren(); }

void IRDR_SymbolWithChildren::add_child(IRDR_SymbolEntry& s) {
    if (firstChild_ != nullptr) {
        // The new nodes land right behind the first child: adding C to A, B gives A, C, B.
        firstChild_->add_sibling(s);
        return;
    }
    firstChild_ = &s;
    for (IRDR_SymbolEntry* n = &s; n != nullptr; n = n->next_) n->parent_ = this;
}

int IRDR_SymbolWithChildren::canHaveChildren() const { return 1; }

// Moves the stored chain without building anything, and expects this node to have none of its own.
// Parents must be rewritten, or a walk would climb back into the other node.
void IRDR_SymbolWithChildren::adoptChildren(IRDR_SymbolWithChildren& other) {
    if (firstChild_ != nullptr) CUL_assert(__FILE__, __LINE__, "!_firstChild");
    firstChild_ = other.firstChild_;
    other.firstChild_ = nullptr;
    for (IRDR_SymbolEntry* n = firstChild_; n != nullptr; n = n->next_) n->parent_ = this;
}

// The returned nodes stay linked to each other but have no parent; add_child() on another node
// accepts the chain whole.
IRDR_SymbolEntry* IRDR_SymbolWithChildren::orphanChildren() {
    IRDR_SymbolEntry* first = firstChild_;
    for (IRDR_SymbolEntry* n = first; n != nullptr; n = n->next_) n->parent_ = nullptr;
    firstChild_ = nullptr;
    return first;
}

// Function nodes.

IRDR_FunctionSymbol::IRDR_FunctionSymbol(const IRDR_Object_Module_Reader& reader, unsigned int offset)
    : IRDR_SymbolWithChildren(reader, offset), nextFunction_(nullptr),
      childrenFirst_(reader.language() == RDR_Fortran ? 1 : 0) {}

RDR_Symbol* IRDR_FunctionSymbol::next_function_symbol() const {
    // For Fortran, the first child and its own first child are built once before nextFunction_ is
    // read, so a link set during that building is seen.
    if (childrenFirst_) {
        RDR_Symbol* child = first_child();
        if (child != nullptr) child->first_child();
        childrenFirst_ = 0;
    }
    return nextFunction_;
}

void IRDR_FunctionSymbol::setNextFunction(IRDR_SymbolEntry& next) {
    const unsigned int kind = next.type();
    if (kind != SE_PROCEDURE && kind != SE_MEMBER_FUNCTION)
        CUL_assert(__FILE__, __LINE__,
                   "!_nextFunction || entry.type() == SE_PROCEDURE || entry.type() == SE_MEMBER_FUNCTION");
    nextFunction_ = &next;
}

// Link symbols.

IRDR_Symbol_LinkSymbol::IRDR_Symbol_LinkSymbol(unsigned int offset, unsigned short kind, const RDR_Compiled_Unit* unit,
                                               const SYMBOL_ENTRY* target)
    : IRDR_SymbolWithEntry<IRDR_SymbolEntry>(kind, offset) {
    entry_.body.linkSymbol.resolved = target;
    entry_.body.linkSymbol.unit = unit;
}

// Uses the stored target first and asks the reader just when there is none; with neither, the type
// is the null index.
const _TYPE_INDEX& IRDR_Symbol_LinkSymbol::type_index(const RDR_Executable_Module_Reader* reader) const {
    const SYMBOL_ENTRY* target = entry_.body.linkSymbol.resolved;
    if (target == nullptr) {
        if (reader == nullptr) return _nullIndex;
        // The reader keeps what it finds in the entry.
        target = reader->resolveSymbol(entry_);
        if (target == nullptr) return _nullIndex;
    }
    return IRDR_resolvedTypeIndex(*target);
}

IRDR_Symbol_ExternalDataSymbol::IRDR_Symbol_ExternalDataSymbol(unsigned int offset,
                                                               const RDR_Executable_Module_Reader& reader)
    : IRDR_SymbolWithEntry<IRDR_SymbolEntry>(SE_EXPORT_SYMBOL, offset), reader_(&reader) {}

// Reads the node's own kind directly, whereas type() would go through symbol_entry() and start the
// search for the definition.
unsigned int IRDR_Symbol_ExternalDataSymbol::nodeType() const { return entry_.kind; }

const SYMBOL_ENTRY* IRDR_Symbol_ExternalDataSymbol::symbol_entry() const {
    // The answer is kept under the module mutex, which the reader's own
    // operations take as well.
    const IRDR_Executable_Module_Reader* locked = dynamic_cast<const IRDR_Executable_Module_Reader*>(reader_);
    if (locked == nullptr) return resolve();
    CUL_Section_Hold lock(locked->getModuleMutex());
    return resolve();
}

const SYMBOL_ENTRY* IRDR_Symbol_ExternalDataSymbol::resolve() const {
    SYMBOL_ENTRY& own = const_cast<SYMBOL_ENTRY&>(entry_);
    if (own.body.linkSymbol.resolved != nullptr) return own.body.linkSymbol.resolved;
    // A search that meets this node again (the unit of the definition also
    // declares it) finds the node's own entry.
    own.body.linkSymbol.resolved = &own;
    const SYMBOL_ENTRY* found = nullptr;
    const IRDR_Executable_Module_Reader* indexed = dynamic_cast<const IRDR_Executable_Module_Reader*>(reader_);
    const RDR_Symbol* tag = nullptr;
    // A true result settles the question, with a null tag meaning no match. On false, tag is where
    // the walk below starts.
    if (own.name != nullptr && indexed != nullptr && indexed->findGlobalClassTag(own.name, tag)) {
        // The tags' names are distinct: the index gives the walk's one match.
        const SYMBOL_ENTRY* e = tag == nullptr ? nullptr : tag->symbol_entry();
        if (e != nullptr) found = reader_->resolveSymbol(*e);
    } else if (own.name != nullptr) {
        for (const RDR_Symbol* s = indexed != nullptr ? tag : reader_->globalDataSymbols();
             s != nullptr && found == nullptr;
             s = s->next_sibling()) {
            const SYMBOL_ENTRY* e = s->symbol_entry();
            if (e != nullptr && e->name != nullptr && std::strcmp(e->name, own.name) == 0)
                found = reader_->resolveSymbol(*e);
        }
    }
    // With no match the node's own entry becomes the lasting answer, so the search is not
    // repeated.
    own.body.linkSymbol.resolved = found != nullptr ? found : &own;
    return own.body.linkSymbol.resolved;
}
