#include "evaluator/linux_demangler.h"

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <string>

namespace {

std::string str(const ByteString& b) {
    const unsigned char* p = b;
    return b.length() != 0 ? std::string(reinterpret_cast<const char*>(p), b.length()) : std::string();
}

ByteString bytes(const std::string& s) { return ByteString(s.data(), static_cast<unsigned>(s.size())); }

// Full names as powerpc-linux-gnu-c++filt prints them.
struct Case {
    const char* mangled;
    const char* full;
    const char* base;
};

TEST(LinuxDemangler, NamesAsTheCrossFilterDemanglesThem) {
    const Case cases[] = {
        {"_Z3fooi", "foo(int)", "foo"},
        {"_ZN2ns5Klass6methodEic", "ns::Klass::method(int, char)", "method"},
        {"_ZNK2ns5Klass3getEv", "ns::Klass::get() const", "get"},
        {"_Z3maxIiET_S0_S0_", "int max<int>(int, int)", "int max"},  // all before the "<"
        {"_ZN5KlassptEv", "Klass::operator->()", "operator->"},
        {"_ZN5KlassrsEi", "Klass::operator>>(int)", "operator>>"},
        {"_ZN1AgtERKS_", "A::operator>(A const&)", "operator>"},
        {"_ZN2ns5KlassC1Ev", "ns::Klass::Klass()", "Klass"},
        {"_ZNVK1A1fEv", "A::f() const volatile", "f() const volatile"},  // only one qualifier is dropped
        // Not demangled: the name itself, twice.
        {"main", "main", "main"},
        {"_start", "_start", "_start"},
        {"", "", ""},
    };
    Linux_Demangler d;
    for (const Case& c : cases) {
        ByteString full, base, alone;
        d.demangle_name(c.mangled, full, base);
        d.demangle_name(c.mangled, alone);
        EXPECT_EQ(str(full), c.full) << c.mangled;
        EXPECT_EQ(str(base), c.base) << c.mangled;
        EXPECT_EQ(str(alone), c.full) << c.mangled;
    }
}

TEST(LinuxDemangler, LongNamesAreDemangledWhole) {
    // f(int*...*) with n pointer levels, the same as the run time's own
    // answer; texts on both sides of the first buffer's 1,000 characters.
    Linux_Demangler d;
    unsigned longest = 0;
    for (unsigned n : {10u, 990u, 994u, 995u, 996u, 1200u, 3000u}) {
        const std::string mangled = "_Z1f" + std::string(n, 'P') + "i";
        int status = 0;
        char* fresh = abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status);
        if (status != 0) continue;
        const std::string want = fresh;
        std::free(fresh);
        if (want.size() > longest) longest = static_cast<unsigned>(want.size());
        ByteString full, base;
        d.demangle_name(mangled.c_str(), full, base);
        EXPECT_EQ(str(full), want) << n;
        EXPECT_EQ(str(full), "f(int" + std::string(n, '*') + ")") << n;
        EXPECT_EQ(str(base), "f") << n;
    }
    EXPECT_GT(longest, 1000u);
    // The grown buffer keeps serving short names.
    ByteString full;
    d.demangle_name("_Z3fooi", full);
    EXPECT_EQ(str(full), "foo(int)");
}

TEST(ExtractBaseName, Rules) {
    const Case cases[] = {
        {"", "f(int) volatile", "f"},
        {"", "x(", "x("},                    // no ")": only the qualifier rules
        {"", "(int)", "(int)"},              // the "(" at position 1: unchanged
        {"", "f(g(int))", "f"},              // nested parentheses
        {"", "a::b<c<d>>", "b"},             // nested template arguments, then the qualifiers
        {"", "<int>", "<int>"},              // the "<" at position 1: unchanged
        {"", "x>", "x>"},                    // no matching "<": unchanged
        {"", "N::operator> ", "operator> "},  // ends with a blank, not ">": only the qualifiers go
        {"", "a:b", "a:b"},                  // a single colon stays
        {"", "::f", "f"},
    };
    for (const Case& c : cases) EXPECT_EQ(str(CXX_Demangler::extractBaseName(bytes(c.full))), c.base) << c.full;
}

}  // namespace
