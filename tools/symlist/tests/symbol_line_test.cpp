// The symbol lines of the per-unit dump for records no compiler fixture
// makes: the kinds' further lines, the fallbacks and both address widths.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "symbols/rdr_compiled_unit.h"
#include "symbols/rdr_object_module_reader.h"
#include "symbols/rdr_symbol.h"
#include "symbols/rdr_type_entry.h"
#include "tools/symlist/dump_format.h"
#include "tools/symlist/type_dump.h"
#include "tools/symlist/unit_dump.h"

namespace {

// A unit reader without types, files or lines.
class EmptyReader : public RDR_Object_Module_Reader {
public:
    RDR_Symbol* first_symbol_entry() const override { return nullptr; }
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
    const RDR_Compiled_Unit& compiled_unit() const override { return *unit_; }
    int has_file_inclusion_relationship() const override { return 0; }
    RDR_Language language() const override { return RDR_C; }
    ByteString debug_version_name() const override { return ByteString(); }
    void demangle_name(const char*, ByteString&, ByteString&) const override {}
    int is_compiler_generated_name(const EncodedString&) const override { return 0; }
    int read_public_symbols(List<const RDR_Link_Symbol*>&, const List<const RDR_Section*>&) override { return 0; }
    RDR_Debug_Type* lookup_missing_type(unsigned int) override { return nullptr; }

private:
    List<const RDR_Source_File*> files_;
    List<const RDR_File_Inclusion*> inclusions_;
    const RDR_Compiled_Unit* unit_ = nullptr;
};

// Prints one symbol entry through printSymbolLine() and compares complete lines. Expected lines
// are put together from head(), blanks() and typeColumn(), so a column that changes its width
// shows up at once.
class SymbolLine : public ::testing::Test {
protected:
    // is64Bit is global state that sets how wide addresses print. Both hooks clear it, so a test
    // that turns it on cannot widen the columns of the tests after it.
    void SetUp() override { symlist::is64Bit = false; }
    void TearDown() override { symlist::is64Bit = false; }

    std::vector<std::string> lines(const SYMBOL_ENTRY& e, int level = 0) {
        ::testing::internal::CaptureStdout();
        symlist::printSymbolLine(reader_, nullptr, &e, level);
        // Text still in stdio's buffer has to be written out before the capture is read, or this
        // test would miss it.
        std::fflush(stdout);
        const std::string out = ::testing::internal::GetCapturedStdout();
        std::vector<std::string> result;
        std::string::size_type from = 0;
        // Cuts at each newline and drops it. For two lines of one character each, the newlines are
        // found at 1 and 3 and from ends at 4, the size; text after the last newline would leave
        // from short of the size and fail the check below.
        for (std::string::size_type nl; (nl = out.find('\n', from)) != std::string::npos; from = nl + 1)
            result.push_back(out.substr(from, nl - from));
        EXPECT_EQ(from, out.size()) << "unterminated line";
        return result;
    }
    // The type column text of the null index, right-aligned in 9.
    std::string typeColumn() {
        // Taken from typeNameText() so that the layout tests do not depend on what the null index
        // prints as. A text of 9 or more characters gets no padding, which avoids a wrapped
        // unsigned count.
        const std::string t = symlist::typeNameText(reader_, _TYPE_INDEX());
        return std::string(t.size() < 9 ? 9 - t.size() : 0, ' ') + t;
    }
    static std::string blanks(int n) { return std::string(n, ' '); }
    // Level 0 and the kind's short name: the first 19 columns.
    static std::string head(const char* kind) {
        // Eight columns of level, two blanks and nine of kind make 19: "Proc" gets 5 blanks. A
        // kind longer than nine characters would make the count negative.
        std::string k(kind);
        return "       0  " + k + blanks(9 - static_cast<int>(k.size()));
    }

    EmptyReader reader_;
};

TEST_F(SymbolLine, LocationColumnsAndNoLocation) {
    SYMBOL_ENTRY proc;
    proc.kind = SE_PROCEDURE;
    proc.body.procedure.section = 12;
    proc.body.procedure.addressLow = 0x1F4;
    proc.body.procedure.sizeLow = 0x2C;
    proc.body.procedure.prologLength = 0x10;
    proc.body.procedure.linkageName = "square";
    proc.body.procedure.demangledName = "square()";
    std::vector<std::string> got = lines(proc);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], head("Proc") + "     12  000001F4  0000002C  00000010" + typeColumn() + "  square");
    // Column 67 is where the name starts on the line before: 19 for the head, 7 for the section,
    // 10 each for offset, size and prolog, 9 for the type and 2 blanks.
    EXPECT_EQ(got[1], blanks(67) + "square()");

    // Without a location: one field of 2a + 17 in place of section,
    // offset, size and prolog; 2a + 7 for a block.
    proc.flags = SYMBOL_ENTRY::kNoLocation;
    // The a above is 10 here, two blanks and eight digits, so the field is 37 wide: 26 blanks and
    // the 11 characters of the text.
    got = lines(proc);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], head("Proc") + blanks(26) + "No Location" + typeColumn() + "  square");
    SYMBOL_ENTRY block;
    block.kind = SE_BLOCK;
    block.flags = SYMBOL_ENTRY::kNoLocation;
    got = lines(block, 3);
    ASSERT_EQ(got.size(), 1u);
    // A block keeps its prolog column, so the field is 27 wide: 16 blanks and the text. The 21
    // blanks at the end stand for prolog, type and separator (10 + 9 + 2) and fill the line up to
    // column 67.
    EXPECT_EQ(got[0], "       3  Block  " + blanks(2 + 16) + "No Location" + blanks(21));

    // A compiler-generated auto: its frame offset, then a further line.
    SYMBOL_ENTRY self;
    self.kind = SE_AUTO;
    self.flags = SYMBOL_ENTRY::kCompilerGenerated;
    self.name = "this";
    // As a 32-bit pattern -24 is 2^32 - 24, or FFFFFFE8. It prints in the offset column, with the
    // section left blank.
    self.body.autoVariable.frameOffsetLow = -24;
    got = lines(self, 2);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], "       2  Auto     " + blanks(7) + "  FFFFFFE8" + blanks(20) + typeColumn() + "  this");
    EXPECT_EQ(got[1], blanks(67) + "(Compiler Generated)");
}

TEST_F(SymbolLine, SixtyFourBitWidths) {
    symlist::is64Bit = true;
    SYMBOL_ENTRY v;
    v.kind = SE_AUTO;
    v.name = "n";
    // Just the low word is set here, yet 16 digits are expected: the sign has to carry into the
    // upper eight.
    v.body.autoVariable.frameOffsetLow = -24;
    std::vector<std::string> got = lines(v);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], head("Auto") + blanks(7) + "  FFFFFFFFFFFFFFE8" + blanks(28) + typeColumn() + "  n");
    // A 64-bit offset of its two words.
    SYMBOL_ENTRY s;
    s.kind = SE_STATIC;
    s.body.staticVariable.section = 3;
    s.body.staticVariable.addressLow = 0x10;
    s.body.staticVariable.addressHigh = 0x1;
    s.body.staticVariable.linkageName = "big";
    got = lines(s);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], head("Static") + "      3  0000000100000010" + blanks(28) + typeColumn() + "  big");
    // Offset and size are each eight digits wider than with 32 bits, so the name moves from column
    // 67 to 83.
    EXPECT_EQ(got[0].find("big"), 83u);
}

TEST_F(SymbolLine, FurtherNames) {
    // A static's alternative name: printed only when its text differs.
    static const char display[] = "counter";
    // Two arrays, as two equal literals may share one address. The static case needs equal text at
    // different addresses to show a comparison of text, the tag case to show a comparison of
    // pointers.
    static const char sameText[] = "counter";
    SYMBOL_ENTRY s;
    s.kind = SE_STATIC;
    s.body.staticVariable.linkageName = display;
    s.body.staticVariable.demangledName = sameText;
    EXPECT_EQ(lines(s).size(), 1u);
    s.body.staticVariable.demangledName = "ns::counter";
    std::vector<std::string> got = lines(s);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], blanks(67) + "ns::counter");

    // A tag's other name: printed unless it is the name's own text object.
    SYMBOL_ENTRY tag;
    tag.kind = SE_TAG;
    tag.name = display;
    tag.body.tag.qualifiedName = display;
    got = lines(tag);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], head("Tag") + blanks(37) + typeColumn() + "  counter");
    tag.body.tag.qualifiedName = sameText;
    got = lines(tag);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], blanks(67) + "counter");

    // A constant's value, a null name of another kind, a null entry.
    SYMBOL_ENTRY c;
    c.kind = SE_CONSTANT;
    c.name = "limit";
    c.body.constant.value = "42";
    got = lines(c);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], " = (42)");
    SYMBOL_ENTRY info;
    // A kind that gets the fallback short name still keeps the columns: 19 + 48 = 67, so the
    // placeholder stands where a name would.
    info.kind = SE_CUINFO;
    got = lines(info);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], head("**** ?") + blanks(48) + ">null<");
    ::testing::internal::CaptureStdout();
    symlist::printSymbolLine(reader_, nullptr, nullptr, 1);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "       1  ***** Null Symbol!\n");
}

TEST_F(SymbolLine, BasedSymbols) {
    SYMBOL_ENTRY based;
    based.kind = SE_BASED;
    based.name = "p";
    based.body.based.offsetLow = 8;
    std::vector<std::string> got = lines(based);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], head("Based") + blanks(7) + "  00000008" + blanks(20) + typeColumn() + "  p");
    EXPECT_EQ(got[1], blanks(67) + "No Base symbol");
    // The base symbol as a symbol line with a blank level.
    SYMBOL_ENTRY base;
    base.kind = SE_AUTO;
    base.name = "frame";
    base.body.autoVariable.frameOffsetLow = 16;
    based.body.based.base = &base;
    got = lines(based);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1], "          Auto     " + blanks(7) + "  00000010" + blanks(20) + typeColumn() + "  frame");
    // A chain of bases that loops ends.
    SYMBOL_ENTRY loop;
    loop.kind = SE_BASED;
    loop.name = "loop";
    // The entry is its own base, so following the chain needs a limit. The two bounds ask for more
    // than a single base line and for an end; the exact depth is left open.
    loop.body.based.base = &loop;
    got = lines(loop);
    EXPECT_GT(got.size(), 2u);
    EXPECT_LT(got.size(), 40u);
}

TEST_F(SymbolLine, EnumerationConstants) {
    // The value's high word is all ones when the low word's top bit is set.
    struct Case {
        const char* name;
        unsigned low;
        unsigned high;
        const char* value;
    };
    // TOP is the derived case: its high word is given as 0, but the set top bit of the low word
    // turns it into all ones, so 80000000 hex reads as -2^31. WIDE has that bit clear and keeps
    // its high word: 2 * 2^32 + 1 = 8589934593.
    const Case cases[] = {
        {"RED", 5, 0, "5"},
        {"TOP", 0x80000000u, 0, "-2147483648"},
        {"ALL", 0xFFFFFFFFu, 0xFFFFFFFFu, "-1"},
        {"WIDE", 1, 2, "8589934593"},
        {nullptr, 7, 0, "7"},
    };
    for (const Case& c : cases) {
        TN_INDEXLIST item{};
        item.name = c.name;
        // Name and value also sit in the enumerator item, which the symbol entry merely points to,
        // so item has to outlive the call of lines().
        item.value.low = c.low;
        item.valueHigh = c.high;
        SYMBOL_ENTRY e;
        e.kind = SE_ENUM_CONST;
        e.name = c.name;
        // An index without a table; its number 12 prints right-aligned in the nine columns of the
        // type.
        e.body.enumConst.type = _TYPE_INDEX(nullptr, 12);
        e.body.enumConst.enumerator = &item;
        const std::vector<std::string> got = lines(e);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], head("EnmCnst") + blanks(37) + "       12  " + (c.name != nullptr ? c.name : "??") +
                              " = " + c.value)
            << c.value;
    }
}

}  // namespace
