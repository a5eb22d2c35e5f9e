// Call-frame unwinding: hand-made ".debug_frame" entries with their edge
// cases and damage, and every pc of every FDE of cross-compiled fixtures
// against what the cross readelf decodes in them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/target_bytes.h"
#include "ppc/hsl_processor.h"
#include "ppc/hsl_register.h"
#include "symbols/dwarf/dwarf_unwind_rules.h"
#include "symbols/dwarf/tests/frame_context.h"
#include "symbols/elf/linux_emr.h"
#include "symbols/elf/tests/elf_image.h"
#include "symbols/elf/tests/test_elf_reader.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Start address of most of the hand-made FDEs. The set_loc case spells kA + 0x10 out as the bytes
// 10 00 04 10, so changing this value means changing those bytes too.
const unsigned long long kA = 0x10000400;

// Lower-case digits without prefix or leading zeros. A 64-bit value needs at most 16 digits and
// the terminator, so the buffer can't be outgrown.
std::string hex(unsigned long long v) {
    char b[24];
    std::snprintf(b, sizeof b, "%llx", v);
    return b;
}

// sp ra r30 r31 of an unwound context, "-" for what is not valid.
std::string describe(const HSL_Register_Context* c) {
    // A failed unwind gives "none", which differs from a context whose values are all invalid ("-
    // - - -"). The expected strings rely on that difference.
    if (c == nullptr) return "none";
    std::string out = c->stackPointerValid ? hex(c->stackPointer.value()) : "-";
    out += " " + (c->returnAddressValid ? hex(c->returnAddress.value()) : std::string("-"));
    for (unsigned n : {30u, 31u}) out += " " + (c->isRegisterValid(n) ? hex(c->registerValue(n)) : std::string("-"));
    return out;
}

// Appends the low `size` bytes of v in target byte order. The address of the new bytes is taken
// after the resize, because growing the vector may move its storage.
void word(Bytes& b, unsigned long long v, unsigned size) {
    const size_t at = b.size();
    b.resize(at + size);
    target_bytes::writeUnsigned(&b[at], size, v);
}

// A CIE with the given body after the id and version (augmentation, factors,
// return-address column, instructions), padded with nops.
void cie(Bytes& b, const Bytes& body, unsigned version = 1, bool pad = true) {
    // The four 0xff bytes are the id that marks a CIE in .debug_frame. With the usual body the
    // entry is 5 + 7 = 12 bytes, so with its length word it fills 16 bytes and the next entry
    // starts at offset 16. Several damage cases count on that offset.
    Bytes entry = {0xff, 0xff, 0xff, 0xff, static_cast<unsigned char>(version)};
    entry.insert(entry.end(), body.begin(), body.end());
    while (pad && entry.size() % 4 != 0) entry.push_back(DW_CFA_nop);
    // The length counts the padding but not its own four bytes.
    word(b, entry.size(), 4);
    b.insert(b.end(), entry.begin(), entry.end());
}

// The usual CIE: code alignment 4, data alignment -4, return address 65,
// DW_CFA_def_cfa r1, 0.
Bytes usualCieBody(unsigned ra = 65) {
    // An empty augmentation string, code factor 4, and data factor -4 as one signed LEB128 byte:
    // 0x7c is 124, and 124 - 128 = -4.
    Bytes body = {0, 4, 0x7c};
    if (ra < 128) {
        body.push_back(static_cast<unsigned char>(ra));
    } else {
        // Two LEB128 bytes, low seven bits first: 200 becomes 0xc8 0x01. This form holds columns
        // up to 16383.
        body.push_back(static_cast<unsigned char>(0x80 | (ra & 0x7f)));
        body.push_back(static_cast<unsigned char>(ra >> 7));
    }
    // Every program on this CIE therefore starts with the CFA equal to r1, which is why cases that
    // never change the CFA expect hex(kR1).
    body.insert(body.end(), {DW_CFA_def_cfa, 1, 0});
    return body;
}

// `ciePointer` is the offset of the CIE within the section, 0 when the CIE comes first. With is64
// only the start and the range grow to 8 bytes; the CIE pointer and the length stay at 4. With pad
// false the program's last byte is the entry's last byte, which the cut-operand cases need.
void fde(Bytes& b, unsigned ciePointer, unsigned long long start, unsigned long long range, const Bytes& program,
         bool is64 = false, bool pad = true) {
    Bytes entry;
    word(entry, ciePointer, 4);
    word(entry, start, is64 ? 8 : 4);
    word(entry, range, is64 ? 8 : 4);
    entry.insert(entry.end(), program.begin(), program.end());
    while (pad && entry.size() % 4 != 0) entry.push_back(DW_CFA_nop);
    word(b, entry.size(), 4);
    b.insert(b.end(), entry.begin(), entry.end());
}

// advance 1, def_cfa_offset 32, advance 1, offset_extended_sf 65, -1.
const Bytes kUsualProgram = {0x41, DW_CFA_def_cfa_offset, 32, 0x41, DW_CFA_offset_extended_sf, 65, 0x7f};

// One CIE at offset 0 and one FDE at offset 16 covering kA up to, but not including, kA + 0x40.
Bytes usualSection(const Bytes& program = kUsualProgram, unsigned ra = 65, bool pad = true) {
    Bytes b;
    cie(b, usualCieBody(ra));
    fde(b, 0, kA, 0x40, program, false, pad);
    return b;
}

// Builds the rules from the raw section, unwinds one frame from a patterned callee stopped at pc,
// and returns the result in describe's form. Pass a context to control which memory is readable;
// otherwise a fresh one is used.
std::string unwindAt(const Bytes& section, unsigned long long pc, unsigned long long displacement = 0,
                     bool is64 = false, Frame_Pattern_Context* context = nullptr) {
    Frame_Pattern_Context local;
    // A reference, so that ranges the test has made unreadable in its own context take effect
    // here.
    Frame_Pattern_Context& memory = context != nullptr ? *context : local;
    const Dwarf_UnwindRules rules(section.data(), static_cast<unsigned>(section.size()), is64 ? 1 : 0);
    auto callee = memory.callee(pc);
    // The unwound context belongs to the caller of unwind, and may be null when no rules apply.
    std::unique_ptr<HSL_Register_Context> caller(rules.unwind(*callee, displacement));
    return describe(caller.get());
}

const unsigned long long kR1 = Frame_Pattern_Context::gpr(1);

// What a 32-bit load from this address must yield, as text. Comparing with it proves which address
// a register was restored from, not only that something was read.
std::string at(unsigned long long address) { return hex(Frame_Pattern_Context::word(address)); }

// One section, the pc to unwind at, the load displacement, and the expected text in describe's
// order: sp, return address, r30, r31.
struct Case {
    const char* name;
    Bytes section;
    unsigned long long pc;
    unsigned long long displacement;
    std::string expected;
};

TEST(UnwindRules, HandMadeFramesAndDamage) {
    const std::string sp32 = hex(kR1 + 32);
    // r30 and r31 without a rule below the list's size keep their values.
    const std::string same = hex(Frame_Pattern_Context::gpr(30)) + " " + hex(Frame_Pattern_Context::gpr(31));
    // Operands are scaled by the CIE's factors. In the usual program 0x41 advances 1 * 4 bytes,
    // and 0x7f is -1, so the return address is saved at CFA + (-1 * -4) = r1 + 32 + 4 = r1 + 36.
    // `DW_CFA_offset + 31, 1` puts r31 at CFA - 4. In the wrapping case the LEB128 value is 2^63;
    // times -4 it is 0 in 64 bits, so r31 is read at the CFA itself.
    const std::vector<Case> cases = {
        {"after both rules", usualSection(), kA + 8, 0, sp32 + " " + at(kR1 + 36) + " " + same},
        // No rule reaches column 108 yet: the return address is not visited.
        {"before the return-address rule", usualSection(), kA + 4, 0, sp32 + " - - -"},
        {"first instruction", usualSection(), kA, 0, hex(kR1) + " - - -"},
        {"past the range", usualSection(), kA + 0x40, 0, "none"},
        {"below the range", usualSection(), kA - 4, 0, "none"},
        {"loaded higher", usualSection(), kA + 0x1008, 0x1000, sp32 + " " + at(kR1 + 36) + " " + same},
        // r31 saved, r30 has no rule below the list's size: same value.
        {"offset and same value",
         usualSection({0x41, DW_CFA_def_cfa_offset, 32, DW_CFA_offset + 31, 1}), kA + 4, 0,
         sp32 + " - " + hex(Frame_Pattern_Context::gpr(30)) + " " + at(kR1 + 32 - 4)},
        {"restore leaves the register invalid",
         usualSection({DW_CFA_offset + 31, 1, 0x41, DW_CFA_restore + 31}), kA + 4, 0,
         hex(kR1) + " - " + hex(Frame_Pattern_Context::gpr(30)) + " -"},
        {"undefined", usualSection({DW_CFA_undefined, 31}), kA, 0,
         hex(kR1) + " - " + hex(Frame_Pattern_Context::gpr(30)) + " -"},
        {"same value", usualSection({DW_CFA_same_value, 31}), kA, 0,
         hex(kR1) + " - " + hex(Frame_Pattern_Context::gpr(30)) + " " + hex(Frame_Pattern_Context::gpr(31))},
        {"return address in r0", usualSection({DW_CFA_register, 65, 0}), kA, 0,
         hex(kR1) + " " + hex(Frame_Pattern_Context::gpr(0)) + " " + hex(Frame_Pattern_Context::gpr(30)) + " " +
             hex(Frame_Pattern_Context::gpr(31))},
        {"r31 from an unknown register", usualSection({DW_CFA_register, 31, 90}), kA, 0,
         hex(kR1) + " - " + hex(Frame_Pattern_Context::gpr(30)) + " -"},
        {"restore_extended", usualSection({DW_CFA_restore_extended, 65}), kA, 0, "none"},
        {"expression", usualSection({DW_CFA_expression, 31, 1, 0x50}), kA, 0, "none"},
        {"restore_extended not yet reached", usualSection({0x42, DW_CFA_restore_extended, 65}), kA + 4, 0,
         hex(kR1) + " - - -"},
        // def_cfa_sf: the offset is not multiplied; its high word is 0 and
        // the sum is taken in 32 bits.
        {"def_cfa_sf", usualSection({DW_CFA_def_cfa_sf, 1, 0x7e}), kA, 0, hex(kR1 - 2) + " - - -"},
        {"def_cfa_offset_sf", usualSection({DW_CFA_def_cfa_offset_sf, 0x10}), kA, 0, hex(kR1 + 16) + " - - -"},
        {"def_cfa_expression", usualSection({DW_CFA_def_cfa_expression, 1, 0x50, DW_CFA_offset + 31, 1}), kA, 0,
         "- - " + hex(Frame_Pattern_Context::gpr(30)) + " -"},
        {"remember twice, restore once",
         usualSection({DW_CFA_remember_state, DW_CFA_def_cfa_offset, 16, DW_CFA_remember_state, DW_CFA_def_cfa_offset,
                       32, DW_CFA_restore_state, 0x41, DW_CFA_restore_state, DW_CFA_restore_state}),
         kA, 0, hex(kR1 + 16) + " - - -"},
        {"advance_loc1", usualSection({DW_CFA_advance_loc1, 2, DW_CFA_def_cfa_offset, 8}), kA + 8, 0,
         hex(kR1 + 8) + " - - -"},
        {"advance_loc2", usualSection({DW_CFA_advance_loc2, 0, 2, DW_CFA_def_cfa_offset, 8}), kA + 4, 0,
         hex(kR1) + " - - -"},
        {"advance_loc4", usualSection({DW_CFA_advance_loc4, 0, 0, 0, 1, DW_CFA_def_cfa_offset, 8}), kA + 4, 0,
         hex(kR1 + 8) + " - - -"},
        {"set_loc", usualSection({DW_CFA_set_loc, 0x10, 0, 0x04, 0x10, DW_CFA_def_cfa_offset, 8}), kA + 0x10, 0,
         hex(kR1 + 8) + " - - -"},
        {"unknown opcode before the pc", usualSection({DW_CFA_def_cfa_offset, 8, 0x20}), kA, 0, "none"},
        // Registers beyond the processor's map: dropped, unless the column
        // is the return address's.
        // An offset whose product with the data alignment wraps.
        {"offset product wraps", usualSection({DW_CFA_offset_extended_sf, 31, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80,
                                               0x80, 0x80, 0x01}),
         kA, 0, hex(kR1) + " - " + hex(Frame_Pattern_Context::gpr(30)) + " " + at(kR1)},
        {"rule beyond the map", usualSection({DW_CFA_offset_extended, 0xc8, 0x01, 1}), kA, 0, hex(kR1) + " - - -"},
        {"return address beyond the map",
         [] {
             Bytes b;
             // Column 200 is now the return address itself. The same rule is merely dropped in the
             // case before, but losing the return address's rule makes the whole unwind fail.
             cie(b, usualCieBody(200));
             fde(b, 0, kA, 0x40, {DW_CFA_offset_extended, 0xc8, 0x01, 1});
             return b;
         }(),
         kA, 0, "none"},
        // Operands and entries that run past their end.
        {"operand cut at the entry's end", usualSection({0x41, DW_CFA_offset_extended_sf, 65}, 65, false), kA + 4, 0,
         "none"},
        {"advance operand cut", usualSection({DW_CFA_advance_loc2, 0}, 65, false), kA + 4, 0, "none"},
        {"block past the entry", usualSection({DW_CFA_def_cfa_expression, 0x7f, 1}), kA, 0, "none"},
        {"LEB128 never ended", usualSection({DW_CFA_def_cfa_offset, 0x80, 0x80, 0x80}), kA, 0, "none"},
        {"CIE pointer past the section",
         [] {
             Bytes b;
             cie(b, usualCieBody());
             // The pointer is far beyond the few dozen bytes of this section, so no CIE can be
             // read there.
             fde(b, 0x1000, kA, 0x40, {});
             return b;
         }(),
         kA, 0, "none"},
        {"CIE pointer at an FDE",
         [] {
             Bytes b;
             cie(b, usualCieBody());
             // Offset 16 is where this FDE itself starts, so the pointer lands on an entry without
             // the CIE id.
             fde(b, 16, kA, 0x40, {});
             return b;
         }(),
         kA, 0, "none"},
        {"FDE longer than the section",
         [] {
             Bytes b = usualSection();
             // Offset 16 holds the FDE's length word, right after the 16-byte CIE. The new length
             // reaches past the section's end.
             target_bytes::writeU32(&b[16], 0x100);
             return b;
         }(),
         kA, 0, "none"},
        {"FDE shorter than its fields",
         [] {
             Bytes b = usualSection();
             // Four bytes cover only the CIE pointer and leave the start and the range outside the
             // entry.
             target_bytes::writeU32(&b[16], 4);
             return b;
         }(),
         kA, 0, "none"},
        {"location instruction in the CIE",
         [] {
             Bytes b;
             // The usual body followed by an advance of 1. Initial instructions have no location
             // to advance, and the unwind is expected to fail even though the FDE's own program is
             // empty.
             cie(b, {0, 4, 0x7c, 65, DW_CFA_def_cfa, 1, 0, 0x41});
             fde(b, 0, kA, 0x40, {});
             return b;
         }(),
         kA, 0, "none"},
        {"CIE version 3",
         [] {
             Bytes b;
             // Only the version differs from the usual CIE, so the failure comes from the version
             // alone.
             cie(b, usualCieBody(), 3);
             fde(b, 0, kA, 0x40, {});
             return b;
         }(),
         kA, 0, "none"},
        {"32-bit FDE length not a multiple of 4", usualSection({0x41, DW_CFA_def_cfa_offset, 32}, 65, false), kA + 4,
         0, sp32 + " - - -"},
    };
    // EXPECT rather than ASSERT lets the remaining cases run after a mismatch, and the name tells
    // which one failed.
    for (const Case& c : cases) EXPECT_EQ(c.expected, unwindAt(c.section, c.pc, c.displacement)) << c.name;
}

TEST(UnwindRules, UnreadableMemoryGivesZeroMarkedValid) {
    Frame_Pattern_Context memory;
    // The range begins at CFA + 4, the slot of the saved return address. The expected text then
    // shows "0" for it and not "-": the failed read still leaves the value marked valid.
    memory.unreadable(kR1 + 36, kR1 + 37);
    EXPECT_EQ(hex(kR1 + 32) + " 0 " + hex(Frame_Pattern_Context::gpr(30)) + " " + hex(Frame_Pattern_Context::gpr(31)), unwindAt(usualSection(), kA + 8, 0, false, &memory));
}

TEST(UnwindRules, SixtyFourBitModule) {
    Bytes b;
    cie(b, usualCieBody());
    // The program's offsets keep their 32-bit meaning because the CIE's data factor is still -4.
    // The return address is again at r1 + 36, but eight bytes are loaded from there, high word
    // first.
    fde(b, 0, kA, 0x40, kUsualProgram, true);
    // Eight bytes of memory at r1 + 36.
    const unsigned long long ra = (static_cast<unsigned long long>(Frame_Pattern_Context::word(kR1 + 36)) << 32) |
                                  Frame_Pattern_Context::word(kR1 + 40);
    EXPECT_EQ(hex(kR1 + 32) + " " + hex(ra) + " " + hex(Frame_Pattern_Context::gpr(30)) + " " +
                  hex(Frame_Pattern_Context::gpr(31)),
              unwindAt(b, kA + 8, 0, true));
    // A 64-bit FDE whose length is not a multiple of 4 is no FDE.
    Bytes odd;
    cie(odd, usualCieBody());
    // The entry is 4 + 8 + 8 + 3 = 23 bytes. The 32-bit counterpart in the table above, 4 + 4 + 4
    // + 3 = 15 bytes, is accepted.
    fde(odd, 0, kA, 0x40, {0x41, DW_CFA_def_cfa_offset, 32}, true, false);
    EXPECT_EQ("none", unwindAt(odd, kA, 0, true));
}

TEST(UnwindRules, TableOfFDEs) {
    // Two FDEs out of order, then a CIE with an augmentation: the walk ends
    // there and keeps what it found.
    Bytes b;
    cie(b, usualCieBody());
    fde(b, 0, kA + 0x100, 0x10, {});
    fde(b, 0, kA, 0x10, {});
    cie(b, {'z', 0, 4, 0x7c, 65, DW_CFA_def_cfa, 1, 0});
    // This FDE points at the first, usable CIE, so it is absent only because the walk stopped at
    // the entry before it.
    fde(b, 0, kA + 0x200, 0x10, {});
    const Dwarf_UnwindRules rules(b.data(), static_cast<unsigned>(b.size()), 0);
    // An assertion, because the next line indexes the list.
    ASSERT_EQ(2u, rules.fdes().count());
    // The FDE at kA comes second in the section but first in the list, so the list is ordered by
    // start address.
    EXPECT_EQ(kA, rules.fdes()[0]->initialLocation());
    EXPECT_EQ(kA + 0x100, rules.findFDE(kA + 0x10c)->initialLocation());
    // The end of a range is exclusive: kA + 0x10c is the last instruction found, and kA + 0x110
    // already belongs to no FDE.
    EXPECT_EQ(nullptr, rules.findFDE(kA + 0x110));
    EXPECT_EQ(nullptr, rules.findFDE(kA + 0x200));
    EXPECT_EQ(nullptr, rules.findFDE(kA - 1));
    // 32-bit sums: a range that wraps finds nothing.
    Bytes wrap;
    cie(wrap, usualCieBody());
    // The end is 0xfffffff0 + 0x20 = 0x10 in 32 bits, below the start, so a pc inside the intended
    // range is not below the end.
    fde(wrap, 0, 0xfffffff0ull, 0x20, {});
    const Dwarf_UnwindRules wrapped(wrap.data(), static_cast<unsigned>(wrap.size()), 0);
    EXPECT_EQ(nullptr, wrapped.findFDE(0xfffffff4ull));
    // A null section gives an empty table whatever length comes with it.
    const Dwarf_UnwindRules none(nullptr, 100, 0);
    EXPECT_EQ(0u, none.fdes().count());
}

TEST(UnwindRules, RegisterMapAndRows) {
    using DwarfPPC::GCC::convertRegToDwarf;
    // Compiler numbers on the left, DWARF columns on the right. Some are moved (65 to 108, 70 to
    // 64), and numbers such as 31, 67 and 200 come back unchanged.
    EXPECT_EQ(108u, convertRegToDwarf(65));
    EXPECT_EQ(64u, convertRegToDwarf(70));
    EXPECT_EQ(67u, convertRegToDwarf(67));
    EXPECT_EQ(200u, convertRegToDwarf(200));
    EXPECT_EQ(100u, convertRegToDwarf(64));
    EXPECT_EQ(109u, convertRegToDwarf(66));
    EXPECT_EQ(101u, convertRegToDwarf(76));
    EXPECT_EQ(31u, convertRegToDwarf(31));
    Dwarf_CFA_rule row;
    const unsigned char instruction = DW_CFA_offset;
    // Setting column 5 grows the list to six entries and leaves the lower ones null.
    row.setRule(5, &instruction);
    EXPECT_EQ(6u, row.ruleCount());
    EXPECT_EQ(nullptr, row.rule(4));
    // A column past the list's end reads as undefined, while a gap below it reads as null. This is
    // why r30 shows its old value once a higher column has a rule, and "-" before that.
    EXPECT_EQ(DW_CFA_undefined, *row.rule(6));
    // Column 109 is the highest one a row keeps; 110 and beyond are dropped and the count stays at
    // 110.
    row.setRule(109, &instruction);
    EXPECT_EQ(110u, row.ruleCount());
    // The largest column is tried as well, since adding 1 to it for a new count would wrap to 0.
    row.setRule(0xffffffffu, &instruction);
    row.setRule(110, &instruction);
    EXPECT_EQ(110u, row.ruleCount());
    EXPECT_FALSE(row.returnRuleLost);
    // Dropping a rule raises the flag only if its column is the return column, so the drops above
    // left it clear.
    row.returnColumn = 500;
    row.setRule(500, &instruction);
    EXPECT_TRUE(row.returnRuleLost);
    const Dwarf_CFA_rule copy(row);
    EXPECT_EQ(110u, copy.ruleCount());
    EXPECT_TRUE(copy.returnRuleLost);
}

// ---- Fixtures against readelf --------------------------------------------

// A Linux reader over an image in memory.
class Reader {
public:
    explicit Reader(const std::string& bytes) : module_(new Memory_Module("/tmp/unwind_rules_test_image", bytes)) {
        module_->clone();
        // The reader is allocated through the module, so the module has to exist first and outlive
        // it.
        reader_ = new (*module_) LINUX_EMR(*module_, 0);
    }
    ~Reader() {
        // The reader goes first, since it was built on the module. The module is given up through
        // destroy and not deleted here.
        delete reader_;
        module_->destroy();
    }
    // A copy would delete the same reader and destroy the same module a second time.
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    LINUX_EMR* operator->() const { return reader_; }

private:
    Memory_Module* module_;
    LINUX_EMR* reader_;
};

std::string fixtureDir() { return VXR_FIXTURE_DIR; }

// A file that can't be opened yields an empty string without an error. The fixture test notices
// through its minimum number of FDEs.
std::string slurp(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One FDE as readelf decodes it: its range, its raw instructions with the
// location each one takes effect at, and its interpreted rows.
struct ReadelfFDE {
    // The range is half-open: `end` is the first address after it.
    unsigned long long start = 0, end = 0;
    std::vector<std::pair<unsigned long long, std::string>> instructions;
    std::vector<std::string> columns;  // of the interpreted table, after LOC
    // Each row is a location and its cells. Cell 0 is the CFA, so the cell of columns[i] is at i +
    // 1.
    std::vector<std::pair<unsigned long long, std::vector<std::string>>> rows;
};

// Reads the raw dump for ranges and instructions, then the interpreted dump for rows. The two are
// joined by position only: the n-th FDE of one must be the n-th FDE of the other.
std::vector<ReadelfFDE> parseFrames(const std::string& raw, const std::string& interp) {
    std::vector<ReadelfFDE> fdes;
    // Cuts off dumps of other sections printed earlier. Without the heading the text is empty and
    // no FDE is found.
    auto sectionOf = [](const std::string& text) {
        const size_t at = text.find("Contents of the .debug_frame section");
        return at == std::string::npos ? std::string() : text.substr(at);
    };
    {
        std::istringstream in(sectionOf(raw));
        std::string line;
        unsigned long long location = 0;
        while (std::getline(in, line)) {
            const size_t pc = line.find(" FDE cie=");
            if (pc != std::string::npos) {
                ReadelfFDE f;
                std::sscanf(line.c_str() + line.find("pc=") + 3, "%llx..%llx", &f.start, &f.end);
                location = f.start;
                fdes.push_back(f);
                continue;
            }
            if (line.find(" CIE") != std::string::npos && line.find("ffffffff") != std::string::npos) {
                // The placeholder takes the CIE's instructions, which would otherwise be added to
                // the FDE before it. Its start of all ones marks it for removal below.
                fdes.push_back(ReadelfFDE());  // a CIE: its instructions are skipped below
                fdes.back().start = fdes.back().end = ~0ull;
                continue;
            }
            if (fdes.empty() || line.size() < 3 || line.compare(0, 9, "  DW_CFA_") != 0) continue;
            const std::string text = line.substr(2);
            const size_t to = text.find(" to ");
            // An advance only moves the location and is not stored. In a line such as
            // "DW_CFA_advance_loc: 4 to 10000404" the hex number after " to " becomes the location
            // of the instructions that follow.
            if (text.compare(0, 14, "DW_CFA_advance") == 0 && to != std::string::npos) {
                location = std::stoull(text.substr(to + 4), nullptr, 16);
                continue;
            }
            fdes.back().instructions.push_back({location, text});
        }
    }
    // Only real FDEs remain, so that indexes here agree with the second pass, which counts FDE
    // headings alone.
    std::vector<ReadelfFDE> kept;
    for (const ReadelfFDE& f : fdes)
        if (f.start != ~0ull) kept.push_back(f);
    std::istringstream in(sectionOf(interp));
    std::string line;
    size_t index = 0;
    ReadelfFDE* current = nullptr;
    while (std::getline(in, line)) {
        if (line.find(" FDE cie=") != std::string::npos) {
            // The pointer stays valid because `kept` no longer grows. An FDE too many in this dump
            // gets null and its rows are ignored.
            current = index < kept.size() ? &kept[index++] : nullptr;
            continue;
        }
        if (line.find(" CIE ") != std::string::npos) {
            current = nullptr;
            continue;
        }
        if (current == nullptr) continue;
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (w.empty()) continue;
        if (w[0] == "LOC") {
            // Skips the "LOC" and "CFA" headings, leaving the names of the registers.
            current->columns.assign(w.begin() + 2, w.end());
        } else {
            // Any other line inside an FDE must start with a hex location, or stoull throws.
            current->rows.push_back({std::stoull(w[0], nullptr, 16), std::vector<std::string>(w.begin() + 1, w.end())});
        }
    }
    return kept;
}

// The compiler's register number in readelf's "rN" as a DWARF column.
unsigned column(const std::string& reg) {
    // "r65" gives 65 and then column 108.
    const unsigned n = static_cast<unsigned>(std::stoul(reg.substr(1)));
    return DwarfPPC::GCC::convertRegToDwarf(n);
}

// What unwinding at pc must give, from readelf's rows for the values and
// its raw instructions for the rules' kinds: columns without a rule below
// the list's size keep their value, DW_CFA_restore leaves a register
// invalid and DW_CFA_restore_extended makes the unwind fail.
std::string expected(const ReadelfFDE& f, unsigned long long pc, bool is64) {
    // The FDE must have at least one row. Rows are in ascending order, so the last one starting at
    // or before pc applies.
    const auto* row = &f.rows.front();
    for (const auto& r : f.rows)
        if (r.first <= pc) row = &r;
    std::map<unsigned, std::string> kind;  // DWARF column -> instruction
    std::vector<std::map<unsigned, std::string>> saved;
    for (const auto& in : f.instructions) {
        // Instructions are in order of location, and those located at pc itself still count.
        if (in.first > pc) break;
        const std::string name = in.second.substr(0, in.second.find(':'));
        if (name == "DW_CFA_remember_state") {
            saved.push_back(kind);
        } else if (name == "DW_CFA_restore_state") {
            if (!saved.empty()) {
                // Restoring brings back the kinds as a whole, so rules added since the matching
                // remember disappear and the list's size may shrink.
                kind = saved.back();
                saved.pop_back();
            }
        } else if (name != "DW_CFA_nop" && name.compare(0, 14, "DW_CFA_def_cfa") != 0) {
            // Takes the word after the name and ": ". From "DW_CFA_offset_extended_sf: r65 at
            // cfa+4" it takes "r65".
            const std::string reg = in.second.substr(name.size() + 2, in.second.find(' ', name.size() + 2) - name.size() - 2);
            kind[column(reg)] = name;
        }
    }
    // One past the highest column with a rule. A return-address rule alone makes this 109 and so
    // lets r30 and r31 keep their values; without any rule all three registers are invalid.
    const unsigned size = kind.empty() ? 0 : kind.rbegin()->first + 1;
    for (const auto& k : kind)
        if (k.second == "DW_CFA_restore_extended") return "none";
    const std::string& cfaText = row->second[0];
    // Splits a cell such as "r1+32" at the sign, which stays with the number, so stoll reads +32
    // or a negative offset directly.
    const size_t plus = cfaText.find_first_of("+-");
    const unsigned cfaReg = column(cfaText.substr(0, plus));
    const long long cfaOff = std::stoll(cfaText.substr(plus));
    // Address sums wrap at 32 bits in a 32-bit module.
    const unsigned long long mask = is64 ? ~0ull : 0xffffffffull;
    const unsigned long long cfa = (Frame_Pattern_Context::gpr(cfaReg) + cfaOff) & mask;
    auto valueOf = [&](unsigned dwarfColumn, const std::string& readelfName, unsigned long long same) -> std::string {
        if (dwarfColumn >= size) return "-";
        auto k = kind.find(dwarfColumn);
        if (k == kind.end() || k->second == "DW_CFA_same_value") return hex(same);
        if (k->second == "DW_CFA_restore" || k->second == "DW_CFA_undefined") return "-";
        std::string rule;
        for (size_t i = 0; i < f.columns.size(); ++i)
            if (f.columns[i] == readelfName) rule = row->second[i + 1];
        // The "?" results can't match anything describe prints, so a rule this parser doesn't
        // understand shows up as a failure.
        if (rule.empty()) return "?";
        if (rule[0] == 'c') {
            // A cell "c+4" means saved at CFA + 4. A 64-bit module loads two pattern words from
            // there, high word first.
            const unsigned long long a = (cfa + std::stoll(rule.substr(1))) & mask;
            unsigned long long v = Frame_Pattern_Context::word(a);
            if (is64) v = (v << 32) | Frame_Pattern_Context::word(a + 4);
            return hex(v);
        }
        if (rule[0] == 'r') return hex(Frame_Pattern_Context::gpr(column(rule)));
        return "?" + rule;
    };
    std::string out = hex(cfa);
    out += " " + valueOf(108, "ra", Frame_Pattern_Context::kReturnAddress);
    out += " " + valueOf(30, "r30", Frame_Pattern_Context::gpr(30));
    out += " " + valueOf(31, "r31", Frame_Pattern_Context::gpr(31));
    return out;
}

// The parameter is the fixture's file name and whether it is a 64-bit module.
class UnwindFixture : public ::testing::TestWithParam<std::pair<const char*, bool>> {};

TEST_P(UnwindFixture, EveryPcOfEveryFDEAsReadelfDecodesIt) {
    const std::string path = fixtureDir() + "/" + GetParam().first;
    const bool is64 = GetParam().second;
    const std::vector<ReadelfFDE> fdes = parseFrames(slurp(path + ".frames"), slurp(path + ".frames-interp"));
    // Missing or unparsed dumps would otherwise leave nothing to compare, and the loop below would
    // pass without testing.
    ASSERT_GT(fdes.size(), 3u);
    Reader reader(ElfImage::load(path).bytes);
    const Dwarf_UnwindRules* rules = reader->dwarf_UnwindRules();
    ASSERT_NE(nullptr, rules);
    // A second request must return the same object and not build the table again.
    EXPECT_EQ(rules, reader->dwarf_UnwindRules());
    EXPECT_EQ(fdes.size(), rules->fdes().count());
    Frame_Pattern_Context memory;
    unsigned checked = 0, unwound = 0;
    for (const ReadelfFDE& f : fdes) {
        // PowerPC instructions are four bytes long, so this visits each one in the range.
        for (unsigned long long pc = f.start; pc < f.end; pc += 4) {
            auto callee = memory.callee(pc);
            std::unique_ptr<HSL_Register_Context> caller(rules->unwind(*callee, 0));
            // An FDE without interpreted rows must be handled here, since `expected` reads the
            // first row. Such a frame is expected to have the CFA at r1 and no valid registers.
            const std::string want = f.rows.empty() ? hex(Frame_Pattern_Context::gpr(1)) + " - - -" : expected(f, pc, is64);
            EXPECT_EQ(want, describe(caller.get())) << "pc " << hex(pc);
            ++checked;
            if (caller != nullptr && caller->returnAddressValid) ++unwound;
        }
    }
    // Lower limits that keep the test from passing when hardly any pc was visited or no return
    // address was recovered.
    EXPECT_GT(checked, 50u);
    EXPECT_GT(unwound, 10u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, UnwindFixture,
                         ::testing::Values(std::make_pair("dwarf_frame32_O0", false),
                                           std::make_pair("dwarf_frame32_O2", false),
                                           std::make_pair("dwarf_frame64_O0", true),
                                           std::make_pair("dwarf_frame64_O2", true)));

}  // namespace
