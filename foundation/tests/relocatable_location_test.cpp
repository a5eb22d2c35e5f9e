/*
 * Checks when two places in a module count as equal, and how time stamps are ordered. A location
 * consists of module name, section and offset, and a range adds a size; module names that differ
 * only in a trailing library version match. Locations keep a reference to the caller's FileName,
 * so each name has to outlive the locations and ranges made from it.
 */
#include "foundation/relocatable_location.h"

#include <gtest/gtest.h>

#include "foundation/encoded_string.h"
#include "foundation/file_name.h"
#include "foundation/time_date_stamp.h"

namespace {

// Callers store the result in a named variable before building a location; a temporary would be
// gone while the location still referred to it.
FileName name(const char* s) { return FileName(EncodedString(s, EncodedString::kUTF8)); }

TEST(RelocatableLocation, EqualityToleratesLibraryVersions) {
    const FileName versioned = name("libc.so.6");
    const FileName plain = name("libc.so");
    const FileName other = name("libm.so.6");
    const CUL_Relocatable_Location a(versioned, 3, 0x100);
    EXPECT_EQ(a, CUL_Relocatable_Location(plain, 3, 0x100));
    // Tried with the operands swapped too, since the version must be tolerated on either side.
    EXPECT_EQ(CUL_Relocatable_Location(plain, 3, 0x100), a);
    EXPECT_NE(a, CUL_Relocatable_Location(versioned, 4, 0x100));
    // The low 32 bits are still 0x100, so a comparison of that half alone would call the two
    // equal.
    EXPECT_NE(a, CUL_Relocatable_Location(versioned, 3, 0x100000100ull));  // high word differs
    EXPECT_NE(a, CUL_Relocatable_Location(other, 3, 0x100));

    // The location refers to the name, it does not copy it.
    EXPECT_EQ(&a.module(), &versioned);
    CUL_Relocatable_Location b(other, 1, 2);
    // Assignment makes b refer to a's name object; comparing addresses tells this from copying the
    // text.
    b = a;
    EXPECT_EQ(&b.module(), &versioned);
    EXPECT_EQ(b.section(), 3u);
    EXPECT_EQ(b.offset().value(), 0x100u);
    const CUL_Relocatable_Location c(b);
    EXPECT_EQ(c, a);
}

TEST(RelocatableLocation, RangeEquality) {
    const FileName module = name("/usr/lib/libx.so.1");
    const FileName plain = name("/usr/lib/libx.so");
    const CUL_Relocatable_Location where(module, 2, 0x40);
    const CUL_Relocatable_Range r(where, 0x10);
    // Mixes the two ways of building a range, from a location and from its separate parts, and the
    // two module spellings.
    EXPECT_EQ(r, CUL_Relocatable_Range(plain, 2, 0x40, 0x10));
    EXPECT_NE(r, CUL_Relocatable_Range(module, 2, 0x40, 0x11));
    EXPECT_NE(r, CUL_Relocatable_Range(module, 2, 0x41, 0x10));
    // Starts with zeros, so the size and section read below can only come from the assignment.
    CUL_Relocatable_Range copy(module, 0, 0, 0);
    copy = r;
    EXPECT_EQ(copy, r);
    EXPECT_EQ(copy.size().value(), 0x10u);
    EXPECT_EQ(copy.location().section(), 2u);
}

// Supplies the six parts through the virtual getters, while the comparisons under test come from
// the base class. Arguments run from year down to second.
class Stamp : public CUL_Time_Date_Stamp {
public:
    Stamp(unsigned y, unsigned mo, unsigned d, unsigned h, unsigned mi, unsigned s)
        : y_(y), mo_(mo), d_(d), h_(h), mi_(mi), s_(s) {}
    unsigned month() const override { return mo_; }
    unsigned day() const override { return d_; }
    unsigned year() const override { return y_; }
    unsigned hour() const override { return h_; }
    unsigned minutes() const override { return mi_; }
    unsigned seconds() const override { return s_; }

private:
    unsigned y_, mo_, d_, h_, mi_, s_;
};

TEST(TimeDateStamp, OrderByYearThenSmallerParts) {
    const Stamp may2005(2005, 5, 16, 0, 0, 0);
    // Every part below the year is larger than in may2005, so only a comparison that looks at the
    // year first gets this right.
    const Stamp dec2004(2004, 12, 31, 23, 59, 59);
    EXPECT_TRUE(dec2004 < may2005);
    EXPECT_FALSE(may2005 < dec2004);
    EXPECT_FALSE(may2005 == dec2004);

    struct Case {
        Stamp earlier;
        Stamp later;
    };
    // Each pair is decided by a smaller unit than the one before, from month down to second. Lower
    // units run the other way where they can: 30 April 23:59:59 comes before 1 May 00:00:00.
    const Case cases[] = {
        {{2005, 4, 30, 23, 59, 59}, {2005, 5, 1, 0, 0, 0}},
        {{2005, 5, 15, 23, 59, 59}, {2005, 5, 16, 0, 0, 0}},
        {{2005, 5, 16, 9, 59, 59}, {2005, 5, 16, 10, 0, 0}},
        {{2005, 5, 16, 10, 4, 59}, {2005, 5, 16, 10, 5, 0}},
        {{2005, 5, 16, 10, 5, 0}, {2005, 5, 16, 10, 5, 1}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.earlier < c.later);
        EXPECT_FALSE(c.later < c.earlier);
        EXPECT_FALSE(c.earlier == c.later);
    }
    const Stamp same(2005, 5, 16, 10, 5, 1);
    EXPECT_TRUE(same == Stamp(2005, 5, 16, 10, 5, 1));
    // Equal stamps must not be less than each other, as a strict order requires.
    EXPECT_FALSE(same < Stamp(2005, 5, 16, 10, 5, 1));
}

}  // namespace
