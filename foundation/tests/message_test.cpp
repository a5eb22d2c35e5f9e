/*
 * Covers messages that hold either literal text or a catalog number with inserts. A numbered
 * message gets its text from a message server, then each insert in turn replaces the first
 * matching placeholder. That can be done against an explicit server with getMessage, or through
 * the shared MessageServer instance with text, which keeps the result until the number or text is
 * set again. The shared instance carries its locale from one test to the next, so a test that
 * changes it has to restore it.
 */
#include "foundation/message.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/xpg4_msg_server.h"

namespace {

EncodedString u(const char* s) { return EncodedString(s, EncodedString::kUTF8); }
std::string s(const EncodedString& e) { return std::string(static_cast<const char*>(e)); }

// The engine catalog with its compiled-in texts only.
XPG4MsgServer* defaultsServer() {
    // The server is created on first use and kept for the rest of the run, so the tests share one
    // per locale.
    static XPG4MsgServer* server = CUL_Message::newMessageServer("C");
    return server;
}
XPG4MsgServer* germanServer() {
    static XPG4MsgServer* server = CUL_Message::newMessageServer("de_DE");
    return server;
}

CUL_Message withInserts(int number, const std::vector<const char*>& texts) {
    std::vector<EncodedString> owned;
    for (const char* t : texts) owned.push_back(u(t));
    // Pointers are collected only after owned is complete, because a growing vector would move the
    // strings. Those strings die on return, so the message has to hold copies.
    List<const EncodedString*> list;
    for (const EncodedString& e : owned) list.append(&e);
    return CUL_Message(number, list);
}

TEST(CulMessage, States) {
    struct Case {
        const char* what;
        CUL_Message message;
        int id;
        bool blank;
        bool resolved;
    };
    CUL_Message setToZero(7);
    // Setting 0 is not the same as constructing with 0. Here the message becomes blank, while
    // CUL_Message(0) is not blank. A negative number ends in the same state as 0.
    setToZero.set_id(0);
    CUL_Message setNegative(7);
    setNegative.set_id(-4);
    CUL_Message setNumber(u("text"));
    // Setting a number discards the literal text. The message is unresolved again until its text
    // is looked up.
    setNumber.set_id(12);
    CUL_Message emptyText(3);
    emptyText.set_text(EncodedString());

    // The constructor keeps 30 bits as a signed number. 0x40000005 has only bit 30 above them and
    // gives 5, while 0x20000000 sets the top kept bit and becomes negative.
    const Case cases[] = {
        {"default", CUL_Message(), 0, true, true},
        {"number", CUL_Message(5), 5, false, false},
        {"number 0", CUL_Message(0), 0, false, false},
        {"low 30 bits", CUL_Message(0x40000005), 5, false, false},
        {"bit 29 is the sign", CUL_Message(0x20000000), -0x20000000, false, false},
        {"literal", CUL_Message(u("hello")), 0, false, true},
        {"empty literal", emptyText, 0, true, true},
        {"set_id 0", setToZero, 0, true, false},
        {"set_id negative", setNegative, 0, true, false},
        {"set_id after text", setNumber, 12, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.message.id(), c.id);
        EXPECT_EQ(c.message.isBlank(), c.blank);
        EXPECT_EQ(c.message.isResolved(), c.resolved);
    }
    EXPECT_EQ(s(setNumber.text()), "Floating point");
}

TEST(CulMessage, InsertsReplaceTheirFirstPlaceholder) {
    struct Case {
        // A function pointer lets the table name a server without creating it before the case
        // runs.
        XPG4MsgServer* (*server)();
        int number;
        std::vector<const char*> inserts;
        const char* expected;
    };
    // Inserts are applied one after another to the changed text. For 51 with "%2" and "Z", the
    // first pass turns "%2 ... in %1" into "%2 ... in %2", and the second replaces only the
    // leading "%2" with Z. Inserts without a placeholder are ignored.
    const Case cases[] = {
        {defaultsServer, 1, {}, "Unknown"},
        {defaultsServer, 1, {"unused"}, "Unknown"},
        {defaultsServer, 51, {"C", "x"}, "x (Address only; It cannot be evaluated in C)"},
        {defaultsServer, 252, {"a", "b", "c", "d"}, "Context c:d in a:b cannot be found."},
        // Too few inserts: the rest of the placeholders stay.
        {defaultsServer, 263, {"7"}, "Breakpoint ID = 7 Installed; %2 physical breakpoint(s) at %3"},
        {defaultsServer, 51, {}, "%2 (Address only; It cannot be evaluated in %1)"},
        // A later pass replaces what an earlier insert brought in.
        {defaultsServer, 51, {"%2", "Z"}, "Z (Address only; It cannot be evaluated in %2)"},
        {defaultsServer, 259, {"SIGFPE"}, "Program stopped by the \"SIGFPE\" exception breakpoint."},
        {defaultsServer, 206, {"x > 1"},
         "Stopped by a breakpoint with an invalid conditional expression. The expression is "
         "assumed to be TRUE.\n\nx > 1"},
        // Text beyond ASCII goes through unchanged.
        {defaultsServer, 247, {"gr\xc3\xbc\xc3\x9f"}, "Command 'gr\xc3\xbc\xc3\x9f' is not recognized"},
        // Only the first of two "%1" is replaced.
        {germanServer, 3, {"A"}, "Nicht verfuegbar: A, nochmals %1"},
        {germanServer, 346, {"1", "2", "3"}, "\\ 3 2 1"},
        {germanServer, 2, {"x"}, "Not used."},
        {defaultsServer, 347, {"x"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        EXPECT_EQ(s(withInserts(c.number, c.inserts).getMessage(c.server())), c.expected);
    }
}

TEST(CulMessage, LiteralTextIsTakenAsItIs) {
    CUL_Message m(u("Value %1"));
    const EncodedString x = u("x");
    // The arguments end with a null pointer of the string pointer type. The insert is accepted,
    // but literal text is not searched for placeholders.
    m.set_inserts(&x, static_cast<const EncodedString*>(nullptr));
    EXPECT_EQ(s(m.getMessage(defaultsServer())), "Value %1");
    EXPECT_EQ(s(m.text()), "Value %1");
    // Number 0 starts unresolved. Asking for its text yields an empty string and marks it
    // resolved.
    CUL_Message none(0);
    EXPECT_EQ(s(none.text()), "");
    EXPECT_TRUE(none.isResolved());
}

TEST(CulMessage, ArgumentInsertsStopAtNullAndNine) {
    std::vector<EncodedString> texts;
    for (int i = 1; i <= 11; ++i) texts.push_back(EncodedString::number(i));
    const EncodedString* const n = nullptr;
    CUL_Message m(1);
    // Eleven strings are passed before the null, and the tenth and eleventh are dropped.
    m.set_inserts(&texts[0], &texts[1], &texts[2], &texts[3], &texts[4], &texts[5], &texts[6],
                  &texts[7], &texts[8], &texts[9], &texts[10], n);
    EXPECT_EQ(m.insertCount(), 9u);
    // The first null ends the list, so the fourth string is not reached and two inserts remain.
    m.set_inserts(&texts[0], &texts[1], n, &texts[3], n);
    EXPECT_EQ(m.insertCount(), 2u);
    // A leading null clears the inserts set earlier.
    m.set_inserts(n);
    EXPECT_EQ(m.insertCount(), 0u);
}

TEST(CulMessage, CopiesOwnTheirInserts) {
    CUL_Message original = withInserts(51, {"C", "x"});
    CUL_Message copy(original);
    CUL_Message assigned;
    assigned = original;
    // Emptying the original and changing its number would alter the copies if they shared inserts
    // with it.
    original.set_inserts(List<EncodedString*>());
    original.set_id(1);
    const char* expected = "x (Address only; It cannot be evaluated in C)";
    EXPECT_EQ(s(copy.getMessage(defaultsServer())), expected);
    EXPECT_EQ(s(assigned.getMessage(defaultsServer())), expected);
    EXPECT_EQ(s(original.getMessage(defaultsServer())), "Unknown");
    // Self-assignment must not release the inserts before they are copied.
    assigned = *&assigned;
    EXPECT_EQ(s(assigned.getMessage(defaultsServer())), expected);

    // New inserts replace the old ones.
    CUL_Message self = withInserts(252, {"a", "b", "c", "d"});
    List<const EncodedString*> list;
    for (const char* t : {"p", "q", "r", "s"}) list.append(new EncodedString(u(t)));
    self.set_inserts(list);
    // The strings are deleted before the message is formatted, so it must have copied them rather
    // than kept the pointers.
    for (const EncodedString* e : list) delete e;
    EXPECT_EQ(s(self.getMessage(defaultsServer())), "Context r:s in p:q cannot be found.");
}

TEST(CulMessage, TextResolvesOnceThroughTheMessageServer) {
    CUL_Message::MessageServer* ms = CUL_Message::MessageServer::instance();
    // The texts below are those of this locale, so the test stops here if the shared server starts
    // in another one.
    ASSERT_EQ(s(ms->locale()), "en_US");
    CUL_Message m = withInserts(51, {"C", "x"});
    // The suffix is appended to the resolved text and stays when the number changes. Setting
    // literal text clears it.
    m.suffix() = u(" [more]");
    EXPECT_EQ(s(m.text()), "x (Address only; It cannot be evaluated in C) [more]");
    EXPECT_TRUE(m.isResolved());

    ms->set_locale(u("de_DE"));
    // The new locale is followed by this call so that lookups use its catalog. The same pair of
    // calls at the end switches back.
    ms->set_message_file();
    // Resolved texts stay; a new number is resolved in the new catalog.
    EXPECT_EQ(s(m.text()), "x (Address only; It cannot be evaluated in C) [more]");
    // Setting the same number again still discards the resolved text. The inserts remain, so the
    // German text is filled with C and x.
    m.set_id(51);
    EXPECT_FALSE(m.isResolved());
    EXPECT_EQ(s(m.text()), "x (Nur Adresse; in C nicht auswertbar) [more]");
    m.set_text(u("literal"));
    EXPECT_EQ(s(m.suffix()), "");
    EXPECT_EQ(s(m.text()), "literal");

    // Later users of the shared instance expect the original locale, and the last check confirms
    // that lookups use it again.
    ms->set_locale(u("en_US"));
    ms->set_message_file();
    EXPECT_EQ(s(CUL_Message(1).text()), "Unknown");
}

TEST(CulMessage, PrintLocal) {
    struct Case {
        const char* what;
        CUL_Message message;
        int flags;
        const char* out;
        const char* err;
    };
    // Flag 1 selects stderr, 2 puts an empty line before the text and 4 puts one after it. With
    // all three, "Unknown" gets a newline in front, its own line end and one more newline. A
    // message without text still prints its line end.
    const Case cases[] = {
        {"number", withInserts(51, {"C", "x"}), 0,
         "x (Address only; It cannot be evaluated in C)\n", ""},
        {"stderr, lines around", CUL_Message(1), 1 | 2 | 4, "", "\nUnknown\n\n"},
        {"line before", CUL_Message(u("literal")), 2, "\nliteral\n", ""},
        {"line after", CUL_Message(u("literal")), 4, "literal\n\n", ""},
        {"blank", CUL_Message(), 1, "", "\n"},
        {"number 0 is not blank", CUL_Message(0), 0, "\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The table entry is const, so the suffix is set on a copy.
        CUL_Message m = c.message;
        m.suffix() = u(" suffix is not printed");
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        m.printLocal(c.flags);
        // Both captures end before the expectations, so that a failure report is not swallowed by
        // the redirected output.
        const std::string err = ::testing::internal::GetCapturedStderr();
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.out);
        EXPECT_EQ(err, c.err);
    }

    const EncodedString a = u("C"), b = u("x");
    ::testing::internal::CaptureStderr();
    // The static form takes the number, the flags and then inserts up to a null. Its output
    // matches that of a message object with the same values.
    CUL_Message::printLocal(51, 1, &a, &b, static_cast<const EncodedString*>(nullptr));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "x (Address only; It cannot be evaluated in C)\n");
}

}  // namespace
