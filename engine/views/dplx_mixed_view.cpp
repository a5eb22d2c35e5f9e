/*
 * Weaves the source lines of one file and the disassembly lines of a part into a single list of
 * lines numbered from 1. Segments tie a source line to a stretch of instructions; they are built
 * once, on first need, from the unit's line ranges and the disassembly's block records. runs()
 * turns them into alternating stretches of source and code, and the lookups in both directions,
 * the text fetch and the line count all walk those runs while adding up a position.
 * verify_mixed_view() must have run before findString(), which relies on the line count it stores.
 */
#include "engine/views/dplx_mixed_view.h"

#include <algorithm>
#include <memory>

#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_process.h"
#include "engine/language/lcc_compiled_unit.h"
#include "engine/language/lcc_expanded_source_location.h"
#include "engine/language/lcc_file_inclusion.h"
#include "engine/language/usl_function_entry.h"
#include "engine/session/dplx_entry.h"
#include "engine/session/dplx_module.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_process.h"
#include "engine/views/dplx_disassembly.h"
#include "engine/views/dplx_source_view.h"
#include "foundation/relocatable_location.h"
#include "foundation/trace.h"

namespace {

const char kSource[] = "DPLX_Mixed_View";
constexpr unsigned kSearchChunk = 200;

// Copies by length, so zero bytes inside the text survive; a null pointer gives an empty string.
std::string bytesOf(const EncodedString& s) {
    const char* p = s;
    return p != nullptr ? std::string(p, s.length()) : std::string();
}

// Changes ASCII letters alone and keeps the length, so an offset found in the lowered copy also
// fits the original text.
std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

DPLX_Mixed_View::DPLX_Mixed_View(DPLX_Part* part, DPLX_Source_View* source, DPLX_Disassembly* disassembly,
                                 unsigned fileNumber)
    : part_(part), source_(source), disassembly_(disassembly), fileNumber_(fileNumber) {}

DPLX_Mixed_View::~DPLX_Mixed_View() = default;

// The process decides when there is one, otherwise the part's word size does. The result is 4 or
// 8, and the text prefix width is computed from it.
unsigned DPLX_Mixed_View::addressSize() const {
    DPLX_Process* process = part_->module() != nullptr ? part_->module()->process() : nullptr;
    if (process != nullptr) return process->dslProcess().addr_size() == 8 ? 8 : 4;
    return part_->wordSize() == 64 ? 8 : 4;
}

void DPLX_Mixed_View::setup_mixed_view_info() {
    traceDPLX(kSource, __LINE__, "Enter");
    // Set before the early exit, so a file without a unit counts as done, with no segments, and is
    // not tried again.
    segmentsMade_ = true;
    const LCC_File_Inclusion* inclusion = source_->fileInclusion();
    LCC_Compiled_Unit* unit = inclusion != nullptr ? inclusion->unit() : nullptr;
    if (unit == nullptr) {
        traceDPLX(kSource, __LINE__, "Exit");
        return;
    }
    List<int> lines;
    unit->lines_of_file(lines, *inclusion);
    const List<DPLX_Disassembly_Block*>& records = disassembly_->blockRecords();
    bool regroupAsked = false;
    const DPLX_Disassembly_Block* previous = nullptr;
    for (int line : lines) {
        if (line <= 0) continue;
        LCC_Expanded_Source_Location position(*unit, *inclusion, line, nullptr);
        List<CUL_Relocatable_Range*> ranges;
        unit->line_ranges(ranges, position);
        // One ambiguous line with two or more ranges is enough to have the whole view regrouped by
        // function at the end.
        if (ranges.count() >= 2 && !regroupAsked && position.is_ambiguous() != 0) regroupAsked = true;
        std::vector<CUL_Relocatable_Range*> sorted;
        for (CUL_Relocatable_Range* r : ranges) sorted.push_back(r);
        std::stable_sort(sorted.begin(), sorted.end(), [](CUL_Relocatable_Range* a, CUL_Relocatable_Range* b) {
            return a->location().offset().value() < b->location().offset().value();
        });
        for (CUL_Relocatable_Range* range : sorted) {
            const unsigned section = range->location().section();
            const unsigned long long start = range->location().offset().value();
            // The end is exclusive. Comparing the offsets first keeps the unsigned subtraction
            // from wrapping when the range starts before the block.
            auto holds = [&](const DPLX_Disassembly_Block* r) {
                return r->section == section && r->offset.value() <= start && start - r->offset.value() < r->size;
            };
            // Neighbouring ranges tend to share a block, so the last match is tried first; the
            // fallback scans from the last record to the first.
            const DPLX_Disassembly_Block* record = previous != nullptr && holds(previous) ? previous : nullptr;
            for (unsigned i = records.count(); record == nullptr && i > 0; --i)
                if (holds(records[i - 1])) record = records[i - 1];
            if (record == nullptr) continue;
            previous = record;
            const unsigned long long from = start - record->offset.value();
            const unsigned long long to = from + range->size().value();
            const unsigned n = record->offsets.count();
            if (n == 0) continue;
            unsigned lo = 0, hi = n;
            while (hi - lo > 1) {
                const unsigned mid = (lo + hi) / 2;
                if (record->offsets[mid] > from)
                    hi = mid;
                else
                    lo = mid;
            }
            unsigned count = 0;
            for (unsigned i = lo; i < n && record->offsets[i] < to; ++i) ++count;
            const unsigned first = lo + record->firstLine;
            if (first != 0 && count != 0)
                segments_.push_back(DPLX_Mixed_Segment{static_cast<unsigned>(line), first, count});
        }
        // The ranges belong to this loop; sorted merely borrows the pointers, so they may go only
        // after it has been walked.
        for (CUL_Relocatable_Range* r : ranges) delete r;
    }
    if (regroupAsked) regroup();
    traceDPLX(kSource, __LINE__, "Exit");
}

// Reorders the segments so that the code of one function stays together: segments are dealt out to
// the functions by disassembly line, sorted inside each function, and the functions are then
// ordered by their lowest source line.
void DPLX_Mixed_View::regroup() {
    struct Group {
        unsigned sourceLine;
        unsigned first;
        unsigned count;
        std::vector<DPLX_Mixed_Segment> segments;
    };
    std::vector<Group> groups;
    for (DPLX_Entry* entry : part_->entries(1)) {
        DSL_Absolute_Location* at = entry->functionEntry();
        if (at == nullptr) continue;
        groups.push_back(Group{0, disassembly_->lineOfLocation(*at), 0, {}});
    }
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) { return a.first < b.first; });
    const unsigned total = disassembly_->lineCount();
    // A function reaches to the line before the next one, the last to the end of the disassembly.
    // With starts 1 and 11 and 30 lines in all, the counts are 10 and 20. This needs the groups
    // sorted by first line.
    for (size_t i = 0; i < groups.size(); ++i)
        groups[i].count = i + 1 < groups.size() ? groups[i + 1].first - groups[i].first : total - groups[i].first + 1;
    size_t last = 0;
    for (const DPLX_Mixed_Segment& s : segments_) {
        auto holds = [&](size_t g) {
            return s.firstDisassemblyLine >= groups[g].first &&
                   s.firstDisassemblyLine - groups[g].first < groups[g].count;
        };
        size_t g = groups.size();
        if (last < groups.size() && holds(last)) g = last;
        for (size_t i = 0; g == groups.size() && i < groups.size(); ++i)
            if (holds(i)) g = i;
        if (g == groups.size()) continue;  // in no function: dropped
        last = g;
        groups[g].segments.push_back(s);
    }
    for (Group& g : groups) {
        std::stable_sort(g.segments.begin(), g.segments.end(),
                         [](const DPLX_Mixed_Segment& a, const DPLX_Mixed_Segment& b) {
                             if (a.sourceLine != b.sourceLine) return a.sourceLine < b.sourceLine;
                             return a.firstDisassemblyLine < b.firstDisassemblyLine;
                         });
        // The segments are already sorted, so the first has the lowest source line. Groups without
        // segments get 0, sort to the front and add nothing to the result.
        g.sourceLine = g.segments.empty() ? 0 : g.segments[0].sourceLine;
    }
    std::stable_sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        if (a.sourceLine != b.sourceLine) return a.sourceLine < b.sourceLine;
        return a.first < b.first;
    });
    segments_.clear();
    for (const Group& g : groups) segments_.insert(segments_.end(), g.segments.begin(), g.segments.end());
}

std::vector<DPLX_Mixed_View::Run> DPLX_Mixed_View::runs() const {
    std::vector<Run> out;
    unsigned p = 0;
    for (size_t k = 0; k < segments_.size(); ++k) {
        const DPLX_Mixed_Segment& s = segments_[k];
        const unsigned c = s.sourceLine > p ? s.sourceLine - p : (s.sourceLine != 0 ? 1 : 0);
        if (c != 0) out.push_back(Run{true, s.sourceLine - c + 1, c, static_cast<unsigned>(k)});
        out.push_back(Run{false, s.firstDisassemblyLine, s.disassemblyLineCount, static_cast<unsigned>(k)});
        p = s.sourceLine;
    }
    const unsigned n = source_->lineCount();
    // The trailing source has no segment after it, so its index is one past the end;
    // contextOfLine() tests for that before indexing segments_.
    if (n > p) out.push_back(Run{true, p + 1, n - p, static_cast<unsigned>(segments_.size())});
    return out;
}

// Does nothing while the attempted bit is set in the attributes, which are copied from the source
// view after locate(). The line count is the sum of the run lengths, so repeated source lines
// count again. If the source has no lines, count and width stay as they were.
void DPLX_Mixed_View::verify_mixed_view() {
    if (attributes_ & DPLX_Source_View::kViewVerifyAttempted) return;
    traceDPLX(kSource, __LINE__, "Enter");
    if (!segmentsMade_) setup_mixed_view_info();
    source_->locate();
    attributes_ = static_cast<unsigned char>(source_->attributes());
    if (source_->lineCount() != 0) {
        lineCount_ = 0;
        for (const Run& r : runs()) lineCount_ += r.count;
        width_ = std::max(source_->width(), disassembly_->lineWidth());
        part_->setChanged(8);
    }
    traceDPLX(kSource, __LINE__, "Exit");
}

// Clearing the attributes lets the next verify run again. The segments and segmentsMade_ are kept,
// so that run counts over the same segments.
void DPLX_Mixed_View::invalidate() {
    attributes_ = 0;
    width_ = 0;
    lineCount_ = 0;
}

unsigned DPLX_Mixed_View::map_dasm_line_number_to_mixed(unsigned d) const {
    unsigned position = 1;
    for (const Run& r : runs()) {
        if (!r.source && d >= r.first && d - r.first < r.count) return position + (d - r.first);
        position += r.count;
    }
    return 0;
}

unsigned DPLX_Mixed_View::lineOfAddress(const DSL_Absolute_Location& location) {
    if (!segmentsMade_) setup_mixed_view_info();
    return map_dasm_line_number_to_mixed(disassembly_->lineOfAddress(location));
}

unsigned DPLX_Mixed_View::lineOfLocation(const DSL_Absolute_Location& location) {
    if (!segmentsMade_) setup_mixed_view_info();
    return map_dasm_line_number_to_mixed(disassembly_->lineOfLocation(location));
}

// Null for a source line, for a line past the end and for a view without segments. Otherwise the
// location is new and the caller's.
DSL_Absolute_Location* DPLX_Mixed_View::addressOfLine(unsigned m) {
    if (!segmentsMade_) setup_mixed_view_info();
    if (segments_.empty()) return nullptr;
    unsigned position = 1;
    for (const Run& r : runs()) {
        if (m >= position && m - position < r.count)
            return r.source ? nullptr : disassembly_->locationOfLine(r.first + (m - position));
        position += r.count;
    }
    return nullptr;
}

// Appends the mixed numbers of the code lines within the request, not their numbers in the
// disassembly. The end is held in 64 bits so that a large count can't wrap.
void DPLX_Mixed_View::disassemblyLines(List<unsigned>& out, unsigned first, unsigned count) const {
    unsigned position = 1;
    const unsigned long long end = static_cast<unsigned long long>(first) + count;
    for (const Run& r : runs()) {
        for (unsigned i = 0; i < r.count; ++i) {
            const unsigned m = position + i;
            if (m >= end) return;
            if (m >= first && !r.source) out.append(m);
        }
        position += r.count;
    }
}

// Gives a new location, owned by the caller, for source and code lines alike: a code line takes
// the source line of its segment. Null when the file has no unit.
LCC_Expanded_Source_Location* DPLX_Mixed_View::contextOfLine(unsigned m) {
    const LCC_File_Inclusion* inclusion = source_->fileInclusion();
    LCC_Compiled_Unit* unit = inclusion != nullptr ? inclusion->unit() : nullptr;
    if (unit == nullptr) return nullptr;
    unsigned position = 1;
    unsigned line = 0;
    unsigned segment = static_cast<unsigned>(segments_.size());
    unsigned lastSource = segments_.empty() ? 0 : segments_.back().sourceLine;
    bool found = false;
    for (const Run& r : runs()) {
        if (m >= position && m - position < r.count) {
            line = r.source ? r.first + (m - position) : segments_[r.segment].sourceLine;
            // For a source run this is the segment that follows it, so source lines take the
            // function of the code they lead up to.
            segment = r.segment;
            found = true;
            break;
        }
        position += r.count;
    }
    if (!found) line = lastSource + (m >= position ? m - position + 1 : 0);
    // Stays null in the trailing source, or when no entry with a language record is found at the
    // segment's first instruction. It points into that record and is not owned here.
    const CUL_Relocatable_Location* entryLocation = nullptr;
    if (segment < segments_.size()) {
        std::unique_ptr<DSL_Absolute_Location> at(disassembly_->locationOfLine(segments_[segment].firstDisassemblyLine));
        if (at) {
            std::unique_ptr<CUL_Relocatable_Location> where(at->relocatable_location());
            if (where)
                if (DPLX_Entry* entry = part_->entryAt(*where))
                    if (entry->usl() != nullptr) entryLocation = &entry->usl()->location();
        }
    }
    return new LCC_Expanded_Source_Location(*unit, *inclusion, static_cast<int>(line), entryLocation);
}

int DPLX_Mixed_View::getLines(List<EncodedString*>& texts, List<unsigned char>& flags, unsigned first,
                              unsigned count) {
    const unsigned char base = (attributes_ & DPLX_Source_View::kViewLocal) ? 0x40 : 0;
    // 18 for 8-byte addresses and 10 for 4-byte ones. searchLines() skips the same number of
    // characters, so the two formulas must change together.
    const unsigned width = 2 * addressSize() + 2;
    unsigned position = 1;
    unsigned wanted = count;
    for (const Run& r : runs()) {
        if (wanted == 0) break;
        if (first < position + r.count && first >= position) {
            const unsigned offset = first - position;
            const unsigned n = std::min(wanted, r.count - offset);
            if (r.source) {
                const unsigned before = texts.count();
                const int rc = source_->lineTexts(texts, width, r.first + offset, n);
                // Flags are added for the texts that really arrived, before the error check, so
                // both lists stay equally long even on a failure.
                for (unsigned i = before; i < texts.count(); ++i) flags.append(base);
                if (rc != 0) return rc;
            } else {
                disassembly_->getLines(texts, flags, r.first + offset, n);
            }
            wanted -= n;
            first += n;
        }
        position += r.count;
    }
    return 0;
}

unsigned DPLX_Mixed_View::findString(const EncodedString& text, unsigned& column, unsigned start, unsigned count,
                                     int caseSensitive) {
    if (count == 0) return 0;
    const std::string wanted = bytesOf(text);
    const unsigned long long end = static_cast<unsigned long long>(start) + count - 1;
    const unsigned last = end < lineCount_ ? static_cast<unsigned>(end) : lineCount_;
    unsigned found = searchLines(wanted, column, start, last, caseSensitive);
    // The search wraps only when the request covers as many lines as the view has. With 100 lines,
    // start 40 and count 100, it tries 40-100 and then 1-40; the start line is searched again
    // because the first pass began at the given column.
    if (found == 0 && count == lineCount_) {
        column = 1;
        found = searchLines(wanted, column, 1, start, caseSensitive);
    }
    return found;
}

// Looks for the text within single lines, fetched in batches of at most kSearchChunk. The column
// is 1-based and leaves out the prefix: column 3 with a prefix of 18 starts at position 21, and a
// hit at index 20 gives column 3 back.
unsigned DPLX_Mixed_View::searchLines(const std::string& text, unsigned& column, unsigned first, unsigned last,
                                      int caseSensitive) {
    const unsigned skip = 2 * addressSize() + 2;
    if (first > last || text.empty()) return 0;
    const std::string needle = caseSensitive ? text : lowered(text);
    unsigned long long position = static_cast<unsigned long long>(column) + skip;
    for (unsigned line = first; line <= last;) {
        const unsigned n = std::min(kSearchChunk, last - line + 1);
        List<EncodedString*> texts;
        List<unsigned char> flags;
        getLines(texts, flags, line, n);
        if (texts.count() == 0) return 0;
        unsigned result = 0;
        for (unsigned i = 0; i < texts.count(); ++i) {
            if (result == 0) {
                const std::string s = caseSensitive ? bytesOf(*texts[i]) : lowered(bytesOf(*texts[i]));
                // A start column beyond the end of the line skips that line instead of making
                // substr-like positions run over; the search goes on in the next.
                if (position >= 1 && position - 1 <= s.size()) {
                    const std::string::size_type hit = s.find(needle, static_cast<std::string::size_type>(position - 1));
                    if (hit != std::string::npos && hit + 1 >= skip) {
                        column = static_cast<unsigned>(hit + 1 - skip);
                        result = line + i;
                    }
                }
                // The given column applies to the first line alone; later lines are searched from
                // just after the prefix.
                position = skip + 1;
            }
            // The loop runs on after a hit so that the rest of the batch is freed too.
            delete texts[i];
        }
        if (result != 0) return result;
        line += texts.count();
        // A batch shorter than asked means there are no more lines to fetch.
        if (texts.count() < n) return 0;
    }
    return 0;
}
