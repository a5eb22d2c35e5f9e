// The line-number program of one unit over hand-written ".debug_line"
// bytes: rows, files, subsections and the traces of damaged programs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "symbols/dwarf/tests/line_program_builder.h"
#include "testing/test_trace.h"

using line_fixtures::Bytes;
using line_fixtures::LineFixture;
using line_fixtures::LineProgram;
using testing::ElementsAre;

namespace {

// One trace file serves the whole test program. It is made on the first call and not deleted, so
// it outlives the tests whichever order they run in. A test that checks traces sets a TraceMark on
// it before building its fixture and compares just the text written since.
testing_support::TraceFile& trace() {
    static testing_support::TraceFile* file = new testing_support::TraceFile("line_number_info_test", "RDR,ERROR");
    return *file;
}

// Start of section 1. Expected rows read file:line@section+offset and expected subsections
// section+offset/length, with offsets and lengths in hex: a row at kText + 0x100 shows as "1+100",
// and twelve bytes from there as "1+100/c".
const unsigned long long kText = 0x10000000;

// The search goes on one character after the last hit, so overlapping hits count as well: "aa" is
// found twice in "aaa".
size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// With 4-byte instructions the rows fall at 0x100 and, two instructions on, at 0x108. The sequence
// ends at 0x10c, an address one past its code, so the closing row sits on the last byte, 0x10b,
// with the line of the row before it. The subsection is 0x10c - 0x100 = 0xc bytes long.
TEST(LineNumberInfo, SequenceGivesRowsAndOneSubsectionToItsLastByte) {
    LineProgram p;
    p.minimumInstructionLength = 4;
    p.setAddress(kText + 0x100).copy().special(2, 1).advancePc(1).endSequence();
    LineFixture f(p.bytes());
    EXPECT_THAT(f.rows(), ElementsAre("/work/src/a.c:1@1+100", "/work/src/a.c:2@1+108", "/work/src/a.c:2@1+10b"));
    EXPECT_THAT(f.subsections(), ElementsAre("1+100/c"));
    EXPECT_STREQ(f.info->subsections()[0]->name.text(), ".");
}

TEST(LineNumberInfo, LaterOfTwoRowsAtOneAddressSurvives) {
    testing_support::TraceMark mark(trace());
    LineProgram p;
    p.setAddress(kText + 0x40).advanceLine(9).copy().advanceLine(1).copy().advancePc(1).copy().advancePc(1).endSequence();
    LineFixture f(p.bytes());
    EXPECT_THAT(f.rows(), ElementsAre("/work/src/a.c:11@1+40", "/work/src/a.c:11@1+44", "/work/src/a.c:11@1+47"));
    EXPECT_NE(mark.since().find("Duplicate line entry for source file /work/src/a.c, line 10 removed"),
              std::string::npos);
}

TEST(LineNumberInfo, LastRowOfTheProgramAtAnAddressSurvivesHoweverManyThereAre) {
    // Rows at 0x40, 0x44 and 0x48 in every order, several at each address,
    // the first ones in a sequence of their own that ends after 0x100; row n of
    // the program has line n, so the row kept at an address is the one with
    // the greatest line there.
    const unsigned int order[] = {0x44, 0x40, 0x44, 0x48, 0x44, 0x40, 0x48, 0x44, 0x44, 0x40, 0x48, 0x48, 0x44};
    const unsigned int rows = sizeof order / sizeof order[0];
    // The split moves through 0, 3, 6, 9 and 12, so the rows are shared out differently between
    // the two sequences each time. The expected result stays the same, since program order decides
    // across sequences too.
    for (unsigned int split = 0; split < rows; split += 3) {
        SCOPED_TRACE(split);
        LineProgram p;
        p.minimumInstructionLength = 4;
        long long line = 1;
        unsigned int latest[3] = {0, 0, 0};
        for (unsigned int i = 0; i < rows; ++i) {
            if (i == split) {
                p.setAddress(kText + 0x100).advanceLine(1000 - line).copy().advancePc(1).endSequence();
                line = 1;
            }
            // The line register takes differences, not values: the step is the wanted line i + 1
            // less the current one, and it is zero for the first row after a reset when i is 0.
            p.setAddress(kText + order[i]).advanceLine(static_cast<long long>(i + 1) - line).copy();
            line = i + 1;
            // Addresses 0x40, 0x44 and 0x48 map to slots 0, 1 and 2. Later rows overwrite earlier
            // ones, so the slots end as 10, 13 and 12 for this order.
            latest[(order[i] - 0x40) / 4] = i + 1;
        }
        // The end at 0x4c gives one more row at 0x4b. It carries the line of the program's last
        // row, 13, although that row is at 0x44 and not at the highest address.
        p.setAddress(kText + 0x4c).endSequence();
        LineFixture f(p.bytes());
        const std::vector<std::string> want = {"/work/src/a.c:" + std::to_string(latest[0]) + "@1+40",
                                               "/work/src/a.c:" + std::to_string(latest[1]) + "@1+44",
                                               "/work/src/a.c:" + std::to_string(latest[2]) + "@1+48",
                                               "/work/src/a.c:" + std::to_string(rows) + "@1+4b",
                                               "/work/src/a.c:1000@1+100", "/work/src/a.c:1000@1+103"};
        EXPECT_EQ(want, f.rows());
    }
}

// The middle sequence must not leave a row at 0x17 or an empty subsection at 0x18. The last
// sequence ends at its own row's address: that adds no second row, yet its subsection still covers
// one instruction, 4 bytes.
TEST(LineNumberInfo, SequenceWithoutARowGivesNothing) {
    // A unit without code: one sequence that only sets the address (the
    // end of the code before it) and ends, between two sequences with rows.
    LineProgram p;
    p.minimumInstructionLength = 4;
    p.setAddress(kText + 0x10).copy().advancePc(2).endSequence();
    p.setAddress(kText + 0x18).endSequence();
    p.setAddress(kText + 0x40).copy().endSequence();
    LineFixture f(p.bytes());
    EXPECT_THAT(f.rows(), ElementsAre("/work/src/a.c:1@1+10", "/work/src/a.c:1@1+17", "/work/src/a.c:1@1+40"));
    EXPECT_THAT(f.subsections(), ElementsAre("1+10/8", "1+40/4"));
    LineProgram empty;
    empty.setAddress(kText + 0x18).endSequence();
    LineFixture g(empty.bytes());
    EXPECT_TRUE(g.rows().empty());
    EXPECT_TRUE(g.subsections().empty());
    // The scan for ranges must agree with the full run that such a sequence has no range.
    EXPECT_EQ(0u, g.info->sequenceRanges().count());
}

TEST(LineNumberInfo, FilePathsFromDirectories) {
    testing_support::TraceMark mark(trace());
    LineProgram p;
    p.dirs = {"inc", "/abs/sys"};
    p.files = {{"a.c", 0}, {"a.h", 1}, {"/usr/include/stdio.h", 0}, {"b.h", 5}, {"x.c", 0},
               {"./x.c", 0}, {"sub/c.h", 2}, {"../d.h", 1}};
    p.setAddress(kText).copy().endSequence();
    LineFixture f(p.bytes());
    EXPECT_THAT(f.files(), ElementsAre("/work/src/a.c", "inc/a.h", "/usr/include/stdio.h", "b.h", "/work/src/x.c",
                                       "/abs/sys/sub/c.h", "./d.h"));
    EXPECT_NE(mark.since().find("Invalid directory index for file b.h"), std::string::npos);
    // Each file after the first is included from the first.
    const List<const RDR_File_Inclusion*>& inclusions = f.info->fileInclusions();
    ASSERT_EQ(inclusions.count(), 7u);
    // The first file is the root of the inclusions and so has no includer. The loop after this
    // starts at 1 for that reason.
    EXPECT_EQ(inclusions[0]->_included_from, nullptr);
    for (unsigned i = 1; i < inclusions.count(); ++i) EXPECT_EQ(inclusions[i]->_included_from, inclusions[0]);
}

TEST(LineNumberInfo, SameFileUnderTwoNamesSharesItsRecord) {
    LineProgram p;
    p.files = {{"x.c", 0}, {"./x.c", 0}};
    // The row at offset 0 uses file entry 1 and what follows uses entry 2, so the first two rows
    // reach the file through different numbers.
    p.setAddress(kText).copy().setFile(2).advancePc(1).copy().endSequence();
    LineFixture f(p.bytes());
    EXPECT_THAT(f.files(), ElementsAre("/work/src/x.c"));
    const List<RDR_Source_Line*>& rows = f.info->sourceLines();
    ASSERT_EQ(rows.count(), 3u);
    // Pointers are compared, not names: both entries must lead to one record, and two records with
    // equal text would fail here.
    EXPECT_EQ(rows[0]->_file_location._file_inclusion, rows[1]->_file_location._file_inclusion);
}

TEST(LineNumberInfo, OperandsAndOpcodesItDoesNotKnowAreSteppedOver) {
    testing_support::TraceMark mark(trace());
    LineProgram p;
    // The header's operand counts, not the reader's own knowledge, say how many numbers follow a
    // standard opcode. The list is indexed by opcode, so slot 2 belongs to advance pc. With base
    // 14, opcode 13 lies below the base and is a standard opcode rather than a special one.
    p.opcodeLengths[2] = 2;  // advance pc with a second operand
    p.opcodeBase = 14;       // opcode 13 is a standard opcode of one operand
    p.opcodeLengths.resize(14, 0);
    p.opcodeLengths[13] = 1;
    p.setAddress(kText + 0x20).copy();
    // Advance by 2 instructions goes from 0x20 to 0x28. If 0x7777 were left unread, its bytes
    // would run as opcodes and upset all that follows.
    p.program.u8(2).uleb(2).uleb(0x7777);        // advance 8 bytes, then a dropped operand
    // The extended length of 3 covers the opcode byte 0x80, which is the 128 in the trace, and the
    // two bytes after it.
    p.program.u8(0).uleb(3).u8(0x80).u8(9).u8(9);  // unknown extended opcode with two bytes
    // 300 takes two bytes as a LEB128 number, so stepping over a single byte would leave the
    // second to be run as an opcode.
    p.program.u8(13).uleb(300);                  // unknown standard opcode
    p.copy();
    p.program.u8(2).uleb(1).uleb(0);  // advance 4 bytes, with its dropped operand
    p.endSequence();
    LineFixture f(p.bytes());
    EXPECT_THAT(f.rows(), ElementsAre("/work/src/a.c:1@1+20", "/work/src/a.c:1@1+28", "/work/src/a.c:1@1+2b"));
    const std::string t = mark.since();
    EXPECT_NE(t.find("Skipping operand for opcode 2"), std::string::npos);
    EXPECT_NE(t.find("Unknown extended opcode 128"), std::string::npos);
    EXPECT_NE(t.find("Unknown standard opcode 13"), std::string::npos);
    EXPECT_NE(t.find("Skipping operand for opcode 13"), std::string::npos);
}

// Instructions of one byte make the advances plain byte counts. The second sequence covers 0x100
// to 0x280 and so reaches into the one at 0x200. After sorting, it is cut at the start of its
// neighbour, which leaves 0x100 bytes.
TEST(LineNumberInfo, SubsectionsAreSortedByOffsetThenTrimmed) {
    LineProgram p;
    p.minimumInstructionLength = 1;
    p.setAddress(kText + 0x200).copy().advancePc(0x40).endSequence();
    p.setAddress(kText + 0x100).copy().advancePc(0x180).endSequence();
    LineFixture f(p.bytes());
    EXPECT_THAT(f.subsections(), ElementsAre("1+100/100", "1+200/40"));
}

// The address outside breaks the sequence in two. The first part has a single row and gets the
// length of one instruction, here 1 byte; the second runs from 0x80 to the end at 0x84.
TEST(LineNumberInfo, RowOutsideEverySectionIsDroppedAndTheNextStartsASubsection) {
    testing_support::TraceMark mark(trace());
    LineProgram p;
    p.minimumInstructionLength = 1;
    p.setAddress(kText + 0x10).copy().setAddress(0x30000000).copy().setAddress(kText + 0x80).copy();
    p.advancePc(4).endSequence();
    LineFixture f(p.bytes());
    EXPECT_THAT(f.rows(), ElementsAre("/work/src/a.c:1@1+10", "/work/src/a.c:1@1+80", "/work/src/a.c:1@1+83"));
    EXPECT_THAT(f.subsections(), ElementsAre("1+10/1", "1+80/4"));
    EXPECT_NE(mark.since().find("Cannot find section for address 0x30000000"), std::string::npos);
}

// Unlike an address in no section, 0x10002000 does lie in a section, but not in the one the
// sequence began in. Neither its row nor the end of the sequence at 0x10002008 gives anything.
TEST(LineNumberInfo, RowsInAnotherSectionOfTheSequenceAreDropped) {
    testing_support::TraceMark mark(trace());
    LineProgram p;
    p.minimumInstructionLength = 1;
    p.setAddress(kText + 0xff0).copy().setAddress(0x10002000).copy().advancePc(8).endSequence();
    LineFixture f(p.bytes());
    EXPECT_THAT(f.rows(), ElementsAre("/work/src/a.c:1@1+ff0"));
    EXPECT_NE(mark.since().find("Section changed for address 0x10002000"), std::string::npos);
}

// Rows come out in address order, whatever order the program wrote them in. The row at 0x108 falls
// inside the subsection already open, while 0x80 lies before it and opens another. The first
// subsection reaches from 0x100 to its row at 0x110 plus one instruction of 1 byte, hence 0x11.
TEST(LineNumberInfo, RowsGoingBackwardsAreTracedAndKept) {
    testing_support::TraceMark mark(trace());
    LineProgram p;
    p.minimumInstructionLength = 1;
    p.setAddress(kText + 0x100).copy().advancePc(0x10).copy();
    p.setAddress(kText + 0x108).advanceLine(1).copy();  // inside
    p.setAddress(kText + 0x80).advanceLine(1).copy();   // before
    p.advancePc(4).endSequence();
    LineFixture f(p.bytes());
    EXPECT_THAT(f.rows(), ElementsAre("/work/src/a.c:3@1+80", "/work/src/a.c:3@1+83", "/work/src/a.c:1@1+100",
                                      "/work/src/a.c:2@1+108", "/work/src/a.c:1@1+110"));
    const std::string t = mark.since();
    EXPECT_NE(t.find("falls in the MIDDLE of existing subsection 1 in section 1!"), std::string::npos);
    EXPECT_NE(t.find("Information for line 3 at offset 0x80 falls before the current subsection in section 1!"),
              std::string::npos);
    EXPECT_THAT(f.subsections(), ElementsAre("1+80/4", "1+100/11"));
}

TEST(LineNumberInfo, SixtyFourBitAddresses) {
    LineProgram p;
    p.addressSize = 8;
    p.minimumInstructionLength = 4;
    p.setAddress(kText + 0x10).copy().special(1, 2).advancePc(1).endSequence();
    LineFixture f(p.bytes(), 8);
    EXPECT_THAT(f.rows(), ElementsAre("/work/src/a.c:1@1+10", "/work/src/a.c:3@1+14", "/work/src/a.c:3@1+17"));
}

// The assembler writes version 3 programs: the same header, and the three
// standard opcodes DWARF 3 adds (prologue end, epilogue begin, instruction
// set) stepped over by their operand counts.
TEST(LineNumberInfo, VersionThreeIsReadAsVersionTwo) {
    // Set before both fixtures, so neither version may trace an unknown opcode or a complaint
    // about the version.
    testing_support::TraceMark mark(trace());
    LineProgram two;
    two.setAddress(kText + 0x20).copy().special(8, 1).advancePc(4).endSequence();
    LineProgram three;
    three.version = 3;
    three.setAddress(kText + 0x20);
    three.program.u8(10);           // prologue end
    three.program.u8(12).uleb(3);   // instruction set 3
    three.copy();
    // Opcodes 10 and 11 take no operand and 12 takes one. None of them moves the address or the
    // line, so the row after them matches version 2: 8 instructions of 4 bytes lead from 0x20 to
    // 0x40.
    three.program.u8(11);           // epilogue begin
    three.special(8, 1).advancePc(4).endSequence();
    LineFixture f2(two.bytes());
    LineFixture f3(three.bytes());
    EXPECT_THAT(f3.rows(), ElementsAre("/work/src/a.c:1@1+20", "/work/src/a.c:2@1+40", "/work/src/a.c:2@1+4f"));
    EXPECT_EQ(f2.rows(), f3.rows());
    const std::string t = mark.since();
    EXPECT_EQ(t.find("Unknown standard opcode"), std::string::npos);
    EXPECT_EQ(t.find("version is"), std::string::npos);
}

// The reader starts at the second unit's offset, the length of the first. The name b.c and the
// absence of a row at offset 0 show that nothing of the first unit leaks in.
TEST(LineNumberInfo, TheProgramOfASecondUnitAtItsOffset) {
    LineProgram first;
    first.setAddress(kText).copy().endSequence();
    LineProgram second;
    second.files = {{"b.c", 0}};
    second.setAddress(kText + 0x400).copy().advancePc(1).endSequence();
    const std::string one = first.bytes();
    LineFixture f(one + second.bytes(), 4, one.size());
    EXPECT_THAT(f.rows(), ElementsAre("/work/src/b.c:1@1+400", "/work/src/b.c:1@1+403"));
}

TEST(LineNumberInfo, DefineFileAddsAFile) {
    testing_support::TraceMark mark(trace());
    LineProgram p;
    // The extended length is 8: one opcode byte, four for "z.c" with its closing zero, and three
    // one-byte numbers. The new file comes after the header's single file, so the program refers
    // to it as number 2.
    p.program.u8(0).uleb(1 + 4 + 3).u8(3).str("z.c").uleb(0).uleb(0).uleb(0);
    p.setFile(2).setAddress(kText).copy().endSequence();
    LineFixture f(p.bytes());
    EXPECT_THAT(f.rows(), ElementsAre("/work/src/z.c:1@1+0"));
    EXPECT_NE(mark.since().find("**WARNING** - file name /work/src/z.c added using DW_LNE_define_file"),
              std::string::npos);
}

// Damaged programs: each one is traced and cut, nothing is read outside the
// section (the buffers are exactly the section's bytes, so ASan sees any
// over-read), and the rows that came before the damage stay.
struct Damaged {
    // Shown by SCOPED_TRACE when a case fails.
    const char* name;
    std::string bytes;
    unsigned long long programOffset;
    unsigned addressSize;
    // A piece of the message the reader must trace, not the whole of it.
    const char* traced;
    // The rows that must be left; empty where the header itself is refused.
    std::vector<std::string> rows;
};

std::vector<Damaged> damagedPrograms() {
    std::vector<Damaged> cases;
    // One row and no end of sequence, so whatever a case appends is read after the row has been
    // made, and no closing row appears in the expected lists.
    auto good = [] {
        LineProgram p;
        p.setAddress(kText + 0x10).copy();
        return p;
    };
    const std::string goodRow = "/work/src/a.c:1@1+10";
    // Versions 2 and 3 are read, so they have no case here and their places in the two tables,
    // which are indexed by version, stay blank.
    for (unsigned version : {1u, 4u, 5u}) {
        LineProgram p = good();
        p.version = version;
        static const char* const names[] = {"", "version 1", "", "", "version 4", "version 5"};
        static const char* const traces[] = {"", "DWARF Line number information version is 1", "", "",
                                             "DWARF Line number information version is 4",
                                             "DWARF Line number information version is 5"};
        cases.push_back({names[version], p.bytes(), 0, 4, traces[version], {}});
    }
    // The explicit lengths here and in the next case are needed because the strings hold zero
    // bytes, at which a plain C string would end. Three bytes are too few for a 4-byte length.
    cases.push_back({"three bytes", std::string("\0\0\0", 3), 0, 4, "header past the end", {}});
    // Four 0xff bytes announce the 64-bit format, whose 8-byte length should follow; three bytes
    // of it are there.
    cases.push_back({"64-bit length cut", std::string("\xff\xff\xff\xff\0\0\0", 7), 0, 4, "header past the end", {}});
    cases.push_back({"length only", Bytes().u32(0).b, 0, 4, "header past the end", {}});
    {
        LineProgram p = good();
        // A unit length that is too great is cut back to the section and the row survives. A
        // header length that is too great, in the next case, leaves no start for the program, so
        // there are no rows.
        cases.push_back({"unit length past the section", p.bytes(0, 1000), 0, 4,
                         "End of program information past the end of the line info section", {goodRow}});
    }
    {
        LineProgram p = good();
        cases.push_back({"header length past the program", p.bytes(1000), 0, 4, "header past the end", {}});
    }
    {
        LineProgram p = good();
        // Decoding a special opcode divides by the line range, so zero has to be refused before
        // the program runs.
        p.lineRange = 0;
        cases.push_back({"line range 0", p.bytes(), 0, 4, "line range 0", {}});
    }
    {
        LineProgram p = good();
        // The header holds one length fewer than the opcode base, a count that would drop below
        // zero here.
        p.opcodeBase = 0;
        cases.push_back({"opcode base 0", p.bytes(), 0, 4, "opcode base 0", {}});
    }
    {
        // Opcode base 255, but the header ends after 15 opcode lengths.
        Bytes h;
        // Base 255 calls for 254 lengths. The 300 bytes after the header keep such a read inside
        // the section, where ASan would see nothing, so the check against the header's end has to
        // catch it.
        h.u8(4).u8(1).u8(0xfb).u8(14).u8(255).raw(std::string(15, '\1'));
        Bytes unit;
        unit.u16(2).u32(h.b.size()).append(h).raw(std::string(300, '\1'));
        cases.push_back({"opcode lengths past the header", Bytes().u32(unit.b.size()).append(unit).b, 0, 4,
                         "header past the end of the program information", {}});
    }
    {
        LineProgram p = good();
        // The three rows fall at 0x14, 0x18 and 0x1c. The first two name files 0 and 9, which do
        // not exist, and are dropped; the last returns to file 1 and is kept, so a bad file number
        // does not end the program.
        p.setFile(0).advancePc(1).copy().setFile(9).advancePc(1).copy().setFile(1).advancePc(1).copy();
        cases.push_back({"file register 0 and beyond", p.bytes(), 0, 4, "File number 0 of line 1 has no file entry",
                         {goodRow, "/work/src/a.c:1@1+1c"}});
    }
    {
        // An include directory whose name runs to the header's end.
        Bytes h;
        // Opcode base 2 needs just one opcode length, which keeps the header short; the directory
        // list starts right after it. "inc" has no closing zero.
        h.u8(4).u8(1).u8(0xfb).u8(14).u8(2).u8(1).raw("inc");
        Bytes unit;
        unit.u16(2).u32(h.b.size()).append(h);
        cases.push_back({"directory without its end", Bytes().u32(unit.b.size()).append(unit).b, 0, 4,
                         "Include directory name without its end", {}});
    }
    {
        Bytes h;
        // The zero after the opcode length is an empty directory list, so "a.c" is read as the
        // first file name, again without its closing zero.
        h.u8(4).u8(1).u8(0xfb).u8(14).u8(2).u8(1).u8(0).raw("a.c");
        Bytes unit;
        unit.u16(2).u32(h.b.size()).append(h);
        cases.push_back({"file name without its end", Bytes().u32(unit.b.size()).append(unit).b, 0, 4,
                         "File entry without its end", {}});
    }
    {
        Bytes h;
        // The name is complete here, but 0x80 has its continuation bit set and no byte follows, so
        // the directory number has no end.
        h.u8(4).u8(1).u8(0xfb).u8(14).u8(2).u8(1).u8(0).raw("a.c").u8(0).u8(0x80);
        Bytes unit;
        unit.u16(2).u32(h.b.size()).append(h);
        cases.push_back({"file entry number cut", Bytes().u32(unit.b.size()).append(unit).b, 0, 4,
                         "File entry without its end", {}});
    }
    {
        LineProgram p = good();
        // The length promises the opcode and four more bytes, but two letters follow and the
        // section ends before a closing zero.
        p.program.u8(0).uleb(5).u8(3).raw("zz");
        cases.push_back({"define file without its end", p.bytes(), 0, 4, "File entry without its end", {goodRow}});
    }
    {
        LineProgram p = good();
        // Length 5 is right for the opcode and a 4-byte address, of which one byte is there.
        p.program.u8(0).uleb(5).u8(2).u8(0x10);
        cases.push_back({"set address cut", p.bytes(), 0, 4, "cut short", {goodRow}});
    }
    {
        LineProgram p = good();
        // This length does not fit in 32 bits. It has to be compared with the bytes that remain;
        // added to a 32-bit position, it could wrap round to one that looks valid.
        p.program.u8(0).uleb(0xffffffffffull).u8(0x99);
        cases.push_back({"extended length past the end", p.bytes(), 0, 4, "cut short", {goodRow}});
    }
    {
        LineProgram p = good();
        // Both bytes have the continuation bit set, so the number runs off the end. The next case
        // does the same with a signed number.
        p.program.u8(2).u8(0x80).u8(0x80);
        cases.push_back({"advance pc number cut", p.bytes(), 0, 4, "cut short", {goodRow}});
    }
    {
        LineProgram p = good();
        p.program.u8(3).u8(0xff);
        cases.push_back({"advance line number cut", p.bytes(), 0, 4, "cut short", {goodRow}});
    }
    {
        LineProgram p = good();
        // Opcode 9 takes a fixed 2-byte operand, not a LEB128 number, and one byte of it is there.
        p.program.u8(9).u8(1);
        cases.push_back({"fixed advance cut", p.bytes(), 0, 4, "cut short", {goodRow}});
    }
    {
        LineProgram p = good();
        p.program.u8(0);
        cases.push_back({"extended opcode without its length", p.bytes(), 0, 4, "cut short", {goodRow}});
    }
    {
        LineProgram p = good();
        cases.push_back({"offset past the section", p.bytes(), 5000, 4, "lies outside the line info section", {}});
    }
    {
        LineProgram p = good();
        // The program itself is intact; just the address size handed to the reader is wrong.
        cases.push_back({"address size 2", p.bytes(), 0, 2, "Invalid address size = 2", {}});
    }
    return cases;
}

TEST(LineNumberInfo, DamagedProgramsAreTracedAndCut) {
    for (const Damaged& c : damagedPrograms()) {
        SCOPED_TRACE(c.name);
        testing_support::TraceMark mark(trace());
        LineFixture f(c.bytes, c.addressSize, c.programOffset);
        EXPECT_EQ(f.rows(), c.rows);
        // The results are not compared, but both calls must also get through the damaged bytes
        // without reading past them.
        f.subsections();
        f.files();
        // Read last, since the reader works on demand and the message may come from any of the
        // calls before this.
        EXPECT_NE(mark.since().find(c.traced), std::string::npos) << mark.since();
    }
}

// The sequences' ranges found without rows are those of the full run,
// over well-formed and damaged programs; they read no file name and leave
// the rows, the files and the traces of the full run as they are.
TEST(LineNumberInfo, SequenceRangesWithoutRowsAreThoseOfTheRun) {
    struct Case {
        std::string name;
        std::string bytes;
        unsigned long long programOffset;
        unsigned addressSize;
    };
    std::vector<Case> cases;
    {
        LineProgram p;
        p.minimumInstructionLength = 4;
        p.setAddress(kText + 0x100).copy().special(2, 1).advancePc(1).endSequence();
        cases.push_back({"one sequence", p.bytes(), 0, 4});
    }
    {
        LineProgram p;
        p.setAddress(kText + 0x200).copy().advancePc(0x40).endSequence();
        // At the default of 4 bytes per instruction, 0x180 moves 0x600 bytes: this sequence spans
        // 0x100 to 0x700 and is cut at 0x200, where the one before it starts.
        p.setAddress(kText + 0x100).copy().advancePc(0x180).endSequence();
        p.setAddress(0x10002000).copy().advancePc(0x10).endSequence();
        cases.push_back({"sorted, trimmed, two sections", p.bytes(), 0, 4});
    }
    {
        LineProgram p;
        p.setAddress(kText + 0x10).copy().setAddress(0x30000000).copy().setAddress(kText + 0x80).copy();
        p.advancePc(4).endSequence();
        p.setAddress(kText + 0xff0).copy().setAddress(0x10002000).copy().advancePc(8).endSequence();
        cases.push_back({"outside every section, another section", p.bytes(), 0, 4});
    }
    {
        LineProgram p;
        p.setAddress(kText + 0x100).copy().advancePc(0x10).copy();
        p.setAddress(kText + 0x108).advanceLine(1).copy();
        p.setAddress(kText + 0x80).advanceLine(1).copy();
        p.advancePc(4).endSequence();
        cases.push_back({"backwards", p.bytes(), 0, 4});
    }
    {
        LineProgram p;
        // The ranges must come out the same although the scan leaves out the file this opcode
        // defines and the row refers to.
        p.program.u8(0).uleb(1 + 4 + 3).u8(3).str("z.c").uleb(0).uleb(0).uleb(0);
        p.setFile(2).setAddress(kText).copy().advancePc(6).endSequence();
        cases.push_back({"define file", p.bytes(), 0, 4});
    }
    {
        LineProgram p;
        p.addressSize = 8;
        p.setAddress(kText + 0x10).copy().special(1, 2).advancePc(1).endSequence();
        cases.push_back({"64-bit", p.bytes(), 0, 8});
    }
    {
        LineProgram first;
        first.setAddress(kText).copy().endSequence();
        LineProgram second;
        second.setAddress(kText + 0x400).copy().advancePc(1).endSequence();
        const std::string one = first.bytes();
        cases.push_back({"second unit", one + second.bytes(), one.size(), 4});
    }
    // The expected rows and messages are left behind, because here the full run over the same
    // bytes is the measure.
    for (const Damaged& d : damagedPrograms()) cases.push_back({d.name, d.bytes, d.programOffset, d.addressSize});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::TraceMark plainMark(trace());
        LineFixture plain(c.bytes, c.addressSize, c.programOffset);
        const std::vector<std::string> rows = plain.rows();
        const std::vector<std::string> files = plain.files();
        const std::vector<std::string> ranges = plain.subsections();
        // Taken before the second fixture exists, so it holds the full run's messages alone.
        const std::string plainTrace = plainMark.since();

        testing_support::TraceMark mark(trace());
        LineFixture scanned(c.bytes, c.addressSize, c.programOffset);
        // The first question put to this fixture, so the ranges come from the scan. The two checks
        // after it show that neither the prologue nor the program has been read in full.
        EXPECT_EQ(ranges, scanned.sequenceRanges());
        EXPECT_FALSE(scanned.info->prologueRead());
        EXPECT_FALSE(scanned.info->programRun());
        // A second call must give the same list, without adding to it.
        EXPECT_EQ(ranges, scanned.sequenceRanges());
        // The full run starts only now, after the scan, and must match the fixture that was never
        // scanned.
        EXPECT_EQ(rows, scanned.rows());
        EXPECT_EQ(files, scanned.files());
        EXPECT_EQ(ranges, scanned.subsections());
        // After the run, the run's own list.
        EXPECT_EQ(&scanned.info->subsections(), &scanned.info->sequenceRanges());
        for (const char* line : {"Cannot find section for address", "Section changed for address",
                                 "Possible debug information error.", "cut short", "Unknown"})
            EXPECT_EQ(count(plainTrace, line), count(mark.since(), line)) << line;
    }
}

TEST(LineNumberInfo, NoSectionGivesNothing) {
    LineProgram p;
    p.setAddress(kText).copy().endSequence();
    // The program is well formed, so the empty lists come from the last argument, which withholds
    // the section.
    LineFixture f(p.bytes(), 4, 0, "/d", false);
    EXPECT_TRUE(f.rows().empty());
    EXPECT_TRUE(f.files().empty());
    EXPECT_TRUE(f.subsections().empty());
}

TEST(LineNumberInfo, HeaderWithoutFilesRunsTheProgramAtOnce) {
    LineProgram p;
    p.files.clear();
    p.setAddress(kText).copy().endSequence();
    LineFixture f(p.bytes());
    EXPECT_TRUE(f.files().empty());
    // Asking for the files was enough to run the program, because the header lists none. This is
    // checked before rows(), which would run it anyway.
    EXPECT_TRUE(f.info->programRun());
    EXPECT_TRUE(f.rows().empty());  // no file to refer to
    // The row is lost for want of a file, but its address still counts: the subsection covers one
    // instruction of 4 bytes.
    EXPECT_THAT(f.subsections(), ElementsAre("1+0/4"));
}

}  // namespace
