// The generic reader's line tables: one node per row, chained per
// subsection in offset order and per file inclusion in line order, with a
// cursor each for look-ups at increasing keys.
#include <algorithm>
#include <unordered_map>
#include <vector>

#include "foundation/assertion.h"
#include "symbols/irdr_object_module_reader.h"
#include "symbols/rdr_executable_module_reader.h"

namespace {

// This and lineOf read through line unchecked. The two chain builders skip nodes without a row, so
// a node taken from a chain can be passed here as it is.
const Unsigned_Bits& offsetOf(const LINE_INFO* node) { return node->line->_relative_location._offset; }
unsigned int lineOf(const LINE_INFO* node) { return node->line->_file_location._line_number; }

// The range is half open: a subsection at offset 16 with size 32 holds 16 to 47 but not 48. The
// start is compared first so that the subtraction cannot wrap below zero, and no end is computed
// that could overflow.
bool holds(const RDR_Subsection* subsection, const RDR_Section* section, const Unsigned_Bits& offset) {
    return subsection != nullptr && subsection->section == section && subsection->offset <= offset &&
           offset.value() - subsection->offset.value() < subsection->size.value();
}

// Appends node to a chain in arrival order.
template <class Next>
void append(LINE_INFO*& first, LINE_INFO*& last, LINE_INFO* node, Next next) {
    // The node's own link must still be null, as build_line_table leaves it, because nothing here
    // terminates the chain.
    if (first == nullptr)
        first = node;
    else
        next(last) = node;
    last = node;
}

// Puts a chain built in arrival order into ascending key order, equal keys
// keeping their order of arrival: what inserting each node after the last
// node whose key is not above its own gives, in O(n log n). A chain already
// in order is left as it is.
template <class Key, class Next>
void sortChain(LINE_INFO*& first, LINE_INFO*& last, Key key, Next next) {
    // Equal neighbours count as ordered, since only a strictly smaller successor breaks the order.
    // An empty chain or a single node also leaves here, so nodes.back() further down has an
    // element to return.
    bool ordered = true;
    for (LINE_INFO* at = first; at != nullptr && next(at) != nullptr && ordered; at = next(at))
        ordered = !(key(next(at)) < key(at));
    if (ordered) return;
    std::vector<LINE_INFO*> nodes;
    for (LINE_INFO* at = first; at != nullptr; at = next(at)) nodes.push_back(at);
    // The sort must be stable, or rows with equal keys would lose the order in which the reader
    // supplied them.
    std::stable_sort(nodes.begin(), nodes.end(),
                     [&](const LINE_INFO* a, const LINE_INFO* b) { return key(a) < key(b); });
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) next(nodes[i]) = nodes[i + 1];
    // The new last node may have had a successor before the sort. Keeping that old link would turn
    // the chain into a loop.
    next(nodes.back()) = nullptr;
    first = nodes.front();
    last = nodes.back();
}

auto byOffset = [](const LINE_INFO* l) -> const Unsigned_Bits& { return offsetOf(l); };
// The link accessors return a reference to the pointer, so append and sortChain can assign through
// them as well as follow them.
auto nextByOffset = [](LINE_INFO* l) -> LINE_INFO*& { return l->next_by_offset; };
auto byLine = [](const LINE_INFO* l) { return lineOf(l); };
auto nextByLine = [](LINE_INFO* l) -> LINE_INFO*& { return l->next_by_line; };

}  // namespace

// Without rows lineTable_ stays unset, and the builders that test it simply ask again. Both links
// of a node start null, and the two chain builders then thread the same nodes, so a row has one
// node however it is looked up.
void IRDR_Object_Module_Reader::build_line_table() const {
    const List<RDR_Source_Line*>& rows = source_lines();
    if (rows.count() == 0) return;
    LINE_INFO* table = static_cast<LINE_INFO*>(::operator new(sizeof(LINE_INFO) * rows.count(), *this));
    for (unsigned i = 0; i < rows.count(); ++i) table[i] = LINE_INFO{rows[i], nullptr, nullptr};
    lineTable_ = table;
    lineCount_ = rows.count();
}

// Gives each row to the subsection that holds its place, then sorts each subsection's chain. The
// subsection table is made even when there are no rows, because find_line_span and the look-ups
// search it too.
void IRDR_Object_Module_Reader::build_offset_sort_table() const {
    if (lineTable_ == nullptr) build_line_table();
    const List<const RDR_Subsection*>& all = subsections();
    if (all.count() == 0) return;
    SUBSECTION_INFO* table =
        static_cast<SUBSECTION_INFO*>(::operator new(sizeof(SUBSECTION_INFO) * all.count(), *this));
    for (unsigned i = 0; i < all.count(); ++i) table[i] = SUBSECTION_INFO{all[i], nullptr, nullptr, nullptr};
    SUBSECTION_INFO* previous = nullptr;
    for (unsigned n = 0; n < lineCount_; ++n) {
        LINE_INFO* node = &lineTable_[n];
        if (node->line == nullptr) continue;
        const RDR_Source_Relative_Location& at = node->line->_relative_location;
        SUBSECTION_INFO* info = nullptr;
        // Neighbouring rows often share a subsection, so the last one found is tried before the
        // linear search.
        if (previous != nullptr && holds(previous->subsection, at._section, at._offset)) {
            info = previous;
        } else {
            for (unsigned i = 0; i < all.count() && info == nullptr; ++i)
                if (holds(table[i].subsection, at._section, at._offset)) info = &table[i];
        }
        previous = info;
        // A row that lies in no subsection joins no offset chain: its next_by_offset stays null
        // and look-ups by place do not find it. It can still be reached by its line number.
        if (info == nullptr) continue;
        append(info->first, info->last, node, nextByOffset);
    }
    for (unsigned i = 0; i < all.count(); ++i) sortChain(table[i].first, table[i].last, byOffset, nextByOffset);
    subsectionTable_ = table;
    subsectionCount_ = all.count();
}

// Must run only while fileInclusionTable_ is null. The records map is local, so a second run would
// make new records for the same inclusions and append nodes that are already linked.
void IRDR_Object_Module_Reader::build_file_inclusion_sort_table() const {
    if (lineTable_ == nullptr) build_line_table();
    std::unordered_map<const RDR_File_Inclusion*, FILE_INCLUSION_INFO*> records;
    FILE_INCLUSION_INFO* previous = nullptr;
    for (unsigned n = 0; n < lineCount_; ++n) {
        LINE_INFO* node = &lineTable_[n];
        if (node->line == nullptr) continue;
        const RDR_File_Inclusion* inclusion = node->line->_file_location._file_inclusion;
        FILE_INCLUSION_INFO* info = nullptr;
        if (previous != nullptr && previous->inclusion == inclusion) {
            info = previous;
        } else {
            // The reference points into the map, so storing the new record through it also
            // registers it for later rows. Each new record goes to the head of the list, which
            // therefore runs from the newest inclusion to the oldest.
            FILE_INCLUSION_INFO*& known = records[inclusion];
            if (known == nullptr) {
                known = new (*this) FILE_INCLUSION_INFO{inclusion, nullptr, nullptr, nullptr, fileInclusionTable_};
                fileInclusionTable_ = known;
            }
            info = known;
        }
        previous = info;
        append(info->first, info->last, node, nextByLine);
    }
    for (FILE_INCLUSION_INFO* info = fileInclusionTable_; info != nullptr; info = info->next)
        sortChain(info->first, info->last, byLine, nextByLine);
}

// Searches by place and returns the first subsection in table order that holds it, building the
// table on first use.
SUBSECTION_INFO* IRDR_Object_Module_Reader::find_subsection_info(const RDR_Section* section,
                                                                 const Unsigned_Bits& offset) const {
    if (subsectionTable_ == nullptr) build_offset_sort_table();
    for (unsigned i = 0; i < subsectionCount_; ++i)
        if (holds(subsectionTable_[i].subsection, section, offset)) return &subsectionTable_[i];
    return nullptr;
}

// Matches by address, not by content: a copy of a subsection with the same section, offset and
// size is not found.
SUBSECTION_INFO* IRDR_Object_Module_Reader::find_subsection_info(const RDR_Subsection* subsection) const {
    if (subsectionTable_ == nullptr) build_offset_sort_table();
    for (unsigned i = 0; i < subsectionCount_; ++i)
        if (subsectionTable_[i].subsection == subsection) return &subsectionTable_[i];
    return nullptr;
}

// A record exists only for an inclusion that some row names, so null means that the inclusion has
// no rows.
FILE_INCLUSION_INFO* IRDR_Object_Module_Reader::find_file_inclusion_info(const RDR_File_Inclusion* inclusion) const {
    if (fileInclusionTable_ == nullptr) build_file_inclusion_sort_table();
    for (FILE_INCLUSION_INFO* info = fileInclusionTable_; info != nullptr; info = info->next)
        if (info->inclusion == inclusion) return info;
    return nullptr;
}

void IRDR_Object_Module_Reader::find_source_lines(List<LINE_INFO*>& result, const RDR_File_Inclusion* inclusion,
                                                  unsigned int line) const {
    FILE_INCLUSION_INFO* info = find_file_inclusion_info(inclusion);
    if (info == nullptr) return;
    LINE_INFO* node = info->cursor != nullptr && lineOf(info->cursor) <= line ? info->cursor : info->first;
    bool first = true;
    for (; node != nullptr && lineOf(node) <= line; node = node->next_by_line) {
        if (lineOf(node) != line) continue;
        // The cursor goes to the first match, not the last, so that asking for the same line again
        // still returns all its rows. Without a match it stays where it was.
        if (first) info->cursor = node;
        first = false;
        result.append(node);
    }
}

// Finds the rows in force at an offset, not just exact hits. With rows at 0, 4, 4 and 9, offset 6
// gives both rows at 4. These look-ups move the cursor although they are const, so concurrent
// callers need a lock.
void IRDR_Object_Module_Reader::find_source_lines(List<LINE_INFO*>& result, const RDR_Section* section,
                                                  const Unsigned_Bits& offset) const {
    SUBSECTION_INFO* info = find_subsection_info(section, offset);
    if (info == nullptr) return;
    LINE_INFO* node = info->cursor != nullptr && offsetOf(info->cursor) <= offset ? info->cursor : info->first;
    // An offset ahead of the subsection's first row belongs to no row and gives an empty result.
    if (node == nullptr || offset < offsetOf(node)) return;
    // Group by group: the last group whose offset is not above the wanted one.
    for (;;) {
        // Skips the rest of the current group, so that node only ever rests on the first row of a
        // group.
        LINE_INFO* next = node->next_by_offset;
        while (next != nullptr && offsetOf(next) == offsetOf(node)) next = next->next_by_offset;
        if (next == nullptr || offset < offsetOf(next)) break;
        node = next;
    }
    // Since this is a group's first row, a later search that starts here misses none of the rows
    // sharing its offset.
    info->cursor = node;
    const Unsigned_Bits group = offsetOf(node);
    for (; node != nullptr && offsetOf(node) == group; node = node->next_by_offset) result.append(node);
}

// The distance to the next different offset: with rows at 0, 4, 4 and 9, both rows at 4 span 5.
// The last group reaches to the end of its subsection, so a row at 40 in a subsection covering 16
// to 47 spans 8. A row outside all subsections spans zero.
Unsigned_Bits IRDR_Object_Module_Reader::find_line_span(LINE_INFO* node) const {
    if (node == nullptr || node->line == nullptr) return Unsigned_Bits();
    // A node found by line number may arrive before any look-up by offset was made. Its
    // next_by_offset is set only by this build, and without it the row would seem to be the last
    // of its subsection.
    if (subsectionTable_ == nullptr) build_offset_sort_table();
    const Unsigned_Bits& start = offsetOf(node);
    for (const LINE_INFO* next = node->next_by_offset; next != nullptr; next = next->next_by_offset)
        if (offsetOf(next) != start) return offsetOf(next) - start;
    const RDR_Source_Relative_Location& at = node->line->_relative_location;
    for (unsigned i = 0; i < subsectionCount_; ++i) {
        const RDR_Subsection* s = subsectionTable_[i].subsection;
        if (holds(s, at._section, at._offset)) return s->offset + s->size - start;
    }
    return Unsigned_Bits();
}

// Public twins.

const RDR_File_Inclusion* IRDR_Object_Module_Reader::__root_file_inclusion() const {
    const List<const RDR_File_Inclusion*>& all = file_inclusions();
    if (all.count() == 0 || all[0] == nullptr) return nullptr;
    // Climbs from the first listed inclusion to the one that nothing includes. The step count
    // bounds the walk to one move more than there are inclusions, so a circular chain cannot hang
    // it.
    const RDR_File_Inclusion* inclusion = all[0];
    // A chain that comes back on itself ends where it closes.
    for (unsigned steps = 0; inclusion->_included_from != nullptr && steps <= all.count(); ++steps)
        inclusion = inclusion->_included_from;
    return inclusion;
}

int IRDR_Object_Module_Reader::__has_executable_lines(const RDR_File_Inclusion& inclusion) const {
    const FILE_INCLUSION_INFO* info = find_file_inclusion_info(&inclusion);
    return info != nullptr && info->first != nullptr ? 1 : 0;
}

unsigned int IRDR_Object_Module_Reader::__last_executable_line(const RDR_File_Inclusion& inclusion) const {
    const FILE_INCLUSION_INFO* info = find_file_inclusion_info(&inclusion);
    // The chain is in ascending line order, so its last node carries the highest line number. Zero
    // stands for an inclusion without rows.
    if (info == nullptr || info->last == nullptr || info->last->line == nullptr) return 0;
    return lineOf(info->last);
}

void IRDR_Object_Module_Reader::__line_number_info(List<const RDR_Source_Line*>& result,
                                                   const RDR_File_Inclusion& inclusion) const {
    const FILE_INCLUSION_INFO* info = find_file_inclusion_info(&inclusion);
    if (info == nullptr) return;
    // The chain keeps no length, so it is walked once to count the rows for extend and again to
    // append them.
    unsigned n = 0;
    for (const LINE_INFO* node = info->first; node != nullptr; node = node->next_by_line) ++n;
    result.extend(n);
    for (const LINE_INFO* node = info->first; node != nullptr; node = node->next_by_line) {
        // Chains are keyed by the inclusion's address, so a mismatch here would mean that a row
        // was changed after the table was built.
        if (node->line->_file_location._file_inclusion != &inclusion)
            CUL_assert(__FILE__, __LINE__, "source_line->_file_location._file_inclusion == &file_inclusion");
        result.append(node->line);
    }
}

void IRDR_Object_Module_Reader::__line_number_info(List<const RDR_Source_Line*>& result,
                                                   const RDR_Subsection& subsection) const {
    const SUBSECTION_INFO* info = find_subsection_info(&subsection);
    if (info == nullptr) return;
    // The rows come out in ascending offset order, those with equal offsets in their order of
    // arrival.
    for (const LINE_INFO* node = info->first; node != nullptr; node = node->next_by_offset) result.append(node->line);
}

void IRDR_Object_Module_Reader::__source_line_entry_points(List<const RDR_Source_Relative_Location*>& result,
                                                           const RDR_Source_File_Location& location) const {
    List<LINE_INFO*> rows;
    find_source_lines(rows, location._file_inclusion, location._line_number);
    // The results point into the rows themselves and stay usable only as long as the rows do. A
    // line with code in several places gives one entry per row.
    for (LINE_INFO* node : rows) result.append(&node->line->_relative_location);
}

void IRDR_Object_Module_Reader::__source_line_ranges(List<RDR_Source_Range*>& result,
                                                     const RDR_Source_File_Location& location) const {
    List<LINE_INFO*> rows;
    find_source_lines(rows, location._file_inclusion, location._line_number);
    for (LINE_INFO* node : rows) {
        const RDR_Source_Relative_Location& at = node->line->_relative_location;
        // Each range is a new heap object to which the reader keeps no pointer. Rows that share an
        // offset give equal ranges, which are not merged.
        result.append(new RDR_Source_Range{at._section, at._offset, find_line_span(node)});
    }
}

void IRDR_Object_Module_Reader::__source_location_ranges(List<RDR_Source_Range*>& result,
                                                         const RDR_Source_Relative_Location& location) const {
    List<LINE_INFO*> rows;
    find_source_lines(rows, location._section, location._offset);
    for (LINE_INFO* node : rows) {
        const RDR_Source_Relative_Location& at = node->line->_relative_location;
        // The range starts at the row's offset, not at the one asked for: with rows at 4 and 9,
        // offset 6 gives start 4 and size 5.
        result.append(new RDR_Source_Range{at._section, at._offset, find_line_span(node)});
    }
}

RDR_Source_Range* IRDR_Object_Module_Reader::__nosource_location_range(const RDR_Source_Relative_Location&) const {
    return nullptr;
}

void IRDR_Object_Module_Reader::__map_relative_loc_to_source_loc(List<const RDR_Source_File_Location*>& result,
                                                                 const RDR_Source_Relative_Location& location) const {
    List<LINE_INFO*> rows;
    find_source_lines(rows, location._section, location._offset);
    // Several source places can come back for one offset, because every row of the matching group
    // is reported.
    for (LINE_INFO* node : rows) result.append(&node->line->_file_location);
}
