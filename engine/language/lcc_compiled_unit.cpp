/*
 * Gives the engine's view of one compiled unit: its included files, scopes, functions and classes,
 * and the mapping between source lines and code addresses. File inclusions, scopes and classes are
 * read on first use and kept, guarded by flags or null pointers. An address is turned into a
 * section and offset, mapped by the reader to source places, and matched with a file inclusion;
 * the way back starts from an inclusion's reader record and a line. A source position may be
 * pinned to a function by a location, and then only addresses inside that function count. Pool
 * objects live as long as the unit, while positions, locations and ranges handed out are made with
 * new for the caller to delete.
 */
#include "engine/language/lcc_compiled_unit.h"

#include <algorithm>

#include "engine/language/lcc_class.h"
#include "engine/language/lcc_expanded_source_location.h"
#include "engine/language/lcc_expression_interface.h"
#include "engine/language/lcc_scope.h"
#include "engine/language/lcc_scope_contents.h"
#include "foundation/trace.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"
#include "symbols/rdr_object_module_reader.h"
#include "symbols/rdr_symbol.h"

namespace {

// Stands for a null section when a location or range is made.
constexpr unsigned kNoSection = 0xFFFFFFFFu;

unsigned sectionNumber(const RDR_Section* section) { return section != nullptr ? section->id : kNoSection; }

}  // namespace

// File inclusions.

CUL_File_Name& LCC_File_Inclusion::file_name(CUL_File_Name& out) const {
    if (name_ == nullptr || unit_ == nullptr) {
        out = CUL_File_Name();
        return out;
    }
    out = CUL_File_Name(EncodedString(name_, unit_->reader_unit().symbolNameEncoding()));
    return out;
}

// Needs both a reader and a record. An inclusion without a record, such as the one unit_inclusion
// makes, gives 0.
int LCC_File_Inclusion::has_line_info() const {
    const RDR_Object_Module_Reader* reader = unit_ != nullptr ? unit_->reader_unit().object_module_reader() : nullptr;
    if (reader == nullptr || record_ == nullptr) return 0;
    return reader->has_executable_lines(*record_);
}

int LCC_File_Inclusion::last_line() const {
    if (record_ == nullptr) return 0;
    const RDR_Object_Module_Reader* reader = unit_ != nullptr ? unit_->reader_unit().object_module_reader() : nullptr;
    return reader != nullptr ? static_cast<int>(reader->last_executable_line(*record_)) : 0;
}

// The unit.

LCC_Compiled_Unit::LCC_Compiled_Unit(const RDR_Module& module, const RDR_Compiled_Unit& unit)
    : classes_(nullptr),
      rootScope_(nullptr),
      readerUnit_(&unit),
      readerModule_(module.clone()),
      topLevelClasses_(nullptr),
      flags_(0),
      primaryFile_(nullptr, nullptr, nullptr, 0, nullptr),
      unitInclusion_(nullptr),
      pool_(4096, 4096, "LCC_Compiled_Unit") {}

// Only what lies outside the pool is released by hand: the unit inclusion, made with new, and the
// module clone, which is given back through its own destroy. The reader's unit is only pointed to
// and is left alone.
LCC_Compiled_Unit::~LCC_Compiled_Unit() {
    delete unitInclusion_;
    readerModule_->destroy();
}

RDR_Object_Module_Reader* LCC_Compiled_Unit::objectReader() const { return readerUnit_->object_module_reader(); }

int LCC_Compiled_Unit::language() const {
    const RDR_Object_Module_Reader* reader = objectReader();
    return reader != nullptr ? static_cast<int>(reader->language()) : 0;
}

// The reader test comes first because language() gives 0 without a reader, and that number should
// not be used to look up an evaluator.
LCC_Expression_Evaluator* LCC_Compiled_Unit::evaluator() const {
    if (objectReader() == nullptr) return nullptr;
    return LCC_Expression_Interface::instance()->expression_evaluator(language());
}

// Mode 1 reads the primary file alone, mode 2 all inclusions. The two can follow each other: a
// later mode 2 finds the primary file already in the list and adds only the files below it.
void LCC_Compiled_Unit::readInclusions(int mode) {
    const RDR_Object_Module_Reader* reader = objectReader();
    if (reader != nullptr) {
        const List<const RDR_File_Inclusion*>& all = reader->file_inclusions();
        if (primaryFile_.reader_record() == nullptr) {
            const RDR_File_Inclusion* root = reader->root_file_inclusion();
            if (root != nullptr) {
                // Room for every record at once: positions point into the list.
                fileInclusions_.extend(all.count() + 1);
                const char* name = root->_source_file != nullptr ? root->_source_file->_name.text() : nullptr;
                primaryFile_ = LCC_File_Inclusion(this, name, nullptr, 0, root);
                fileInclusions_.append(primaryFile_);
            }
        }
        // A count of exactly 1 means that only the primary file is listed, so the tree is not
        // added a second time.
        if (mode == 2 && primaryFile_.reader_record() != nullptr && fileInclusions_.count() == 1)
            addChildren(all, &fileInclusions_[0], 0);
    }
    // Set even when there is no reader or no root, so that a fruitless read is not repeated. Mode
    // 2 covers the primary file as well and sets both flags.
    flags_ |= mode == 1 ? kPrimaryFileRead : kPrimaryFileRead | kAllInclusionsRead;
}

void LCC_Compiled_Unit::addChildren(const List<const RDR_File_Inclusion*>& all, const LCC_File_Inclusion* parent,
                                    unsigned depth) {
    // A reader whose parent records form a loop must not make us recurse
    // for ever or move the records.
    if (depth > all.count()) return;
    // Scans all records for those included from the parent, then descends before going on, so the
    // list is in depth-first order: a file is followed by everything it includes, then by its next
    // sibling.
    for (const RDR_File_Inclusion* r : all) {
        if (r == nullptr || r->_included_from != parent->reader_record()) continue;
        // Appending beyond the reserved room could move the list and leave the parent pointers of
        // earlier entries dangling, so the walk stops here instead.
        if (fileInclusions_.count() == fileInclusions_.capacity()) {
            traceLCC(__PRETTY_FUNCTION__, __LINE__, "File inclusions of unit form a loop; rest ignored");
            return;
        }
        const char* name = r->_source_file != nullptr ? r->_source_file->_name.text() : nullptr;
        fileInclusions_.append(LCC_File_Inclusion(this, name, parent, 0, r));
        addChildren(all, &fileInclusions_[fileInclusions_.count() - 1], depth + 1);
    }
}

const List<LCC_File_Inclusion>& LCC_Compiled_Unit::file_inclusions() {
    if ((flags_ & kAllInclusionsRead) == 0) readInclusions(2);
    return fileInclusions_;
}

// Returns the copy kept outside the list, so the pointer does not depend on the list. Null means
// that the reader named no root file.
const LCC_File_Inclusion* LCC_Compiled_Unit::primary_file() {
    if ((flags_ & kPrimaryFileRead) == 0) readInclusions(1);
    return primaryFile_.reader_record() != nullptr ? &primaryFile_ : nullptr;
}

// An inclusion with neither name nor record, standing for the unit as a whole. Its null record
// makes the line queries below return nothing for it.
const LCC_File_Inclusion& LCC_Compiled_Unit::unit_inclusion() {
    if (unitInclusion_ == nullptr) unitInclusion_ = new LCC_File_Inclusion(this, nullptr, nullptr, 0, nullptr);
    return *unitInclusion_;
}

// Matches by the record's address, so the record must come from this unit's reader. It forces the
// full read first, as a list holding only the primary file would miss headers.
const LCC_File_Inclusion* LCC_Compiled_Unit::inclusionOf(const RDR_File_Inclusion* record) {
    if (fileInclusions_.count() == 0 || (flags_ & kAllInclusionsRead) == 0) file_inclusions();
    for (const LCC_File_Inclusion& inclusion : fileInclusions_)
        if (inclusion.reader_record() == record) return &inclusion;
    return nullptr;
}

LCC_Scope* LCC_Compiled_Unit::root_scope() {
    if ((flags_ & kRootScopeMade) == 0) {
        // Raised before the scope is made, so a call coming back here during construction gets
        // null and does not start a second root.
        flags_ |= kRootScopeMade;
        rootScope_ = new (&pool_) LCC_Scope(*readerModule_, *this);
    }
    return rootScope_;
}

// Walks the whole scope tree from the root, so functions at any depth are found, in tree order.
const List<LCC_Scope*>& LCC_Compiled_Unit::functions() {
    if (functionsFound_) return functionScopes_;
    functionsFound_ = true;
    for (LCC_Scope* scope = root_scope(); scope != nullptr; scope = scope->next_in_tree())
        if (LCC_Scope_Contents::isFunction(*scope)) functionScopes_.append(scope);
    return functionScopes_;
}

LCCI_Symbol* LCC_Compiled_Unit::find_scope_record(int number) {
    unsigned searched = 0;
    // Every scope in pre-order: reading a scope's children may add records.
    for (LCC_Scope* scope = root_scope(); scope != nullptr; scope = scope->next_in_tree()) {
        // Called for its effect: it makes the scope read its children, which can add to
        // scopeRecords_.
        scope->first_child();
        // The index carries on from the scope before, so each record is tested once although the
        // list grows during the walk.
        for (; searched < scopeRecords_.count(); ++searched) {
            LCCI_Symbol* record = scopeRecords_[searched];
            if (static_cast<int>(record->namespace_id()) == number) return record;
        }
    }
    return nullptr;
}

// Looks at the tag symbols of every scope, not just the root, so a class declared inside a
// function is listed too. Here top level means not nested in another class: the parent is null.
const List<LCC_Class*>& LCC_Compiled_Unit::top_level_classes() {
    if (topLevelClasses_ != nullptr) return *topLevelClasses_;
    topLevelClasses_ = new (&pool_) List<LCC_Class*>(8, &pool_);
    const RDR_Object_Module_Reader* reader = objectReader();
    const EncodedString::Encoding encoding = readerUnit_->symbolNameEncoding();
    for (LCC_Scope* scope = root_scope(); scope != nullptr; scope = scope->next_in_tree()) {
        for (LCCI_Symbol* symbol : scope->symbols()) {
            const SYMBOL_ENTRY* record = symbol->record();
            if (record->kind != SE_TAG) continue;
            const TYPE_ENTRY* type = LCC_Class::type_entry_of(record->body.tag.type);
            if (type == nullptr || type->NodeType != TE_CLASS) continue;
            // Skips classes the compiler named itself, the same test that nested_classes applies
            // to its members.
            if (reader != nullptr && reader->is_compiler_generated_name(EncodedString(type->classType.name, encoding)) != 0)
                continue;
            topLevelClasses_->append(new (&pool_) LCC_Class(*this, type->classType.name, type->classType.mangledName,
                                                            type->classType.itemList, record->body.tag.type,
                                                            nullptr));
        }
    }
    return *topLevelClasses_;
}

// The top-level classes come first, then the nested ones grouped by the top-level class they
// belong to. The sizes are summed beforehand, which also fills each class's cached list, so the
// second loop only copies.
const List<LCC_Class*>& LCC_Compiled_Unit::classes() {
    if (classes_ != nullptr) return *classes_;
    const List<LCC_Class*>& top = top_level_classes();
    unsigned capacity = top.count();
    for (LCC_Class* c : top) capacity += c->all_nested_classes().count();
    classes_ = new (&pool_) List<LCC_Class*>(capacity != 0 ? capacity : 1, &pool_);
    classes_->appendItems(top);
    for (LCC_Class* c : top) classes_->appendItems(c->all_nested_classes());
    return *classes_;
}

// Compares table and code, so the index must name the class record itself and not a typedef of it;
// LCC_Class_Members follows typedefs before it stores a base's index. The first match in the order
// of classes() is returned.
LCC_Class* LCC_Compiled_Unit::class_of_type(const _TYPE_INDEX& type) {
    for (LCC_Class* c : classes())
        if (c->type_index().table == type.table && c->type_index().code == type.code) return c;
    return nullptr;
}

// Finds the reader's section with the location's section number. Returns 1 and fills out, or
// returns 0 and leaves out untouched when there is no executable reader or no such section.
int LCC_Compiled_Unit::relative_location(RDR_Source_Relative_Location& out,
                                         const CUL_Relocatable_Location& location) const {
    const RDR_Executable_Module_Reader* reader = readerModule_->executable_module_reader();
    if (reader == nullptr) return 0;
    for (const RDR_Section* section : reader->sections()) {
        if (section != nullptr && section->id == location.section()) {
            out._section = section;
            out._offset = location.offset();
            return 1;
        }
    }
    return 0;
}

const RDR_Link_Symbol* LCC_Compiled_Unit::function_record_at(const CUL_Relocatable_Location& location) const {
    return readerUnit_->find_function_entry(location.section(), location.offset(), 0);
}

// The function covers its start but not its end: with offset 0x100 and size 0x20, 0x11F is inside
// and 0x120 is not. The lower bound is tested first so that the subtraction cannot go below zero.
// A null function contains nothing, so a pinned position whose function is not found yields no
// addresses.
bool LCC_Compiled_Unit::inFunction(const RDR_Link_Symbol* function, const RDR_Section* section,
                                   const Unsigned_Bits& offset) const {
    return function != nullptr && section == function->section && function->offset <= offset &&
           offset - function->offset < function->size;
}

// True just for the last byte of a code range: with offset 0x100 and size 0x40, that is 0x13F. The
// line queries pass over an entry there, or join it to the row before.
bool LCC_Compiled_Unit::isSequenceEnd(const RDR_Section* section, const Unsigned_Bits& offset) const {
    const RDR_Subsection* codeRange = readerUnit_->find_subsection(section, offset);
    return codeRange != nullptr && offset + 1 == codeRange->offset + codeRange->size;
}

const RDR_Link_Symbol* LCC_Compiled_Unit::pinnedFunction(const LCC_Expanded_Source_Location& position) const {
    return position.location() != nullptr ? function_record_at(*position.location()) : nullptr;
}

// Keeps one line array for each inclusion, so the reader's rows are fetched once. Null means no
// reader or no record; a file without rows gets an entry with count 0. The result points into
// fileLines_, which a later call may extend, so use it before asking for another file.
const LCC_Compiled_Unit::FileLines* LCC_Compiled_Unit::linesOf(const LCC_File_Inclusion& inclusion) const {
    const RDR_Object_Module_Reader* reader = objectReader();
    const RDR_File_Inclusion* record = inclusion.reader_record();
    if (reader == nullptr || record == nullptr) return nullptr;
    for (const FileLines& known : fileLines_)
        if (known.record == record) return &known;
    List<const RDR_Source_Line*> rows;
    reader->line_number_info(rows, *record);
    // Room for every row, and for one more so that the request is never for zero bytes.
    FileLines made{record, static_cast<int*>(pool_.get(sizeof(int) * (rows.count() + 1))), 0, true};
    for (const RDR_Source_Line* row : rows) {
        if (row == nullptr) continue;
        const int line = static_cast<int>(row->_file_location._line_number);
        // Drops only repeats that follow directly. Rows 10, 10, 12, 11 are kept as 10, 12, 11, and
        // the step from 12 to 11 clears ascending.
        if (made.count != 0 && line == made.lines[made.count - 1]) continue;
        if (made.count != 0 && line < made.lines[made.count - 1]) made.ascending = false;
        made.lines[made.count++] = line;
    }
    fileLines_.append(made);
    return &fileLines_[fileLines_.count() - 1];
}

void LCC_Compiled_Unit::lines_of_file(List<int>& out, const LCC_File_Inclusion& inclusion) const {
    const FileLines* lines = linesOf(inclusion);
    if (lines != nullptr) out.appendItems(lines->lines, lines->count);
}

bool LCC_Compiled_Unit::first_line_from(const LCC_File_Inclusion& inclusion, int line, int& out) const {
    const FileLines* lines = linesOf(inclusion);
    if (lines == nullptr) return false;
    const int* begin = lines->lines;
    const int* end = begin + lines->count;
    // In ascending lines the first not below line is the lower bound.
    const int* at = lines->ascending ? std::lower_bound(begin, end, line)
                                     : std::find_if(begin, end, [line](int l) { return l >= line; });
    if (at == end) return false;
    out = *at;
    return true;
}

// Returns the first source place that belongs to a known inclusion, as a new object the caller
// must delete, or null. Unlike lines_at, it does not pin an ambiguous position to a function.
LCC_Expanded_Source_Location* LCC_Compiled_Unit::line_at(const CUL_Relocatable_Location& location) {
    const RDR_Object_Module_Reader* reader = objectReader();
    RDR_Source_Relative_Location at{};
    if (reader == nullptr || relative_location(at, location) == 0) return nullptr;
    List<const RDR_Source_File_Location*> places;
    reader->map_relative_loc_to_source_loc(places, at);
    for (const RDR_Source_File_Location* place : places) {
        if (place == nullptr) continue;
        const LCC_File_Inclusion* inclusion = inclusionOf(place->_file_inclusion);
        if (inclusion != nullptr)
            return new LCC_Expanded_Source_Location(*this, *inclusion, static_cast<int>(place->_line_number), nullptr);
    }
    return nullptr;
}

void LCC_Compiled_Unit::lines_at(List<LCC_Expanded_Source_Location*>& out, const CUL_Relocatable_Location& location) {
    const RDR_Object_Module_Reader* reader = objectReader();
    RDR_Source_Relative_Location at{};
    if (reader == nullptr || relative_location(at, location) == 0) return;
    List<const RDR_Source_File_Location*> places;
    reader->map_relative_loc_to_source_loc(places, at);
    for (const RDR_Source_File_Location* place : places) {
        if (place == nullptr) continue;
        const LCC_File_Inclusion* inclusion = inclusionOf(place->_file_inclusion);
        if (inclusion == nullptr) continue;
        const int line = static_cast<int>(place->_line_number);
        LCC_Expanded_Source_Location* position = new LCC_Expanded_Source_Location(*this, *inclusion, line, nullptr);
        // An ambiguous line can stand for code in several functions. The address is known here, so
        // the start of the function around it is attached, and later queries on the position stay
        // within that function. Without a function record the position is left unpinned.
        if (position->is_ambiguous() != 0) {
            const RDR_Link_Symbol* function = function_record_at(location);
            if (function != nullptr) {
                // The module's own name: it lives as long as the unit.
                const CUL_Relocatable_Location start(readerModule_->name(), sectionNumber(function->section),
                                                     function->offset);
                position->set(line, &start);
            }
        }
        out.append(position);
    }
}

// Appends a new location for every entry point of the line that passes the filters; the caller
// deletes them. Nothing is appended without a reader or a record.
void LCC_Compiled_Unit::locations_for_line(List<CUL_Relocatable_Location*>& out,
                                           LCC_Expanded_Source_Location& position, int skip_prolog) {
    const RDR_Object_Module_Reader* reader = objectReader();
    if (reader == nullptr) return;
    const RDR_Source_File_Location place{position.inclusion().reader_record(),
                                         static_cast<unsigned>(position.line())};
    if (place._file_inclusion == nullptr) return;
    List<const RDR_Source_Relative_Location*> entries;
    reader->source_line_entry_points(entries, place);
    const bool pinned = position.location() != nullptr;
    // Looked up once before the loop. If the pinned location lies in no known function this is
    // null, and every entry is then turned away.
    const RDR_Link_Symbol* function = pinned ? pinnedFunction(position) : nullptr;
    const CUL_File_Name& file = readerModule_->name();
    for (const RDR_Source_Relative_Location* e : entries) {
        if (e == nullptr || isSequenceEnd(e->_section, e->_offset)) continue;
        if (pinned && !inFunction(function, e->_section, e->_offset)) continue;
        RDR_Source_Range prolog{};
        Unsigned_Bits offset = e->_offset;
        // Moves an entry inside a prolog to the first address after it: a prolog at 0x100 of
        // length 8 gives 0x108. The section stays that of the entry.
        if (skip_prolog != 0 && reader->location_is_in_prolog(prolog, *e) != 0) offset = prolog._offset + prolog._length;
        out.append(new CUL_Relocatable_Location(file, sectionNumber(e->_section), offset));
    }
}

// Picks one address for a line, the first suitable entry point moved past the prolog, and may
// change position to the line found there. Null means that the line is ambiguous, has no usable
// entry or cannot be looked up. The caller owns the result.
CUL_Relocatable_Location* LCC_Compiled_Unit::location_of_line(LCC_Expanded_Source_Location& position) {
    const RDR_Object_Module_Reader* reader = objectReader();
    if (reader == nullptr || position.inclusion().reader_record() == nullptr) return nullptr;
    const RDR_Source_File_Location place{position.inclusion().reader_record(),
                                         static_cast<unsigned>(position.line())};
    List<const RDR_Source_Relative_Location*> entries;
    reader->source_line_entry_points(entries, place);
    if (position.is_ambiguous() != 0) return nullptr;
    const bool pinned = position.location() != nullptr;
    const RDR_Link_Symbol* function = pinned ? pinnedFunction(position) : nullptr;
    const RDR_Source_Relative_Location* e = nullptr;
    // Entries are tried in the reader's order, with the same filters as in locations_for_line, and
    // the first that passes is taken.
    for (const RDR_Source_Relative_Location* candidate : entries) {
        if (candidate == nullptr || isSequenceEnd(candidate->_section, candidate->_offset)) continue;
        if (pinned && !inFunction(function, candidate->_section, candidate->_offset)) continue;
        e = candidate;
        break;
    }
    if (e == nullptr) return nullptr;
    const CUL_File_Name& file = readerModule_->name();
    RDR_Source_Range prolog{};
    // Outside a prolog the entry is used as it stands, and position keeps its line.
    if (reader->location_is_in_prolog(prolog, *e) == 0)
        return new CUL_Relocatable_Location(file, sectionNumber(e->_section), e->_offset);
    CUL_Relocatable_Location* after =
        new CUL_Relocatable_Location(file, sectionNumber(e->_section), prolog._offset + prolog._length);
    List<LCC_Expanded_Source_Location*> moved;
    lines_at(moved, *after);
    // The address after the prolog usually belongs to a later line, so position takes over the
    // line and pin of the first place found there. If nothing maps to the address, it keeps its
    // old line.
    if (moved.count() != 0) position.set(moved[0]->line(), moved[0]->location());
    // Freed only after set has read the line and location from the first of them.
    for (LCC_Expanded_Source_Location* p : moved) delete p;
    return after;
}

// Appends the address ranges of a line, owned by the caller. The reader's ranges are handed over
// to this method, so each one is deleted here, whether it is used or not.
void LCC_Compiled_Unit::line_ranges(List<CUL_Relocatable_Range*>& out, LCC_Expanded_Source_Location& position) {
    const RDR_Object_Module_Reader* reader = objectReader();
    if (reader == nullptr || position.inclusion().reader_record() == nullptr) return;
    const RDR_Source_File_Location place{position.inclusion().reader_record(),
                                         static_cast<unsigned>(position.line())};
    List<RDR_Source_Range*> ranges;
    reader->source_line_ranges(ranges, place);
    const bool pinned = position.location() != nullptr;
    const RDR_Link_Symbol* function = pinned ? pinnedFunction(position) : nullptr;
    const CUL_File_Name& file = readerModule_->name();
    const RDR_Source_Range* previous = nullptr;
    for (RDR_Source_Range* range : ranges) {
        if (range == nullptr) continue;
        if (!pinned || inFunction(function, range->_section, range->_offset)) {
            // The end of a sequence joins the range of the row before it.
            const unsigned count = out.count();
            // Joins only when the end row starts exactly where the range before it stops, in the
            // same section. A range at 0x100 of length 0x1F and an end row at 0x11F of length 1
            // become one range at 0x100 of size 0x20.
            if (count != 0 && previous != nullptr && isSequenceEnd(range->_section, range->_offset) &&
                previous->_section == range->_section && previous->_offset + previous->_length == range->_offset) {
                CUL_Relocatable_Range* joined = out[count - 1];
                // The range is replaced by a longer one. The old one is deleted last, as its
                // location and size are needed to build the new one.
                out[count - 1] = new CUL_Relocatable_Range(joined->location(), joined->size() + range->_length);
                delete joined;
            } else {
                out.append(new CUL_Relocatable_Range(file, sectionNumber(range->_section), range->_offset,
                                                     range->_length));
            }
            delete previous;
            // The range stays alive for one more turn, because the next one is compared with it.
            // Ranges outside the pinned function never get here, so they play no part in joining.
            previous = range;
        } else {
            delete range;
        }
    }
    // Frees the last range kept for comparison; when none was kept this is null and nothing
    // happens.
    delete previous;
}
