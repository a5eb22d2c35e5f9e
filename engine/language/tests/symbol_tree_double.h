// A hand-made module of one compiled unit for the scope tests: a symbol
// tree the test links up (loops included), a type table, one 32-bit code
// section with one code piece, and the module's global, exported and
// public symbols. Every other reader operation answers nothing.
#ifndef ENGINE_LANGUAGE_TESTS_SYMBOL_TREE_DOUBLE_H
#define ENGINE_LANGUAGE_TESTS_SYMBOL_TREE_DOUBLE_H

#include <cstring>
#include <deque>
#include <initializer_list>
#include <map>
#include <string>

#include "foundation/relocatable_location.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_debug_type.h"
#include "symbols/rdr_debug_type_table.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"
#include "symbols/rdr_object_module_reader.h"
#include "symbols/rdr_symbol.h"

// The reader's text and symbol records: their code lives in the reader
// plug-in, which the programs that use this module do not bind.
inline SYMBOL_ENTRY::SYMBOL_ENTRY() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
// No text until setText, which keeps the pointer it is given; the characters must outlive the
// string.
inline RDR_String::RDR_String() : text_(nullptr) {}
inline void RDR_String::setText(const char* text) { text_ = text; }

namespace tree_double {

// Navigation returns the public links just as the test set them, with no check for loops or for a
// parent and child that disagree. The add and setName operations do nothing, so a tree is built
// through Module::children or by assigning the links, and a name is set in the record.
class Node : public RDR_Symbol {
public:
    RDR_Symbol* first_child() const override { return child; }
    RDR_Symbol* get_next_symbol() const override { return nullptr; }
    RDR_Symbol* next_sibling() const override { return next; }
    RDR_Symbol* parent() const override { return up; }
    RDR_Symbol* next_function_symbol() const override { return nullptr; }
    // Points into the node itself, so it is valid as long as the node and shows later changes to
    // record.
    const SYMBOL_ENTRY* symbol_entry() const override { return &record; }
    const _TYPE_INDEX& symbolTypeEntry(const char*, const RDR_Executable_Module_Reader*) const override { return none_; }
    void add_sibling(IRDR_SymbolEntry&) override {}
    void add_child(IRDR_SymbolEntry&) override {}
    void setName(const RDR_Object_Module_Reader&, const char*) override {}
    void setName(const RDR_Executable_Module_Reader&, const char*) override {}
    void setName(const RDR_Object_Module_Reader&, const ByteString&) override {}
    void setName(const RDR_Executable_Module_Reader&, const ByteString&) override {}
    unsigned int nodeType() const override { return 0; }
    int canHaveChildren() const override { return 1; }
    const _TYPE_INDEX& type_index(const RDR_Executable_Module_Reader*) const override { return none_; }

    SYMBOL_ENTRY record;
    // The three links do not own their nodes; those made by Module::node belong to the module.
    Node* child = nullptr;
    Node* next = nullptr;
    Node* up = nullptr;

private:
    // The type queries return a reference, so the one index they all answer with has to live in
    // the node.
    _TYPE_INDEX none_;
};

class Type : public RDR_Debug_Type {
public:
    const TYPE_ENTRY* type_entry() const override { return &entry; }
    TYPE_ENTRY entry;
};

class Module;

// A test fills the types map directly, since add_type stores nothing and returns 0. Sizes and the
// highest index are answered as 0 whatever the map holds, so code under test can rely on get_type
// alone.
class Table : public RDR_Debug_Type_Table {
public:
    explicit Table(RDR_Object_Module_Reader& reader) : reader_(reader) {}
    int add_type(RDR_Debug_Type*, unsigned int) override { return 0; }
    RDR_Debug_Type* get_type(unsigned int index) const override {
        // An index missing from the map gives null. find is used because operator[] would add an
        // empty type and could not be called in a const method. Adding further types does not move
        // those already in the map, so pointers handed out earlier stay good.
        auto at = types.find(index);
        return at != types.end() ? const_cast<Type*>(&at->second) : nullptr;
    }
    void remove_type(unsigned int) override {}
    unsigned int get_type_size(_TYPE_INDEX) const override { return 0; }
    unsigned int get_max_type_index() const override { return 0; }
    RDR_Object_Module_Reader& objectModuleReader() const override { return reader_; }
    const CUL_File_Name& name() const override { return name_; }

    std::map<unsigned, Type> types;

private:
    RDR_Object_Module_Reader& reader_;
    CUL_File_Name name_;
};

// Of the unit's symbols this reader gives only the top-level chain that starts at first; source
// files, lines, ranges and types come back empty or null. Operations that take a list leave it as
// it was.
class ObjectReader : public RDR_Object_Module_Reader {
public:
    explicit ObjectReader(const RDR_Compiled_Unit& unit) : unit_(unit) {}
    RDR_Symbol* first_symbol_entry() const override { return first; }
    RDR_Symbol* global_variables() const override { return nullptr; }
    const List<const RDR_Source_File*>& source_files() const override { return files_; }
    const RDR_File_Inclusion* root_file_inclusion() const override { return nullptr; }
    const List<const RDR_File_Inclusion*>& file_inclusions() const override { return inclusions_; }
    void file_inclusions(List<const RDR_File_Inclusion*>&, const RDR_Source_File&) const override {}
    int has_executable_lines(const RDR_File_Inclusion&) const override { return 0; }
    unsigned int last_executable_line(const RDR_File_Inclusion&) const override { return 0; }
    void line_number_info(List<const RDR_Source_Line*>&, const RDR_File_Inclusion&) const override {}
    void line_number_info(List<const RDR_Source_Line*>&, const RDR_Subsection&) const override {}
    void source_line_entry_points(List<const RDR_Source_Relative_Location*>&,
                                  const RDR_Source_File_Location&) const override {}
    void source_line_ranges(List<RDR_Source_Range*>&, const RDR_Source_File_Location&) const override {}
    void source_location_ranges(List<RDR_Source_Range*>&, const RDR_Source_Relative_Location&) const override {}
    RDR_Source_Range* nosource_location_range(const RDR_Source_Relative_Location&) const override { return nullptr; }
    void map_relative_loc_to_source_loc(List<const RDR_Source_File_Location*>&,
                                        const RDR_Source_Relative_Location&) const override {}
    int location_is_in_prolog(RDR_Source_Range&, const RDR_Source_Relative_Location&) const override { return 0; }
    RDR_Debug_Type* type_entry(unsigned int) const override { return nullptr; }
    RDR_Debug_Type_Table* debug_type_table() const override { return nullptr; }
    const RDR_Compiled_Unit& compiled_unit() const override { return unit_; }
    int has_file_inclusion_relationship() const override { return 0; }
    RDR_Language language() const override { return RDR_CPlusPlus; }
    ByteString debug_version_name() const override { return ByteString(); }
    void demangle_name(const char*, ByteString&, ByteString&) const override {}
    // Names that start with "__" are the compiler's.
    int is_compiler_generated_name(const EncodedString& name) const override {
        // The length is tested first so that a short name is not read past its end: "__tmp" counts
        // as generated, "_tmp" and "_" do not.
        return name.length() >= 2 && static_cast<const char*>(name)[0] == '_' && static_cast<const char*>(name)[1] == '_';
    }
    int read_public_symbols(List<const RDR_Link_Symbol*>&, const List<const RDR_Section*>&) override { return 0; }
    RDR_Debug_Type* lookup_missing_type(unsigned int) override { return nullptr; }

    // Set by Module::children when it is called with a null parent; null until then, which means a
    // unit without symbols.
    Node* first = nullptr;

private:
    const RDR_Compiled_Unit& unit_;
    List<const RDR_Source_File*> files_;
    List<const RDR_File_Inclusion*> inclusions_;
};

class Unit : public RDR_Compiled_Unit {
public:
    // The object reader receives the unit while it is still being built, which works because it
    // only stores the reference. Likewise the section's address is kept here but its fields are
    // not read; Module fills in the section's id afterwards.
    Unit(const RDR_Executable_Module_Reader& reader, const RDR_Section& section) : reader_(reader), objects_(*this) {
        piece_.offset = 0;
        piece_.section = &section;
        piece_.size = 0x1000;
        // The list holds the address of this unit's own piece_, so a copied unit would still point
        // into the one it was copied from.
        pieces_.append(&piece_);
    }
    CUL_File_Name& base_name(CUL_File_Name& r) const override { return r = name_; }
    const CUL_File_Name& base_name() const override { return name_; }
    CUL_File_Name& name(CUL_File_Name& r) const override { return r = name_; }
    const CUL_File_Name& name() const override { return name_; }
    int has_debug_information() const override { return 1; }
    const RDR_Executable_Module_Reader& executable_module_reader() const override { return reader_; }
    // The interface asks for a changeable reader from a const method, hence the cast; the reader
    // is a member and must not be deleted by the caller.
    RDR_Object_Module_Reader* object_module_reader() const override {
        return const_cast<ObjectReader*>(&objects_);
    }
    // One empty list, none_, serves function entries, link symbols and global variables alike.
    const List<const RDR_Link_Symbol*>& function_entries(int) const override { return none_; }
    const RDR_Link_Symbol* find_function_entry(unsigned int, const Unsigned_Bits&, int) const override { return nullptr; }
    const RDR_Link_Symbol* find_function_entry(const RDR_Section*, const Unsigned_Bits&, int) const override {
        return nullptr;
    }
    const RDR_Link_Symbol* find_previous_function_entry(unsigned int, const Unsigned_Bits&, int) const override {
        return nullptr;
    }
    const List<const RDR_Link_Symbol*>& link_symbols() const override { return none_; }
    void link_symbols(List<const RDR_Link_Symbol*>&, unsigned int) const override {}
    void find_link_symbols(List<const RDR_Link_Symbol*>&, const EncodedString&) const override {}
    const RDR_Link_Symbol* find_link_symbol(unsigned int, const Unsigned_Bits&) const override { return nullptr; }
    const List<const RDR_Link_Symbol*>& global_variables() const override { return none_; }
    const List<const RDR_Subsection*>& subsections() const override { return pieces_; }
    const RDR_Subsection* find_subsection(unsigned int s, const Unsigned_Bits& o) const override {
        // The end is exclusive: with size 0x1000, offset 0xfff is in the piece and 0x1000 is not.
        // Comparing with the size alone is enough only because the piece starts at offset 0; a
        // piece with another offset would need a lower bound too.
        return s == piece_.section->id && o < piece_.size ? &piece_ : nullptr;
    }
    const RDR_Subsection* find_subsection(const RDR_Section* s, const Unsigned_Bits& o) const override {
        // Goes by the section's id and not its address, so another RDR_Section object with the
        // same id finds the piece as well. A null section finds nothing.
        return s != nullptr ? find_subsection(s->id, o) : nullptr;
    }
    // Units are equal only when they are the same object.
    int operator==(const RDR_Compiled_Unit& other) const override { return &other == this; }
    int operator!=(const RDR_Compiled_Unit& other) const override { return &other != this; }
    EncodedString::Encoding symbolNameEncoding() const override { return EncodedString::kUTF8; }

    ObjectReader& objects() { return objects_; }

private:
    const RDR_Executable_Module_Reader& reader_;
    ObjectReader objects_;
    RDR_Subsection piece_;
    List<const RDR_Subsection*> pieces_;
    List<const RDR_Link_Symbol*> none_;
    CUL_File_Name name_;
};

class Module;

// Sections, public symbols and the global and exported chains are public members that Module or
// the test fills, and the matching queries return them as they are. The searches by name leave
// their lists untouched, even for a symbol that is in publics.
class ExecutableReader : public RDR_Executable_Module_Reader {
public:
    explicit ExecutableReader(const RDR_Module& module) : module_(module) {}
    const CUL_Relocatable_Location* entry_point() const override { return nullptr; }
    const RDR_Link_Symbol* main_link_symbol(const RDR_Compiled_Unit&) const override { return nullptr; }
    const RDR_Module& module() const override { return module_; }
    int is_stripped() const override { return 0; }
    int is_shared_library() const override { return 0; }
    int is_64bit() const override { return 0; }
    // This list stays empty, and find_compiled_unit answers null; a test gets the unit from
    // Module::unit().
    const List<const RDR_Compiled_Unit*>& compiled_units() const override { return units_; }
    const RDR_Compiled_Unit* find_compiled_unit(unsigned int, const Unsigned_Bits&) const override { return nullptr; }
    const List<EncodedString*>& getMoravelData() const override { return texts_; }
    const RDR_Section* get_section(unsigned int id) const override {
        // An id that no listed section has gives null. Module lists its code section under id 1.
        for (const RDR_Section* s : sectionList)
            if (s->id == id) return s;
        return nullptr;
    }
    const List<const RDR_Section*>& sections() const override { return sectionList; }
    const RDR_Section* default_data_section() const override { return nullptr; }
    const Unsigned_Bits* section_starting_address(const RDR_Section&) const override { return nullptr; }
    void find_link_symbols(List<const RDR_Link_Symbol*>&, const EncodedString&, unsigned int, unsigned int,
                           NameCompare) const override {}
    void find_link_symbols(List<const RDR_Link_Symbol*>&, const EncodedString&, unsigned int,
                           NameCompare) const override {}
    const List<const RDR_Link_Symbol*>& publicDataSymbols() const override { return publics; }
    const List<const RDR_Export_Symbol*>& export_symbols() const override { return exports_; }
    void find_export_symbols(List<const RDR_Export_Symbol*>&, const EncodedString&, unsigned int,
                             unsigned int) const override {}
    void find_export_symbols(List<const RDR_Export_Symbol*>&, const EncodedString&, unsigned int) const override {}
    void subsections(List<const RDR_Subsection*>&, const RDR_Compiled_Unit&) const override {}
    void link_symbols(List<const RDR_Link_Symbol*>&, const RDR_Compiled_Unit&) const override {}
    int is_valid() const override { return 1; }
    const RDR_Symbol* globalDataSymbols() const override { return globals; }
    const RDR_Symbol* exportedDataSymbols() const override { return exported; }
    // A global node stands for the entry its resolved field names.
    const SYMBOL_ENTRY* resolveSymbol(const SYMBOL_ENTRY& entry) const override {
        // The resolved field is read only for an export entry; any other entry stands for itself.
        // Records start zeroed, so an export whose resolved field was not set gives null.
        return entry.kind == SE_EXPORT_SYMBOL ? entry.body.linkSymbol.resolved : &entry;
    }
    int emrSymbolEncoding() const override { return EncodedString::kUTF8; }
    void setRdrSymbol(RDR_Link_Symbol& link) const override {
        // Looked up by the address of the link symbol, so a copy of a registered one is not found.
        // When there is no match, link.symbol keeps the value it had.
        auto at = resolvable.find(&link);
        if (at != resolvable.end()) link.symbol = at->second;
    }

    List<const RDR_Section*> sectionList;
    List<const RDR_Link_Symbol*> publics;
    std::map<const RDR_Link_Symbol*, const RDR_Symbol*> resolvable;
    // The first nodes of two chains, each followed by next_sibling(); null means that the module
    // has no such symbols.
    Node* globals = nullptr;
    Node* exported = nullptr;

private:
    const RDR_Module& module_;
    List<const RDR_Compiled_Unit*> units_;
    List<EncodedString*> texts_;
    List<const RDR_Export_Symbol*> exports_;
};

class Module : public RDR_Module {
public:
    // The reader and the unit get references to members and to the module itself, so their
    // declaration order below matters: name_, code_ and reader_ come before unit_. Since they
    // point back into this object, a copied module would refer to the parts of the first.
    Module() : name_(EncodedString("tree.so", EncodedString::kUTF8)), reader_(*this), unit_(reader_, code_) {
        code_.id = 1;
        code_.wordSize = 32;
        code_.flags = RDR_Section::kCode;
        // Lists the section by address, so later changes to code_ show through the reader.
        reader_.sectionList.append(&code_);
    }
    ~Module() override = default;
    const CUL_File_Name& name() const override { return name_; }
    RDR_Executable_Module_Reader* executable_module_reader() const override {
        // Clearing withReader lets a test play a module whose reader cannot be had; reader() still
        // gives access to it for the setup.
        return withReader ? const_cast<ExecutableReader*>(&reader_) : nullptr;
    }
    // The count is only kept for the test to inspect: releasing the last reference deletes
    // nothing, and balanced use brings it back to 0.
    void addReference() override { ++references; }
    void releaseReference() override { --references; }

    Unit& unit() { return unit_; }
    ExecutableReader& reader() { return reader_; }
    // A place in the code section, under this module's own name; the offset is not checked against
    // the 0x1000 bytes of the unit's piece.
    CUL_Relocatable_Location at(unsigned long long offset) const {
        return CUL_Relocatable_Location(name_, code_.id, offset);
    }

    // A new node of that kind and name; nodes live as long as the module.
    Node& node(unsigned short kind, const char* name) {
        // Growing a deque at its end leaves references to earlier elements valid, so a test can
        // hold a Node& while it makes more; a vector could move the nodes and break the links
        // between them.
        nodes_.emplace_back();
        Node& n = nodes_.back();
        n.record.kind = kind;
        n.record.name = name;
        return n;
    }
    // A function or block node at a range of the code section.
    Node& code(unsigned short kind, const char* name, unsigned start, unsigned size) {
        Node& n = node(kind, name);
        // Each kind keeps its range in its own part of the record. A block at start 0x20 with size
        // 0x10 gets addressLow 0x20 and lengthLow 0x10, so it covers 0x20 up to but not including
        // 0x30. Fields not set here stay zero.
        if (kind == SE_BLOCK) {
            n.record.body.block.section = code_.id;
            n.record.body.block.addressLow = start;
            n.record.body.block.lengthLow = size;
        } else if (kind == SE_MEMBER_FUNCTION) {
            n.record.body.memberFunction.section = code_.id;
            n.record.body.memberFunction.addressLow = start;
            n.record.body.memberFunction.sizeLow = size;
        } else {
            n.record.body.procedure.section = code_.id;
            n.record.body.procedure.addressLow = start;
            n.record.body.procedure.sizeLow = size;
        }
        return n;
    }
    // Links the nodes as the children of parent (or as the unit's top-level
    // chain when parent is null), in order.
    void children(Node* parent, std::initializer_list<Node*> list) {
        // For parent f and the list {a, b}, a becomes f's child, b becomes a's next, and both
        // point up to f. A second call for the same parent replaces its first child instead of
        // adding to the chain, and an empty list changes nothing.
        Node* previous = nullptr;
        for (Node* n : list) {
            // With a null parent this clears up, as top-level nodes have none.
            n->up = parent;
            if (previous != nullptr)
                previous->next = n;
            else if (parent != nullptr)
                parent->child = n;
            else
                unit_.objects().first = n;
            // The last node's next is never written: it is null in a new node, but a link set
            // earlier stays, which is how a chain can be made to loop. Listing one node twice in a
            // row links it to itself.
            previous = n;
        }
    }

    int references = 0;
    bool withReader = true;

private:
    CUL_File_Name name_;
    // Value-initialised, so the fields the constructor does not set are zero.
    RDR_Section code_{};
    ExecutableReader reader_;
    Unit unit_;
    std::deque<Node> nodes_;
};

}  // namespace tree_double

#endif
