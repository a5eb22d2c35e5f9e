// Structural type equality across units: structures declared twice,
// self-referential lists, typedefs and base types against predefined
// numbers, enumerators ignored, bit strings field by field, looping chains.
#include <gtest/gtest.h>

#include "evaluator/types/tests/types_fixture.h"
#include "evaluator/types/type_comparator.h"
#include "evaluator/types/type_item.h"

namespace {

using R = TypeRecords;

// struct list { int v; struct list* next; } in one unit; extra adds a member.
_TYPE_INDEX makeList(R& u, bool extra) {
    // The pointer refers to record 10 before that record exists, which is what closes the loop
    // from list to next and back to list. The numbers are the same for every unit, so callers can
    // pick the pointer with at(2).
    const _TYPE_INDEX i = u.userdef(1, "int", R::pre(130));
    const _TYPE_INDEX p = u.pointer(2, u.at(10));
    const _TYPE_INDEX v = u.member(3, "v", i, 0), next = u.member(4, "next", p, 4);
    if (extra) {
        // The extra member follows the two others at offset 8 and raises the size from 8 to 12, so
        // the two shapes differ in size as well as in members.
        const _TYPE_INDEX w = u.member(5, "w", i, 8);
        return u.classType(10, "list", 12, u.typeList(11, {v, next, w}), true, 3);
    }
    return u.classType(10, "list", 8, u.typeList(11, {v, next}), true, 2);
}

// Comparing x with y follows next back to the list itself, so the comparison has to notice a pair
// it is already working on. Indexes differ between the units, and equality must come from the
// contents.
TEST_F(TypesTest, OneStructureInTwoUnits) {
    R a(1), b(2), c(3);
    const TypeItem x(makeList(a, false)), y(makeList(b, false)), z(makeList(c, true));
    EXPECT_TRUE(x == y);  // self-referential, terminates
    EXPECT_TRUE(x != z);
    EXPECT_TRUE(TypeItem(a.at(2)) == TypeItem(b.at(2)));  // pointers to them
    EXPECT_TRUE(x == x);
    // Under a typedef or class definition in one unit only.
    EXPECT_TRUE(TypeItem(b.classdef(20, "list", b.at(10))) == x);
    EXPECT_TRUE(TypeItem(b.userdef(21, "list_t", b.at(10))) == x);
}

// Typedef records are followed down to what they name before comparing, so one level and two
// levels over 130 both equal the bare number. A predefined number has no record to look into, and
// must still come out unequal to a structure, pointer or array.
TEST_F(TypesTest, TypedefsAndBaseTypesMeetPredefinedNumbers) {
    R a(1), b(2);
    const TypeItem baseInt(a.userdef(1, "int", R::pre(130)));
    const TypeItem myint(b.userdef(2, "myint", b.userdef(3, "int", R::pre(130))));
    EXPECT_TRUE(baseInt == TypeItem(130u));
    EXPECT_TRUE(myint == baseInt);
    EXPECT_TRUE(TypeItem(130u) != TypeItem(134u));
    EXPECT_TRUE(TypeItem(a.floating(4, 137, 16)) == TypeItem(138u));
    EXPECT_TRUE(TypeItem(130u) != TypeItem(makeList(b, false)));
    EXPECT_TRUE(TypeItem(0xA2u) != TypeItem(a.pointer(5, R::pre(130))));
    EXPECT_TRUE(TypeItem(130u) != TypeItem(a.array(6, R::pre(130), 4)));
}

TEST_F(TypesTest, RecordBodies) {
    R a(1), b(2);
    TYPE_ENTRY e1(TE_ENUM), e2(TE_ENUM);
    TN_INDEXLIST red{"red", {0, 0}, nullptr, 0, 0}, blue{"blue", {5, 0}, nullptr, 0, 0};
    TYPE_ENTRY l1(TE_LIST), l2(TE_LIST);
    l1.list.kind = l2.list.kind = TNlist::kIndexList;
    l1.list.first.indexes = &red;
    l2.list.first.indexes = &blue;
    e1.enumType.name = e2.enumType.name = "color";
    e1.enumType.type = e2.enumType.type = R::pre(134);
    // The lists hold different names and values and are the one difference between the two
    // enumerations.
    e1.enumType.ndxList = a.add(1, l1);
    e2.enumType.ndxList = b.add(1, l2);
    EXPECT_TRUE(TypeItem(a.add(2, e1)) == TypeItem(b.add(2, e2)));  // enumerators not compared
    // Unlike the enumerators, this bound does take part in the comparison. The changed record gets
    // a new number and is set against the first enumeration of a.
    e2.enumType.maxNdx.low = 9;
    EXPECT_TRUE(TypeItem(a.at(2)) != TypeItem(b.add(3, e2)));

    EXPECT_TRUE(TypeItem(a.add(4, TYPE_ENTRY(TE_MACRO))) == TypeItem(b.add(4, TYPE_ENTRY(TE_MACRO))));
    // Two set records are unequal even with the same contents, whereas the macro records above are
    // equal.
    EXPECT_TRUE(TypeItem(a.add(5, TYPE_ENTRY(TE_SET))) != TypeItem(b.add(5, TYPE_ENTRY(TE_SET))));
    EXPECT_TRUE(TypeItem(a.pointer(6, R::pre(130))) != TypeItem(b.array(6, R::pre(130), 4)));

    // Bit strings: equal fields with different padding bytes are equal.
    TYPE_ENTRY s1(TE_BITSTRING), s2(TE_BITSTRING);
    s1.bitstring.numBits.low = s2.bitstring.numBits.low = 3;
    s1.bitstring.offset = s2.bitstring.offset = 2;
    // Writes to the byte after the one-byte offset. Comparing the raw bytes would now report a
    // difference although the fields agree.
    reinterpret_cast<unsigned char*>(&s1.bitstring.offset)[1] = 0x5a;
    EXPECT_TRUE(TypeItem(a.add(7, s1)) == TypeItem(b.add(7, s2)));
    s2.bitstring.numBits.low = 4;
    EXPECT_TRUE(TypeItem(a.at(7)) != TypeItem(b.add(8, s2)));
    // Put back to 3 first, so that the offset is the one field that differs in the last check.
    s2.bitstring.numBits.low = 3;
    s2.bitstring.offset = 1;
    EXPECT_TRUE(TypeItem(a.at(7)) != TypeItem(b.add(9, s2)));

    // Arrays by size and element; functions by return type.
    EXPECT_TRUE(TypeItem(a.array(10, R::pre(130), 12)) == TypeItem(b.array(10, b.userdef(11, "int", R::pre(130)), 12)));
    EXPECT_TRUE(TypeItem(a.at(10)) != TypeItem(b.array(12, R::pre(130), 16)));
    EXPECT_TRUE(TypeItem(a.function(13, R::pre(130))) == TypeItem(b.function(13, R::pre(130))));
    EXPECT_TRUE(TypeItem(a.at(13)) != TypeItem(b.function(14, R::pre(137))));
}

// Returns 1 for equal, unlike strcmp. Null and the empty string count as the same name, and
// neither equals "x". The records below show that type names follow the same rule.
TEST_F(TypesTest, StringCompare) {
    const struct {
        const char *a, *b;
        int same;
    } cases[] = {{nullptr, nullptr, 1}, {nullptr, "", 1}, {"", nullptr, 1}, {nullptr, "x", 0},
                 {"x", nullptr, 0},     {"x", "x", 1},    {"x", "y", 0},    {"", "", 1}};
    for (const auto& c : cases) EXPECT_EQ(c.same, TypeComparator::stringCompare(c.a, c.b));
    R a(1), b(2);
    TYPE_ENTRY c1(TE_CLASS), c2(TE_CLASS);
    c1.classType.flags = c2.classType.flags = TNclass::kStruct;
    c2.classType.name = "";
    EXPECT_TRUE(TypeItem(a.add(1, c1)) == TypeItem(b.add(1, c2)));  // null and empty names
    c2.classType.name = "T";
    EXPECT_TRUE(TypeItem(a.at(1)) != TypeItem(b.add(2, c2)));
}

// In a, records 1 and 2 name each other; in b, record 1 names itself. Following either chain to
// its end would never finish without a stop. Two such chains are equal to each other but not to a
// predefined number.
TEST_F(TypesTest, LoopingChainsCompareWithoutHanging) {
    R a(1), b(2);
    a.userdef(1, "x", a.at(2));
    a.userdef(2, "y", a.at(1));
    b.classdef(1, "z", b.at(1));
    EXPECT_TRUE(TypeItem(a.at(1)) == TypeItem(b.at(1)));  // both end without a record
    EXPECT_TRUE(TypeItem(a.at(1)) != TypeItem(130u));
}

}  // namespace
