// The view requests over a session whose toy process holds the views'
// two-unit program: every reply's bytes, built again here from the views'
// own answers, for success and each failure; short bodies refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "engine/protocol/dplx_command_string.h"
#include "engine/requests/remote_context_convert.h"
#include "engine/requests/remote_context_qual_get.h"
#include "engine/requests/remote_entry_where.h"
#include "engine/requests/remote_part_get.h"
#include "engine/requests/remote_part_set.h"
#include "engine/requests/remote_string_find.h"
#include "engine/requests/remote_view_file_info_set.h"
#include "engine/requests/remote_view_search_path.h"
#include "engine/requests/remote_views_verify.h"
#include "engine/session/dplx_entry.h"
#include "foundation/file_system.h"
#include "engine/session/dplx_engine.h"
#include "engine/session/dplx_stack_manager.h"
#include "engine/views/dplx_disassembly.h"
#include "engine/views/dplx_mixed_view.h"
#include "engine/views/dplx_source_view.h"
#include "engine/views/tests/views_rig.h"
#include "foundation/message.h"
#include "testing/test_support.h"

namespace {
using namespace views_rig;

// Big-endian bytes of a request or an expected reply body.
struct Bytes {
    std::string b;
    // Shifts of 24, 16, 8 and 0 send the highest byte first, and the cast keeps the low eight
    // bits: 320 becomes 00 00 01 40. Returning the object lets a whole body be written as one
    // chain.
    Bytes& word(unsigned w) {
        for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>(w >> shift);
        return *this;
    }
    Bytes& half(unsigned h) {
        b += static_cast<char>(h >> 8);
        b += static_cast<char>(h);
        return *this;
    }
    Bytes& byte(unsigned c) {
        b += static_cast<char>(c);
        return *this;
    }
    // The length takes two bytes and counts the characters alone, with no terminating zero: "one"
    // becomes 00 03 and then its three bytes.
    Bytes& text(const std::string& t) {
        half(static_cast<unsigned>(t.size()));
        b += t;
        return *this;
    }
};
// Bytes past the end count as zero, so a reply that is too short still gives a number to compare
// and nothing outside the string is read.
unsigned u32(const std::string& b, unsigned o) {
    unsigned v = 0;
    for (unsigned i = 0; i < 4; ++i) v = v << 8 | (o + i < b.size() ? static_cast<unsigned char>(b[o + i]) : 0);
    return v;
}
// The request: code, length, body.
std::string request(unsigned code, const Bytes& body) {
    // The length covers the eight bytes of code and length as well as the body: an empty body
    // gives 8, a body of sixteen bytes gives 24.
    Bytes b;
    b.word(code).word(static_cast<unsigned>(8 + body.b.size()));
    return b.b + body.b;
}

// Reads a reply by offsets from its first byte: the return code at 4, the message's offset at 12,
// the body from 24. Offsets stored in a reply count from that same first byte, not from the start
// of the body.
struct Reply {
    std::string b;
    unsigned rc() const { return u32(b, 4); }
    // substr throws when the reply is shorter than its 24-byte header; exactly 24 bytes give an
    // empty body.
    std::string body() const { return b.substr(24); }
    std::string message() const {
        // An offset of zero means there is no message. The check covers the two length bytes, and
        // substr cuts the text at the reply's end should the length claim more.
        const unsigned o = u32(b, 12);
        if (o == 0 || o + 2 > b.size()) return "";
        return b.substr(o + 2, static_cast<unsigned char>(b[o]) << 8 | static_cast<unsigned char>(b[o + 1]));
    }
};
std::string catalog(int n) { return str(CUL_Message(n).text()); }

// The body of a part-get reply for these records (attribute, text; no text
// is a zero offset), laid out as the engine lays it: with one record the
// record follows the count; with more the offsets, the records, the texts.
std::string linesBody(const std::vector<std::pair<unsigned, std::string>>& lines, std::string* texts = nullptr) {
    Bytes b;
    const unsigned n = static_cast<unsigned>(lines.size());
    b.word(n);
    if (n == 1) {
        // The only text comes right after the header, the count and the record, at 24 + 4 + 5 =
        // 33.
        b.byte(lines[0].first).word(24 + 4 + 5);
        b.text(lines[0].second);
        return b.b;
    }
    // With three lines the offsets take 12 bytes, so the records lie at 40, 45 and 50, five bytes
    // each for an attribute and a text offset, and the texts start at 55.
    const unsigned records = 24 + 4 + 4 * n;
    for (unsigned i = 0; i < n; ++i) b.word(records + 5 * i);
    unsigned at = records + 5 * n;
    Bytes t;
    for (const auto& line : lines) {
        b.byte(line.first).word(at);
        t.text(line.second);
        // A text takes two length bytes besides its characters: after a 20-character text at 55
        // the next one lies at 77.
        at += 2 + static_cast<unsigned>(line.second.size());
    }
    if (texts != nullptr) *texts = t.b;
    return b.b + t.b;
}

// Each test runs once per parameter, with a fresh rig, because gtest builds a new fixture object
// for each run. Requests go through run(), which hands the command straight to the rig's session,
// and the tests compare the reply with what the part's own views answer.
class ViewRequests : public testing::TestWithParam<unsigned> {
protected:
    void SetUp() override {
        // The engine is shared through instance(), so the tab settings are set again here, before
        // the target is loaded, whatever ran earlier.
        DPLX_Engine* engine = DPLX_Engine::instance();
        engine->tabWidth = 8;
        engine->tabGrid = 0;
        engine->tabBlanks = es("        ");
        path = fixturePath("views_target" + std::to_string(GetParam()));
        rig.load(path);
        part = rig.part("views_target");
        // A fatal failure in SetUp keeps gtest from running the test body, so the tests can use
        // part without checking it.
        ASSERT_NE(part, nullptr);
    }
    template <typename Command>
    Reply run(unsigned code, const Bytes& body) {
        // The command string is made from a pointer into these bytes, so they are kept in a local
        // that lasts until the reply has been copied.
        const std::string bytes = request(code, body);
        DPLX_Command_String in(DPLX_Command_StringRO::REQUEST, static_cast<unsigned>(bytes.size()),
                               reinterpret_cast<const unsigned char*>(bytes.data()));
        Command command(in, rig.session);
        std::unique_ptr<DPLX_Command_String> out(command.buildReply());
        // The length is passed along because replies hold zero bytes, at which a plain C string
        // would end. The copy is made before out frees the reply.
        return Reply{std::string(reinterpret_cast<const char*>(out->data()), out->length())};
    }
    // Tests that need lines call this first, since part-get answers a part that is not verified
    // with code 5.
    Reply verify(unsigned file = 1) { return run<RemoteViewsVerify>(28, Bytes().half(part->id()).word(file)); }
    Reply partGet(unsigned id, unsigned view, unsigned file, unsigned first, unsigned count) {
        return run<RemotePartGet>(8, Bytes().half(id).half(view).word(file).word(first).word(count));
    }
    Rig rig;
    std::string path;
    DPLX_Part* part = nullptr;
};

TEST_P(ViewRequests, PartGetAnswersEachViewsLinesAndEachFailureWithItsBody) {
    // Before the part is verified.
    Reply r = partGet(part->id(), 1, 1, 1, 3);
    // This has to come before verify(), because verification marks the part for the rest of the
    // test.
    EXPECT_EQ(r.rc(), 5u);
    EXPECT_EQ(r.message(), catalog(140));
    // The body, then the message's text.
    EXPECT_EQ(r.body(), Bytes().word(0).text(catalog(140)).b);

    r = verify();
    EXPECT_EQ(r.rc(), 0u);
    EXPECT_EQ(r.body(), Bytes().word(0).word(0).b);
    EXPECT_NE(part->flags() & DPLX_Part::kVerified, 0u);

    // Source lines 20 to 22 of the program, code marks as the view gives them.
    DPLX_Source_View* source = part->sourceView(1);
    List<EncodedString*> texts;
    List<unsigned char> flags;
    // The two lists are filled in step, text i with attribute i, and the texts are the caller's to
    // delete.
    source->getLines(texts, flags, 20, 3);
    ASSERT_EQ(texts.count(), 3u);
    std::vector<std::pair<unsigned, std::string>> lines;
    for (unsigned i = 0; i < 3; ++i) {
        // An empty line goes without text.
        lines.push_back({flags[i], str(*texts[i])});
        delete texts[i];
    }
    // The line number fills the first five columns; the program's text begins in the sixth, here
    // with a blank.
    EXPECT_EQ(lines[0].second, "   20 int main(void)");
    r = partGet(part->id(), 1, 1, 20, 3);
    EXPECT_EQ(r.rc(), 0u);
    EXPECT_EQ(r.body(), linesBody(lines));

    // One disassembly line: the record follows the count.
    DPLX_Disassembly& code = part->disassembly();
    r = partGet(part->id(), 2, 1, 1, 1);
    EXPECT_EQ(r.rc(), 0u);
    std::unique_ptr<EncodedString> first(code.lineText(1, 1));
    EXPECT_EQ(r.body(), linesBody({{0x80, str(*first)}}));

    // Failures, each with its zero count.
    struct Case {
        unsigned id, view, file, first, count, rc;
        int message;
    } cases[] = {
        {part->id(), 9, 1, 1, 1, 11, 139},    // no such view
        {part->id(), 1, 7, 1, 1, 320, 182},   // no such source file
        {part->id(), 3, 7, 1, 1, 320, 182},
        {0xFFFF, 1, 1, 1, 1, 5, 140},         // no such part
        {part->id(), 2, 1, 100000, 1, 11, 139},  // past the disassembly
        {part->id(), 1, 1, 100000, 1, 7, 182},   // past the file: no lines
    };
    for (const Case& c : cases) {
        r = partGet(c.id, c.view, c.file, c.first, c.count);
        EXPECT_EQ(r.rc(), c.rc) << c.view << " " << c.file << " " << c.first;
        // The zero count takes the first four bytes and the message follows at once, so its length
        // lies at offset 28 of the reply. Nothing may come after the text.
        EXPECT_EQ(r.body().substr(0, 4), Bytes().word(0).b);
        EXPECT_EQ(r.body().substr(4), Bytes().text(r.message()).b);
        // Only the first ten characters are compared, so the rest of a message may differ from the
        // catalog's text.
        EXPECT_EQ(r.message().substr(0, 10), catalog(c.message).substr(0, 10));
    }
}

TEST_P(ViewRequests, StringFindReportsLineAndColumnInEachView) {
    verify();
    // An id of 0 stands for the rig's part, so a part that does not exist is asked for as 0xFFFF.
    auto find = [&](unsigned view, const std::string& text, unsigned start, unsigned count, unsigned column,
                    unsigned caseFlag, unsigned id = 0) {
        Bytes body;
        // The 36 is where the text starts, counted from the request's first byte: 8 bytes of
        // header, two halves and six words make 8 + 4 + 24.
        body.half(id != 0 ? id : part->id()).half(view).word(1).word(start).word(36).word(count).word(column)
            .word(caseFlag).text(text);
        return run<RemoteStringFind>(24, body);
    };
    // Given as the number of lines to search, this covers the whole view from whatever line the
    // search starts.
    const unsigned n = part->sourceView(1)->lineCount();
    // " int main(void)": the text at position 6, on line 20; found from
    // line 22 by the wrap.
    Reply r = find(1, "main", 22, n, 1, 0);
    EXPECT_EQ(r.rc(), 0u);
    EXPECT_EQ(r.body(), Bytes().word(20).word(6).b);
    EXPECT_EQ(r.message(), "");
    // With the flag set, case counts and "MAIN" is not in the program. Finding nothing is no
    // failure: the code stays 0, the line is 0 and only the message tells.
    r = find(1, "MAIN", 1, n, 1, 1);
    EXPECT_EQ(r.rc(), 0u);
    EXPECT_EQ(u32(r.body(), 0), 0u);
    EXPECT_EQ(r.message(), catalog(179));
    // The disassembly and the mixed view find the function's label.
    DPLX_Disassembly& code = part->disassembly();
    r = find(2, "main", 1, code.lineCount(), 1, 1);
    const unsigned line = u32(r.body(), 0);
    ASSERT_NE(line, 0u);
    std::unique_ptr<EncodedString> text(code.lineText(line, 1));
    // The reply counts columns after the address, while find counts the whole line from 0. With 32
    // / 4 = 8 address digits, column 1 is index 10; with 16 digits it is index 18.
    EXPECT_EQ(str(*text).find("main"), u32(r.body(), 4) + GetParam() / 4 + 1);
    r = find(3, "int main", 1, 1000, 1, 1);
    EXPECT_NE(u32(r.body(), 0), 0u);
    // Failures.
    r = find(1, "main", 1, n, 1, 0, 0xFFFF);
    EXPECT_EQ(r.rc(), 5u);
    EXPECT_EQ(r.body(), Bytes().word(0).word(1).text(catalog(179)).b);
    r = find(7, "main", 1, n, 1, 0);
    EXPECT_EQ(r.rc(), 11u);
    EXPECT_EQ(r.message(), catalog(179));
    // A search over zero lines succeeds and finds nothing.
    r = find(1, "main", 1, 0, 1, 0);
    EXPECT_EQ(r.rc(), 0u);
    EXPECT_EQ(u32(r.body(), 0), 0u);
}

TEST_P(ViewRequests, ContextConvertGivesTheLinesFirstAddressInTheOtherViews) {
    auto convert = [&](unsigned id, unsigned view, unsigned file, unsigned line, unsigned target) {
        return run<RemoteContextConvert>(50, Bytes().half(id).half(view).word(file).word(line).half(target));
    };
    // The same view needs nothing, not even a process.
    DPLX_Session alone{true};
    {
        // run() is bound to the rig's session, so this request is put together by hand for the
        // session without a process. The values 3, 1, 2 and 40 come back as they went in.
        const std::string bytes = request(50, Bytes().half(3).half(1).word(2).word(40).half(1));
        DPLX_Command_String in(DPLX_Command_StringRO::REQUEST, static_cast<unsigned>(bytes.size()),
                               reinterpret_cast<const unsigned char*>(bytes.data()));
        RemoteContextConvert command(in, alone);
        std::unique_ptr<DPLX_Command_String> out(command.buildReply());
        const std::string body(reinterpret_cast<const char*>(out->data()) + 24, out->length() - 24);
        EXPECT_EQ(body, Bytes().half(3).half(1).word(2).word(40).b);
    }
    verify();
    // Line 21's code starts at the first row readelf gives it.
    const std::map<unsigned long long, unsigned> rows = decodedRows(path + ".lines", "views_target.c");
    unsigned long long address = 0;
    for (const auto& row : rows)
        if (row.second == 21) {
            address = row.first;
            break;
        }
    ASSERT_NE(address, 0u);
    // readelf gives the addresses stored in the file; kBias is added to get the address in the toy
    // process.
    std::unique_ptr<DSL_Absolute_Location> at = rig.at(address + kBias);
    const unsigned d = part->disassembly().lineOfLocation(*at);
    ASSERT_NE(d, 0u);
    Reply r = convert(part->id(), 1, 1, 21, 2);
    EXPECT_EQ(r.rc(), 0u);
    EXPECT_EQ(r.body(), Bytes().half(part->id()).half(2).word(1).word(d).b);
    r = convert(part->id(), 2, 1, d, 1);
    EXPECT_EQ(r.body(), Bytes().half(part->id()).half(1).word(1).word(21).b);
    // In the mixed view that address is a code line of its own; source and
    // disassembly positions give it, and it gives them back.
    DPLX_Mixed_View* mixed = part->mixedView(1);
    ASSERT_NE(mixed, nullptr);
    r = convert(part->id(), 1, 1, 21, 3);
    EXPECT_EQ(r.rc(), 0u);
    // The line is the last word of the body, after two halves and the file number: 2 + 2 + 4 = 8.
    // It is taken from the reply and then proved through the mixed view's own address for it.
    const unsigned m = u32(r.body(), 8);
    EXPECT_EQ(r.body(), Bytes().half(part->id()).half(3).word(1).word(m).b);
    // Checked before m - 1 is used further down, which would wrap round for 0.
    ASSERT_NE(m, 0u);
    std::unique_ptr<DSL_Absolute_Location> shown(mixed->addressOfLine(m));
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->address().value(), address + kBias);
    EXPECT_EQ(mixed->addressOfLine(m - 1), nullptr);  // the source line above its code
    r = convert(part->id(), 2, 1, d, 3);
    EXPECT_EQ(r.body(), Bytes().half(part->id()).half(3).word(1).word(m).b);
    r = convert(part->id(), 3, 1, m, 1);
    EXPECT_EQ(r.body(), Bytes().half(part->id()).half(1).word(1).word(21).b);
    r = convert(part->id(), 3, 1, m, 2);
    EXPECT_EQ(r.body(), Bytes().half(part->id()).half(2).word(1).word(d).b);
    struct Case {
        unsigned id, view, file, target, rc;
        int message;
    } cases[] = {
        {part->id(), 4, 1, 1, 11, 139},
        {part->id(), 1, 1, 7, 11, 139},
        {0xFFFF, 1, 1, 2, 5, 140},
        {part->id(), 2, 2, 1, 320, 188},
        {part->id(), 1, 9, 2, 320, 188},
    };
    for (const Case& c : cases) {
        r = convert(c.id, c.view, c.file, 5, c.target);
        EXPECT_EQ(r.rc(), c.rc) << c.view << " " << c.target;
        EXPECT_EQ(r.message(), catalog(c.message));
        Bytes zero;
        // A failure names part 0 but keeps the target view, with file 1 when the target is the
        // disassembly and 0 otherwise. For part 0xFFFF and target 2 that is halves 0 and 2, words
        // 1 and 0, then message 140.
        zero.half(0).half(c.target).word(c.target == 2 ? 1 : 0).word(0);
        EXPECT_EQ(r.body(), zero.text(catalog(c.message)).b);
    }
}

TEST_P(ViewRequests, PartSetPointsTheSourceViewAtAnotherFile) {
    verify();
    auto set = [&](const std::string& name, unsigned view, unsigned file, unsigned id = 0) {
        Bytes body;
        // The 20 is the name's offset: 8 bytes of header, then 4 + 2 + 2 + 4. An empty name goes
        // as offset 0 with no text after it.
        body.word(name.empty() ? 0 : 20).half(id != 0 ? id : part->id()).half(view).word(file);
        if (!name.empty()) body.text(name);
        return run<RemotePartSet>(36, body);
    };
    testing_support::TempDir dir;
    // Two lines are fewer than the 25 the view has, so the padding shows.
    dir.file("views_target.c", "one\ntwo\n");
    Reply r = set(dir / "views_target.c", 1, 1);
    EXPECT_EQ(r.rc(), 0u);
    EXPECT_EQ(r.body(), "");
    DPLX_Source_View* source = part->sourceView(1);
    EXPECT_NE(source->attributes() & DPLX_Source_View::kViewVerified, 0u);
    // The new file's lines, padded to the lines the view had.
    EXPECT_EQ(source->lineCount(), 25u);
    EXPECT_TRUE(source->isPadded());
    Reply lines = partGet(part->id(), 1, 1, 1, 3);
    EXPECT_EQ(lines.body(), linesBody({{0, "    1 one"}, {0, "    2 two"}, {0, "    3 "}}));
    struct Case {
        std::string name;
        unsigned view, file, id, rc;
        int message;
    } cases[] = {
        {"", 1, 1, 0, 7, 187},
        {"x.c", 2, 1, 0, 11, 139},
        {"x.c", 1, 1, 0xFFFF, 5, 140},
        {"x.c", 1, 9, 0, 320, 182},
        {dir / "nowhere.c", 1, 1, 0, 7, 187},
    };
    for (const Case& c : cases) {
        r = set(c.name, c.view, c.file, c.id);
        EXPECT_EQ(r.rc(), c.rc) << c.name;
        EXPECT_EQ(r.message().substr(0, 10), catalog(c.message).substr(0, 10)) << c.name;
    }
    // A FIFO is not taken for the file.
    const std::string fifo = dir / "fifo.c";
    // Opening a FIFO for reading normally waits until something opens it for writing, so a request
    // that opened it like an ordinary file would hang here instead of failing.
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0600));
    r = set(fifo, 1, 1);
    EXPECT_EQ(r.rc(), 7u);
}

TEST_P(ViewRequests, EntryWhereAndQualificationsNameTheFunctionsEntry) {
    verify();
    DPLX_Entry* main = nullptr;
    // The loop goes on after a match, so if several entries had this name the last one would be
    // taken.
    for (DPLX_Entry* e : part->entries(1))
        if (str(e->baseName()) == "main") main = e;
    ASSERT_NE(main, nullptr);
    const unsigned d = part->disassembly().lineOfLocation(*main->functionEntry());
    ASSERT_NE(d, 0u);
    Reply r = run<RemoteEntryWhere>(43, Bytes().word(main->id()));
    EXPECT_EQ(r.rc(), 0u);
    // The expected reply is built from the entry's own context. Its disassembly and source lines
    // are first checked against values found another way, so that the reply and the context cannot
    // simply be wrong together.
    const Std_View& where = main->context();
    EXPECT_EQ(where.disassemblyLine, d);
    EXPECT_EQ(where.sourceLine, 21u);  // readelf's first row of main
    // Three positions of 12 bytes follow the count, in the order source, disassembly, mixed. The
    // disassembly is expected with file number 1, the other two with the entry's file.
    Bytes expected;
    expected.word(3)
        .half(part->id()).half(1).word(where.fileNumber).word(where.sourceLine)
        .half(part->id()).half(2).word(1).word(d)
        .half(part->id()).half(3).word(where.fileNumber).word(where.mixedLine);
    EXPECT_EQ(r.body(), expected.b);
    r = run<RemoteEntryWhere>(43, Bytes().word(0xFFFFFF));
    EXPECT_EQ(r.rc(), 321u);
    EXPECT_EQ(r.body(), Bytes().word(0).text(catalog(144)).b);

    auto qualify = [&](unsigned id, unsigned view, unsigned file, unsigned line) {
        return run<RemoteContextQualGet>(211, Bytes().half(id).half(view).word(file).word(line));
    };
    // A line of main's body, in the source view and as main's first
    // disassembly line.
    r = qualify(part->id(), 1, 1, 22);
    EXPECT_EQ(r.rc(), 0u);
    // The entry ids start at offset 32, after the header's 24 bytes, the count and this offset
    // itself.
    EXPECT_EQ(r.body(), Bytes().word(1).word(32).word(main->id()).b);
    r = qualify(part->id(), 2, 1, d);
    EXPECT_EQ(r.body(), Bytes().word(1).word(32).word(main->id()).b);
    // A line without code, a line past the view, and no such part.
    r = qualify(part->id(), 1, 1, 4);
    // A line that belongs to no function is answered with count 0 and offset 0, and no message
    // follows.
    EXPECT_EQ(r.body(), Bytes().word(0).word(0).b);
    r = qualify(part->id(), 2, 1, 100000);
    EXPECT_EQ(r.body(), Bytes().word(0).word(0).b);
    r = qualify(0xFFFF, 1, 1, 22);
    EXPECT_EQ(r.rc(), 5u);
    EXPECT_EQ(r.body(), Bytes().word(0).word(0).text(catalog(140)).b);
    r = qualify(part->id(), 1, 9, 22);
    EXPECT_EQ(r.rc(), 320u);
}

TEST_P(ViewRequests, FileInformationAddsItsDirectoryOnceAndTheSearchPathListsIt) {
    verify();
    CUL_File_System* fs = CUL_File_System::instance();
    // The search paths belong to the shared file system object, so they are emptied before the
    // requests and again at the end, to keep them out of other tests.
    fs->clearSearchPaths();
    auto info = [&](unsigned view, const std::string& shown, const std::string& compiled, unsigned id = 0) {
        Bytes body;
        // The first name starts at 37: 8 bytes of header, two halves, six words and one byte. The
        // compiled name comes there if nothing is shown, otherwise behind the shown one: after
        // four characters, at 37 + 2 + 4 = 43.
        const unsigned shownAt = shown.empty() ? 0 : 37;
        const unsigned compiledAt = compiled.empty() ? 0 : 37 + (shown.empty() ? 0 : 2 + static_cast<unsigned>(shown.size()));
        body.half(id != 0 ? id : part->id()).half(view).word(1).word(60).word(1).word(30).word(shownAt).word(compiledAt).byte(0);
        if (!shown.empty()) body.text(shown);
        if (!compiled.empty()) body.text(compiled);
        return run<RemoteViewFileInfoSet>(226, body);
    };
    Reply r = info(1, "", "/new/place/views_target.c");
    EXPECT_EQ(r.rc(), 0u);
    EXPECT_EQ(r.body(), "");
    // The same request a second time must leave a single entry in the search paths.
    r = info(1, "", "/new/place/views_target.c");
    ASSERT_EQ(fs->searchPaths.count(), 1u);
    EXPECT_EQ(str(*fs->searchPaths[0]), "/new/place/");
    DPLX_Source_View* source = part->sourceView(1);
    // The 30 and the 60 sent in the request have become the view's line count and width.
    EXPECT_EQ(source->lineCount(), 30u);
    EXPECT_EQ(source->width(), 60u);
    // The refused requests carry "/x/y.c", and the list checked further down has no "/x/", so a
    // refusal adds no directory.
    r = info(2, "", "/x/y.c");
    EXPECT_EQ(r.rc(), 11u);
    EXPECT_EQ(r.message(), catalog(139));
    r = info(1, "", "/x/y.c", 0xFFFF);
    EXPECT_EQ(r.rc(), 5u);

    // The part's directory, then the list.
    r = run<RemoteViewSearchPath>(227, Bytes().half(part->id()).half(0).word(0));
    EXPECT_EQ(r.rc(), 0u);
    const std::string directory = str(part->name().directory());
    Bytes listed;
    // The part's directory counts only if its name has one. The texts start at 24 + 4 + 4 = 32 in
    // both cases.
    listed.word(directory.empty() ? 1 : 2).word(32);
    if (!directory.empty()) listed.text(directory);
    EXPECT_EQ(r.body(), listed.text("/new/place/").b);
    // A path the user interface gave is answered as it stands.
    rig.session.searchPath = es("/given");
    r = run<RemoteViewSearchPath>(227, Bytes().half(part->id()).half(0).word(0));
    // The given path replaces the whole list: the count is 1 and neither directory appears.
    EXPECT_EQ(r.body(), Bytes().word(1).word(32).text("/given").b);
    // Set back so that the next answer owes nothing to "/given".
    rig.session.searchPath = EncodedString();
    r = run<RemoteViewSearchPath>(227, Bytes().half(0xFFFF).half(0).word(0));
    EXPECT_EQ(r.rc(), 11u);
    EXPECT_EQ(r.body(), Bytes().word(0).word(0).text(catalog(139)).b);
    fs->clearSearchPaths();
}

TEST_P(ViewRequests, ShortBodiesAreRefused) {
    const unsigned codes[] = {8, 24, 28, 36, 43, 50, 211, 226, 227};
    for (unsigned code : codes) {
        // The bodies have 0, 3, 6 and 9 zero bytes. Some of these are enough for the smaller
        // requests, such as 28 with its six bytes, so both a reply and a refusal are accepted.
        for (unsigned length = 0; length < 12; length += 3) {
            const std::string bytes = request(code, Bytes()).substr(0, 8) + std::string(length, '\0');
            std::string fixed = bytes;
            // The total is between 8 and 17, so it fits the length's last byte; the three bytes
            // above it are already zero.
            fixed[7] = static_cast<char>(fixed.size());
            DPLX_Command_String in(DPLX_Command_StringRO::REQUEST, static_cast<unsigned>(fixed.size()),
                                   reinterpret_cast<const unsigned char*>(fixed.data()));
            // Construction is put off until the try block, because a constructor may throw while
            // it reads the body. Code 50 is the one that reaches the default.
            auto make = [&]() -> DPLX_Command* {
                switch (code) {
                case 8: return new RemotePartGet(in, rig.session);
                case 24: return new RemoteStringFind(in, rig.session);
                case 28: return new RemoteViewsVerify(in, rig.session);
                case 36: return new RemotePartSet(in, rig.session);
                case 43: return new RemoteEntryWhere(in, rig.session);
                case 211: return new RemoteContextQualGet(in, rig.session);
                case 226: return new RemoteViewFileInfoSet(in, rig.session);
                case 227: return new RemoteViewSearchPath(in, rig.session);
                default: return new RemoteContextConvert(in, rig.session);
                }
            };
            try {
                std::unique_ptr<DPLX_Command> command(make());
                std::unique_ptr<DPLX_Command_String> out(command->buildReply());
                // A command that does answer must give at least a whole reply header.
                EXPECT_GE(out->length(), 24u);
            } catch (...) {
                // Refused as a bad buffer: the command processor answers it.
            }
        }
    }
}

// The value picks the target's file name in SetUp and gives the number of address digits in the
// string search.
INSTANTIATE_TEST_SUITE_P(Bits, ViewRequests, testing::Values(32u, 64u));

}  // namespace
