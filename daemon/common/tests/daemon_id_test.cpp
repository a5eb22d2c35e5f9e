// Daemon identifiers: parsing, printing, field setters, comparison and
// matching as patterns.
#include "daemon/common/daemon_id.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_support.h"

using testing_support::es;
using testing_support::str;

namespace {

struct Fields {
    std::string name, port, number, text;
};

Fields fieldsOf(const DMNCTRLR_DaemonId& id) {
    return {str(id.getName()), str(id.getPort()), str(id.getNumber()), str(id.getText())};
}

}  // namespace

// The first three ":" separate the fields and all that follows is text: "a:b:3:x:y" gives name
// "a", number "3" and text "x:y", while the port "b" is no number and becomes empty. Printing puts
// in all three separators, so "u1" comes back as "u1:::". An identifier is complete with name,
// port and number; its text may be empty.
TEST(DaemonId, ParseAndPrint) {
    struct Case {
        const char* text;
        Fields fields;
        const char* printed;
        bool complete;
    } cases[] = {
        {"u1", {"u1", "", "", ""}, "u1:::", false},
        {"u1:8100", {"u1", "8100", "", ""}, "u1:8100::", false},
        {"a:b:3:x:y", {"a", "", "3", "x:y"}, "a::3:x:y", false},
        {":::", {"", "", "", ""}, ":::", false},
        {"", {"", "", "", ""}, ":::", false},
        {"u1:8100:7:", {"u1", "8100", "7", ""}, "u1:8100:7:", true},
        {"u1:8100:7", {"u1", "8100", "7", ""}, "u1:8100:7:", true},
        {"u1: 80:7:t", {"u1", " 80", "7", "t"}, "u1: 80:7:t", true},
        {"u1:-1:x7:t", {"u1", "-1", "", "t"}, "u1:-1::t", false},  // read as scanf's %u reads
        {"u1:80x:7", {"u1", "", "7", ""}, "u1::7:", false},
        {"h\xc3\xa9te:1:2:t\xc3\xa9xt:::", {"h\xc3\xa9te", "1", "2", "t\xc3\xa9xt:::"}, "h\xc3\xa9te:1:2:t\xc3\xa9xt:::", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        DMNCTRLR_DaemonId id(es(c.text));
        const Fields f = fieldsOf(id);
        EXPECT_EQ(c.fields.name, f.name);
        EXPECT_EQ(c.fields.port, f.port);
        EXPECT_EQ(c.fields.number, f.number);
        EXPECT_EQ(c.fields.text, f.text);
        EXPECT_EQ(c.printed, str(id.toString()));
        EXPECT_EQ(c.complete, id.isComplete());
        EXPECT_EQ(!c.complete, id.isPattern());
        DMNCTRLR_DaemonId assigned;
        assigned = es(c.text);
        EXPECT_TRUE(assigned == id);
        // Parsing again into a filled object succeeds for each row, even one such as "u1:80x:7"
        // whose port is dropped.
        EXPECT_EQ(0, assigned.parse(es(c.text)));
    }
}

TEST(DaemonId, InvalidUtf8ParsesWithoutACrash) {
    const char* texts[] = {"\xff\xfe:80:1:x", "u\xc3:80", "\xe2\x82:\x80\x80:1", "\xc0\xaf:1:2:3", "\xed\xa0\x80::"};
    for (const char* text : texts) {
        DMNCTRLR_DaemonId id(es(text));
        const EncodedString printed = id.toString();
        // What the fields become is left open; only the three separators are sure to be printed.
        EXPECT_GE(printed.length(), 3u);
        (void)id.isComplete();
    }
}

// An empty field matches any value, whichever side it is on, so each pair is tried in both
// directions. "u1:8100" leaves number and text open and therefore matches both "u1:8100:7:x" and
// "u1:8100:7:y". Names are compared with regard to case.
TEST(DaemonId, Matching) {
    const DMNCTRLR_DaemonId u1(es("u1:8100"));
    struct Case {
        const char* other;
        bool matches;
    } cases[] = {{"u1:8100:7:x", true}, {"u1:::", true},  {":8100::", true}, {":::", true},
                 {"u2:::", false},      {"u1:8200::", false}, {"U1:::", false}, {"u1:8100:7:y", true}};
    for (const Case& c : cases) {
        const DMNCTRLR_DaemonId other(es(c.other));
        EXPECT_EQ(c.matches, u1.matches(other)) << c.other;
        EXPECT_EQ(c.matches, other.matches(u1)) << c.other;
    }
    // The pattern of three ":" matches everything.
    EXPECT_TRUE(DMNCTRLR_DaemonId(es(":::")).matches(DMNCTRLR_DaemonId(es("a:1:2:t"))));
    // Text takes part in matching too.
    EXPECT_FALSE(DMNCTRLR_DaemonId(es("a:1:2:t")).matches(DMNCTRLR_DaemonId(es("a:1:2:u"))));
}

TEST(DaemonId, Equality) {
    const DMNCTRLR_DaemonId a(es("u1:8100:7:"));
    EXPECT_TRUE(a == DMNCTRLR_DaemonId(es("u1:8100:7:")));
    EXPECT_FALSE(a == DMNCTRLR_DaemonId(es("U1:8100:7:")));
    EXPECT_TRUE(a != DMNCTRLR_DaemonId(es("U1:8100:7:")));
    // The missing last separator makes no difference, as both forms parse into the same four
    // fields.
    EXPECT_TRUE(a == es("u1:8100:7"));
    EXPECT_TRUE(a != es("u1:8100:7:x"));
    // Numeric texts are kept as given: " 80" and "80" differ.
    EXPECT_FALSE(DMNCTRLR_DaemonId(es("u: 80:1:")) == DMNCTRLR_DaemonId(es("u:80:1:")));
    DMNCTRLR_DaemonId copy(a);
    EXPECT_TRUE(copy == a);
    DMNCTRLR_DaemonId assigned;
    EXPECT_TRUE(&(assigned = a) == &assigned);
    EXPECT_TRUE(assigned == a);
}

TEST(DaemonId, FieldsAndNumbers) {
    // Zeros given as numbers are real values, printed as "0", and do not make the identifier a
    // pattern.
    DMNCTRLR_DaemonId id(es("n"), 0, 0, es("t"));
    EXPECT_EQ("n:0:0:t", str(id.toString()));
    EXPECT_TRUE(id.isComplete());

    // Starts at 99 to show that getPort overwrites it even when there is no port.
    unsigned value = 99;
    // A refused text also removes the port 0 set by the constructor. Reading the port as a number
    // then gives 0 in both cases, so only the text or isComplete tells an absent port from port 0.
    EXPECT_EQ(2, id.setPort(es("80x")));
    EXPECT_EQ("", str(id.getPort()));
    EXPECT_EQ(0u, id.getPort(value));
    EXPECT_EQ(0u, value);
    EXPECT_FALSE(id.isComplete());

    EXPECT_EQ(0, id.setPort(es(" 80")));
    EXPECT_EQ(" 80", str(id.getPort()));
    EXPECT_EQ(80u, id.getPort(value));
    EXPECT_EQ(2, id.setNumber(es("")));
    EXPECT_EQ(0u, id.getNumber(value));
    // Larger than a signed 32-bit integer can hold (2147483647), so a signed conversion on the way
    // would show.
    id.setNumber(4000000000u);
    EXPECT_EQ("4000000000", str(id.getNumber()));
    EXPECT_EQ(4000000000u, id.getNumber(value));
    id.setPort(8100u);
    // The setters take ":" as it is, so the printed form need not parse back into the same fields:
    // the text expected below would be read as name "u", port "1" and number "8100".
    id.setName(es("u:1"));
    id.setText(es("free:text"));
    EXPECT_EQ("u:1:8100:4000000000:free:text", str(id.toString()));
}
