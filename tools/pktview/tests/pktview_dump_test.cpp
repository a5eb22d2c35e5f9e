// The dump loop and the command line, on logs written by the test's own
// writer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "testing/test_support.h"
#include "tools/pktview/dplx_rdr_string.h"
#include "tools/pktview/pktview.h"
#include "tools/pktview/tests/log_writer.h"

namespace {

using namespace log_writer;
using testing_support::TempDir;

// Prints a log at a print level as the dump loop does.
std::string dump(const std::string& log, int level) {
    // The directory object has to outlive the open call below, since the log is read back through
    // a real file descriptor.
    TempDir dir("pktview_dump");
    dir.file("log.hex", log);
    ReaderOptions& o = ReaderOptions::instance();
    // Options live in a singleton shared by the tests in this process, so the record is replaced
    // as a whole before the ignore flags and print level are set. The string class keeps state as
    // well and is reset before the dump.
    o = ReaderOptions();
    o.ignoreFlags = ReaderOptions::kDefaultIgnoreFlags;
    o.printLevel = level;
    Dplx_Rdr_String::resetForTest();
    const int fd = open((dir / "log.hex").c_str(), O_RDONLY);
    std::ostringstream out;
    dumpLog(fd, out);
    // The descriptor is opened and closed here, on the test's side; the text is already in the
    // string stream by then.
    close(fd);
    return out.str();
}

const std::string kStars(79, '*');
std::string banner(const std::string& middle) { return "\n" + kStars + "\n" + middle + "\n" + kStars + "\n\n"; }
// The middle line is as wide as the star lines: 4 + 30 + 11 + 30 + 4 = 79.
const std::string kEnd = banner("****" + std::string(30, ' ') + "END OF DUMP" + std::string(30, ' ') + "****");

TEST(PktviewDump, EmptyLogPrintsOnlyTheEndBanner) { EXPECT_EQ(dump("", 1), kEnd); }

TEST(PktviewDump, VersionExchangesWithReplyMessage) {
    struct Case {
        uint32_t front, back, error;
        const char* verdict;
        int negotiated;
    };
    // A good exchange settles on the back end's level, as in 309 against 308 giving 308. With a
    // non-zero error the front end's 309 stays, although the reply still prints BE Version 308.
    const Case cases[] = {{309, 309, 0, " >>> Version is OK <<< ", 309}, {309, 308, 0, " >>> Version is OK <<< ", 308},
                          {309, 308, 1, " >>> Version ERROR <<< ", 309}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.back);
        // The first timed record has a delta of 0; the reply at 255 ms is measured from the
        // request at 5 ms, hence 250.
        const std::string log = timed(kRequest, versionRequest(c.front), 5) +
                                timed(kReply, versionReply(c.error, c.back, "level note"), 255);
        const std::string expected =
            "\n>>>>> REQUEST Remote_Version ******* TimeStamp = 5 ms. *** Delta = 0 ms.\n\n"
            "Request length:   12\n\n"
            "  FE Version : " + std::to_string(c.front) + "\n\n"
            "\n+++++ REPLY Remote_Version ******* TimeStamp = 255 ms. *** Delta = 250 ms.\n\n\n"
            "Reply length:       36\n\n"
            "  BE Version : " + std::to_string(c.back) + "\n\n" + c.verdict + "\n"
            "  Error message : level note\n"
            "\nNegotiated DPLX Version : " + std::to_string(c.negotiated) + "\n\n" + kEnd;
        EXPECT_EQ(dump(log, 1), expected);
    }
}

// The known range is 305 to 309, so 304 and 310 are the nearest values outside it. The records use
// flags 0, which keeps time stamps out of the output.
TEST(PktviewDump, VersionLevelsOutsideTheKnownRangeAreFlagged) {
    const std::string bangs(48, '!');
    const std::string tooOld = bangs + "\n" + bangs + "\n!!! Protocol level too old                   !!!\n"
                               "!!!    Oldest known version = 305            !!!\n" + bangs + "\n" + bangs + "\n";
    const std::string tooNew = bangs + "\n" + bangs + "\n!!! Unknown protocol level                   !!!\n"
                               "!!!    Latest known version = 309            !!!\n" + bangs + "\n" + bangs + "\n";
    EXPECT_NE(dump(record(0, kRequest, versionRequest(304)) + record(0, kReply, versionReply(0, 304)), 1).find(tooOld),
              std::string::npos);
    EXPECT_NE(dump(record(0, kRequest, versionRequest(310)) + record(0, kReply, versionReply(0, 310)), 1).find(tooNew),
              std::string::npos);
    const std::string at309 = dump(record(0, kRequest, versionRequest(309)) + record(0, kReply, versionReply(0, 309)), 1);
    // Searching for any run of three exclamation marks covers both warnings at once.
    EXPECT_EQ(at309.find("!!!"), std::string::npos);
}

// A reply of the initialisation at level 308 with the capability table and
// a command-log packet behind it.
std::string initializeExchange() {
    // Ten words make 40 bytes, which with the 20 bytes in front of the item give the 60 total
    // bytes expected below.
    std::vector<uint32_t> fct(10, 0);
    // The bit map prints the highest bit first, so the X in the fifth column of the unknown bits
    // is 0x80000000 >> 4 = 0x08000000. The named option is therefore the 0x80000000 bit.
    fct[6] = 0x08000000 | 0x80000000;  // FCT_LOCAL_VARIABLES and an unnamed bit
    // The top bit is the named stack option, and bit 0 shows up as the last column of the unknown
    // map.
    fct[9] = 0x80000001;
    // Each line is kind, flags and text. Kind 7 has no name and must print as OTHER(7), and flag 4
    // has none either and prints as "? = 4".
    const std::string lines = logItem(20, {{2, 1, "hello"}, {7, 0, "odd"}, {1, 4, "note"}});
    // The order is that of a session: the version exchange fixes level 308 for what follows, and
    // the reply's change flags, 0x8000 and 0x4000, announce the capability table and the log
    // packet sent after it.
    return timed(kRequest, versionRequest(308), 0) + timed(kReply, versionReply(0, 308), 1) +
           timed(kRequest, request(29, std::string(27, '\0')), 10) +
           timed(kReply, reply(29, 0, 0x00008000 | 0x00004000, std::string(80, '\0'), "", 7), 12) +
           timed(kChange, changePacket(17, 1, {fctItem(fct)}), 13) +
           timed(kChange, changePacket(13, 1, {lines}), 14);
}

TEST(PktviewDump, ReplyWithChangeFlagsCapabilityTableAndLogPacket) {
    const std::string out = dump(initializeExchange(), 1);
    // The reply length of 104 is the 24-byte header plus 80 bytes of data. The 2 ms delta runs
    // from the request at 10 ms, not from the start of the log.
    const std::string reply =
        "\n+++++ REPLY Remote_Initialize_Debug_Engine ******* TimeStamp = 12 ms. *** Delta = 2 ms.\n\n"
        "Return code:        ExecRc_OK\n"
        "Changed info bits:  0xc000\n"
        "  Packets Expected: \n"
        "    FCT\n"
        "    Command Log\n"
        "GX Debug status: 7\n"
        "Reply length:       104\n\n"
        "  Back End Engine Type : *UNKNOWN*\n";
    EXPECT_NE(out.find(reply), std::string::npos) << out;
    const std::string window =
        "\n    Window options\n"
        "        X         FCT_LOCAL_VARIABLES\n"
        "                  FCT_REGISTERS\n"
        "                  FCT_STACK\n"
        "                  FCT_STORAGE\n"
        "                  FCT_COMMAND_LOG\n"
        "                  FCT_PROGRAMIO\n"
        "                  FCT_MODULES_VIEW\n"
        "        Unknown bits = ____X___________________________\n";
    EXPECT_NE(out.find(window), std::string::npos) << out;
    const std::string stack =
        "\n    Stack options\n"
        "        X         FCT_STACK_REMAINING_SIZE\n"
        "                  FCT_STACK_SET_BREAKPOINT\n"
        "                  FCT_STACK_OPEN_STORAGE\n"
        "        Unknown bits = _______________________________X\n";
    EXPECT_NE(out.find(stack), std::string::npos) << out;
    EXPECT_NE(out.find("\n***** CHANGE INFO TYPE:  FCT\n  Total bytes:        60  Changed items:      1"
                       "  Changed items here: 1\n\n"),
              std::string::npos);
    const std::string log =
        "\n***** CHANGE INFO TYPE:  Command Log\n"
        "  Total bytes:        80  Changed items:      1  Changed items here: 1\n\n"
        "  Log Data:\n"
        "     3 Lines of output\n"
        "    stdout: >hello<\n"
        "            Flags = SuppressNewLine\n"
        " OTHER(7): >odd<\n"
        "       Log: >note<\n"
        "            Flags = ? = 4\n\n";
    EXPECT_NE(out.find(log), std::string::npos) << out;
}

TEST(PktviewDump, ReplyModeAndReservedBytesAtLevel309) {
    // At 309 the last header word is read by bytes: in 0x01000700 the leading 01 gives
    // REPLY_PENDING and the 07 is reported as a reserved field. At 308 the same word prints as the
    // GX debug status, as the initialisation test shows.
    const std::string log = record(0, kRequest, versionRequest(309)) + record(0, kReply, versionReply(0, 309)) +
                            record(0, kReply, reply(228, 0, 0, "", "", 0x01000700));
    const std::string out = dump(log, 1);
    EXPECT_NE(out.find("Flags:              REPLY_PENDING\nInvalid reserved field 1 = 0x7\nReply length:       24\n"),
              std::string::npos)
        << out;
}

TEST(PktviewDump, HexLayoutIncludingAShortLine) {
    // Twelve data bytes after the 8-byte header make 20, so the second line holds four bytes and
    // must be padded up to the text column. In that column 01 and 80 become dots, while 7F is
    // copied through unchanged.
    const std::string packet = request(25, "ABCDEFGH\x01\x7f\x80Z");  // 20 bytes
    const std::string out = dump(record(1, kRequest, packet, 3), 2);
    const std::string hex =
        "Request Header = 25 (Remote_TerminatePgm)  Length = 20 (0x14)\n"
        "    0 :   00 00 00 19  00 00 00 14  41 42 43 44  45 46 47 48   ........ABCDEFGH\n"
        "   10 :   01 7F 80 5A                                          .\x7f.Z\n"
        "\nEnd of Buffer \n\n"
        "\n***** END *************************************\n\n";
    EXPECT_EQ(out, hex + kEnd);
}

TEST(PktviewDump, TimingPrintsHeaderLinesOnly) {
    // The reply has a non-zero return code and a change flag, and the change packet has an item,
    // so their absence from the output is a real result. The change packet leaves just one
    // newline.
    const std::string log = timed(kRequest, request(228, be16(1)), 100) +
                            timed(kReply, reply(228, 3, 0x20000000, be16(1)), 350) +
                            timed(kChange, changePacket(13, 1, {logItem(20, {})}), 351);
    EXPECT_EQ(dump(log, 3),
              "\n>>>>> REQUEST Remote_GetStatusInfo ******* TimeStamp = 100 ms. *** Delta = 0 ms.\n\n\n\n"
              "\n+++++ REPLY Remote_GetStatusInfo ******* TimeStamp = 350 ms. *** Delta = 250 ms.\n\n\n\n"
              "\n" + kEnd);
}

TEST(PktviewDump, RecordFlagsAndACutLastRecord) {
    // Flags 0 (no time), flags 3 (time and extra word), then a record cut
    // inside its packet: the first two print, the cut one ends the log.
    const std::string log = record(0, kRequest, request(42)) + record(3, kRequest, request(204), 9) +
                            record(1, kRequest, request(25), 10).substr(0, 18);
    const std::string out = dump(log, 1);
    EXPECT_EQ(out,
              "\n>>>>> REQUEST Remote_Terminate_Debug_Engine\n\nRequest length:   8\n\n\n"
              "\n>>>>> REQUEST Remote_Halt ******* TimeStamp = 9 ms. *** Delta = 0 ms.\n\nRequest length:   8\n\n\n" +
                  kEnd);
}

TEST(PktviewDump, IdentifierRequestsAndUnknownCommands) {
    // The top bit alone selects ENABLE. 0x7FFFFFFF sets every other bit and still prints DISABLE.
    const std::string log = record(0, kRequest, request(214, be32(0x80000000))) +
                            record(0, kRequest, request(214, be32(0x7FFFFFFF))) +
                            record(0, kRequest, request(5, be16(0xFFFE))) + record(0, kRequest, request(68)) +
                            record(0, kRequest, request(13, be32(uint32_t(-3))));
    const std::string out = dump(log, 1);
    EXPECT_NE(out.find("    ENABLE Storage Usage Check\n"), std::string::npos);
    EXPECT_NE(out.find("    DISABLE Storage Usage Check\n"), std::string::npos);
    EXPECT_NE(out.find("  Expression Id: 4294967294\n"), std::string::npos);  // a short below 309, sign-widened
    EXPECT_NE(out.find(">>>>> REQUEST Unknown DPLX Command (68)\n"), std::string::npos);
    EXPECT_NE(out.find("  Dispatchable unit: -3\n"), std::string::npos);
}

TEST(PktviewDump, UnknownPacketTypeIsDumpedInHex) {
    const std::string out = dump(record(0, 5, "abcd"), 1);
    // Comparing the position with 0 requires the header line to come first in the output, with no
    // request or reply banner before it.
    EXPECT_EQ(out.find("UNKNOWN PACKET TYPE =  << _string.string_type()  Length = 4 (0x4)\n"), 0u) << out;
}

TEST(PktviewDumpDeathTest, UnknownChangeFlagEndsAsInternalError) {
    const std::string log = record(0, kReply, reply(228, 0, 0x00000001));
    // EXPECT_EXIT runs the dump in a child process, because an unknown change flag ends the
    // program with code 10 instead of returning to the caller.
    EXPECT_EXIT(dump(log, 1), ::testing::ExitedWithCode(10), "INTERNAL ERROR.*TEST FAILED");
}

TEST(PktviewDumpDeathTest, ShortPacketEndsAsInternalError) {
    // Eight bytes hold the command and one more word, well short of the 24-byte reply header, so
    // reading the header runs past the packet.
    EXPECT_EXIT(dump(record(0, kReply, be32(228) + be32(0)), 1), ::testing::ExitedWithCode(10),
                "INTERNAL ERROR at line [0-9]+ of .*Bad DPLX buffer.*TEST FAILED");
}

// The command line: each case's arguments, whether it is accepted, and the
// option record it leaves.
struct Parsed {
    // The members are in the order used by the braced tables below and by the return in parse();
    // several neighbours share the type int, so a swapped pair would still compile.
    bool ok;
    int printLevel, runMode;
    unsigned ignoreFlags;
    int minimumTimeout, connectTime, toStdout, toFile;
    std::string input;
};

Parsed parse(std::vector<std::string> args) {
    ReaderOptions o;
    o.ignoreFlags = ReaderOptions::kDefaultIgnoreFlags;
    // Holds pointers into the strings of args, which is taken by value because the parser wants
    // writable char*. There is no program name in front, unlike the vector given to setOptions.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    const int n = int(argv.size());
    const int r = parseCommandLine(o, n, argv.data());
    // Copied by length into a std::string, since the option record is local and goes away on
    // return.
    const std::string input(reinterpret_cast<const char*>(static_cast<const unsigned char*>(o.inputName)),
                            o.inputName.length());
    // A command line counts as accepted when the parser has consumed every argument and left a
    // file name.
    return {r == n && !input.empty(), o.printLevel, o.runMode, o.ignoreFlags, o.minimumTimeout, o.connectTime,
            o.toStandardOutput, o.toFile, input};
}

TEST(PktviewCommandLine, OptionsTable) {
    struct Case {
        std::vector<std::string> args;
        Parsed want;
    };
    // The ignore flags start at 0x1C. A trailing minus sets a bit, as -xcon- adds 0x40, and a plus
    // clears one, as -xmptr+ takes 0x04 away and leaves 0x18. Plain -x sets print level 0, and -s
    // after it brings back 1. A last argument is taken as the file name even if it looks like an
    // option, so "-x -xfoo" is accepted.
    const Case cases[] = {
        {{"log"}, {true, 1, 2, 0x1C, 1, 30, 0, 1, "log"}},
        {{"-s", "a.b.c"}, {true, 1, 2, 0x1C, 1, 30, 1, 0, "a.b.c"}},
        {{"-h", "log"}, {true, 2, 2, 0x1C, 1, 30, 0, 1, "log"}},
        {{"-t", "-f", "log"}, {true, 3, 2, 0x1C, 1, 30, 0, 1, "log"}},
        {{"-x", "log"}, {true, 0, 0, 0x1C, 1, 30, 0, 1, "log"}},
        {{"-x", "-s", "log"}, {true, 1, 0, 0x1C, 1, 30, 1, 0, "log"}},
        {{"-xt-", "log"}, {true, 0, 0, 0x1C, -1, 30, 0, 1, "log"}},
        {{"-xdbg", "log"}, {true, 0, 1, 0x1C, -1, 30, 0, 1, "log"}},
        {{"-xstart", "120", "log"}, {true, 0, 0, 0x1C, 1, 120, 0, 1, "log"}},
        {{"-xstart", "0", "log"}, {false, 0, 0, 0x1C, 1, 30, 0, 1, ""}},
        {{"-xstart", "12a", "log"}, {false, 0, 0, 0x1C, 1, 30, 0, 1, ""}},
        {{"-xstart"}, {false, 0, 0, 0x1C, 1, 30, 0, 1, "-xstart"}},
        {{"-xstk3", "log"}, {true, 0, 0, 0x41C, 1, 30, 0, 1, "log"}},
        {{"-xstk-", "log"}, {true, 0, 0, 0x9C, 1, 30, 0, 1, "log"}},
        {{"-xstk0", "log"}, {false, 0, 0, 0x1C, 1, 30, 0, 1, ""}},
        {{"-xmptr+", "log"}, {true, 0, 0, 0x18, 1, 30, 0, 1, "log"}},
        {{"-xstg", "-xrval+", "-xcon-", "log"}, {true, 0, 0, 0x44, 1, 30, 0, 1, "log"}},
        {{"-xmval-", "-xmall-", "-xpart-", "-xpartd", "-xmodule-", "-xaddr-", "log"},
         {true, 0, 0, 0x1E001F, 1, 30, 0, 1, "log"}},
        {{"-x", "-xfoo"}, {true, 0, 0, 0x1C, 1, 30, 0, 1, "-xfoo"}},
        {{"-xfoo", "log"}, {false, 0, 0, 0x1C, 1, 30, 0, 1, ""}},
        {{"-?"}, {false, 0, 2, 0x1C, 1, 30, 0, 1, ""}},
        {{"--h", "log"}, {false, 0, 2, 0x1C, 1, 30, 0, 1, ""}},
        {{"log", "more"}, {false, 1, 2, 0x1C, 1, 30, 0, 1, ""}},
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args) joined += a + " ";
        SCOPED_TRACE(joined);
        const Parsed p = parse(c.args);
        EXPECT_EQ(p.ok, c.want.ok);
        // For a rejected line the option record may be half filled, so the remaining columns of
        // those rows are not compared.
        if (!c.want.ok) continue;
        EXPECT_EQ(p.printLevel, c.want.printLevel);
        EXPECT_EQ(p.runMode, c.want.runMode);
        EXPECT_EQ(p.ignoreFlags, c.want.ignoreFlags);
        EXPECT_EQ(p.minimumTimeout, c.want.minimumTimeout);
        EXPECT_EQ(p.connectTime, c.want.connectTime);
        EXPECT_EQ(p.toStdout, c.want.toStdout);
        EXPECT_EQ(p.toFile, c.want.toFile);
        EXPECT_EQ(p.input, c.want.input);
    }
}

TEST(PktviewCommandLine, ParameterFiles) {
    TempDir dir("pktview_parm");
    // Covers the separators: newline, tab and CR LF. The -xfoo would be rejected if the text after
    // # were parsed.
    dir.file("good", "-x\n# a comment -xfoo\n-xt-\t-xstart 45\r\n");
    dir.file("nested", "-File " + (dir / "good") + " -xcon-");
    // An input name is not accepted in a parameter file, even though "-x log" is valid on the
    // command line.
    dir.file("named", "-x log");
    dir.file("help", "-?");
    dir.file("empty", "");
    // A file that names itself must be rejected instead of being read without end; a and b form
    // the same loop over two files.
    dir.file("self", "-x -File " + (dir / "self"));
    dir.file("a", "-File " + (dir / "b"));
    dir.file("b", "-xt- -File " + (dir / "a"));
    dir.file("twice", "-File " + (dir / "good") + " -File " + (dir / "good"));
    Parsed p = parse({"-File", dir / "good", "log"});
    EXPECT_TRUE(p.ok);
    EXPECT_EQ(p.runMode, 0);
    EXPECT_EQ(p.minimumTimeout, -1);
    EXPECT_EQ(p.connectTime, 45);
    p = parse({"-File", dir / "nested", "log"});
    EXPECT_TRUE(p.ok);
    // The default 0x1C plus the 0x40 from -xcon- in the outer file. The connect time of 45 comes
    // from the inner one, so both levels write to the same option record.
    EXPECT_EQ(p.ignoreFlags, 0x5Cu);
    EXPECT_EQ(p.connectTime, 45);
    EXPECT_TRUE(parse({"-File", dir / "twice", "log"}).ok) << "a file read twice in a row is no cycle";
    // The file "missing" is not created above, so it stands for a parameter file that cannot be
    // opened.
    for (const char* bad : {"named", "help", "empty", "missing", "self", "a"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(parse({"-File", dir / bad, "log"}).ok);
    }
    EXPECT_FALSE(parse({"log", "-File"}).ok);
}

TEST(PktviewCommandLineDeathTest, UsageAndExitCodeOne) {
    TempDir dir("pktview_parm");
    dir.file("self", "-File " + (dir / "self"));
    const std::string self = dir / "self";
    struct Case {
        std::vector<std::string> args;
    };
    // Here the first element is the program name, so the first case is a call without arguments.
    // The others cover a help request, a bad option value and a self-including parameter file.
    const std::vector<std::vector<std::string>> cases = {
        {"vxrpktview"}, {"vxrpktview", "-?"}, {"vxrpktview", "-xstart", "0", "log"}, {"vxrpktview", "-File", self, "log"}};
    // Each list is copied because setOptions gets writable pointers into the strings. The process
    // exits inside it, hence the child process, and the empty pattern accepts any text on stderr.
    for (auto args : cases) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        EXPECT_EXIT(setOptions(int(argv.size()), argv.data()), ::testing::ExitedWithCode(1),
                    "");
    }
    // The capture has to start before usage() writes to standard output and ends when the text is
    // fetched.
    testing::internal::CaptureStdout();
    usage("P");
    const std::string text = testing::internal::GetCapturedStdout();
    EXPECT_EQ(text.find("\nusage:\n P [-s | -f] [-h] [-ap] [-t] [-x*] [-File parmfile] filename\n\n"
                        "  -s       print packet contents to stdout\n"),
              0u)
        << text;
    EXPECT_NE(text.find("       -xmodule- module change packets are ignored\n"), std::string::npos);
    EXPECT_NE(text.find("  -h       Print packets as hex (implies -f)\n"), std::string::npos);
    EXPECT_NE(text.find("trusted"), std::string::npos);
}

TEST(PktviewCommandLine, ReportNames) {
    // The name is cut at the first dot after the last slash, so "a.b.c" gives "a.txt" while the
    // dot in "dir.d/log" is left alone. For "trace.txt" the cut would give the log's own name, so
    // the suffix is appended to the full name instead.
    const std::pair<const char*, const char*> cases[] = {
        {"log.hex", "log.txt"},      {"/srv/a.b/log.hex", "/srv/a.b/log.txt"},
        {"a.b.c", "a.txt"},          {"trace.txt", "trace.txt.txt"},
        {"log", "log.txt"},          {"dir.d/log", "dir.d/log.txt"},
        {"/x/trace.txt", "/x/trace.txt.txt"}};
    for (const auto& c : cases) EXPECT_EQ(reportName(c.first), c.second) << c.first;
}

}  // namespace
