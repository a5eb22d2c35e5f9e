/*
 * Presents the machine code of a part, or of one address range, as numbered lines of text.
 * Building reads the code and makes one instruction map per stretch; a line number, counted from
 * 1, is found by adding up the instruction counts of the maps in order, and 0 means no line. Text
 * is decoded later, in a window of lines that lineText refills on demand. invalidate() drops maps,
 * records and window and marks the view for rebuilding, which queries such as lineCount or
 * lineText do first. Entry names are collected once, but sorted by line again after an
 * invalidation.
 */
#include "engine/views/dplx_disassembly.h"

#include <algorithm>
#include <memory>

#include "engine/debuggee/dsl_address_space.h"
#include "engine/debuggee/dsl_location.h"
#include "engine/debuggee/dsl_module.h"
#include "engine/debuggee/dsl_process.h"
#include "engine/language/usl_function_entry.h"
#include "engine/session/dplx_entry.h"
#include "engine/session/dplx_module.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_part_manager.h"
#include "engine/session/dplx_process.h"
#include "foundation/debugger_settings.h"
#include "foundation/message.h"
#include "foundation/relocatable_location.h"
#include "foundation/target_byte_string.h"
#include "foundation/trace.h"
#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_executable_module_reader.h"

namespace {

const char kSource[] = "DPLX_Disassembly";
// The largest size that fits the 32-bit length used for reading. A size of 0x100000010 would
// otherwise shrink to 0x10 in the cast and pass for a small range.
constexpr unsigned long long kLargestRange = 0xFFFFFFFFull;

// A null text becomes an empty string, because std::string must not be built from a null pointer.
std::string bytesOf(const EncodedString& s) {
    const char* p = s;
    return p != nullptr ? std::string(p, s.length()) : std::string();
}

EncodedString utf8(const std::string& s) { return EncodedString(ByteString(s.data(), static_cast<unsigned>(s.size())), EncodedString::kUTF8); }

std::string hexDigits(unsigned long long v, unsigned addressSize) {
    EncodedString s;
    formatHex(Unsigned_Bits(v), s, addressSize);
    return bytesOf(s);
}

// "0000001A" becomes "1A". Zeros alone give "0" and not an empty string, so an offset has at least
// one digit.
std::string withoutLeadingZeros(const std::string& hex) {
    const std::string::size_type nonZero = hex.find_first_not_of('0');
    return nonZero == std::string::npos ? std::string("0") : hex.substr(nonZero);
}

// Changes ASCII letters alone and keeps the number of bytes, so a position found in the lowered
// text is also valid in the original, and the bytes of multi-byte UTF-8 characters stay as they
// are.
std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string catalogText(int number) { return bytesOf(CUL_Message(number).text()); }

}  // namespace

// The setting turns the hex column off, so the flag is set when it is 0. It is read here once; a
// view that exists keeps its layout when the setting changes. The maps are built at once, the text
// is not.
DPLX_Disassembly::DPLX_Disassembly(DPLX_Part* part)
    : space_(&part->module()->loadedModule()->address_space()), part_(part) {
    if (DebuggerSettings::instance()->number(DebuggerSettings::kDISASM_NOHEX) == 0) flags_ |= kHexColumn;
    buildPart();
}

DPLX_Disassembly::DPLX_Disassembly(DPLX_Part* part, const DSL_Absolute_Location& start, const Unsigned_Bits& size)
    : space_(&part->module()->loadedModule()->address_space()), part_(part) {
    if (DebuggerSettings::instance()->number(DebuggerSettings::kDISASM_NOHEX) == 0) flags_ |= kHexColumn;
    buildMap(start, size);
}

// Maps, block records and decoded instructions belong to this object and go with it. The entries
// in entries_ come from the part and are not deleted.
DPLX_Disassembly::~DPLX_Disassembly() { invalidate(); }

// Anything other than 8 counts as 4, so the address column is 16 or 8 digits wide.
unsigned DPLX_Disassembly::addressSize() const { return space_->process().addr_size() == 8 ? 8 : 4; }

// Turns the code ranges of the compiled unit into instruction maps. The pending flag is cleared
// before the early return, so a part without a unit is not tried again on each query.
void DPLX_Disassembly::buildPart() {
    const RDR_Compiled_Unit* unit = part_->compiledUnit();
    DSL_Loaded_Module* loaded = part_->module()->loadedModule();
    flags_ &= ~kRebuildPending;
    if (unit == nullptr || loaded == nullptr) return;
    const HSL_Disassembler& disassembler = HSL_Disassembler::instance();
    const List<const RDR_Subsection*>& ranges = unit->subsections();
    const List<DSL_Loaded_Section*>& sections = loaded->sections();
    for (unsigned i = 0; i < ranges.count(); ++i) {
        const RDR_Subsection* range = ranges[i];
        if (range == nullptr || range->section == nullptr) continue;
        DSL_Loaded_Section* section = nullptr;
        // The range names its section by number; the address comes from the loaded section with
        // the same number. A range whose section is not loaded adds no lines.
        for (DSL_Loaded_Section* s : sections)
            if (s->section_number() == range->section->id) {
                section = s;
                break;
            }
        if (section == nullptr) continue;
        // Damaged debug information: such a range is no code of this view.
        if (range->size.value() > kLargestRange) {
            traceDPLX(kSource, __LINE__, "Code range at 0x%llx of 0x%llx bytes skipped",
                      static_cast<unsigned long long>(range->offset.value()),
                      static_cast<unsigned long long>(range->size.value()));
            continue;
        }
        unsigned long long size = range->size.value();
        const unsigned longest = disassembler.maximum_instruction_length();
        // Joins ranges that follow each other without a gap in the same section. This is done for
        // instructions of fixed length alone, and when the size so far is a multiple of it, so
        // that the seam falls between two instructions. With length 4, 0x20 bytes at 0x100 and
        // 0x10 bytes at 0x120 become one range of 0x30. With variable lengths decoding has to
        // start afresh at the start of each range.
        while (i + 1 < ranges.count() && ranges[i + 1] != nullptr && ranges[i + 1]->section == range->section &&
               ranges[i + 1]->offset.value() == range->offset.value() + size && disassembler.is_fixed_instruction() &&
               longest != 0 && size % longest == 0 && size + ranges[i + 1]->size.value() <= kLargestRange) {
            size += ranges[i + 1]->size.value();
            // The outer loop must not visit the joined range again, or its lines would appear
            // twice.
            ++i;
        }
        // A clone is moved by the offset, because adding to the section's own start would shift it
        // for later users.
        std::unique_ptr<DSL_Absolute_Location> start(section->begin().clone());
        *start += range->offset;
        buildMap(*start, Unsigned_Bits(size));
    }
    flags_ &= ~kRebuildPending;
}

void DPLX_Disassembly::buildMap(const DSL_Absolute_Location& start, const Unsigned_Bits& size) {
    flags_ &= ~kRebuildPending;
    if (size.value() > kLargestRange) {
        traceDPLX(kSource, __LINE__, "Code range at 0x%llx of 0x%llx bytes skipped",
                  static_cast<unsigned long long>(start.address().value()),
                  static_cast<unsigned long long>(size.value()));
    } else {
        buildMapInternal(start.address(), size);
    }
    if (blocks_.count() == 0) {
        lineCount_ = 1;
        flags_ |= kMessageView;
        message_ = invalidAddressText(start);
    }
}

std::string DPLX_Disassembly::invalidAddressText(const DSL_Absolute_Location& start) {
    EncodedString text;
    start.text(text);
    return bytesOf(text) + "  " + catalogText(183);
}

// Returns 0 when a map was added and 1 when nothing changed. The cast loses nothing, since
// buildMap has refused sizes above kLargestRange. A partly readable range counts as unreadable: a
// map is made from the full length or not at all.
int DPLX_Disassembly::buildMapInternal(const Unsigned_Bits& start, const Unsigned_Bits& size) {
    const unsigned length = static_cast<unsigned>(size.value());
    Byte_String bytes;
    if (length == 0 || space_->read(bytes, start, length) != length) return 1;
    traceDPLX(kSource, __LINE__, "Building map starting at 0x%llx; size = 0x%llx",
              static_cast<unsigned long long>(start.value()), static_cast<unsigned long long>(size.value()));
    HSL_Instruction_Map* map =
        HSL_Disassembler::instance().make_instruction_map(bytes, start, 0, static_cast<HSL_Disassembler::Mode>(2));
    if (map == nullptr) return 1;
    // The list owns the map from here on; invalidate() deletes it.
    blocks_.append(map);
    lineCount_ += map->instruction_count();
    // The longest instruction of all maps sets the width of the hex column, so the columns line up
    // across blocks.
    if (map->max_instruction_size() > maxInstructionSize_) maxInstructionSize_ = map->max_instruction_size();
    return 0;
}

void DPLX_Disassembly::rebuildIfPending() {
    if (flags_ & kRebuildPending) buildPart();
}

unsigned DPLX_Disassembly::lineCount() {
    rebuildIfPending();
    return lineCount_;
}

// Finds the line for an address and rounds up when the address lies inside an instruction. With 10
// lines in the first block and index 4 in the second, an exact start gives 10 + 4 + 1 = 15, an
// address inside that instruction gives 16, but no more than the last line. An address in no block
// gives 0.
unsigned DPLX_Disassembly::lineOfAddress(const DSL_Absolute_Location& location) {
    rebuildIfPending();
    if (flags_ & kMessageView) return 1;
    unsigned sum = 0;
    for (HSL_Instruction_Map* map : blocks_) {
        CUL_Status::Code status = 1;
        const unsigned i = map->index(status, location.address());
        if (status == 0) {
            CUL_Status::Code s = 0;
            if (map->address(s, i) == location.address()) return sum + i + 1;
            return std::min(sum + i + 2, lineCount_);
        }
        sum += map->instruction_count();
    }
    return 0;
}

// The strict counterpart of lineOfAddress: an address that is not the start of an instruction
// gives 0 instead of the next line. Entry sorting and call targets rely on this.
unsigned DPLX_Disassembly::lineOfLocation(const DSL_Absolute_Location& location) {
    rebuildIfPending();
    if (flags_ & kMessageView) return 1;
    unsigned sum = 0;
    for (HSL_Instruction_Map* map : blocks_) {
        CUL_Status::Code status = 1;
        const unsigned i = map->index(status, location.address());
        if (status == 0) {
            CUL_Status::Code s = 0;
            return map->address(s, i) == location.address() ? sum + i + 1 : 0;
        }
        sum += map->instruction_count();
    }
    return 0;
}

bool DPLX_Disassembly::blockOfLine(unsigned line, unsigned& block, unsigned& index) const {
    if (line == 0) return false;
    unsigned rest = line;
    for (unsigned b = 0; b < blocks_.count(); ++b) {
        const unsigned n = blocks_[b]->instruction_count();
        if (rest <= n) {
            block = b;
            index = rest - 1;
            return true;
        }
        rest -= n;
    }
    return false;
}

// The reverse of lineOfLocation. The location is made for this call and the caller has to delete
// it; a null pointer means that the line stands for no instruction.
DSL_Absolute_Location* DPLX_Disassembly::locationOfLine(unsigned line) {
    rebuildIfPending();
    if (flags_ & kMessageView) return nullptr;
    unsigned block = 0, index = 0;
    if (!blockOfLine(line, block, index)) return nullptr;
    CUL_Status::Code status = 0;
    const Unsigned_Bits address = blocks_[block]->address(status, index);
    if (status != 0) return nullptr;
    return space_->make_location(address);
}

// Decodes up to kWindow instructions from the given line on, within one block. On failure the
// cache stays empty but cacheFirstLine_ is set, and lineText then shows its substitute line.
void DPLX_Disassembly::fillCache(unsigned line) {
    // Has to come before the assignment below, since release() sets cacheFirstLine_ to 0.
    release();
    cacheFirstLine_ = line;
    unsigned block = 0, index = 0;
    if (!blockOfLine(line, block, index)) return;
    const HSL_Instruction_Map& map = *blocks_[block];
    mode_ = map.mode();
    CUL_Status::Code status = 0;
    const unsigned long long start = map.address(status, index).value();
    if (status != 0) return;
    unsigned long long end;
    // The window ends where the instruction after it starts, or at the end of the block when fewer
    // than kWindow remain. It does not run into the next block, whose code may lie elsewhere.
    if (index + kWindow < map.instruction_count()) {
        end = map.address(status, index + kWindow).value();
        if (status != 0) return;
    } else {
        end = map.start_address().value() + map.size();
    }
    if (end <= start) return;
    const unsigned length = static_cast<unsigned>(end - start);
    const HSL_Disassembler& disassembler = HSL_Disassembler::instance();
    // The disassembler may want some bytes before and after the window as context. They are read
    // along, and the offset tells it where the window starts in the buffer.
    const unsigned pre = disassembler.preread_length(Unsigned_Bits(start));
    const unsigned post = disassembler.postread_length(Unsigned_Bits(end));
    Byte_String bytes;
    unsigned got = space_->read(bytes, Unsigned_Bits(start - pre), length + pre + post);
    unsigned offset = pre;
    // The bytes before the window may be unreadable, for example at the start of a mapped area.
    // With length 40, pre 8 and post 4 the first read asks for 52 bytes; fewer than 48 lead to a
    // second read of 44 from the window's start, with offset 0.
    if (got < length + pre && pre != 0) {
        Byte_String again;
        got = space_->read(again, Unsigned_Bits(start), length + post);
        bytes = std::move(again);
        offset = 0;
    }
    // Missing bytes after the window are tolerated; a gap in the window itself is not.
    if (got < length + offset) return;
    disassembler.disassemble(cache_, bytes, Unsigned_Bits(start), length, offset, mode_,
                             static_cast<HSL_Disassembler::Optimization>(2), nullptr,
                             static_cast<int>(addressSize()));
}

// Collects the part's entries and their duplicates once. The flag is set first, so a part without
// entries is not asked again. The order here is provisional: entryAtLine sorts the list by line.
void DPLX_Disassembly::makeEntryList() {
    if (entryListMade_) return;
    entryListMade_ = true;
    List<DPLX_Entry*>& entries = part_->entries(1);
    CUL_File_Name unitName;
    if (part_->compiledUnit() != nullptr) part_->compiledUnit()->name(unitName);
    const std::string name = bytesOf(unitName.text());
    if (entries.count() == 0) {
        traceDPLX(kSource, __LINE__, "No entries found in part %s", name.c_str());
        return;
    }
    labelWidth_ = 0;
    for (unsigned i = entries.count(); i > 0; --i) {
        for (DPLX_Entry* e = entries[i - 1]; e != nullptr; e = e->nextDuplicate()) {
            entries_.append(e);
            // The first entry of a chain of duplicates decides the width, which stops at 13: names
            // of 5 and 20 characters give 13, names of 5 and 9 give 9.
            if (e == entries[i - 1] && labelWidth_ <= 12) {
                const unsigned n = e->baseName().length();
                labelWidth_ = std::max(labelWidth_, std::min(n, 13u));
            }
        }
    }
    traceDPLX(kSource, __LINE__, "%d entry names; %d total entries found in part %s",
              static_cast<int>(entries.count()), static_cast<int>(entries_.count()), name.c_str());
}

// Finds the last entry that starts at or before the line. entries_ and entryLines_ run in
// parallel: the same index means the same entry, so both are rebuilt together. The result says
// nothing about where the entry ends; lineText checks that.
DPLX_Entry* DPLX_Disassembly::entryAtLine(unsigned line) {
    makeEntryList();
    if (!(flags_ & kEntriesSorted)) {
        flags_ |= kEntriesSorted;
        // By the line of each entry's start in this view; entries without a
        // function entry have line 0 and come first.
        std::vector<std::pair<unsigned, DPLX_Entry*>> sorted;
        for (DPLX_Entry* e : entries_) {
            DSL_Absolute_Location* at = e->functionEntry();
            sorted.push_back({at != nullptr ? lineOfLocation(*at) : 0, e});
        }
        // The stable sort keeps entries on the same line in the order makeEntryList gave them, so
        // the choice between duplicates does not vary.
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const std::pair<unsigned, DPLX_Entry*>& a, const std::pair<unsigned, DPLX_Entry*>& b) {
                             return a.first < b.first;
                         });
        entries_.removeAll();
        entryLines_.clear();
        for (const auto& p : sorted) {
            entries_.append(p.second);
            entryLines_.push_back(p.first);
        }
    }
    unsigned lo = 0;
    while (lo < entryLines_.size() && entryLines_[lo] == 0) ++lo;
    if (lo == entryLines_.size() || line < entryLines_[lo]) return nullptr;
    unsigned hi = static_cast<unsigned>(entryLines_.size());
    while (hi - lo > 1) {
        const unsigned mid = (lo + hi) / 2;
        if (line < entryLines_[mid])
            hi = mid;
        else
            lo = mid;
    }
    return entries_[lo];
}

// Turns "the entry covering this line" into "the entry starting here". The index is searched for
// because the start line is kept in entryLines_ and not in the entry.
DPLX_Entry* DPLX_Disassembly::entryStartingAt(unsigned line) {
    DPLX_Entry* e = entryAtLine(line);
    if (e == nullptr) return nullptr;
    for (unsigned i = 0; i < entries_.count(); ++i)
        if (entries_[i] == e) return entryLines_[i] == line ? e : nullptr;
    return nullptr;
}

// Puts one line together from address, label, hex values, instruction and comment. The caller owns
// the returned string; lines outside the view give a null pointer. Without the address its column
// is filled with blanks, so the other columns stay in place and searchLines can count on it.
EncodedString* DPLX_Disassembly::lineText(unsigned line, int withAddress) {
    rebuildIfPending();
    if (flags_ & kMessageView) return new EncodedString(utf8(message_));
    if (line == 0 || line > lineCount_) return nullptr;
    const unsigned a = addressSize();
    // The comparison with cacheFirstLine_ comes first because the subtraction is unsigned and
    // would wrap for a line before the window.
    if (line < cacheFirstLine_ || cacheFirstLine_ == 0 || line - cacheFirstLine_ >= cache_.count()) fillCache(line);
    // Still not in the window after filling: the code could not be read or decoded. Two blanks and
    // 2 * a question marks are as wide as "0x" and the digits.
    if (line < cacheFirstLine_ || line - cacheFirstLine_ >= cache_.count()) {
        std::string text = withAddress ? "  " + std::string(2 * a, '?') : std::string();
        return new EncodedString(utf8(text + "  " + catalogText(187)));
    }
    const HSL_Instruction& instruction = *cache_[line - cacheFirstLine_];
    const unsigned long long address = instruction.address().value();
    // The address column: "0x" and the digits, or as many blanks.
    std::string text = withAddress ? "0x" + hexDigits(address, a) : std::string(2 * a + 2, ' ');
    text += ' ';

    std::string label;
    DPLX_Entry* entry = entryAtLine(line);
    if (entry != nullptr) {
        label = bytesOf(entry->baseName());
        if (DSL_Absolute_Location* start = entry->functionEntry()) {
            const unsigned long long offset = address - start->address().value();
            // Without a function entry record the size counts as 0, so the label appears on the
            // entry's first instruction alone.
            const unsigned long long size =
                entry->usl() != nullptr ? entry->usl()->reader_record().size.value() : 0;
            // The entry found is merely the nearest one before the line. Code beyond its end
            // belongs to no known entry and gets no label.
            if (offset > size) {
                label.clear();
                entry = nullptr;
            } else if (offset == 0) {
                // On the first line the name may also use the 8 characters reserved for the
                // offset. With a width of 13 it may have 21; a longer one is cut to 18 and "...".
                if (label.size() > labelWidth_ + 8) label = label.substr(0, labelWidth_ + 5) + "...";
            } else {
                // Later lines cut the name to the label width, for example to 10 characters and
                // "...", and add an offset such as "+0x1A". Clearing entry keeps the full name in
                // the comment column to the entry's first line.
                if (label.size() > labelWidth_) label = label.substr(0, labelWidth_ >= 3 ? labelWidth_ - 3 : 0) + "...";
                label += "+0x" + withoutLeadingZeros(hexDigits(offset, a));
                entry = nullptr;
            }
        }
    }
    // The 8 extra characters hold "+0x" and up to five digits. When the part has no entries the
    // width is 0 and the column is left out.
    if (labelWidth_ != 0 && label.size() < labelWidth_ + 8) label.append(labelWidth_ + 8 - label.size(), ' ');
    if (!label.empty()) text += label + "  ";

    if (flags_ & kHexColumn) {
        EncodedString hexValues;
        std::string hex = bytesOf(instruction.hex_values(hexValues));
        // Two digits per byte, padded to the longest instruction of the view.
        hex.resize(2 * maxInstructionSize_, ' ');
        text += hex + "  ";
    }
    EncodedString decoded;
    std::string mnemonic = bytesOf(instruction.instruction(decoded));
    if (mnemonic.size() < 40) mnemonic.append(40 - mnemonic.size(), ' ');
    text += mnemonic + "  ";

    std::string comment;
    // For a call the comment names the callee, even on an entry's first line. A target inside this
    // view is named when an entry starts exactly there; a target elsewhere is looked up as a link
    // symbol in the part that contains it. A call without a known target gets no comment.
    if (instruction.is_call()) {
        if (const Unsigned_Bits* target = instruction.transfer_location()) {
            std::unique_ptr<DSL_Absolute_Location> at(space_->make_location(*target));
            if (at) {
                const unsigned targetLine = lineOfLocation(*at);
                if (targetLine != 0) {
                    if (DPLX_Entry* callee = entryStartingAt(targetLine)) comment = bytesOf(callee->qualifiedName());
                } else if (std::unique_ptr<CUL_Relocatable_Location> where{at->relocatable_location()}) {
                    DPLX_Part* holder = part_->manager()->partContaining(*where);
                    if (holder != nullptr && holder->compiledUnit() != nullptr)
                        if (const RDR_Link_Symbol* symbol =
                                holder->compiledUnit()->find_link_symbol(where->section(), where->offset()))
                            comment = symbol->name.text() != nullptr ? std::string(symbol->name.text()) : std::string();
                }
            }
        }
    } else if (entry != nullptr) {
        comment = bytesOf(entry->qualifiedName());
    }
    text += comment;
    // The padding of the last columns is cut off again; a line of blanks alone would become empty.
    const std::string::size_type last = text.find_last_not_of(' ');
    text.erase(last == std::string::npos ? 0 : last + 1);
    return new EncodedString(utf8(text));
}

// Zero means not worked out yet. makeEntryList has to run first, because it sets labelWidth_.
unsigned DPLX_Disassembly::lineWidth() {
    if (lineWidth_ != 0) return lineWidth_;
    makeEntryList();
    lineWidth_ = labelWidth_ + 2 * maxInstructionSize_ + 105;
    return lineWidth_;
}

void DPLX_Disassembly::getLines(List<EncodedString*>& texts, List<unsigned char>& flags, unsigned first,
                                unsigned count) {
    rebuildIfPending();
    // A start one past the last line is allowed and yields nothing, so a caller can read on until
    // the end.
    if (first < 1 || first > lineCount_ + 1) return;
    for (unsigned i = 0; i < count && first + i <= lineCount_; ++i) {
        EncodedString* text = lineText(first + i, 1);
        if (text == nullptr) continue;
        // The caller takes over the strings. Text and flag are appended together, so the two lists
        // stay the same length even when a line is skipped.
        texts.append(text);
        flags.append(0x80);
    }
}

unsigned DPLX_Disassembly::findString(const EncodedString& text, unsigned& column, unsigned start, unsigned count,
                                      int caseSensitive) {
    if (count == 0) return 0;
    rebuildIfPending();
    const std::string wanted = bytesOf(text);
    const unsigned long long end = static_cast<unsigned long long>(start) + count - 1;
    const unsigned last = end < lineCount_ ? static_cast<unsigned>(end) : lineCount_;
    const unsigned givenColumn = column;
    unsigned found = searchLines(wanted, column, start, last, caseSensitive);
    if (found == 0 && count == lineCount_ && !(start == 1 && givenColumn == 1)) {
        column = 1;
        found = searchLines(wanted, column, 1, start, caseSensitive);
    }
    return found;
}

// Searches the lines from first to last and returns the line of the first hit, or 0. column counts
// from 1 after the address column; it is the starting point on the first line and is changed on a
// hit alone.
unsigned DPLX_Disassembly::searchLines(const std::string& text, unsigned& column, unsigned first, unsigned last,
                                       int caseSensitive) {
    if (text.empty()) return 0;
    rebuildIfPending();
    // The text without address starts with a blank column as wide as the
    // address column and its blank.
    const unsigned skip = 2 * addressSize() + 2;
    if (last > lineCount_) return 0;
    const std::string wanted = caseSensitive ? text : lowered(text);
    // With 4-byte addresses skip is 10, so column 1 gives position 11, which is index 10 in the
    // text. A hit at index 12 is reported as column 12 + 1 - 10 = 3.
    unsigned long long position = static_cast<unsigned long long>(column) + skip;
    for (unsigned line = first; line >= 1 && line <= last; ++line) {
        // The text is taken without the address, so digits of an address cannot match.
        std::unique_ptr<EncodedString> t(lineText(line, 0));
        if (t) {
            const std::string s = caseSensitive ? bytesOf(*t) : lowered(bytesOf(*t));
            if (position >= 1 && position - 1 <= s.size()) {
                const std::string::size_type hit = s.find(wanted, static_cast<std::string::size_type>(position - 1));
                if (hit != std::string::npos && hit + 1 >= skip) {
                    column = static_cast<unsigned>(hit + 1 - skip);
                    return line;
                }
            }
        }
        // The given column applies to the first line; the following ones are searched from column
        // 1.
        position = skip + 1;
        if (line == last) break;
    }
    return 0;
}

// The records are made on the first call after a build and belong to this object: invalidate()
// deletes them, so callers must not keep the pointers beyond that.
const List<DPLX_Disassembly_Block*>& DPLX_Disassembly::blockRecords() {
    rebuildIfPending();
    if (blockRecordsMade_) return blockRecords_;
    blockRecordsMade_ = true;
    for (HSL_Instruction_Map* map : blocks_) {
        std::unique_ptr<DSL_Absolute_Location> at(space_->make_location(map->start_address()));
        if (!at) continue;
        DPLX_Disassembly_Block* record = new DPLX_Disassembly_Block;
        record->firstLine = lineOfLocation(*at);
        if (std::unique_ptr<CUL_Relocatable_Location> where{at->relocatable_location()}) {
            record->section = where->section();
            record->offset = where->offset();
        }
        record->size = map->size();
        // The range is given by first and last index. A map without instructions is left out
        // because 0 - 1 would wrap to the largest unsigned number.
        if (map->instruction_count() != 0) map->offset_list(record->offsets, 0, map->instruction_count() - 1);
        blockRecords_.append(record);
    }
    return blockRecords_;
}

void DPLX_Disassembly::release() {
    // The line count and the message stay: only the decoded window goes.
    for (HSL_Instruction* i : cache_) delete i;
    cache_.removeAll();
    // Zero marks the window as empty, so the next lineText call decodes again.
    cacheFirstLine_ = 0;
}

// Drops what depends on the code in memory; the next query builds it anew. The collected entries
// stay, but their lines may change, so the sorted flag is cleared. The message flag goes too, as
// queries would otherwise keep answering with the old message.
void DPLX_Disassembly::invalidate() {
    flags_ |= kRebuildPending;
    for (unsigned i = blocks_.count(); i > 0; --i) delete blocks_[i - 1];
    blocks_.removeAll();
    maxInstructionSize_ = 0;
    for (DPLX_Disassembly_Block* b : blockRecords_) delete b;
    blockRecords_.removeAll();
    blockRecordsMade_ = false;
    release();
    lineCount_ = 0;
    flags_ &= ~kMessageView;
    flags_ &= ~kEntriesSorted;
}

// The base constructor builds the view first, so its result has to be thrown away. invalidate()
// also asks for a rebuild; that flag is cleared, or the next query would bring the code lines
// back. The line count is set last because invalidate() resets it to 0.
DPLX_Disassembly_Unavailable::DPLX_Disassembly_Unavailable(DPLX_Part* part) : DPLX_Disassembly(part) {
    invalidate();
    flags_ &= ~kRebuildPending;
    if (DPLX_Disassembly_Part* onDemand = part->asDisassemblyPart()) text_ = invalidAddressText(onDemand->range().begin());
    lineCount_ = 1;
}

// The single line is the message, with or without the address column. The caller owns the string,
// as with the base class.
EncodedString* DPLX_Disassembly_Unavailable::lineText(unsigned line, int) {
    return line == 1 ? new EncodedString(utf8(text_)) : nullptr;
}
