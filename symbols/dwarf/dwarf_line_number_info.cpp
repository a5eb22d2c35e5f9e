/*
 * Turns one unit's DWARF line number program into source files, inclusions, source rows sorted by
 * address, and the address ranges (subsections) that its sequences cover. Work is done on demand:
 * the accessors at the end trigger readPrologue for the header's tables or runStateMachine for the
 * whole program, and flags keep each stage to one pass. A single cursor_ moves through the section
 * buffer for all of them, and a null cursor_ means there is nothing more to read. The program's
 * registers (address_, file_, line_) and the current section and subsection are members too, so a
 * pass that must leave no trace has to save and restore them. sequenceRanges is such a pass: it
 * runs the program for its ranges alone, without rows or file entries.
 */
#include "symbols/dwarf/dwarf_line_number_info.h"

#include <algorithm>
#include <cstring>

#include "foundation/file_name.h"
#include "foundation/leb128.h"
#include "foundation/target_bytes.h"
#include "foundation/trace.h"
#include "symbols/dwarf/dwarf_omr.h"
#include "symbols/elf/file_debug_section.h"
#include "symbols/irdr_executable_module_reader.h"
#include "symbols/irdr_module.h"
#include "symbols/irdr_object_module_reader.h"
#include "symbols/rdr_compiled_unit.h"

namespace {

// The result goes into the message about a version that is not read; a reader of another kind than
// DWARF_OMR gives 0.
unsigned long long unitOffsetOf(const IRDR_Object_Module_Reader& reader) {
    const auto* dwarf = dynamic_cast<const DWARF_OMR*>(&reader);
    return dwarf != nullptr ? dwarf->unitOffset() : 0;
}

// A null text becomes "", because the results go to strcmp and to %s of the traces.
const char* textOf(const EncodedString& s) {
    const char* p = s;
    return p != nullptr ? p : "";
}

// Rows by section id, then offset.
int rowOrder(const RDR_Source_Line& a, const RDR_Source_Line& b) {
    // A row without a section sorts as section id 0.
    const unsigned int sa = a._relative_location._section != nullptr ? a._relative_location._section->id : 0;
    const unsigned int sb = b._relative_location._section != nullptr ? b._relative_location._section->id : 0;
    if (sa != sb) return sa < sb ? -1 : 1;
    const unsigned long long oa = a._relative_location._offset.value();
    const unsigned long long ob = b._relative_location._offset.value();
    if (oa != ob) return oa < ob ? -1 : 1;
    return 0;
}

// The size test uses address - start, which cannot wrap once start <= address holds; start + size
// could wrap for a section at the top of the address space.
bool holds(const RDR_Section& section, unsigned long long address) {
    const unsigned long long start = section.virtualAddress.value();
    return start <= address && address - start < section.size.value();
}

const List<const RDR_Section*>& sectionsOf(const IRDR_Object_Module_Reader& reader) {
    return reader.__compiled_unit().executable_module_reader().sections();
}

// Sorts the subsections by offset (neighbours swapped from the end until
// none is out of order; equal offsets keep their order), then cuts each one
// that runs into the next.
void sortAndTrim(List<const RDR_Subsection*>& list) {
    const unsigned int n = list.count();
    // An early return is needed for an empty list, where n - 1 would wrap to the largest unsigned
    // value and index far outside it.
    if (n < 2) return;
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (unsigned int i = n - 1; i > 0; --i) {
            // The strict > keeps equal offsets in place and also ends the loop: swapping equals
            // would set swapped again on every pass.
            if (list[i - 1]->offset > list[i]->offset) {
                const RDR_Subsection* t = list[i - 1];
                list[i - 1] = list[i];
                list[i] = t;
                swapped = true;
            }
        }
    }
    // Cuts each range at the start of its successor. Offsets 0x10 and 0x18 with a first size of
    // 0x20 end at 0x30 > 0x18, so the first size becomes 8. Two equal offsets leave the earlier
    // one with size 0. The const_cast works because makeSubsection created these objects as
    // non-const.
    for (unsigned int i = n - 1; i > 0; --i) {
        RDR_Subsection* first = const_cast<RDR_Subsection*>(list[i - 1]);
        const RDR_Subsection* second = list[i];
        if (first->offset.value() + first->size.value() > second->offset.value())
            first->size = Unsigned_Bits(second->offset.value() - first->offset.value());
    }
}

}  // namespace

// Nothing is parsed here: the constructor sets the registers to their starting values (address_ to
// lowAddress, file_ and line_ to 1) and finds the program in the section. On any problem cursor_
// stays null, readHeader then fails, and the accessors return empty lists instead of an error.
DWARF_LineNumberInfo::DWARF_LineNumberInfo(const File_Debug_Section* lineSection, unsigned long long programOffset,
                                           unsigned int addressSize, unsigned long long lowAddress,
                                           const RDR_String& compilationDirectory,
                                           const IRDR_Object_Module_Reader& reader)
    : reader_(reader),
      sections_(sectionsOf(reader)),
      currentSection_(nullptr),
      currentSubsection_(nullptr),
      sourceFiles_(25),
      fileInclusions_(25),
      rowTable_(nullptr),
      subsectionsSorted_(false),
      prologueRead_(false),
      programRun_(false),
      headerRead_(false),
      sequencesScanned_(false),
      tablesStart_(nullptr),
      cursor_(nullptr),
      sectionEnd_(nullptr),
      programOffset_(programOffset),
      address_(lowAddress),
      file_(1),
      line_(1),
      programStart_(nullptr),
      programEnd_(nullptr),
      is64_(addressSize == 8),
      standardOpcodeLengths_(nullptr),
      headerLength_(0),
      lineBase_(0),
      lineRange_(0),
      opcodeBase_(0),
      minimumInstructionLength_(1),
      addressSize_(addressSize) {
    traceRDR(__PRETTY_FUNCTION__, __LINE__, "Building line number info for OMR %s, address size %d", unitName(),
             static_cast<int>(addressSize));
    // The size decides how many bytes the set-address opcode reads (4 or 8). Returning before
    // cursor_ is set leaves the object usable but empty.
    if (addressSize != 4 && addressSize != 8) {
        traceError(__PRETTY_FUNCTION__, __LINE__, "Invalid address size = %d.  Line number information ignored",
                   static_cast<int>(addressSize));
        return;
    }
    if (lineSection != nullptr) {
        unsigned int size = 0;
        const unsigned char* buffer = lineSection->get_section_buffer(size);
        if (buffer == nullptr || programOffset >= size) {
            traceError(__PRETTY_FUNCTION__, __LINE__,
                       "Debug information error.  Line number program at 0x%llx lies outside the line info section",
                       programOffset);
        } else {
            // From here cursor_ points into the section's buffer, which is not copied, so the
            // buffer has to outlive the reading.
            cursor_ = buffer + programOffset;
            sectionEnd_ = buffer + size;
        }
    }
    // Directory 0 is the compilation directory, so the header's own directories get the numbers
    // from 1 on, as file entries count them. This append must come before readPrologue adds the
    // others.
    const char* dir = compilationDirectory.text();
    includeDirectories_.append(new EncodedString(dir != nullptr ? dir : "", EncodedString::kUTF8));
    traceRDR(__PRETTY_FUNCTION__, __LINE__, "Built line number info for OMR %s", unitName());
}

// Files, inclusions, rows and subsections are made with new (reader_) and are not deleted here.
// rowTable_ is null again after a finished run, so its delete matters when a run was left early.
DWARF_LineNumberInfo::~DWARF_LineNumberInfo() {
    cleanupWorkAreas();
    delete rowTable_;
}

const char* DWARF_LineNumberInfo::unitName() const { return textOf(reader_.__compiled_unit().name().text()); }

// Frees what is needed just to resolve file entries. After it no directory index or file number
// can be resolved, so it must follow the last addFileName and the last row. Emptying the list lets
// the destructor call it again without deleting a directory twice.
void DWARF_LineNumberInfo::cleanupWorkAreas() {
    for (EncodedString* dir : includeDirectories_) delete dir;
    includeDirectories_.removeAll();
    fileMap_.removeAll();
}

// Bounded readers.

bool DWARF_LineNumberInfo::readByte(const unsigned char* limit, unsigned int& value) {
    if (cursor_ == nullptr || cursor_ >= limit) return false;
    value = *cursor_++;
    return true;
}

// value is written even when the number is incomplete, so callers have to test the result before
// they trust it.
bool DWARF_LineNumberInfo::readUnsignedLEB(const unsigned char* limit, unsigned long long& value) {
    value = 0;
    if (cursor_ == nullptr) return false;
    const ULEB128 number(cursor_, limit);
    value = number.value();
    return number.complete();
}

bool DWARF_LineNumberInfo::readSignedLEB(const unsigned char* limit, long long& value) {
    if (cursor_ == nullptr) return false;
    const SLEB128 number(cursor_, limit);
    value = number.value();
    return number.complete();
}

// text points into the section buffer and is not copied. Without a zero before limit the cursor
// stays where it was and text is untouched; an empty text succeeds and moves the cursor by 1.
bool DWARF_LineNumberInfo::readString(const unsigned char* limit, const char*& text) {
    if (cursor_ == nullptr || cursor_ >= limit) return false;
    const void* zero = std::memchr(cursor_, 0, static_cast<size_t>(limit - cursor_));
    if (zero == nullptr) return false;
    text = reinterpret_cast<const char*>(cursor_);
    cursor_ = static_cast<const unsigned char*>(zero) + 1;
    return true;
}

// The header.

void DWARF_LineNumberInfo::readPrologue() {
    // The flag is set before the work because this method and runStateMachine call each other: a
    // header without files runs the program, which asks for the prologue again and must return at
    // once.
    if (prologueRead_) return;
    prologueRead_ = true;
    if (!readHeader()) return;
    cursor_ = tablesStart_;
    // Include directories, up to an empty name.
    while (cursor_ < programStart_ && *cursor_ != 0) {
        const char* name = nullptr;
        if (!readString(programStart_, name)) {
            traceError(__PRETTY_FUNCTION__, __LINE__,
                       "Debug information error.  Include directory name without its end in the line program header");
            // Clearing programStart_ as well as cursor_ stops the program from running later,
            // since runStateMachine takes its cursor from programStart_.
            cursor_ = nullptr;
            programStart_ = nullptr;
            return;
        }
        // These directories end in "/", unlike directory 0, which is stored as it was given.
        EncodedString* dir = new EncodedString(name, EncodedString::kUTF8);
        *dir += EncodedString("/", EncodedString::kUTF8);
        includeDirectories_.append(dir);
    }
    // Steps over the zero byte that ends the directory table; at programStart_ there is no such
    // byte and no file table either.
    if (cursor_ < programStart_) ++cursor_;
    // File entries, up to an empty name.
    while (cursor_ != nullptr && cursor_ < programStart_ && *cursor_ != 0) addFileName(programStart_);
    // With no file in the header, files can come only from define-file opcodes, so the program has
    // to run before the list can be returned. A broken file entry clears cursor_ but not
    // programStart_, so the program still runs with the files read before it.
    if (sourceFiles_.count() == 0) runStateMachine();
}

// Reads the fixed part of the header, up to the directory table, and finds where the program
// starts and ends. tablesStart_ is set as the last step, so it doubles as the mark of success: a
// repeated call returns the first outcome without reading again.
bool DWARF_LineNumberInfo::readHeader() {
    if (headerRead_) return tablesStart_ != nullptr;
    headerRead_ = true;
    if (cursor_ == nullptr) return false;
    const unsigned char* header = cursor_;
    // Checks below compare lengths with the bytes left instead of adding them to a pointer, which
    // could pass the end of the buffer.
    const unsigned long long left = static_cast<unsigned long long>(sectionEnd_ - header);
    if (left < 4) {
        traceError(__PRETTY_FUNCTION__, __LINE__,
                   "Debug information error.  Line number program header past the end of the line info section");
        cursor_ = nullptr;
        return false;
    }
    unsigned long long length = target_bytes::readU32(header);
    unsigned long long fields = 4;  // where the version is
    unsigned int lengthSize = 4;
    // The value 0xFFFFFFFF announces the 64-bit format: the real length follows in 8 bytes, so the
    // version stands at offset 12 instead of 4 and the header length field takes 8 bytes instead
    // of 4.
    if (length == 0xFFFFFFFFull) {
        if (left < 12) {
            traceError(__PRETTY_FUNCTION__, __LINE__,
                       "Debug information error.  Line number program header past the end of the line info section");
            cursor_ = nullptr;
            return false;
        }
        length = target_bytes::readU64(header + 4) & 0xFFFFFFFFull;
        fields = 12;
        lengthSize = 8;
    }
    // left - fields cannot wrap, since left was tested against 4 or 12 above. A length that is too
    // long is not fatal: with left 100, fields 4 and length 120, 120 > 96 and the program ends at
    // the section's end.
    if (length > left - fields) {
        traceError(__PRETTY_FUNCTION__, __LINE__,
                   "Debug information error.  End of program information past the end of the line info section");
        programEnd_ = sectionEnd_;
    } else {
        programEnd_ = header + fields + length;
    }
    // version (2) and header length (4 or 8); version 3 has version 2's
    // header.
    const unsigned long long fixed = 2 + lengthSize;
    // The version and header length take 6 bytes in the 32-bit format and 10 in the 64-bit one;
    // they must fit before either is read.
    if (static_cast<unsigned long long>(programEnd_ - header) < fields + fixed) {
        traceError(__PRETTY_FUNCTION__, __LINE__,
                   "Debug information error.  Line number program header past the end of the line info section");
        cursor_ = nullptr;
        return false;
    }
    const unsigned int version = target_bytes::readU16(header + fields);
    headerLength_ = target_bytes::readUnsigned(header + fields + 2, lengthSize);
    // The header length counts from the byte after its own field, so cursor_ has to stand here
    // before programStart_ is derived from it.
    cursor_ = header + fields + fixed;
    if (version != 2 && version != 3) {
        traceError(__PRETTY_FUNCTION__, __LINE__, "Debug information error.  DWARF Line number information version is %d",
                   static_cast<int>(version));
        // Besides the trace, the executable's reader is told which unit and line program are left
        // out, when it is of the kind that takes such notes.
        const RDR_Executable_Module_Reader& owner = reader_.__compiled_unit().executable_module_reader();
        if (const auto* module = dynamic_cast<const IRDR_Executable_Module_Reader*>(&owner))
            module->noteUnread(
                "Module %s, unit at 0x%llx of .debug_info, line program at 0x%llx of .debug_line: DWARF version %d "
                "is not read",
                module->implementationModule().nameText(), unitOffsetOf(reader_), programOffset_,
                static_cast<int>(version));
        cursor_ = nullptr;
        return false;
    }
    if (headerLength_ > static_cast<unsigned long long>(programEnd_ - cursor_)) {
        traceError(__PRETTY_FUNCTION__, __LINE__,
                   "Debug information error.  Line number program header past the end of the program information");
        cursor_ = nullptr;
        return false;
    }
    // From here on programStart_ is the limit of header reads, so a header length that is too
    // small fails the reads below instead of letting them run into the opcodes. Later failures
    // must set it back to null.
    programStart_ = cursor_ + headerLength_;
    unsigned int minimum = 0, isStmt = 0, base = 0, range = 0, opcodes = 0;
    // The order of the five reads is the order of the bytes in the header. isStmt is read to step
    // over its byte and is not kept.
    if (!readByte(programStart_, minimum) || !readByte(programStart_, isStmt) || !readByte(programStart_, base) ||
        !readByte(programStart_, range) || !readByte(programStart_, opcodes)) {
        traceError(__PRETTY_FUNCTION__, __LINE__,
                   "Debug information error.  Line number program header past the end of the program information");
        cursor_ = nullptr;
        programStart_ = nullptr;
        return false;
    }
    minimumInstructionLength_ = static_cast<unsigned char>(minimum);
    // The line base is a signed byte: 0xFB is -5, which lets special opcodes move the line
    // backwards.
    lineBase_ = target_bytes::toSigned8(static_cast<unsigned char>(base));
    lineRange_ = static_cast<unsigned char>(range);
    opcodeBase_ = static_cast<unsigned char>(opcodes);
    // lineRange_ is a divisor for special opcodes and for opcode 8, and opcodeBase_ is the size of
    // the table below, whose entry 0 is written without a further test.
    if (lineRange_ == 0 || opcodeBase_ == 0) {
        traceError(__PRETTY_FUNCTION__, __LINE__,
                   "Debug information error.  Line number program with line range %d and opcode base %d ignored",
                   static_cast<int>(lineRange_), static_cast<int>(opcodeBase_));
        cursor_ = nullptr;
        programStart_ = nullptr;
        return false;
    }
    // Operand counts indexed by opcode, in memory from the reader. The header lists opcodes 1 to
    // opcodeBase_ - 1; entry 0 is a filler, since opcode 0 introduces extended opcodes. With an
    // opcode base of 10 the loop reads 9 bytes.
    standardOpcodeLengths_ = static_cast<unsigned char*>(::operator new(opcodeBase_, reader_));
    standardOpcodeLengths_[0] = 0;
    for (unsigned int i = 1; i < opcodeBase_; ++i) {
        unsigned int n = 0;
        if (!readByte(programStart_, n)) {
            traceError(__PRETTY_FUNCTION__, __LINE__,
                       "Debug information error.  Line number program header past the end of the program information");
            cursor_ = nullptr;
            programStart_ = nullptr;
            return false;
        }
        standardOpcodeLengths_[i] = static_cast<unsigned char>(n);
    }
    tablesStart_ = cursor_;
    return true;
}

// Reads one file entry at the cursor, from the header's table or from a define-file opcode, and
// gives it the next file number. On a broken entry cursor_ becomes null, which ends the caller's
// loop, and no number is given.
void DWARF_LineNumberInfo::addFileName(const unsigned char* limit) {
    const char* name = nullptr;
    unsigned long long dirIndex = 0, modified = 0, fileLength = 0;
    // The modification time and file length are read to get past them; their values are not used.
    if (!readString(limit, name) || !readUnsignedLEB(limit, dirIndex) || !readUnsignedLEB(limit, modified) ||
        !readUnsignedLEB(limit, fileLength)) {
        traceError(__PRETTY_FUNCTION__, __LINE__,
                   "Debug information error.  File entry without its end in the line number program");
        cursor_ = nullptr;
        return;
    }
    FileName path(EncodedString(name, EncodedString::kUTF8));
    // The test of the upper 32 bits makes the cast to unsigned int below exact; an index of
    // 0x100000001 would otherwise pass for directory 1. An invalid index is traced and the path
    // stays as written, but the file still takes its number, so that later file numbers do not
    // shift.
    if ((dirIndex >> 32) == 0 && dirIndex < includeDirectories_.count()) {
        if (!path.isAbsolute()) {
            const EncodedString& dir = *includeDirectories_[static_cast<unsigned int>(dirIndex)];
            const EncodedString own = path.directory();
            // A bare name takes the directory itself; a name with a directory of its own is placed
            // below it: "sub" under "/src" gives "/src/sub".
            if (own.length() == 0) {
                path.change_path(dir);
            } else {
                EncodedString under = dir;
                under += EncodedString("/", EncodedString::kUTF8);
                under += own;
                path.change_path(under);
            }
            path.rationalizePath();
        }
    } else {
        traceError(__PRETTY_FUNCTION__, __LINE__, "Invalid directory index for file %s", name);
    }
    const char* text = textOf(path.text());
    // A path that is already known gets a new file number but no new file. fileMap_ leads from
    // file number - 1 to the index in sourceFiles_: entries a.c, b.c, a.c give 0, 1, 0, so file
    // number 3 is file 0 again.
    for (unsigned int i = sourceFiles_.count(); i > 0; --i) {
        if (std::strcmp(sourceFiles_[i - 1]->_name.text(), text) == 0) {
            fileMap_.append(i - 1);
            return;
        }
    }
    fileMap_.append(sourceFiles_.count());
    RDR_Source_File* file = new (reader_) RDR_Source_File;
    file->_name.setString(reader_, text);
    sourceFiles_.append(file);
    RDR_File_Inclusion* inclusion = new (reader_) RDR_File_Inclusion;
    inclusion->_source_file = file;
    // The first file counts as the unit's main file: its inclusion has no parent, and later ones
    // are recorded as included from it. Inclusions are appended together with files, so one index
    // serves both lists.
    inclusion->_included_from = fileInclusions_.count() == 0 ? nullptr : fileInclusions_[0];
    fileInclusions_.append(inclusion);
}

// The program.

void DWARF_LineNumberInfo::runStateMachine() {
    // Set before readPrologue, which would otherwise start the program a second time when the
    // header has no files.
    if (programRun_) return;
    programRun_ = true;
    readPrologue();
    // readPrologue leaves the cursor at the tables' end or null. programStart_ is the proper start
    // in either case, and is null when the header could not be used, so that nothing runs.
    cursor_ = programStart_;
    rowTable_ = new std::vector<RDR_Source_Line*>();
    rowTable_->reserve(500);
    runProgram(true);

    // Rows in (section, offset) order; of the rows at one address the one
    // that came last in the program stays.
    std::vector<RDR_Source_Line*>& rows = *rowTable_;
    // The sort must be stable: rows at one address keep program order, and the selection below
    // depends on that.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const RDR_Source_Line* a, const RDR_Source_Line* b) { return rowOrder(*a, *b) < 0; });
    sourceLines_.extend(static_cast<unsigned int>(rows.size()) + 1);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        RDR_Source_Line* row = rows[i];
        // Comparing with the next row is enough because equal addresses are now neighbours: of A,
        // B, C at one offset, A and B are skipped and C is appended.
        if (i + 1 < rows.size() && rowOrder(*row, *rows[i + 1]) == 0) {
            const RDR_File_Inclusion* inclusion = row->_file_location._file_inclusion;
            traceRDR(__PRETTY_FUNCTION__, __LINE__, "Duplicate line entry for source file %s, line %d removed",
                     inclusion != nullptr ? inclusion->_source_file->_name.text() : "",
                     static_cast<int>(row->_file_location._line_number));
            continue;
        }
        sourceLines_.append(row);
    }
    delete rowTable_;
    rowTable_ = nullptr;
    // Directories and file numbers have served their purpose: programRun_ prevents another run
    // with rows.
    cleanupWorkAreas();
}

// Runs the program from the cursor to its end: with rows, every row and
// file entry is recorded and problems are traced; without, only the
// sequences' ranges are made (into scanSubsections_), quietly.
void DWARF_LineNumberInfo::runProgram(bool rows) {
    bool cut = false;
    // A null cursor_ ends the loop as well; addFileName and skipFileName use it to report a broken
    // entry.
    while (cursor_ != nullptr && cursor_ < programEnd_) {
        const unsigned int opcode = *cursor_++;
        // A special opcode moves address and line together and then makes a row. With opcode base
        // 13, line base -5, line range 14 and opcode 75, adjusted is 62: the address grows by 62 /
        // 14 = 4 instruction units and the line by -5 + 62 % 14 = 1. The base decides, not the
        // value: with base 10, opcode 10 is special too.
        if (opcode >= opcodeBase_) {
            const unsigned int adjusted = opcode - opcodeBase_;
            address_ += static_cast<unsigned long long>(adjusted / lineRange_) * minimumInstructionLength_;
            // A negative step becomes a large unsigned number, and the addition wraps to the right
            // smaller line.
            line_ += static_cast<unsigned long long>(static_cast<long long>(lineBase_) + adjusted % lineRange_);
            placeRow(rows);
            continue;
        }
        if (opcode == 0) {
            unsigned long long length = 0;
            unsigned int sub = 0;
            if (!readUnsignedLEB(programEnd_, length) || !readByte(programEnd_, sub)) {
                cut = true;
                break;
            }
            // The length counts the sub-opcode byte just read, hence the 1 taken off; a length of
            // 0 must not wrap.
            const unsigned long long skip = length == 0 ? 0 : length - 1;
            bool skipRest = false;
            switch (sub) {
                case 1:
                    // The last byte of a sequence that holds a row; a
                    // sequence without one (a unit without code) covers
                    // nothing, and its end is no row.
                    if (currentSubsection_ != nullptr &&
                        address_ > currentSubsection_->section->virtualAddress.value() + currentSubsection_->offset.value()) {
                        // The address at the end of a sequence is one past its last byte. For a
                        // subsection starting at 0x1000 and an end at 0x1010, the row goes to
                        // 0x100f and the subsection grows to 0x10 bytes.
                        address_ -= 1;
                        placeRow(rows);
                    }
                    // The registers return to their starting values, though address_ goes to 0 and
                    // not to lowAddress. Clearing currentSubsection_ makes the next sequence open
                    // a subsection of its own instead of stretching this one.
                    file_ = 1;
                    line_ = 1;
                    address_ = 0;
                    currentSubsection_ = nullptr;
                    skipRest = true;
                    break;
                case 2: {
                    const unsigned int n = is64_ ? 8 : 4;
                    // This break leaves just the switch; the test of cut after the switch ends the
                    // program.
                    if (static_cast<unsigned long long>(programEnd_ - cursor_) < n) {
                        cut = true;
                        break;
                    }
                    address_ = target_bytes::readUnsigned(cursor_, n);
                    cursor_ += n;
                    break;
                }
                case 3:
                    // The scan must not add files: the later full run meets the same opcode and
                    // would give the file a second number.
                    if (!rows) {
                        skipFileName(programEnd_);
                        break;
                    }
                    addFileName(programEnd_);
                    if (cursor_ == nullptr) break;
                    traceRDR(__PRETTY_FUNCTION__, __LINE__, "**WARNING** - file name %s added using DW_LNE_define_file",
                             sourceFiles_.count() != 0 ? sourceFiles_[sourceFiles_.count() - 1]->_name.text() : "");
                    break;
                default:
                    if (rows)
                        traceError(__PRETTY_FUNCTION__, __LINE__, "Unknown extended opcode %d", static_cast<int>(sub));
                    skipRest = true;
                    break;
            }
            if (cut || cursor_ == nullptr) break;
            // Set-address and define-file have moved the cursor over their own operands; the end
            // of a sequence and unknown opcodes are passed by their stated length.
            if (skipRest) {
                if (skip > static_cast<unsigned long long>(programEnd_ - cursor_)) {
                    cut = true;
                    break;
                }
                cursor_ += skip;
            }
            continue;
        }
        // consumed is the number of operands the case reads itself; the loop after the switch
        // drops the rest, up to the header's count for this opcode. The count's index is in range
        // because opcodes from opcodeBase_ on were handled above.
        unsigned int consumed = 1;
        bool ok = true;
        switch (opcode) {
            case 1:
                consumed = 0;
                placeRow(rows);
                break;
            case 2: {
                unsigned long long advance = 0;
                ok = readUnsignedLEB(programEnd_, advance);
                address_ += advance * minimumInstructionLength_;
                break;
            }
            case 3: {
                long long advance = 0;
                ok = readSignedLEB(programEnd_, advance);
                line_ += static_cast<unsigned long long>(advance);
                break;
            }
            case 4:
                // The number is not tested here; appendRowToMatrix checks it when a row uses it.
                ok = readUnsignedLEB(programEnd_, file_);
                break;
            case 5: {
                unsigned long long column = 0;
                // Columns are not kept in the rows, but the operand has to be read to reach the
                // next opcode.
                ok = readUnsignedLEB(programEnd_, column);
                break;
            }
            case 6:
            case 7:
                consumed = 0;
                break;
            case 10:  // prologue end, epilogue begin, instruction set: their
            case 11:  // operands, by the header's counts, are skipped below
            case 12:
                consumed = 0;
                break;
            case 8:
                consumed = 0;
                // The address step of special opcode 255, with no line change and no row. With
                // opcode base 13 and line range 14 it is 242 / 14 = 17 instruction units.
                address_ += static_cast<unsigned long long>((255 - opcodeBase_) / lineRange_) * minimumInstructionLength_;
                break;
            case 9:
                if (programEnd_ - cursor_ < 2) {
                    ok = false;
                    break;
                }
                // This operand is a fixed two-byte number, not LEB128, and is added as it is,
                // without the minimum instruction length.
                address_ += target_bytes::readU16(cursor_);
                cursor_ += 2;
                break;
            default:
                consumed = 0;
                if (rows)
                    traceError(__PRETTY_FUNCTION__, __LINE__, "Unknown standard opcode %d", static_cast<int>(opcode));
                break;
        }
        if (!ok) {
            cut = true;
            break;
        }
        // Unknown opcodes can be passed because the header states their operand counts, each
        // operand being an unsigned LEB128 number.
        for (unsigned int n = consumed; n < standardOpcodeLengths_[opcode]; ++n) {
            if (rows)
                traceRDR(__PRETTY_FUNCTION__, __LINE__, "Skipping operand for opcode %d", static_cast<int>(opcode));
            unsigned long long dropped = 0;
            if (!readUnsignedLEB(programEnd_, dropped)) {
                cut = true;
                break;
            }
        }
        if (cut) break;
    }
    if (cut && rows)
        traceError(__PRETTY_FUNCTION__, __LINE__,
                   "Debug information error.  Line number program cut short by the end of its information");
    cursor_ = nullptr;
}

// Both kinds of run go through the same address handling; the scan has no use for the offset and
// fills a list of its own.
void DWARF_LineNumberInfo::placeRow(bool rows) {
    if (rows) {
        appendRowToMatrix();
    } else {
        unsigned long long offset = 0;
        placeAddress(scanSubsections_, false, offset);
    }
}

// Reads the same four fields as addFileName and must stay in step with it, or the scan would lose
// its place in the program.
void DWARF_LineNumberInfo::skipFileName(const unsigned char* limit) {
    const char* name = nullptr;
    unsigned long long dirIndex = 0, modified = 0, fileLength = 0;
    if (!readString(limit, name) || !readUnsignedLEB(limit, dirIndex) || !readUnsignedLEB(limit, modified) ||
        !readUnsignedLEB(limit, fileLength))
        cursor_ = nullptr;
}

// Finds the section of address_ and opens or widens the current subsection so that it covers the
// address. offsetOut is relative to the section and is set once a section is found. False means
// that the row has no place and is to be dropped.
bool DWARF_LineNumberInfo::placeAddress(List<const RDR_Subsection*>& into, bool traced, unsigned long long& offsetOut) {
    // Neighbouring rows mostly share a section, so the last one found is tried before the search.
    if (currentSection_ == nullptr || !holds(*currentSection_, address_)) {
        currentSection_ = nullptr;
        for (unsigned int i = sections_.count(); i > 0; --i) {
            const RDR_Section* s = sections_[i - 1];
            // ELF gives address 0 to sections that are not part of the memory image; they are
            // passed over, since several of them could seem to hold the same low address.
            if (s != nullptr && s->virtualAddress.value() != 0 && holds(*s, address_)) {
                currentSection_ = s;
                break;
            }
        }
    }
    if (currentSection_ == nullptr) {
        // The next address that lies in a section opens a new subsection, and a sequence that ends
        // now gets no closing row.
        currentSubsection_ = nullptr;
        if (traced) traceError(__PRETTY_FUNCTION__, __LINE__, "Cannot find section for address 0x%llx", address_);
        return false;
    }
    const unsigned long long offset = address_ - currentSection_->virtualAddress.value();
    offsetOut = offset;
    if (currentSubsection_ == nullptr) {
        makeSubsection(into);
    } else if (currentSubsection_->section != currentSection_) {
        if (traced) traceError(__PRETTY_FUNCTION__, __LINE__, "Section changed for address 0x%llx", address_);
        // A subsection belongs to one section. currentSubsection_ is kept, so rows are refused
        // until the address returns to its section or the sequence ends.
        return false;
    } else {
        const unsigned long long start = currentSubsection_->offset.value();
        const unsigned long long end = start + currentSubsection_->size.value();
        if (offset >= end) {
            // Widens the range just enough for one byte at the new offset: start 0x40 and offset
            // 0x48 give size 9.
            currentSubsection_->size = Unsigned_Bits(offset - start + 1);
        } else if (!traced) {
            // The quiet form of the branch below, with the same effect on the list: an address
            // before the start opens a new subsection, one inside changes nothing. Change both
            // together, or sequenceRanges and subsections will differ.
            if (offset < start) makeSubsection(into);
        } else {
            traceError(__PRETTY_FUNCTION__, __LINE__, "Possible debug information error.");
            const unsigned int id = currentSection_->id;
            if (offset < start) {
                traceRDR(__PRETTY_FUNCTION__, __LINE__,
                         "Information for line %d at offset 0x%llx falls before the current subsection in section %d!",
                         static_cast<int>(line_), offset, static_cast<int>(id));
                makeSubsection(into);
            } else {
                traceRDR(__PRETTY_FUNCTION__, __LINE__,
                         "Information for line %d at offset 0x%llx falls in the MIDDLE of existing subsection %d in "
                         "section %d!",
                         static_cast<int>(line_), offset, static_cast<int>(into.count()),
                         static_cast<int>(id));
            }
        }
    }
    return true;
}

// Requires rowTable_, which exists only while runStateMachine is at work.
void DWARF_LineNumberInfo::appendRowToMatrix() {
    unsigned long long offset = 0;
    // The address is placed before the file number is tested, so a row dropped for its file number
    // still widens the subsection.
    if (!placeAddress(lineSubsections_, true, offset)) return;
    // A file number without a file entry gives no row.
    if (file_ == 0 || file_ > fileMap_.count()) {
        traceError(__PRETTY_FUNCTION__, __LINE__,
                   "Debug information error.  File number %llu of line %d has no file entry; the line is dropped",
                   file_, static_cast<int>(line_));
        return;
    }
    // File numbers start at 1, and several may share an inclusion through fileMap_. The range test
    // above also makes the cast exact.
    const RDR_File_Inclusion* inclusion = fileInclusions_[fileMap_[static_cast<unsigned int>(file_ - 1)]];
    RDR_Source_Line* row = new (reader_) RDR_Source_Line;
    row->_file_location._file_inclusion = inclusion;
    row->_file_location._line_number = static_cast<unsigned int>(line_);
    // currentSubsection_ is not null here, because placeAddress returned true.
    row->_relative_location._section = currentSubsection_->section;
    row->_relative_location._offset = Unsigned_Bits(offset);
    rowTable_->push_back(row);
    traceRDR(__PRETTY_FUNCTION__, __LINE__, "Adding raw source line %s(%d), in section %d, at offset 0x%llx",
             inclusion->_source_file->_name.text(), static_cast<int>(line_),
             static_cast<int>(currentSubsection_->section->id), offset);
}

// Requires currentSection_ to hold address_. The new range covers one minimum instruction, and
// placeAddress widens it as later rows arrive.
void DWARF_LineNumberInfo::makeSubsection(List<const RDR_Subsection*>& into) {
    RDR_Subsection* subsection = new (reader_) RDR_Subsection;
    subsection->name.setString(reader_, ".");
    subsection->section = currentSection_;
    subsection->offset = Unsigned_Bits(address_ - currentSection_->virtualAddress.value());
    subsection->size = Unsigned_Bits(static_cast<unsigned long long>(minimumInstructionLength_));
    into.append(subsection);
    currentSubsection_ = subsection;
}

// The lists.

const List<const RDR_Source_File*>& DWARF_LineNumberInfo::sourceFiles() {
    // The header is enough for most units. Files from define-file opcodes join the list when the
    // program runs, so the returned reference can grow after a later call of sourceLines or
    // subsections.
    readPrologue();
    return sourceFiles_;
}

const List<const RDR_File_Inclusion*>& DWARF_LineNumberInfo::fileInclusions() {
    readPrologue();
    return fileInclusions_;
}

const List<RDR_Source_Line*>& DWARF_LineNumberInfo::sourceLines() {
    // The rows are those left after sorting and removal of duplicates, in order of section id and
    // offset.
    runStateMachine();
    return sourceLines_;
}

const List<const RDR_Subsection*>& DWARF_LineNumberInfo::subsections() {
    if (subsectionsSorted_) return lineSubsections_;
    subsectionsSorted_ = true;
    runStateMachine();
    // Sorting has to wait for the end of the run: until then the subsections are in program order
    // and the current one is still growing. The flag keeps it to one time.
    sortAndTrim(lineSubsections_);
    return lineSubsections_;
}

// Gives the ranges without the cost of rows and file names. After a full run the finished
// subsections are returned instead, so calls before and after it can return different lists with
// different objects.
const List<const RDR_Subsection*>& DWARF_LineNumberInfo::sequenceRanges() {
    if (programRun_) return subsections();
    if (sequencesScanned_) return scanSubsections_;
    sequencesScanned_ = true;
    if (!readHeader()) return scanSubsections_;
    // A run of its own: the registers and the cursor are as they were after.
    const unsigned char* cursor = cursor_;
    // The full run takes its starting registers from these members; without the copies it would
    // begin with whatever the scan left, for example address 0 instead of lowAddress.
    const unsigned long long address = address_, file = file_, line = line_;
    const RDR_Section* section = currentSection_;
    RDR_Subsection* subsection = currentSubsection_;
    cursor_ = programStart_;
    // Directories and file numbers are not needed for this, so readHeader suffices and the
    // prologue may still be unread.
    runProgram(false);
    cursor_ = cursor;
    address_ = address;
    file_ = file;
    line_ = line;
    currentSection_ = section;
    currentSubsection_ = subsection;
    sortAndTrim(scanSubsections_);
    return scanSubsections_;
}
