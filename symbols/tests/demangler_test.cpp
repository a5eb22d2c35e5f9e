/*
 * Checks how IRDR_Demangler picks one demangler from the shared CUL_Demangler list, when that
 * choice becomes fixed, and what it returns for names nobody changes. The demanglers under test
 * answer from small tables and count their calls, so a test can tell from the texts who answered
 * and from the counters who was asked. A test fills the list through Registered, asks an
 * IRDR_Demangler for names and reads its choice from demangler(). The list outlives a test, so it
 * has to be emptied before the next one runs.
 */
#include "symbols/irdr_demangler.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>

#include "foundation/demangler.h"
#include "symbols/tests/reader_fixtures.h"

using namespace reader_fixtures;

namespace {

std::string text(const ByteString& b) {
    return std::string(reinterpret_cast<const char*>(static_cast<const unsigned char*>(b)), b.length());
}

// Answers the names of its table; leaves both texts empty for the others.
class TableDemangler : public CUL_Demangler {
public:
    TableDemangler(int language, std::map<std::string, std::pair<std::string, std::string>> names)
        : language_(language), names_(std::move(names)) {}
    int demangle(int, const char* name, ByteString& full, ByteString& base) override {
        // Misses count too, so a count of 0 means this demangler was never asked.
        ++calls;
        auto it = names_.find(name == nullptr ? std::string() : std::string(name));
        // A miss writes neither text: whatever the caller passed in stays there.
        if (it == names_.end()) return 0;
        full = ByteString(it->second.first.data(), static_cast<unsigned>(it->second.first.size()));
        base = ByteString(it->second.second.data(), static_cast<unsigned>(it->second.second.size()));
        // Any hit gives 7, whatever its texts; LanguageMatchComesFirst expects that value back
        // from demangleName.
        return 7;
    }
    int remangle(int, int, const char*, ByteString&, ByteString&, ByteString&) override { return 0; }
    int language() override { return language_; }
    int calls = 0;

private:
    int language_;
    std::map<std::string, std::pair<std::string, std::string>> names_;
};

// Registers demanglers for one test, in the order given.
class Registered {
public:
    explicit Registered(std::initializer_list<CUL_Demangler*> demanglers) {
        for (CUL_Demangler* d : demanglers) CUL_Demangler::demanglerList().append(d);
    }
    // Empties the whole list, including a demangler appended by hand after construction.
    ~Registered() { CUL_Demangler::demanglerList().removeAll(); }
};

}  // namespace

TEST(Demangler, LanguageMatchComesFirst) {
    ModuleHolder m;
    TableDemangler cpp(RDR_CPlusPlus, {{"_Z1fv", {"f()", "f"}}});
    // Knows both names and answers _Z1fv differently, so a wrong pick or a later fallback would
    // show in the texts.
    TableDemangler any(RDR_NoLanguage, {{"_Z1fv", {"other()", "other"}}, {"_Z1gv", {"g()", "g"}}});
    Registered r{&cpp, &any};
    IRDR_Demangler d(*m);
    d.setLanguage(RDR_CPlusPlus);
    ByteString full, base;
    EXPECT_EQ(7, d.demangleName("_Z1fv", full, base));
    EXPECT_EQ("f()", text(full));
    EXPECT_EQ("f", text(base));
    EXPECT_EQ(&cpp, d.demangler());
    // Fixed from then on: a name it cannot demangle stays empty.
    full = ByteString();
    base = ByteString();
    EXPECT_EQ(0, d.demangleName("_Z1gv", full, base));
    EXPECT_EQ("", text(full));
    EXPECT_EQ("", text(base));
    EXPECT_EQ(0, any.calls);
}

TEST(Demangler, FirstDemanglerThatChangesANameIsKept) {
    ModuleHolder m;
    TableDemangler first(RDR_Java, {{"_Z1fv", {"first f()", "f"}}, {"_Z1gv", {"g()", "g"}}});
    // Both of these return 7, yet are rejected for their texts: echo's full text equals the input,
    // noBase's base text is empty.
    TableDemangler echo(RDR_COBOL, {{"_Z1fv", {"_Z1fv", "f"}}});
    TableDemangler noBase(RDR_COBOL, {{"_Z1fv", {"f()", ""}}});
    TableDemangler last(RDR_Fortran, {{"_Z1fv", {"last f()", "f"}}});
    {
        // The scope empties the list before the second Registered below fills it again.
        Registered r{&first, &last};
        IRDR_Demangler d(*m);
        d.setLanguage(RDR_CPlusPlus);
        EXPECT_EQ(nullptr, d.demangler()) << "no demangler of the unit's language";
        // With no language match, the demangler registered later is asked first: last answers, and
        // first is not called although it knows the name.
        EXPECT_EQ("last f()", text(d.demangleName("_Z1fv")));
        EXPECT_EQ(&last, d.demangler());
        ByteString full, base;
        d.demangleName("_Z1gv", full, base);
        EXPECT_EQ("", text(full)) << "the kept demangler answers alone";
        EXPECT_EQ(0, first.calls);
    }
    // A demangler that gives the name back, or no base name, is passed over.
    first.calls = 0;
    // Being at the front, first is reached only after the other two were asked and rejected.
    Registered r{&first, &echo, &noBase};
    IRDR_Demangler d(*m);
    EXPECT_EQ("first f()", text(d.demangleName("_Z1fv")));
    EXPECT_EQ(&first, d.demangler());
    EXPECT_EQ(1, echo.calls);
    EXPECT_EQ(1, noBase.calls);
}

TEST(Demangler, UnchangedNamesAreTheNameItself) {
    ModuleHolder m;
    const char* name = "plain_c_name";
    {
        IRDR_Demangler d(*m);
        ByteString full, base;
        EXPECT_EQ(0, d.demangleName(name, full, base));
        EXPECT_EQ(name, text(full));
        EXPECT_EQ(name, text(base));
        const char* fullText = nullptr;
        const char* baseText = nullptr;
        d.demangleName(name, &fullText, &baseText);
        EXPECT_EQ(name, fullText) << "the input pointer, not a copy";
        EXPECT_EQ(name, baseText);
        RDR_String fullString, baseString;
        d.demangleName(name, &fullString, &baseString);
        // Comparing two char pointers compares addresses, so this form must keep the input pointer
        // as well.
        EXPECT_EQ(name, fullString.text());
        EXPECT_EQ(name, baseString.text());
        // Null outputs are accepted; the cast selects the const char** overload, since a bare
        // nullptr would also fit RDR_String*.
        d.demangleName(name, static_cast<const char**>(nullptr), nullptr);
        // A null name with no demangler: empty texts.
        EXPECT_EQ(0, d.demangleName(nullptr, full, base));
        // Both still held "plain_c_name" from the first call, so length 0 shows they were
        // overwritten.
        EXPECT_EQ(0u, full.length());
        EXPECT_EQ(0u, base.length());
        d.demangleName(nullptr, &fullString, &baseString);
        EXPECT_STREQ("", fullString.text());
    }
    // With demanglers that change nothing, nothing is chosen: a later one
    // still gets its chance.
    TableDemangler echo(RDR_COBOL, {{"_Z1fv", {"_Z1fv", "_Z1fv"}}});
    Registered r{&echo};
    IRDR_Demangler d(*m);
    EXPECT_EQ("_Z1fv", text(d.demangleName("_Z1fv")));
    EXPECT_EQ(nullptr, d.demangler());
    TableDemangler real(RDR_C, {{"_Z1fv", {"f()", "f"}}});
    CUL_Demangler::demanglerList().append(&real);
    // The same d searches again because echo's unchanged answer left the choice open.
    EXPECT_EQ("f()", text(d.demangleName("_Z1fv")));
    EXPECT_EQ(&real, d.demangler());
}

// Changed names are interned in the module; a base name that is only the
// start of the linkage name is a copy, not the linkage name.
TEST(Demangler, ChangedNamesAreInterned) {
    ModuleHolder m;
    TableDemangler cpp(RDR_CPlusPlus, {{"_Z1fv", {"f()", "f"}}, {"main.cold", {"main.cold", "main"}}});
    Registered r{&cpp};
    IRDR_Demangler d(*m);
    d.setLanguage(RDR_CPlusPlus);
    const char* full = nullptr;
    const char* base = nullptr;
    d.demangleName("_Z1fv", &full, &base);
    // Equal text interned in one module has one address, so pointer equality proves the result
    // came from there.
    EXPECT_EQ(IRDR_Allocator::makeString(*m, "f()"), full);
    EXPECT_EQ(IRDR_Allocator::makeString(*m, "f"), base);
    RDR_String fullString, baseString;
    const char* cold = "main.cold";
    d.demangleName(cold, &fullString, &baseString);
    EXPECT_EQ(cold, fullString.text());
    // A pointer into cold would read "main.cold", as no terminator follows the first four
    // characters.
    EXPECT_STREQ("main", baseString.text());
    EXPECT_EQ(IRDR_Allocator::makeString(*m, "main"), baseString.text());
}
