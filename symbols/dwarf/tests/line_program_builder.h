// Helpers of the line-program tests: LineProgram writes the bytes of a
// ".debug_line" unit (big-endian), and LineFixture is a module whose file
// is those bytes, with a reader of given sections, a unit and its unit
// reader, so that a DWARF_LineNumberInfo can be made over them.
#ifndef SYMBOLS_DWARF_TESTS_LINE_PROGRAM_BUILDER_H
#define SYMBOLS_DWARF_TESTS_LINE_PROGRAM_BUILDER_H

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/target_bytes.h"
#include "symbols/dwarf/dwarf_line_number_info.h"
#include "symbols/elf/file_debug_section.h"
#include "symbols/tests/object_reader_fixtures.h"
#include "symbols/tests/reader_fixtures.h"

namespace line_fixtures {

// Bytes in target order.
class Bytes {
public:
    // Keeps only the low eight bits of v. Every numeric writer below ends here, so u16 can pass
    // its whole value for the low byte.
    Bytes& u8(unsigned v) {
        b.push_back(static_cast<char>(v));
        return *this;
    }
    // High byte first: 0x1234 is written as 12 34. u32 and u64 keep the same order by splitting
    // into halves.
    Bytes& u16(unsigned v) {
        u8(v >> 8);
        return u8(v);
    }
    Bytes& u32(unsigned long long v) {
        u16(static_cast<unsigned>(v >> 16) & 0xffff);
        return u16(static_cast<unsigned>(v) & 0xffff);
    }
    Bytes& u64(unsigned long long v) {
        u32(v >> 32);
        return u32(v & 0xffffffffull);
    }
    // Seven bits per byte, lowest group first, with 0x80 set while more follow: 128 gives 80 01.
    // The test comes after the write, so that zero still produces one byte.
    Bytes& uleb(unsigned long long v) {
        do {
            unsigned char c = v & 0x7f;
            v >>= 7;
            if (v != 0) c |= 0x80;
            u8(c);
        } while (v != 0);
        return *this;
    }
    Bytes& sleb(long long v) {
        bool more = true;
        while (more) {
            unsigned char c = v & 0x7f;
            v >>= 7;
            // Stops once the remaining bits are pure sign and bit 6 of this byte agrees with them,
            // since a decoder extends the sign from that bit. So 64 needs two bytes, c0 00, and
            // -129 gives ff 7e.
            more = !((v == 0 && (c & 0x40) == 0) || (v == -1 && (c & 0x40) != 0));
            if (more) c |= 0x80;
            u8(c);
        }
        return *this;
    }
    Bytes& str(const std::string& s) {
        b += s;
        return u8(0);
    }
    Bytes& raw(const std::string& s) {
        b += s;
        return *this;
    }
    Bytes& append(const Bytes& other) {
        b += other.b;
        return *this;
    }
    std::string b;
};

struct FileEntry {
    std::string name;
    // Index as version 2 line programs use it: 0 is the compilation directory, 1 the first entry
    // of dirs.
    unsigned dir;
};

// One unit of ".debug_line": the header fields, then the program.
struct LineProgram {
    // Changes only the stored number; bytes() lays the header out the same way for every value.
    unsigned version = 2;
    unsigned minimumInstructionLength = 4;
    int lineBase = -5;
    unsigned lineRange = 14;
    unsigned opcodeBase = 13;
    // Indexed by opcode number. Element 0 is a placeholder that bytes() never writes, because
    // standard opcodes start at 1.
    std::vector<unsigned> opcodeLengths{0, 0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
    std::vector<std::string> dirs;
    std::vector<FileEntry> files{{"a.c", 0}};
    Bytes program;
    // Not part of the header; it only shapes the operand of setAddress. Keep it at 4 or 8, so that
    // the operand matches the length written before it.
    unsigned addressSize = 4;

    // Opcodes.
    LineProgram& setAddress(unsigned long long a) {
        // Extended opcode: a zero, the length of what follows, then sub-opcode 2. The length
        // counts the sub-opcode too, so it is 5 for four-byte addresses and 9 for eight-byte ones.
        program.u8(0).uleb(1 + addressSize).u8(2);
        if (addressSize == 8)
            program.u64(a);
        else
            program.u32(a);
        return *this;
    }
    LineProgram& copy() {
        program.u8(1);
        return *this;
    }
    LineProgram& advancePc(unsigned long long n) {
        // The operand counts instructions, not bytes: with minimumInstructionLength 4, an n of 3
        // moves the address by 12.
        program.u8(2).uleb(n);
        return *this;
    }
    LineProgram& advanceLine(long long n) {
        program.u8(3).sleb(n);
        return *this;
    }
    LineProgram& setFile(unsigned long long f) {
        program.u8(4).uleb(f);
        return *this;
    }
    // The special opcode that advances addr operations and line lines.
    LineProgram& special(unsigned addr, int line) {
        program.u8(static_cast<unsigned>((line - lineBase) + static_cast<int>(lineRange * addr + opcodeBase)));
        return *this;
    }
    LineProgram& endSequence() {
        program.u8(0).uleb(1).u8(1);
        return *this;
    }

    // The whole unit; headerLengthDelta and lengthDelta spoil the two lengths.
    std::string bytes(long long headerLengthDelta = 0, long long lengthDelta = 0) const {
        // Built apart from the version and length fields, because the header length counts only
        // the bytes between itself and the program.
        Bytes h;
        h.u8(minimumInstructionLength).u8(1).u8(static_cast<unsigned>(lineBase) & 0xff).u8(lineRange).u8(opcodeBase);
        // Opcodes beyond the table get length 0, so opcodeBase can be raised without extending
        // opcodeLengths.
        for (unsigned i = 1; i < opcodeBase; ++i) h.u8(i < opcodeLengths.size() ? opcodeLengths[i] : 0);
        for (const std::string& d : dirs) h.str(d);
        // An empty name ends the directory list and is needed even when dirs is empty; the file
        // list ends the same way.
        h.u8(0);
        for (const FileEntry& f : files) h.str(f.name).uleb(f.dir).uleb(0).uleb(0);
        h.u8(0);
        Bytes after;
        // The delta alters the stored number alone; the bytes that follow stay the same.
        after.u16(version).u32(h.b.size() + headerLengthDelta).append(h).append(program);
        Bytes unit;
        // The unit length leaves out its own four bytes.
        unit.u32(after.b.size() + lengthDelta).append(after);
        return unit.b;
    }
};

// A module whose file is the given bytes.
class BytesModule : public IRDR_Module {
public:
    BytesModule(std::string bytes)
        : IRDR_Module(reader_fixtures::fileName("/test/line/module"), -1), bytes_(std::move(bytes)) {}
    void attach(RDR_Executable_Module_Reader* reader) { executableModuleReader_ = reader; }
    int __size() const override { return static_cast<int>(bytes_.size()); }
    int __read(void* buffer, int offset, int length) const override {
        // A read that starts outside the bytes returns 0, and one that runs past the end is cut
        // short: with 10 bytes, offset 8 and length 4 give 2.
        if (offset < 0 || length <= 0 || static_cast<size_t>(offset) >= bytes_.size()) return 0;
        const size_t n = std::min(static_cast<size_t>(length), bytes_.size() - static_cast<size_t>(offset));
        std::memcpy(buffer, bytes_.data() + offset, n);
        return static_cast<int>(n);
    }
    void open_file() const override {}
    void close_file() const override {}

protected:
    // Protected, so outside code cannot delete the module or put it on the stack; LineFixture ends
    // its use through destroy().
    ~BytesModule() override = default;

private:
    std::string bytes_;
};

// ".text" at 0x10000000 (0x1000 bytes, id 1) and ".init" at 0x10002000
// (0x100 bytes, id 2) over a module whose file is the ".debug_line" bytes;
// a unit and its unit reader; the line information of the first program.
class LineFixture {
public:
    explicit LineFixture(const std::string& lineBytes, unsigned addressSize = 4, unsigned long long programOffset = 0,
                         const char* compDir = "/work/src", bool withSection = true)
        : module_(new BytesModule(lineBytes)) {
        // Paired with the destroy() in the destructor.
        module_->clone();
        reader_ = new (*module_) reader_fixtures::TestReader(*module_);
        // Attached afterwards because the reader's constructor already needs the module.
        module_->attach(reader_);
        text = reader_->addSection(1, ".text", 0x1000, RDR_Section::kCode, 0x10000000);
        init = reader_->addSection(2, ".init", 0x100, RDR_Section::kCode, 0x10002000);
        unit_ = reader_->addUnit("unit");
        omr_ = new (*unit_) reader_fixtures::TestObjectReader(*unit_);
        // Covers the whole buffer from offset 0; programOffset then selects a unit inside it.
        section_.reset(new File_Debug_Section(*module_, 0ull, Unsigned_Bits(static_cast<unsigned long long>(lineBytes.size()))));
        compDir_.setString(*omr_, compDir);
        info = new (*omr_) DWARF_LineNumberInfo(withSection ? section_.get() : nullptr, programOffset, addressSize,
                                                0, compDir_, *omr_);
    }
    ~LineFixture() {
        delete info;
        // Reset by hand, since as a member it would otherwise outlive the destroy() below, and it
        // was made over that module.
        section_.reset();
        delete omr_;
        module_->destroy();
    }
    LineFixture(const LineFixture&) = delete;
    LineFixture& operator=(const LineFixture&) = delete;

    // "file:line@section+offset" per row.
    std::vector<std::string> rows() {
        std::vector<std::string> out;
        for (const RDR_Source_Line* r : info->sourceLines()) {
            char buf[64];
            std::snprintf(buf, sizeof buf, ":%u@%u+%llx", r->_file_location._line_number,
                          r->_relative_location._section->id, r->_relative_location._offset.value());
            out.push_back(std::string(r->_file_location._file_inclusion->_source_file->_name.text()) + buf);
        }
        return out;
    }
    std::vector<std::string> files() {
        std::vector<std::string> out;
        for (const RDR_Source_File* f : info->sourceFiles()) out.push_back(f->_name.text());
        return out;
    }
    // "section+offset/size" per subsection.
    std::vector<std::string> subsections() { return ranges(info->subsections()); }
    // The same of the ranges found without rows.
    std::vector<std::string> sequenceRanges() { return ranges(info->sequenceRanges()); }
    static std::vector<std::string> ranges(const List<const RDR_Subsection*>& list) {
        std::vector<std::string> out;
        for (const RDR_Subsection* s : list) {
            char buf[64];
            // Offset and size are hex: the whole of ".init" reads "2+0/100".
            std::snprintf(buf, sizeof buf, "%u+%llx/%llx", s->section->id, s->offset.value(), s->size.value());
            out.push_back(buf);
        }
        return out;
    }

    const RDR_Section* text;
    const RDR_Section* init;
    DWARF_LineNumberInfo* info;

private:
    BytesModule* module_;
    reader_fixtures::TestReader* reader_;
    reader_fixtures::TestUnit* unit_;
    reader_fixtures::TestObjectReader* omr_;
    std::unique_ptr<File_Debug_Section> section_;
    RDR_String compDir_;
};

}  // namespace line_fixtures

#endif
