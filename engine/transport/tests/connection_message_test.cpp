/*
 * Checks how a ConnectionMessage turns a set and message number into text. The text is looked up
 * once, inserts replace %1, %2 and so on, and the trailing text is joined on at the end. The later
 * tests cover replacing and copying a message's state, the streams that print() and printBanner()
 * write to, and whether the catalog file and the compiled table agree. str() and bytes() convert
 * between ByteString and ordinary strings for the comparisons.
 */
#include "engine/transport/connection_message.h"

#include <gtest/gtest.h>
#include <nl_types.h>

#include <string>

#include "engine/transport/connection_messages.h"

namespace {

// The inner cast picks ByteString's conversion to its bytes, and the explicit length keeps any NUL
// byte that a C string would stop at.
std::string str(const ByteString& b) {
    return std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(b)), b.length());
}

// The length leaves out the terminator, so "" gives a ByteString of length 0. The argument must
// not be null.
ByteString bytes(const char* s) { return ByteString(s, unsigned(std::char_traits<char>::length(s))); }

TEST(ConnectionMessageTest, ResolvesTextsWithInsertsAndTrailingText) {
    struct Case {
        const char* name;
        unsigned short set, number;
        // Entries a case leaves out are null, and the first null ends the insert list.
        const char* inserts[4];
        const char* trailing;
        const char* expected;
    };
    // Inserts are applied in order, each to the first match of its placeholder. For 5.7, "E%2"
    // turns "error %1 on the connection to %2:%3" into "error E%2 on the connection to %2:%3". The
    // insert "host" then lands inside the first insert, so the later %2 stays and the result reads
    // "Ehost on the connection to %2:port".
    const Case cases[] = {
        {"second insert placed first", 5, 2, {"8001", "box"}, "",
         "The TCP/IP connection to port box:8001 was refused."},
        {"trailing text", 1, 3, {}, "5012", " port=5012"},
        {"no inserts keep the placeholders", 5, 8, {}, "", "Invalid message received on TCP/IP connection to %1:%2."},
        {"missing insert keeps its placeholder", 5, 7, {"113", "h"}, "",
         "Internal TCP/IP error 113 on the connection to h:%3."},
        {"inserts go into the text as the earlier ones left it", 5, 7, {"E%2", "host", "port"}, "",
         "Internal TCP/IP error Ehost on the connection to %2:port."},
        {"insert without placeholder changes nothing", 1, 1, {"unused"}, "", "Initializing communication:"},
        {"misspelling kept", 3, 5, {}, "", "Error: Cound not connect to the remote debugger"},
        {"trailing blanks kept", 3, 6, {}, "", "Error: The remote host name was not specified  "},
        {"help filter character kept", 2, 17, {}, "",
         "_  VXR_DBG_ADDR      Default value for the -qhost option (=localhost:8001)"},
        {"tab in the text", 7, 2, {}, "", "\tvxrbroker [options]"},
        {"line feed in the text", 8, 4, {"a.cfg", "/x:/y"}, "",
         "Error: Resource location failure. Unable to find file: 'a.cfg'.\nSearch Path = /x:/y"},
        {"last message of a set", 1, 27, {"-qconsole", "LOCAL", "-qconsole", "GUI"}, "",
         "ERROR: Invalid parameter -qconsole=LOCAL.  Parameter is set to -qconsole=GUI."},
        {"beyond the last message of its set", 1, 28, {}, "", ""},
        {"beyond the last set", 9, 1, {}, "", ""},
        {"empty text of the table", 6, 3, {}, "", ""},
        {"set 0", 0, 5, {}, "", ""},
        {"number 0", 5, 0, {}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionMessage m(c.set, c.number);
        // The closing null is needed when a case fills all four entries, as 1.27 does. With fewer
        // inserts an earlier null has already ended the list.
        m.addInserts(c.inserts[0], c.inserts[1], c.inserts[2], c.inserts[3], static_cast<const char*>(nullptr));
        m.setTrailingText(bytes(c.trailing));
        EXPECT_EQ(str(m.text()), c.expected);
        // Resolved once: later inserts change nothing.
        m.addInserts("later", static_cast<const char*>(nullptr));
        EXPECT_EQ(str(m.text()), c.expected);
    }
}

TEST(ConnectionMessageTest, EmptyMessagesAndSetKeepingInserts) {
    ConnectionMessage empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_EQ(str(empty.text()), "");

    // Set 0 names no message, so the number 7 is dropped as well and both values read back as 0.
    ConnectionMessage zero(0, 7);
    EXPECT_TRUE(zero.isEmpty());
    EXPECT_EQ(zero.setNumber(), 0);
    EXPECT_EQ(zero.number(), 0);

    // set() clears the texts and names another message; the inserts stay.
    ConnectionMessage m(5, 9);
    m.addInserts("box", "8001", static_cast<const char*>(nullptr));
    m.setTrailingText(bytes(" tail"));
    EXPECT_EQ(str(m.text()), "TCP/IP Connection made to port box:8001. tail");
    m.set(5, 8);
    EXPECT_FALSE(m.isEmpty());
    // The " tail" went away with the old text, while "box" and "8001" now fill %1 and %2 of
    // message 5.8.
    EXPECT_EQ(str(m.text()), "Invalid message received on TCP/IP connection to box:8001.");
    m.set(0, 0);
    EXPECT_TRUE(m.isEmpty());
    EXPECT_EQ(str(m.text()), "");
}

TEST(ConnectionMessageTest, AtMostNineInsertsAndByteStringInserts) {
    ConnectionMessage m(1, 1);
    // Nine inserts are the limit: the tenth is dropped without an error.
    m.addInserts("1", "2", "3", "4", "5", "6", "7", "8", "9", "10", static_cast<const char*>(nullptr));
    EXPECT_EQ(m.insertCount(), 9u);
    // Each call replaces the whole list instead of adding to it, so the count falls from 9 to 1.
    m.addInserts("only", static_cast<const char*>(nullptr));
    EXPECT_EQ(m.insertCount(), 1u);

    const ByteString port = bytes("8001"), host = bytes("box");
    ConnectionMessage b(5, 2);
    // This form takes pointers to ByteStrings and ends at a null of that pointer type. The port
    // comes first because message 5.2 places its second insert before its first.
    b.addInserts(&port, &host, static_cast<const ByteString*>(nullptr));
    EXPECT_EQ(str(b.text()), "The TCP/IP connection to port box:8001 was refused.");
}

TEST(ConnectionMessageTest, CopiesAreDeepAndKeepEverything) {
    ConnectionMessage original(5, 3);
    original.addInserts("h", "7", static_cast<const char*>(nullptr));
    original.setTrailingText(bytes("!"));
    // text() has not been called yet, so the copies must carry the inserts and the trailing "!"
    // and resolve them on their own. If they shared the original's inserts, the change below would
    // show up in them.
    ConnectionMessage copy(original);
    ConnectionMessage assigned;
    assigned = original;
    // The original changes after the copies were made.
    original.addInserts("other", "0", static_cast<const char*>(nullptr));
    const char* expected = "The TCP/IP connection to port h:7 was forcibly closed by the remote host.!";
    EXPECT_EQ(str(copy.text()), expected);
    EXPECT_EQ(str(assigned.text()), expected);
    // The original was still unresolved when its inserts changed, so it takes the new ones and
    // keeps its trailing text.
    EXPECT_EQ(str(original.text()),
              "The TCP/IP connection to port other:0 was forcibly closed by the remote host.!");
    // A resolved message copies its text.
    ConnectionMessage resolvedCopy = original;
    EXPECT_EQ(str(resolvedCopy.text()), str(original.text()));
    // Assigning a message to itself must leave it intact; an assignment that released its own
    // contents before copying them would lose the text.
    assigned = assigned;
    EXPECT_EQ(str(assigned.text()), expected);
}

TEST(ConnectionMessageTest, PrintWritesTheFlaggedStream) {
    struct Case {
        unsigned flags;
        const char* out;
        const char* err;
    };
    // kToStderr moves the output instead of doubling it, so each case also expects the other
    // stream to be empty. The value 7 combines all three effects.
    const Case cases[] = {
        {0, "Waiting for a connection...\n", ""},
        {ConnectionMessage::kToStderr, "", "Waiting for a connection...\n"},
        {ConnectionMessage::kLineBefore, "\nWaiting for a connection...\n", ""},
        {ConnectionMessage::kLineAfter, "Waiting for a connection...\n\n", ""},
        {7, "", "\nWaiting for a connection...\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        ConnectionMessage m(1, 8);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        m.print(c.flags);
        // Both captures end before the expectations run, so a failure report is not swallowed by
        // them. They must also end before the next case, since GoogleTest allows one capture per
        // stream at a time.
        const std::string err = testing::internal::GetCapturedStderr();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
    }
}

TEST(ConnectionMessageTest, BannerIsFiveFramedLinesUnlessQuiet) {
    testing::internal::CaptureStdout();
    ConnectionMessage::printBanner(true, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

    // The banner is messages 1.10 to 1.14, each ended by a line feed, with an empty line before
    // and after the block.
    std::string expected = "\n";
    for (int n = 10; n <= 14; ++n) expected += std::string(dccMessageSet[1][n]) + "\n";
    expected += "\n";
    testing::internal::CaptureStdout();
    ConnectionMessage::printBanner(false, 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);

    testing::internal::CaptureStderr();
    ConnectionMessage::printBanner(false, ConnectionMessage::kToStderr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
}

// The catalog file built by gencat from the table holds exactly the texts
// compiled into the program, set by set; with no catalog for the process's
// locale the messages resolve to those texts.
TEST(ConnectionMessageTest, CatalogFileAndCompiledTextsAgree) {
    // Entry 0 is the number of sets, and entries 1 to 8 are the message counts of those sets. Set
    // 1 has 27 messages, which is why 1.27 resolves above and 1.28 is empty.
    const int expectedCounts[] = {8, 27, 42, 6, 1, 9, 25, 20, 5};
    for (int s = 0; s <= 8; ++s) EXPECT_EQ(dccMessageCounts[s], expectedCounts[s]) << "set " << s;

    nl_catd cat = catopen(VXR_DCC_CATALOG, 0);
    // catopen reports failure as -1, not as null. The test stops here then, because the lookups
    // below need an open catalog.
    ASSERT_NE(cat, reinterpret_cast<nl_catd>(-1)) << VXR_DCC_CATALOG;
    for (int s = 1; s <= dccMessageCounts[0]; ++s) {
        for (int n = 1; n <= dccMessageCounts[s]; ++n) {
            SCOPED_TRACE(std::to_string(s) + "." + std::to_string(n));
            const std::string compiled = dccMessageSet[s][n];
            // catgets returns the given default for an absent message, so an entry that is rightly
            // empty, such as 6.3, can be told from one that is missing.
            EXPECT_EQ(catgets(cat, s, n, "<missing>"), compiled);
            // No inserts are added, so the placeholders stay and the resolved text must equal the
            // raw table entry.
            ConnectionMessage m(static_cast<unsigned short>(s), static_cast<unsigned short>(n));
            EXPECT_EQ(str(m.text()), compiled);
        }
        // One number past the end must give the default, which catches a catalog set that runs on
        // beyond the compiled one.
        EXPECT_STREQ(catgets(cat, s, dccMessageCounts[s] + 1, "<missing>"), "<missing>");
    }
    catclose(cat);
    // The help text ends at 2.22, and every later message of set 2 ends it too.
    for (int n = 22; n <= 42; ++n) EXPECT_STREQ(dccMessageSet[2][n], "x");
}

}  // namespace
