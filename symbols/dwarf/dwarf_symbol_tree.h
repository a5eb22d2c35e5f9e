// DWARF_OMRsymtree: the symbol tree of one DWARF compile unit, built whole
// from the unit's entries on first use (functions with their body blocks,
// parameters, locals, nested blocks, variables, tags and typedefs), and the
// unit's named structures, classes, unions and variable definitions for the
// module's class-tag table. Built under the module's recursive mutex.
#ifndef SYMBOLS_DWARF_DWARF_SYMBOL_TREE_H
#define SYMBOLS_DWARF_DWARF_SYMBOL_TREE_H

#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

#include "foundation/byte_string.h"
#include "foundation/list.h"
#include "symbols/dwarf/dwarf_entry.h"
#include "symbols/irdr_symbol.h"

class DWARF_OMR;
class DWARF_OMRLocation;
class DWARF_OMRnameBuilder;
class File_Debug_Section;
class HSL_Register;
class RDR_Section;

// The temporary parent of a unit's top-level symbols during a build.
class MotherOfAllSymbols final : public IRDR_SymbolWithChildren {
public:
    MotherOfAllSymbols() : IRDR_SymbolWithChildren(0u) {}
    const SYMBOL_ENTRY* symbol_entry() const override { return nullptr; }

protected:
    SYMBOL_ENTRY& ownEntry() override { return unused_; }

private:
    SYMBOL_ENTRY unused_;
};

class DWARF_OMRsymtree {
public:
    // The longest prolog a function record holds.
    static constexpr unsigned long long kMaxPrologLength = 0xFFFF;

    // A named class, structure or union of the unit, or a variable
    // definition named by its linkage text; the caller's list owns it.
    struct GlobalType {
        ByteString name;
        unsigned int offset;  // of the entry in the unit
    };

    explicit DWARF_OMRsymtree(DWARF_OMR& reader);
    DWARF_OMRsymtree(const DWARF_OMRsymtree&) = delete;
    DWARF_OMRsymtree& operator=(const DWARF_OMRsymtree&) = delete;

    // The first top-level symbol, the tree built on the first call; the
    // caller holds the module mutex.
    const RDR_Symbol* rootSymbol();
    // The newest function with an address range (built with the tree).
    RDR_Symbol* firstFunction();
    // The first member function of type (table, code) in the function list
    // from firstFunction() on, or null.
    const RDR_Symbol* memberFunctionOfType(const RDR_Debug_Type_Table* table, unsigned int code);
    // The functions without an address range, which stay out of the tree.
    const RDR_Symbol* unplacedSymbols() const { return unplaced_; }

    // The entries from cursor to the null entry closing their list, and
    // every list below them, into parent. The walk keeps its own stack, so
    // nesting of any depth costs no machine stack; the cursor is left after
    // the null entry, or null when the list ends in bad data.
    void extractAllSiblingSymbols(const DebugInfo** cursor, IRDR_SymbolWithChildren& parent,
                                  const ByteString& qualifier);
    // The symbol of an entry that is no class, structure, union or
    // enumeration (those the walk makes when their members end), added to
    // parent (a subprogram without a range to the unplaced chain); null
    // for an entry that makes none.
    IRDR_SymbolEntry* buildSymbol(DWARF_Entry& entry, IRDR_SymbolWithChildren& parent, const ByteString& qualifier);
    // The enumeration constants of an enumeration entry (one per
    // enumerator of its type record), added to scope in their order.
    void buildEnumConstants(DWARF_Entry& entry, IRDR_SymbolWithChildren& scope);
    IRDR_SymbolEntry* build_SN_Block(DWARF_Entry& entry);
    IRDR_SymbolEntry* build_SN_Typedef(DWARF_Entry& entry, const ByteString& qualifier);
    IRDR_SymbolEntry* buildSubprogram(DWARF_Entry& entry, const ByteString& qualifier);
    // local: the entry lies in a function's block.
    IRDR_SymbolEntry* buildVariableSymbol(DWARF_Entry& entry, const ByteString& qualifier, bool local);

    // The linkage, qualified and plain names of an entry; 0 when it has
    // neither name. A null qualifier sends the linkage name through the
    // unit's demangler.
    int buildDemangledNames(DWARF_Entry& entry, ByteString& linkage, ByteString& qualified, ByteString& plain,
                            const char* qualifier);
    const HSL_Register* getFrameBaseReg(const DWARF_OMRLocation* frameBase) const;
    // Appends the unit's global tags; answers how many.
    unsigned int addGlobalTags(List<GlobalType*>& tags) const;

    // A parameter or local whose location list holds more than one
    // location keeps no location in the tree. For the code address pc this
    // answers a record of the list entry that covers pc when its expression
    // is a frame offset, a register or a frame slot that holds the address
    // (made once, kept with the module); else the record itself. The
    // caller holds the module mutex.
    const SYMBOL_ENTRY* entryAt(const SYMBOL_ENTRY& entry, unsigned long long pc);
    // The code ranges [begin, end) of the list entries of such a record, in
    // list order; nothing for any other record.
    void listRanges(const SYMBOL_ENTRY& entry, std::vector<std::pair<unsigned long long, unsigned long long>>& out);

private:
    // A class, structure or union met in the build: its entry offset, where
    // its subtree ends (the largest offset while its members are walked or
    // when nothing follows it), its qualified name, its type and its symbol
    // (null until made); parent: the innermost earlier class that held its
    // offset when it was met, or -1.
    struct ClassInfo {
        unsigned long long offset;
        unsigned long long end;
        ByteString qualified;
        _TYPE_INDEX type;
        IRDR_Symbol_Tag* tag;
        int parent;
    };
    struct Frame;

    void build();
    // A parameter or local without a location it can hold: an auto with
    // its type and flag bit 0.
    IRDR_SymbolEntry* noLocationAuto(DWARF_Entry& entry, unsigned int key);
    // The expression of the location list at listOffset of ".debug_loc"
    // when every entry of it that covers code holds that same one; false
    // otherwise or when the list cannot be read.
    bool listLocation(unsigned long long listOffset, DWARF_Block& block);
    // ".debug_loc" taken once; false when the module has none.
    bool takeLocations();
    // Calls f(begin, end, expression) for each entry of the list at
    // listOffset that covers code, with code addresses (the unit's base
    // address or the list's base selection added, unless the list holds
    // code addresses itself); false when the list cannot be read to its end.
    template <class F>
    bool walkList(unsigned long long listOffset, F f);
    // Whether a module address lies in one of its sections.
    bool inSection(unsigned long long address);
    // The symbol of a located parameter or local when the expression is one
    // of the forms the records hold (frame offset, register, frame slot
    // holding the address); null otherwise.
    IRDR_SymbolEntry* locatedSymbol(const DWARF_OMRLocation& location, const _TYPE_INDEX& type, const char* name,
                                    unsigned int key, unsigned short flags);
    // The prolog length of code at (section, offset) of size: up to the
    // first row inside it at an instruction boundary, when every way from
    // the entry passes there (no branch or call between); else 0, the
    // entry itself.
    unsigned long long prologLength(const RDR_Section& section, unsigned long long offset, unsigned long long size);
    // No instruction of [offset, offset + length) branches or calls out of
    // the way to its end; false when the code cannot be read.
    bool reachedFromEntry(const RDR_Section& section, unsigned long long offset, unsigned long long length);
    // The class a member function belongs to (last match), or -1.
    int findClass(const DWARF_Entry& function) const;
    // The last class that starts at or before limit and whose subtree holds
    // x, or -1: the classes nest, so only the last one starting there and
    // the classes around it are asked.
    int innermostClass(unsigned long long x, unsigned long long limit) const;
    void placeMemberFunctions();
    unsigned long long offsetOf(const DWARF_Entry& entry) const;

    DWARF_OMR& reader_;
    IRDR_FunctionSymbol* firstFunction_;
    const RDR_Symbol* root_;
    const DebugInfo* unitEnd_;
    IRDR_SymbolEntry* unplaced_;
    std::vector<ClassInfo> classes_;
    const DWARF_OMRnameBuilder* nameBuilder_;
    const HSL_Register* defaultFrameBase_;
    // The unit's rows by section and offset, during a build.
    std::vector<std::pair<unsigned int, unsigned long long>> rows_;
    // The section of the code last looked at, during a build, and its whole
    // contents (taken once for the module's life: every unit's build reads
    // in them).
    const File_Debug_Section* codeSection_;
    const unsigned char* codeBytes_;
    unsigned int codeSize_;
    unsigned int codeSectionId_;
    // ".debug_loc", taken on the first location list of a build.
    File_Debug_Section* locations_;
    const DebugInfo* locationsStart_;
    const DebugInfo* locationsEnd_;
    bool locationsTaken_;
    // The list of each record made by noLocationAuto for a list with
    // several locations, and the records made for its entries by entryAt.
    std::unordered_map<const SYMBOL_ENTRY*, unsigned long long> locationLists_;
    std::map<std::pair<const SYMBOL_ENTRY*, const DebugInfo*>, const SYMBOL_ENTRY*> listEntries_;
    // The newest member function of the function list of each type code.
    std::unordered_map<unsigned int, IRDR_FunctionSymbol*> memberFunctions_;
    bool built_;
};

#endif
