// The real module through its function table, as the engine binds it:
// the slots, initialisation counting, the calling convention's trace lines
// and the handle entries. The tests run in order: the module keeps its
// state for the life of the program.
#include <gtest/gtest.h>

#include <string>

#include "evaluator/interface/tests/evaluator_module.h"
#include "evaluator/services/tests/scripted_engine.h"

namespace {

using scripted::script;

std::vector<std::string> lines() { return script().lines; }

TEST(Plugin, MainFillsEverySlotBut40) {
    const DBG2_EVALUATOR_FUNCTIONS& t = module::table();
    for (unsigned slot = 0; slot <= 42; ++slot)
        if (slot != 40) EXPECT_NE(nullptr, t.entry[slot]) << slot;
    EXPECT_EQ(nullptr, t.entry[40]);
}

TEST(Plugin, FirstInitialisationWritesItsExitLineOnly) {
    EXPECT_EQ(200u, module::version());  // before any table: no trace
    DBG2_SERVICE_FUNCTIONS& engine = scripted::table();
    EXPECT_EQ(1, module::initialize(&engine));
    EXPECT_EQ(1u, script().calls[32]);
    const std::vector<std::string> expected = {"DARAZUR2:  EXIT BYTE4 DbgInitialize(DBG2_SERVICE_FUNCTIONS*)"};
    EXPECT_EQ(expected, lines());
    // Indentation back at 0: the next entry writes two blanks.
    script().lines.clear();
    EXPECT_EQ(200u, module::version());
    const std::vector<std::string> version = {"DARAZUR2:   ENTER UBYTE4 DbgVersion(): (985)",
                                              "DARAZUR2:   EXIT UBYTE4 DbgVersion()"};
    EXPECT_EQ(version, lines());
}

// Another engine table: a later initialisation only counts and never calls
// the table it is given.
std::vector<std::string>& otherLines() {
    static std::vector<std::string> l;
    return l;
}
std::uint16_t otherTraceEnabled() { return 0; }
void otherTrace(const char*, const char* text) { otherLines().push_back(text); }

TEST(Plugin, LaterInitialisationsOnlyCount) {
    DBG2_SERVICE_FUNCTIONS other{};
    other.entry[32] = scripted::entry<ServiceCall::TraceEnabled>(otherTraceEnabled);
    other.entry[33] = scripted::entry<ServiceCall::Trace>(otherTrace);
    script().lines.clear();
    EXPECT_EQ(1, module::initialize(&other));
    EXPECT_EQ(1, module::initialize(&other));
    EXPECT_TRUE(otherLines().empty());
    EXPECT_EQ(4u, lines().size());  // ENTER and EXIT of the two, on the first table
    // Three initialisations: two terminations leave it usable, the third
    // ends it; a termination more changes nothing.
    module::terminate();
    module::terminate();
    EXPECT_EQ(200u, module::version());
    module::terminate();
    module::terminate();
    // Initialised anew: the new table is taken.
    EXPECT_EQ(1, module::initialize(&other));
    otherLines().clear();
    module::version();
    EXPECT_TRUE(otherLines().empty());  // its trace switch is off
    module::terminate();
    EXPECT_EQ(1, module::initialize(&scripted::table()));
}

TEST(Plugin, HandlesAndTheExtendedErrorText) {
    script().lines.clear();
    void* rep = nullptr;
    ASSERT_EQ(0, module::build("a + b", &rep));
    ASSERT_NE(nullptr, rep);
    const std::vector<std::string> built = {
        "DARAZUR2:   ENTER UBYTE2 DbgBuildExprIntRep(unsigned char*, CONTEXT_INFO*, unsigned int, unsigned int, "
        "EXPR_INT_REP**): (67)",
        "DARAZUR2:   UBYTE2 DbgBuildExprIntRep(70): Expression = \"a + b\"",
        "DARAZUR2:   EXIT UBYTE2 DbgBuildExprIntRep(unsigned char*, CONTEXT_INFO*, unsigned int, unsigned int, "
        "EXPR_INT_REP**)"};
    EXPECT_EQ(built, lines());
    // No message yet: the text ends after the two newlines.
    EXPECT_STREQ("  >> a + b\n\n", reinterpret_cast<const char*>(module::extendedError(rep, nullptr)));
    EXPECT_STREQ("  >> a + b\n\n", reinterpret_cast<const char*>(module::extendedError(rep, "en_US")));
    EXPECT_STREQ("  >> a + b\n\n", reinterpret_cast<const char*>(module::extendedError(rep, "../../etc")));
    script().lines.clear();
    module::reset(rep);
    const std::vector<std::string> reset = {"DARAZUR2:   ENTER void DbgResetExprIntRep(EXPR_INT_REP*): (616)",
                                            "DARAZUR2:   EXIT void DbgResetExprIntRep(EXPR_INT_REP*)"};
    EXPECT_EQ(reset, lines());
    EXPECT_STREQ("  >> a + b\n\n", reinterpret_cast<const char*>(module::extendedError(rep, nullptr)));
    module::release(rep);

    // A null text is the empty expression; debuggee text is never a format.
    void* empty = nullptr;
    ASSERT_EQ(0, module::build(nullptr, &empty));
    EXPECT_STREQ("  >> \n\n", reinterpret_cast<const char*>(module::extendedError(empty, nullptr)));
    module::release(empty);
    void* formats = nullptr;
    script().lines.clear();
    ASSERT_EQ(0, module::build("%s%n%x", &formats));
    EXPECT_EQ("DARAZUR2:   UBYTE2 DbgBuildExprIntRep(70): Expression = \"%s%n%x\"", lines().at(1));
    module::release(formats);
    EXPECT_EQ(1, module::build("x", nullptr));

    // A null handle: null, with its two lines.
    script().lines.clear();
    EXPECT_EQ(nullptr, module::extendedError(nullptr, "en_US"));
    const std::vector<std::string> none = {
        "DARAZUR2:   ENTER const UBYTE1* DbgExtendedErrorInfo(EXPR_INT_REP*, const char*): (179)",
        "DARAZUR2:   EXIT const UBYTE1* DbgExtendedErrorInfo(EXPR_INT_REP*, const char*)"};
    EXPECT_EQ(none, lines());
}

TEST(Plugin, DemanglingWritesNoTraceLines) {
    script().lines.clear();
    char* full = nullptr;
    char* base = nullptr;
    EXPECT_EQ(66, module::demangle(0, "_ZN2ns3fooEi", &full, &base));
    EXPECT_STREQ("ns::foo(int)", full);
    EXPECT_STREQ("foo", base);
    EXPECT_EQ(70, module::remangle(1, 2, "x"));
    EXPECT_TRUE(lines().empty());
}

}  // namespace
