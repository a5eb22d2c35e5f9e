/*
 * Turns the debug entries of one DWARF unit into a tree of link symbols, built once on the first
 * request under the module's mutex. The walk keeps its own stack of open lists, hands entries
 * other than classes and enumerations to a builder by tag, and makes a class's symbol when its
 * member list ends. Classes met on the way are recorded with their offset ranges, so that a
 * function can be matched to the class its declaration lies in; a pass after the walk uses the
 * same ranges to complete the member functions, so the ranges are dropped after it. Functions with
 * code are also chained, the last one read first. Variables whose place changes with the program
 * counter keep their location list's offset, and their record for a given address is made later,
 * on request.
 */
#include "symbols/dwarf/dwarf_symbol_tree.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "foundation/critical_section.h"
#include "foundation/trace.h"
#include "foundation/target_byte_string.h"
#include "foundation/target_bytes.h"
#include "ppc/hsl_disassembler.h"
#include "ppc/hsl_processor.h"
#include "ppc/hsl_register.h"
#include "symbols/dwarf/dwarf_omr_location.h"
#include "symbols/dwarf/dwarf_name_builder.h"
#include "symbols/dwarf/dwarf_omr.h"
#include "symbols/elf/elf_executable_module_reader.h"
#include "symbols/elf/file_debug_section.h"
#include "symbols/module_heap.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_debug_type.h"
#include "symbols/rdr_debug_type_table.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_source_line.h"

namespace {

// The end of a class whose member list is still open. It is above any real offset, so until the
// list ends the class counts as holding whatever is read after its start.
const unsigned long long kNoEnd = ULLONG_MAX;

const char* text(const ByteString& b) { return reinterpret_cast<const char*>(static_cast<const unsigned char*>(b)); }

bool empty(const char* t) { return t == nullptr || *t == '\0'; }

// Enumerations are tested for separately, since they get a tag but no class range.
bool isClassTag(unsigned int tag) {
    return tag == DW_TAG_class_type || tag == DW_TAG_structure_type || tag == DW_TAG_union_type;
}

unsigned short artificialFlag(const DWARF_Entry& entry) {
    return entry.artificial ? SYMBOL_ENTRY::kCompilerGenerated : 0;
}

}  // namespace

// One list of entries being walked. A list without a parent is only
// stepped over. A list that holds the members of a class, or the
// enumerators of an enumeration, makes that tag's symbol when it ends.
struct DWARF_OMRsymtree::Frame {
    // The next entry to read in this list; null ends the list on the walk's next turn.
    const DebugInfo* cursor;
    // Null also keeps the whole subtree below from making symbols, since children get a parent
    // from a list that has one.
    IRDR_SymbolWithChildren* parent;
    // The scope prefix for names built from this list's entries.
    ByteString qualifier;
    // Where the enclosing list goes on when this one ends in bad data (the
    // entry's DW_AT_sibling); null: it ends too.
    const DebugInfo* resume;
    // Nesting level, used just to trace very deep units.
    unsigned int depth;
    // The members of an anonymous class (a lambda's closure type): only
    // its functions with code make symbols, in the enclosing scope.
    bool functionsOnly;
    // The tag to make at the end: its class (or -1 for an enumeration), the
    // scope it joins, its names, type and entry.
    bool makesTag;
    // Index into classes_ and not a pointer, because that vector grows while the class's list is
    // still being walked.
    int classIndex;
    IRDR_SymbolWithChildren* tagScope;
    ByteString tagName;
    ByteString tagQualified;
    _TYPE_INDEX tagType;
    // The tag's key when the end of its subtree can't be found.
    unsigned long long tagOffset;
    // The preferred source for the end of the subtree; null if the entry gave no usable sibling.
    const DebugInfo* tagSibling;
};

// Reads nothing from the unit. The tree waits for the first rootSymbol call and the location
// section for the first list that is looked up.
DWARF_OMRsymtree::DWARF_OMRsymtree(DWARF_OMR& reader)
    : reader_(reader), firstFunction_(nullptr), root_(nullptr), unitEnd_(nullptr), unplaced_(nullptr),
      nameBuilder_(nullptr), defaultFrameBase_(nullptr), codeSection_(nullptr), codeBytes_(nullptr),
      codeSize_(0), codeSectionId_(0),
      locations_(nullptr), locationsStart_(nullptr), locationsEnd_(nullptr), locationsTaken_(false), built_(false) {}

// The lock covers both the test and the build, so two callers can't both find the tree unbuilt and
// build it twice.
const RDR_Symbol* DWARF_OMRsymtree::rootSymbol() {
    CUL_Section_Hold lock(reader_.getModuleMutex());
    if (!built_) build();
    return root_;
}

// Calls rootSymbol for its effect: the chain is filled during the build. Its head is the last
// function with code that the walk read, and next_function_symbol leads towards earlier ones.
RDR_Symbol* DWARF_OMRsymtree::firstFunction() {
    rootSymbol();
    return firstFunction_;
}

// The code is the offset of the function's declaration, as buildSubprogram stores it. The map
// keeps one function per code, the newest, so the common case needs no search. firstFunction comes
// first because the map is empty until the tree is built.
const RDR_Symbol* DWARF_OMRsymtree::memberFunctionOfType(const RDR_Debug_Type_Table* table, unsigned int code) {
    const RDR_Symbol* first = firstFunction();
    const auto newest = memberFunctions_.find(code);
    if (newest == memberFunctions_.end()) return nullptr;
    if (newest->second->type_index(nullptr).table == table) return newest->second;
    // The newest of that code has another table: an older one may match.
    for (const RDR_Symbol* s = first; s != nullptr; s = s->next_function_symbol()) {
        // The chain mixes procedures and member functions, and just the latter store a declaration
        // offset as their type code.
        if (s->nodeType() != SE_MEMBER_FUNCTION) continue;
        const _TYPE_INDEX& t = s->type_index(nullptr);
        if (t.table == table && t.code == code) return s;
    }
    return nullptr;
}

// Sibling, declaration and origin references are compared with this value, so it must keep
// counting from the unit's start.
unsigned long long DWARF_OMRsymtree::offsetOf(const DWARF_Entry& entry) const {
    return static_cast<unsigned long long>(entry.start() - reader_.unitStart());
}

// Runs in a fixed order: the frame base, name builder and line rows are needed by the walk, and
// the walk's class ranges by placeMemberFunctions. What just the build needs is released at the
// end.
void DWARF_OMRsymtree::build() {
    built_ = true;
    const char* unitName = reader_.unitNameText();
    traceRDR(__PRETTY_FUNCTION__, __LINE__, "Start building symbol tree for %s", unitName);
    // The base reader never calls a DWARF unit 64-bit, so the 32-bit
    // processor gives the default frame base.
    if (defaultFrameBase_ == nullptr) defaultFrameBase_ = HSL_Processor::instance(4).defaultFrameBaseRegister();
    unitEnd_ = reader_.unitEnd();
    nameBuilder_ = &DWARF_OMRnameBuilder::forLanguage(reader_.__language());

    // Pairs of section id and offset, sorted so that prologLength can find the first row after a
    // function's entry by binary search. Rows without a section can't be matched to code and are
    // left out.
    rows_.clear();
    for (const RDR_Source_Line* row : reader_.__source_lines())
        if (row != nullptr && row->_relative_location._section != nullptr)
            rows_.emplace_back(row->_relative_location._section->id, row->_relative_location._offset.value());
    std::sort(rows_.begin(), rows_.end());

    // The top-level symbols gather under a parent that lives on the stack, so they must be
    // detached from it before this method returns.
    MotherOfAllSymbols mother;
    const DebugInfo* cursor = reader_.firstEntry();
    if (cursor != nullptr) extractAllSiblingSymbols(&cursor, mother, ByteString());
    root_ = mother.orphanChildren();

    // Needs classes_ with the ends filled in, so it stands after the walk and before the vector is
    // dropped.
    placeMemberFunctions();
    // Only the tree stays.
    std::vector<ClassInfo>().swap(classes_);
    // Swapping with an empty vector gives the memory back, which clear() would not promise.
    std::vector<std::pair<unsigned int, unsigned long long>>().swap(rows_);
    codeSection_ = nullptr;
    codeBytes_ = nullptr;
    codeSize_ = 0;
    // The lists of records placed by entryAt stay readable.
    if (locationLists_.empty()) {
        // Matches the get_section_buffer call in takeLocations. Resetting the taken flag below
        // lets a later lookup fetch the section again.
        if (locationsStart_ != nullptr) locations_->free_section_buffer();
        locations_ = nullptr;
        locationsStart_ = locationsEnd_ = nullptr;
        locationsTaken_ = false;
    }
    // The methods that need a builder outside the build look it up again when they find null here.
    nameBuilder_ = nullptr;
    traceRDR(__PRETTY_FUNCTION__, __LINE__, "End building symbol tree for %s", unitName);
}

// Walks a list of siblings and the lists below it with an explicit stack, so deep nesting costs
// heap memory and not call stack. On return the cursor stands after the null entry that closed the
// list, or is null if the list ended in bad data.
void DWARF_OMRsymtree::extractAllSiblingSymbols(const DebugInfo** cursor, IRDR_SymbolWithChildren& parent,
                                                const ByteString& qualifier) {
    // Set here as well as in build, so that the walk also works when it is entered without it.
    if (nameBuilder_ == nullptr) nameBuilder_ = &DWARF_OMRnameBuilder::forLanguage(reader_.__language());
    if (unitEnd_ == nullptr) unitEnd_ = reader_.unitEnd();
    const DebugInfo* const unitStart = reader_.unitStart();
    std::vector<Frame> stack;
    Frame first{};
    first.cursor = *cursor;
    first.parent = &parent;
    first.qualifier = qualifier;
    first.classIndex = -1;
    stack.push_back(first);
    const DebugInfo* after = nullptr;
    // One object serves the whole walk and is refilled for the next entry. What a tag needs at the
    // end of its list is therefore copied into its Frame.
    DWARF_Entry entry(reader_);
    // Lists nested deeper than the traced depth are traced once a walk.
    bool deepTraced = false;

    // Ends the top list; next is where its enclosing list goes on (null:
    // that list ends in bad data too).
    auto finish = [&](const DebugInfo* next) {
        // Taken off the stack before the tag is made, so that the enclosing list is on top when
        // its cursor is set below.
        Frame done = std::move(stack.back());
        stack.pop_back();
        if (done.makesTag) {
            // The tag's offset is where its subtree ends.
            unsigned long long end = kNoEnd;
            // A class at offset 100 with its sibling at 180 gets the end 180, and its tag the key
            // 180. Without a sibling, the place where the enclosing list goes on serves. With
            // neither, the range stays open and the tag's key falls back to 100.
            if (done.tagSibling != nullptr)
                end = static_cast<unsigned long long>(done.tagSibling - unitStart);
            else if (next != nullptr)
                end = static_cast<unsigned long long>(next - unitStart);
            IRDR_Symbol_Tag* tag =
                new (reader_) IRDR_Symbol_Tag(static_cast<unsigned int>(end != kNoEnd ? end : done.tagOffset));
            tag->setName(reader_, done.tagName);
            tag->entry().body.tag.type = done.tagType;
            tag->entry().body.tag.qualifiedName = IRDR_Allocator::makeString(reader_, done.tagQualified);
            // An enumeration has the index -1 and no range to close.
            if (done.classIndex >= 0) {
                classes_[done.classIndex].end = end;
                classes_[done.classIndex].tag = tag;
            }
            // Comes after the list's own entries were added, so a class's nested tags and member
            // functions join the scope before the class's tag does.
            done.tagScope->add_child(*tag);
        }
        if (stack.empty())
            after = next;
        else
            stack.back().cursor = next;
    };

    while (!stack.empty()) {
        const DebugInfo* at = stack.back().cursor;
        // Covers both a list whose position was lost and one that ran off the unit without a
        // closing null entry. It then goes on at the sibling of the entry that owns it, if that is
        // known.
        if (at == nullptr || at < unitStart || at >= unitEnd_) {
            finish(stack.back().resume);
            continue;
        }
        // A single zero byte is DWARF's null entry, which closes a list of siblings; the enclosing
        // list goes on right behind it.
        if (*at == 0) {
            finish(at + 1);
            continue;
        }
        DWARF_Cursor read(at, unitEnd_);
        // An unreadable entry has no known length, so the rest of this list can't be found and is
        // given up.
        if (entry.gather(read) == 0) {
            finish(stack.back().resume);
            continue;
        }
        at = read.pos;
        // at is now right after the entry.
        Frame& top = stack.back();
        // The parent, qualifier and depth are copied out of the frame, because pushing the
        // children's frame may move the stack's storage and leave this reference dangling.
        IRDR_SymbolWithChildren* scope = top.parent;
        // With no scope the entry makes no symbol and its whole subtree is passed over.
        if (top.functionsOnly && entry.tag != DW_TAG_subprogram) scope = nullptr;
        const ByteString scopeQualifier = top.qualifier;
        const unsigned int depth = top.depth;
        const unsigned long long offset = offsetOf(entry);
        const DebugInfo* sibling = nullptr;
        if (entry.hasSibling) {
            // Accepts a sibling just when it lies behind the entry itself and not beyond the unit.
            // For an entry at offset 100 with length 12, 112 is accepted and 111 is not; a sibling
            // that led back could make the walk go round for ever. The unit's end itself passes,
            // and the bounds test above then ends the list.
            const unsigned long long s = entry.sibling & 0xFFFFFFFFull;
            if (s >= offset + entry.length && s <= static_cast<unsigned long long>(unitEnd_ - unitStart))
                sibling = unitStart + s;
        }
        // Right for an entry without children. If children follow, this is their first entry, and
        // the cursor is set again when their list ends or is stepped over.
        top.cursor = at;

        Frame children{};
        // The parent stays null unless a case below sets it, so by default the children are read
        // just to find where they end.
        children.cursor = entry.hasChildren ? at : nullptr;
        children.resume = sibling;
        children.depth = depth + 1;
        children.classIndex = -1;
        bool walk = false;  // the children are walked into children.parent

        if (scope != nullptr) {
            const unsigned int tag = entry.tag;
            if (isClassTag(tag) || tag == DW_TAG_enumeration_type) {
                entry.merge();
                const bool isEnum = tag == DW_TAG_enumeration_type;
                // Its enumerators are names of the scope, named or not.
                if (isEnum) buildEnumConstants(entry, *scope);
                // An enumeration without a name or type makes no tag, but its constants have
                // already joined the scope.
                if (!empty(entry.name) && (!isEnum || entry.hasType)) {
                    ByteString linkage, qualified, plain;
                    buildDemangledNames(entry, linkage, qualified, plain, text(scopeQualifier));
                    children.makesTag = true;
                    children.tagScope = scope;
                    children.tagName = plain;
                    children.tagQualified = qualified;
                    children.tagType = entry.entryType();
                    children.tagOffset = offset;
                    children.tagSibling = sibling;
                    if (!isEnum) {
                        children.classIndex = static_cast<int>(classes_.size());
                        // Finds the enclosing class by climbing from the class recorded last. With
                        // A open from 100, B closed at 120 to 150 and a new class at 160, the
                        // climb starts at B, which ends too early, and stops at A.
                        int around = children.classIndex - 1;
                        while (around >= 0 && !(classes_[around].offset <= offset && offset < classes_[around].end))
                            around = classes_[around].parent;
                        // Added when the entry is met and not when its list ends: innermostClass
                        // searches by rising offset, and nested classes end before the class
                        // around them. The null tag and the open end are filled in by finish.
                        classes_.push_back(ClassInfo{offset, kNoEnd, qualified, children.tagType, nullptr, around});
                        // Members, nested types and member functions join the
                        // tag's own scope.
                        children.parent = scope;
                        // The class's own name is left out of the qualifier; buildSubprogram takes
                        // it from the class record for member functions.
                        children.qualifier = scopeQualifier;
                    }
                    if (!entry.hasChildren) {
                        // No list to end: the tag is made at once.
                        children.cursor = at;
                        walk = true;
                        // Pushed and finished at once, so that the making of tags stays in one
                        // place. The finish also sets the enclosing cursor to the next entry.
                        stack.push_back(std::move(children));
                        finish(at);
                        continue;
                    }
                    // An enumeration's children are walked with a null parent, since
                    // buildEnumConstants has already made its constants from the type record. The
                    // walk still has to reach the end of the list, where the tag is made.
                    walk = true;
                } else if (!isEnum && entry.hasChildren) {
                    children.parent = scope;
                    children.qualifier = scopeQualifier;
                    children.functionsOnly = true;
                    walk = true;
                }
            } else {
                IRDR_SymbolEntry* symbol = buildSymbol(entry, *scope, scopeQualifier);
                // An entry that made no symbol, or one that can't hold children, has its subtree
                // stepped over below.
                if (symbol != nullptr && entry.hasChildren && symbol->canHaveChildren()) {
                    IRDR_SymbolWithChildren* holder = static_cast<IRDR_SymbolWithChildren*>(symbol);
                    children.qualifier = nameBuilder_->buildQualifier(*holder, scopeQualifier);
                    const unsigned int kind = symbol->type();
                    if (kind == SE_PROCEDURE || kind == SE_ENTRY || kind == SE_MEMBER_FUNCTION ||
                        kind == SE_NAMESPACE_PROC) {
                        // The body block: the code after the prolog.
                        const SYMBOL_ENTRY& f = *symbol->symbol_entry();
                        // Uses the function's offset as its key too. A function at 0x1000 of size
                        // 0x80 with a prolog of 8 gets a block at 0x1008 of length 0x78. Without a
                        // range the three values are 0, and so are the block's.
                        IRDR_Symbol_Block* body = new (reader_) IRDR_Symbol_Block(static_cast<unsigned int>(offset));
                        SEblock& b = body->entry().body.block;
                        unsigned long long start, size, prolog;
                        if (kind == SE_MEMBER_FUNCTION) {
                            const SEmemberFunction& m = f.body.memberFunction;
                            b.section = m.section;
                            start = Unsigned_Bits(m.addressHigh, m.addressLow).value();
                            size = Unsigned_Bits(m.sizeHigh, m.sizeLow).value();
                            prolog = m.prologLength;
                        } else {
                            const SEprocedure& p = f.body.procedure;
                            b.section = p.section;
                            start = Unsigned_Bits(p.addressHigh, p.addressLow).value();
                            size = Unsigned_Bits(p.sizeHigh, p.sizeLow).value();
                            prolog = p.prologLength;
                        }
                        const Unsigned_Bits bodyStart(start + prolog);
                        const Unsigned_Bits bodySize(size - prolog);
                        b.addressLow = bodyStart.low();
                        b.addressHigh = bodyStart.high();
                        b.lengthLow = bodySize.low();
                        b.lengthHigh = bodySize.high();
                        // Passes on just this flag: a function without code has a body without a
                        // place, but the compiler-generated mark stays with the function.
                        body->entry().flags = f.flags & SYMBOL_ENTRY::kNoLocation;
                        holder->add_child(*body);
                        // Parameters and locals join the block and not the function. buildSymbol
                        // relies on this, because it takes a variable for a local one when its
                        // parent is a block.
                        children.parent = body;
                    } else {
                        children.parent = holder;
                    }
                    walk = true;
                }
            }
        }
        if (!entry.hasChildren) continue;
        // Not done when a frame is to be walked, because a tag is made at the end of its list.
        // Without a sibling the children must be read even if they make nothing, as there is no
        // other way to find their end.
        if (!walk && sibling != nullptr) {
            // Nothing to build below: step over the children.
            stack.back().cursor = sibling;
            continue;
        }
        // Traces once in a walk, so a badly nested unit doesn't flood the trace; the walk itself
        // goes on.
        if (!deepTraced && children.depth > static_cast<unsigned int>(DWARF_Entry::kTracedDepth)) {
            deepTraced = true;
            traceError(__PRETTY_FUNCTION__, __LINE__, "DWARF child node depth = %d at offset 0x%lx in object %s in module %s",
                       static_cast<int>(children.depth), static_cast<unsigned long>(offset), reader_.unitNameText(),
                       reader_.moduleNameText());
        }
        // The enclosing list goes on after the null entry that closes this
        // one, so the children are walked once.
        stack.push_back(std::move(children));
    }
    *cursor = after;
}

// Picks the builder by tag and adds the result to the parent. A null result tells the walk that
// there is nothing to build below, which is also what happens for a tag not listed here.
IRDR_SymbolEntry* DWARF_OMRsymtree::buildSymbol(DWARF_Entry& entry, IRDR_SymbolWithChildren& parent,
                                                const ByteString& qualifier) {
    IRDR_SymbolEntry* symbol = nullptr;
    switch (entry.tag) {
        case DW_TAG_formal_parameter:
        case DW_TAG_variable:
            // The last argument says whether the variable is a function's own: its parent is then
            // the body block or a nested one.
            symbol = buildVariableSymbol(entry, qualifier,
                                         parent.symbol_entry() != nullptr && parent.symbol_entry()->kind == SE_BLOCK);
            break;
        case DW_TAG_lexical_block:
            symbol = build_SN_Block(entry);
            break;
        case DW_TAG_typedef:
            symbol = build_SN_Typedef(entry, qualifier);
            break;
        case DW_TAG_inlined_subroutine:
        case DW_TAG_subprogram:
            symbol = buildSubprogram(entry, qualifier);
            // A function without code joins a chain of its own and not the tree. It is still
            // returned, so that the walk builds its children under it.
            if (symbol != nullptr && (symbol->symbol_entry()->flags & SYMBOL_ENTRY::kNoLocation) != 0) {
                if (unplaced_ == nullptr)
                    unplaced_ = symbol;
                else
                    unplaced_->add_sibling(*symbol);
                return symbol;
            }
            break;
        default:
            return nullptr;
    }
    if (symbol != nullptr) parent.add_child(*symbol);
    return symbol;
}

// Takes the constants from the enumeration's type record and not from the child entries. If the
// type table has no enumeration record for this entry, nothing is added.
void DWARF_OMRsymtree::buildEnumConstants(DWARF_Entry& entry, IRDR_SymbolWithChildren& scope) {
    const _TYPE_INDEX type = entry.entryType();
    const RDR_Debug_Type* debugType = type.table != nullptr ? type.table->get_type(type.code) : nullptr;
    const TYPE_ENTRY* record = debugType != nullptr ? debugType->type_entry() : nullptr;
    if (record == nullptr || record->NodeType != TE_ENUM) return;
    // The constants follow a stand-in first node, then join the scope.
    MotherOfAllSymbols anchor;
    IRDR_SymbolEntry* last = &anchor;
    reader_.buildEnumConstants(record->enumType, type, last);
    // An enumeration without constants leaves the first node without a sibling.
    if (anchor.nextSibling() != nullptr) scope.add_child(*anchor.nextSibling());
}

// Without a usable range the block is still made and marked as having no location, so that the
// variables inside it keep a parent.
IRDR_SymbolEntry* DWARF_OMRsymtree::build_SN_Block(DWARF_Entry& entry) {
    entry.merge();
    const unsigned long long offset = offsetOf(entry);
    IRDR_Symbol_Block* block = new (reader_) IRDR_Symbol_Block(static_cast<unsigned int>(offset));
    SEblock& b = block->entry().body.block;
    const RDR_Section* section = nullptr;
    Unsigned_Bits at;
    if (entry.hasLowPc && entry.hasHighPc &&
        reader_.__convert_virtual_address(section, at, Unsigned_Bits(entry.lowPc)) == 0 && section != nullptr) {
        // The address is stored as an offset within the section, as the conversion yields it,
        // while the length is the difference of two absolute addresses: 0x1000 to 0x1040 gives
        // 0x40.
        b.section = section->id;
        b.addressLow = at.low();
        b.lengthLow = static_cast<unsigned int>(entry.highPc - entry.lowPc);
    } else {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Addresses invalid/missing for DIE at offset %llu", offset);
        block->entry().flags |= SYMBOL_ENTRY::kNoLocation;
    }
    block->entry().flags |= artificialFlag(entry);
    return block;
}

IRDR_SymbolEntry* DWARF_OMRsymtree::build_SN_Typedef(DWARF_Entry& entry, const ByteString&) {
    entry.merge();
    // A typedef of void has no DW_AT_type and so makes no symbol.
    if (!entry.hasType || empty(entry.name)) return nullptr;
    IRDR_Symbol_Typedef* symbol = new (reader_) IRDR_Symbol_Typedef(static_cast<unsigned int>(offsetOf(entry)));
    symbol->entry().body.typeDefinition.type = entry.typeIndex();
    symbol->setName(reader_, entry.name);
    symbol->entry().flags |= artificialFlag(entry);
    return symbol;
}

// Estimates where a function's body starts from the line rows: the first row after the entry is
// taken as the end of the prolog. With a function at 0x100 and rows at 0x100 and 0x10C the result
// is 12. A result of 0 means that no prolog was found, and the whole function then counts as body.
unsigned long long DWARF_OMRsymtree::prologLength(const RDR_Section& section, unsigned long long offset,
                                                  unsigned long long size) {
    const unsigned long long end = offset + size;
    // Holds for an empty function and for a size that wraps past the largest offset.
    if (end <= offset) return 0;
    const HSL_Disassembler& disassembler = HSL_Disassembler::instance();
    const unsigned long long step = disassembler.maximum_instruction_length();
    // The first row inside the code at an instruction boundary (the end of
    // a sequence lies on its last byte).
    auto it = std::upper_bound(rows_.begin(), rows_.end(), std::make_pair(section.id, offset));
    // With 4-byte instructions and a function from 0x100 to 0x160, a row at 0x15F is 0x5F bytes
    // in, no multiple of 4, and is passed over. The test for a step of 0 comes first to avoid a
    // division by zero.
    while (it != rows_.end() && it->first == section.id && it->second < end &&
           (step == 0 || (it->second - offset) % step != 0))
        ++it;
    if (it == rows_.end() || it->first != section.id || it->second >= end) return 0;
    const unsigned long long prolog = it->second - offset;
    // A row this far in is not believed to end a prolog.
    if (prolog > kMaxPrologLength) return 0;
    // A row behind a branch may belong to code that the entry doesn't run straight into, so the
    // way there is checked too.
    return reachedFromEntry(section, offset, prolog) ? prolog : 0;
}

// Disassembles the bytes from the function's entry up to the supposed end of the prolog and tells
// whether control runs through to that point. Code that can't be read gives false, and the caller
// then assumes no prolog.
bool DWARF_OMRsymtree::reachedFromEntry(const RDR_Section& section, unsigned long long offset,
                                        unsigned long long length) {
    // The bytes of the section used last are kept, as functions read one after another often share
    // one. A section that wasn't found is looked up again on the next call.
    if (codeSectionId_ != section.id || codeSection_ == nullptr) {
        codeSection_ = reader_.moduleReader().getDebugSection(section.name.text());
        codeSectionId_ = section.id;
        codeSize_ = 0;
        // The section's use is never given back: the bytes go with the module.
        codeBytes_ = codeSection_ != nullptr ? codeSection_->get_section_buffer(codeSize_) : nullptr;
        if (codeBytes_ == nullptr) codeSize_ = 0;
    }
    // Compares the length with what is left behind the offset, because offset plus length could
    // overflow.
    if (codeBytes_ == nullptr || offset > codeSize_ || length > codeSize_ - offset) return false;
    const char* bytes = reinterpret_cast<const char*>(codeBytes_ + offset);
    // Branch targets are virtual addresses, so the limits are turned into such addresses as well.
    const unsigned long long start = section.virtualAddress.value() + offset;
    const unsigned long long stop = start + length;
    List<HSL_Instruction*> code;
    HSL_Disassembler::instance().disassemble(code, Byte_String(const_cast<char*>(bytes), static_cast<unsigned>(length), 1),
                                             Unsigned_Bits(start), 0, 0, HSL_Disassembler::Mode(),
                                             HSL_Disassembler::Optimization(), nullptr,
                                             reader_.__is_64_bit() ? 8 : 4);
    // A branch or call that may leave the way to stop; one whose only
    // target lies ahead on it (the call to the next instruction that reads
    // the program counter) does not.
    bool reached = true;
    // Goes through the whole list even once the answer is false, because each instruction has to
    // be deleted here.
    for (HSL_Instruction* instruction : code) {
        if (reached && (instruction->is_branch() || instruction->is_call())) {
            const Unsigned_Bits* target = instruction->transfer_location();
            const unsigned long long at = instruction->address().value();
            // Take code from 0x1000 to a stop at 0x1010. A branch at 0x1004 to 0x100C, or to
            // 0x1010 itself, stays on the way; one to 0x1020 or back to 0x1000 leaves it. An
            // instruction without a known target counts as leaving. A call must also go to the
            // very next instruction, so one at 0x1004 passes with the target 0x1008 but not with
            // 0x100C.
            const bool ahead = target != nullptr && target->value() > at && target->value() <= stop;
            reached = ahead && (!instruction->is_call() || target->value() == at + instruction->size());
        }
        delete instruction;
    }
    return reached;
}

// Returns the index of the innermost recorded class whose range holds x, or -1. The limit caps
// where the search starts, not the test itself. With A at 100 to 200, B inside it at 120 to 150
// and x at 160, the search lands on B, the last to start before 160, and climbs by the parent
// index to A. It needs classes_ sorted by offset.
int DWARF_OMRsymtree::innermostClass(unsigned long long x, unsigned long long limit) const {
    const unsigned long long start = x < limit ? x : limit;
    auto after = std::upper_bound(classes_.begin(), classes_.end(), start,
                                  [](unsigned long long v, const ClassInfo& c) { return v < c.offset; });
    int i = static_cast<int>(after - classes_.begin()) - 1;
    while (i >= 0 && !(x >= classes_[i].offset && x < classes_[i].end)) i = classes_[i].parent;
    return i;
}

// Looks at where the function's entry lies and at where the entries it refers to lie. A definition
// outside its class at offset 500 that refers to a declaration at 130 is thus given the class
// around 130. If the places disagree, the class recorded last wins; -1 means none was found.
int DWARF_OMRsymtree::findClass(const DWARF_Entry& function) const {
    const unsigned long long own = offsetOf(function);
    int match = innermostClass(own, own);
    // A reference that doesn't fit in 32 bits is not looked up.
    if (function.hasDeclarationRef && function.declarationRef < 0x100000000ull)
        match = std::max(match, innermostClass(function.declarationRef, own));
    if (function.hasAbstractOrigin && function.abstractOrigin < 0x100000000ull)
        match = std::max(match, innermostClass(function.abstractOrigin, own));
    return match;
}

// Makes a member function if a class is found for the entry, and a plain procedure otherwise. Null
// means that the entry stands for no function of its own. The result may have no location, and the
// caller must check the flag for that.
IRDR_SymbolEntry* DWARF_OMRsymtree::buildSubprogram(DWARF_Entry& entry, const ByteString& qualifier) {
    entry.merge();
    const unsigned long long offset = offsetOf(entry);
    const DWARF_DIEdata& d = entry;
    const RDR_Section* section = nullptr;
    Unsigned_Bits at;
    unsigned long long size = 0;
    unsigned long long prolog = 0;
    bool ranged = false;
    if (d.hasLowPc && d.hasHighPc && reader_.__convert_virtual_address(section, at, Unsigned_Bits(d.lowPc)) == 0 &&
        section != nullptr) {
        size = d.highPc - d.lowPc;
        // An empty or reversed range counts as no code at all.
        ranged = d.highPc > d.lowPc;
        if (ranged) prolog = prologLength(*section, at.value(), size);
    }
    if (!ranged) {
        // A bare declaration makes no symbol; its definition refers back to it and does.
        if (d.declaration) return nullptr;
        // An abstract inline entry describes a function without giving it code; its copies with
        // code are separate entries that refer to it.
        if (d.hasInline && d.inlineCode >= 1 && d.inlineCode <= 3) return nullptr;
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Addresses invalid/missing for DIE at offset %llu", offset);
        // The size may hold a wrapped difference if the high address lies below the low one, so it
        // is cleared before it is split and stored.
        size = 0;
        prolog = 0;
    }
    const Unsigned_Bits length(size);
    const int owner = findClass(entry);
    ByteString linkage, qualified, plain;
    IRDR_FunctionSymbol* function;
    SYMBOL_ENTRY* record;
    if (owner < 0) {
        IRDR_Symbol_Procedure* p = new (reader_) IRDR_Symbol_Procedure(reader_, static_cast<unsigned int>(offset));
        record = &p->entry();
        SEprocedure& b = record->body.procedure;
        if (ranged) {
            b.section = section->id;
            b.addressLow = at.low();
            b.addressHigh = at.high();
            b.sizeLow = length.low();
            b.sizeHigh = length.high();
            b.prologLength = static_cast<unsigned short>(prolog);
            // Prolog and body add up to the size: 0x80 bytes with a prolog of 12 leave a body of
            // 0x74.
            b.bodyLength = static_cast<unsigned int>(size - prolog);
        }
        if (d.hasType) b.type = entry.typeIndex();
        buildDemangledNames(entry, linkage, qualified, plain, text(qualifier));
        b.demangledName = IRDR_Allocator::makeString(reader_, qualified);
        b.linkageName = IRDR_Allocator::makeString(reader_, linkage);
        function = p;
    } else {
        IRDR_Symbol_MemberFunction* m =
            new (reader_) IRDR_Symbol_MemberFunction(reader_, static_cast<unsigned int>(offset));
        record = &m->entry();
        SEmemberFunction& b = record->body.memberFunction;
        if (ranged) {
            b.section = section->id;
            b.addressLow = at.low();
            b.addressHigh = at.high();
            b.sizeLow = length.low();
            b.sizeHigh = length.high();
            b.prologLength = static_cast<unsigned short>(prolog);
            b.bodyLength = static_cast<unsigned int>(size - prolog);
        }
        // The offset of the declaration identifies the function from here on: memberFunctionOfType
        // searches by it, and placeMemberFunctions finds the class and reads the entry again
        // through it. A direct declaration reference goes before an abstract origin, and a
        // function defined inside its class uses its own offset.
        unsigned long long declaration = offset;
        if (d.hasDeclarationRef)
            declaration = d.declarationRef;
        else if (d.hasAbstractOrigin)
            declaration = d.abstractOrigin;
        b.type = _TYPE_INDEX(entry.entryType().table, static_cast<unsigned int>(declaration));
        // The class's full name is the scope here, since the walk's qualifier names just what lies
        // around the class.
        buildDemangledNames(entry, linkage, qualified, plain, text(classes_[owner].qualified));
        b.demangledName = IRDR_Allocator::makeString(reader_, qualified);
        b.linkageName = IRDR_Allocator::makeString(reader_, linkage);
        function = m;
    }
    function->setName(reader_, plain);
    // buildSymbol reads this flag to keep the function out of the tree.
    record->flags = static_cast<unsigned short>((ranged ? 0 : SYMBOL_ENTRY::kNoLocation) | artificialFlag(entry));
    const DWARF_OMRLocation frameBase(d.frameBase.length, d.frameBase.data);
    // A missing or empty frame base expression is passed as null, which selects the default
    // register.
    function->setFrameBase(getFrameBaseReg(frameBase.length() != 0 && frameBase.data() != nullptr ? &frameBase : nullptr));
    // Only functions with code enter the chain and the map. Each goes in front of the ones before
    // it, and a later function with the same declaration offset replaces the earlier one in the
    // map.
    if (ranged) {
        if (firstFunction_ != nullptr) function->setNextFunction(*firstFunction_);
        firstFunction_ = function;
        if (owner >= 0) memberFunctions_[record->body.memberFunction.type.code] = function;
    }
    return function;
}

// Tries the kinds of location in turn: a location list, no location at all, a frame slot or
// register, then a fixed address. What matches none of them still makes a symbol, marked as having
// no location, so the name and type stay visible.
IRDR_SymbolEntry* DWARF_OMRsymtree::buildVariableSymbol(DWARF_Entry& entry, const ByteString& qualifier, bool local) {
    entry.merge();
    const DWARF_DIEdata& d = entry;
    // A parameter without a name, for example, makes no symbol.
    if (!d.hasType || empty(d.name)) return nullptr;
    const unsigned long long offset = offsetOf(entry);
    const unsigned int key = static_cast<unsigned int>(offset);
    const bool isVariable = d.tag == DW_TAG_variable;
    // A parameter, or a variable of a function's own (no declaration of an
    // outside one), keeps its scope and type whatever its location.
    const bool own = !isVariable || (local && !(d.declaration && d.external));
    DWARF_Block block = d.location;
    // A list is looked at just when there is no plain expression. If its entries agree on one
    // expression, the variable goes on below as if that had been given directly.
    if (block.data == nullptr && d.hasLocationList && !listLocation(d.locationList, block)) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__,
                 "Location list at 0x%llx of symbol %s in DIE at offset %llu in cu %s has no one location; no location",
                 d.locationList, d.name, offset, reader_.unitNameText());
        IRDR_SymbolEntry* symbol = noLocationAuto(entry, key);
        // Its place at a given address comes from the list (entryAt).
        locationLists_[symbol->symbol_entry()] = d.locationList;
        return symbol;
    }
    if (block.data == nullptr) {
        // A variable that isn't the function's own and has no location stands for data defined
        // elsewhere. It goes by its linkage name if it has one, since that is the name a
        // definition is linked by.
        if (!own) {
            IRDR_Symbol_ExternalDataSymbol* symbol = new (reader_)
                IRDR_Symbol_ExternalDataSymbol(key, reader_.compiled_unit().executable_module_reader());
            symbol->setName(reader_, d.linkageName != nullptr ? d.linkageName : d.name);
            symbol->entry().flags |= artificialFlag(entry);
            return symbol;
        }
        if (!isVariable && !d.declaration)
            traceRDR(__PRETTY_FUNCTION__, __LINE__,
                     "No location expression for formal parameter symbol %s in DIE at offset %llu in cu %s", d.name,
                     offset, reader_.unitNameText());
        return noLocationAuto(entry, key);
    }
    const DWARF_OMRLocation location(block.length, block.data);
    // Frame and register places come before the address test, as they need no section.
    if (IRDR_SymbolEntry* symbol = locatedSymbol(location, entry.typeIndex(), d.name, key, artificialFlag(entry)))
        return symbol;
    Unsigned_Bits address;
    const RDR_Section* section = nullptr;
    Unsigned_Bits at;
    // Kept apart from the section lookup, because an expression that is an address but lies in no
    // section is treated differently below.
    const bool isAddress = location.convertToAddress(address, reader_) == 0;
    if (isAddress && reader_.__convert_virtual_address(section, at, address) == 0 && section != nullptr) {
        IRDR_SymbolEntry* symbol;
        SYMBOL_ENTRY* record;
        if (d.external) {
            IRDR_Symbol_Public* p = new (reader_) IRDR_Symbol_Public(key);
            symbol = p;
            record = &p->entry();
        } else {
            IRDR_Symbol_Static* s = new (reader_) IRDR_Symbol_Static(key);
            symbol = s;
            record = &s->entry();
        }
        ByteString linkage, qualified, plain;
        // Passing no qualifier for an external variable makes buildDemangledNames take its names
        // from the linkage name and not from the scope.
        buildDemangledNames(entry, linkage, qualified, plain, d.external ? nullptr : text(qualifier));
        SEstatic& b = record->body.staticVariable;
        b.section = section->id;
        b.addressLow = at.low();
        b.addressHigh = at.high();
        b.type = entry.typeIndex();
        // Must come before the linkage name is set below, which shares the string that setName
        // stores in the record.
        symbol->setName(reader_, linkage);
        b.demangledName = IRDR_Allocator::makeString(reader_, qualified);
        b.linkageName = record->name;
        record->flags |= artificialFlag(entry);
        return symbol;
    }
    if (isAddress)
        traceRDR(__PRETTY_FUNCTION__, __LINE__,
                 "Cannot get section and offset for symbol %s in DIE at offset %llu in cu %s", d.name, offset,
                 reader_.unitNameText());
    else
        traceRDR(__PRETTY_FUNCTION__, __LINE__,
                 "Invalid or unimplemented location expression for symbol %s in DIE at offset %lluin cu %s", d.name,
                 offset, reader_.unitNameText());
    // A function's own variable stays a local one if its expression can't be understood. One with
    // a fixed address outside the known sections is no stack variable and goes on to be a static
    // or public symbol.
    if (own && !isAddress) return noLocationAuto(entry, key);
    IRDR_SymbolEntry* symbol;
    SYMBOL_ENTRY* record;
    if (d.external) {
        IRDR_Symbol_Public* p = new (reader_) IRDR_Symbol_Public(key);
        symbol = p;
        record = &p->entry();
    } else {
        IRDR_Symbol_Static* s = new (reader_) IRDR_Symbol_Static(key);
        symbol = s;
        record = &s->entry();
    }
    ByteString linkage, qualified, plain;
    buildDemangledNames(entry, linkage, qualified, plain, text(qualifier));
    record->body.staticVariable.type = entry.typeIndex();
    // Goes by the plain name, unlike a variable with an address, which goes by its linkage name.
    symbol->setName(reader_, plain);
    record->body.staticVariable.demangledName = IRDR_Allocator::makeString(reader_, qualified);
    record->body.staticVariable.linkageName = record->name;
    record->flags |= SYMBOL_ENTRY::kNoLocation | artificialFlag(entry);
    return symbol;
}

// Keeps the name and type of a variable that can't be placed. The flag must be set, because the
// untouched frame offset would otherwise look like a real one.
IRDR_SymbolEntry* DWARF_OMRsymtree::noLocationAuto(DWARF_Entry& entry, unsigned int key) {
    IRDR_Symbol_Auto* symbol = new (reader_) IRDR_Symbol_Auto(key);
    symbol->entry().body.autoVariable.type = entry.typeIndex();
    symbol->setName(reader_, entry.name);
    symbol->entry().flags |= SYMBOL_ENTRY::kNoLocation | artificialFlag(entry);
    return symbol;
}

// Covers the places that depend on the running frame: a slot, a register, or an object that a slot
// points to. Null means the expression is none of these, and the caller decides what to do. It
// serves both the walk and entryAt.
IRDR_SymbolEntry* DWARF_OMRsymtree::locatedSymbol(const DWARF_OMRLocation& location, const _TYPE_INDEX& type,
                                                  const char* name, unsigned int key, unsigned short flags) {
    long long frameOffset = 0;
    if (location.convertToBaseRegOffset(frameOffset) == 0) {
        IRDR_Symbol_Auto* symbol = new (reader_) IRDR_Symbol_Auto(key);
        SEauto& b = symbol->entry().body.autoVariable;
        b.frameOffsetLow = static_cast<int>(frameOffset);
        // The offset is made unsigned before the shift, so the upper half moves down as plain
        // bits: -16 is stored as a low part of -16 and a high part of 0xFFFFFFFF.
        b.frameOffsetHigh = static_cast<unsigned int>(static_cast<unsigned long long>(frameOffset) >> 32);
        b.type = type;
        symbol->setName(reader_, name);
        symbol->entry().flags |= flags;
        return symbol;
    }
    if (const HSL_Register* reg = location.convertToRegister()) {
        IRDR_Symbol_Register* symbol = new (reader_) IRDR_Symbol_Register(key);
        SEregister& b = symbol->entry().body.registerVariable;
        b.type = type;
        b.registerName = IRDR_Allocator::makeString(reader_, reg->name().convert(EncodedString::kUTF8));
        symbol->setName(reader_, name);
        symbol->entry().flags |= flags;
        return symbol;
    }
    if (location.convertToIndirectBaseRegOffset(frameOffset) == 0) {
        // The object lies where a frame slot points (a class passed by
        // value through a hidden reference): based on that slot.
        IRDR_Symbol_Auto* slot = new (reader_) IRDR_Symbol_Auto(key);
        SEauto& s = slot->entry().body.autoVariable;
        s.frameOffsetLow = static_cast<int>(frameOffset);
        s.frameOffsetHigh = static_cast<unsigned int>(static_cast<unsigned long long>(frameOffset) >> 32);
        slot->setName(reader_, name);
        IRDR_Symbol_Based* symbol = new (reader_) IRDR_Symbol_Based(key);
        SEbased& b = symbol->entry().body.based;
        b.type = type;
        // Points into the slot's own record, so the slot must live as long as the symbol.
        b.base = &slot->entry();
        symbol->setName(reader_, name);
        symbol->entry().flags |= flags;
        return symbol;
    }
    return nullptr;
}

// Fetches the section on first use. The flag is set before the lookup, so a module without the
// section isn't searched again for each variable.
bool DWARF_OMRsymtree::takeLocations() {
    if (!locationsTaken_) {
        locationsTaken_ = true;
        locations_ = reader_.moduleReader().getDebugSection(".debug_loc");
        unsigned int size = 0;
        locationsStart_ = locations_ != nullptr ? locations_->get_section_buffer(size) : nullptr;
        locationsEnd_ = locationsStart_ != nullptr ? locationsStart_ + size : nullptr;
    }
    return locationsStart_ != nullptr;
}

// Calls f with the absolute start and end, the expression and its length for each entry that
// covers code. The result is true when the list's closing pair was reached. On a list that is cut
// short f may already have run for the entries before the break, so a caller that needs the whole
// list must check the result.
template <class F>
bool DWARF_OMRsymtree::walkList(unsigned long long listOffset, F f) {
    if (!takeLocations() || listOffset >= static_cast<unsigned long long>(locationsEnd_ - locationsStart_))
        return false;
    const unsigned int width = reader_.__is_64_bit() ? 8 : 4;
    // A start with all bits set, in the width of an address, marks an entry that sets a new base.
    const unsigned long long baseSelection = width == 8 ? ~0ull : 0xFFFFFFFFull;
    unsigned long long base = reader_.lowPc();
    // Decided at the first entry: GCC writes code addresses instead of
    // offsets from the unit's base when the unit's code lies in several
    // sections and strict DWARF 2 gives it no way to say so (the unit's low
    // pc then is that of one section). Such an entry lies in no section with
    // the base added, but does without.
    bool decided = false;
    const DebugInfo* p = locationsStart_ + listOffset;
    for (;;) {
        // Tested against the bytes that are left, so a pair of addresses is never read past the
        // section's end.
        if (static_cast<unsigned long long>(locationsEnd_ - p) < 2ull * width) return false;
        const unsigned long long begin = target_bytes::readUnsigned(p, width);
        const unsigned long long end = target_bytes::readUnsigned(p + width, width);
        p += 2 * width;
        // A pair of zeros closes the list.
        if (begin == 0 && end == 0) return true;
        // Such an entry consists of the two addresses alone, without an expression to skip.
        if (begin == baseSelection) {
            base = end;
            continue;
        }
        if (locationsEnd_ - p < 2) return false;
        const unsigned int n = target_bytes::readU16(p);
        p += 2;
        if (static_cast<unsigned long long>(locationsEnd_ - p) < n) return false;
        // With a base of 0x1000, an entry from 0x10 covers code from 0x1010. If an entry starts at
        // 0x5010, and 0x6010 lies in no section but 0x5010 does, the addresses are taken as
        // absolute and the base becomes 0. Empty ranges prove nothing and don't decide.
        if (!decided && end > begin) {
            decided = true;
            if (base != 0 && !inSection(base + begin) && inSection(begin)) base = 0;
        }
        if (end > begin) f(base + begin, base + end, p, n);
        // Also skips the expression of an empty range, which f never sees.
        p += n;
    }
}

bool DWARF_OMRsymtree::inSection(unsigned long long address) {
    const RDR_Section* section = nullptr;
    Unsigned_Bits at;
    return reader_.__convert_virtual_address(section, at, Unsigned_Bits(address)) == 0 && section != nullptr;
}

// Finds a single expression for a whole list, so that the variable can be placed without knowing
// the program counter. Addresses that no entry covers are not taken into account. The block points
// into the section's buffer and not to a copy.
bool DWARF_OMRsymtree::listLocation(unsigned long long listOffset, DWARF_Block& block) {
    const DebugInfo* found = nullptr;
    unsigned int length = 0;
    bool same = true;
    // Every entry that covers code must hold the same expression.
    const bool read = walkList(listOffset, [&](unsigned long long, unsigned long long, const DebugInfo* p, unsigned n) {
        if (found == nullptr) {
            found = p;
            length = n;
        } else if (n != length || std::memcmp(found, p, n) != 0) {
            same = false;
        }
    });
    // A list that breaks off, covers no code or has an empty expression gives no location.
    if (!read || !same || found == nullptr || length == 0) return false;
    block.length = length;
    block.data = found;
    return true;
}

// Gives the record that is valid at one program counter. The record's address is the key, so the
// caller must pass the one from the tree and not a copy. A variable without a list, or one with no
// usable place at pc, gets its own record back.
const SYMBOL_ENTRY* DWARF_OMRsymtree::entryAt(const SYMBOL_ENTRY& entry, unsigned long long pc) {
    const auto list = locationLists_.find(&entry);
    if (list == locationLists_.end()) return &entry;
    const DebugInfo* expression = nullptr;
    unsigned int length = 0;
    walkList(list->second, [&](unsigned long long begin, unsigned long long end, const DebugInfo* p, unsigned n) {
        // The end is exclusive, and the first entry that covers pc wins.
        if (expression == nullptr && begin <= pc && pc < end) {
            expression = p;
            length = n;
        }
    });
    if (expression == nullptr || length == 0) return &entry;
    // Results are kept for each variable and expression, so asking again gives the same record and
    // makes no new symbol, even for another pc with the same expression.
    const auto key = std::make_pair(&entry, expression);
    const auto made = listEntries_.find(key);
    if (made != listEntries_.end()) return made->second;
    const DWARF_OMRLocation location(length, expression);
    const _TYPE_INDEX* type = entry.typeField(false);
    // The mark for no location must not be carried over, as the new record has one.
    const unsigned short flags = entry.flags & SYMBOL_ENTRY::kCompilerGenerated;
    const IRDR_SymbolEntry* symbol = locatedSymbol(location, type != nullptr ? *type : _TYPE_INDEX(), entry.name, 0, flags);
    // An expression that can't be placed is remembered too, with the variable's own record as the
    // answer.
    const SYMBOL_ENTRY* result = symbol != nullptr ? symbol->symbol_entry() : &entry;
    listEntries_.emplace(key, result);
    return result;
}

// Adds to the vector without clearing it. Ranges with an empty expression are included, although
// entryAt finds no place for them.
void DWARF_OMRsymtree::listRanges(const SYMBOL_ENTRY& entry,
                                  std::vector<std::pair<unsigned long long, unsigned long long>>& out) {
    const auto list = locationLists_.find(&entry);
    if (list == locationLists_.end()) return;
    walkList(list->second, [&](unsigned long long begin, unsigned long long end, const DebugInfo*, unsigned) {
        out.emplace_back(begin, end);
    });
}

// Fills three names: the linkage name, the full name with its scope, and the plain one. The last
// two are either built from the scope and DW_AT_name or taken from the demangler. Returns 0 with
// all three empty if the entry has neither kind of name, otherwise 1.
int DWARF_OMRsymtree::buildDemangledNames(DWARF_Entry& entry, ByteString& linkage, ByteString& qualified,
                                          ByteString& plain, const char* qualifier) {
    const DWARF_DIEdata& d = entry;
    if (!d.hasName && !d.hasLinkageName) {
        linkage = qualified = plain = ByteString();
        return 0;
    }
    // Without a linkage name the plain name stands in for it.
    const char* linkageText = d.hasLinkageName ? d.linkageName : d.name;
    if (linkageText == nullptr) linkageText = "";
    linkage = ByteString(linkageText, static_cast<unsigned>(std::strlen(linkageText)));
    // Without a DW_AT_name there is nothing to build from, so this case goes on to the demangler.
    // So do a call without a qualifier and an artificial entry with a mangled name.
    if (!d.hasName) {
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "************ Debug Data %s at offset %llu", "Probable Error",
                 offsetOf(entry));
        traceRDR(__PRETTY_FUNCTION__, __LINE__, "Only the DW_AT_MIPS_linkage_name %s was provided", linkageText);
    } else if ((!d.artificial || std::strncmp(linkageText, "_Z", 2) != 0) && qualifier != nullptr) {
        // An artificial entry without a mangled name (a lambda's operator())
        // has nothing for the demangler.
        const char* name = d.name != nullptr ? d.name : "";
        plain = ByteString(name, static_cast<unsigned>(std::strlen(name)));
        const ByteString scope(qualifier, static_cast<unsigned>(std::strlen(qualifier)));
        // entryAt and other work after the build find the builder cleared, so it can't be relied
        // on here.
        const DWARF_OMRnameBuilder& builder =
            nameBuilder_ != nullptr ? *nameBuilder_ : DWARF_OMRnameBuilder::forLanguage(reader_.__language());
        // A function's name is built from its whole entry, other names from the text alone.
        if (d.tag == DW_TAG_entry_point || d.tag == DW_TAG_subprogram)
            qualified = builder.buildFunctionName(scope, entry);
        else
            qualified = builder.buildQualifiedName(scope, name);
        return 1;
    }
    reader_.demangle_name(linkageText, qualified, plain);
    return 1;
}

// Callers can rely on the default register whenever the entry has no frame base or has one that
// isn't a plain register.
const HSL_Register* DWARF_OMRsymtree::getFrameBaseReg(const DWARF_OMRLocation* frameBase) const {
    if (frameBase == nullptr) return defaultFrameBase_;
    const HSL_Register* reg = frameBase->convertToRegister();
    if (reg != nullptr) return reg;
    traceRDR(__PRETTY_FUNCTION__, __LINE__, "Non-register frame base expression in %s", reader_.unitNameText());
    return defaultFrameBase_;
}

// Completes the member functions once the class ranges are final; during the walk a class could
// still be open. For each one it sets the class's type and has the type table build the function's
// type. It follows the chain, so functions without code are not touched.
void DWARF_OMRsymtree::placeMemberFunctions() {
    for (RDR_Symbol* s = firstFunction_; s != nullptr; s = s->next_function_symbol()) {
        IRDR_SymbolEntry* node = static_cast<IRDR_SymbolEntry*>(s);
        if (node->type() != SE_MEMBER_FUNCTION) continue;
        SEmemberFunction& m = const_cast<SYMBOL_ENTRY*>(node->symbol_entry())->body.memberFunction;
        const unsigned long long declaration = m.type.code;
        // The offset serves as its own limit here, so the search isn't held back by where the
        // function itself was read.
        const int owner = innermostClass(declaration, declaration);
        if (owner >= 0) {
            const ClassInfo& c = classes_[static_cast<std::size_t>(owner)];
            m.classType = c.type;
            DWARF_Entry entry(reader_);
            // Reads the declaration and not the definition, which may be a different entry.
            const DebugInfo* at = reader_.entryAt(declaration);
            if (at != nullptr && entry.gatherAt(at) != 0)
                reader_.typeTable().build_TN_MemberFunction(entry, c.type.code);
        } else {
            traceRDR(__PRETTY_FUNCTION__, __LINE__, "************ Debug Data %s at offset %llu", "Possible Error",
                     declaration);
            traceRDR(__PRETTY_FUNCTION__, __LINE__, "Cannot locate class for member function");
        }
    }
}

// Collects names from the unit's outermost list without building the tree, so it takes the lock
// itself. Entries below that list are not visited. Returns how many were added, and leaves what
// the list already held.
unsigned int DWARF_OMRsymtree::addGlobalTags(List<GlobalType*>& tags) const {
    CUL_Section_Hold lock(reader_.getModuleMutex());
    const DebugInfo* cursor = reader_.firstEntry();
    const DebugInfo* const end = reader_.unitEnd();
    const DebugInfo* const unitStart = reader_.unitStart();
    unsigned int added = 0;
    DWARF_Entry entry(reader_);
    while (cursor != nullptr && cursor < end) {
        DWARF_Cursor at(cursor, end);
        if (entry.gather(at) == 0) break;
        const DebugInfo* next = entry.nextSibling();
        entry.merge();
        const DWARF_DIEdata& d = entry;
        const unsigned int offset = static_cast<unsigned int>(entry.start() - unitStart);
        // A class counts when it is defined here and has a name; a bare declaration doesn't.
        if (isClassTag(d.tag) && !d.declaration && !empty(d.name)) {
            tags.append(new GlobalType{ByteString(d.name, static_cast<unsigned>(std::strlen(d.name))), offset});
            ++added;
        } else if (d.tag == DW_TAG_variable && d.declaration && !empty(d.linkageName) && d.location.data != nullptr &&
                   d.hasType) {
            // Reached by a variable that is declared and yet has a location expression, a type and
            // a linkage name, under which it is listed.
            tags.append(
                new GlobalType{ByteString(d.linkageName, static_cast<unsigned>(std::strlen(d.linkageName))), offset});
            ++added;
        }
        // Goes on just if the next entry lies further ahead, so a sibling that points back ends
        // the loop and can't make it endless.
        cursor = next != nullptr && next > entry.start() && next <= end ? next : nullptr;
    }
    return added;
}
