/*
 * Tests how a TRACE setting becomes a target, two lists of type names and a set of flags, and what
 * a TraceWorker then writes. A worker starts closed, is armed by arm(), opens its target at the
 * first line, and goes back to closed on close(), or to stopped when the target is missing or
 * can't be opened. The output tests use workers of their own on temporary directories and compare
 * lines after cutting off time and thread id. The process-wide trace is tested in child processes,
 * because what it is set to would otherwise stay in force for the tests that follow.
 */
#include "foundation/trace.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/debugger_settings.h"

namespace {

using testing_support::readFile;
using testing_support::TempDir;

using Flags = TraceImplementation::TraceFlags;

std::string str(const CharString& s) {
    // Held in a local so that the characters are still there while std::string copies them through
    // the pointer conversion.
    const EncodedString e = s.encoded();
    return std::string(e, e.length());
}

EncodedString text(const std::string& s) { return EncodedString(s.c_str(), EncodedString::kUTF8); }

// Names come in the worker's own order, so comparing the result with a table row checks the
// sorting too.
std::vector<std::string> list(const TraceWorker& w, bool included) {
    std::vector<std::string> names;
    const unsigned n = included ? w.includedCount() : w.excludedCount();
    for (unsigned i = 0; i < n; ++i) names.push_back(included ? w.included(i) : w.excluded(i));
    return names;
}

// One digit per flag, '1' for a nonzero word, in index order; a row of the grammar table can then
// state all flags as one string.
std::string flagWords(const TraceImplementation& t) {
    std::string words;
    for (unsigned i = 0; i < Flags::kCount; ++i) words += t.flags()[i] ? '1' : '0';
    return words;
}

// Empty items are dropped, so an empty table cell gives an empty list and not a list with one
// empty name.
std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string item; std::getline(in, item, ' ');)
        if (!item.empty()) v.push_back(item);
    return v;
}

// trace() takes a va_list, so a variadic function is needed to build one. The attribute makes the
// compiler check the arguments from the sixth on against the format in the fifth; it sits on a
// separate declaration because GCC doesn't accept it there on a definition.
void traceLine(TraceImplementation& t, const char* where, unsigned line, const char* type,
               const char* format, ...) __attribute__((format(printf, 5, 6)));
void traceLine(TraceImplementation& t, const char* where, unsigned line, const char* type,
               const char* format, ...) {
    va_list args;
    va_start(args, format);
    t.trace(where, line, type, format, args);
    va_end(args);
}


// access() follows links, so a dangling link counts as absent. Where the name itself matters, the
// link test uses lstat.
bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Unlike split, this keeps empty lines, which the header contains. The newline at the end of the
// text adds no extra item.
std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}


// The part of a line after the time and the thread id.
const std::regex kLineStart(R"(^[0-9]+\.[0-9]{6} \(-?[0-9]+\): )");

std::string afterStamp(const std::string& line) {
    std::smatch m;
    // Lines without a stamp, such as the environment settings in the header, come back unchanged.
    if (!std::regex_search(line, m, kLineStart)) return line;
    return m.suffix();
}

// The twelve known names in sorted order, as the worker lists them. With the leading "on" word
// they account for the thirteen digits in the rows below.
const char kAllKnown[] = "ALL CONNECTION CUL DPLX DSL ENTRY ERROR EXCPTN EXPR LCC RDR WARNING";

// Words: on ERROR WARNING ALL CONNECTION CUL DSL LCC ENTRY DPLX EXPR EXCPTN RDR.
const struct {
    // Comma-separated: the target, then type names, with blanks trimmed and letter case ignored. A
    // "~" before the first name turns the names into exclusions; after a name it has no effect, so
    // "CUL,~,DSL" includes both. If the target is empty but something follows, it is stderr; a
    // blank setting gives no target and no flags.
    const char* setting;
    const char* target;
    // When types are named, ERROR and WARNING are added to them and the other known names land in
    // the excluded list. When none are named, all known names are included.
    const char* included;
    const char* excluded;
    // Read by position: "stderr,dsl" gives 1110001000000, which is on, ERROR, WARNING and, at
    // index 6, DSL. A name outside the known ones, such as FOO, goes into the list but has no
    // digit.
    const char* words;
} kGrammar[] = {
    {"", "", "", "", "0000000000000"},
    {"   ", "", "", "", "0000000000000"},
    {"stdout", "stdout", kAllKnown, "", "1111111111111"},
    {"  stdout  ", "stdout", kAllKnown, "", "1111111111111"},
    {"stderr,dsl", "stderr", "DSL ERROR WARNING",
     "ALL CONNECTION CUL DPLX ENTRY EXCPTN EXPR LCC RDR", "1110001000000"},
    {",~,CUL", "stderr", "ALL CONNECTION DPLX DSL ENTRY ERROR EXCPTN EXPR LCC RDR WARNING", "CUL",
     "1111101111111"},
    {"stdout,CUL,~,DSL", "stdout", "CUL DSL ERROR WARNING",
     "ALL CONNECTION DPLX ENTRY EXCPTN EXPR LCC RDR", "1110011000000"},
    {"stdout,~,ERROR,WARNING", "stdout", "ALL CONNECTION CUL DPLX DSL ENTRY EXCPTN EXPR LCC RDR",
     "ERROR WARNING", "1001111111111"},
    {"stdout,FOO", "stdout", "ERROR FOO WARNING",
     "ALL CONNECTION CUL DPLX DSL ENTRY EXCPTN EXPR LCC RDR", "1110000000000"},
    {" /tmp/t.trc , cul ,, Dsl ", "/tmp/t.trc", "CUL DSL ERROR WARNING",
     "ALL CONNECTION DPLX ENTRY EXCPTN EXPR LCC RDR", "1110011000000"},
    {"stdout,~", "stdout", kAllKnown, "", "1111111111111"},
    {"stdout,~,~,rdr,expr", "stdout", "ALL CONNECTION CUL DPLX DSL ENTRY ERROR EXCPTN LCC WARNING",
     "EXPR RDR", "1111111111010"},
    {"stdout,CUL,~", "stdout", "CUL ERROR WARNING",
     "ALL CONNECTION DPLX DSL ENTRY EXCPTN EXPR LCC RDR", "1110010000000"},
    {"stdout,~,CUL,ERROR,~,DSL", "stdout", "ALL CONNECTION DPLX ENTRY EXCPTN EXPR LCC RDR WARNING",
     "CUL DSL ERROR", "1011100111111"},
    // ALL is included but every other known name is excluded by name.
    {"stdout,ALL", "stdout", "ALL ERROR WARNING",
     "CONNECTION CUL DPLX DSL ENTRY EXCPTN EXPR LCC RDR", "1111000000000"},
    {"stdout,cul,CUL,Cul", "stdout", "CUL ERROR WARNING",
     "ALL CONNECTION DPLX DSL ENTRY EXCPTN EXPR LCC RDR", "1110010000000"},
    {"stdout,,,", "stdout", kAllKnown, "", "1111111111111"},
};

TEST(TraceGrammar, SettingGivesTargetTypesAndFlagWords) {
    for (const auto& row : kGrammar) {
        SCOPED_TRACE(std::string("TRACE=\"") + row.setting + "\"");
        TraceWorker w(text(row.setting));
        EXPECT_EQ(str(w.target()), row.target);
        EXPECT_EQ(list(w, true), split(row.included));
        EXPECT_EQ(list(w, false), split(row.excluded));
        EXPECT_EQ(flagWords(w), row.words);
        // Parsing fills the lists and flags but touches no target; that waits for arm() and a
        // first line.
        EXPECT_EQ(w.state(), TraceWorker::kClosed);
    }
}

TEST(TraceGrammar, TypeBitsFollowTheLists) {
    // Names the worker doesn't know follow the kind of setting: on when no types are named or when
    // only others are excluded, off when a list leaves them out, and on again when that list has
    // ALL. CUL stays off under ALL because it is excluded by name. Settings are upper-cased but
    // the queried name is not, so "dsl" is not found.
    const struct {
        const char* setting;
        const char* name;
        bool set;
    } rows[] = {
        {"", nullptr, false},          {"", "ERROR", false},
        {"stdout", nullptr, true},     {"stdout", "FOO", true},
        {"stdout,FOO", "FOO", true},   {"stdout,FOO", "BAR", false},
        {"stdout,ALL", "BAR", true},   {"stdout,ALL", "CUL", false},
        {"stdout,~,BAR", "BAR", false}, {"stdout,~,BAR", "FOO", true},
        {"stdout,dsl", "DSL", true},   {"stdout,dsl", "dsl", false},
    };
    for (const auto& row : rows) {
        TraceWorker w(text(row.setting));
        // A null char pointer must not be streamed, so the null name gets a text of its own.
        EXPECT_EQ(w.isTraceBitSet(row.name), row.set)
            << row.setting << " / " << (row.name ? row.name : "(null)");
    }
}

TEST(TraceGrammar, NewTraceKeepsASortedListWithoutDuplicates) {
    char** l = nullptr;
    unsigned n = 0;
    // The list may move as it grows, so the returned pointer replaces the old one, and n is
    // updated through the reference. Six names go in; the second ALL and the second WARNING add
    // nothing.
    for (const char* name : {"WARNING", "ALL", "DSL", "ALL", "B", "WARNING"}) l = TraceWorker::newTrace(l, n, name);
    ASSERT_EQ(n, 4u);
    EXPECT_STREQ(l[0], "ALL");
    EXPECT_STREQ(l[1], "B");
    EXPECT_STREQ(l[2], "DSL");
    EXPECT_STREQ(l[3], "WARNING");
    // Both the names and the list come from malloc and belong to the caller, so they are released
    // with free, names first.
    for (unsigned i = 0; i < n; ++i) std::free(l[i]);
    std::free(l);
}

TEST(TraceOutput, NothingIsWrittenUntilArmedAndNothingWithoutTarget) {
    TempDir dir;
    const std::string file = dir.path() + "/t.trc";
    TraceWorker w(text(file));
    // The worker isn't armed yet, so the line is dropped and not kept for later; even the file
    // isn't made.
    traceLine(w, "f", 1, "ERROR", "early");
    EXPECT_FALSE(exists(file));
    EXPECT_EQ(w.state(), TraceWorker::kClosed);

    TraceWorker none(text("  "));
    none.arm();
    traceLine(none, "f", 1, "ERROR", "lost");
    // Arming, tracing and opening without a target all lead nowhere: the worker ends up stopped,
    // the same state as after a failed open.
    none.open();
    EXPECT_EQ(none.state(), TraceWorker::kStopped);
    EXPECT_EQ(flagWords(none), "0000000000000");
}

TEST(TraceOutput, FirstLineOpensTheFileAndWritesTheHeader) {
    TempDir dir;
    const std::string file = dir.path() + "/t.trc";
    // The "~" after FOO is ignored: CUL is included.
    TraceWorker w(text(file + ",foo,~,CUL"));
    w.arm();
    EXPECT_EQ(w.state(), TraceWorker::kArmed);
    traceLine(w, "void A::f(int)", 88, "ERROR", "first %d", 1);
    EXPECT_EQ(w.state(), TraceWorker::kOpen);

    const std::vector<std::string> got = lines(readFile(file));
    std::vector<std::string> body;
    for (const auto& l : got) body.push_back(afterStamp(l));
    // Guards the fixed indexes below; the ASSERT stops the test before it reads past a short
    // header.
    ASSERT_GE(body.size(), 12u);
    // Header lines are written through itrace, so they carry its name and the number 340 and no
    // type.
    const std::string itrace = "void TraceWorker::itrace(340): ";
    EXPECT_EQ(body[0].rfind(itrace + "Trace start at ", 0), 0u) << body[0];
    EXPECT_EQ(body[1], "");  // the time text ends with a newline of its own
    std::vector<std::string> expected = {
        itrace + "Included trace types:",
        itrace + "   CUL",
        itrace + "   ERROR",
        itrace + "   FOO",
        itrace + "   WARNING",
        itrace + "Excluded trace types:",
    };
    for (const char* n : {"ALL", "CONNECTION", "DPLX", "DSL", "ENTRY", "EXCPTN", "EXPR", "LCC", "RDR"})
        expected.push_back(itrace + "   " + n);
    expected.push_back(itrace + "Build Date: " + BUILD_DATE);
    expected.push_back("");
    expected.push_back(itrace + "Environment settings:");
    ASSERT_GE(body.size(), 2 + expected.size());
    // Offset 2 skips the start line and the empty line that the time text leaves after it.
    for (unsigned i = 0; i < expected.size(); ++i) EXPECT_EQ(body[2 + i], expected[i]);

    // The settings follow as they are, then the line itself.
    const std::string all(DebuggerSettings::instance()->allSettings(),
                          DebuggerSettings::instance()->allSettings().length());
    // The settings text may span several lines and has no stamps, so it is looked up in the raw
    // file and not in the stripped lines.
    const std::string whole = readFile(file);
    EXPECT_NE(whole.find("Environment settings:\n" + all + "\n"), std::string::npos);
    // The parameter list gives way to the line number: "void A::f(int)" with 88 becomes "void
    // A::f(88)".
    EXPECT_EQ(body.back(), "**ERROR: void A::f(88): first 1");
    EXPECT_TRUE(std::regex_match(BUILD_DATE, std::regex(R"([A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} at [0-9]{2}:[0-9]{2}:[0-9]{2})")))
        << BUILD_DATE;
}

TEST(TraceOutput, HeaderOfATargetWithoutTypesListsAllButALL) {
    TempDir dir;
    const std::string file = dir.path() + "/t.trc";
    TraceWorker w(text(file));
    w.arm();
    w.itrace("hello");
    const std::string whole = readFile(file);
    std::string names;
    // Eleven names: ALL is in the included list here but is not printed, and the empty excluded
    // list is printed as "None".
    for (const char* n : {"CONNECTION", "CUL", "DPLX", "DSL", "ENTRY", "ERROR", "EXCPTN", "EXPR", "LCC", "RDR", "WARNING"})
        names += std::string("void TraceWorker::itrace(340):    ") + n + "\n";
    std::string body;
    // Stamps differ from line to line, so they are cut off before a block of several lines is
    // searched for as one string.
    for (const auto& l : lines(whole)) body += afterStamp(l) + "\n";
    EXPECT_NE(body.find("Included trace types:\n" + names + "void TraceWorker::itrace(340): Excluded trace types:\n"
                        "void TraceWorker::itrace(340):    None\n"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("void TraceWorker::itrace(340): hello\n"), std::string::npos);
}

TEST(TraceOutput, LineFormat) {
    const struct {
        const char* where;
        unsigned line;
        const char* type;
        const char* expected;
    } rows[] = {
        {"void A::f(int)", 88, "ERROR", "**ERROR: void A::f(88): m"},
        {"(anonymous)::g(int)", 5, "CUL", "**CUL: (anonymous)::g(int)(5): m"},
        {"src/file.cpp", 0, "DSL", "**DSL: src/file.cpp: m"},
        {"f(", 3, "**", "****: f(3): m"},
        {nullptr, 3, "DSL", "**DSL: m"},
        {"f", 1, nullptr, "f(1): m"},
        {nullptr, 0, nullptr, "m"},
    };
    TempDir dir;
    const std::string file = dir.path() + "/t.trc";
    TraceWorker w(text(file));
    w.arm();
    // Brings the header out first, so that the rows' lines can be counted from a known place.
    w.itrace("start");
    const size_t header = lines(readFile(file)).size();
    for (const auto& row : rows) traceLine(w, row.where, row.line, row.type, "%s", "m");
    const std::vector<std::string> got = lines(readFile(file));
    ASSERT_EQ(got.size(), header + sizeof rows / sizeof rows[0]);
    // The id is printed as a signed number, which is why the stamp pattern allows a minus.
    const std::string tid = "(" + std::to_string(static_cast<long>(pthread_self())) + "): ";
    for (unsigned i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
        const std::string& l = got[header + i];
        EXPECT_EQ(afterStamp(l), rows[i].expected);
        EXPECT_NE(l.find(tid), std::string::npos) << l;
    }
}

TEST(TraceOutput, LongMessagesAreWrittenWholeUpToTheLineSizeAndCutBeyond) {
    TempDir dir;
    const std::string file = dir.path() + "/t.trc";
    TraceWorker w(text(file));
    w.arm();
    w.itrace("start");
    const size_t header = readFile(file).size();

    const size_t sizes[] = {2000, 2100, 100000, 200000, 1000000};
    for (size_t n : sizes) {
        std::string message(n, 'a');
        // The last character differs from the rest, so a line that was cut shows by its ending as
        // well as by its length.
        message.back() = 'z';
        traceLine(w, "f", 1, "DSL", "%s", message.c_str());
        // A second line follows each long one to prove that a cut line still ends in a newline and
        // doesn't swallow what comes next.
        traceLine(w, "f", 2, "DSL", "after");
    }
    const std::vector<std::string> got = lines(readFile(file).substr(header));
    ASSERT_EQ(got.size(), 2 * (sizeof sizes / sizeof sizes[0]));
    for (unsigned i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
        SCOPED_TRACE(sizes[i]);
        const std::string& l = got[2 * i];
        const std::string body = afterStamp(l);
        ASSERT_EQ(body.rfind("**DSL: f(1): aaa", 0), 0u);
        const std::string prefix = l.substr(0, l.size() - body.size()) + "**DSL: f(1): ";
        // The message fits if stamp, type, place, text and newline together stay below the buffer
        // size, which leaves one byte for the terminator. A longer line is cut to kLineSize - 2
        // characters plus the newline.
        if (prefix.size() + sizes[i] + 1 < TraceWorker::kLineSize) {
            EXPECT_EQ(l.size(), prefix.size() + sizes[i]);
            EXPECT_EQ(l.back(), 'z');
        } else {
            // Cut: newline and terminator still fit in the line buffer.
            EXPECT_EQ(l.size() + 1, TraceWorker::kLineSize - 1);
            EXPECT_EQ(l.back(), 'a');
        }
        EXPECT_EQ(afterStamp(got[2 * i + 1]), "**DSL: f(2): after");
    }
}

TEST(TraceOutput, ErrnoIsKept) {
    TempDir dir;
    TraceWorker w(text(dir.path() + "/t.trc"));
    w.arm();
    // Covers three paths that make system calls: a line that opens the file, a line that only
    // writes, and an open that fails. Callers may trace between a failed call and their look at
    // errno.
    errno = 1234;
    traceLine(w, "f", 1, "ERROR", "opens");
    EXPECT_EQ(errno, 1234);
    errno = 4321;
    traceLine(w, "f", 1, "ERROR", "%s", "writes");
    EXPECT_EQ(errno, 4321);
    TraceWorker bad(text(dir.path() + "/no/such/dir/t.trc"));
    bad.arm();
    errno = 77;
    traceLine(bad, "f", 1, "ERROR", "fails");
    EXPECT_EQ(errno, 77);
}

TEST(TraceOutput, AnUnopenableTargetDisablesTheTrace) {
    TempDir dir;
    TraceWorker w(text(dir.path() + "/missing/t.trc,CUL"));
    // The flags are set from the setting alone; that the target can't be opened comes out only
    // with the first line, which then clears them.
    EXPECT_EQ(flagWords(w), "1110010000000");
    w.arm();
    traceLine(w, "f", 1, "ERROR", "x");
    EXPECT_EQ(w.state(), TraceWorker::kStopped);
    EXPECT_EQ(flagWords(w), "0000000000000");
    EXPECT_FALSE(w.childMayTrace());
    // Contrast with close(), which returns to closed: from stopped, arm() has no effect.
    w.arm();  // failure is final
    EXPECT_EQ(w.state(), TraceWorker::kStopped);
}

TEST(TraceOutput, CloseWritesTheEndLineAndReturnsToClosed) {
    TempDir dir;
    const std::string file = dir.path() + "/t.trc";
    TraceWorker w(text(file));
    w.arm();
    w.itrace("x");
    // False with an open file target, because a child would write into the same file; the
    // directory test below expects true.
    EXPECT_FALSE(w.childMayTrace());
    w.close();
    EXPECT_EQ(w.state(), TraceWorker::kClosed);
    EXPECT_EQ(flagWords(w), "0000000000000");
    const std::vector<std::string> got = lines(readFile(file));
    ASSERT_GE(got.size(), 2u);
    // The end line is the last but one: its time text ends with a newline, and the line's own
    // newline leaves an empty line after it.
    EXPECT_EQ(afterStamp(got[got.size() - 2]).rfind("void TraceWorker::itrace(340): Trace end at ", 0), 0u);
    const size_t before = readFile(file).size();
    traceLine(w, "f", 1, "ERROR", "after close");
    EXPECT_EQ(readFile(file).size(), before);
}

TEST(TraceOutput, ADirectoryTargetGivesEachProcessItsOwnFile) {
    TempDir dir;
    TraceWorker w(text(dir.path() + ",CUL"));
    w.arm();
    traceLine(w, "f", 1, "CUL", "parent");
    // In a directory the file is named after the process id, so parent and child get different
    // files without any arrangement between them.
    const std::string parentFile = dir.path() + "/" + std::to_string(getpid()) + ".trc";
    ASSERT_TRUE(exists(parentFile));
    EXPECT_TRUE(w.childMayTrace());

    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Lets go of the stream inherited from the parent and leaves the worker ready, so the next
        // line opens a file named after the child's own id, with a new header.
        w.processForked();
        traceLine(w, "f", 2, "CUL", "child");
        // The result travels in the exit code, as a failed expectation in the child would not
        // reach the parent's test run. _exit skips the exit handlers and the flushing of stdio
        // buffers copied from the parent.
        _exit(w.state() == TraceWorker::kOpen ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);

    const std::string childText = readFile(dir.path() + "/" + std::to_string(child) + ".trc");
    EXPECT_NE(childText.find("Trace start at "), std::string::npos);
    EXPECT_NE(childText.find("**CUL: f(2): child\n"), std::string::npos);
    EXPECT_EQ(childText.find("parent"), std::string::npos);
    // The child's close of the inherited stream ends up in the parent's file.
    const std::string parentText = readFile(parentFile);
    EXPECT_NE(parentText.find("Trace end at "), std::string::npos);
    EXPECT_EQ(parentText.find("child"), std::string::npos);
    // The end line in the parent's file came from the child; the parent's worker is still open and
    // goes on writing after it.
    traceLine(w, "f", 3, "CUL", "parent again");
    EXPECT_NE(readFile(parentFile).find("**CUL: f(3): parent again\n"), std::string::npos);
}

// The trace file holds the command line, hosts and ports: it is made with
// mode 0600, an old file of this user's is emptied as before, and a link
// or another user's file at the name stops the trace and keeps its bytes,
// for a named file and for a process's file in a directory.
TEST(TraceOutput, TheFileIsPrivateAndNeverWrittenThroughALink) {
    // What stands at the trace file's name before the worker opens it. The first two must lead to
    // an open trace, the other three to a stopped one.
    enum At { kNothing, kOwnFile, kLink, kDanglingLink, kForeignFile };
    const char* const atNames[] = {"nothing", "own file", "link", "dangling link", "another user's file"};
    for (const bool inDirectory : {false, true}) {
        for (const At at : {kNothing, kOwnFile, kLink, kDanglingLink, kForeignFile}) {
            SCOPED_TRACE(std::string(inDirectory ? "directory target, " : "file target, ") + atNames[at]);
            // Giving a file to another user takes root, so without it this case is left out and a
            // note is printed.
            if (at == kForeignFile && geteuid() != 0) {
                std::printf("another user's file needs root: case skipped\n");
                continue;
            }
            TempDir dir;
            const std::string victim = dir / "victim";
            dir.file("victim", "victim bytes");
            const std::string file =
                inDirectory ? dir.path() + "/" + std::to_string(getpid()) + ".trc" : dir / "t.trc";
            switch (at) {
                case kNothing: break;
                case kOwnFile:
                    // file() wants a name relative to the directory, so the directory's path and
                    // the slash are cut off.
                    dir.file(file.substr(dir.path().size() + 1), "old trace");
                    // Starts wider than 0600, so the mode check below proves that an existing
                    // file's mode is narrowed too.
                    ASSERT_EQ(0, chmod(file.c_str(), 0644));
                    break;
                case kLink: ASSERT_EQ(0, symlink(victim.c_str(), file.c_str())); break;
                // Creating through this link would make the file "made"; its absence is checked
                // after the trace.
                case kDanglingLink: ASSERT_EQ(0, symlink((dir / "made").c_str(), file.c_str())); break;
                case kForeignFile:
                    dir.file(file.substr(dir.path().size() + 1), "foreign");
                    // Anyone may write to the file, so a refusal can't come from the permission
                    // bits and must come from the owner.
                    ASSERT_EQ(0, chmod(file.c_str(), 0666));
                    ASSERT_EQ(0, chown(file.c_str(), 65534, 65534));
                    break;
            }
            // With this mask a file created in the usual way with 0666 would end up as 0644, so
            // 0600 can't be the mask's doing. The mask belongs to the whole process and is put
            // back after the trace line.
            const mode_t mask = umask(022);
            TraceWorker w(text((inDirectory ? dir.path() : file) + ",CUL"));
            w.arm();
            traceLine(w, "f", 1, "CUL", "secret");
            umask(mask);
            const bool opens = at == kNothing || at == kOwnFile;
            EXPECT_EQ(w.state(), opens ? TraceWorker::kOpen : TraceWorker::kStopped);
            w.close();
            EXPECT_EQ(readFile(victim), "victim bytes");
            EXPECT_FALSE(exists(dir / "made"));
            struct stat st {};
            // lstat describes the name itself, so a link is seen as a link and not as the file it
            // points to.
            ASSERT_EQ(0, lstat(file.c_str(), &st));
            if (opens) {
                EXPECT_TRUE(S_ISREG(st.st_mode));
                EXPECT_EQ(st.st_mode & 07777u, 0600u);
                const std::string written = readFile(file);
                EXPECT_EQ(written.find("old trace"), std::string::npos);
                EXPECT_NE(written.find("**CUL: f(1): secret\n"), std::string::npos);
            } else if (at == kForeignFile) {
                EXPECT_EQ(readFile(file), "foreign");
            } else {
                // The link must still be in place: neither followed nor replaced by a fresh file.
                EXPECT_TRUE(S_ISLNK(st.st_mode));
            }
        }
    }
}

TEST(TraceOutput, AChildOfAFileTraceWritesNothing) {
    TempDir dir;
    const std::string file = dir.path() + "/t.trc";
    TraceWorker w(text(file));
    w.arm();
    traceLine(w, "f", 1, "ERROR", "parent");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        w.processForked();
        traceLine(w, "f", 2, "ERROR", "child");
        // For a file target processForked() leaves the child closed with the "on" flag cleared,
        // and the line traced in between must not have changed that. With a directory target the
        // child would be open here.
        _exit(w.state() == TraceWorker::kClosed && !w.isOn(Flags::kOn) ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(readFile(file).find("child"), std::string::npos);
}

// The per-type functions go through the process trace, which a child makes
// from its TRACE setting: one child per row.
TEST(TraceFunctions, EachFunctionWritesItsTypeWhenOn) {
    const struct {
        // Appended to the file name to make up the setting. In these rows the "**" line of
        // traceInfo comes out exactly where WARNING does, and FOO switches on none of the
        // functions.
        const char* types;
        const char* written;  // by traceError ... traceRDR, in this order
    } rows[] = {
        {"", "ERROR WARNING ** CONNECTION CUL DSL LCC ENTRY DPLX EXCPTN RDR"},
        {",CUL", "ERROR WARNING ** CUL"},
        {",dpLX,rdr", "ERROR WARNING ** DPLX RDR"},
        {",~,ERROR,WARNING", "CONNECTION CUL DSL LCC ENTRY DPLX EXCPTN RDR"},
        {",~,WARNING,ENTRY", "ERROR CONNECTION CUL DSL LCC DPLX EXCPTN RDR"},
        {",FOO", "ERROR WARNING **"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.types);
        TempDir dir;
        const std::string file = dir.path() + "/t.trc";
        const std::string setting = file + row.types;
        // The process trace is made once and read from the setting at that moment, so each row
        // needs a fresh process and must store the setting first. The child's exit code is 0 only
        // if errno kept its 55 through the eleven calls.
        EXPECT_EXIT(
            {
                DebuggerSettings::instance()->setNamedSetting(L"TRACE", text(setting));
                TraceImplementation::instance(nullptr);
                errno = 55;
                traceError("e", 1, "%s", "m");
                traceWarning("e", 2, "%s", "m");
                traceInfo("e", 3, "%s", "m");
                traceCONNECTION("e", 4, "%s", "m");
                traceCUL("e", 5, "%s", "m");
                traceDSL("e", 6, "%s", "m");
                traceLCC("e", 7, "%s", "m");
                traceENTRY("e", 8, "%s", "m");
                traceDPLX("e", 9, "%s", "m");
                traceEXCPTN("e", 10, "%s", "m");
                traceRDR("e", 11, "%s", "m");
                std::exit(errno == 55 ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
        std::string written;
        for (const auto& l : lines(readFile(file))) {
            const std::string body = afterStamp(l);
            // Skips the header and end lines, which have no type.
            if (body.rfind("**", 0) != 0) continue;
            const size_t colon = body.find(": e(");
            ASSERT_NE(colon, std::string::npos) << body;
            EXPECT_EQ(body.substr(body.size() - 4), "): m") << body;
            // The type lies between the two leading asterisks and ": e(". For "****: e(3): m" the
            // colon is at 4, which leaves "**".
            written += (written.empty() ? "" : " ") + body.substr(2, colon - 2);
        }
        EXPECT_EQ(written, row.written);
    }
}

// Plain instance() makes the trace but leaves it closed; instance(nullptr) keeps the same object
// and arms it; passing a worker puts that one in its place, armed as well. It runs in a child
// because the process trace would stay replaced. The exit codes 1 to 4 tell which step failed.
TEST(TraceFunctions, TheProcessTraceIsMadeOnceAndArmedByInstance) {
    EXPECT_EXIT(
        {
            TraceImplementation* first = TraceImplementation::instance();
            if (first != TraceImplementation::instance()) std::exit(1);
            TraceWorker* w = static_cast<TraceWorker*>(first);
            if (w->state() != TraceWorker::kClosed) std::exit(2);
            TraceImplementation::instance(nullptr);
            if (TraceImplementation::instance() != first || w->state() != TraceWorker::kArmed) std::exit(3);
            TraceWorker other(text("stdout"));
            TraceImplementation::instance(&other);
            if (TraceImplementation::instance() != &other || other.state() != TraceWorker::kArmed) std::exit(4);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
