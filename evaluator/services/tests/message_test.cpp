// Messages of the catalog "dcx": inserts, catalog texts and defaults,
// locale changes, and the installed catalog.
#include <gtest/gtest.h>
#include <nl_types.h>

#include <string>

#include "evaluator/services/message.h"
#include "foundation/install_path.h"

namespace {

std::string text(const Message& m) {
    const EncodedString& t = m.textInUnicode();
    return t.length() == 0 ? std::string() : std::string(static_cast<const char*>(t), t.length());
}

EncodedString locale(const char* name) { return EncodedString(name, EncodedString::kUTF8); }

class MessageTest : public ::testing::Test {
protected:
    void TearDown() override { Message::setLocale(locale("en_US")); }
};

TEST_F(MessageTest, TestProgramRunsFromItsInstallDirectory) {
    EXPECT_EQ(std::string(static_cast<const char*>(InstallPath::instance()->path())), VXR_MSG_TEST_ROOT);
}

TEST_F(MessageTest, DefaultTextsAndInserts) {
    EXPECT_EQ("Syntax error at 'x +'.", text(Message(1, "x +", nullptr)));
    EXPECT_EQ("Syntax error: the expression is incomplete.", text(Message(2)));
    EXPECT_EQ("Syntax error: invalid literal starting at 0x", text(Message(7, "0x", nullptr)));
    EXPECT_EQ("The expression cannot be parsed.", text(Message(16)));
    // A null first insert is an empty insert 1.
    EXPECT_EQ("Cannot find the symbol ''.", text(Message(3, static_cast<const char*>(nullptr), nullptr)));
    // No id, or one outside the set: empty.
    EXPECT_EQ("", text(Message()));
    EXPECT_EQ("", text(Message(0, "a", nullptr)));
    EXPECT_EQ("", text(Message(17)));
    // Non-UTF-8 insert bytes are taken in the native code page.
    EXPECT_FALSE(text(Message(3, "\xe4", nullptr)).empty());
}

TEST_F(MessageTest, SetIdKeepsInsertsAndRefetches) {
    Message m(3, "v", nullptr);
    EXPECT_EQ("Cannot find the symbol 'v'.", text(m));
    m.setId(4);
    EXPECT_EQ("Cannot find a type for symbol 'v'.", text(m));
    Message copy = m;
    EXPECT_EQ("Cannot find a type for symbol 'v'.", text(copy));
    m.setInserts("w", nullptr);
    m.setId(4);
    EXPECT_EQ("Cannot find a type for symbol 'w'.", text(m));
}

TEST_F(MessageTest, CatalogOfAnotherLocale) {
    Message early(1, "a", nullptr);
    EXPECT_EQ("Syntax error at 'a'.", text(early));
    Message::setLocale(locale("de_DE"));
    EXPECT_EQ("de_DE", std::string(static_cast<const char*>(Message::locale())));
    // Texts of the catalog; a message it lacks keeps its default.
    EXPECT_EQ("Syntaxfehler bei 'b'.", text(Message(1, "b", nullptr)));
    EXPECT_EQ("Invalid operand", text(Message(8)));
    // Resolved before the change: unchanged.
    EXPECT_EQ("Syntax error at 'a'.", text(early));
    // Only the first "%1" is replaced.
    EXPECT_EQ("x und %1", text(Message(3, "x", nullptr)));
    // Nine inserts; a tenth argument is not read.
    EXPECT_EQ("[1|2|3|4|5|6|7|8|9]",
              text(Message(4, "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", nullptr)));
    Message nine(4, "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", nullptr);
    EXPECT_EQ(9u, nine.insertCount());
    // Fewer inserts leave the later markers.
    EXPECT_EQ("[a|b|%3|%4|%5|%6|%7|%8|%9]", text(Message(4, "a", "b", nullptr)));
    Message::setLocale(locale("en_US"));
    EXPECT_EQ("Syntax error at 'b'.", text(Message(1, "b", nullptr)));
}

// The locale becomes part of the catalog's path: other texts are refused
// and the current catalog stays.
TEST_F(MessageTest, UnsafeLocalesKeepTheCurrentCatalog) {
    Message::setLocale(locale("de_DE"));
    for (const char* bad : {"../de_DE", "de_DE/..", "en US", "de_DE;rm", "", "a\nb", "%s%n"}) {
        Message::setLocale(locale(bad));
        EXPECT_EQ("de_DE", std::string(static_cast<const char*>(Message::locale()))) << bad;
        EXPECT_EQ("Syntaxfehler bei 'c'.", text(Message(1, "c", nullptr))) << bad;
    }
    // The accepted characters.
    Message::setLocale(locale("fr_FR.UTF-8@euro"));
    EXPECT_EQ("fr_FR.UTF-8@euro", std::string(static_cast<const char*>(Message::locale())));
    EXPECT_EQ("Invalid operand", text(Message(8)));
}

// The installed catalog, read by the C library alone, holds the 16 texts.
TEST(InstalledCatalog, AnswersTheSixteenTextsThroughCatgets) {
    nl_catd catalog = catopen(VXR_DCX_CATALOG, 0);
    ASSERT_NE(reinterpret_cast<nl_catd>(-1), catalog) << VXR_DCX_CATALOG;
    const char*** defaults = Message::defaultTexts();
    for (int n = 1; n <= Message::kMessages; ++n) {
        const char* got = catgets(catalog, 1, n, nullptr);
        ASSERT_NE(nullptr, got) << n;
        EXPECT_STREQ(defaults[1][n], got) << n;
    }
    EXPECT_EQ(nullptr, catgets(catalog, 1, 17, nullptr));
    catclose(catalog);
}

}  // namespace
