/*
 * Turns the symbol reader's chains of records into a tree of scopes and answers lookups by address
 * and by name on it. The outermost scope loads in its constructor; the others load when
 * first_child or a list accessor first needs them, and loading a scope creates its children
 * without loading those. Child scopes, symbols and symbol lists come from the compiled unit's
 * pool. Address lookup descends from the root by contains and falls back on subtree searches. Name
 * lookup reads the lists as they are and does not start a load.
 */
#include "engine/language/lcc_scope.h"

#include <cstdint>
#include <initializer_list>

#include "engine/language/lcc_chain.h"
#include "engine/language/lcc_compiled_unit.h"
#include "engine/language/usl_compiled_unit.h"
#include "engine/language/usl_module.h"
#include "foundation/pool.h"
#include "foundation/relocatable_location.h"
#include "foundation/trace.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_debug_type.h"
#include "symbols/rdr_debug_type_table.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"
#include "symbols/rdr_object_module_reader.h"
#include "symbols/rdr_symbol.h"

namespace {

RDR_Symbol* nextOf(const RDR_Symbol* node) { return node->next_sibling(); }

unsigned widthOf(unsigned bits) {
    return bits == 32 ? LCC_Scope::kWidth32 : bits == 64 ? LCC_Scope::kWidth64 : LCC_Scope::kWidthUnknown;
}

bool isFunctionKind(unsigned kind) {
    return kind == SE_PROCEDURE || kind == SE_ENTRY || kind == SE_MEMBER_FUNCTION || kind == SE_NAMESPACE_PROC;
}

// Null when the index has no table, the table has no such type, or the type has no entry, so
// callers need a single check.
const TYPE_ENTRY* entryOf(const _TYPE_INDEX& type) {
    if (type.table == nullptr) return nullptr;
    const RDR_Debug_Type* t = type.table->get_type(type.code);
    return t != nullptr ? t->type_entry() : nullptr;
}

bool sameText(const char* a, const char* b) {
    if (a == nullptr || b == nullptr) return false;
    while (*a != '\0' && *a == *b) ++a, ++b;
    // The loop stops at the first difference or at the end of a, so equality here means that both
    // texts ended together. For "ab" and "abc" it compares the terminator with 'c' and gives
    // false.
    return *a == *b;
}

const char* moduleText(const RDR_Module& module) {
    return static_cast<const char*>(module.name().text());
}

// The name of a symbol record compared with name, or its qualified name.
bool nameMatches(const LCCI_Symbol& symbol, const EncodedString& name, int exact, bool qualifiedToo) {
    // The qualified name is built only when the plain name fails to match.
    if (compare(symbol.name(), name, exact)) return true;
    return qualifiedToo && compare(symbol.qualified_name(), name, exact);
}

}  // namespace

// Symbols.

EncodedString LCCI_Symbol::name() const {
    // The scope is required as well as the record, because the encoding of the name comes from the
    // scope's reader unit.
    if (record_ == nullptr || record_->name == nullptr || scope_ == nullptr) return EncodedString();
    return EncodedString(record_->name, scope_->reader_unit().symbolNameEncoding());
}

EncodedString LCCI_Symbol::qualified_name() const {
    if (record_ == nullptr || scope_ == nullptr) return EncodedString();
    const char* text = record_->name;
    // Each kind keeps its full name in a different member of the record body, so the member read
    // must match the kind. A tag without a qualified name falls back on its plain name; for the
    // other kinds listed a null name gives an empty result.
    switch (record_->kind) {
        case SE_PROCEDURE:
        case SE_ENTRY:
        case SE_NAMESPACE_PROC: text = record_->body.procedure.demangledName; break;
        case SE_STATIC:
        case SE_PUBLIC: text = record_->body.staticVariable.demangledName; break;
        case SE_TAG:
            if (record_->body.tag.qualifiedName != nullptr) text = record_->body.tag.qualifiedName;
            break;
        case SE_MEMBER_FUNCTION: text = record_->body.memberFunction.demangledName; break;
        case SE_THREAD_STATIC: text = record_->body.staticVariable.demangledName; break;
        case SE_NAMESPACE: text = record_->body.nameSpace.qualifiedName; break;
        case SE_USING_DECLARATION: text = record_->body.usingDeclaration.declaredName; break;
        default: break;
    }
    if (text == nullptr) return EncodedString();
    return EncodedString(text, scope_->reader_unit().symbolNameEncoding());
}

unsigned LCCI_Symbol::namespace_id() const {
    if (record_ == nullptr) return 0;
    if (record_->kind == SE_NAMESPACE) return record_->body.nameSpace.namespaceId;
    if (record_->kind == SE_NAMESPACE_ALIAS) return record_->body.namespaceAlias.namespaceId;
    return 0;
}

// Scopes.

LCC_Scope::LCC_Scope(const RDR_Module& module, LCC_Compiled_Unit& unit)
    : name_("Unknown"),
      link_(this),
      flags_(0),
      module_(&module),
      readerUnit_(&unit.reader_unit()),
      unit_(&unit),
      outermost_(1),
      namespace_(0),
      section_(0),
      node_(nullptr),
      width_(kWidthUnknown),
      ownSymbol_(nullptr),
      symbols_(nullptr),
      usingDirectives_(nullptr),
      usingDeclarations_(nullptr),
      namespaceAliases_(nullptr),
      namespaces_(nullptr) {
    // The outermost scope has no section of its own, so it takes the word size of the first
    // subsection's section, or stays at unknown width.
    const List<const RDR_Subsection*>& pieces = readerUnit_->subsections();
    if (pieces.count() != 0 && pieces[0] != nullptr && pieces[0]->section != nullptr)
        width_ = widthOf(pieces[0]->section->wordSize);
    // Must come last, since load reads the members set above.
    load();
}

LCC_Scope::LCC_Scope(const RDR_Module& module, LCC_Compiled_Unit& unit, const RDR_Symbol* node, unsigned section,
                     const Unsigned_Bits& start, const Unsigned_Bits& size)
    : name_(nullptr),
      link_(this),
      flags_(0),
      module_(&module),
      readerUnit_(&unit.reader_unit()),
      unit_(&unit),
      outermost_(0),
      namespace_(0),
      section_(section),
      start_(start),
      size_(size),
      node_(node),
      width_(kWidthUnknown),
      ownSymbol_(nullptr),
      symbols_(nullptr),
      usingDirectives_(nullptr),
      usingDeclarations_(nullptr),
      namespaceAliases_(nullptr),
      namespaces_(nullptr) {
    const SYMBOL_ENTRY* record = node != nullptr ? node->symbol_entry() : nullptr;
    if (record != nullptr) {
        name_ = record->name;
        // Marks scopes whose own range means nothing, so that contains asks their children
        // instead.
        namespace_ = record->kind == SE_NAMESPACE ? 1 : 0;
    }
    // The width stays unknown when there is no executable reader or no section has this id.
    const RDR_Executable_Module_Reader* reader = module.executable_module_reader();
    if (reader != nullptr)
        for (const RDR_Section* s : reader->sections())
            if (s != nullptr && s->id == section) {
                width_ = widthOf(s->wordSize);
                break;
            }
}

Pool& LCC_Scope::pool() const { return unit_->pool(); }

void LCC_Scope::load() {
    if ((flags_ & kLoaded) != 0) return;
    // Set before the work, so that a call that comes back here during loading returns at once and
    // nothing is added twice.
    flags_ |= kLoaded;
    const RDR_Symbol* first = nullptr;
    if (outermost_ != 0) {
        const RDR_Object_Module_Reader* reader = readerUnit_->object_module_reader();
        first = reader != nullptr ? reader->first_symbol_entry() : nullptr;
    } else if (node_ != nullptr) {
        first = node_->first_child();
    }
    loadChain(first);
    // Runs after loadChain, which creates the list that addGlobals appends to. An inner scope gets
    // the globals too when its first record has no parent, that is, when its chain lies at the top
    // level.
    if (outermost_ != 0 || (first != nullptr && first->parent() == nullptr)) addGlobals();
}

void LCC_Scope::loadChain(const RDR_Symbol* first) {
    bool cyclic = false;
    // The length bounds both passes below. Following next_sibling until null would never end on a
    // chain that loops.
    const unsigned length = chain_length(first, nextOf, cyclic);
    if (cyclic)
        traceLCC(__PRETTY_FUNCTION__, __LINE__, "Symbol chain of scope %lx in module %s loops; %u symbols read",
                 static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(this)), moduleText(*module_), length);
    // The first pass only counts, so that each list can be made with the size it needs. The cases
    // here must agree with those of the second pass.
    unsigned counts[5] = {0, 0, 0, 0, 0};  // symbols, directives, declarations, aliases, namespaces
    const RDR_Symbol* node = first;
    for (unsigned i = 0; i < length; ++i, node = node->next_sibling()) {
        const SYMBOL_ENTRY* record = node->symbol_entry();
        if (record == nullptr) continue;
        switch (record->kind) {
            case SE_USING_DIRECTIVE: ++counts[1]; break;
            case SE_USING_DECLARATION: ++counts[2]; break;
            case SE_NAMESPACE_ALIAS: ++counts[3]; break;
            case SE_NAMESPACE: ++counts[4]; break;
            default: ++counts[0]; break;
        }
    }
    Pool* p = &pool();
    auto make = [p](unsigned n) { return new (p) List<LCCI_Symbol*>(n != 0 ? n : 1, p); };
    symbols_ = make(counts[0]);
    usingDirectives_ = make(counts[1]);
    usingDeclarations_ = make(counts[2]);
    namespaceAliases_ = make(counts[3]);
    namespaces_ = make(counts[4]);

    // Counts the child scopes, not the records: for a namespace, a variable and a procedure the
    // scopes get keys 1 and 2. Children therefore stay in the order of the chain.
    unsigned key = 0;
    node = first;
    for (unsigned i = 0; i < length; ++i, node = node->next_sibling()) {
        const SYMBOL_ENTRY* record = node->symbol_entry();
        if (record == nullptr) continue;
        LCCI_Symbol* symbol = new (p) LCCI_Symbol(this, record);
        switch (record->kind) {
            case SE_USING_DIRECTIVE: usingDirectives_->append(symbol); break;
            case SE_USING_DECLARATION: usingDeclarations_->append(symbol); break;
            case SE_NAMESPACE_ALIAS:
                namespaceAliases_->append(symbol);
                // Aliases and namespaces are registered with the unit as well, which is where
                // find_scope_record looks. They get there only once the scope that holds them has
                // loaded.
                unit_->scope_records().append(symbol);
                break;
            case SE_NAMESPACE:
                namespaces_->append(symbol);
                unit_->scope_records().append(symbol);
                openChild(node, *record, key);
                break;
            case SE_PROCEDURE:
            case SE_ENTRY:
            case SE_NAMESPACE_PROC:
            case SE_MEMBER_FUNCTION:
            case SE_BLOCK:
                symbols_->append(symbol);
                openChild(node, *record, key);
                break;
            case SE_TAG:
                completeTag(*record);
                symbols_->append(symbol);
                break;
            default: symbols_->append(symbol); break;
        }
    }
}

// Compares reader nodes rather than scopes, because a record met again would get a new scope
// object. The test starts with this scope itself.
bool LCC_Scope::isAncestorNode(const RDR_Symbol* node) const {
    for (const LCC_Scope* s = this; s != nullptr; s = s->parent())
        if (s->node_ == node) return true;
    return false;
}

void LCC_Scope::openChild(const RDR_Symbol* node, const SYMBOL_ENTRY& record, unsigned& key) {
    // Without this check a record that is its own descendant would give a new level of scopes each
    // time one is loaded, and a walk of the tree would not end. The return comes before the key is
    // raised, so it leaves no gap.
    if (isAncestorNode(node)) {
        traceLCC(__PRETTY_FUNCTION__, __LINE__, "Symbol %s of scope %lx in module %s encloses itself; ignored",
                 record.name != nullptr ? record.name : "", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(this)),
                 moduleText(*module_));
        return;
    }
    unsigned section = 0;
    Unsigned_Bits start;
    Unsigned_Bits size;
    switch (record.kind) {
        case SE_NAMESPACE: section = record.body.nameSpace.word1; break;
        case SE_MEMBER_FUNCTION: {
            const SEmemberFunction& f = record.body.memberFunction;
            section = f.section;
            start = Unsigned_Bits(f.addressHigh, f.addressLow);
            size = Unsigned_Bits(f.sizeHigh, f.sizeLow);
            break;
        }
        case SE_BLOCK: {
            const SEblock& b = record.body.block;
            section = b.section;
            start = Unsigned_Bits(b.addressHigh, b.addressLow);
            size = Unsigned_Bits(b.lengthHigh, b.lengthLow);
            // A block that ends before its function ends takes one byte more.
            const SYMBOL_ENTRY* own = node_ != nullptr ? node_->symbol_entry() : nullptr;
            // For a function at 0x100 of size 0x40, a block at 0x110 of length 0x10 ends at 0x120,
            // before 0x140, and gets size 0x11, so offset 0x120 still belongs to it. A block that
            // ends at 0x140 keeps its length, as does a block directly inside another block.
            if (own != nullptr && isFunctionKind(own->kind) && (start + size) < (start_ + size_)) size += 1;
            break;
        }
        default: {
            const SEprocedure& f = record.body.procedure;
            section = f.section;
            start = Unsigned_Bits(f.addressHigh, f.addressLow);
            size = Unsigned_Bits(f.sizeHigh, f.sizeLow);
            break;
        }
    }
    LCC_Scope* child = new (&pool()) LCC_Scope(*module_, *unit_, node, section, start, size);
    // The child is linked before anything loads it, so its parent chain is complete when its own
    // openChild calls isAncestorNode.
    link_.insert(child->link_, ++key);
}

// Handles a tag whose structure or class type has neither members nor size. It looks through the
// global symbols for one of the same name that resolves to another tag and takes over that tag's
// type. Without a match the record stays as it is.
void LCC_Scope::completeTag(const SYMBOL_ENTRY& record) const {
    const RDR_Executable_Module_Reader* reader = module_->executable_module_reader();
    if (reader == nullptr) return;
    const TYPE_ENTRY* type = entryOf(record.body.tag.type);
    if (type == nullptr) return;
    const bool structure = type->NodeType == TE_STRUCTURE && type->structure.n == 0 && type->structure.size == 0;
    const bool cls = type->NodeType == TE_CLASS && type->classType.bytes == 0 && type->classType.items == 0;
    if (!structure && !cls) return;
    const RDR_Symbol* first = reader->globalDataSymbols();
    bool cyclic = false;
    const unsigned length = chain_length(first, nextOf, cyclic);
    const RDR_Symbol* node = first;
    for (unsigned i = 0; i < length; ++i, node = node->next_sibling()) {
        const SYMBOL_ENTRY* global = node->symbol_entry();
        if (global == nullptr) continue;
        // A structure is matched by its name alone; for a class the global's name must equal both
        // the plain and the mangled name. A null name matches nothing.
        const bool named = structure ? sameText(global->name, type->structure.name)
                                     : sameText(global->name, type->classType.name) &&
                                           sameText(global->name, type->classType.mangledName);
        if (!named) continue;
        const SYMBOL_ENTRY* tag = reader->resolveSymbol(*global);
        if (tag == nullptr || tag->kind != SE_TAG || tag == &record) continue;
        const TYPE_ENTRY* full = entryOf(tag->body.tag.type);
        // A structure is not replaced by a class, or the reverse, even when the names agree.
        if (full == nullptr || full->NodeType != type->NodeType) continue;
        // Writes into the reader's own record, so everyone who reads this record afterwards sees
        // the new type. The first match ends the search.
        const_cast<SYMBOL_ENTRY&>(record).body.tag.type = tag->body.tag.type;
        return;
    }
}

void LCC_Scope::addGlobals() {
    const RDR_Executable_Module_Reader* reader = module_->executable_module_reader();
    const unsigned long self = static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(this));
    if (reader == nullptr) {
        traceLCC(__PRETTY_FUNCTION__, __LINE__, "Cannot add link and global symbols for scope %lx in module %s",
                 self, moduleText(*module_));
        return;
    }
    traceLCC(__PRETTY_FUNCTION__, __LINE__, "Adding link and global symbols for scope %lx in module %s", self,
             moduleText(*module_));
    // Both chains get the same loop guard as the scope's own chain, and records without a name are
    // left out. The new symbols name this scope as theirs, although their records come from the
    // executable's reader.
    for (const RDR_Symbol* first : {reader->globalDataSymbols(), reader->exportedDataSymbols()}) {
        bool cyclic = false;
        const unsigned length = chain_length(first, nextOf, cyclic);
        const RDR_Symbol* node = first;
        for (unsigned i = 0; i < length; ++i, node = node->next_sibling()) {
            const SYMBOL_ENTRY* record = node->symbol_entry();
            if (record != nullptr && record->name != nullptr)
                symbols_->append(new (&pool()) LCCI_Symbol(this, record));
        }
    }
}

const List<LCCI_Symbol*>& LCC_Scope::symbols() {
    load();
    return *symbols_;
}
const List<LCCI_Symbol*>& LCC_Scope::using_directives() {
    load();
    return *usingDirectives_;
}
const List<LCCI_Symbol*>& LCC_Scope::using_declarations() {
    load();
    return *usingDeclarations_;
}
const List<LCCI_Symbol*>& LCC_Scope::namespace_aliases() {
    load();
    return *namespaceAliases_;
}
const List<LCCI_Symbol*>& LCC_Scope::namespaces() {
    load();
    return *namespaces_;
}

LCC_Scope* LCC_Scope::first_child() {
    load();
    // Loading comes first because the child links exist only after it; an unloaded scope would
    // look like a leaf.
    return link_.first() != nullptr ? link_.first()->owner<LCC_Scope>() : nullptr;
}

LCC_Scope* LCC_Scope::next_sibling() const {
    return link_.next() != nullptr ? link_.next()->owner<LCC_Scope>() : nullptr;
}

LCC_Scope* LCC_Scope::parent() const {
    return link_.parent() != nullptr ? link_.parent()->owner<LCC_Scope>() : nullptr;
}

LCC_Scope* LCC_Scope::next_in_tree() {
    if (LCC_Scope* child = first_child()) return child;
    // Without a child, the next scope is the sibling of the nearest ancestor that has one,
    // starting with this scope. Null comes after the last scope of the whole tree, not of the
    // subtree the walk began in.
    for (const LCC_Scope* s = this; s != nullptr; s = s->parent())
        if (LCC_Scope* sibling = s->next_sibling()) return sibling;
    return nullptr;
}

bool LCC_Scope::contains(unsigned section, const Unsigned_Bits& offset) {
    // The outermost scope and namespaces have no range to test, so they contain a place when one
    // of their children does. This loads them, and the namespaces inside them, as far as the
    // search goes.
    if (outermost_ != 0 || namespace_ != 0) {
        for (LCC_Scope* child = first_child(); child != nullptr; child = child->next_sibling())
            if (child->contains(section, offset)) return true;
        return false;
    }
    // The end is exclusive: start 0x100 with size 0x10 covers 0x100 to 0x10F. A scope of size zero
    // contains nothing.
    return section_ == section && start_ <= offset && offset < start_ + size_;
}

// Goes down one level per round into the first child that contains the place, and returns from
// itself when no child does. It does not test from, so the caller has to know that the place lies
// in it.
LCC_Scope* LCC_Scope::descend(LCC_Scope* from, unsigned section, const Unsigned_Bits& offset) {
    LCC_Scope* current = from;
    for (bool found = true; found;) {
        found = false;
        for (LCC_Scope* child = current->first_child(); child != nullptr; child = child->next_sibling())
            if (child->contains(section, offset)) {
                current = child;
                found = true;
                break;
            }
    }
    return current;
}

// Looks at every scope below start, even under one that does not contain the place, and so finds a
// block that lies outside the range of its function. descend would stop at that function.
LCC_Scope* LCC_Scope::searchSubtree(LCC_Scope* start, unsigned section, const Unsigned_Bits& offset) {
    for (LCC_Scope* s = start; s != nullptr;) {
        if (s->contains(section, offset)) return descend(s, section, offset);
        // Pre-order, without leaving start's subtree.
        LCC_Scope* next = s->first_child();
        // Climbs until a sibling turns up, but never looks at the siblings of start itself. Null
        // here ends the walk.
        for (LCC_Scope* up = s; next == nullptr && up != start; up = up->parent()) next = up->next_sibling();
        s = next;
    }
    return nullptr;
}

// Null means that the place belongs to another module or to no subsection of the unit, or that the
// unit has no root scope. A place inside the unit that no scope covers gives the root.
LCC_Scope* LCC_Scope::find_innermost(const RDR_Module& module, LCC_Compiled_Unit& unit,
                                     const CUL_Relocatable_Location& location) {
    if (location.module() != module.name()) return nullptr;
    if (unit.reader_unit().find_subsection(location.section(), location.offset()) == nullptr) return nullptr;
    LCC_Scope* root = unit.root_scope();
    if (root == nullptr) return nullptr;
    const unsigned section = location.section();
    const Unsigned_Bits offset = location.offset();

    // The quick way, enough when ranges nest properly. Getting the root back means that no child
    // contains the place, and the slower searches follow.
    LCC_Scope* current = root->descend(root, section, offset);
    if (current != root) return current;

    // The nearest function before the place, then the nearest after it.
    LCC_Scope* before = nullptr;
    LCC_Scope* after = nullptr;
    for (LCC_Scope* child = root->first_child(); child != nullptr; child = child->next_sibling()) {
        if (child->section_ != section) continue;
        // With functions at 0x100 and 0x200 and the offset 0x250, the one at 0x200 is kept. Among
        // equal starts the later child wins.
        if (child->start_ <= offset && (before == nullptr || child->start_ >= before->start_)) before = child;
        if (after == nullptr || (child->start_ >= offset && !(child->start_ > after->start_))) after = child;
    }
    if (before != nullptr)
        if (LCC_Scope* found = root->searchSubtree(before, section, offset)) return found;
    if (after != nullptr)
        if (LCC_Scope* found = root->searchSubtree(after, section, offset)) return found;
    // The last resort goes through all children whatever their section, since a nested scope can
    // lie in a different section from the one around it.
    for (LCC_Scope* child = root->first_child(); child != nullptr; child = child->next_sibling())
        if (LCC_Scope* found = root->searchSubtree(child, section, offset)) return found;
    return root;
}

LCC_Scope* LCC_Scope::find_innermost(USL_Module& module, USL_Compiled_Unit& unit,
                                     const CUL_Relocatable_Location& location) {
    return find_innermost(module.reader_module(), unit.lcc_unit(), location);
}

void LCC_Scope::collect_symbols(List<LCCI_Symbol*>& out) {
    const RDR_Object_Module_Reader* reader = readerUnit_->object_module_reader();
    for (LCCI_Symbol* symbol : symbols()) {
        const SYMBOL_ENTRY* record = symbol->record();
        if (record->kind == SE_BLOCK || record->kind == SE_MEMBER) continue;
        // Without an object module reader no name can be recognised as generated, so this filter
        // lets everything through.
        if (reader != nullptr && reader->is_compiler_generated_name(symbol->name()) != 0) continue;
        out.append(symbol);
    }
}

void LCC_Scope::find_symbols(const EncodedString& name, int exact, List<LCCI_Symbol*>& out) {
    bool matched = false;
    if (symbols_ != nullptr)
        for (LCCI_Symbol* symbol : *symbols_)
            if (nameMatches(*symbol, name, exact, true)) {
                out.append(symbol);
                matched = true;
            }
    // The public symbols are a fallback of the outermost scope only, and one match among its own
    // symbols is enough to skip them.
    if (matched || outermost_ == 0) return;
    const RDR_Executable_Module_Reader* reader = module_->executable_module_reader();
    if (reader == nullptr) return;
    const List<const RDR_Link_Symbol*>& publics = reader->publicDataSymbols();
    // Runs from the last entry to the first, so of several publics with one name the last is
    // taken. The search ends at that entry even when it yields no record.
    for (unsigned i = publics.count(); i-- > 0;) {
        const RDR_Link_Symbol* link = publics[i];
        if (link == nullptr || link->name.text() == nullptr) continue;
        if (!compare(link->name.text(), name, exact)) continue;
        // A link symbol may not have its reader symbol yet, so the reader is asked to set it
        // before the record is read.
        if (link->symbol == nullptr) reader->setRdrSymbol(const_cast<RDR_Link_Symbol&>(*link));
        const SYMBOL_ENTRY* record = link->symbol != nullptr ? link->symbol->symbol_entry() : nullptr;
        // Made anew for each lookup and not added to symbols_, so repeated searches give different
        // objects for the same record.
        if (record != nullptr) out.append(new (&pool()) LCCI_Symbol(this, record));
        return;
    }
}

// Matches plain names only and has no fallback on publics. A scope that has not loaded adds
// nothing.
void LCC_Scope::find_symbols_in_list(const EncodedString& name, int exact, List<LCCI_Symbol*>& out) const {
    if (symbols_ == nullptr) return;
    for (LCCI_Symbol* symbol : *symbols_)
        if (nameMatches(*symbol, name, exact, false)) out.append(symbol);
}

LCCI_Symbol* LCC_Scope::find_namespace(const EncodedString& name, int exact) const {
    // Namespaces are tried before aliases, so a namespace wins over an alias of the same name.
    for (const List<LCCI_Symbol*>* list : {namespaces_, namespaceAliases_})
        if (list != nullptr)
            for (LCCI_Symbol* symbol : *list)
                if (nameMatches(*symbol, name, exact, false)) return symbol;
    return nullptr;
}

LCCI_Symbol* LCC_Scope::find_using_declaration(const EncodedString& name, int exact) const {
    if (usingDeclarations_ != nullptr)
        for (LCCI_Symbol* symbol : *usingDeclarations_)
            if (nameMatches(*symbol, name, exact, false)) return symbol;
    return nullptr;
}

void LCC_Scope::symbols_in_section(const CUL_Relocatable_Location& location, List<LCCI_Symbol*>& out) {
    if (location.section() != section_) return;
    const List<LCCI_Symbol*>& all = symbols();
    // Appends in reverse order, the last symbol first. Only the section of the location counts;
    // its offset is not looked at.
    for (unsigned i = all.count(); i-- > 0;) out.append(all[i]);
}

LCCI_Symbol* LCC_Scope::find_scope_record(int number) const { return unit_->find_scope_record(number); }

LCCI_Symbol* LCC_Scope::own_symbol() {
    if (ownSymbol_ == nullptr && node_ != nullptr) {
        const SYMBOL_ENTRY* record = node_->symbol_entry();
        // This symbol has the scope it opens as its scope, while the symbol that loadChain makes
        // from the same record has the enclosing one. It is made once and kept; the outermost
        // scope has no node and gives null.
        if (record != nullptr) ownSymbol_ = new (&pool()) LCCI_Symbol(this, record);
    }
    return ownSymbol_;
}
