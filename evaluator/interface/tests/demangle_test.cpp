// DbgDemangleName of the real module: kind selection, the names of the
// PowerPC C++ run time against c++filt, long names and plain names.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "evaluator/interface/tests/evaluator_module.h"

namespace {

std::vector<std::string> readLines(const char* path) {
    std::vector<std::string> out;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// First: before a request for kind 0 there is no demangler.
TEST(Demangle, OtherKindsFindNoneBeforeKindZero) {
    char* full = reinterpret_cast<char*>(0x10);
    char* base = reinterpret_cast<char*>(0x20);
    EXPECT_EQ(68, module::demangle(1, "_Z1fv", &full, &base));
    EXPECT_EQ(reinterpret_cast<char*>(0x10), full);
    EXPECT_EQ(reinterpret_cast<char*>(0x20), base);
    EXPECT_EQ(66, module::demangle(0, "main", &full, &base));
    EXPECT_STREQ("main", full);
    EXPECT_STREQ("main", base);
    EXPECT_EQ(66, module::demangle(1, "_Z1fv", &full, &base));
    EXPECT_STREQ("f()", full);
    EXPECT_STREQ("f", base);
}

TEST(Demangle, BaseNames) {
    struct Case {
        const char* name;
        const char* full;
        const char* base;
    };
    const Case cases[] = {
        {"_ZNK3Foo3barEv", "Foo::bar() const", "bar"},
        {"_ZN2ns5Inner5visitEPKcj", "ns::Inner::visit(char const*, unsigned int)", "visit"},
        {"_Z3maxIiET_S0_S0_", "int max<int>(int, int)", "int max"},
        {"_ZN1AptEv", "A::operator->()", "operator->"},
        {"_ZN1ArsEi", "A::operator>>(int)", "operator>>"},
        {"_ZN3FooC1Ev", "Foo::Foo()", "Foo"},
        {"_ZN3FooD2Ev", "Foo::~Foo()", "~Foo"},
        {"plain", "plain", "plain"},
        {"_Znot_mangled", "_Znot_mangled", "_Znot_mangled"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        char* full = nullptr;
        char* base = nullptr;
        EXPECT_EQ(66, module::demangle(0, c.name, &full, &base)) << c.name;
        EXPECT_STREQ(c.full, full) << c.name;
        EXPECT_STREQ(c.base, base) << c.name;
    }
}

TEST(Demangle, LongNamesComeBackWhole) {
    // A function of ten parameters of one long class type: its demangled
    // text passes 1,000 characters.
    const std::string cls(120, 'k');
    std::string mangled = "_Z1fN" + std::to_string(cls.size()) + cls + "E";
    std::string expected = "f(" + cls;
    for (int i = 1; i < 10; ++i) {
        mangled += "S_";
        expected += ", " + cls;
    }
    expected += ")";
    ASSERT_GT(expected.size(), 1000u);
    char* full = nullptr;
    char* base = nullptr;
    EXPECT_EQ(66, module::demangle(0, mangled.c_str(), &full, &base));
    EXPECT_EQ(expected, std::string(full));
    EXPECT_STREQ("f", base);
}

// c++filt writes the standard abbreviations out (std::string as
// std::basic_string<char, ...>), the run time's demangler does not: both
// texts are compared with the long forms written short.
std::string shortForms(std::string text) {
    static const char* const forms[][2] = {
        {"std::basic_string<char, std::char_traits<char>, std::allocator<char> >", "std::string"},
        {"std::basic_istream<char, std::char_traits<char> >", "std::istream"},
        {"std::basic_ostream<char, std::char_traits<char> >", "std::ostream"},
        {"std::basic_iostream<char, std::char_traits<char> >", "std::iostream"},
    };
    for (const auto& form : forms) {
        const std::string from = form[0];
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at))
            text.replace(at, from.size(), form[1]);
    }
    // The blank c++filt leaves between "> >" once the inner one is gone.
    for (size_t at = text.find(" >"); at != std::string::npos; at = text.find(" >", at + 1))
        if (at > 0 && text[at - 1] != '>') text.erase(at, 1);
    return text;
}

// Every name the C++ run time exports, against c++filt's text.
TEST(Demangle, RunTimeLibraryNamesMatchCxxFilt) {
    const std::vector<std::string> names = readLines(VXR_LIBSTDCXX_MANGLED);
    const std::vector<std::string> wanted = readLines(VXR_LIBSTDCXX_DEMANGLED);
    ASSERT_GT(names.size(), 1000u);
    ASSERT_EQ(names.size(), wanted.size());
    unsigned differ = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        char* full = nullptr;
        char* base = nullptr;
        ASSERT_EQ(66, module::demangle(0, names[i].c_str(), &full, &base));
        if (shortForms(wanted[i]) != shortForms(full) && ++differ <= 10) ADD_FAILURE() << names[i] << ": " << full << " != " << wanted[i];
    }
    EXPECT_EQ(0u, differ);
}

// Base names of the non-template functions, methods, constructors,
// destructors and operators of a g++ fixture are their DW_AT_name.
TEST(Demangle, BaseNamesAreTheDebugNames) {
    const std::vector<std::string> pairs = readLines(VXR_NAMES_FIXTURE ".dwnames");
    unsigned checked = 0;
    for (const std::string& pair : pairs) {
        const size_t blank = pair.find(' ');
        ASSERT_NE(std::string::npos, blank) << pair;
        const std::string linkage = pair.substr(0, blank);
        const std::string name = pair.substr(blank + 1);
        if (linkage.compare(0, 2, "_Z") != 0 || name.find('<') != std::string::npos) continue;
        char* full = nullptr;
        char* base = nullptr;
        ASSERT_EQ(66, module::demangle(0, linkage.c_str(), &full, &base));
        EXPECT_EQ(name, std::string(base)) << linkage << " " << full;
        ++checked;
    }
    EXPECT_GE(checked, 12u);
}

}  // namespace
