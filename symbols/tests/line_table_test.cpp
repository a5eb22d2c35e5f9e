/*
 * Checks how an object reader answers line-number queries from hand-made rows, each of which ties
 * a line of a file inclusion to an offset in a section. The reader orders the rows by offset
 * within a subsection and by line within an inclusion, and rows with equal keys keep the order in
 * which they were added. A query by address finds the rows at the greatest offset not above it,
 * and a query by line gives entry points and ranges. The tests add subsections and rows before
 * they query, because the tables are built from them once.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "symbols/tests/object_reader_fixtures.h"

using namespace reader_fixtures;

namespace {

// A unit with one code section and a reader over hand-made rows.
struct LineUnit {
    LineUnit() {
        text = u.holder.reader->addSection(1, ".text", 0x1000, RDR_Section::kCode);
        data = u.holder.reader->addSection(2, ".data", 0x1000, RDR_Section::kData);
        file = u.omr->addFile("main.c");
        header = u.omr->addFile("defs.h");
        top = u.omr->addInclusion(file);
    }
    TestObjectReader& r() { return *u.omr; }
    UnitHolder u;
    const RDR_Section* text;
    const RDR_Section* data;
    RDR_Source_File* file;
    RDR_Source_File* header;
    RDR_File_Inclusion* top;
};

// The ranges, taken into owners (the caller deletes range records).
std::vector<std::unique_ptr<RDR_Source_Range>> take(List<RDR_Source_Range*>& ranges) {
    std::vector<std::unique_ptr<RDR_Source_Range>> out;
    // The list keeps its raw pointers, so they must not be followed once the owners returned here
    // are gone.
    for (RDR_Source_Range* r : ranges) out.emplace_back(r);
    return out;
}

// Gives the lines found as text in the order of the answer, such as "5 6" for two rows at one
// offset. An empty string means that no row covers the address.
std::string rowsAt(LineUnit& t, const RDR_Section* section, unsigned long long offset) {
    List<const RDR_Source_File_Location*> found;
    t.r().map_relative_loc_to_source_loc(found, RDR_Source_Relative_Location{section, offset});
    std::string out;
    for (const RDR_Source_File_Location* l : found) out += (out.empty() ? "" : " ") + std::to_string(l->_line_number);
    return out;
}

}  // namespace

TEST(LineTables, RowsAtAnAddressSpansAndRanges) {
    LineUnit t;
    // The subsection starts at 0x10 and is 0x30 long, so it covers 0x10 to 0x3f.
    t.r().addSubsection(t.text, 0x10, 0x30);
    const RDR_Source_Line* r5 = t.r().addRow(t.top, 5, t.text, 0x10);
    const RDR_Source_Line* r6 = t.r().addRow(t.top, 6, t.text, 0x10);
    const RDR_Source_Line* r7 = t.r().addRow(t.top, 7, t.text, 0x18);
    t.r().addRow(t.top, 9, t.text, 0x80);  // outside every subsection

    struct Case {
        unsigned long long offset;
        const char* lines;
    };
    // The offsets test the edges: 0x0f lies just before the subsection, 0x3f is its last byte and
    // 0x40 the first one after it. At 0x80 there is a row but no subsection, so nothing is found.
    for (const Case& c : {Case{0x14, "5 6"}, Case{0x10, "5 6"}, Case{0x18, "7"}, Case{0x3f, "7"}, Case{0x0f, ""},
                          Case{0x40, ""}, Case{0x80, ""}, Case{0x12, "5 6"}})
        EXPECT_EQ(rowsAt(t, t.text, c.offset), c.lines) << std::hex << c.offset;
    // The section is part of the key: the same offset in .data finds none of the .text rows.
    EXPECT_EQ(rowsAt(t, t.data, 0x14), "");

    List<RDR_Source_Range*> ranges;
    t.r().source_location_ranges(ranges, RDR_Source_Relative_Location{t.text, 0x14});
    auto owned = take(ranges);
    // There is one range for each row of the group, although the two cover the same bytes.
    ASSERT_EQ(owned.size(), 2u);
    for (auto& range : owned) {
        EXPECT_EQ(range->_section, t.text);
        EXPECT_EQ(range->_offset.value(), 0x10u);  // the group's start, not the address
        EXPECT_EQ(range->_length.value(), 8u);
    }

    List<RDR_Source_Range*> line6;
    t.r().source_line_ranges(line6, RDR_Source_File_Location{t.top, 6});
    auto owned6 = take(line6);
    ASSERT_EQ(owned6.size(), 1u);
    EXPECT_EQ(owned6[0]->_offset.value(), 0x10u);
    // The length runs to the next different offset, 0x18 - 0x10 = 8, and not to the next row,
    // which would give 0 for rows that share an offset.
    EXPECT_EQ(owned6[0]->_length.value(), 8u);

    List<RDR_Source_Range*> line7;
    t.r().source_line_ranges(line7, RDR_Source_File_Location{t.top, 7});
    auto owned7 = take(line7);
    ASSERT_EQ(owned7.size(), 1u);
    // No greater offset follows in the subsection, so the span is 0x40 - 0x18 = 0x28.
    EXPECT_EQ(owned7[0]->_length.value(), 0x28u);  // to the subsection's end

    // The row outside every subsection has no span.
    List<RDR_Source_Range*> line9;
    t.r().source_line_ranges(line9, RDR_Source_File_Location{t.top, 9});
    auto owned9 = take(line9);
    // A record comes back even for a row without a span, so a caller has to expect a length of 0.
    ASSERT_EQ(owned9.size(), 1u);
    EXPECT_EQ(owned9[0]->_length.value(), 0u);

    List<const RDR_Source_Line*> bySubsection;
    t.r().line_number_info(bySubsection, *t.r().subsections()[0]);
    ASSERT_EQ(bySubsection.count(), 3u);
    EXPECT_EQ(bySubsection[0], r5);
    EXPECT_EQ(bySubsection[1], r6);
    EXPECT_EQ(bySubsection[2], r7);
}

TEST(LineTables, EqualKeysKeepRowOrderWhateverOrderTheRowsCome) {
    LineUnit t;
    t.r().addSubsection(t.text, 0, 0x100);
    // Rows out of order, with equal lines and equal offsets.
    const RDR_Source_Line* a = t.r().addRow(t.top, 20, t.text, 0x40);
    const RDR_Source_Line* b = t.r().addRow(t.top, 10, t.text, 0x40);
    const RDR_Source_Line* c = t.r().addRow(t.top, 20, t.text, 0x08);
    const RDR_Source_Line* d = t.r().addRow(t.top, 10, t.text, 0x20);
    const RDR_Source_Line* e = t.r().addRow(t.top, 20, t.text, 0x40);

    List<const RDR_Source_Line*> byLine;
    t.r().line_number_info(byLine, *t.top);
    const RDR_Source_Line* lineOrder[] = {b, d, a, c, e};
    ASSERT_EQ(byLine.count(), 5u);
    for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(byLine[i], lineOrder[i]) << i;

    List<const RDR_Source_Line*> byOffset;
    t.r().line_number_info(byOffset, *t.r().subsections()[0]);
    // The offsets rise from 0x08 (c) over 0x20 (d) to 0x40, where a, b and e keep the order in
    // which they were added whatever their lines are.
    const RDR_Source_Line* offsetOrder[] = {c, d, a, b, e};
    ASSERT_EQ(byOffset.count(), 5u);
    for (unsigned i = 0; i < 5; ++i) EXPECT_EQ(byOffset[i], offsetOrder[i]) << i;

    // Two rows of one line at different offsets: two entry points and two
    // ranges, in line-table order.
    List<const RDR_Source_Relative_Location*> points;
    t.r().source_line_entry_points(points, RDR_Source_File_Location{t.top, 10});
    ASSERT_EQ(points.count(), 2u);
    // The results point into the rows themselves, so the test can compare addresses and tell which
    // row each one came from.
    EXPECT_EQ(points[0], &b->_relative_location);
    EXPECT_EQ(points[1], &d->_relative_location);
    List<RDR_Source_Range*> ranges;
    t.r().source_line_ranges(ranges, RDR_Source_File_Location{t.top, 10});
    auto owned = take(ranges);
    ASSERT_EQ(owned.size(), 2u);
    EXPECT_EQ(owned[0]->_offset.value(), 0x40u);
    // b is in the group at the highest offset, which runs to the subsection's end: 0x100 - 0x40 =
    // 0xc0. The range of d ends where that group starts: 0x40 - 0x20 = 0x20.
    EXPECT_EQ(owned[0]->_length.value(), 0xc0u);
    EXPECT_EQ(owned[1]->_offset.value(), 0x20u);
    EXPECT_EQ(owned[1]->_length.value(), 0x20u);

    EXPECT_EQ(t.r().last_executable_line(*t.top), 20u);
    EXPECT_EQ(t.r().has_executable_lines(*t.top), 1);
    // The tables are built once.
    EXPECT_EQ(t.r().sourceLineRequests, 1);
}

TEST(LineTables, CursorsRestartWhenTheKeyGoesBack) {
    LineUnit t;
    t.r().addSubsection(t.text, 0, 0x100);
    for (unsigned line = 10; line <= 40; line += 10) t.r().addRow(t.top, line, t.text, line * 2);
    List<const RDR_Source_Relative_Location*> points;
    t.r().source_line_entry_points(points, RDR_Source_File_Location{t.top, 30});
    t.r().source_line_entry_points(points, RDR_Source_File_Location{t.top, 20});
    t.r().source_line_entry_points(points, RDR_Source_File_Location{t.top, 25});
    t.r().source_line_entry_points(points, RDR_Source_File_Location{t.top, 40});
    ASSERT_EQ(points.count(), 3u);
    EXPECT_EQ(points[0]->_offset.value(), 60u);
    EXPECT_EQ(points[1]->_offset.value(), 40u);
    EXPECT_EQ(points[2]->_offset.value(), 80u);
    EXPECT_EQ(rowsAt(t, t.text, 61), "30");
    // Goes back from 61 to 21, which has to restart the search by address too. The row at 20 is
    // the last one not above 21.
    EXPECT_EQ(rowsAt(t, t.text, 21), "10");
    EXPECT_EQ(rowsAt(t, t.text, 0xff), "40");
    // 19 lies in the subsection but below its first row at 20, so no line belongs to it.
    EXPECT_EQ(rowsAt(t, t.text, 19), "");
}

TEST(LineTables, InclusionsWithoutRowsAndUnitsWithoutSubsections) {
    LineUnit t;
    RDR_File_Inclusion* included = t.r().addInclusion(t.header, t.top);
    t.r().addRow(t.top, 3, t.text, 0x10);
    // An inclusion without rows has no executable lines and 0 as its last line, even though the
    // file that includes it has a row.
    EXPECT_EQ(t.r().has_executable_lines(*included), 0);
    EXPECT_EQ(t.r().last_executable_line(*included), 0u);
    List<const RDR_Source_Line*> none;
    t.r().line_number_info(none, *included);
    EXPECT_EQ(none.count(), 0u);

    // No subsections: nothing by address, tried again each time; lines still answer.
    EXPECT_EQ(rowsAt(t, t.text, 0x10), "");
    EXPECT_EQ(rowsAt(t, t.text, 0x10), "");
    // Each of the two lookups asked for the subsections again, so an empty answer is not kept as
    // final.
    EXPECT_EQ(t.r().subsectionRequests, 2);
    List<const RDR_Source_Relative_Location*> points;
    t.r().source_line_entry_points(points, RDR_Source_File_Location{t.top, 3});
    EXPECT_EQ(points.count(), 1u);

    // The inclusions of one file.
    List<const RDR_File_Inclusion*> ofHeader;
    t.r().file_inclusions(ofHeader, *t.header);
    ASSERT_EQ(ofHeader.count(), 1u);
    EXPECT_EQ(ofHeader[0], included);
}

TEST(LineTables, RootFileInclusion) {
    {
        UnitHolder u;
        // Without a single inclusion there is no root, and the result is null.
        EXPECT_EQ(u.omr->root_file_inclusion(), nullptr);
    }
    UnitHolder u;
    RDR_Source_File* f = u.omr->addFile("a.c");
    RDR_File_Inclusion outer{f, nullptr};
    RDR_File_Inclusion middle{f, &outer};
    // The reader is given just the innermost inclusion; it reaches outer by following
    // _included_from through middle until that is null.
    u.omr->addInclusion(f, &middle);
    EXPECT_EQ(u.omr->root_file_inclusion(), &outer);

    // Inclusions that include each other end the climb instead of looping.
    UnitHolder loop;
    RDR_File_Inclusion a{f, nullptr};
    RDR_File_Inclusion b{f, &a};
    // Closes the circle between a and b. Neither is a true root, so the test accepts either one as
    // long as the climb ends.
    a._included_from = &b;
    loop.omr->addInclusion(f, &a);
    const RDR_File_Inclusion* root = loop.omr->root_file_inclusion();
    EXPECT_TRUE(root == &a || root == &b);
}

// Rows in a scrambled order with many equal lines and offsets, over two
// subsections and two inclusions: the chains are the ones inserting each
// row in turn after the last row whose key is not above its own gives.
TEST(LineTables, ScrambledRowsKeepArrivalOrderAmongEqualKeys) {
    LineUnit t;
    const RDR_File_Inclusion* inner = t.r().addInclusion(t.header, t.top);
    const RDR_Subsection* low = t.r().addSubsection(t.text, 0x0, 0x100);
    const RDR_Subsection* high = t.r().addSubsection(t.text, 0x100, 0x100);
    std::vector<const RDR_Source_Line*> rows;
    // A fixed seed makes a failing run repeatable.
    std::uint32_t seed = 12345;
    auto next = [&seed](unsigned n) {
        // The unsigned arithmetic wraps at 32 bits, which is well defined. The result is taken
        // from the upper half because the low bits of such a generator repeat after short periods.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % n;
    };
    // With 600 rows on 20 lines and 0x210 = 528 possible offsets, equal keys are certain. Offsets
    // from 0x200 to 0x20f lie outside both subsections.
    for (int i = 0; i < 600; ++i)
        rows.push_back(t.r().addRow(next(3) == 0 ? inner : t.top, 1 + next(20), t.text, next(0x210)));

    using Rows = std::vector<const RDR_Source_Line*>;
    // Builds the expected chain in the plainest way: the new row goes past every row whose key is
    // less than or equal to its own, so it lands behind its equals.
    auto insert = [](Rows& chain, const RDR_Source_Line* row, auto key) {
        auto at = chain.begin();
        while (at != chain.end() && !(key(row) < key(*at))) ++at;
        chain.insert(at, row);
    };
    auto offsetKey = [](const RDR_Source_Line* r) { return r->_relative_location._offset.value(); };
    auto lineKey = [](const RDR_Source_Line* r) { return r->_file_location._line_number; };
    Rows byLow, byHigh, byTop, byInner;
    for (const RDR_Source_Line* r : rows) {
        const unsigned long long offset = offsetKey(r);
        if (offset < 0x100) insert(byLow, r, offsetKey);
        else if (offset < 0x200) insert(byHigh, r, offsetKey);
        // Every row goes into a chain by line, including those at 0x200 and above that belong to
        // no subsection.
        insert(r->_file_location._file_inclusion == inner ? byInner : byTop, r, lineKey);
    }
    auto subsectionRows = [&](const RDR_Subsection* s) {
        List<const RDR_Source_Line*> out;
        t.r().line_number_info(out, *s);
        return Rows(out.begin(), out.end());
    };
    auto inclusionRows = [&](const RDR_File_Inclusion* i) {
        List<const RDR_Source_Line*> out;
        t.r().line_number_info(out, *i);
        return Rows(out.begin(), out.end());
    };
    EXPECT_EQ(subsectionRows(low), byLow);
    EXPECT_EQ(subsectionRows(high), byHigh);
    EXPECT_EQ(inclusionRows(t.top), byTop);
    EXPECT_EQ(inclusionRows(inner), byInner);

    // Every address and line, in a rising and then a falling order so that
    // the cursors are used and reset: the rows at the greatest row offset not
    // above the address in its subsection; the rows of a line in chain order.
    for (int pass = 0; pass < 2; ++pass) {
        for (unsigned k = 0; k < 0x210; ++k) {
            // The second pass mirrors the first: k = 0 asks for 0x20f and k = 0x20f asks for 0.
            const unsigned long long offset = pass == 0 ? k : 0x20f - k;
            const Rows& chain = offset < 0x100 ? byLow : byHigh;
            Rows expected;
            if (offset < 0x200) {
                unsigned long long group = 0;
                // Group 0 is also a valid offset, so a flag of its own tells "no row yet" from
                // "rows at offset 0".
                bool found = false;
                // The chain rises by offset, so the last row to pass the test sets group to the
                // greatest offset not above the address.
                for (const RDR_Source_Line* r : chain)
                    if (offsetKey(r) <= offset) group = offsetKey(r), found = true;
                for (const RDR_Source_Line* r : chain)
                    if (found && offsetKey(r) == group) expected.push_back(r);
            }
            List<const RDR_Source_File_Location*> got;
            t.r().map_relative_loc_to_source_loc(got, RDR_Source_Relative_Location{t.text, offset});
            Rows gotRows;
            // The query returns pointers to the file locations inside the rows. Comparing
            // addresses finds the exact row even when several share a line and an inclusion.
            for (const RDR_Source_File_Location* l : got)
                for (const RDR_Source_Line* r : rows)
                    if (&r->_file_location == l) gotRows.push_back(r);
            EXPECT_EQ(gotRows, expected) << std::hex << offset;
        }
        for (unsigned k = 0; k < 22; ++k) {
            const unsigned line = pass == 0 ? k : 21 - k;
            // t.top is not const but inner is; the cast gives both the same type, which the braced
            // list needs.
            for (const RDR_File_Inclusion* i : {static_cast<const RDR_File_Inclusion*>(t.top), inner}) {
                Rows expected;
                for (const RDR_Source_Line* r : i == inner ? byInner : byTop)
                    if (lineKey(r) == line) expected.push_back(r);
                List<const RDR_Source_Relative_Location*> got;
                t.r().source_line_entry_points(got, RDR_Source_File_Location{i, line});
                // A fatal check, because the loop below indexes expected by the count of got.
                ASSERT_EQ(got.count(), expected.size()) << line;
                for (unsigned n = 0; n < got.count(); ++n) EXPECT_EQ(got[n], &expected[n]->_relative_location);
            }
        }
    }
}
