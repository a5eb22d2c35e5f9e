// The source view over real files: prefixes, widths, tab columns, padding,
// the local view that never reads, searches that wrap, and files of odd
// shape (a 1 MB line, NUL bytes, CR LF, no final line feed, a FIFO).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <string>
#include <vector>

#include "engine/language/lcc_file_inclusion.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_part.h"
#include "engine/views/dplx_source_view.h"
#include "testing/test_support.h"

namespace {

EncodedString es(const std::string& s) { return EncodedString(s.c_str(), EncodedString::kUTF8); }
std::string str(const EncodedString& s) {
    const char* t = s;
    return t != nullptr ? std::string(t, s.length()) : std::string();
}

// A part of one language without a unit: its name gives the directory hint.
class TestPart : public DPLX_Part {
public:
    explicit TestPart(unsigned language) : DPLX_Part(nullptr, nullptr, 1, nullptr) { language_ = language; }
    const FileName& name() const override { return name_; }
    FileName name_{es("/nowhere/unit.c")};
};

struct View {
    explicit View(const std::string& path, unsigned language = 1) : part(language), view(&inclusion, &part, 0) {
        view.setSourceFile(es(path));
    }
    std::vector<std::string> lines(unsigned first, unsigned count, unsigned width, int* rc = nullptr) {
        List<EncodedString*> texts;
        const int code = view.lineTexts(texts, width, first, count);
        if (rc != nullptr) *rc = code;
        std::vector<std::string> out;
        for (EncodedString* t : texts) {
            out.push_back(str(*t));
            delete t;
        }
        return out;
    }
    LCC_File_Inclusion inclusion{nullptr, nullptr, nullptr, 0, nullptr};
    TestPart part;
    DPLX_Source_View view;
};

class SourceView : public testing::Test {
protected:
    void SetUp() override {
        DPLX_Engine* engine = DPLX_Engine::instance();
        engine->tabWidth = 8;
        engine->tabGrid = 0;
        engine->tabBlanks = es("        ");
    }
    testing_support::TempDir dir;
};

TEST_F(SourceView, LinesCarryTheirNumberPrefixAndTheLocalViewNeverReads) {
    dir.file("three.c", "int a;\nint b;\nint c;\n");
    View v(dir / "three.c");
    v.view.locate();
    EXPECT_EQ(v.view.attributes(), unsigned(DPLX_Source_View::kViewVerifyAttempted | DPLX_Source_View::kViewVerified));
    EXPECT_EQ(v.view.lineCount(), 3u);
    EXPECT_EQ(v.lines(2, 1, 5), std::vector<std::string>{"    2 int b;"});
    EXPECT_EQ(v.lines(1, 9, 0), (std::vector<std::string>{" int a;", " int b;", " int c;"}));
    EXPECT_TRUE(v.lines(4, 1, 5).empty());
    // Widest line 6, 32-bit debuggee: 6 + 2 * 4 + 4.
    EXPECT_EQ(v.view.width(), 18u);

    // The user interface reads the file itself: numbers only, and no read
    // even of a path that would block.
    const std::string fifo = dir / "local.c";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    View local(fifo);
    local.view.setFileInfo(0, 1, 3, es(fifo), es("local.c"), DPLX_Source_View::kViewLocal);
    EXPECT_EQ(local.lines(2, 1, 5), std::vector<std::string>{"    2  "});
    List<EncodedString*> texts;
    List<unsigned char> flags;
    EXPECT_EQ(local.view.getLines(texts, flags, 1, 3), 0);
    ASSERT_EQ(texts.count(), 3u);
    EXPECT_EQ(str(*texts[0]), "    1  ");
    for (unsigned i = 0; i < flags.count(); ++i) EXPECT_EQ(flags[i], 0x40);
    for (EncodedString* t : texts) delete t;
    // Nor does a search read it.
    unsigned column = 1;
    EXPECT_EQ(local.view.findString(es("x"), column, 1, 3, 0), 0u);
}

TEST_F(SourceView, WidthCountsTabsAndTheLanguageWithItsPadding) {
    struct Case {
        const char* content;
        unsigned grid;
        unsigned language;
        unsigned width;
    } cases[] = {
        {"a\tb\tc\n", 0, 1, 5 + 16 + 12},      // two tabs of width 8
        {"a\tb\tc\n", 4, 1, 5 + 8 + 12},       // the grid counts instead
        {"short line of 20 ch\n", 0, 5, 80 + 12},  // language 5: at least 80
        {"x\n", 0, 1, 1 + 12},
    };
    for (const Case& c : cases) {
        DPLX_Engine::instance()->tabGrid = c.grid;
        dir.file("w.c", c.content);
        View v(dir / "w.c", c.language);
        v.view.locate();
        EXPECT_EQ(v.view.width(), c.width) << c.content;
        if (c.language == 5) {
            const std::string line = v.lines(1, 1, 5)[0];
            EXPECT_EQ(line.size(), 5u + 81) << line;
        }
    }
}

TEST_F(SourceView, AShorterFileIsPaddedReadAgainAndKeepsItsWidth) {
    std::string text;
    for (int i = 1; i <= 10; ++i) text += "line " + std::to_string(i) + "\n";
    dir.file("ten.c", text);
    View v(dir / "ten.c");
    v.view.setFileInfo(0, 1, 12, es(dir / "ten.c"), es("ten.c"), 0);
    int rc = -1;
    const std::vector<std::string> got = v.lines(10, 5, 5, &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(got, (std::vector<std::string>{"   10 line 10", "   11 ", "   12 "}));
    EXPECT_TRUE(v.view.isPadded());
    EXPECT_EQ(v.view.lineCount(), 12u);
    const unsigned width = v.view.width();
    EXPECT_EQ(width, 7u + 12);
    // Every request reads the padded file again; the width stays.
    for (int i = 0; i < 3; ++i) v.lines(1, 1, 5);
    EXPECT_EQ(v.view.width(), width);
    // A longer file: every line stays.
    v.view.setFileInfo(0, 1, 4, es(dir / "ten.c"), es("ten.c"), 0);
    v.lines(1, 1, 5);
    EXPECT_EQ(v.view.lineCount(), 10u);
}

TEST_F(SourceView, SearchesWrapFromColumnOneAndReportCharacterColumns) {
    std::string text;
    for (int i = 1; i <= 60; ++i) text += (i == 5 ? "Needle here\n" : "hay " + std::to_string(i) + "\n");
    dir.file("s.c", text);
    View v(dir / "s.c");
    v.view.locate();
    struct Case {
        const char* text;
        unsigned column, start, count;
        int caseSensitive;
        unsigned line, columnOut;
    } cases[] = {
        {"needle", 1, 40, 60, 0, 5, 2},   // wraps to lines 1..40 from column 1
        {"needle", 1, 40, 60, 1, 0, 1},   // exact case: nowhere (the column comes back as 1)
        {"Needle", 1, 1, 60, 1, 5, 2},    // a match at the first character: column 2
        {"Needle", 3, 5, 60, 1, 0, 1},    // past it on line 5; wraps and searches to line 5 from 1... found?
        {"hay 7", 1, 1, 60, 0, 7, 2},
        {"needle", 1, 6, 10, 0, 0, 1},    // not the whole file: no wrap
        {"x", 1, 1, 0, 0, 0, 1},          // count 0
    };
    for (const Case& c : cases) {
        unsigned column = c.column;
        const unsigned line = v.view.findString(es(c.text), column, c.start, c.count, c.caseSensitive);
        if (std::string(c.text) == "Needle" && c.column == 3) {
            // The wrap searches lines 1 to 5 again from column 1.
            EXPECT_EQ(line, 5u);
            EXPECT_EQ(column, 2u);
            continue;
        }
        EXPECT_EQ(line, c.line) << c.text << " from " << c.start;
        if (c.line != 0) EXPECT_EQ(column, c.columnOut) << c.text;
    }
    // A search from line 1, column 1 does not wrap.
    unsigned column = 1;
    EXPECT_EQ(v.view.findString(es("zzz"), column, 1, 60, 0), 0u);
}

TEST_F(SourceView, FilesOfOddShapeReadWithoutFault) {
    const std::string big(1 << 20, 'm');
    const std::string nul("ab\0cd\nsecond\n", 13);
    struct Case {
        const char* name;
        std::string content;
        std::vector<std::string> lines;  // empty: the file is not read
        bool verified;
    } cases[] = {
        {"big.c", "x\n" + big + "\nz\n", {" x", " " + big, " z"}, true},
        {"crlf.c", "one\r\ntwo\r\n", {" one", " two"}, true},
        {"nofinal.c", "one\ntwo", {" one", " two"}, true},
        {"nul.c", nul, {}, true},
        {"empty.c", "", {}, false},
    };
    for (const Case& c : cases) {
        dir.file(c.name, c.content);
        View v(dir / c.name);
        v.view.locate();
        EXPECT_EQ((v.view.attributes() & DPLX_Source_View::kViewVerified) != 0, c.verified) << c.name;
        const std::vector<std::string> got = v.lines(1, 10, 0);
        if (!c.lines.empty()) EXPECT_EQ(got, c.lines) << c.name;
        unsigned column = 1;
        v.view.findString(es("zz"), column, 1, v.view.lineCount(), 0);
    }
    // A FIFO named by the debug information is refused at once.
    const std::string fifo = dir / "pipe.c";
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    const auto begin = std::chrono::steady_clock::now();
    View v(fifo);
    v.view.locate();
    EXPECT_EQ(v.view.attributes(), unsigned(DPLX_Source_View::kViewVerifyAttempted));
    EXPECT_EQ(v.view.loadLines(), DPLX_Source_View::kFileLoadErr);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5));
    // A missing file: looked for once, no lines.
    View missing(dir / "missing.c");
    missing.view.locate();
    EXPECT_EQ(missing.view.attributes(), unsigned(DPLX_Source_View::kViewVerifyAttempted));
    EXPECT_TRUE(missing.lines(1, 5, 5).empty());
}

TEST_F(SourceView, ANewPathClearsTheAttributesAndIsLookedForAgain) {
    dir.file("a.c", "a\n");
    dir.file("b.c", "bb\nbb\n");
    View v(dir / "a.c");
    v.view.locate();
    EXPECT_EQ(v.view.lineCount(), 1u);
    v.view.setSourceFile(es(dir / "b.c"));
    EXPECT_EQ(v.view.attributes(), 0u);
    EXPECT_EQ(v.view.width(), 0u);
    v.view.locate();
    EXPECT_NE(v.view.attributes() & DPLX_Source_View::kViewVerified, 0u);
    EXPECT_EQ(v.lines(1, 5, 5), (std::vector<std::string>{"    1 bb", "    2 bb"}));
}

}  // namespace
