/*
 * Checks the shared error list through what it prints: four texts go into the process-wide
 * instance, and its output is read back from a temporary file and compared whole. The list has to
 * be empty at the start, since the counts are absolute.
 */
#include "tools/symlist/error_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

std::string printed(const ErrorList& list) {
    std::FILE* f = std::tmpfile();
    list.print(f);
    // print() leaves the position at the end, where fread would find nothing.
    std::rewind(f);
    std::string out;
    char buffer[1024];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) != 0) out.append(buffer, n);
    std::fclose(f);
    return out;
}

TEST(ErrorList, KeepsTextsInOrderAndCutsLongOnes) {
    ErrorList& list = ErrorList::instance();
    EXPECT_EQ(list.count(), 0u);
    list.add("first");
    list.addFormatted("unit %s line %d", "a.c", 7);
    // A unit name far longer than the formatting room.
    const std::string longName(10000, 'n');
    list.addFormatted("%s", longName.c_str());
    list.addFormatted("%s", "%s%n");  // a text with conversions stays a text
    EXPECT_EQ(list.count(), 4u);
    const std::string out = printed(list);
    const std::string expected =
        "first\nunit a.c line 7\n" + std::string(ErrorList::kTextRoom, 'n') + "\n%s%n\n";
    EXPECT_EQ(out, expected);
}

}  // namespace
