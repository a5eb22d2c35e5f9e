/*
 * Checks the names that the shared productDescriptor builds for modules, help files and message
 * catalogs out of language, version and locale. The tests change this one object and the single
 * MessageServer, so the fixture has to put both back or one test would leak into the next.
 * setLocale updates the message letter and the server's locale at once, while message texts change
 * only after set_message_file reopens the catalog.
 */
#include "foundation/product.h"

#include <string>

#include <gtest/gtest.h>

#include "foundation/message.h"
#include "foundation/xpg4_msg_server.h"

namespace {

EncodedString u(const char* s) { return EncodedString(s, EncodedString::kUTF8); }
std::string s(const EncodedString& e) { return std::string(static_cast<const char*>(e)); }

// Puts the descriptor back as the process starts.
class ProductTest : public ::testing::Test {
protected:
    void TearDown() override {
        productDescriptor->setLanguage(0);
        productDescriptor->setLocale(u("en_US"));
        // Comes last because it reopens the catalog for the locale restored just above. Called
        // earlier, it would leave the previous test's language open for the next test.
        CUL_Message::MessageServer::instance()->set_message_file();
    }
};

// Makes no setup call of its own, so an open catalog here shows that start-up code opened it. The
// two pointer checks use ASSERT because the lines after them dereference the pointers.
TEST_F(ProductTest, EngineCatalogIsOpenBeforeMain) {
    ASSERT_NE(productDescriptor, nullptr);
    EXPECT_EQ(productDescriptor->language(), 0);
    EXPECT_EQ(s(productDescriptor->messageLanguageLetter()), "");
    CUL_Message::MessageServer* ms = CUL_Message::MessageServer::instance();
    EXPECT_EQ(s(ms->locale()), "en_US");
    ASSERT_NE(ms->server(), nullptr);
    EXPECT_EQ(s(ms->server()->getMessage(1, 25)), "C++");
}

TEST_F(ProductTest, ModuleNames) {
    struct Case {
        const char* component;
        const char* suffix;
        const char* name;
    };
    // A name is vxrd, the component, 1 and the suffix: cc with .so gives vxrdcc1.so. The 1 stands
    // before the suffix, and an empty component leaves just vxrd1.
    const Case cases[] = {
        {"dbg", "", "vxrddbg1"},  // the kicker library
        {"ecx", "", "vxrdecx1"},
        {"cc", ".so", "vxrdcc1.so"},
        {"", "", "vxrd1"},
    };
    for (const Case& c : cases) {
        FileName name;
        productDescriptor->moduleFileName(name, u(c.component), u(c.suffix));
        EXPECT_EQ(s(name.text()), c.name);
        // Positions count from 1, so a name without a directory has its base at 1, not 0.
        EXPECT_EQ(name.basePos(), 1u);
    }
}

TEST_F(ProductTest, EvaluatorModuleNames) {
    struct Case {
        int language;
        int version;
        const char* name;
    };
    // Languages 1 and 2 get the ecx module for version 2 and xcx for the other versions tried.
    // Language 7 has a name outside the vxrd pattern, the same for both versions, and language
    // codes without a module give an empty name.
    const Case cases[] = {
        {1, 2, "vxrdecx1"},  // C
        {2, 2, "vxrdecx1"},  // C++
        {2, 1, "vxrdxcx1"},
        {1, 3, "vxrdxcx1"},
        {3, 2, "vxrdeqr1"},
        {4, 0, "vxrdxpl1"},
        {5, 2, "vxrdetl1"},
        {6, 2, "vxrdecb1"},
        {10, 2, "vxrdejv1"},
        {11, 7, "vxrdxft1"},
        {7, 2, "tavqasmr"},
        {7, 1, "tavqasmr"},
        {0, 2, ""},
        {8, 2, ""},
        {9, 2, ""},
        {12, 2, ""},
        {-1, 2, ""},
    };
    for (const Case& c : cases) {
        // Starts with text in the name, so an empty result proves that the call cleared it and did
        // not just leave it untouched.
        FileName name(u("stale"));
        productDescriptor->languageModuleName(name, c.language, c.version);
        EXPECT_EQ(s(name.text()), c.name) << c.language << "/" << c.version;
    }
}

TEST_F(ProductTest, HelpAndInformationFileNames) {
    struct Case {
        int language;
        const char* locale;
        const char* help;
    };
    // A name is the base, dh, a letter for the language, the locale's message letter if it has
    // one, and 1. Language 4 with fr_FR gives B, dh, p, f, 1; English adds no locale letter, so
    // language 11 with en_GB gives Bdhf1. Languages 0, 3 and 7 share the letter g.
    const Case cases[] = {
        {0, "en_US", "Bdhg1"},
        {2, "ja_JP", "Bdhxj1"},
        {1, "de_DE", "Bdhxg1"},
        {4, "fr_FR", "Bdhpf1"},
        {6, "zh_TW", "Bdhbt1"},
        {10, "ko_KR", "Bdhjk1"},
        {11, "en_GB", "Bdhf1"},
        {3, "it_IT", "Bdhgi1"},
        {7, "es_ES", "Bdhge1"},
    };
    for (const Case& c : cases) {
        productDescriptor->setLanguage(c.language);
        productDescriptor->setLocale(u(c.locale));
        FileName help, inf;
        productDescriptor->helpFileName(help, u("B"));
        productDescriptor->infFileName(inf, u("B"));
        EXPECT_EQ(s(help.text()), std::string(c.help) + ".hlp") << c.language << " " << c.locale;
        EXPECT_EQ(s(inf.text()), std::string(c.help) + ".inf") << c.language << " " << c.locale;
        EXPECT_EQ(s(help.extension()), ".hlp");
    }
    // The base may carry a directory, which has to survive unchanged in front of the built name.
    FileName path;
    productDescriptor->setLanguage(0);
    productDescriptor->setLocale(u("en_US"));
    productDescriptor->helpFileName(path, u("/opt/help/vxr"));
    EXPECT_EQ(s(path.text()), "/opt/help/vxrdhg1.hlp");
    EXPECT_EQ(s(path.directory()), "/opt/help/");
}

TEST_F(ProductTest, LocaleGivesLetterAndCatalogLocale) {
    struct Case {
        const char* locale;
        const char* letter;
        const char* catalogLocale;
    };
    // Letter case and the separator do not matter, and a codeset suffix is passed on as given.
    // Chinese needs a region that is known, so zh and zh_HK get no letter. Without a letter the
    // catalog locale falls back to en_US.
    const Case cases[] = {
        {"ja_JP", "j", "ja_JP"},
        {"zh_TW", "t", "zh_TW"},
        {"zh_CN", "c", "zh_CN"},
        {"zh_HK", "", "en_US"},
        {"zh", "", "en_US"},
        {"de_AT", "g", "de_AT"},
        {"fr_CA.UTF-8", "f", "fr_CA.UTF-8"},
        {"it", "i", "it"},
        {"es_ES", "e", "es_ES"},
        {"pt_BR", "p", "pt_BR"},
        {"ko_KR", "k", "ko_KR"},
        {"Ja_jp", "j", "Ja_jp"},
        {"zh-tw", "t", "zh-tw"},
        {"en_GB", "", "en_US"},
        {"j", "", "en_US"},
        {"", "", "en_US"},
    };
    for (const Case& c : cases) {
        // Starts from German each time, so a locale without a letter must really clear the g and
        // the catalog locale left from before.
        productDescriptor->setLocale(u("de_DE"));
        productDescriptor->setLocale(u(c.locale));
        EXPECT_EQ(s(productDescriptor->messageLanguageLetter()), c.letter) << c.locale;
        EXPECT_EQ(s(CUL_Message::MessageServer::instance()->locale()), c.catalogLocale) << c.locale;
    }
}

// The engine compares the letter and reopens the catalog when it changed.
TEST_F(ProductTest, ChangedLetterReopensTheCatalog) {
    CUL_Message::MessageServer* ms = CUL_Message::MessageServer::instance();
    productDescriptor->setLocale(u("de_DE.UTF-8"));
    EXPECT_EQ(s(CUL_Message(1).text()), "Unknown");  // not reopened yet
    // Reopens by the locale that setLocale has already handed to the server; until this call the
    // English text stays in use.
    ms->set_message_file();
    EXPECT_EQ(s(CUL_Message(1).text()), "Unbekannt");
}

}  // namespace
