// The engine, program-input and settings printers on requests and replies
// written in the engine's layouts; the Initialize reply's view count as the
// later part items read it; malformed packets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/std_exception.h"
#include "tools/pktview/change_data.h"
#include "tools/pktview/engine_printers.h"
#include "tools/pktview/tests/change_items.h"
#include "tools/pktview/tests/log_writer.h"

namespace {

using namespace log_writer;
using namespace change_items;
using RO = DPLX_Command_StringRO;

// The 8 is the size of the request header. Item resolves its stored offsets against that base, so
// they count from the start of the packet and not from the start of the body.
std::string req(uint32_t code, const Item& body) { return request(code, body.bytes(8)); }
// Replies carry a 24-byte header, so the first body word sits at packet offset 24. Because the
// base is supplied only here, one Item can serve as the body of a request and of a reply, as the
// settings item does further down.
std::string rep(uint32_t code, const Item& body) { return reply(code, 0, 0, body.bytes(24)); }

// The Initialize request: encoding, three reserved bytes, platform, the
// language byte, then five unaligned text offsets.
Item initRequest(uint32_t encoding, uint32_t platform, uint32_t language) {
    // With the request header in front, the platform lands at packet offset 12 (8 + 1 + 1 + 2) and
    // the language byte at 14. The expected reserved-field message names that 14, so inserting a
    // field here changes the golden text too.
    Item i;
    i.u8(encoding).u8(0).u16(0).u16(platform).u8(language);
    return i.text("819").text("").text("vxr").text("").text("/src");
}

// One row of the view table. Type and class go out as 16 bits each and the attributes as a single
// byte, so larger values would not survive the trip into the packet.
struct EngineView {
    uint32_t type, cls;
    std::string name;
    uint32_t attributes;
};
// An id with a text, used for both the language and the exception table. A row takes 8 bytes in
// the packet: the id and a four-byte offset to the name.
struct Named {
    uint32_t id;
    std::string name;
};

// The Initialize reply as the engine writes it: the view table at 104
// right behind the fixed part, then the language and exception tables.
Item initReply(uint32_t platformWord, int16_t viewCount, const std::vector<EngineView>& views,
               const std::vector<std::string>& representations, const std::vector<Named>& languages,
               const std::vector<Named>& exceptions, const std::string& helpFile = "",
               const std::string& infFile = "") {
    // The announced view count is a separate argument from the view rows, so a test can announce a
    // number the table does not back, such as -2 with no rows. The other counts are taken from
    // their vectors and always agree with them.
    Item i;
    // These constants reappear as text in replyHead and must change together with it. The word
    // 0xA0000000 starts with the bits 1, 0, 1, 0, 0, which match the enabled and disabled pattern
    // of the five default settings; the 7 is the printed color.
    i.u32(0).u16(4).u16(platformWord).u32(0xA0000000).u32(0).u32(7).u32(0).u32(1);
    // The fields before this one take 28 bytes, so the view count sits at packet offset 52 and the
    // representation count at 54. The malformed-packet test patches these positions by number. A
    // count of -2 is written as 0xFFFE.
    i.u16(uint16_t(viewCount)).u16(uint32_t(representations.size()));
    i.u32(uint32_t(languages.size())).u32(uint32_t(exceptions.size())).u32(0).u32(0);
    // The table offsets are reserved now and filled once the tables are placed. This one is at
    // packet offset 72; the representation, language and exception offsets follow at 76, 80 and
    // 84.
    const size_t viewsAt = i.placeholder();
    std::string names;
    for (const std::string& r : representations) names += text16(r);
    // All representation names share one offset and lie packed one after another behind it, each
    // with its own length. Without names the offset is written as zero, which also keeps the
    // fields behind it in position.
    if (names.empty()) i.u32(0);
    else i.deferred(names);
    const size_t languagesAt = i.placeholder(), exceptionsAt = i.placeholder();
    // The two file name offsets are at 96 and 100. They close the fixed part, so the view table
    // begins at 104.
    i.u32(0).u32(0).text(helpFile).text(infFile);
    i.pointHere(viewsAt);
    // A row takes 10 bytes: two 16-bit words, a four-byte name offset, the attributes and a zero
    // byte. Three rows end at 104 + 30 = 134, and the texts follow all tables. That is why the
    // case at 307 expects 134 for the help file and, after 2 length bytes and 7 characters, 143
    // for the information file.
    for (const EngineView& v : views) i.u16(v.type).u16(v.cls).text(v.name).u8(v.attributes).u8(0);
    // Only a table with rows gets its offset filled in. The view offset above is set even without
    // rows and then points just behind the fixed part.
    if (!languages.empty()) i.pointHere(languagesAt);
    for (const Named& l : languages) i.u32(l.id).text(l.name);
    if (!exceptions.empty()) i.pointHere(exceptionsAt);
    for (const Named& e : exceptions) i.u32(e.id).text(e.name);
    return i;
}

// The classes 2, 4 and 3 come out as source, disassembly and mixed. The attribute bit 0x80 prints
// as Monitor_Capable and 0x40 as LineBP_Capable, so 0xC0 on the first view shows both.
const std::vector<EngineView> kEngineViews = {
    {2, 2, "Source", 0xC0}, {2, 4, "Disassembly", 0x80}, {2, 3, "Mixed", 0x80}};

// The expected text for kEngineViews, row by row. Each view starts with its own line break and the
// last attribute line is closed only at the very end. The two blanks after each capability belong
// to the output, so trimming them breaks the comparison.
const std::string kEngineViewLines =
    "\n    Viewtype:  Viewtype_prefix\n    Viewclass: View_Class_Source\n    ViewName:  Source\n"
    "    ViewAttr:  Monitor_Capable  LineBP_Capable"
    "\n    Viewtype:  Viewtype_prefix\n    Viewclass: View_Class_Disasm\n    ViewName:  Disassembly\n"
    "    ViewAttr:  Monitor_Capable  "
    "\n    Viewtype:  Viewtype_prefix\n    Viewclass: View_Class_Mixed\n    ViewName:  Mixed\n"
    "    ViewAttr:  Monitor_Capable  \n";

// Builds the part of the printout that comes before the tables. Only the platform and the four
// counts vary; everything else mirrors the constants written by initReply.
std::string replyHead(const char* platform, int views, unsigned representations, unsigned languages,
                      unsigned exceptions) {
    return "  Back End Engine Type : Unix\n  Back End Platform : " + std::string(platform) +
           "\n\n  Default settings : \n"
           "    Storage Usage Check        ENABLED\n    Debugger Busy Box          DISABLED\n"
           "    Auto Set Entry Breakpoints ENABLED\n    Run Minimized              DISABLED\n"
           "    Date Breakpoint            DISABLED\n\n"
           "  GX Debugging Action: NoPaint\n  GX Debugging Color: 7\n  GX Debugging mode: Syncronous\n"
           "  Process Disposition:       ProcessKeep\n"
           "  Number of views:            " + std::to_string(views) +
           "\n  Number of representations:  " + std::to_string(representations) +
           "\n  Number of languages:        " + std::to_string(languages) +
           "\n  Number of exceptions:       " + std::to_string(exceptions) + "\n";
}

// One packet with its expected printout. The level is the engine level the session is set to
// before printing, and it decides which layout the printer assumes, so the bytes must be built for
// the same level.
struct Golden {
    const char* name;
    int level;
    RO::String_Type type;
    std::string bytes, body;
};

// Prints the packet and returns only what follows the length line, so the golden texts need not
// repeat the common header. The caller must set the session first, because the level is not
// applied here.
std::string bodyOf(const Golden& c) {
    const std::string out = printed(c.bytes, c.type);
    // The length line contains the packet size and the blank line behind it. Searching for the
    // exact size also checks that the printer reports the true length.
    const std::string length = (c.type == RO::REQUEST ? "Request length:   " : "Reply length:       ") +
                               std::to_string(c.bytes.size()) + "\n\n";
    const size_t at = out.find(length);
    // A missing length line is turned into a text no golden body equals. The comparison then fails
    // and shows the whole printout, where a substr from npos would throw instead.
    if (at == std::string::npos) return "NO LENGTH LINE IN:\n" + out;
    return out.substr(at + length.size());
}

TEST(PktviewEnginePrinters, InitializePrintouts) {
    // The platform word is a family in the low byte with a variant above it: 0x050A and 0x060A are
    // the 32-bit and 64-bit PPC rows, while 0x090A has no row and falls back to the generic Linux
    // name. For the encoding, 0x40 prints UTF-8, 0xC0 adds Extended ASCII, and zero leaves the
    // list empty.
    const std::vector<Golden> cases = {
        {"request at 305 with the language byte", 305, RO::REQUEST, req(29, initRequest(0xC0, 0x050A, 1)),
         "  FE string encoding :   Extended ASCII  UTF-8\n  Front End Platform : LINUX PPC 32 bit\n"
         "  Dominant Language setting : C\n  CodePage of front end : 819\n  Prefix characters : vxr\n"
         "  Remote search path : /src\n"},
        {"request at 306: the language byte is reserved", 306, RO::REQUEST, req(29, initRequest(0x40, 0x0001, 3)),
         "  FE string encoding :   UTF-8\n  Front End Platform : MIDRANGE OS\n"
         "  **** Unexpected non-null in reserved field at offset 14: 3\n  CodePage of front end : 819\n"
         "  Prefix characters : vxr\n  Remote search path : /src\n"},
        {"request with an unknown platform and no encoding", 309, RO::REQUEST, req(29, initRequest(0, 0x060B, 0)),
         "  FE string encoding : \n  Front End Platform : *UNKNOWN*\n  CodePage of front end : 819\n"
         "  Prefix characters : vxr\n  Remote search path : /src\n"},
        {"request: a Linux platform without its sub-row", 309, RO::REQUEST, req(29, initRequest(0x40, 0x090A, 0)),
         "  FE string encoding :   UTF-8\n  Front End Platform : LINUX Generic\n  CodePage of front end : 819\n"
         "  Prefix characters : vxr\n  Remote search path : /src\n"},
        {"the engine's reply at 309", 309, RO::REPLY,
         rep(29, initReply(0x050A, 3, kEngineViews, {"Natural", "Hex"}, {{1, "C"}, {2, "C++"}},
                           {{1, "SIGSEGV"}})),
         replyHead("LINUX PPC 32 bit", 3, 2, 2, 1) + kEngineViewLines +
             "    Representation name[0]: Natural\n    Representation name[1]: Hex\n\n"
             "    LangID: 1    LangName: C\n    LangID: 2    LangName: C++\n\n"
             "    ExceptionStatus: 1    Name: SIGSEGV\n\n\n"},
        {"a language without a name leaves its line open", 309, RO::REPLY,
         rep(29, initReply(0x060A, 3, kEngineViews, {}, {{5, ""}, {6, "Ada"}}, {{0, ""}, {2, "SIGFPE"}})),
         replyHead("LINUX PPC 64 bit", 3, 0, 2, 2) + kEngineViewLines +
             "    LangID: 5    LangID: 6    LangName: Ada\n\n"
             "    ExceptionStatus: 0    ExceptionStatus: 2    Name: SIGFPE\n\n\n"},
        // Up to 307 the engine writes the help and information file names
        // where the reader has reserved words: they show as such.
        {"the engine's reply at 307", 307, RO::REPLY,
         rep(29, initReply(0x050A, 3, kEngineViews, {}, {}, {}, "vxr.hlp", "vxr.inf")),
         replyHead("LINUX PPC 32 bit", 3, 0, 0, 0) +
             "  **** Unexpected non-null in reserved field at offset 96: 134\n"
             "  **** Unexpected non-null in reserved field at offset 100: 143\n" + kEngineViewLines + "\n"},
    };
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.name);
        // The level is session state shared by all printers, so it is set anew for each case;
        // otherwise a case would be read in the layout of the one before it.
        setSession(c.level, 0);
        // The printout ends with one more line break than the body text. It is added here so that
        // the table entries hold only what the individual printer contributes.
        EXPECT_EQ(bodyOf(c), c.body + "\n");
    }
}

// The view count of the Initialize reply is what later part items read.
TEST(PktviewEnginePrinters, InitializeReplySetsTheViewCount) {
    // A view without content is enough here, because the test only asks which View_id lines
    // appear.
    const View empty{0, 0, {}};
    struct Case {
        int16_t announced;
        size_t engineViews;
    };
    // The announced count and the number of rows agree in these cases, so the same number also
    // gives the views in the part item. It must not exceed the three rows of kEngineViews, from
    // which the rows are copied by iterator.
    for (const Case c : std::vector<Case>{{3, 3}, {1, 1}, {0, 0}}) {
        SCOPED_TRACE(c.announced);
        setSession(309, 0);
        const std::vector<EngineView> views(kEngineViews.begin(), kEngineViews.begin() + c.engineViews);
        // The printout itself is discarded. The call is made for its side effect: reading the
        // reply stores the view count that numberOfViews returns and the part item below depends
        // on. Printing the part first would use an older count.
        printed(rep(29, initReply(0x050A, c.announced, views, {}, {}, {})), RO::REPLY);
        EXPECT_EQ(Dplx_Rdr_String::numberOfViews(), c.announced);
        const std::vector<View> partViews(c.engineViews, empty);
        const std::string part =
            printed(itemPacket(1, 1, {partItem(7, 0xC2, 1, "prog.c", "/src/prog.c", 5, partViews)}));
        // The loop runs to 4, one past the largest announced count, to show that no extra view is
        // printed. With a count of 1, only View_id 1 may appear. The blank behind the number keeps
        // 1 from matching a longer id such as 10.
        for (int v = 1; v <= 4; ++v)
            EXPECT_EQ(part.find("  View_id: " + std::to_string(v) + " ") != std::string::npos, v <= c.announced)
                << part;
    }
    // A negative count is kept as announced; the view array is then empty.
    setSession(309, 0);
    // The count travels as 0xFFFE and has to come back as -2, so the reader must treat the 16-bit
    // field as signed. The packet carries no rows and must still print without an exception.
    printed(rep(29, initReply(0x050A, -2, {}, {}, {}, {})), RO::REPLY);
    EXPECT_EQ(Dplx_Rdr_String::numberOfViews(), -2);
}

TEST(PktviewEnginePrinters, DetachInputJobsAndSettingsPrintouts) {
    Item detachAt307, detachAt308, detachOdd, detachReply, input, emptyInput, jobs, jobsReply, jobsNone, settings,
        noSettings;
    // The process id changes from a 32-bit number to a text offset between levels 307 and 308.
    // Both take four bytes, so nothing in the packet tells them apart; only the session level
    // does.
    detachAt307.u32(4711).u32(1);
    detachAt308.text("4711").u32(2);
    // The value -3 is stored as 0xFFFFFFFD and expected back as -3, which pins the disposition as
    // a signed number.
    detachOdd.u32(12).u32(-3);
    detachReply.u16(1).text("detached");
    input.u32(0).deferred(text32("yes\n"));
    emptyInput.u32(0).u32(0);
    jobs.text("QBATCH");
    // The array follows directly: the count is at packet offset 24, its offset at 28 and the first
    // entry at 32. The entry 0xFFFFFFFF must print as 4294967295, so job entries are unsigned,
    // unlike the disposition above.
    const size_t array = jobsReply.u32(2).placeholder();
    jobsReply.pointHere(array);
    jobsReply.u32(17).u32(0xFFFFFFFF);
    // A count of 5 with a zero offset: the count is still printed, but no entry may be read, since
    // offset zero stands for no array.
    jobsNone.u32(5).u32(0);
    // The same item is used in a reply with code 229 and a request with code 230. The text must
    // not show up in either printout, only the fixed notice in its place.
    settings.deferred(text32("<settings/>"));
    noSettings.u32(0);
    const std::vector<Golden> cases = {
        {"detach at 307: the id is a number", 307, RO::REQUEST, req(47, detachAt307),
         " Process Id: 4711\n ProcessKeep\n"},
        {"detach at 308: the id is a text", 308, RO::REQUEST, req(47, detachAt308),
         " Process Id: 4711\n KillProcess\n"},
        {"detach with an illegal disposition", 305, RO::REQUEST, req(47, detachOdd),
         " Process Id: 12\n Illegal Disposition: -3\n"},
        {"detach reply", 309, RO::REPLY, rep(47, detachReply), " Why stop: Why_break\n  Message: detached\n"},
        {"program input", 309, RO::REQUEST, req(67, input), "Program input string: \"yes\n\"\n"},
        {"empty program input", 309, RO::REQUEST, req(67, emptyInput), "Program input string: \"\"\n"},
        {"jobs request", 309, RO::REQUEST, req(215, jobs), "  List Qualification: QBATCH\n"},
        {"jobs reply", 309, RO::REPLY, rep(215, jobsReply),
         "  Number of Jobs: 2\n  Job Name Array-\n    Job Name: 17\n    Job Name: 4294967295\n"},
        {"jobs reply without an array", 309, RO::REPLY, rep(215, jobsNone), "  Number of Jobs: 5\n  Job Name Array-\n"},
        {"get settings reply", 309, RO::REPLY, rep(229, settings), "\nXML STRING NOT PRINTED\n\n"},
        {"put settings request", 309, RO::REQUEST, req(230, settings), "\nXML STRING NOT PRINTED\n\n"},
        {"put settings reply without text", 309, RO::REPLY, rep(230, noSettings), ""},
    };
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.name);
        setSession(c.level, 0);
        EXPECT_EQ(bodyOf(c), c.body + "\n");
    }
}

// The process table as the engine writes it: the column descriptions,
// and the rows, in place for one process and through offsets otherwise.
Item processDetails() {
    Item i;
    // The column table starts at packet offset 32, behind the count and the offset. Each column
    // takes 16 bytes: a number, a name offset and two alignment words.
    const size_t table = i.u32(3).placeholder();
    i.pointHere(table);
    // The alignment values 0, 1 and 2 print as centered, left and right. The third column uses 7,
    // outside that range, to reach the text for an unknown alignment while its second word still
    // prints normally.
    i.u32(1).text("ProcessID").u32(0).u32(2).u32(2).text("Executable").u32(0).u32(1);
    return i.u32(3).text("ParentPID").u32(7).u32(2);
}

// The second word announces three columns whatever is passed in, so each row must hold exactly
// three texts.
Item processList(const std::vector<std::vector<std::string>>& rows) {
    Item i;
    i.u32(uint32_t(rows.size())).u32(3);
    std::vector<size_t> offsets;
    // All offsets are reserved before the first row is written, because the reader expects them
    // side by side. With the rows 1F and 20 of the test they lie at 32 and 36; the first row
    // starts at 40 and takes 4 + 11 + 3 = 18 bytes, so the second offset becomes 58.
    if (rows.size() >= 2)
        for (size_t r = 0; r < rows.size(); ++r) offsets.push_back(i.placeholder());
    for (size_t r = 0; r < rows.size(); ++r) {
        if (!offsets.empty()) i.pointHere(offsets[r]);
        // The column texts are written in place, length first, and not through offsets. A reader
        // finds the second column only by stepping over the first.
        for (const std::string& column : rows[r]) i.raw(text16(column));
    }
    return i;
}

TEST(PktviewEnginePrinters, ProcessTablePrintouts) {
    Item noTable;
    noTable.u32(0).u32(0);
    const std::string head = "  Number of Columns: 3\n  Column Information-\n";
    // Each column is followed by a tab, including the last one, so a tab stands before every line
    // end in the expected rows. The column heading is printed even when there is no process.
    const std::vector<Golden> cases = {
        {"details of the engine's three columns, one alignment unknown", 309, RO::REPLY, rep(219, processDetails()),
         "  Number of Columns: 3\n  Column Info Array-\n"
         "    1  Centered        RightJustified  ProcessID\n"
         "    2  Centered        LeftJustified   Executable\n"
         "    3  Uknown Alignment!!!  RightJustified  ParentPID\n"},
        {"details without columns", 309, RO::REPLY, rep(219, noTable), "  Number of Columns: 0\n  Column Info Array-\n"},
        {"no process", 309, RO::REPLY, rep(48, processList({})), "  Number of Processes: 0\n" + head},
        {"one process in place", 309, RO::REPLY, rep(48, processList({{"1F", "/bin/prog", ">"}})),
         "  Number of Processes: 1\n" + head + "    1F\t/bin/prog\t>\t\n"},
        {"two processes through offsets", 309, RO::REPLY,
         rep(48, processList({{"1F", "/bin/prog", ">"}, {"20", "/bin/sh", " "}})),
         "  Number of Processes: 2\n" + head + "    1F\t/bin/prog\t>\t\n    20\t/bin/sh\t \t\n"},
    };
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.name);
        setSession(c.level, 0);
        EXPECT_EQ(bodyOf(c), c.body + "\n");
    }
}

// The date of the newest module: second, minute, hour, day, month, year.
std::string date(uint32_t year, uint32_t month, uint32_t day, uint32_t hour, uint32_t minute, uint32_t second) {
    // The arguments run from year to second, but the packet stores them the other way round, as
    // six 16-bit words or 12 bytes.
    return be16(second) + be16(minute) + be16(hour) + be16(day) + be16(month) + be16(year);
}

// One flag drives three fields so that they stay consistent: a stopped process has DU 1, the
// reason Why_break and no message; otherwise both numbers are zero and the message is "gone".
Item attachReply(int level, const std::string& day, bool stopped) {
    Item i;
    i.raw(day).text("/bin/prog");
    // The id switches form at 308 as in the detach request. The level passed here must equal the
    // session level of the case, or the reader would take the number for an offset.
    if (level >= 308) i.text("4711");
    else i.u32(4711);
    return i.u32(stopped ? 1 : 0).u16(stopped ? 1 : 0).text(stopped ? "" : "gone").text("prog");
}

TEST(PktviewEnginePrinters, AttachAndChildPrintouts) {
    Item at307, at308, at305, second, child, noChild, childReply;
    at307.u32(4711).text("/bin/prog").u32(0).u32(0).u8(1);
    // The GX block is placed behind the language byte, at packet offset 25 (8 + 4 + 4 + 4 + 4 +
    // 1). The reader therefore has to cope with a block that is not aligned.
    const size_t gx = at308.text("4711").text("").placeholder();
    at308.u32(3).u8(2);
    at308.pointHere(gx);
    at308.u32(1).u32(0xDEADBEEF).u32(2);
    // At 305 the request ends after the last word, without a language byte. The expected text has
    // no language line, and the printer must not read past the end to look for one.
    at305.u32(12).text("").u32(0).u32(0);
    second.u32(2).text("/bin/sh").u32(0).u8(1);
    child.text("child");
    noChild.u32(0);
    childReply.raw(date(2026, 1, 2, 3, 4, 5)).text("/bin/child").text("4712");
    // Twelve zero bytes stand for a missing module date. They print as 0/00/00, since the year is
    // not padded while the other parts take two digits.
    const std::string day = date(2026, 1, 2, 3, 4, 5), none(12, '\0');
    // The line endings of the process id differ on purpose between cases: the reply at 308 has a
    // full stop behind the id and the one at 307 does not. The attach by index also prints its GX
    // heading alone, without the "not specified" line.
    const std::vector<Golden> cases = {
        {"attach at 307: the id is a number", 307, RO::REQUEST, req(46, at307),
         "  Process ID: 4711.\n  Process Path: /bin/prog\n  GX Debug Info:\n    <not specified>\n"
         "  Dominant Language setting : C\n"},
        {"attach at 308 with GX information", 308, RO::REQUEST, req(46, at308),
         "  Process ID: 4711.\n  Process Path: \n  GX Debug Info:\n    GX Lock Message: 1\n"
         "    GX Handle: 0xdeadbeef\n    GX Handle Type: GXDBQueueHandle\n  Dominant Language setting : CPP\n"},
        {"attach at 305 has no language byte", 305, RO::REQUEST, req(46, at305),
         "  Process ID: 12.\n  Process Path: \n  GX Debug Info:\n    <not specified>\n"},
        {"attach by index", 309, RO::REQUEST, req(49, second),
         "  Process Index: 2\n  Process Path: /bin/sh\n  GX Debug Info:\n  Dominant Language setting : C\n"},
        {"attach reply at 308", 308, RO::REPLY, rep(46, attachReply(308, day, true)),
         "  Date: 2026/01/02  03:04:05\n  Process Name: /bin/prog\n  Process ID: 4711.\n  Process DU: 1\n"
         "  Why Stop: Why_break\n  Exception Message: \n  Profile Name: prog\n"},
        {"attach-by-index reply at 307 without a module date", 307, RO::REPLY, rep(49, attachReply(307, none, false)),
         "  Date: 0/00/00  00:00:00\n  Process Name: /bin/prog\n  Process ID: 4711\n  Process DU: 0\n"
         "  Why Stop: Why_none\n  Exception Message: gone\n  Profile Name: prog\n"},
        {"next child", 309, RO::REQUEST, req(45, child), "  NextChild: child\n"},
        {"no next child", 309, RO::REQUEST, req(45, noChild), ""},
        {"child reply", 309, RO::REPLY, rep(45, childReply),
         "  Program name:  /bin/child\n  Process ID:    4712\n  Date:  2026/01/02  03:04:05\n\n"},
    };
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.name);
        setSession(c.level, 0);
        EXPECT_EQ(bodyOf(c), c.body + "\n");
    }
}

// Wraps a plain literal as UTF-8 text, the form in which the cross-reference tables take their
// keys and return their partners.
EncodedString es(const std::string& s) { return EncodedString(s.c_str(), EncodedString::kUTF8); }

// Builds the request for either layout. From 306 on, platform and mode are ignored, because a
// language byte and three reserved bytes take the place of the platform offset; below 306,
// platform 0 means that no block is written.
Item prepareRequest(int level, uint32_t type, uint32_t platform, uint32_t mode, bool gx) {
    Item i;
    i.text("/bin/prog").text("-v").text("").text("").text("child").text("").text("");
    // Seven text offsets come first, so the GX offset is at 36, the type at 40 and the
    // level-dependent word at 44. The fixed part ends at 48 in both layouts.
    const size_t gxAt = i.placeholder();
    i.u32(type);
    size_t platformAt = 0;
    if (level >= 306) i.u8(1).u8(0).u16(0);
    else platformAt = i.placeholder();
    if (gx) {
        // The optional blocks follow the fixed part in this order. The GX block takes 12 bytes, so
        // with both present it starts at 48 and the platform block at 60; without GX the platform
        // block moves up to 48.
        i.pointHere(gxAt);
        i.u32(1).u32(0xBEEF).u32(2);
    }
    if (level < 306 && platform != 0) {
        i.pointHere(platformAt);
        i.u16(platform).u32(mode);
    }
    return i;
}

Item prepareReply(int level, const std::string& program, const std::string& id, const std::string& profile) {
    Item i;
    i.raw(date(2026, 1, 2, 3, 4, 5)).u32(0).text(program);
    if (level >= 308) i.text(id);
    else i.u32(uint32_t(std::stoul(id)));
    return i.text(profile);
}

TEST(PktviewEnginePrinters, PreparePrintouts) {
    const std::string texts =
        "  Program name:  /bin/prog\n  Program parms: -v\n  Command name:  \n  Command parms: \n"
        "  Child Process names: child\n  Job name: \n  Host address: \n  GX Information \n";
    // The handle type prints as the plain number 2 here, while the attach request shows a name for
    // the same value. The type word 0x80000000 is a service program, and 5 reaches the text for
    // unknown types.
    const std::vector<Golden> cases = {
        {"request at 309 with the language byte", 309, RO::REQUEST, req(30, prepareRequest(309, 0, 0, 0, false)),
         texts + "  Program type: Default\n  Dominant Language setting : C\n\n"},
        {"request at 305 with an unknown platform", 305, RO::REQUEST,
         req(30, prepareRequest(305, 0x80000000, 7, 0, false)),
         texts + "  Program type: Service program\n  Unknown platform: 7\n\n"},
        {"request at 305 with GX information and the midrange platform", 305, RO::REQUEST,
         req(30, prepareRequest(305, 5, 4, 1, true)),
         "  Program name:  /bin/prog\n  Program parms: -v\n  Command name:  \n  Command parms: \n"
         "  Child Process names: child\n  Job name: \n  Host address: \n  GX Information \n"
         "    GXLockMessage: 1\n    GXHandle:      0xbeef\n    GXHandleType:  2\n"
         "  Program type: Unknown program type: 5\n  Midrange platform information\n"
         "    Invocation Mode:  Threads\n\n"},
        {"request at 305 without a platform block", 305, RO::REQUEST, req(30, prepareRequest(305, 0, 0, 0, false)),
         texts + "  Program type: Default\n\n"},
        {"reply at 308", 308, RO::REPLY, rep(30, prepareReply(308, "/bin/prog", "4711", "prog")),
         "  Machine Name:  \n  Program name:  /bin/prog\n  Process ID:    4711\n  Profile name:  prog\n"
         "  Date:  2026/01/02  03:04:05\n\n"},
        {"reply at 307: the id is a number", 307, RO::REPLY, rep(30, prepareReply(307, "/bin/prog", "4711", "prog")),
         "  Machine Name:  \n  Program name:  /bin/prog\n  Process ID:    4711\n  Profile name:  prog\n"
         "  Date:  2026/01/02  03:04:05\n\n"},
    };
    for (const Golden& c : cases) {
        SCOPED_TRACE(c.name);
        setSession(c.level, 0);
        EXPECT_EQ(bodyOf(c), c.body + "\n");
    }
}

// In replay the reply pairs program names by base name and process ids as
// found; another profile name is a mismatch.
TEST(PktviewEnginePrinters, PrepareReplyComparesThroughTheCrossReferences) {
    struct Case {
        const char* name;
        std::string program, id, profile;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"another directory", "/opt/vxr/prog", "5000", "prog", true},
        {"the same program again", "/bin/prog", "4711", "prog", true},
        {"another profile", "/opt/vxr/prog", "5000", "other", false},
        {"another base name", "/bin/prag", "5000", "prog", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSession(308, 0);
        // Both packets are kept in named strings because the packet constructors receive raw
        // pointers into them. Temporaries would be gone before the printers are compared.
        const std::string recordedBytes = rep(30, prepareReply(308, "/bin/prog", "4711", "prog"));
        const std::string liveBytes = rep(30, prepareReply(308, c.program, c.id, c.profile));
        Dplx_Rdr_Packet recorded(RO::REPLY, unsigned(recordedBytes.size()),
                                 reinterpret_cast<const unsigned char*>(recordedBytes.data()));
        Dplx_Rdr_Packet live(RO::REPLY, unsigned(liveBytes.size()), reinterpret_cast<const unsigned char*>(liveBytes.data()));
        std::unique_ptr<Dplx_Rdr_String> expected(createPrinter(recorded)), actual(createPrinter(live));
        if (c.accepted) {
            // A successful comparison also records what it matched. The lookups that follow check
            // this: the recorded /bin/prog must now lead to the live path, and 4711 to the live
            // id.
            EXPECT_NO_THROW(Dplx_Rdr_String::compare(*expected, *actual));
            EXPECT_EQ(programNameXref().secondOf(es("/bin/prog")), es(c.program));
            EXPECT_EQ(processIdXref().secondOf(es("4711")), es(c.id));
        } else {
            EXPECT_THROW(Dplx_Rdr_String::compare(*expected, *actual), Dplx_Rdr_String);
        }
        // The cross references outlive a single comparison, so the pairs are taken out before the
        // next case. Otherwise 4711 paired with 5000 would make the second case, with live id
        // 4711, fail. EXPECT macros do not end the test, so this also runs after a failed check.
        programNameXref().remove(es("/bin/prog"));
        processIdXref().remove(es("4711"));
    }
    // A process id already paired with another live id conflicts.
    setSession(308, 0);
    // The pair is entered by hand to stand for an earlier reply. Program and profile are the same
    // on both sides, which leaves the live id 6000 against the stored 5000 as the only possible
    // cause of the mismatch.
    processIdXref().add(es("4711"), es("5000"));
    const std::string recordedBytes = rep(30, prepareReply(308, "/bin/prog", "4711", "prog"));
    const std::string liveBytes = rep(30, prepareReply(308, "/bin/prog", "6000", "prog"));
    Dplx_Rdr_Packet recorded(RO::REPLY, unsigned(recordedBytes.size()),
                             reinterpret_cast<const unsigned char*>(recordedBytes.data()));
    Dplx_Rdr_Packet live(RO::REPLY, unsigned(liveBytes.size()), reinterpret_cast<const unsigned char*>(liveBytes.data()));
    std::unique_ptr<Dplx_Rdr_String> expected(createPrinter(recorded)), actual(createPrinter(live));
    EXPECT_THROW(Dplx_Rdr_String::compare(*expected, *actual), Dplx_Rdr_String);
    processIdXref().remove(es("4711"));
    programNameXref().remove(es("/bin/prog"));
}

TEST(PktviewEnginePrinters, MalformedPacketsEndInTheBufferError) {
    struct Case {
        std::string name;
        RO::String_Type type;
        std::string bytes;
    };
    Item jobsReply;
    const size_t array = jobsReply.u32(3).placeholder();
    jobsReply.pointHere(array);
    jobsReply.u32(1).u32(2).u32(3);
    // Every packet here must be complete and be read to its last byte at level 309. If an entry
    // ended in bytes the printer ignores, the version cut just before them would print normally
    // and the test would fail.
    const std::vector<Case> full = {
        {"initialize request", RO::REQUEST, req(29, initRequest(0xC0, 0x050A, 1))},
        {"initialize reply", RO::REPLY,
         rep(29, initReply(0x050A, 3, kEngineViews, {"Natural"}, {{1, "C"}}, {{1, "SIGSEGV"}}))},
        {"jobs reply", RO::REPLY, rep(215, jobsReply)},
        {"process details", RO::REPLY, rep(219, processDetails())},
        {"prepare request", RO::REQUEST, req(30, prepareRequest(309, 0, 0, 0, true))},
        {"prepare reply", RO::REPLY, rep(30, prepareReply(309, "/bin/prog", "4711", "prog"))},
        {"attach reply", RO::REPLY, rep(46, attachReply(309, date(2026, 1, 2, 3, 4, 5), true))},
        {"child reply", RO::REPLY, rep(45, Item().raw(date(2026, 1, 2, 3, 4, 5)).text("/bin/child").text("4712"))},
        {"one process", RO::REPLY, rep(48, processList({{"1F", "/bin/prog", ">"}}))},
        {"three processes", RO::REPLY, rep(48, processList({{"1", "a", ">"}, {"2", "b", " "}, {"3", "c", " "}}))},
    };
    std::vector<Case> cases;
    for (const Case& c : full) {
        const size_t header = c.type == RO::REQUEST ? 8 : 24;
        // The cuts start at the bare header and stop one byte short of the full packet, so the
        // header stays intact and each possible break inside the body is tried once.
        for (size_t n = header; n < c.bytes.size(); ++n)
            cases.push_back({c.name + " cut at " + std::to_string(n), c.type, c.bytes.substr(0, n)});
    }
    // Counts larger than the packet holds, and offsets past its end.
    const std::string reply = rep(29, initReply(0x050A, 3, kEngineViews, {"Natural"}, {{1, "C"}}, {{1, "SIGSEGV"}}));
    // The positions are those of initReply: view, representation, language and exception counts,
    // then the view and language offsets. Some values target 32-bit wraparound: 0x40000000
    // exceptions of 8 bytes come to zero, and 0xFFFFFFF0 plus 30 bytes of views comes to 14, so a
    // naive bounds check would accept them.
    for (const std::pair<size_t, std::string>& patch : std::vector<std::pair<size_t, std::string>>{
             {52, be16(0x7FFF)}, {54, be16(0xFFFF)}, {56, be32(0xFFFFFFFF)}, {60, be32(0x40000000)},
             {72, be32(0xFFFFFFF0)}, {80, be32(0x7FFFFFFF)}}) {
        std::string bytes = reply;
        // The replacement is as long as the field it covers, so everything behind it keeps its
        // position and only this one value is wrong.
        bytes.replace(patch.first, patch.second.size(), patch.second);
        cases.push_back({"reply word at " + std::to_string(patch.first), RO::REPLY, bytes});
    }
    std::string jobs = rep(215, jobsReply);
    jobs.replace(24, 4, be32(0xFFFFFFFF));
    cases.push_back({"job count", RO::REPLY, jobs});
    // The larger count overflows when multiplied by an entry size in 32 bits; the smaller does
    // not, but still asks for far more than the packet holds. At offset 24 both packets keep their
    // count, so one patch serves both.
    for (uint32_t count : {0xFFFFFFFFu, 0x10000u}) {
        std::string list = rep(48, processList({{"1", "a", ">"}, {"2", "b", " "}}));
        list.replace(24, 4, be32(count));
        cases.push_back({"process count " + std::to_string(count), RO::REPLY, list});
        std::string details = rep(219, processDetails());
        details.replace(24, 4, be32(count));
        cases.push_back({"column count " + std::to_string(count), RO::REPLY, details});
    }
    std::string farRow = rep(48, processList({{"1", "a", ">"}, {"2", "b", " "}}));
    // This is the first row offset. Adding 4 to 0xFFFFFFFC gives zero in 32 bits, so a check on
    // the sum alone would miss that the row lies outside.
    farRow.replace(32, 4, be32(0xFFFFFFFC));
    cases.push_back({"row offset past the end", RO::REPLY, farRow});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setSession(309, 0);
        // The printer has to give up with StdException for each damaged packet. Returning a
        // partial printout counts as a failure, and so does any other exception type.
        EXPECT_THROW(printed(c.bytes, c.type), StdException);
    }
}

}  // namespace
