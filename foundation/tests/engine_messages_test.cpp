/*
 * Checks the compiled-in message table and the catalog file built from it. Texts are looked up by
 * set and then by number, and set 1 holds numbers 0 to 346. Two tests look at the table itself,
 * its shape and a sample of its texts. The last one opens the catalog through the C library and
 * compares it with the table entry by entry.
 */
#include "foundation/engine_messages.h"

#include <nl_types.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace {

const char* engineText(int n) { return culmsgMessageSet[1][n]; }

TEST(EngineMessages, TableShape) {
    EXPECT_EQ(culmsgMessageCounts[0], 1);
    EXPECT_EQ(culmsgMessageCounts[1], 346);
    EXPECT_EQ(culmsgMessageSet[0], nullptr);
    ASSERT_NE(culmsgMessageSet[1], nullptr);
    EXPECT_STREQ(engineText(0), "");

    // Only 195, 196 and 197 are empty; every placeholder is %1 to %4.
    for (int n = 1; n <= 346; ++n) {
        // ASSERT ends the test on a null entry, because the next line reads through the pointer.
        ASSERT_NE(engineText(n), nullptr) << n;
        const bool empty = *engineText(n) == '\0';
        EXPECT_EQ(empty, n >= 195 && n <= 197) << n;
        // The search restarts one character after each hit, so "%3:%4" is checked twice. A '%' at
        // the end of a text is compared with the terminator and fails.
        for (const char* p = std::strchr(engineText(n), '%'); p; p = std::strchr(p + 1, '%'))
            EXPECT_TRUE(p[1] >= '1' && p[1] <= '4') << n << ": " << engineText(n);
    }
}

TEST(EngineMessages, ExactTexts) {
    struct Case {
        int number;
        const char* text;
    };
    const Case cases[] = {
        {1, "Unknown"},
        {5, "Hexadecimal"},
        {24, "C"},
        {25, "C++"},
        {47, "NULL"},
        {50, "Not available; Symbol location not present in debug data"},
        {51, "%2 (Address only; It cannot be evaluated in %1)"},
        {102, "AltiVec"},
        {127, "D"},
        {172, "Either the process ID does not exist or the debuggerr has insufficient authority "
              "to attach to it."},
        {206, "Stopped by a breakpoint with an invalid conditional expression. The expression is "
              "assumed to be TRUE.\n\n%1"},
        {227, "Unknown"},
        {241, "Information: I/O from the debuggee will only appear here because the\ndebugger "
              "user interface cannot display debuggee I/O."},
        {243, "You are debugging a process to which you attached.  The location of its console "
              "I/O remains unchanged."},
        {247, "Command '%1' is not recognized"},
        {252, "Context %3:%4 in %1:%2 cannot be found."},
        {259, "Program stopped by the \"%1\" exception breakpoint."},
        {268, "An invalid shared library name was given for a load occurence breakpoint."},
        {270, ">>>>> Press Enter to close this window <<<<<"},
        {279, "SIGHUP (1)"},
        {287, "SIGUSR1 (10)"},
        {308, "pthread signal 0 (32)"},
        {339, "Real-time signal 28 (63)"},
        {341, "SIGIGN handler registered"},
        {346, "You have set %1 storage change breakpoints, monitoring a total of %2 bytes of "
              "storage.  To do this, the debugger must also silently monitor changes to the other "
              "%3 bytes between the highest and lowest storage change breakpoints.  This may "
              "adversely affect the performance of the debugger."},
    };
    for (const Case& c : cases) EXPECT_STREQ(engineText(c.number), c.text) << c.number;
}

// The catalog file made at build time holds the compiled-in texts, read back
// through the C library.
TEST(EngineMessages, BuiltCatalogHoldsTheTable) {
    const std::string path = std::string(VXR_MSG_TEST_ROOT) + "/msg/en_US/vxrdmg1.cat";
    // The name contains a slash, so catopen takes it as a path and does not search NLSPATH.
    nl_catd catalog = catopen(path.c_str(), NL_CAT_LOCALE);
    // catopen reports failure as -1 cast to nl_catd, not as null.
    ASSERT_NE(catalog, reinterpret_cast<nl_catd>(-1)) << path;
    // catgets returns this fallback when it finds no entry. The leading byte 1 sets it apart from
    // ordinary text.
    const char* missing = "\x01missing";
    // Numbers 195 to 197 must come back as empty texts, not as the fallback.
    for (int n = 1; n <= 346; ++n)
        EXPECT_STREQ(catgets(catalog, 1, n, missing), engineText(n)) << n;
    // One number past the last message and one set past the last set both give the fallback.
    EXPECT_STREQ(catgets(catalog, 1, 347, missing), missing);
    EXPECT_STREQ(catgets(catalog, 2, 1, missing), missing);
    catclose(catalog);
}

}  // namespace
