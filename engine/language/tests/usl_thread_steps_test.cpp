// Steps by source line over the real symbol reader plug-in and the
// cross-compiled line fixtures: what the thread's run_to (or instruction
// step) receives for each step and each fallback, checked against
// readelf's rows. The program is loaded once, the library twice.
#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/debuggee/step_into_stop_finder.h"
#include "engine/language/lcc_compiled_unit.h"
#include "engine/language/lcc_expanded_source_location.h"
#include "engine/language/tests/line_fixture.h"
#include "engine/language/tests/usl_doubles.h"
#include "engine/language/usl_compiled_unit.h"
#include "engine/language/usl_function_entry.h"
#include "engine/language/usl_module.h"
#include "engine/language/usl_process.h"
#include "engine/language/usl_thread.h"
#include "engine/linux/linux_step_into_stop_finder.h"

namespace {

using line_fixture::Function;
using line_fixture::Row;
using Span = std::pair<unsigned long long, unsigned long long>;  // begin, size

constexpr unsigned long long kLibraryLoads[2] = {0x40000000ull, 0x50000000ull};

// A location in a loaded section, which knows its module-relative form.
class Placed : public usl_double::Location {
public:
    Placed(usl_double::Space& space, DSL_Loaded_Section& section, unsigned long long address)
        : Location(space, address), space_(&space), section_(&section) {}
    DSL_Absolute_Location* clone() const override { return new Placed(*space_, *section_, address().value()); }
    DSL_Loaded_Section* section() const override { return section_; }
    CUL_Relocatable_Location* relocatable_location() const override {
        return new CUL_Relocatable_Location(section_->module().file_name(), section_->section_number(),
                                            address() - section_->begin().address());
    }

private:
    usl_double::Space* space_;
    DSL_Loaded_Section* section_;
};

// What one command of the thread was given.
struct Command {
    std::string name;  // "run_to", "step" or "step_instruction"
    std::vector<Span> ranges;
    int kind = -1;
    int flag = -1;
    Step_Into_Stop_Finder* finder = nullptr;
};

// A thread that stands at a given location and records its commands.
class Recording_Thread : public usl_double::Thread {
public:
    explicit Recording_Thread(usl_double::Process& process) : Thread(process, 1) {}
    DSL_Absolute_Location& location() override { return *at; }
    CUL_Status::Code step() override { return record("step"); }
    CUL_Status::Code step_instruction() override { return record("step_instruction"); }
    CUL_Status::Code run_to(const List<DSL_Address_Range*>& ranges, int kind, int flag,
                            Step_Into_Stop_Finder* finder) override {
        Command c;
        c.name = "run_to";
        for (const DSL_Address_Range* r : ranges) c.ranges.emplace_back(r->begin().address().value(), r->size().value());
        c.kind = kind;
        c.flag = flag;
        c.finder = finder;
        finders.emplace_back(finder);  // taken over
        commands.push_back(c);
        return status;
    }

    std::unique_ptr<DSL_Absolute_Location> at;
    std::vector<Command> commands;
    std::vector<std::unique_ptr<Step_Into_Stop_Finder>> finders;
    CUL_Status::Code status = 0;

private:
    CUL_Status::Code record(const char* name) {
        Command c;
        c.name = name;
        commands.push_back(c);
        return status;
    }
};

// A process whose step-through range the test sets.
class Step_Process : public usl_double::Process {
public:
    Step_Process() : Process("/fixture/program") {}
    DSL_Address_Range* step_through_range(const Unsigned_Bits& address) override {
        asked.push_back(address.value());
        if (throughSize == 0) return nullptr;
        return address_space().make_range(Unsigned_Bits(throughBegin), Unsigned_Bits(throughSize));
    }
    std::vector<unsigned long long> asked;
    unsigned long long throughBegin = 0, throughSize = 0;
};

class Steps : public testing::TestWithParam<int> {
protected:
    void SetUp() override {
        const std::string bits = std::to_string(GetParam());
        programFile = line_fixture::path("usl_lines" + bits);
        libraryFile = line_fixture::path("usl_lib" + bits + ".so");
        program.reset(new line_fixture::Module(programFile));
        library.reset(new line_fixture::Module(libraryFile));
        ASSERT_TRUE(program->valid() && library->valid());
        programRows = line_fixture::rows(programFile, true);
        libraryRows = line_fixture::rows(libraryFile, true);
        programCopy = &dsl.load(&program->module(), 0, true);
        libraryCopies[0] = &dsl.load(&library->module(), kLibraryLoads[0], false);
        libraryCopies[1] = &dsl.load(&library->module(), kLibraryLoads[1], false);
        usl = new USL_Process(dsl, nullptr);
        recorder = new Recording_Thread(dsl);
        dsl.add_thread(recorder);
        ASSERT_EQ(usl->threads().count(), 1u);
        thread = usl->threads()[0];
    }
    void TearDown() override {
        // Deletes the USL_Thread, then the USL_Process.
        if (usl != nullptr) dsl.removed(DSL_Process_Event_Handler::kEnded);
    }

    static unsigned long long functionAddress(const std::string& file, const std::string& name) {
        for (const Function& f : line_fixture::functions(file))
            if (f.name == name) return f.address;
        return 0;
    }
    // A location at a link-time address of a loaded copy.
    std::unique_ptr<DSL_Absolute_Location> at(usl_double::Loaded_Module& copy, const line_fixture::Module& module,
                                              unsigned long long address) {
        const RDR_Section* record = module.sectionAt(address);
        if (record == nullptr) return nullptr;
        DSL_Loaded_Section* section = copy.section(record->id);
        if (section == nullptr) return nullptr;
        return std::unique_ptr<DSL_Absolute_Location>(
            new Placed(static_cast<usl_double::Space&>(dsl.address_space()), *section,
                       copy.load_address().value() + address));
    }
    void standAt(usl_double::Loaded_Module& copy, const line_fixture::Module& module, unsigned long long address) {
        recorder->at = at(copy, module, address);
        ASSERT_NE(recorder->at, nullptr);
        recorder->commands.clear();
    }

    // readelf's rows of a line, as [row, next row) spans within [low, high).
    static std::set<Span> rowSpans(const std::vector<Row>& rows, const std::string& file, int line,
                                   unsigned long long low = 0, unsigned long long high = ~0ull) {
        std::set<Span> out;
        for (size_t i = 0; i + 1 < rows.size(); ++i) {
            const Row& r = rows[i];
            if (r.line != line || r.file != file || r.address < low || r.address >= high) continue;
            out.insert(Span(r.address, rows[i + 1].address - r.address));
        }
        return out;
    }
    // Joins adjacent spans, so that the reader's and readelf's division of
    // a line compare.
    static std::vector<Span> joined(std::vector<Span> spans) {
        std::sort(spans.begin(), spans.end());
        std::vector<Span> out;
        for (const Span& s : spans) {
            if (!out.empty() && out.back().first + out.back().second == s.first)
                out.back().second += s.second;
            else
                out.push_back(s);
        }
        return out;
    }
    static std::vector<Span> joined(const std::set<Span>& spans) {
        return joined(std::vector<Span>(spans.begin(), spans.end()));
    }

    // What step_line must give run_to for the position: the reader's ranges
    // from the last to the first, each at every loaded copy in load order.
    std::vector<Span> expectedRanges(LCC_Expanded_Source_Location& position,
                                     const std::vector<unsigned long long>& loads, const line_fixture::Module& module) {
        List<CUL_Relocatable_Range*> ranges;
        position.unit().line_ranges(ranges, position);
        std::vector<Span> out;
        for (unsigned i = ranges.count(); i-- > 0;) {
            for (unsigned long long load : loads)
                out.emplace_back(load + module.address(ranges[i]->location()), ranges[i]->size().value());
        }
        for (CUL_Relocatable_Range* r : ranges) delete r;
        return out;
    }

    std::string programFile, libraryFile;
    std::unique_ptr<line_fixture::Module> program, library;
    std::vector<Row> programRows, libraryRows;
    Step_Process dsl;
    Recording_Thread* recorder = nullptr;  // owned by dsl
    usl_double::Loaded_Module* programCopy = nullptr;
    usl_double::Loaded_Module* libraryCopies[2] = {nullptr, nullptr};
    USL_Process* usl = nullptr;
    USL_Thread* thread = nullptr;
};

// The kind table where a line is known: every operation hands run_to the
// line's ranges with its kind, run-to flag 0 and a new Linux stop finder.
TEST_P(Steps, KindTableWithALine) {
    // The loop line: code before and after its body.
    auto loop = std::find_if(programRows.begin(), programRows.end(), [](const Row& r) { return r.line == 10; });
    ASSERT_NE(loop, programRows.end());
    standAt(*programCopy, *program, loop->address);
    std::unique_ptr<LCC_Expanded_Source_Location> position(thread->line_at_frame(*recorder->at));
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->line(), 10);
    EXPECT_EQ(position->location(), nullptr);
    const std::vector<Span> expected = expectedRanges(*position, {0}, *program);
    ASSERT_GE(expected.size(), 2u);
    // The ranges are readelf's rows of the line.
    EXPECT_EQ(joined(expected), joined(rowSpans(programRows, "lines_main.c", 10)));

    struct Case {
        const char* name;
        std::function<int(USL_Thread&, LCC_Expanded_Source_Location&)> step;
        int kind;
    };
    const Case cases[] = {
        {"step_current_line", [](USL_Thread& t, LCC_Expanded_Source_Location&) { return t.step_current_line(); }, 0},
        {"step_current_line_into(0)",
         [](USL_Thread& t, LCC_Expanded_Source_Location&) { return t.step_current_line_into(0); }, 1},
        {"step_current_line_into(5)",
         [](USL_Thread& t, LCC_Expanded_Source_Location&) { return t.step_current_line_into(5); }, 2},
        {"step_into", [](USL_Thread& t, LCC_Expanded_Source_Location&) { return t.step_into(); }, 3},
        {"step_over", [](USL_Thread& t, LCC_Expanded_Source_Location&) { return t.step_over(); }, 4},
        {"step_line(0)", [](USL_Thread& t, LCC_Expanded_Source_Location& p) { return t.step_line(p, 0); }, 0},
        {"step_line(4)", [](USL_Thread& t, LCC_Expanded_Source_Location& p) { return t.step_line(p, 4); }, 4},
        {"step_line_into(0)", [](USL_Thread& t, LCC_Expanded_Source_Location& p) { return t.step_line_into(p, 0); },
         1},
        {"step_line_into(1)", [](USL_Thread& t, LCC_Expanded_Source_Location& p) { return t.step_line_into(p, 1); },
         2},
    };
    std::set<Step_Into_Stop_Finder*> finders;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->commands.clear();
        recorder->status = 0;
        EXPECT_EQ(c.step(*thread, *position), 0);
        ASSERT_EQ(recorder->commands.size(), 1u);
        const Command& run = recorder->commands[0];
        EXPECT_EQ(run.name, "run_to");
        EXPECT_EQ(run.ranges, expected);
        EXPECT_EQ(run.kind, c.kind);
        EXPECT_EQ(run.flag, 0);
        ASSERT_NE(run.finder, nullptr);
        EXPECT_NE(dynamic_cast<LINUX_Step_Into_Stop_Finder*>(run.finder), nullptr);
        EXPECT_TRUE(finders.insert(run.finder).second) << "a stop finder handed over twice";
        // A refused start answers 1.
        recorder->status = 1;
        EXPECT_EQ(c.step(*thread, *position), 1);
        recorder->status = 15;
        EXPECT_EQ(c.step(*thread, *position), 1);
    }
}

// A line of a library loaded twice: both copies' ranges go to one run_to,
// the reader's ranges last to first, each range's copies in load order. The
// inlined line is pinned to the function that holds the location, so only
// that function's code is stepped.
TEST_P(Steps, LibraryLoadedTwiceGivesBothCopiesInOrder) {
    const unsigned long long first = functionAddress(libraryFile, "_Z10first_useri");
    const unsigned long long second = functionAddress(libraryFile, "_Z11second_useri");
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    ASSERT_LT(first, second);
    // The inline line's first row inside second_user.
    auto inlined = std::find_if(libraryRows.begin(), libraryRows.end(),
                                [&](const Row& r) { return r.line == 5 && r.address > second; });
    ASSERT_NE(inlined, libraryRows.end());
    standAt(*libraryCopies[1], *library, inlined->address);
    std::unique_ptr<LCC_Expanded_Source_Location> position(thread->line_at_frame(*recorder->at));
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->line(), 5);
    ASSERT_NE(position->location(), nullptr);
    const std::vector<unsigned long long> loads(std::begin(kLibraryLoads), std::end(kLibraryLoads));
    const std::vector<Span> expected = expectedRanges(*position, loads, *library);
    ASSERT_FALSE(expected.empty());

    EXPECT_EQ(thread->step_over(), 0);
    ASSERT_EQ(recorder->commands.size(), 1u);
    const Command& run = recorder->commands[0];
    EXPECT_EQ(run.name, "run_to");
    EXPECT_EQ(run.kind, 4);
    EXPECT_EQ(run.flag, 0);
    EXPECT_EQ(run.ranges, expected);
    // Alternating copies, and for each copy readelf's rows of the line in
    // second_user only.
    std::vector<Span> copy[2];
    for (size_t i = 0; i < run.ranges.size(); ++i) {
        EXPECT_EQ(run.ranges[i].first >= kLibraryLoads[1] ? 1u : 0u, i % 2) << i;
        const unsigned c = run.ranges[i].first >= kLibraryLoads[1] ? 1 : 0;
        copy[c].emplace_back(run.ranges[i].first - kLibraryLoads[c], run.ranges[i].second);
    }
    const std::set<Span> rows = rowSpans(libraryRows, "lines_lib.cpp", 5, second);
    EXPECT_EQ(joined(copy[0]), joined(rows));
    EXPECT_EQ(joined(copy[1]), joined(rows));
    // Further reader ranges come first: the last range of the reader is the
    // first handed over.
    if (expected.size() >= 4) {
        EXPECT_GT(run.ranges[0].first, run.ranges[2].first);
    }

    // The module that answered is remembered.
    EXPECT_NE(thread->last_module(), nullptr);
    EXPECT_EQ(thread->module_at(*recorder->at), thread->last_module());
}

// Without a single line the steps fall back to instruction steps: one byte
// at the location for the line steps, the thread's step and
// step_instruction for step into and over; their status is the answer.
TEST_P(Steps, FallbacksWithoutALine) {
    const unsigned long long nodebug = functionAddress(programFile, "nodebug_twice");
    ASSERT_NE(nodebug, 0u);
    struct Where {
        const char* name;
        std::function<std::unique_ptr<DSL_Absolute_Location>()> make;
    };
    const Where places[] = {
        {"code without debug information", [&] { return at(*programCopy, *program, nodebug + 4); }},
        {"no section",
         [&] {
             return std::unique_ptr<DSL_Absolute_Location>(
                 new usl_double::Location(static_cast<usl_double::Space&>(dsl.address_space()), 0x7f000000));
         }},
    };
    struct Case {
        const char* name;
        std::function<int(USL_Thread&)> step;
        const char* command;
        int kind;  // of run_to
    };
    const Case cases[] = {
        {"step_current_line", [](USL_Thread& t) { return t.step_current_line(); }, "run_to", 0},
        {"step_current_line_into(0)", [](USL_Thread& t) { return t.step_current_line_into(0); }, "run_to", 1},
        {"step_current_line_into(1)", [](USL_Thread& t) { return t.step_current_line_into(1); }, "run_to", 2},
        {"step_into", [](USL_Thread& t) { return t.step_into(); }, "step", -1},
        {"step_over", [](USL_Thread& t) { return t.step_over(); }, "step_instruction", -1},
    };
    for (const Where& where : places) {
        SCOPED_TRACE(where.name);
        recorder->at = where.make();
        ASSERT_NE(recorder->at, nullptr);
        EXPECT_EQ(thread->line_at_frame(*recorder->at), nullptr);
        const unsigned long long here = recorder->at->address().value();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            for (CUL_Status::Code status : {0, 1, 15}) {
                recorder->commands.clear();
                recorder->status = status;
                EXPECT_EQ(c.step(*thread), status);
                ASSERT_EQ(recorder->commands.size(), 1u);
                const Command& run = recorder->commands[0];
                EXPECT_EQ(run.name, c.command);
                if (run.name != "run_to") continue;
                EXPECT_EQ(run.ranges, std::vector<Span>{Span(here, 1)});
                EXPECT_EQ(run.kind, c.kind);
                EXPECT_EQ(run.flag, 0);
                EXPECT_NE(dynamic_cast<LINUX_Step_Into_Stop_Finder*>(run.finder), nullptr);
            }
        }
    }
}

// A line without code, or whose module has no loaded copy left, starts
// nothing and answers 1.
TEST_P(Steps, LineWithoutRangesStartsNothing) {
    const unsigned long long sumTo = functionAddress(programFile, "sum_to");
    standAt(*programCopy, *program, sumTo);
    std::unique_ptr<LCC_Expanded_Source_Location> position(thread->line_at_frame(*recorder->at));
    ASSERT_NE(position, nullptr);
    // "int i;" has no code.
    ASSERT_TRUE(rowSpans(programRows, "lines_main.c", 9).empty());
    position->set(9, nullptr);
    EXPECT_EQ(thread->step_line(*position, 4), 1);
    EXPECT_TRUE(recorder->commands.empty());

    // The library's line after both copies went away.
    const unsigned long long second = functionAddress(libraryFile, "_Z11second_useri");
    standAt(*libraryCopies[0], *library, second);
    std::unique_ptr<LCC_Expanded_Source_Location> libraryLine(thread->line_at_frame(*recorder->at));
    ASSERT_NE(libraryLine, nullptr);
    recorder->at.reset();
    dsl.unload(*libraryCopies[0]);
    dsl.unload(*libraryCopies[1]);
    EXPECT_EQ(thread->last_module(), nullptr);
    EXPECT_EQ(thread->step_line(*libraryLine, 3), 1);
    EXPECT_TRUE(recorder->commands.empty());
}

// step_to_entry_body: at a function's start the prolog of the copy that
// holds the location (kind 4, run-to flag 1); past the prolog nothing; with
// deep and no line the process's range when it holds the location.
TEST_P(Steps, StepToEntryBody) {
    const unsigned long long second = functionAddress(libraryFile, "_Z11second_useri");
    standAt(*libraryCopies[1], *library, second);
    USL_Function_Entry* entry = thread->function_entry_at(*recorder->at);
    EXPECT_EQ(entry, nullptr);  // no unit made yet
    std::unique_ptr<LCC_Expanded_Source_Location>(thread->line_at_frame(*recorder->at));
    entry = thread->function_entry_at(*recorder->at);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(library->address(entry->location()), second);
    const unsigned long long prologSize = entry->prolog_range().size().value();
    ASSERT_GT(prologSize, 0u);
    // The prolog ends at the function's second row.
    auto next = std::find_if(libraryRows.begin(), libraryRows.end(), [&](const Row& r) { return r.address > second; });
    ASSERT_NE(next, libraryRows.end());
    EXPECT_EQ(prologSize, next->address - second);

    EXPECT_EQ(thread->step_to_entry_body(0), 1);
    ASSERT_EQ(recorder->commands.size(), 1u);
    EXPECT_EQ(recorder->commands[0].name, "run_to");
    EXPECT_EQ(recorder->commands[0].ranges, std::vector<Span>{Span(kLibraryLoads[1] + second, prologSize)});
    EXPECT_EQ(recorder->commands[0].kind, 4);
    EXPECT_EQ(recorder->commands[0].flag, 1);
    EXPECT_NE(dynamic_cast<LINUX_Step_Into_Stop_Finder*>(recorder->commands[0].finder), nullptr);
    // A refused start answers 0; with a line the process is never asked.
    recorder->commands.clear();
    recorder->status = 1;
    EXPECT_EQ(thread->step_to_entry_body(1), 0);
    EXPECT_EQ(recorder->commands.size(), 1u);
    EXPECT_TRUE(dsl.asked.empty());
    recorder->status = 0;

    // Past the prolog: nothing, deep or not.
    standAt(*libraryCopies[1], *library, next->address);
    EXPECT_EQ(thread->step_to_entry_body(0), 0);
    EXPECT_EQ(thread->step_to_entry_body(1), 0);
    EXPECT_TRUE(recorder->commands.empty());
    EXPECT_TRUE(dsl.asked.empty());

    // No line: only deep asks the process, and only a range that holds the
    // location is stepped.
    const unsigned long long nodebug = functionAddress(programFile, "nodebug_twice");
    standAt(*programCopy, *program, nodebug);
    EXPECT_EQ(thread->step_to_entry_body(0), 0);
    EXPECT_TRUE(dsl.asked.empty());
    EXPECT_EQ(thread->step_to_entry_body(2), 0);
    EXPECT_TRUE(dsl.asked.empty());
    EXPECT_EQ(thread->step_to_entry_body(1), 0);  // the process gives none
    EXPECT_EQ(dsl.asked, std::vector<unsigned long long>{nodebug});
    dsl.throughBegin = nodebug + 8;  // does not hold the location
    dsl.throughSize = 16;
    EXPECT_EQ(thread->step_to_entry_body(1), 0);
    EXPECT_TRUE(recorder->commands.empty());
    dsl.throughBegin = nodebug - 4;
    EXPECT_EQ(thread->step_to_entry_body(3), 1);
    ASSERT_EQ(recorder->commands.size(), 1u);
    EXPECT_EQ(recorder->commands[0].ranges, std::vector<Span>{Span(nodebug - 4, 16)});
    EXPECT_EQ(recorder->commands[0].kind, 4);
    EXPECT_EQ(recorder->commands[0].flag, 1);
}

INSTANTIATE_TEST_SUITE_P(Widths, Steps, testing::Values(32, 64));

// The Linux stop finder's second attempt looks for the frame set-up bytes.
TEST(LinuxStopFinder, IsTheOneCreated) {
    std::unique_ptr<Step_Into_Stop_Finder> a(Step_Into_Stop_Finder::create());
    std::unique_ptr<Step_Into_Stop_Finder> b(Step_Into_Stop_Finder::create());
    EXPECT_NE(dynamic_cast<LINUX_Step_Into_Stop_Finder*>(a.get()), nullptr);
    EXPECT_NE(a.get(), b.get());
}

}  // namespace
