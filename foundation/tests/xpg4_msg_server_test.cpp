/*
 * Checks which message catalog a server picks for a locale name, and which text it returns when
 * the catalog or the message does not exist. Most tests build a server on the engine's default
 * table and read message 1 of set 1, whose text tells the source: "Unbekannt" can only come from
 * the German test catalog. The fixture clears the search variables before each test, so a test
 * that needs the C library's catalog path must call useSearchPath() before it makes its server.
 */
#include "foundation/xpg4_msg_server.h"

#include <clocale>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "foundation/engine_messages.h"
#include "foundation/install_path.h"

namespace {

const std::string kRoot = VXR_MSG_TEST_ROOT;
// Empty when no test locale was built; the tests that depend on it are then skipped.
const std::string kLocales = VXR_MSG_TEST_LOCPATH;
const char* const kNotUsed = "Not used.";

std::string text(const XPG4MsgServer& server, int s, int n) {
    return std::string(static_cast<const char*>(server.getMessage(s, n)));
}

// Keeps NLSPATH, LOCPATH and LC_MESSAGES as they were.
class Xpg4MsgServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        saveEnv("NLSPATH", nlspath_);
        saveEnv("LOCPATH", locpath_);
        // A null locale only queries. The name is copied because a later setlocale() call may
        // overwrite the string returned here.
        messages_ = std::setlocale(LC_MESSAGES, nullptr);
        unsetenv("NLSPATH");
        unsetenv("LOCPATH");
    }
    void TearDown() override {
        restoreEnv("NLSPATH", nlspath_);
        restoreEnv("LOCPATH", locpath_);
        std::setlocale(LC_MESSAGES, messages_.c_str());
    }
    // The C library's catalog path and the test locale de_DE.
    bool useSearchPath() {
        if (kLocales.empty()) return false;
        // In the path, %L stands for the locale name and %N for the catalog name, so de_DE leads
        // to <root>/nls/de_DE/<catalog>.
        setenv("NLSPATH", (kRoot + "/nls/%L/%N").c_str(), 1);
        setenv("LOCPATH", kLocales.c_str(), 1);
        return true;
    }
    // The caller owns the returned server.
    static XPG4MsgServer* engineServer(const char* locale) {
        return new XPG4MsgServer(locale, "dmg", culmsgMessageSet, culmsgMessageCounts);
    }

private:
    using Saved = std::pair<bool, std::string>;
    // The flag keeps an unset variable apart from one set to an empty string, so that restoreEnv()
    // can unset the first and set the second.
    static void saveEnv(const char* name, Saved& saved) {
        const char* v = std::getenv(name);
        saved = Saved(v != nullptr, v ? v : "");
    }
    static void restoreEnv(const char* name, const Saved& saved) {
        if (saved.first) setenv(name, saved.second.c_str(), 1);
        else unsetenv(name);
    }
    Saved nlspath_, locpath_;
    std::string messages_;
};

TEST_F(Xpg4MsgServerTest, TestProgramRunsFromTheTestInstallDirectory) {
    // The catalogs are looked up below the install path, so the locale tests depend on this being
    // the test root.
    EXPECT_EQ(std::string(static_cast<const char*>(InstallPath::instance()->path())), kRoot);
}

// Catalogs under <install>/msg/<locale>/: only de_DE (test texts) and en_US.
TEST_F(Xpg4MsgServerTest, LocaleFormsInTheInstallDirectory) {
    struct Case {
        const char* locale;
        const char* message1;
    };
    // "dE_De.ISO-8859-1" is first cut to "dE_De" and then normalised to "de_DE". A name of another
    // form is no error and just misses the German catalog. "Unknown" may come from the en_US
    // catalog or from the default table, so those rows only show that no German text was chosen.
    const Case cases[] = {
        {"de_DE", "Unbekannt"},
        {"de_DE.UTF-8", "Unbekannt"},  // cut at the "."
        {"DE_de", "Unbekannt"},        // case normalised
        {"dE_De.ISO-8859-1", "Unbekannt"},
        {"de_DE@euro", "Unknown"},     // 6 characters: not a locale form
        {"de_DEU", "Unknown"},
        {"de", "Unknown"},             // no msg/de, and de_DE cannot be set here
        {"_e_DE", "Unknown"},
        {"de__E", "Unknown"},
        {"de-DE", "Unknown"},
        {"en_US", "Unknown"},
        {"fr_FR", "Unknown"},
        {"ja_JP", "Unknown"},
        {"C", "Unknown"},
        {"POSIX", "Unknown"},
        {"", "Unknown"},               // the process's locale, C here
        {nullptr, "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale ? c.locale : "(null)");
        std::unique_ptr<XPG4MsgServer> server(engineServer(c.locale));
        EXPECT_EQ(text(*server, 1, 1), c.message1);
        EXPECT_EQ(text(*server, 1, 2), kNotUsed);  // in no catalog: the default
    }
}

// A locale without a catalog of its own gets that of the first fallback
// locale with the same language that the C library can set, found on the C
// library's catalog path.
TEST_F(Xpg4MsgServerTest, NeighbouringLocaleFallsBack) {
    if (!useSearchPath()) GTEST_SKIP() << "no test locale de_DE was built";
    ASSERT_NE(std::setlocale(LC_MESSAGES, "de_DE"), nullptr) << "test locale not usable";
    // The locale has proved loadable. Going back to "C" makes sure that German texts below come
    // from the server's fallback and not from the process's locale.
    std::setlocale(LC_MESSAGES, "C");
    struct Case {
        const char* locale;
        const char* message1;
    };
    const Case cases[] = {
        {"de_AT", "Unbekannt"},
        {"de_CH.UTF-8", "Unbekannt"},
        {"de", "Unbekannt"},
        {"DE", "Unbekannt"},
        {"fr_FR", "Unknown"},  // no French catalog anywhere
        {"C", "Unknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        std::unique_ptr<XPG4MsgServer> server(engineServer(c.locale));
        EXPECT_EQ(text(*server, 1, 1), c.message1);
        // LC_MESSAGES is back where it was.
        EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "C");
    }
}

TEST_F(Xpg4MsgServerTest, WithoutTheLocaleTheFallbackCannotBeUsed) {
    if (!useSearchPath()) GTEST_SKIP() << "no test locale de_DE was built";
    // NLSPATH stays set, so the German catalog can still be found by path. Only the locale is
    // hidden, which shows that the catalog file alone is not enough for the fallback.
    unsetenv("LOCPATH");
    std::unique_ptr<XPG4MsgServer> server(engineServer("de_AT"));
    EXPECT_EQ(text(*server, 1, 1), "Unknown");
}

TEST_F(Xpg4MsgServerTest, ProcessLocaleIsUsedAndKept) {
    if (!useSearchPath()) GTEST_SKIP() << "no test locale de_DE was built";
    ASSERT_NE(std::setlocale(LC_MESSAGES, "de_DE"), nullptr);
    // No name is given, so the German text has to come through the process's LC_MESSAGES.
    std::unique_ptr<XPG4MsgServer> server(engineServer(nullptr));
    EXPECT_EQ(text(*server, 1, 1), "Unbekannt");
    EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "de_DE");
}

TEST_F(Xpg4MsgServerTest, CatalogTextsAndDefaults) {
    std::unique_ptr<XPG4MsgServer> server(engineServer("de_DE"));
    struct Case {
        int number;
        const char* text;
    };
    // Texts come back unformatted: placeholders such as %1, quotes and newlines stay as they are
    // in the catalog.
    const Case cases[] = {
        {1, "Unbekannt"},
        {2, kNotUsed},  // not in the catalog
        {51, "%2 (Nur Adresse; in %1 nicht auswertbar)"},
        {206, "Bedingung ungueltig; als WAHR angenommen.\n\n%1"},
        {259, "Programm durch die Ausnahme \"%1\" angehalten."},
        {345, "C++ unexpected() called"},
        {346, "\\ %3 %2 %1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(*server, 1, c.number), c.text) << c.number;
        // The raw form carries its own length, so comparing by that length also shows that no
        // terminator is counted.
        const ByteString raw = server->getRawMessage(1, c.number);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(raw)),
                              raw.length()),
                  c.text)
            << c.number;
    }
}

// Outside the table every text is empty, whatever the catalog holds.
TEST_F(Xpg4MsgServerTest, OutsideTheTableIsEmpty) {
    for (const char* locale : {"de_DE", "C"}) {
        std::unique_ptr<XPG4MsgServer> server(engineServer(locale));
        // The engine's table has one set with messages 1 to 346, so 0 and 347 lie just outside it.
        const int outside[][2] = {{1, 0}, {1, -1}, {1, 347}, {0, 1}, {2, 1}, {-1, 1}, {1, 100000}};
        for (const auto& sn : outside) {
            EXPECT_EQ(text(*server, sn[0], sn[1]), "") << locale << " " << sn[0] << "." << sn[1];
            EXPECT_EQ(server->getRawMessage(sn[0], sn[1]).length(), 0u);
        }
        // The last number inside the table still has a text, so the upper limit is not one too
        // low.
        EXPECT_EQ(text(*server, 1, 346).empty(), false);
    }
}

// A table of its own, with no catalog file anywhere.
TEST_F(Xpg4MsgServerTest, OwnDefaultTable) {
    // Sets and messages are numbered from 1, so index 0 is a filler in each array. counts[0] is
    // the number of sets, here 2; counts[1] and counts[2] are the highest message numbers of those
    // sets, 2 and 3.
    const char* set1[] = {"", "one", "two"};
    const char* set2[] = {"", "a", "b", "c"};
    const char** sets[] = {nullptr, set1, set2};
    const int counts[] = {2, 2, 3};
    XPG4MsgServer server("de_DE", "tst", sets, counts);
    EXPECT_EQ(text(server, 1, 2), "two");
    EXPECT_EQ(text(server, 2, 3), "c");
    // The limit belongs to the set: number 3 exists in set 2 but not in set 1.
    EXPECT_EQ(text(server, 1, 3), "");
    EXPECT_EQ(text(server, 3, 1), "");
}

TEST_F(Xpg4MsgServerTest, ReopeningReplacesTheCatalog) {
    std::unique_ptr<XPG4MsgServer> server(engineServer("C"));
    EXPECT_EQ(text(*server, 1, 1), "Unknown");
    server->openCatalog("vxrdmg1.cat", "de_DE");
    EXPECT_EQ(text(*server, 1, 1), "Unbekannt");
    // There is no ja_JP catalog, so the default text must return; the German catalog opened before
    // may not linger.
    server->openCatalog("vxrdmg1.cat", "ja_JP");
    EXPECT_EQ(text(*server, 1, 1), "Unknown");
}

}  // namespace
