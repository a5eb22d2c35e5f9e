// LCC_Scope: one scope of a compiled unit's debug information (the unit
// itself, a function, block, member function, namespace or namespace
// function) with the symbols declared in it, sorted by kind, and its child
// scopes; LCCI_Symbol: the handle of one symbol of a scope. Both live in
// the compiled unit's pool and go with it.
#ifndef ENGINE_LANGUAGE_LCC_SCOPE_H
#define ENGINE_LANGUAGE_LCC_SCOPE_H

#include "engine/language/lcc_keyed_list.h"
#include "foundation/encoded_string.h"
#include "foundation/list.h"
#include "foundation/unsigned_bits.h"

class CUL_Relocatable_Location;
class LCC_Compiled_Unit;
class LCC_Scope;
class Pool;
class RDR_Compiled_Unit;
class RDR_Module;
class RDR_Symbol;
class SYMBOL_ENTRY;
class USL_Compiled_Unit;
class USL_Module;

class LCCI_Symbol {
public:
    LCCI_Symbol(LCC_Scope* scope, const SYMBOL_ENTRY* record) : scope_(scope), record_(record) {}

    // The record's name in the unit's name encoding; empty without one.
    EncodedString name() const;
    // The qualified name the record's kind keeps, else its name.
    EncodedString qualified_name() const;
    // The number of a namespace or namespace alias, else 0.
    unsigned namespace_id() const;

    LCC_Scope* scope() const { return scope_; }
    const SYMBOL_ENTRY* record() const { return record_; }

private:
    LCC_Scope* scope_;
    const SYMBOL_ENTRY* record_;
};

class LCC_Scope {
public:
    // Address widths.
    static constexpr unsigned kWidth32 = 1;
    static constexpr unsigned kWidth64 = 2;
    static constexpr unsigned kWidthUnknown = 3;

    // The unit's outermost scope; its contents are loaded at once.
    LCC_Scope(const RDR_Module& module, LCC_Compiled_Unit& unit);
    // A child scope, made while its parent's contents are loaded.
    LCC_Scope(const RDR_Module& module, LCC_Compiled_Unit& unit, const RDR_Symbol* node, unsigned section,
              const Unsigned_Bits& start, const Unsigned_Bits& size);
    LCC_Scope(const LCC_Scope&) = delete;
    LCC_Scope& operator=(const LCC_Scope&) = delete;

    // The lists, loaded on first use.
    const List<LCCI_Symbol*>& symbols();
    const List<LCCI_Symbol*>& using_directives();
    const List<LCCI_Symbol*>& using_declarations();
    const List<LCCI_Symbol*>& namespace_aliases();
    const List<LCCI_Symbol*>& namespaces();

    // The first child scope (contents loaded when needed), or null.
    LCC_Scope* first_child();
    LCC_Scope* next_sibling() const;
    LCC_Scope* parent() const;
    // The scope this one is nested in, or null: its parent.
    LCC_Scope* enclosing_scope() const { return parent(); }
    // The next scope in pre-order, or null.
    LCC_Scope* next_in_tree();
    // Whether the scope's code holds that place; the outermost scope and
    // namespaces ask their children.
    bool contains(unsigned section, const Unsigned_Bits& offset);

    // The innermost scope of the unit at a location, or null when the
    // location is not the unit's.
    static LCC_Scope* find_innermost(const RDR_Module& module, LCC_Compiled_Unit& unit,
                                     const CUL_Relocatable_Location& location);
    // The same for a module and unit of the language services.
    static LCC_Scope* find_innermost(USL_Module& module, USL_Compiled_Unit& unit,
                                     const CUL_Relocatable_Location& location);

    // The symbols to show: no blocks, no members, no compiler-made names.
    void collect_symbols(List<LCCI_Symbol*>& out);
    // The symbols whose name or qualified name is name (exact: byte for
    // byte, else ignoring the case of ASCII letters); the outermost scope
    // falls back on the module's public symbols.
    void find_symbols(const EncodedString& name, int exact, List<LCCI_Symbol*>& out);
    // Plain look-ups in one list, without loading.
    void find_symbols_in_list(const EncodedString& name, int exact, List<LCCI_Symbol*>& out) const;
    LCCI_Symbol* find_namespace(const EncodedString& name, int exact) const;
    LCCI_Symbol* find_using_declaration(const EncodedString& name, int exact) const;
    // Appends the symbols, last first, when the location lies in the
    // scope's section.
    void symbols_in_section(const CUL_Relocatable_Location& location, List<LCCI_Symbol*>& out);
    // The unit's namespace record of that number.
    LCCI_Symbol* find_scope_record(int number) const;

    // The scope's own symbol; null for the outermost scope.
    LCCI_Symbol* own_symbol();

    Pool& pool() const;
    const char* name() const { return name_; }
    bool is_outermost() const { return outermost_ != 0; }
    // 1 for the outermost scope of a unit, else 0.
    int outermost() const { return outermost_ != 0 ? 1 : 0; }
    bool is_namespace() const { return namespace_ != 0; }
    unsigned section() const { return section_; }
    const Unsigned_Bits& start() const { return start_; }
    const Unsigned_Bits& size() const { return size_; }
    const RDR_Symbol* symbol_node() const { return node_; }
    unsigned address_width() const { return width_; }
    LCC_Compiled_Unit& compiled_unit() const { return *unit_; }
    const RDR_Compiled_Unit& reader_unit() const { return *readerUnit_; }

private:
    static constexpr unsigned kLoaded = 1;

    void load();
    void loadChain(const RDR_Symbol* first);
    void addGlobals();
    void openChild(const RDR_Symbol* node, const SYMBOL_ENTRY& record, unsigned& key);
    void completeTag(const SYMBOL_ENTRY& record) const;
    bool isAncestorNode(const RDR_Symbol* node) const;
    // The first scope of the subtree below start (start included) that
    // contains the place, followed down its children; null when none.
    LCC_Scope* searchSubtree(LCC_Scope* start, unsigned section, const Unsigned_Bits& offset);
    LCC_Scope* descend(LCC_Scope* from, unsigned section, const Unsigned_Bits& offset);

    const char* name_;
    LCC_Keyed_Link link_;
    unsigned flags_;
    const RDR_Module* module_;
    const RDR_Compiled_Unit* readerUnit_;
    LCC_Compiled_Unit* unit_;
    unsigned outermost_;
    unsigned namespace_;
    unsigned section_;
    Unsigned_Bits start_;
    Unsigned_Bits size_;
    const RDR_Symbol* node_;
    unsigned width_;
    LCCI_Symbol* ownSymbol_;
    List<LCCI_Symbol*>* symbols_;
    List<LCCI_Symbol*>* usingDirectives_;
    List<LCCI_Symbol*>* usingDeclarations_;
    List<LCCI_Symbol*>* namespaceAliases_;
    List<LCCI_Symbol*>* namespaces_;
};

#endif
