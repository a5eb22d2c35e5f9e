// Name tables, banners, cross-reference tables, file-name comparison, the
// reply time-out rule and the log and capability items' comparisons.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "foundation/std_exception.h"
#include "tools/pktview/change_data.h"
#include "tools/pktview/log_items.h"
#include "tools/pktview/reader_options.h"
#include "tools/pktview/replay_tester.h"
#include "tools/pktview/tests/log_writer.h"
#include "tools/pktview/vocabulary.h"

namespace {

using namespace log_writer;

// Takes the length from the string itself, so the result does not depend on a terminator.
std::string str(const EncodedString& e) { return std::string(static_cast<const char*>(e), e.length()); }
EncodedString enc(const char* s) { return EncodedString(s, EncodedString::kUTF8); }

TEST(PktviewVocabulary, NamesAndFallbacks) {
    EXPECT_EQ(str(commandName(66)), "Remote_Version");
    // 68 is a gap between known commands and 256 lies beyond a single byte. Both keep their full
    // number in the fallback text.
    EXPECT_EQ(str(commandName(68)), "Unknown DPLX Command (68)");
    EXPECT_EQ(str(commandName(256)), "Unknown DPLX Command (256)");
    EXPECT_EQ(str(commandName(230)), "Remote_PutEngineSettings");
    // The largest 32-bit value must print as unsigned, not as -1.
    EXPECT_EQ(str(returnCodeName(4294967295u)), "Unknown return code (4294967295)");
    EXPECT_EQ(str(returnCodeName(329)), "ExecRc_InvalidStringFormat");
    EXPECT_EQ(str(changeTypeName(5)), "Unknown (5)");
    EXPECT_EQ(str(changeTypeName(17)), "FCT");
    EXPECT_EQ(str(stopReasonName(128)), "Why_msg");
    EXPECT_EQ(str(stopReasonName(17)), "Unknown reason (17)");
    std::ostringstream l;
    // languageName writes to the stream and returns it, which is why the separator can be chained
    // on.
    languageName(12, l) << '|';
    languageName(2, l) << '|';
    languageName(128, l);
    EXPECT_EQ(l.str(), "*UNKNOWN* (12)|CPP|SYSTEM");
    // The two Linux codes share the low byte 0x0A and differ in the high byte, so the lookup has
    // to use both bytes.
    EXPECT_STREQ(platformName(0x050A), "LINUX PPC 32 bit");
    EXPECT_STREQ(platformName(0x090A), "LINUX Generic");
    EXPECT_STREQ(platformName(6), "NT-W95");
    // Unlike the other name lookups, this one has no fallback text: an unknown platform gives a
    // null pointer, which callers must test before printing.
    EXPECT_EQ(platformName(11), nullptr);
}

TEST(PktviewVocabulary, ChangeFlags) {
    std::ostringstream a;
    printChangeFlags(a, 0x20000000);
    EXPECT_EQ(a.str(), "  Packets Expected: \n    Program State\n");
    std::ostringstream none;
    printChangeFlags(none, 0);
    EXPECT_EQ(none.str(), "  Packets Expected: \n    <none>\n");
    std::ostringstream all;
    // The mask of all known flags must print every name in this fixed order and without an unknown
    // remainder.
    printChangeFlags(all, kKnownChangeFlags);
    EXPECT_EQ(all.str(),
              "  Packets Expected: \n    Part Table\n    Breakpoint Table\n    Program State\n"
              "    Monitored Variable\n    Thread State\n    Storage\n    Stack\n    Module Entry\n"
              "    Register\n    FCT\n    Command Log\n");
    std::ostringstream bad;
    // The top bit is Part Table and bit 0 has no name. Known flags are printed first, then the
    // remainder, 1, and then a plain C string is thrown, so the stream already holds the partial
    // output checked below.
    EXPECT_THROW(printChangeFlags(bad, 0x80000001), const char*);
    EXPECT_NE(bad.str().find("    Part Table\n    UNKNOWN CHANGE PACKET FLAG!   1\n"), std::string::npos);
}

TEST(PktviewVocabulary, SameFileName) {
    // Neither the directory nor the trailing ".6" keeps two names apart, so a recorded library can
    // match a live one with another version suffix.
    EXPECT_TRUE(sameFileName(enc("/usr/lib/libc.so.6"), enc("libc.so")));
    EXPECT_TRUE(sameFileName(enc("a/x.c"), enc("b/x.c")));
    EXPECT_FALSE(sameFileName(enc("x.c"), enc("y.c")));
    EXPECT_TRUE(sameFileName(enc("same"), enc("same")));
}

TEST(PktviewBanner, WidthsAndLongTexts) {
    // A banner line is 79 wide. Four stars and a blank on each side leave 79 - 10 = 69 columns for
    // text, so 69 needs no padding, 68 leaves one spare blank to place, and 0 is all padding.
    for (size_t n : {0u, 1u, 11u, 68u, 69u}) {
        std::ostringstream o;
        printBanner(o, std::string(n, 'x').c_str());
        const std::string s = o.str();
        SCOPED_TRACE(n);
        const std::string stars(79, '*');
        // The leading line end, 79 stars and another line end make 81 characters, so the middle
        // line starts at index 81. This is an ASSERT because the positions below mean nothing if
        // the first line is off.
        ASSERT_EQ(s.substr(0, 81), "\n" + stars + "\n");
        const std::string middle = s.substr(81, s.find('\n', 81) - 81);
        EXPECT_EQ(middle.size(), 79u);
        EXPECT_EQ(middle.substr(0, 4), "****");
        EXPECT_EQ(middle.substr(75), "****");
        EXPECT_NE(middle.find(std::string(n, 'x')), std::string::npos);
        // The middle line takes 79 characters and its line end, so the closing stars start at 81 +
        // 80.
        EXPECT_EQ(s.substr(81 + 80), stars + "\n\n");
    }
    std::ostringstream exact;
    printBanner(exact, std::string(69, 'y').c_str());
    EXPECT_NE(exact.str().find("**** " + std::string(69, 'y') + " ****\n"), std::string::npos);
    std::ostringstream longer;
    // One character over the limit: the text is kept whole and the closing stars are dropped, so
    // the line is not cut to fit.
    printBanner(longer, std::string(70, 'z').c_str());
    EXPECT_NE(longer.str().find("\n**** " + std::string(70, 'z') + "\n"), std::string::npos);
}

TEST(PktviewIdXref, AddRemoveAndLookups) {
    IDxref<int> t;
    t.add(5, 7);
    EXPECT_EQ(t.count(), 1u);
    // Adding a pair that is already stored is accepted and leaves the count alone, which lets
    // every later exchange confirm the same ids again.
    t.add(5, 7);
    EXPECT_EQ(t.count(), 1u);
    try {
        // Both directions must stay unique: 5 cannot take a second partner, and further down 7
        // cannot either. In both cases the exception carries the stored pair, 5 and 7, not the one
        // offered.
        t.add(5, 8);
        ADD_FAILURE();
    } catch (const IDxref<int>::TableEntry& e) {
        EXPECT_EQ(e.first, 5);
        EXPECT_EQ(e.second, 7);
    }
    try {
        t.add(6, 7);
        ADD_FAILURE();
    } catch (const IDxref<int>::TableEntry& e) {
        EXPECT_EQ(e.first, 5);
        EXPECT_EQ(e.second, 7);
    }
    // The refused pairs left no trace in the table.
    EXPECT_EQ(t.count(), 1u);
    EXPECT_EQ(t.secondOf(5), 7);
    EXPECT_EQ(t.firstOf(7), 5);
    // Looking up an id without a pair throws an int instead of returning a default.
    EXPECT_THROW(t.secondOf(9), int);
    int v = 5;
    // Both translations change the argument in place: 5 becomes 7 and then 5 again.
    t.translate(v);
    EXPECT_EQ(v, 7);
    t.translateBack(v);
    EXPECT_EQ(v, 5);
    // Removal goes by the first id but frees both sides, so 7 can be paired with 6 below.
    t.remove(5);
    EXPECT_THROW(t.secondOf(5), int);
    t.add(6, 7);  // reusable after the removal

    // The tables made holding (0, 0) refuse to pair 0 with anything else.
    try {
        duIdXref().add(0, 3);
        ADD_FAILURE();
    } catch (const IDxref<int>::TableEntry& e) {
        EXPECT_EQ(e.first, 0);
        EXPECT_EQ(e.second, 0);
    }
    // The monitor table starts without the (0, 0) pair. The tables are shared by the whole test
    // program, so this also relies on no earlier test having added a monitor id.
    EXPECT_EQ(monitorIdXref().count(), 0u);
}

TEST(PktviewIdXref, ProgramNamesPairByBaseName) {
    FileNameXref t;
    t.add(enc("/rec/bin/prog"), enc("/live/other/prog"));
    t.add(enc("/rec/bin/prog"), enc("/live/other/prog"));
    EXPECT_EQ(t.count(), 1u);
    try {
        // "prog" already has a partner, so the exception shows the stored pair with its full path,
        // not the name offered here.
        t.add(enc("/rec/bin/prog"), enc("/live/prog2"));
        ADD_FAILURE();
    } catch (const IDxref<EncodedString>::TableEntry& e) {
        EXPECT_EQ(str(e.second), "/live/other/prog");
    }
    try {
        // Neither name is in the table, but their base names differ, so the pair is refused at
        // once. The exception carries the offered pair, which is not stored: the count below
        // reaches just 2.
        t.add(enc("/a/one"), enc("/a/two"));
        ADD_FAILURE();
    } catch (const IDxref<EncodedString>::TableEntry& e) {
        EXPECT_EQ(str(e.first), "/a/one");
        EXPECT_EQ(str(e.second), "/a/two");
    }
    t.add(enc("/rec/libc.so.6"), enc("/live/libc.so"));
    EXPECT_EQ(t.count(), 2u);
}

TEST(PktviewReplay, ReplyTimeoutTable) {
    struct Case {
        unsigned delta, code;
        int seconds;
    };
    // The rows for code 2 fit the whole seconds of delta plus two, or one and a half times delta
    // if that is more: 2500 gives 2 + 2 = 4, and 10000 gives 15 instead of 12. The rows for code
    // 30 are five times as long, 2 becoming 10 and 15 becoming 75, while code 29 gets the ordinary
    // time.
    const Case cases[] = {{3500, 2, 5}, {3200, 2, 5}, {2500, 2, 4}, {1500, 2, 3}, {800, 2, 2}, {0, 2, 2},
                          {800, 30, 10}, {10000, 2, 15}, {10000, 30, 75}, {3334, 2, 5}, {1001, 29, 3}};
    for (const Case& c : cases) EXPECT_EQ(replyTimeout(c.delta, c.code), c.seconds) << c.delta << " " << c.code;
}

TEST(PktviewReplay, WatchdogWithoutTimeoutsNeverStarts) {
    // A time-out of -1 turns the watchdog off for good: later setTimeout calls neither start it
    // nor replace the -1.
    ReplyWatchdog off(-1);
    off.setTimeout(30);
    off.setTimeout(100);
    EXPECT_FALSE(off.started());
    EXPECT_EQ(off.timeout(), -1);
}

// Decodes a change packet of the test writer.
struct Decoded {
    explicit Decoded(const std::string& bytes)
        : packet(DPLX_Command_StringRO::CHANGED_INFO, unsigned(bytes.size()),
                 reinterpret_cast<const unsigned char*>(bytes.data())),
          decoder(createChangeInfoDecoder(packet)) {}
    // The item belongs to the decoder, so the reference is valid as long as this Decoded lives. An
    // index past the end throws.
    const RdrChangeData& item(size_t i = 0) const { return *decoder->items().at(i); }
    // Must stay declared before decoder: members are initialized in declaration order, and the
    // decoder is created from the packet.
    Dplx_Rdr_Packet packet;
    std::unique_ptr<Rdr_EChangeInfo> decoder;
};

// Turns the outcome of a check into text: empty when the items match, the message when a
// ByteString is thrown, and "other" for any other exception.
std::string thrownText(const RdrChangeData& a, const RdrChangeData& b) {
    try {
        a.check(b);
    } catch (const ByteString& s) {
        return std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(s)), s.length());
    } catch (...) {
        return "other";
    }
    return "";
}

TEST(PktviewChangeItems, LogItemsCompareByKindAndConsoleBit) {
    // The options are one shared instance, so the flags are set explicitly before the first check
    // and put back at the end to keep later tests unaffected.
    ReaderOptions& o = ReaderOptions::instance();
    const Decoded a(changePacket(13, 1, {logItem(20, {{2, 0, "out one"}, {1, 0, "log"}})}));
    const Decoded b(changePacket(13, 1, {logItem(20, {{2, 0, "out two"}, {1, 0, "log"}})}));
    const Decoded onlyConsole(changePacket(13, 1, {logItem(20, {{3, 0, "err"}})}));
    const Decoded badHeader(changePacket(13, 1, {logItem(20, {{1, 0, "log"}}, 5)}));
    // The first argument of logItem is the item's position in the packet. A single item starts at
    // 20, behind the header. Two items add 8 bytes of offset table, so the first starts at 28, and
    // the second at 53, where the first one's 25 bytes end. Changing the text "x" to another
    // length would shift the 53.
    const Decoded twoItems(changePacket(13, 2, {logItem(28, {{1, 0, "x"}}), logItem(53, {{5, 0, "y"}})}));
    o.ignoreFlags = ReaderOptions::kDefaultIgnoreFlags;
    EXPECT_EQ(thrownText(a.item(), b.item()), "Error in ECPLog packet.  Text = out one");
    EXPECT_EQ(thrownText(a.item(), a.item()), "");
    EXPECT_EQ(thrownText(a.item(), onlyConsole.item()), "Mismatch on ECPLog header");
    // Even compared with itself this item fails, so the header is tested for valid content and not
    // just for equality.
    EXPECT_EQ(thrownText(badHeader.item(), badHeader.item()), "Mismatch on ECPLog header");
    EXPECT_FALSE(onlyConsole.item().ignorable());
    // compare finds the two equal although check reports their texts as different, so a result of
    // 0 does not mean that check will pass.
    EXPECT_EQ(a.item().compare(b.item()), 0);
    ASSERT_EQ(twoItems.decoder->items().size(), 2u);
    std::ostringstream p;
    twoItems.item(1).print(p);
    EXPECT_EQ(p.str(), "  Log Data:\n     1 Lines of output\n      Echo: >y<\n");
    // With this flag, lines with bit 2 in their kind are left out. The differing "out" lines of a
    // and b no longer count, and an item whose one line has kind 3 becomes ignorable as a whole.
    // Item a still has a line of kind 1, so it does not.
    o.ignoreFlags |= ReaderOptions::kLocalConsole;
    EXPECT_EQ(thrownText(a.item(), b.item()), "");
    EXPECT_TRUE(onlyConsole.item().ignorable());
    EXPECT_FALSE(a.item().ignorable());
    o.ignoreFlags = ReaderOptions::kDefaultIgnoreFlags;
}

TEST(PktviewChangeItems, CapabilityTableAndMixedTypes) {
    const Decoded a(changePacket(17, 1, {fctItem({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})}));
    const Decoded b(changePacket(17, 1, {fctItem({1, 2, 3, 4, 5, 6, 7, 8, 9, 11})}));
    const Decoded log(changePacket(13, 1, {logItem(20, {})}));
    EXPECT_NO_THROW(a.item().check(a.item()));
    try {
        a.item().check(b.item());
        ADD_FAILURE();
    } catch (const Rdr_ERepGetFCT::Rdr_EFunctCustTable& t) {
        // The last word is 10 in the recorded table and 11 in the live one, so the thrown copy is
        // the recorded side.
        EXPECT_EQ(t.words[9], 10u);
    }
    // Comparing items of different types writes a message to stderr before it throws, so the
    // capture has to start first.
    testing::internal::CaptureStderr();
    EXPECT_THROW(a.item().compare(log.item()), const RdrChangeData*);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(": Attempt to compare different change data types.  \nType 1 = 17  Level 1 = 0\n"
                       "Type 2 = 13  Level 2 = 0\n"),
              std::string::npos)
        << err;
    // Count 0: no items; a count beyond the packet: the reader's error.
    EXPECT_TRUE(Decoded(changePacket(13, 0, {})).decoder->items().empty());
    const std::string cut = be32(0) + be32(13) + be32(20) + be32(9) + be32(0x7FFFFFFF);
    // The braces matter: with parentheses this statement would declare a variable named cut
    // instead of decoding the packet.
    EXPECT_ANY_THROW(Decoded{cut});
    // A negative count: the bad-buffer error on the count word, for every decoder.
    for (uint32_t type : {13u, 17u, 3u}) {
        SCOPED_TRACE(type);
        // The count is the fifth word, 0xFFFFFFFF, or -1 when signed. Four words of 4 bytes
        // precede it, hence the offset 16 expected in the message.
        const std::string negative = be32(0) + be32(type) + be32(20) + be32(1) + be32(0xFFFFFFFF);
        try {
            Decoded{negative};
            ADD_FAILURE() << "decoded";
        } catch (const StdException& e) {
            // Guards against a null text, from which a std::string must not be built.
            const std::string t = e.text() ? e.text() : "";
            EXPECT_NE(t.find("Bad DPLX buffer.  Buffer type = "), std::string::npos) << t;
            EXPECT_NE(t.find(" " + std::to_string(type) + ").  Reqested 4 bytes at offset 16 (0x10)."),
                      std::string::npos)
                << t;
        }
    }
}

}  // namespace
