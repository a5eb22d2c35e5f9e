// The console's echo builders and the context text form, read back by the
// console's own line reader: quoting, keywords, qualifiers, addresses and
// the shapes a typed context may take.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/console/dplx_command_log_keywords.h"
#include "engine/console/dplx_remote_command_line.h"
#include "engine/console/dplx_remote_command_log.h"
#include "engine/console/dplx_std_context.h"
#include "engine/session/dplx_part_manager.h"
#include "engine/session/tests/session_rig.h"
#include "testing/test_support.h"

using testing_support::es;
using testing_support::str;

namespace {

using Log = DPLX_RemoteCommandLog;
// Typed as const char* so that a word list ends with a real null pointer; a bare 0 passed through
// an ellipsis would arrive as an int.
constexpr const char* kEnd = nullptr;
// Tab is a delimiter here, which matters below: a token holding a bare tab cannot come back as one
// word.
const wchar_t kDelimiters[] = L" \t\r\n";

// The words a console line reads back to.
std::vector<std::string> readBack(const EncodedString& line) {
    DPLX_RemoteCommandLine l(line, kDelimiters, L'#');
    // The loop ends only because nextToken() moves next forward, the same counter the later tests
    // compare to see how many tokens a parse took.
    std::vector<std::string> words;
    while (l.next < l.tokenCount()) words.push_back(str(l.nextToken()));
    return words;
}

// The first argument picks the opening word by number: 0 gives "cont", 11 "step", 5 "go". Rows
// hold builders rather than finished strings because some lines take two calls, the second
// appending to the line the first returned.
TEST(EchoBuilders, KeywordsNumbersAndTokensMakeConsoleLines) {
    const struct {
        std::string line;
        std::function<EncodedString()> build;
    } cases[] = {
        {"cont", [] { return Log::commandText(0, kEnd); }},
        {"step over", [] { return Log::commandText(11, "over", kEnd); }},
        {"stop at thread 3",
         [] {
             // Keyword 12 with "at" makes "stop at"; the append then puts in its own blank, the
             // word for 65 and the number, giving "stop at thread 3".
             EncodedString line = Log::commandText(12, "at", kEnd);
             Log::appendKeywordNumber(line, 65, 3);
             return line;
         }},
        {"go to a b",
         [] {
             EncodedString line = Log::commandText(5, kEnd);
             Log::appendKeyword(line, 21, "a", "b", kEnd);
             return line;
         }},
        // An empty token adds a lone blank.
        {"input ", [] { return Log::commandText(7, "", kEnd); }},
        {"thread thread 4294967295",
         [] {
             // "thread" appears twice because 13 as a command and 65 as a keyword both spell it.
             // The number is the largest 32-bit unsigned value, so a signed conversion on the way
             // would show up as -1.
             EncodedString line = Log::commandText(13, kEnd);
             Log::appendKeywordNumber(line, 65, 4294967295u);
             return line;
         }},
    };
    for (const auto& c : cases) EXPECT_EQ(c.line, str(c.build()));
}

// The nine are blank, double quote, backslash, single quote, *, ?, <, > and |. Any one of them
// puts the whole token in double quotes, and inside those a double quote or backslash gets a
// backslash before it. Tab, dot and colon do not trigger quoting, and the accented row is quoted
// for its blank, not for its non-ASCII bytes.
TEST(EchoBuilders, TheNineCharactersQuoteATokenThatReadsBackTheSame) {
    const struct {
        std::string token, written;
    } cases[] = {
        {"a b", "\"a b\""},         {"a\"b", "\"a\\\"b\""},   {"a\\b", "\"a\\\\b\""}, {"it's", "\"it's\""},
        {"*", "\"*\""},             {"a?", "\"a?\""},         {"<x", "\"<x\""},       {"x>", "\"x>\""},
        {"p|q", "\"p|q\""},         {"tab\there", "tab\there"}, {"plain", "plain"},   {"f.c:12", "f.c:12"},
        {"\xC3\xA9t\xC3\xA9 x", "\"\xC3\xA9t\xC3\xA9 x\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.token);
        EncodedString line = Log::commandText(2, kEnd);
        Log::appendToken(line, c.token.c_str());
        EXPECT_EQ("echo " + c.written, str(line));
        // The C string and EncodedString overloads must write the same text, so the token is
        // appended through both.
        EncodedString same = Log::commandText(2, kEnd);
        Log::appendToken(same, es(c.token));
        EXPECT_EQ(str(line), str(same));
        // A tab is written without quotes yet separates words for the reader, so that row is
        // checked for its written form only.
        if (c.token.find('\t') == std::string::npos) {
            EXPECT_EQ((std::vector<std::string>{"echo", c.token}), readBack(line));
        }
    }
}

// A named context (no process) written and read back by the reader.
struct NamedCase {
    // An empty string stands for a name that is not given.
    std::string module, part, file;
    int line;
    std::string text;
    // The bits add up: 16 for file and line, 4 for a module, 8 for a part, so a fully named
    // context has 28. An address typed as hex has 2 instead.
    unsigned flags;
};

TEST(ContextText, NamedFormsFlattenToTheirConsoleText) {
    const NamedCase cases[] = {
        {"", "", "f.c", 3, "f.c:3", 16},
        {"m", "", "f.c", 3, "f.c:3 in m", 20},
        {"", "p.c", "f.c", 3, "f.c:3 in \"*:p.c\"", 24},
        {"libm.so", "p.c", "dir/f.c", 30, "dir/f.c:30 in libm.so:p.c", 28},
        {"my mod", "p:c", "a b.c", 7, "\"a b.c\":7 in \"\\\"my mod\\\":\\\"p:c\\\"\"", 28},
        {"m", "p", "f.c", 0, "", 0},
        {"m", "p", "", 3, "", 0},
        {"m", "p", "dir/", 3, "", 0},
    };
    for (const NamedCase& c : cases) {
        SCOPED_TRACE(c.text);
        const DPLX_Std_Context context(FileName(es(c.module)), FileName(es(c.part)), FileName(es(c.file)), c.line);
        EXPECT_EQ(c.flags, context.flags);
        EXPECT_EQ(c.text, str(context.flatten()));
        // The named form needs no process to be written, so a null one must give the same text.
        EXPECT_EQ(c.text, str(context.flatten(nullptr)));
    }
}

// parseFileLine and the qualifier over typed tokens.
TEST(ContextText, TypedPositionsAndAddressesAreReadOrPutBack) {
    const struct {
        std::string line;
        int result;
        unsigned flags;
        std::string file;
        unsigned number;
        std::string address;
        unsigned next;  // after the read
    } cases[] = {
        {"f.c:12", 1, 16, "f.c", 12, "", 1},
        {"f.c::12", 1, 16, "f.c", 12, "", 1},
        {"\"a b:c.c\":4", 1, 16, "a b:c.c", 4, "", 1},
        {"0x1aF", 1, 2, "", 0, "0x1aF", 1},
        {"0X00ff", 1, 2, "", 0, "0X00ff", 1},
        {"0x", 0, 0, "", 0, "", 0},
        {"0x1g", 0, 0, "", 0, "", 0},
        {"f.c:0", 0, 0, "", 0, "", 0},
        {"f.c", 0, 0, "", 0, "", 0},
        {"f.c:3:4", 0, 0, "", 0, "", 0},
        {"f.c:3x", 0, 0, "", 0, "", 0},
        {":3", 0, 0, "", 0, "", 0},
        {"", 0, 0, "", 0, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        DPLX_RemoteCommandLine line(es(c.line), kDelimiters, L'#');
        DPLX_Std_Context context;
        EXPECT_EQ(c.result, context.parseFileLine(line));
        EXPECT_EQ(c.flags, context.flags);
        EXPECT_EQ(c.next, line.next);
        // A refused token such as f.c:3:4 must not leave a half-read line number behind.
        if (c.result == 0) EXPECT_EQ(0u, context.line);
        if (c.flags == 16) {
            EXPECT_EQ(c.file, str(context.fileName.text()));
            EXPECT_EQ(c.number, context.line);
        }
        if (c.flags == 2) EXPECT_EQ(c.address, str(context.addressText));
    }
}

TEST(ContextText, QualifiersReadBackOrPutBothTokensBack) {
    // Success takes two tokens, "in" and the name; failure takes none, even when "in" itself
    // matched. A star beside a colon means that side is not given, so *:p.c has an empty module,
    // but a lone * is kept as the module name. With *:* neither side is given and the parse fails.
    const struct {
        std::string line;
        int result;
        std::string module, part;
        unsigned next;
    } cases[] = {
        {"in m", 1, "m", "", 2},
        {"in m:p.c", 1, "m", "p.c", 2},
        {"in *:p.c", 1, "", "p.c", 2},
        {"in \"*:p.c\"", 1, "", "p.c", 2},
        {"in m:*", 1, "m", "", 2},
        {"in *", 1, "*", "", 2},
        {"in \"my mod\":\"p:c\"", 1, "my mod", "p:c", 2},
        {"in *:*", 0, "", "", 0},
        {"in m:p:q", 0, "", "", 0},
        {"in dir/:p", 0, "", "", 0},
        {"in", 0, "", "", 0},
        {"at m", 0, "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        DPLX_RemoteCommandLine line(es(c.line), kDelimiters, L'#');
        DPLX_CommandLogQualifier qualifier;
        EXPECT_EQ(c.result, qualifier.parse(line));
        EXPECT_EQ(c.module, str(qualifier.moduleName.text()));
        EXPECT_EQ(c.part, str(qualifier.partName.text()));
        EXPECT_EQ(c.next, line.next);
    }
}

// What the named form writes, the reader takes back to the same names.
TEST(ContextText, NamedFormsRoundTripThroughTheReader) {
    // The text and flags columns are not checked here. The last row mixes a quote, a backslash and
    // a colon, so both layers of quoting have to be undone.
    const NamedCase cases[] = {
        {"", "", "f.c", 3, "", 16},
        {"m", "", "f.c", 3, "", 20},
        {"", "p.c", "f.c", 3, "", 24},
        {"my mod", "p:c", "a b.c", 7, "", 28},
        {"m\"q", "p\\r", "x:y.c", 9, "", 28},
    };
    for (const NamedCase& c : cases) {
        const DPLX_Std_Context written(FileName(es(c.module)), FileName(es(c.part)), FileName(es(c.file)), c.line);
        const EncodedString text = written.flatten();
        SCOPED_TRACE(str(text));
        DPLX_RemoteCommandLine line(text, kDelimiters, L'#');
        DPLX_Std_Context read;
        // Asserted because the qualifier is read from where this call leaves the line; going on
        // after a failure would only add misleading errors.
        ASSERT_EQ(1, read.parseFileLine(line));
        DPLX_CommandLogQualifier qualifier;
        // The result is ignored because the first row has no qualifier: the parse then finds no
        // token and the names must stay empty.
        qualifier.parse(line);
        EXPECT_EQ(c.file, str(read.fileName.text()));
        EXPECT_EQ(unsigned(c.line), read.line);
        EXPECT_EQ(c.module, str(qualifier.moduleName.text()));
        EXPECT_EQ(c.part, str(qualifier.partName.text()));
        EXPECT_EQ(line.tokenCount(), line.next);
    }
}

TEST(ContextText, FunctionReferencesWriteAndReadTheirQualifier) {
    // The < puts the function name in quotes, while libm.so:p.c needs none.
    DPLX_CommandLogFunctionRef named(FileName(es("libm.so")), FileName(es("p.c")), es("operator<"));
    EXPECT_EQ("\"operator<\" in libm.so:p.c", str(named.text()));
    DPLX_RemoteCommandLine line(named.text(), kDelimiters, L'#');
    DPLX_CommandLogFunctionRef read;
    EXPECT_EQ(1, read.parse(line));
    EXPECT_EQ("operator<", str(read.functionName));
    EXPECT_EQ("libm.so", str(read.qualifier.moduleName.text()));
    EXPECT_EQ("p.c", str(read.qualifier.partName.text()));
    EXPECT_EQ("", str(DPLX_CommandLogFunctionRef().text()));
    DPLX_RemoteCommandLine empty(es(""), kDelimiters, L'#');
    // The same object is used again on purpose: a failed parse must also clear the "operator<"
    // left by the earlier success.
    EXPECT_EQ(0, read.parse(empty));
    EXPECT_EQ("", str(read.functionName));
}

// Over a started program with no modules: names that are not loaded, an
// address in no part, and a default view whose part is gone.
TEST(ContextText, ReconstructWithoutAPlaceAnswersZeroAndKeepsWhatWasTyped) {
    session_tests::Rig rig;
    rig.start();
    // Asserted because the next line dereferences the process.
    ASSERT_NE(nullptr, rig.session.process());
    DPLX_Part_Manager& parts = rig.session.process()->partManager();
    Std_View gone;
    gone.partId = 5;
    // In the first three rows 0 is returned but the typed form stays in the context and its tokens
    // stay taken. In the last row the default view's part is missing, so an error is thrown, the
    // context is cleared and the token goes back. Its message has blank module and part names
    // around the colon.
    const struct {
        std::string line;
        const Std_View* view;
        unsigned flags;
        unsigned next;       // after the read
        std::string text;    // what the context flattens to
        std::string error;   // the console error thrown, if any
    } cases[] = {
        {"f.c:3 in m:p.c", nullptr, 28, 3, "f.c:3 in m:p.c", ""},
        // "in" last is no qualifier; without a default view nothing is found.
        {"f.c:3 in", nullptr, 16, 1, "f.c:3", ""},
        {"0x10000", nullptr, 2, 1, "0x10000", ""},
        {"f.c:3", &gone, 0, 0, "", "Context f.c:3 in : cannot be found."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        DPLX_RemoteCommandLine line(es(c.line), kDelimiters, L'#');
        DPLX_Std_Context context;
        std::string error;
        try {
            // When reconstruct throws, this comparison never runs; the error text compared after
            // the catch covers that row, and also fails a row that throws unexpectedly.
            EXPECT_EQ(0, context.reconstruct(line, parts, c.view));
        } catch (const DPLX_RemoteCommandLog::CommandError& e) {
            error = e.text();
        }
        EXPECT_EQ(c.error, error);
        EXPECT_EQ(c.flags, context.flags);
        EXPECT_EQ(c.next, line.next);
        EXPECT_EQ(c.text, str(context.flatten(rig.session.process())));
    }
    // A part id that names no part flattens to nothing.
    Std_Context wire;
    // No module is loaded, so part 77 cannot be found, and both ways of flattening must give empty
    // text rather than a partial position.
    wire.view = 2;
    wire.partId = 77;
    wire.fileNumber = 1;
    wire.line = 1;
    EXPECT_EQ("", str(DPLX_Std_Context(wire).flatten(rig.session.process())));
    EXPECT_EQ("", str(DPLX_Std_Context(wire).flattenForOwner(&rig.manager())));
}

}  // namespace
