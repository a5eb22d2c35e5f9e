// The disassembly and source views of a cross-compiled program over the
// real symbol reader, placed with its bytes in a toy process: each line's
// address and word as objdump -d gives them, labels and call comments, the
// source lines with their code marks as readelf's decoded lines give them;
// the decoding window counted by a disassembler that counts its calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "engine/debuggee/loaded_module.h"
#include "engine/debuggee/tests/toy_platform.h"
#include "engine/language/usl_process.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_module.h"
#include "engine/session/dplx_part.h"
#include "engine/session/dplx_part_manager.h"
#include "engine/session/dplx_process.h"
#include "engine/session/dplx_session.h"
#include "engine/session/dplx_stack_manager.h"
#include "engine/views/dplx_disassembly.h"
#include "foundation/debugger_settings.h"
#include "engine/views/dplx_mixed_view.h"
#include "engine/language/lcc_expanded_source_location.h"
#include "engine/views/dplx_source_view.h"
#include "engine/views/tests/views_rig.h"
#include "ppc/hsl_processor.h"
#include "ppc/processor.h"
#include "symbols/rdr_executable_module_reader.h"
#include "symbols/rdr_module.h"

namespace {

// The plug-in's disassembler, each decoding call counted with the address
// it starts at.
class CountingDisassembler : public HSL_Disassembler {
public:
    void disassemble(List<HSL_Instruction*>& out, const Byte_String& bytes, const Unsigned_Bits& address,
                     unsigned limit, unsigned offset, Mode mode, Optimization optimization,
                     const HSL_Instruction* previous, int addressSize) const override {
        // The starting address is noted before the call goes on to the plug-in, so a test can tell
        // both how many windows were decoded and where each began.
        starts.push_back(address.value());
        real().disassemble(out, bytes, address, limit, offset, mode, optimization, previous, addressSize);
    }
    bool is_fixed_instruction() const override { return real().is_fixed_instruction(); }
    HSL_Instruction_Map* make_instruction_map(const Byte_String& bytes, const Unsigned_Bits& address,
                                              unsigned offset, Mode mode) const override {
        return real().make_instruction_map(bytes, address, offset, mode);
    }
    HSL_Instruction_Map* make_instruction_map(unsigned length, const Unsigned_Bits& address, unsigned offset,
                                              Mode mode) const override {
        return real().make_instruction_map(length, address, offset, mode);
    }
    unsigned maximum_instruction_length() const override { return real().maximum_instruction_length(); }
    unsigned preread_length(const Unsigned_Bits& a) const override { return real().preread_length(a); }
    unsigned postread_length(const Unsigned_Bits& a) const override { return real().postread_length(a); }
    EncodedString& name(EncodedString& out) const override { return real().name(out); }

    // Mutable because disassemble is const. It grows across tests, so a test clears it just before
    // the reads it wants to count.
    mutable std::vector<unsigned long long> starts;

private:
    static HSL_Disassembler& real() { return IHSL_Disassembler::instance(); }
};

CountingDisassembler counting;

}  // namespace

// The engine asks for its disassembler through this function, so defining it here puts the counter
// between the views and the plug-in. The processor goes straight to the plug-in's own.
HSL_Disassembler& HSL_Disassembler::instance() { return counting; }
HSL_Processor& HSL_Processor::instance(unsigned size) { return IHSL_Processor::instance(size); }

namespace {
using namespace views_rig;

// Runs each of its tests on the 32-bit and on the 64-bit fixture; the parameter is both the word
// size and the end of the fixture's file name.
class Views : public testing::TestWithParam<unsigned> {
protected:
    void SetUp() override {
        DPLX_Engine* engine = DPLX_Engine::instance();
        // The engine is one shared object, so the tab settings are fixed here for the expected
        // texts: with no grid, a tab is replaced by eight blanks.
        engine->tabWidth = 8;
        engine->tabGrid = 0;
        engine->tabBlanks = es("        ");
        path = fixturePath("views_target" + std::to_string(GetParam()));
        rig.load(path);
        // Four bits make a hexadecimal digit, so addresses have 8 or 16 of them. The column
        // offsets in the tests are built on this number.
        digits = GetParam() / 4;
    }
    Rig rig;
    std::string path;
    unsigned digits = 8;
};

TEST_P(Views, EachDisassemblyLineIsObjdumpsInstructionWithLabelsAndCallComments) {
    const Objdump objdump(path + ".objdump");
    ASSERT_FALSE(objdump.words.empty());
    unsigned seenCalls = 0, seenLabels = 0;
    for (const char* unit : {"views_target", "views_other"}) {
        DPLX_Part* part = rig.part(unit);
        ASSERT_NE(part, nullptr) << unit;
        DPLX_Disassembly& view = part->disassembly();
        ASSERT_FALSE(view.isMessageView());
        ASSERT_GT(view.lineCount(), 3u);
        for (unsigned line = 1; line <= view.lineCount(); ++line) {
            const std::string text = take(view.lineText(line, 1));
            SCOPED_TRACE(text);
            ASSERT_EQ(text.compare(0, 2, "0x"), 0);
            // The program is placed kBias above the addresses in the objdump listing, so the bias
            // comes off before the lookup and goes back on for the view's locations.
            const unsigned long long address = std::stoull(text.substr(2, digits), nullptr, 16) - kBias;
            EXPECT_EQ(text[2 + digits], ' ');
            ASSERT_EQ(objdump.words.count(address), 1u);
            EXPECT_NE(text.find(" " + objdump.words.at(address) + "  "), std::string::npos);
            EXPECT_EQ(text.find_last_not_of(' '), text.size() - 1);
            // The line's location and back.
            std::unique_ptr<DSL_Absolute_Location> where(view.locationOfLine(line));
            ASSERT_TRUE(where);
            EXPECT_EQ(where->address().value(), address + kBias);
            EXPECT_EQ(view.lineOfLocation(*where), line);
            // The label column starts after "0x", the digits and one blank: index 11 in the 32-bit
            // view.
            const std::string label = text.substr(digits + 3);
            if (objdump.labels.count(address)) {
                ++seenLabels;
                std::string name = objdump.labels.at(address);
                // Labels have 21 columns; a longer name is cut to 18 characters and three dots.
                if (name.size() > 21) name = name.substr(0, 18) + "...";
                EXPECT_EQ(label.compare(0, name.size(), name), 0) << name;
            }
            if (objdump.callees.count(address)) {
                ++seenCalls;
                const std::string callee = objdump.callees.at(address);
                // The call comment is whatever follows the last pair of blanks. A leading dot is
                // dropped so that a link symbol compares equal to the objdump name.
                const std::string::size_type at = text.rfind("  ");
                std::string comment = text.substr(at + 2);
                if (!comment.empty() && comment[0] == '.') comment = comment.substr(1);
                // The callee's qualified name (with its parameters) or link symbol.
                EXPECT_TRUE(comment == callee || comment.compare(0, callee.size() + 1, callee + "(") == 0)
                    << comment << " / " << callee;
            }
        }
        // An address inside an instruction: the next line, and no exact line.
        std::unique_ptr<DSL_Absolute_Location> first(view.locationOfLine(1));
        // Two bytes into a four-byte instruction. lineOfAddress moves on to the next line, while
        // lineOfLocation wants an exact start and gives 0.
        std::unique_ptr<DSL_Absolute_Location> inside = rig.at(first->address().value() + 2);
        EXPECT_EQ(view.lineOfAddress(*inside), 2u);
        EXPECT_EQ(view.lineOfLocation(*inside), 0u);
        std::unique_ptr<DSL_Absolute_Location> last(view.locationOfLine(view.lineCount()));
        std::unique_ptr<DSL_Absolute_Location> lastInside = rig.at(last->address().value() + 2);
        // No line follows the last one, so an address inside it stays on it.
        EXPECT_EQ(view.lineOfAddress(*lastInside), view.lineCount());
        EXPECT_EQ(view.locationOfLine(view.lineCount() + 1), nullptr);
        EXPECT_EQ(view.lineText(view.lineCount() + 1, 1), nullptr);
    }
    // Label and call checks run only where the listing has one, so these minimums keep the test
    // from passing without having compared any.
    EXPECT_GE(seenLabels, 4u);
    EXPECT_GE(seenCalls, 3u);
}

TEST_P(Views, SearchColumnsCountFromTheAddressColumnInBothWidths) {
    DPLX_Disassembly& view = rig.part("views_target")->disassembly();
    const unsigned n = view.lineCount();
    const std::string line5 = take(view.lineText(5, 1));
    // The word of line 5 (after the address, the 21-wide label and two
    // blanks), looked for from line 1 over the whole view.
    const std::string mnemonic = line5.substr(digits + 3 + 21 + 2, 8);
    unsigned column = 1;
    const unsigned found = view.findString(es(mnemonic), column, 1, n, 1);
    ASSERT_NE(found, 0u);
    const std::string text = take(view.lineText(found, 1));
    // Column 1 is the blank after the address, index 10 in the 32-bit view, so a word at index 34
    // is reported in column 25.
    EXPECT_EQ(text.find(mnemonic), column + digits + 1) << text;
    EXPECT_LE(found, 5u);
    // From the line after it to the end and round again.
    column = 1;
    // The count is the whole view, so the search goes round and meets the line already found if no
    // later line matches.
    EXPECT_EQ(view.findString(es(mnemonic), column, found + 1, n, 1) != 0, true);
    column = 1;
    EXPECT_EQ(view.findString(es("no such text"), column, 1, n, 0), 0u);
    EXPECT_EQ(view.findString(es(mnemonic), column, 1, 0, 0), 0u);
}

TEST_P(Views, SourceLinesCarryTheFivePrefixAndCodeMarksOnReadelfsLines) {
    for (const char* unit : {"views_target", "views_other"}) {
        DPLX_Part* part = rig.part(unit);
        ASSERT_NE(part, nullptr);
        DPLX_Source_View* view = part->sourceView(1);
        ASSERT_NE(view, nullptr);
        // The verified bit needs both a successful search and a successful read, so the check
        // after this covers the two.
        view->locate();
        ASSERT_NE(view->attributes() & DPLX_Source_View::kViewVerified, 0u) << str(view->filePath().text());
        std::ifstream in(std::string(VXR_SOURCE_DIR) + "/engine/views/tests/fixtures/" + unit + ".c");
        std::vector<std::string> file;
        for (std::string l; std::getline(in, l);) {
            std::string expanded;
            // The expected text replaces a tab by eight blanks wherever it stands, without regard
            // to tab stops, as the settings made in SetUp ask.
            for (char c : l) expanded += c == '\t' ? std::string(8, ' ') : std::string(1, c);
            file.push_back(expanded);
        }
        ASSERT_EQ(view->lineCount(), file.size());
        List<EncodedString*> texts;
        List<unsigned char> flags;
        EXPECT_EQ(view->getLines(texts, flags, 1, view->lineCount()), 0);
        ASSERT_EQ(texts.count(), file.size());
        ASSERT_EQ(flags.count(), file.size());
        const std::set<unsigned> code = decodedLines(path + ".lines", std::string(unit) + ".c");
        ASSERT_FALSE(code.empty());
        for (unsigned i = 0; i < file.size(); ++i) {
            char prefix[16];
            snprintf(prefix, sizeof prefix, "%5u ", i + 1);
            EXPECT_EQ(str(*texts[i]), prefix + file[i]);
            // A view that isn't local has no base bit, so the flag is exactly 0x80 on a line with
            // code and 0 on the others.
            EXPECT_EQ(flags[i], code.count(i + 1) ? 0x80 : 0) << "line " << i + 1;
            delete texts[i];
        }
    }
}

TEST_P(Views, WindowsOfAtMost127LinesFilledAt1And128And255) {
    // 300 instructions of one block (nop) somewhere in the toy memory.
    const unsigned long long start = 0x30000000;
    std::vector<unsigned char> nops;
    // Four bytes an instruction, so 300 of them fill the 1200 bytes the view is given below.
    for (int i = 0; i < 300; ++i) nops.insert(nops.end(), {0x60, 0x00, 0x00, 0x00});
    rig.dsl.toy_space().memory.put(start, nops);
    DPLX_Part* part = rig.part("views_target");
    std::unique_ptr<DSL_Absolute_Location> at = rig.at(start);
    DPLX_Disassembly view(part, *at, Unsigned_Bits(1200));
    ASSERT_EQ(view.lineCount(), 300u);
    // Cleared after construction, so that only the reads below are counted.
    counting.starts.clear();
    for (unsigned line = 1; line <= 300; ++line) take(view.lineText(line, 1));
    EXPECT_EQ(counting.starts,
              (std::vector<unsigned long long>{start, start + 127 * 4, start + 254 * 4}));
    // Read again inside the last window: no decoding; a release keeps the lines.
    take(view.lineText(300, 1));
    EXPECT_EQ(counting.starts.size(), 3u);
    view.release();
    EXPECT_EQ(view.lineCount(), 300u);
    take(view.lineText(300, 1));
    // The release dropped the decoded window but not the line count, so the same line costs one
    // more decoding.
    EXPECT_EQ(counting.starts.size(), 4u);
}

TEST_P(Views, WithoutTheHexadecimalColumnTheWidthStaysTheSame) {
    DPLX_Part* part = rig.part("views_target");
    DPLX_Disassembly& withHex = part->disassembly();
    std::unique_ptr<DSL_Absolute_Location> start(withHex.locationOfLine(1));
    const unsigned lines = withHex.lineCount();
    // The setting is in force only while the view is built and is cleared before the lines are
    // read. The view must therefore remember it, and later tests don't see it.
    ASSERT_TRUE(DebuggerSettings::instance()->setNamedSetting(L"DISASM_NOHEX", es("Y")));
    DPLX_Disassembly plain(part, *start, Unsigned_Bits(4ull * lines));
    DebuggerSettings::instance()->setNamedSetting(L"DISASM_NOHEX", EncodedString());
    ASSERT_EQ(plain.lineCount(), lines);
    // The lines are ten characters shorter, yet the reported width must not change.
    EXPECT_EQ(plain.lineWidth(), withHex.lineWidth());
    for (unsigned line = 1; line <= lines; ++line) {
        const std::string a = take(withHex.lineText(line, 1));
        const std::string b = take(plain.lineText(line, 1));
        // The same line with the word and its two blanks left out.
        const std::string word = a.substr(digits + 3 + 21 + 2, 8);
        std::string expected = a;
        // Ten characters go: the eight digits of the word and the two blanks after it.
        expected.erase(digits + 3 + 21 + 2, 10);
        EXPECT_EQ(b, expected) << word;
    }
}

TEST_P(Views, UnreadableCodeIsAOneLineMessageView) {
    DPLX_Part* part = rig.part("views_target");
    // Nothing has been put into the toy memory at this address.
    const unsigned long long start = 0x7F000000;
    std::unique_ptr<DSL_Absolute_Location> at = rig.at(start);
    DPLX_Disassembly view(part, *at, Unsigned_Bits(64));
    ASSERT_TRUE(view.isMessageView());
    const std::string message = "0x" + hex(start, digits) + "  Invalid address.";
    EXPECT_EQ(view.lineCount(), 1u);
    EXPECT_EQ(take(view.lineText(1, 1)), message);
    EXPECT_EQ(take(view.lineText(7, 1)), message);
    std::unique_ptr<DSL_Absolute_Location> other = rig.at(start + 100);
    EXPECT_EQ(view.lineOfAddress(*other), 1u);
    EXPECT_EQ(view.lineOfLocation(*other), 1u);
    EXPECT_EQ(view.locationOfLine(1), nullptr);
    // A range too large for a view: traced and skipped, a message view.
    DPLX_Disassembly huge(part, *at, Unsigned_Bits(0x100000000ull));
    EXPECT_TRUE(huge.isMessageView());
    List<EncodedString*> texts;
    List<unsigned char> flags;
    // Five lines are asked for and one comes back, marked 0x80 like a line of code.
    huge.getLines(texts, flags, 1, 5);
    ASSERT_EQ(texts.count(), 1u);
    EXPECT_EQ(flags[0], 0x80);
    delete texts[0];
}

TEST_P(Views, MixedViewShowsEverySourceLineAndTheCodeAfterItsLine) {
    DPLX_Part* part = rig.part("views_target");
    DPLX_Mixed_View* mixed = part->mixedView(1);
    ASSERT_NE(mixed, nullptr);
    EXPECT_EQ(part->mixedView(2), nullptr);
    // Comes before the line count and the width are read.
    mixed->verify_mixed_view();
    DPLX_Source_View* source = part->sourceView(1);
    DPLX_Disassembly& code = part->disassembly();
    ASSERT_GT(source->lineCount(), 0u);
    // Both kinds of line share one view, so the wider of the two sets its width.
    EXPECT_EQ(mixed->width(), std::max(source->width(), code.lineWidth()));
    List<EncodedString*> texts;
    List<unsigned char> flags;
    EXPECT_EQ(mixed->getLines(texts, flags, 1, mixed->lineCount()), 0);
    ASSERT_EQ(texts.count(), mixed->lineCount());
    ASSERT_EQ(flags.count(), mixed->lineCount());
    const std::map<unsigned long long, unsigned> rows = decodedRows(path + ".lines", "views_target.c");
    const unsigned number = digits + 2;  // the address column's width
    // shown is the source line last seen, which the code after it must belong to; highest is the
    // largest one so far; again counts lines that appear a second time.
    unsigned shown = 0, highest = 0, codeLines = 0, again = 0;
    for (unsigned m = 1; m <= texts.count(); ++m) {
        const std::string text = str(*texts[m - 1]);
        SCOPED_TRACE(text);
        if (flags[m - 1] == 0x80) {
            ++codeLines;
            const unsigned long long address = std::stoull(text.substr(2, digits), nullptr, 16) - kBias;
            // addr2line's line: the last row at or below the address.
            auto row = rows.upper_bound(address);
            ASSERT_NE(row, rows.begin());
            --row;
            EXPECT_EQ(row->second, shown);
            // The same line in the disassembly, and its mixed number back.
            std::unique_ptr<DSL_Absolute_Location> at(mixed->addressOfLine(m));
            ASSERT_TRUE(at);
            // Goes from the mixed line to an address, from there to the disassembly line and back
            // to the same mixed number, so the two numberings are checked against each other.
            const unsigned d = code.lineOfLocation(*at);
            EXPECT_EQ(take(code.lineText(d, 1)), text);
            EXPECT_EQ(mixed->map_dasm_line_number_to_mixed(d), m);
            EXPECT_EQ(mixed->lineOfAddress(*at), m);
            std::unique_ptr<LCC_Expanded_Source_Location> context(mixed->contextOfLine(m));
            ASSERT_TRUE(context);
            EXPECT_EQ(static_cast<unsigned>(context->line()), shown);
        } else {
            EXPECT_EQ(flags[m - 1], 0);
            ASSERT_GT(text.size(), number);
            EXPECT_EQ(text[number], ' ');
            const unsigned line = static_cast<unsigned>(std::stoul(text.substr(0, number)));
            // Source numbers are right-aligned to the width of the address column: 12 in ten
            // columns starts at index 8.
            EXPECT_EQ(text.substr(0, number).find_first_not_of(' '), number - std::to_string(line).size());
            if (line <= highest) {
                ++again;
                EXPECT_EQ(line, shown);  // a line shown again before its next range
            } else {
                EXPECT_EQ(line, highest + 1);  // every line, in order
                highest = line;
            }
            shown = line;
            EXPECT_EQ(mixed->addressOfLine(m), nullptr);
        }
        delete texts[m - 1];
    }
    // Together with the step of one checked in the loop, this shows that no source line is left
    // out; the next check does the same for the disassembly.
    EXPECT_EQ(highest, source->lineCount());
    EXPECT_EQ(codeLines, code.lineCount());
    EXPECT_GE(again, 1u);  // the loop's line has two ranges
    // The disassembly lines of the whole view, and a search that wraps.
    List<unsigned> lines;
    mixed->disassemblyLines(lines, 1, mixed->lineCount());
    EXPECT_EQ(lines.count(), code.lineCount());
    unsigned column = 1;
    // Starts on the last line but one and covers the whole count, so it has to go round the end to
    // reach a match further up.
    const unsigned found = mixed->findString(es("int main"), column, mixed->lineCount() - 1, mixed->lineCount(), 1);
    ASSERT_NE(found, 0u);
    List<EncodedString*> one;
    List<unsigned char> oneFlag;
    mixed->getLines(one, oneFlag, found, 1);
    ASSERT_EQ(one.count(), 1u);
    // Column 1 is the blank after the number, at index number, hence the minus one.
    EXPECT_EQ(str(*one[0]).find("int main"), column + number - 1);
    delete one[0];
}

INSTANTIATE_TEST_SUITE_P(Bits, Views, testing::Values(32u, 64u));

// A program whose lines were placed by hand: nine instructions of another
// file, then line 2 of mixed_five.c with three and line 4 with two; line 1
// of a 400-line file with one; main in a second block.
class PlacedLines : public testing::Test {
protected:
    void SetUp() override {
        rig.load(fixturePath("views_mixed32"));
        part = rig.part("mixed_five");
        // A fatal failure in SetUp keeps the test body from running, so the tests can use part
        // without checking it again.
        ASSERT_NE(part, nullptr);
        part->verifyPart();
    }
    // Finds the view by the file name its source view shows and verifies it, so that its segments
    // and line count are ready. Null when no view has that name, which the callers assert on.
    DPLX_Mixed_View* mixedOf(const std::string& file) {
        for (DPLX_Mixed_View* m : part->mixedViews())
            if (str(m->sourceView()->fileName().text()) == file) {
                m->verify_mixed_view();
                return m;
            }
        return nullptr;
    }
    Rig rig;
    DPLX_Part* part = nullptr;
};

TEST_F(PlacedLines, TenMixedLinesOfFiveSourceLinesAndTwoCodeRanges) {
    DPLX_Mixed_View* mixed = mixedOf("mixed_five.c");
    ASSERT_NE(mixed, nullptr);
    DPLX_Disassembly& code = part->disassembly();
    ASSERT_EQ(mixed->sourceView()->lineCount(), 5u);
    ASSERT_EQ(mixed->segments().size(), 2u);
    // Five source lines and the 3 + 2 instructions of the two ranges.
    EXPECT_EQ(mixed->lineCount(), 10u);
    // Each mixed line: a source line, or a disassembly line.
    struct Row {
        bool source;
        unsigned line;
    };
    const Row rows[10] = {{true, 1},   {true, 2},  {false, 10}, {false, 11}, {false, 12},
                          {true, 3},   {true, 4},  {false, 13}, {false, 14}, {true, 5}};
    List<EncodedString*> texts;
    List<unsigned char> flags;
    ASSERT_EQ(mixed->getLines(texts, flags, 1, 10), 0);
    ASSERT_EQ(texts.count(), 10u);
    std::vector<unsigned> codeRows;
    for (unsigned m = 1; m <= 10; ++m) {
        const Row& row = rows[m - 1];
        const std::string text = take(texts[m - 1]);
        SCOPED_TRACE(text);
        std::unique_ptr<DSL_Absolute_Location> at(mixed->addressOfLine(m));
        std::unique_ptr<LCC_Expanded_Source_Location> context(mixed->contextOfLine(m));
        ASSERT_TRUE(context);
        if (row.source) {
            char number[16];
            // Ten columns match "0x" and eight digits, so source numbers end where the addresses
            // do.
            snprintf(number, sizeof number, "%10u ", row.line);  // aligned with the "0x" column
            EXPECT_EQ(text.substr(0, 11), number);
            EXPECT_EQ(flags[m - 1], 0);
            EXPECT_EQ(at, nullptr);
            EXPECT_EQ(static_cast<unsigned>(context->line()), row.line);
        } else {
            codeRows.push_back(m);
            EXPECT_EQ(text, take(code.lineText(row.line, 1)));
            EXPECT_EQ(flags[m - 1], 0x80);
            ASSERT_TRUE(at);
            // The address of a mixed line must lead back to the disassembly line it shows.
            EXPECT_EQ(code.lineOfLocation(*at), row.line);
            EXPECT_EQ(mixed->map_dasm_line_number_to_mixed(row.line), m);
            // A disassembly line stands for its segment's source line.
            EXPECT_EQ(static_cast<unsigned>(context->line()), row.line < 13 ? 2u : 4u);
        }
    }
    EXPECT_EQ(mixed->map_dasm_line_number_to_mixed(13), 8u);
    EXPECT_EQ(mixed->map_dasm_line_number_to_mixed(20), 0u);
    EXPECT_EQ(mixed->map_dasm_line_number_to_mixed(9), 0u);
    List<unsigned> lines;
    // The list holds mixed numbers, not disassembly numbers: 3, 4, 5, 8 and 9.
    mixed->disassemblyLines(lines, 1, 10);
    ASSERT_EQ(lines.count(), codeRows.size());
    for (unsigned i = 0; i < lines.count(); ++i) EXPECT_EQ(lines[i], codeRows[i]);
    List<unsigned> some;
    mixed->disassemblyLines(some, 4, 4);
    ASSERT_EQ(some.count(), 2u);
    EXPECT_EQ(some[0], 4u);
    EXPECT_EQ(some[1], 5u);
}

TEST_F(PlacedLines, AMixedSearchReadsPastTwoHundredLinesAndWraps) {
    DPLX_Mixed_View* mixed = mixedOf("views_mixed_long.c");
    ASSERT_NE(mixed, nullptr);
    // Source line 1, its instruction, then source lines 2 to 400.
    ASSERT_EQ(mixed->lineCount(), 401u);
    const unsigned number = 10;
    unsigned column = 1;
    // Columns count from the blank after the line number.
    EXPECT_EQ(mixed->findString(es("NEEDLE_line"), column, 1, 401, 0), 351u);
    EXPECT_EQ(column, 6u);
    column = 1;
    // The file has the word in small letters, so the exact search fails where the one before it
    // succeeded.
    EXPECT_EQ(mixed->findString(es("NEEDLE_line"), column, 1, 401, 1), 0u);
    // From past it with the whole view: wraps to column 1 of line 1.
    column = 9;
    EXPECT_EQ(mixed->findString(es("needle_line"), column, 360, 401, 1), 351u);
    EXPECT_EQ(column, 6u);
    // Not the whole view: no wrap.
    column = 1;
    EXPECT_EQ(mixed->findString(es("needle_line"), column, 360, 30, 1), 0u);
    // From a column past the text in its line: the next match only.
    column = 7;
    EXPECT_EQ(mixed->findString(es("needle_line"), column, 351, 10, 1), 0u);
    List<EncodedString*> one;
    List<unsigned char> flag;
    mixed->getLines(one, flag, 351, 1);
    ASSERT_EQ(one.count(), 1u);
    // Index 15: ten columns of number, one blank and the four characters before the word.
    EXPECT_EQ(take(one[0]).find("needle_line"), 6 + number - 1);
}

TEST_F(PlacedLines, ADisassemblyWindowEndsAtItsBlock) {
    DPLX_Disassembly& code = part->disassembly();
    // lead 9, five 5, filler 1; main's 3 in the second block.
    ASSERT_EQ(code.lineCount(), 18u);
    std::unique_ptr<DSL_Absolute_Location> first(code.locationOfLine(1));
    std::unique_ptr<DSL_Absolute_Location> second(code.locationOfLine(16));
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    const unsigned long long mainAt = second->address().value();
    // The second block starts on a 256-byte boundary, above the end of the first one's 15 * 4 = 60
    // bytes, so there is a gap that no line covers.
    EXPECT_EQ(mainAt % 256, 0u);
    EXPECT_GT(mainAt, first->address().value() + 15 * 4);
    std::unique_ptr<DSL_Absolute_Location> last(code.locationOfLine(15));
    ASSERT_TRUE(last);
    // Drops what earlier reads decoded, so the next read has to open a window at the line it asks
    // for.
    code.release();
    counting.starts.clear();
    // The first block's last line is a window of its own; the next line
    // starts one at the second block.
    EXPECT_NE(take(code.lineText(15, 1)).find("blr"), std::string::npos);
    const std::string mainLine = take(code.lineText(16, 1));
    EXPECT_NE(mainLine.find("main"), std::string::npos);
    EXPECT_NE(mainLine.find("0x" + hex(mainAt, 8)), std::string::npos);
    const std::string call = take(code.lineText(17, 1));
    EXPECT_NE(call.find("five"), std::string::npos);
    EXPECT_EQ(counting.starts, (std::vector<unsigned long long>{last->address().value(), mainAt}));
    // Read from the top: the window from line 1 ends with its block.
    code.release();
    counting.starts.clear();
    for (unsigned line = 1; line <= 18; ++line) take(code.lineText(line, 1));
    // Eighteen lines would fit in one window of 127, so the second start comes from the block
    // boundary alone.
    EXPECT_EQ(counting.starts, (std::vector<unsigned long long>{first->address().value(), mainAt}));
    // The line of an address in the gap between the blocks: none.
    std::unique_ptr<DSL_Absolute_Location> gap = rig.at(mainAt - 4);
    EXPECT_EQ(code.lineOfLocation(*gap), 0u);
}

}  // namespace
