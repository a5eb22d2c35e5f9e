// The part, entry, context, view, thread and pass-through printers on
// requests and replies in the engine's layouts; the PartGet comparison with
// and without -xaddr- and its digit alphabet; malformed packets, also as
// the dump loop ends on them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "foundation/std_exception.h"
#include "testing/test_support.h"
#include "tools/pktview/part_printers.h"
#include "tools/pktview/pktview.h"
#include "tools/pktview/tests/command_writer.h"
#include "tools/pktview/tests/printed_body.h"

namespace {

using namespace log_writer;
using namespace change_items;
using namespace printed_body;

const Context kSource{7, 1, 2, 30};

// A body that is nothing but a context, as a qualification request and a convert reply have it.
Item contextBody(const Context& c) { return Item().raw(context(c)); }

// The flags choose the two marks before the text: 0x80 puts an x in the second column, 0x40 an l
// in the third. The last line has no text, so its printout ends right after the marks and a space.
const std::vector<Line> kThreeLines = {{0, "int x;"}, {0x80, "x = 1;"}, {0x40, ""}};

TEST(PktviewPartPrinters, PartGetPrintouts) {
    Item request;
    // The line count is printed as a signed number, so 0xFFFFFFFF comes out as -1.
    request.u16(7).u16(1).u32(2).u32(10).u32(0xFFFFFFFF);
    const std::vector<Line> twelve(12, Line{0, "line"});
    struct Case {
        const char* name;
        bool allSource;
        std::string bytes, body;
        RO::String_Type type = RO::REPLY;
    };
    // Without the option the texts give way to a notice, but only if there are lines: an empty
    // reply prints its count and nothing more, with the option or without. One line lies directly
    // in the reply, several are reached through offsets, and the two layouts need a case each.
    const std::vector<Case> cases = {
        {"request", false, req(8, request),
         "  Part ID : 7\n  View ID : 1\n  Source File: 2\n  Start Line : 10\n  Line Count : -1\n\n", RO::REQUEST},
        {"twelve lines without -as", false, rep(8, partGetReply(twelve)),
         "  Lines Returned : 12\n\nTEXT LINES NOT PRINTED\n\n"},
        {"no lines", false, rep(8, partGetReply({})), "  Lines Returned : 0\n\n"},
        {"no lines with -as", true, rep(8, partGetReply({})), "  Lines Returned : 0\n\n"},
        {"one line in place", true, rep(8, partGetReply({{0xC0, "int x;"}})),
         "  Lines Returned : 1\n\nTEXT LINES:\n xl int x;\n\n"},
        {"three lines through offsets, one without text", true, rep(8, partGetReply(kThreeLines)),
         "  Lines Returned : 3\n\nTEXT LINES:\n    int x;\n x  x = 1;\n  l \n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSession(309, 0);
        // The option is set anew for each case, after the session, so no case inherits it from the
        // one before.
        ReaderOptions::instance().printAllSource = c.allSource;
        EXPECT_EQ(bodyOf(c.bytes, c.type), c.body);
    }
}

TEST(PktviewPartPrinters, EntryContextViewAndPassThroughPrintouts) {
    Item search, searchOdd, open, openAll, openReply, openNegative, find, findPlain, findReply, verify, verifyReply,
        paths, partSet, where, convertRequest, moduleAdd, moduleOdd, passOn, passOff, passLines, command, thread,
        pathRequest;
    // The last byte is the search type: 1 prints as case insensitive. The 7 below has no name and
    // is printed as a number.
    search.u16(0).text("main").u32(0).u8(1);
    searchOdd.u16(0xFFFF).text("").u32(5).u8(7);
    open.u32(0).text("x.c");
    // The module id prints signed, so 0xFFFFFFFF becomes -1. With an empty name the PartFileName
    // line is left out altogether.
    openAll.u32(0xFFFFFFFF).text("");
    openReply.u16(2).u16(7).u16(9);
    // The 16-bit id is widened with its sign and then printed unsigned: 0xFFFF becomes 0xFFFFFFFF,
    // which is 4294967295.
    openNegative.u16(1).u16(0xFFFF);
    // The top bit of the last word is the case flag. The next request sets all the other bits
    // instead, 0x7FFFFFFF, and must print no flag at all, which shows that they are ignored.
    find.raw(context({7, 1, 2, 10})).text("count").u32(100).u32(1).u32(0x80000000);
    findPlain.raw(context({7, 2, 1, 1})).text("lwz").u32(0).u32(0).u32(0x7FFFFFFF);
    findReply.u32(12).u32(5);
    verify.u16(7).u32(1);
    verifyReply.u32(0).u32(0);
    // The path list that the reader knows; the engine sends two zeros.
    paths.u32(2).deferred(text16("/src") + text16("/usr/src"));
    partSet.text("/src/x.c").u16(7).u16(1).u32(1);
    where.u32(3).raw(context({7, 1, 2, 30}) + context({7, 2, 1, 120}) + context({7, 3, 2, 45}));
    convertRequest.raw(context(kSource)).u16(2);
    // Not commands of this engine: the layouts are the reader's.
    moduleAdd.text("libx.so").u32(1);
    moduleOdd.text("").u32(0xFFFFFFFF);
    // Again a flag and its complement: 0x80000000 prints PassThruEnabled, while 0x7FFFFFFF has
    // every bit but that one and prints nothing.
    passOn.u32(0x80000000);
    passOff.u32(0x7FFFFFFF);
    passLines.u32(50).u32(0x80000000);
    command.text("ls");
    // One word serves two commands: code 43 prints it as an entry id, code 65 as a DU.
    thread.u32(1);
    pathRequest.u16(7).u16(0).u32(0);
    const std::string entry5 =
        "  Entry ID: 5\n  Entry Name: main\n  Demangled Name: main()\n  Return Type: \n  Part ID        : 7\n"
        "    View number  : 1\n    View file num: 2\n    View line num: 30\n";
    // Part id and line number are unsigned in an entry, so 0xFFFF prints as 65535 and 0xFFFFFFFF
    // as 4294967295. The open reply shows the same 16 bits with their sign.
    const std::string entry6 =
        "  Entry ID: 6\n  Entry Name: f\n  Demangled Name: ns::f(int)\n  Return Type: \n  Part ID        : 65535\n"
        "    View number  : 2\n    View file num: 1\n    View line num: 4294967295\n";
    const std::string contextLine = "  Standard View-  PartId: 7  ViewId: 1  SrcFile: 2  Line: 30\n";
    // Each case pairs one packet with its full printout after the common header. Repeated entries
    // and ids are printed as often as they occur, as the entry list 5, 6, 5 and the id list 5, 5,
    // 9 show. Paths of a verify reply are numbered from 0, search paths from 1. An empty list
    // keeps its count line, except in the where reply, whose zero prints nothing.
    const std::vector<Golden> cases = {
        {"search", 309, RO::REQUEST, req(10, search),
         "  PartID: 0\n  EntryName: main\n  EntryID: 0\n  Search Type: Case Insensitive\n"},
        {"search type 7", 309, RO::REQUEST, req(10, searchOdd),
         "  PartID: 65535\n  EntryName: \n  EntryID: 5\n  Search Type: Unknown(7)!!!\n"},
        {"no entries", 309, RO::REPLY, rep(10, entrySearchReply({})),
         "  Entrys: 0\n  The list of entries is empty.\n"},
        {"one entry in place", 309, RO::REPLY, rep(10, entrySearchReply({{5, "main", "main()", kSource}})),
         "  Entrys: 1\n" + entry5},
        {"three entries through offsets", 309, RO::REPLY,
         rep(10, entrySearchReply({{5, "main", "main()", kSource},
                                   {6, "f", "ns::f(int)", {0xFFFF, 2, 1, 0xFFFFFFFF}},
                                   {5, "main", "main()", kSource}})),
         "  Entrys: 3\n" + entry5 + entry6 + entry5},
        {"open", 309, RO::REQUEST, req(17, open), "  Module ID : 0\n  PartFileName = x.c\n\n"},
        {"open without a name", 309, RO::REQUEST, req(17, openAll), "  Module ID : -1\n\n"},
        {"parts found", 309, RO::REPLY, rep(17, openReply), "  NumParts : 2\n  Part IDs Found: 7  9  \n\n"},
        {"part ids widened with their sign", 309, RO::REPLY, rep(17, openNegative),
         "  NumParts : 1\n  Part IDs Found: 4294967295  \n\n"},
        {"none found", 309, RO::REPLY, rep(17, Item().u16(0)), "  NumParts : 0\n  Part IDs Found: \n\n"},
        {"find", 309, RO::REQUEST, req(24, find),
         "  Standard View-  PartId: 7  ViewId: 1  SrcFile: 2  Line: 10\n  Search EncodedString: count\n"
         "  Num Lines to Search: 100  Starting Column: 1  Search Flags:  CaseSensitive\n"},
        {"find without regard to case", 305, RO::REQUEST, req(24, findPlain),
         "  Standard View-  PartId: 7  ViewId: 2  SrcFile: 1  Line: 1\n  Search EncodedString: lwz\n"
         "  Num Lines to Search: 0  Starting Column: 0  Search Flags:\n"},
        {"found", 309, RO::REPLY, rep(24, findReply), "  Line Number: 12\n  Column Number: 5\n"},
        {"verify", 309, RO::REQUEST, req(28, verify), "  Part Id:    7\n  SourceFile: 1\n"},
        {"verify reply of the engine", 309, RO::REPLY, rep(28, verifyReply), " Number of Paths: 0\n"},
        {"verify reply with paths", 309, RO::REPLY, rep(28, paths),
         " Number of Paths: 2\n    Path[0] : /src\n    Path[1] : /usr/src\n"},
        {"part set", 309, RO::REQUEST, req(36, partSet),
         "  File Name: /src/x.c\n  Part ID: 7\n  View ID: 1\n  File Index: 1\n"},
        {"where", 309, RO::REQUEST, req(43, thread), "  Entry ID: 1\n"},
        {"where reply", 309, RO::REPLY, rep(43, where),
         "  Standard View 0 -  PartId: 7  ViewId: 1  SrcFile: 2  Line: 30\n"
         "  Standard View 1 -  PartId: 7  ViewId: 2  SrcFile: 1  Line: 120\n"
         "  Standard View 2 -  PartId: 7  ViewId: 3  SrcFile: 2  Line: 45\n"},
        {"where reply for an unknown entry", 309, RO::REPLY, rep(43, Item().u32(0)), ""},
        {"convert", 309, RO::REQUEST, req(50, convertRequest), contextLine + "  ViewId: 2\n"},
        {"converted", 309, RO::REPLY, rep(50, contextBody({7, 2, 1, 120})),
         "  Standard View-    PartId: 7    ViewId: 2    SrcFile: 1    Line: 120\n"},
        {"module add", 309, RO::REQUEST, req(52, moduleAdd), "  Module Name: libx.so\n  Module Type: ServiceModule\n"},
        {"module add of another type", 309, RO::REQUEST, req(52, moduleOdd),
         "  Module Name: \n  Module Type: Unknown(4294967295)!!!\n"},
        {"pass-through on", 309, RO::REQUEST, req(61, passOn), "  PassThru Attributes: PassThruEnabled  \n"},
        {"pass-through off", 309, RO::REQUEST, req(61, passOff), "  PassThru Attributes: \n"},
        {"pass-through lines", 309, RO::REQUEST, req(62, passLines),
         "  Max Num Lines: 50\n  PassThru Attributes: PassThruEnabled  \n"},
        {"pass-through command", 309, RO::REQUEST, req(64, command), "  Command: ls\n"},
        {"thread", 309, RO::REQUEST, req(65, thread), "  DU: 1\n"},
        {"qualification", 309, RO::REQUEST, req(211, contextBody(kSource)), contextLine},
        {"entries of a line", 309, RO::REPLY, rep(211, qualifiedReply({5, 5, 9})),
         "  Number of Entrys: 3\n  Entry Array-\n    Entry ID: 5\n    Entry ID: 5\n    Entry ID: 9\n"},
        {"no entries of a line", 309, RO::REPLY, rep(211, qualifiedReply({})),
         "  Number of Entrys: 0\n  Entry Array-\n"},
        {"view file", 309, RO::REQUEST, req(226, viewFileInfo(7, 1, 1, 80, 1, 120, "/home/u/x.c", "/src/x.c", 0x80)),
         "    PartId: 7 ViewId: 1 SrcFile: 1\n    Source File:  /home/u/x.c    Base Name:    /src/x.c\n"
         "      RecordLength: 80    Start_line:   1    End_line:     120\n      ViewAttr: VIEW_VERIFIED  \n"},
        // The engine's record ends with its flag byte; without texts
        // nothing follows it.
        {"view file without names", 309, RO::REQUEST, req(226, viewFileInfo(7, 3, 2, 80, 1, 120, "", "", 0x04)),
         "    PartId: 7 ViewId: 3 SrcFile: 2\n    Source File:      Base Name:    \n"
         "      RecordLength: 80    Start_line:   1    End_line:     120\n      ViewAttr: VIEW_NO_SWITCH\n"},
        {"search path", 309, RO::REQUEST, req(227, pathRequest), "    PartId: 7 ViewId: 0 SrcFile: 0\n"},
        {"search paths", 309, RO::REPLY, rep(227, searchPathReply({"/src", "/usr/src"})),
         "   Number of Paths : 2\n   Path 1 : /src\n   Path 2 : /usr/src\n"},
        {"search paths of an unknown part", 309, RO::REPLY, rep(227, searchPathReply({})),
         "   Number of Paths : 0\n"},
    };
    // The session is set for each case because the level is part of it; the plain find runs at
    // 305.
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.name);
        setSession(c.level, 0);
        EXPECT_EQ(bodyOf(c.bytes, c.type), c.body);
    }
    // Search paths are never a mismatch in replay.
    setSession(309, 0);
    // Neither the number of paths nor their texts agree here, and the replies still match.
    EXPECT_TRUE(repliesMatch(rep(227, searchPathReply({"/src"})), rep(227, searchPathReply({"/opt/src", "/x"}))));
}

// Builds a PartGet reply in which every line carries the same flags, so a test of the texts cannot
// fail on a flag by accident.
std::string lines(const std::vector<std::string>& texts, uint32_t flags = 0) {
    std::vector<Line> l;
    for (const std::string& t : texts) l.push_back({flags, t});
    return rep(8, partGetReply(l));
}

// Replies compare line by line; with -xaddr- a disassembly line may differ
// in the digits of its code addresses.
TEST(PktviewPartPrinters, PartGetComparisonAndCodeAddresses) {
    // The two packets stand for the recorded and the live reply, and match is the verdict expected
    // for them.
    struct Case {
        const char* name;
        bool xaddr;
        std::string recorded, live;
        bool match;
    };
    // The two texts have the same length and differ only in digits, once in the leading address
    // and once in the operand.
    const std::string a = "0x10000100  bl     0x10000140";
    const std::string b = "0x20000200  bl     0x20000240";
    // Tolerance needs a line that starts with 0x on both sides and has the same length. The
    // leading address is then skipped, even with zz in it, but must end at the same column:
    // 0x1000010 with two blanks is as long as 0x10000100 with one, and fails. After it, two
    // differing characters pass only if both are hex digits. That covers any operand, so r3
    // matches r4, while lwz against lwx does not match.
    const std::vector<Case> cases = {
        {"equal texts", false, lines({"int x;", a}), lines({"int x;", a}), true},
        {"addresses differ without -xaddr-", false, lines({a}), lines({b}), false},
        {"addresses differ with -xaddr-", true, lines({"int x;", a}), lines({"int x;", b}), true},
        {"the leading address is not compared", true, lines({"0x1000zz00  nop"}), lines({"0x10000000  nop"}), true},
        {"leading addresses of another length", true, lines({"0x1000010  bl 0x100"}), lines({"0x10000100 bl 0x100"}),
         false},
        {"texts of another length", true, lines({a}), lines({a + " "}), false},
        {"another prefix", true, lines({a}), lines({"0X" + a.substr(2)}), false},
        {"a source line is never tolerated", true, lines({"x = 0x10;"}), lines({"x = 0x20;"}), false},
        {"a short text", true, lines({"0x"}), lines({"0y"}), false},
        {"operand digits", true, lines({"0x100  lwz r3"}), lines({"0x100  lwz r4"}), true},
        {"an operand letter that is not a digit", true, lines({"0x100  lwz r3"}), lines({"0x100  lwx r3"}), false},
        {"other flags", true, lines({a}, 0x80), lines({a}, 0), false},
        {"another count", false, lines({a}), lines({a, a}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSession(309, 0);
        // The digit alphabet outlives a comparison, so it is restored for each case; otherwise an
        // earlier case could settle the outcome of a later one.
        resetPartGetDigitAlphabetForTest();
        if (c.xaddr) ReaderOptions::instance().ignoreFlags |= ReaderOptions::kCodeAddresses;
        EXPECT_EQ(repliesMatch(c.recorded, c.live), c.match);
    }
}

// The first differing pair of letters fixes the case for the rest of the
// run; pairs with a decimal digit leave the alphabet as it is.
TEST(PktviewPartPrinters, PartGetDigitAlphabetNarrowsOnce) {
    // Both sides have the same leading address, so what decides is the pair of digits in the
    // operand.
    const auto match = [](const std::string& recorded, const std::string& live) {
        return repliesMatch(lines({recorded}), lines({live}));
    };
    setSession(309, 0);
    ReaderOptions::instance().ignoreFlags |= ReaderOptions::kCodeAddresses;
    resetPartGetDigitAlphabetForTest();
    // The pair a and b is allowed by the full alphabet, and being lower case it removes the
    // capitals.
    EXPECT_TRUE(match("0x100  bl 0x1a0", "0x100  bl 0x1b0"));
    EXPECT_STREQ(partGetDigitAlphabet(), "0123456789abcdef");
    // A and B would have passed before the line above; now neither is in the alphabet.
    EXPECT_FALSE(match("0x100  bl 0x1A0", "0x100  bl 0x1B0"));
    // A letter against a decimal digit still matches after the choice, as long as the letter has
    // the chosen case.
    EXPECT_TRUE(match("0x100  bl 0x1c0", "0x100  bl 0x150"));
    EXPECT_STREQ(partGetDigitAlphabet(), "0123456789abcdef");

    resetPartGetDigitAlphabetForTest();
    EXPECT_TRUE(match("0x100  bl 0x120", "0x100  bl 0x1F0"));  // a digit: no choice made
    EXPECT_STREQ(partGetDigitAlphabet(), "0123456789ABCDEFabcdef");
    // The first pair with letters on both sides, C and D, now settles on capitals. Equal
    // characters are not looked up, so the small b of "bl" does no harm afterwards.
    EXPECT_TRUE(match("0x100  bl 0x1C0", "0x100  bl 0x1D0"));
    EXPECT_STREQ(partGetDigitAlphabet(), "0123456789ABCDEF");
    EXPECT_FALSE(match("0x100  bl 0x1c0", "0x100  bl 0x1d0"));
    EXPECT_TRUE(match("0x100  bl 0x1C0", "0x100  bl 0x190"));

    // A pair of letters of both cases fails and decides nothing.
    resetPartGetDigitAlphabetForTest();
    // Both letters are in the full alphabet, so it is the mixed case that fails the pair. The same
    // is tried with the sides exchanged, since the choice must not depend on which side comes
    // first.
    EXPECT_FALSE(match("0x100  bl 0x1a0", "0x100  bl 0x1B0"));
    EXPECT_STREQ(partGetDigitAlphabet(), "0123456789ABCDEFabcdef");
    EXPECT_FALSE(match("0x100  bl 0x1A0", "0x100  bl 0x1b0"));
    EXPECT_STREQ(partGetDigitAlphabet(), "0123456789ABCDEFabcdef");
    // Leaves the full alphabet behind for whatever test runs next in this process.
    resetPartGetDigitAlphabetForTest();
}

// A broken packet with the name it is traced by; the type tells the printer whether to read it as
// a request or as a reply.
struct Malformed {
    std::string name;
    RO::String_Type type;
    std::string bytes;
};

// Makes the broken packets in two ways: by cutting well-formed ones at every byte of the body, and
// by overwriting a count or an offset in replies of full length.
std::vector<Malformed> malformedPackets() {
    // Well-formed packets, used only as material for the cuts. An entry added here needs a body
    // that the printer reads to its last byte, or else a cut near the end would go unnoticed and
    // fail the test.
    const std::vector<Malformed> full = {
        {"part get", RO::REQUEST, req(8, Item().u16(7).u16(1).u32(2).u32(10).u32(3))},
        {"one line", RO::REPLY, rep(8, partGetReply({{0xC0, "int x;"}}))},
        {"three lines", RO::REPLY, rep(8, partGetReply({{0, "a"}, {0x80, "b"}, {0x40, "c"}}))},
        {"search", RO::REQUEST, req(10, Item().u16(0).text("main").u32(0).u8(1))},
        {"one entry", RO::REPLY, rep(10, entrySearchReply({{5, "main", "main()", kSource}}))},
        {"two entries", RO::REPLY, rep(10, entrySearchReply({{5, "a", "a()", kSource}, {6, "b", "b()", kSource}}))},
        {"open", RO::REQUEST, req(17, Item().u32(0).text("x.c"))},
        {"parts found", RO::REPLY, rep(17, Item().u16(2).u16(7).u16(9))},
        {"find", RO::REQUEST, req(24, Item().raw(context(kSource)).text("count").u32(1).u32(1).u32(0))},
        {"found", RO::REPLY, rep(24, Item().u32(12).u32(5))},
        {"verify", RO::REQUEST, req(28, Item().u16(7).u32(1))},
        {"verify paths", RO::REPLY, rep(28, Item().u32(2).deferred(text16("/src") + text16("/usr")))},
        {"part set", RO::REQUEST, req(36, Item().text("/src/x.c").u16(7).u16(1).u32(1))},
        {"where", RO::REPLY, rep(43, Item().u32(2).raw(context(kSource) + context(kSource)))},
        {"convert", RO::REQUEST, req(50, Item().raw(context(kSource)).u16(2))},
        {"converted", RO::REPLY, rep(50, contextBody(kSource))},
        {"module add", RO::REQUEST, req(52, Item().text("libx.so").u32(1))},
        {"pass-through lines", RO::REQUEST, req(62, Item().u32(5).u32(0))},
        {"pass-through command", RO::REQUEST, req(64, Item().text("ls"))},
        {"qualification", RO::REQUEST, req(211, contextBody(kSource))},
        {"entries of a line", RO::REPLY, rep(211, qualifiedReply({5, 9}))},
        {"view file", RO::REQUEST, req(226, viewFileInfo(7, 1, 1, 80, 1, 120, "/a/x.c", "/src/x.c", 0x80))},
        {"view file without names", RO::REQUEST, req(226, viewFileInfo(7, 1, 1, 80, 1, 120, "", "", 0x80))},
        {"search paths", RO::REPLY, rep(227, searchPathReply({"/src", "/usr/src"}))},
    };
    std::vector<Malformed> cases;
    for (const Malformed& c : full) {
        // A request has 8 bytes before its body, a reply 24. The cuts start there, so the first
        // one leaves a whole header with an empty body, and the last one lacks a single byte.
        const size_t header = c.type == RO::REQUEST ? 8 : 24;
        for (size_t n = header; n < c.bytes.size(); ++n)
            cases.push_back({c.name + " cut at " + std::to_string(n), c.type, c.bytes.substr(0, n)});
    }
    // Overwrites as many bytes as the word has, so the packet keeps its length and only the value
    // is wrong. It marks each case as a reply, so it must not be given a request.
    const auto patched = [&](const std::string& name, const std::string& bytes, size_t at, const std::string& word) {
        std::string b = bytes;
        b.replace(at, word.size(), word);
        cases.push_back({name, RO::REPLY, b});
    };
    const std::string three = rep(8, partGetReply({{0, "a"}, {0x80, "b"}, {0x40, "c"}}));
    const std::string entries = rep(10, entrySearchReply({{5, "a", "a()", kSource}, {6, "b", "b()", kSource}}));
    const std::string found = rep(17, Item().u16(2).u16(7).u16(9));
    const std::string qualified = rep(211, qualifiedReply({5, 9}));
    const std::string searchPaths = rep(227, searchPathReply({"/src", "/usr/src"}));
    const std::string verifyPaths = rep(28, Item().u32(2).deferred(text16("/src") + text16("/usr")));
    const std::string where = rep(43, Item().u32(2).raw(context(kSource) + context(kSource)));
    // As signed 32-bit numbers these are -1, the lowest and the highest value. The count is the
    // first word of each of these bodies, hence position 24 throughout.
    for (uint32_t count : {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu}) {
        const std::string n = std::to_string(count);
        patched("line count " + n, three, 24, be32(count));
        patched("entry count " + n, entries, 24, be32(count));
        patched("entry id count " + n, qualified, 24, be32(count));
        patched("search path count " + n, searchPaths, 24, be32(count));
        patched("verify path count " + n, verifyPaths, 24, be32(count));
        patched("context count " + n, where, 24, be32(count));
    }
    // The part count has only 16 bits, where 0x8000 is -32768. In the next case 3 asks for one id
    // more than the two that were written.
    patched("negative part count", found, 24, be16(0x8000));
    patched("part count one too many", found, 24, be16(3));
    // The first line offset follows the count, at 24 + 4 = 28. The value is so close to 2^32 that
    // adding a position of 16 or more to it wraps in 32 bits.
    patched("line offset past the end", three, 28, be32(0xFFFFFFF0));
    // A single line lies in place: the count at 24, its flag byte at 28 and the offset of its text
    // at 29.
    patched("line text past the end", rep(8, partGetReply({{0, "a"}})), 29, be32(0x7FFFFFFF));
    patched("entry offset past the end", entries, 32, be32(0xFFFFFFFF));
    // 0x10000 is far beyond these few bytes but does not wrap, so it takes a plain comparison with
    // the length to catch it. The offset in the search path case below is near 2^32 instead.
    patched("entry array past the end", qualified, 28, be32(0x10000));
    patched("search paths past the end", searchPaths, 28, be32(0xFFFFFF00));
    return cases;
}

TEST(PktviewPartPrinters, MalformedPacketsEndInTheBufferError) {
    for (const Malformed& c : malformedPackets()) {
        SCOPED_TRACE(c.name);
        setSession(309, 0);
        // The line texts are read for printing only with this option, and the cuts and offsets
        // that hit them have to be noticed too.
        ReaderOptions::instance().printAllSource = 1;
        EXPECT_THROW(printed(c.bytes, c.type), StdException);
        // The replay parses a PartGet reply with its lines too.
        if (c.type == RO::REPLY && c.bytes.size() >= 24 && c.bytes.compare(0, 4, be32(8)) == 0) {
            // In the replay a broken reply counts as a mismatch and the error does not come out.
            // The other side is a whole reply of three lines.
            EXPECT_FALSE(repliesMatch(c.bytes, rep(8, partGetReply({{0, "a"}, {0x80, "b"}, {0x40, "c"}}))));
        }
    }
}

// A log with a request and reply of every command decoded here dumps to
// its end at each print level.
TEST(PktviewPartPrinters, LogOfEveryCommandDumpsToItsEnd) {
    // Short forms for a request at time 10 and a reply at time 20. The Version pair at the head of
    // the log has the times 0 and 5.
    const auto q = [](uint32_t code, const Item& i) { return timed(kRequest, req(code, i), 10); };
    const auto a = [](uint32_t code, const Item& i) { return timed(kReply, rep(code, i), 20); };
    ExpressionRequest e;
    e.block = {true, kSource, "x + 1", 1, 2};
    // This text comes back in the level 1 check below as the line " Statement: 12".
    e.statement = "12";
    StorageRequest s;
    s.block = {true, kSource, "&buf", 1, 0};
    Item convert;
    finish(convert, blockRef(convert), s.block);
    // The Version exchange has to come first. The dump starts with a session at level 0, and the
    // packets after it are written in the layouts of 309.
    std::string log = timed(kRequest, versionRequest(309), 0) + timed(kReply, versionReply(0, 309), 5);
    // Expressions, monitors and types come first, then storage, registers and stack, and last the
    // part commands. Many requests stand without a reply, and the replies 216 and 218 without a
    // request, so the dump must not count on pairs.
    log += q(3, expressionRequest(309, e)) + a(3, Item()) + q(7, valueModify(309, 3, 5, "42")) +
           q(9, monitorNodes(309, 3, {4})) + q(37, monitorNodes(309, 3, {1, 2, 3})) +
           q(38, monitorNodes(309, 3, {1, 2, 3})) + q(39, repTypeSet(309, 3, 4, 19)) + q(40, localVariable(1, 2)) +
           q(41, localVariable(1, 0)) + q(69, Item()) + a(69, globalListReply({{"g", "\nprog\nprog.c\ng"}})) +
           q(209, Item().u32(2)) + a(209, typesReply({{"int", {1, 2, 19}, 1}, {"char", {3}, 0}})) +
           q(210, Item().u32(2).u32(0).u32(1));
    log += q(18, storage2(s)) + q(19, Item().u16(1).u32(0x80000000)) + q(21, storageRange(1, s)) +
           q(22, storageStyle(1, 1, 8, 4, "10010000")) + q(23, storageUpdate(1, "10010000", 1, 0, 1, "ff")) +
           q(71, Item().text("10010000").u32(32)) + a(71, getBlockReply({{16, 7, std::string(16, 'x')}, {16, 0, ""}})) +
           q(72, putBlock("10010000", "abcd")) + q(73, convert) + a(73, convertReply("10010020", 4));
    log += q(11, Item().u32(1).u32(0).u32(0x80000000)) + q(12, Item().u32(1).u32(0)) +
           q(54, Item().u32(1).u32(2).u32(0x80000000)) + q(55, Item().u32(1).u32(0)) + q(56, Item().u32(1).u32(2)) +
           q(57, Item().u32(1).u32(1).u32(3).text("0x10")) + a(216, registerDetailsReply({{1, "General"}}, {1})) +
           q(15, Item().u32(1).u32(2)) + a(15, contextBody({7, 2, 1, 120})) + q(58, Item().u32(1).u32(0x80000000)) +
           q(59, Item().u32(1).u32(2)) + q(60, Item().u32(1).u32(2)) + a(218, engineStackDetails());
    // The commands whose printouts are tested one by one above, now in the course of a whole log.
    // A new one should be added here as well, or it is never run through the dump loop.
    log += q(8, Item().u16(7).u16(1).u32(1).u32(1).u32(3)) + a(8, partGetReply(kThreeLines)) +
           q(10, Item().u16(0).text("main").u32(0).u8(0)) + a(10, entrySearchReply({{5, "main", "main()", kSource}})) +
           q(17, Item().u32(0).text("x.c")) + a(17, Item().u16(1).u16(7)) +
           q(24, Item().raw(context(kSource)).text("x").u32(10).u32(1).u32(0)) + a(24, Item().u32(12).u32(5)) +
           q(28, Item().u16(7).u32(1)) + a(28, Item().u32(0).u32(0)) +
           q(36, Item().text("/src/x.c").u16(7).u16(1).u32(1)) + q(43, Item().u32(5)) + a(43, Item().u32(0)) +
           q(50, Item().raw(context(kSource)).u16(2)) + a(50, contextBody({7, 2, 1, 9})) +
           q(52, Item().text("libx.so").u32(1)) + q(61, Item().u32(0x80000000)) + q(62, Item().u32(5).u32(0)) +
           q(64, Item().text("ls")) + q(65, Item().u32(1)) + q(211, contextBody(kSource)) +
           a(211, qualifiedReply({5})) + q(226, viewFileInfo(7, 1, 1, 80, 1, 120, "", "", 0x80)) +
           q(227, Item().u16(7).u16(0).u32(0)) + a(227, searchPathReply({"/src"}));
    testing_support::TempDir dir("pktview_commands");
    dir.file("log.hex", log);
    // All three levels have to reach the end of the log, but only level 1 is searched for lines
    // from the packet bodies.
    for (int level : {1, 2, 3}) {
        SCOPED_TRACE(level);
        // Takes the session back to level 0, so that each pass learns 309 from the log itself and
        // not from the pass before.
        setSession(0, 0);
        ReaderOptions::instance().printLevel = level;
        ReaderOptions::instance().printAllSource = 1;
        // Opened anew for each level, since the dump reads the file to its end and the next pass
        // has to begin at the first byte.
        const int fd = open((dir / "log.hex").c_str(), O_RDONLY);
        std::ostringstream out;
        dumpLog(fd, out);
        close(fd);
        EXPECT_NE(out.str().find("END OF DUMP"), std::string::npos) << out.str();
        if (level == 1) {
            // Samples from different groups of commands. "  l " is the line without text from
            // kThreeLines, and VIEW_VERIFIED comes from the flag byte 0x80 of the view file
            // request.
            for (const char* line : {" Statement: 12\n", "  Rep Array-\n    Rep: 1\n", "  Registers New Value: 0x10\n",
                                     "    8  Centered        RightJustified  Size\n", "  l \n",
                                     "   Path 1 : /src\n", "      ViewAttr: VIEW_VERIFIED  \n"})
                EXPECT_NE(out.str().find(line), std::string::npos) << line;
        }
    }
}

// The dump loop reports a malformed packet as an internal error and fails.
TEST(PktviewPartPrintersDeathTest, DumpOfAMalformedReplyEndsAsInternalError) {
    testing_support::TempDir dir("pktview_parts");
    // Three bytes are missing at the end, so the header and the count of two entries are still
    // intact and the error arises inside the body.
    const std::string cut = rep(10, entrySearchReply({{5, "a", "a()", kSource}, {6, "b", "b()", kSource}}));
    // The sound Version pair comes before the cut reply, so the dump is already under way at level
    // 309 when it meets it.
    dir.file("log.hex", record(0, kRequest, versionRequest(309)) + record(0, kReply, versionReply(0, 309)) +
                            record(0, kReply, cut.substr(0, cut.size() - 3)));
    // EXPECT_EXIT runs this in a child process, so the changed session and the exit do not touch
    // the tests that follow. If the dump returned normally, the expectation would fail.
    const auto dump = [&] {
        setSession(0, 0);
        const int fd = open((dir / "log.hex").c_str(), O_RDONLY);
        std::ostringstream out;
        dumpLog(fd, out);
        close(fd);
    };
    // The pattern is matched against the standard error output of the child. It leaves the line
    // number open, so edits in the source that move the reporting line do not break the test.
    EXPECT_EXIT(dump(), ::testing::ExitedWithCode(kExitFailed), "INTERNAL ERROR at line [0-9]+ of .*Bad DPLX buffer");
}

}  // namespace
