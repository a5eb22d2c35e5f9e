// The common step-into stop finder over the table-driven fake reader: the
// range a step goes on through after it enters a section, from the
// section's debug information, the unit's code pieces and its line records.
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/debuggee/step_into_stop_finder.h"
#include "engine/debuggee/tests/fake_reader.h"
#include "engine/debuggee/tests/toy_cpu.h"
#include "engine/debuggee/trap_manager.h"
#include "symbols/rdr_object_module_reader.h"
#include "testing/test_support.h"

namespace {

// A unit's reader that answers the line records the test gives.
class Fake_Object_Reader : public RDR_Object_Module_Reader {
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
    // Hands out pointers into rows rather than copies, so rows must stay unchanged for as long as
    // a caller holds the list. The piece asked for is ignored.
    void line_number_info(List<const RDR_Source_Line*>& result, const RDR_Subsection&) const override {
        for (const RDR_Source_Line& row : rows) result.append(&row);
    }
    void source_line_entry_points(List<const RDR_Source_Relative_Location*>&,
                                  const RDR_Source_File_Location&) const override {}
    void source_line_ranges(List<RDR_Source_Range*>&, const RDR_Source_File_Location&) const override {}
    // Allocates a copy of each range and keeps no pointer to it, so the copies belong to the
    // caller. The location is ignored: both ranges of a kLines case come back whichever address is
    // asked, and picking the one that holds the address is left to the finder.
    void source_location_ranges(List<RDR_Source_Range*>& result, const RDR_Source_Relative_Location&) const override {
        for (const RDR_Source_Range& line : lines) result.append(new RDR_Source_Range(line));
    }
    // Null means that the location has source lines. Otherwise the caller gets its own copy of
    // plain.
    RDR_Source_Range* nosource_location_range(const RDR_Source_Relative_Location&) const override {
        return noSource ? new RDR_Source_Range(plain) : nullptr;
    }
    void map_relative_loc_to_source_loc(List<const RDR_Source_File_Location*>&,
                                        const RDR_Source_Relative_Location&) const override {}
    int location_is_in_prolog(RDR_Source_Range&, const RDR_Source_Relative_Location&) const override { return 0; }
    RDR_Debug_Type* type_entry(unsigned int) const override { return nullptr; }
    RDR_Debug_Type_Table* debug_type_table() const override { return nullptr; }
    const RDR_Compiled_Unit& compiled_unit() const override { return *unit; }
    int has_file_inclusion_relationship() const override { return 0; }
    RDR_Language language() const override { return lang; }
    ByteString debug_version_name() const override { return ByteString(); }
    void demangle_name(const char*, ByteString&, ByteString&) const override {}
    int is_compiler_generated_name(const EncodedString&) const override { return 0; }
    int read_public_symbols(List<const RDR_Link_Symbol*>&, const List<const RDR_Section*>&) override { return 0; }
    RDR_Debug_Type* lookup_missing_type(unsigned int) override { return nullptr; }

    // compiled_unit() dereferences this, so it has to be set before the reader is used.
    const RDR_Compiled_Unit* unit = nullptr;
    RDR_Language lang = RDR_C;
    bool noSource = false;
    RDR_Source_Range plain{};
    std::vector<RDR_Source_Range> lines;
    std::vector<RDR_Source_Line> rows;

private:
    List<const RDR_Source_File*> files_;
    List<const RDR_File_Inclusion*> inclusions_;
};

// The expected range. When some is false the finder must answer null, and begin and size are not
// compared.
struct Answer {
    bool some;
    unsigned long long begin, size;
};

TEST(StepIntoStopFinderTest, TheRangeAfterEntry) {
    // Each value takes away or adds one part of the set-up below. kNothing keeps the unit, the
    // piece and the reader but gives neither ranges nor rows.
    enum Reader { kNoDebug, kNoUnit, kNoPiece, kNoReader, kNoSource, kLines, kRows, kNothing };
    struct Case {
        const char* title;
        Reader reader;
        int kind;
        unsigned long long address;
        RDR_Language language;
        bool lastCall;
        int flag;
        Answer answer;
    };
    // The section is 0x1000 to 0x2000 and the piece 0x1100 to 0x1180. With kLines the lines are
    // 0x1100 to 0x1110 and 0x1110 to 0x1130, so from 0x1118 there are 0x1130 - 0x1118 = 0x18 bytes
    // left. With kNoSource the plain range ends at 0x1140, which leaves 0x30 from 0x1110. With
    // kRows the one row is at 0x1120, 0x20 past 0x1100 and already behind 0x1124.
    const std::vector<Case> cases = {
        {"no debug information: a line step takes the section", kNoDebug, 1, 0x1110, RDR_C, false, 0,
         {true, 0x1000, 0x1000}},
        {"no debug information: a step into ends", kNoDebug, 3, 0x1110, RDR_C, false, 0, {false, 0, 0}},
        {"no unit there", kNoUnit, 2, 0x1900, RDR_C, false, 0, {true, 0x1000, 0x1000}},
        {"no unit there, over calls", kNoUnit, 4, 0x1900, RDR_C, false, 0, {false, 0, 0}},
        {"no piece there", kNoPiece, 1, 0x1050, RDR_C, false, 0, {true, 0x1000, 0x1000}},
        {"no reader: a line step takes the piece", kNoReader, 1, 0x1110, RDR_C, false, 0, {true, 0x1100, 0x80}},
        {"no reader: a step into ends", kNoReader, 3, 0x1110, RDR_C, false, 0, {false, 0, 0}},
        {"code without source lines: to its end", kNoSource, 3, 0x1110, RDR_C, false, 0, {true, 0x1110, 0x30}},
        {"the address starts a line", kLines, 3, 0x1110, RDR_COBOL, false, 0, {false, 0, 0}},
        {"inside a line of COBOL: to the line's end", kLines, 3, 0x1118, RDR_COBOL, false, 0, {true, 0x1118, 0x18}},
        {"inside a line of C after no call: the step ends", kLines, 3, 0x1118, RDR_C, false, 0, {false, 0, 0}},
        {"inside a line of C after a call", kLines, 3, 0x1118, RDR_C, true, 0, {true, 0x1118, 0x18}},
        {"inside a line with the run-to flag", kLines, 3, 0x1118, RDR_COBOL, false, 1, {false, 0, 0}},
        {"no line there: through the prologue", kRows, 3, 0x1100, RDR_C, false, 0, {true, 0x1100, 0x20}},
        {"already past the first line", kRows, 3, 0x1124, RDR_C, false, 0, {false, 0, 0}},
        {"no lines at all: a line step takes the piece", kNothing, 2, 0x1110, RDR_C, false, 0, {true, 0x1100, 0x80}},
        {"no lines at all: a step into ends", kNothing, 3, 0x1110, RDR_C, false, 0, {false, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        std::deque<toy::Fake_Module> modules;  // outlive the process
        toy::Fake_Module& prog = modules.emplace_back("prog");
        prog.debugInformation = c.reader != kNoDebug;
        const RDR_Section& text = prog.section(1, ".text", 0x1000, 0x1000);
        Fake_Object_Reader reader;
        toy::Fake_Unit& unit = prog.unit("a.c");
        // For kNoUnit the unit covers only the first 0x800 bytes of the section, up to 0x1800, so
        // the address 0x1900 belongs to no unit.
        unit.ranges.push_back({1, 0, c.reader == kNoUnit ? 0x800ull : 0x1000ull});
        if (c.reader != kNoPiece) {
            RDR_Subsection piece;
            // The offset counts from the section's start: 0x1000 + 0x100 puts the piece at 0x1100.
            piece.offset = 0x100;
            piece.section = &text;
            piece.size = 0x80;
            unit.pieces.push_back(piece);
        }
        if (c.reader != kNoReader) unit.objectReader = &reader;
        reader.unit = &unit;
        reader.lang = c.language;
        reader.noSource = c.reader == kNoSource;
        // Filled in for every case, but answered only when noSource is set.
        reader.plain = {&text, 0x100, 0x40};
        if (c.reader == kLines) reader.lines = {{&text, 0x100, 0x10}, {&text, 0x110, 0x20}};
        if (c.reader == kRows) {
            RDR_Source_Line row{};
            row._relative_location = {&text, 0x120};
            reader.rows = {row};
        }

        toy::Process* process = new toy::Process();
        auto* thread = new toy::Cpu_Thread(*process, "main");
        process->add_thread(thread);
        // Zero bytes are one-byte nops on the toy CPU, so each address in the section holds an
        // instruction.
        process->toy_space().memory.fill(0x1000, 0x1000, 0x00);
        // A call to 0x1180, for the cases whose last step has to be a call.
        process->toy_space().memory.put(0x1100, {0x12, 0x00, 0x00, 0x11, 0x80});
        toy::load_module(*process, prog, 0);
        // The thread's step state: the kind, the run-to flag, a call stepped.
        thread->set_location(Unsigned_Bits(0x1200));
        // The command starts at 0x1200 with a one-byte range there, because run_to refuses ranges
        // that do not hold the thread's pc. The place is away from the piece, so it has no part in
        // the answers.
        List<DSL_Address_Range*> ranges;
        ranges.append(process->toy_space().make_range(Unsigned_Bits(0x1200), Unsigned_Bits(1)));
        ASSERT_EQ(0, thread->run_to(ranges, c.kind, c.flag, nullptr));
        delete ranges[0];
        // Stepping the call at 0x1100 must come after run_to, so that it is the last step the
        // thread remembers. The assertion below checks both settings, since a C line is gone on
        // through only after a call.
        if (c.lastCall) {
            thread->set_location(Unsigned_Bits(0x1100));
            thread->single_step(nullptr, false);
        }
        ASSERT_EQ(c.lastCall, thread->last_step_was_call());
        // Takes away what run_to planted and ends its command. The finder is asked after that, so
        // the kind, the flag and the last step have to outlast the command.
        process->trap_manager().clear_temp_traps(true);
        process->end_command();

        DSL_Loaded_Section* section = process->toy_space().section_at(Unsigned_Bits(c.address));
        ASSERT_NE(nullptr, section);
        std::unique_ptr<Step_Into_Stop_Finder> finder(Step_Into_Stop_Finder::create());
        std::unique_ptr<DSL_Address_Range> got(finder->range_after_entry(*section, Unsigned_Bits(c.address), *thread));
        // Checked before the values, as a null answer has no begin or size to read.
        ASSERT_EQ(c.answer.some, got != nullptr);
        if (got != nullptr) {
            EXPECT_EQ(c.answer.begin, got->begin().address().value());
            EXPECT_EQ(c.answer.size, got->size().value());
        }
        // In all these cases this finder has no range to add after a prologue.
        EXPECT_EQ(nullptr, finder->range_after_prolog(*section, Unsigned_Bits(c.address), *thread));
        // The thread was built on the process and goes first. Both go before modules, which is
        // destroyed at the end of this round.
        delete thread;
        delete process;
    }
}

}  // namespace
