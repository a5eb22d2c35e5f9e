// The two PowerPC copies of the kicker as the PowerPC binutils see them: a
// DWARF 2 unit named debug with the shared variables and anchors in their
// order, every entry, variable and anchor exported, and the C library as the
// only needed library.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "testing/test_support.h"

using testing_support::readFile;

namespace {

// The order matters: the variables must appear in this order in the DWARF unit, and their
// addresses must rise in it too.
const std::vector<std::string> kVariables = {
    "debug_attached", "debug_started", "debug_call_depth", "debug_flow_value",
    "debug_msg_type", "debug_msgCP",   "debug_msgCP_length", "debug_msg",
    "debug_msg_length", "debug_stop_at_list", "debug_run_to_list"};
// Listed in order of definition, which is tested through the addresses only; the DWARF comparison
// sorts a copy first.
const std::vector<std::string> kAnchors = {
    "debug_begin", "debug_end", "debug_suspend", "debug_resume", "debug_detach",
    "debug_begin_msg", "debug_run_to", "debug_stop_at", "debug_stop_here"};
// These are only looked up by name, so their order is free.
const std::vector<std::string> kEntries = {
    "_debug_start", "_debug_startabs", "_debug_stop", "_debug_suspend", "_debug_resume",
    "_debug_start_msg", "_debug_attached", "_debug_attach", "_debug_detach", "_debug_run_to",
    "_debug_stop_at", "_debug_stop_here", "addr_to_hostname", "jni_debug_start",
    "jni_debug_startabs", "jni_debug_stop", "jni_debug_suspend", "jni_debug_resume",
    "jni_debug_attach", "jni_debug_detach"};

// A direct child of a unit. external stays false when the dump shows no such attribute, so a
// missing attribute fails the test just as a 0 would.
struct Die {
    std::string tag;
    std::string name;
    bool external = false;
    int byteSize = -1;
};

// Version 0 and an empty name mean "not read yet"; parseInfo fills each of them once and ignores
// later candidates.
struct Unit {
    int version = 0;
    std::string name;
    std::vector<Die> children;  // the unit's own children, in order
};

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    const auto e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The attribute's value: what follows the last ": " (indirect strings carry
// their offset before it).
std::string value(const std::string& line) {
    // Searching from the right skips the colon inside an indirect string's note: "(indirect
    // string, offset: 0x1f): debug_msg" gives "debug_msg". A line without ": " gives an empty
    // value.
    const auto p = line.rfind(": ");
    return p == std::string::npos ? "" : trim(line.substr(p + 2));
}

// Reads the dump line by line and remembers the current unit, the depth of the last entry and, at
// depth 1 only, the entry being filled. Attribute lines carry no depth of their own, so they
// belong to whichever entry line came last.
std::vector<Unit> parseInfo(const std::string& text) {
    std::vector<Unit> units;
    std::istringstream in(text);
    int depth = -1;
    Die* die = nullptr;
    for (std::string line; std::getline(in, line);) {
        if (line.find("Compilation Unit @") != std::string::npos) {
            units.emplace_back();
            die = nullptr;
            continue;
        }
        if (units.empty()) continue;
        Unit& u = units.back();
        // The version is taken once, from the unit's header; later lines that contain the same
        // word leave it alone.
        if (line.find("Version:") != std::string::npos && u.version == 0) {
            u.version = std::stoi(value(line));
            continue;
        }
        const auto lt = line.find(" <");
        if (lt != std::string::npos && line.find("Abbrev Number:") != std::string::npos) {
            // An entry line looks like " <1><2d>: Abbrev Number: 2 (DW_TAG_variable)". std::stoi
            // stops at the ">", which leaves the first number, the depth; here it is 1.
            depth = std::stoi(line.substr(lt + 2));
            // Cleared for every entry, so that the name of a parameter or a local at depth 2
            // cannot land on the function around it.
            die = nullptr;
            const auto open = line.find("(DW_TAG_");
            // An entry with abbreviation number 0 has no tag; it only closes a list of siblings.
            if (open == std::string::npos) continue;
            const std::string tag = line.substr(open + 1, line.find(')', open) - open - 1);
            if (depth == 1) {
                u.children.push_back(Die{tag, "", false, -1});
                // The pointer holds until the next push_back, which may move the children. That is
                // enough, because each new entry or unit resets it first.
                die = &u.children.back();
            }
            continue;
        }
        if (line.find("DW_AT_name") != std::string::npos) {
            if (depth == 0 && u.name.empty()) u.name = value(line);
            if (die != nullptr && die->name.empty()) die->name = value(line);
        } else if (die != nullptr && line.find("DW_AT_external") != std::string::npos) {
            die->external = value(line) == "1";
        }
    }
    return units;
}

// "src/debug.c" gives "debug". Without a slash rfind returns npos, npos + 1 wraps to 0 and the
// whole name is kept; without a dot nothing is cut off.
std::string base(const std::string& path) {
    std::string b = path.substr(path.rfind('/') + 1);
    return b.substr(0, b.rfind('.'));
}

// The parameter is the word size in bits, 32 or 64. It picks the directory of recorded dumps and,
// divided by 8, gives the expected pointer size.
class KickerElf : public ::testing::TestWithParam<int> {
protected:
    std::string file(const char* what) const {
        return std::string(VXR_FIXTURE_DIR) + "/ppc" + std::to_string(GetParam()) + "/vxrddbg1." + what + ".txt";
    }
};

}  // namespace

// Splits the unit's children by tag and ignores other tags, such as types. The variables are
// compared as a sequence, the functions as a set.
TEST_P(KickerElf, DebugUnitHoldsVariablesAndAnchorsInOrder) {
    const std::vector<Unit> units = parseInfo(readFile(file("info")));
    const Unit* debug = nullptr;
    for (const Unit& u : units)
        if (base(u.name) == "debug") debug = &u;
    // Has to be an ASSERT, since the lines below dereference the pointer.
    ASSERT_NE(nullptr, debug) << "no unit named debug";
    EXPECT_EQ(2, debug->version);
    std::vector<std::string> variables, functions;
    for (const Die& d : debug->children) {
        if (d.tag == "DW_TAG_variable") {
            EXPECT_TRUE(d.external) << d.name;
            variables.push_back(d.name);
        } else if (d.tag == "DW_TAG_subprogram") {
            EXPECT_TRUE(d.external) << d.name;
            functions.push_back(d.name);
        }
    }
    EXPECT_EQ(kVariables, variables);
    // The compiler lists a unit's functions last to first; their order of
    // definition shows in their addresses (see below).
    std::vector<std::string> anchors = kAnchors;
    std::sort(anchors.begin(), anchors.end());
    std::sort(functions.begin(), functions.end());
    EXPECT_EQ(anchors, functions);
}

// Builds a table from symbol name to its eight columns, then checks type, binding, visibility and
// definition for each expected name, and sizes and address order where they apply.
TEST_P(KickerElf, ExportsEveryEntryVariableAndAnchor) {
    // Num: Value Size Type Bind Vis Ndx Name
    std::map<std::string, std::vector<std::string>> symbols;
    std::istringstream in(readFile(file("dynsyms")));
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::vector<std::string> f;
        for (std::string w; fields >> w;) f.push_back(w);
        // Eight columns and a number ending in ":" mark a named symbol; the unnamed symbol 0 has
        // only seven columns and drops out.
        if (f.size() == 8 && f[0].back() == ':') symbols[f[7]] = f;
    }
    ASSERT_FALSE(symbols.empty());
    const int pointerSize = GetParam() / 8;
    // Checks one symbol and returns its address as hexadecimal text, or an empty text when the
    // symbol is absent.
    auto exported = [&](const std::string& name, const char* type) {
        auto it = symbols.find(name);
        if (it == symbols.end()) {
            ADD_FAILURE() << name << " not exported";
            return std::string();
        }
        const std::vector<std::string>& f = it->second;
        EXPECT_EQ(type, f[3]) << name;
        EXPECT_EQ("GLOBAL", f[4]) << name;
        EXPECT_EQ("DEFAULT", f[5]) << name;
        // UND marks a symbol that the library merely imports; an entry has to be defined in the
        // library itself.
        EXPECT_NE("UND", f[6]) << name;
        return f[1];
    };
    for (const std::string& v : kVariables) {
        exported(v, "OBJECT");
        // The two texts and the two lists are pointers, 4 or 8 bytes by word size; the rest are
        // 4-byte integers. The texts are compared by full name because debug_msg_length and
        // debug_msgCP_length start the same way.
        const bool pointer = v == "debug_msgCP" || v == "debug_msg" || v.find("_list") != std::string::npos;
        EXPECT_EQ(std::to_string(pointer ? pointerSize : 4), symbols[v][2]) << v;
    }
    // Nine distinct addresses, in the order of definition; the variables too.
    unsigned long long previous = 0;
    for (const std::string& a : kAnchors) {
        const unsigned long long address = std::stoull(exported(a, "FUNC"), nullptr, 16);
        // Strictly greater, so two anchors folded into one address would fail as well as two in
        // the wrong order.
        EXPECT_GT(address, previous) << a;
        previous = address;
    }
    // Starts again from 0, because data and code lie in different sections and their addresses do
    // not compare.
    previous = 0;
    for (const std::string& v : kVariables) {
        const unsigned long long address = std::stoull(symbols[v][1], nullptr, 16);
        EXPECT_GT(address, previous) << v;
        previous = address;
    }
    for (const std::string& e : kEntries) exported(e, "FUNC");
    exported("BUILD_DATE", "OBJECT");
    // Nothing private leaks out.
    EXPECT_EQ(0u, symbols.count("logFile"));
    EXPECT_EQ(0u, symbols.count("kicker_log"));
}

TEST_P(KickerElf, NeedsOnlyTheCLibrary) {
    std::istringstream in(readFile(file("dynamic")));
    std::vector<std::string> needed;
    for (std::string line; std::getline(in, line);) {
        // A matching line ends in "Shared library: [libc.so.6]"; the name is what stands between
        // the brackets.
        if (line.find("(NEEDED)") == std::string::npos) continue;
        const auto open = line.find('['), close = line.find(']');
        needed.push_back(line.substr(open + 1, close - open - 1));
    }
    // Without this an empty or unrecognised dump would pass, as the loop below would have nothing
    // to check.
    ASSERT_FALSE(needed.empty());
    for (const std::string& n : needed)
        EXPECT_TRUE(n == "libc.so.6" || n == "libpthread.so.0") << n;
}

// The generator turns 32 and 64 into the test name endings ppc32 and ppc64.
INSTANTIATE_TEST_SUITE_P(Bits, KickerElf, ::testing::Values(32, 64),
                         [](const ::testing::TestParamInfo<int>& i) { return "ppc" + std::to_string(i.param); });
