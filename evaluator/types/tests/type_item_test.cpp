// Types over reader records: predefined numbers, typedef chains (DWARF base
// types), floating-point records, spellings, sizes by context width, unions
// by member offsets, a looping chain, function information.
#include <gtest/gtest.h>

#include <string>

#include "evaluator/types/tests/types_fixture.h"
#include "evaluator/types/type_item.h"

namespace {

using R = TypeRecords;

// One row of the table below. The kind is held as a plain int so that -1 can lie outside the
// enumerators.
struct PredefinedCase {
    unsigned number;
    const char* spelling;
    unsigned size;
    int kind;  // -1: kind fails
};

TEST_F(TypesTest, PredefinedNumbersSpellSizeAndClassify) {
    const PredefinedCase cases[] = {
        {128, "signed char", 1, t_signedChar},
        {129, "short", 2, t_signedShortInt},
        {130, "int", 4, t_signedLongInt},
        {132, "unsigned char", 1, t_unsignedChar},
        {133, "unsigned short", 2, t_unsignedShortInt},
        {134, "unsigned int", 4, t_unsignedLongInt},
        {136, "float", 4, t_float},
        {137, "double", 8, t_double},
        {138, "long double", 16, t_longDouble},  // the target's pair of doubles
        {140, "float _Complex", 8, t_complexFloat},
        {141, "double _Complex", 16, t_complexDouble},
        {142, "long double _Complex", 32, t_complexLongDouble},
        {144, "boolean", 1, t_bool},
        {145, "boolean", 2, t_bool},
        {146, "boolean", 4, t_bool},
        {149, "wchar_t", 2, t_wchar_t},
        {150, "wchar_t", 4, t_wchar_t},
        {151, "void", 0, t_void},
        {155, "long long", 8, t_signedLongLongInt},
        {156, "unsigned long long", 8, t_unsignedLongLongInt},
        {157, "boolean", 0, -1},
        {131, "??", 0, -1},
        {200, "??", 0, -1},
    };
    // The trace names the number, since the expectations alone would not tell which row failed.
    for (const PredefinedCase& c : cases) {
        SCOPED_TRACE(c.number);
        const TypeItem t(c.number);
        EXPECT_STREQ(c.spelling, t.demangledTypeName());
        EXPECT_EQ(c.size, t.typeSize());
        if (c.kind < 0)
            EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { t.kind(); }));
        else
            EXPECT_EQ(c.kind, t.kind());
    }
    EXPECT_EQ(0u, scripted::script().calls[1]);  // no record asked for a predefined number
}

// Numbers for pointers lie 0x20 above their pointee: 0xB7 - 0x20 = 0x97 = 151, void, and 0xA2 -
// 0x20 = 0x82 = 130, int. Only the pointer to void is expected to be generic.
TEST_F(TypesTest, PredefinedFlags) {
    const TypeItem v(0xB7u);
    // The item is const, yet this call fills its flags; they are read only after it.
    v.setTypeFlags();
    EXPECT_STREQ("void*", v.demangledTypeName());
    EXPECT_EQ(t_pointer, v.kind());
    EXPECT_TRUE(v.flags().isPointer);
    EXPECT_TRUE(v.flags().isGenericPointer);
    EXPECT_TRUE(v.dereference().index() == 151u);
    const TypeItem ip(0xA2u);
    ip.setTypeFlags();
    EXPECT_STREQ("int*", ip.demangledTypeName());
    EXPECT_FALSE(ip.flags().isGenericPointer);

    // The row for 130 expects none of the five flags, so a plain integer is recognized by their
    // absence.
    struct {
        unsigned number;
        bool isChar, isReal, isComplex, isBool, isVoid;
    } const cases[] = {{128, 1, 0, 0, 0, 0}, {132, 1, 0, 0, 0, 0}, {130, 0, 0, 0, 0, 0}, {138, 0, 1, 0, 0, 0},
                       {141, 0, 0, 1, 0, 0}, {146, 0, 0, 0, 1, 0}, {151, 0, 0, 0, 0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const TypeItem t(c.number);
        t.setTypeFlags();
        // Comparing with 0 turns the flag into a bool, so that both sides of the expectation have
        // the same type.
        EXPECT_EQ(c.isChar, t.flags().isChar != 0);
        EXPECT_EQ(c.isReal, t.flags().isReal != 0);
        EXPECT_EQ(c.isComplex, t.flags().isComplex != 0);
        EXPECT_EQ(c.isBool, t.flags().isBool != 0);
        EXPECT_EQ(c.isVoid, t.flags().isVoid != 0);
        EXPECT_FALSE(t.flags().isPointer);
    }
    // Following a number that is no pointer, and classifying a default-constructed item, raise
    // instead of answering a neutral value.
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([] { TypeItem(130u).dereference(); }));
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([] { TypeItem().kind(); }));
}

// The width belongs to the current context and not to the record: the same index p measures 4
// bytes before width64() and 8 after it. A new item is built for every question, so no size kept
// inside an item can hide the change.
TEST_F(TypesTest, PointerAndSimpleTypeSizesFollowTheContextWidth) {
    R u(1);
    const _TYPE_INDEX p = u.pointer(1, R::pre(137));
    EXPECT_EQ(4u, TypeItem(p).typeSize());
    EXPECT_EQ(4u, TypeItem(0xA2u).typeSize());
    EXPECT_EQ(4u, TypeItem::simpleType(t_signedLongInt)->typeSize());
    EXPECT_EQ(4u, TypeItem::simpleType(t_unsignedLongInt)->typeSize());
    width64();
    EXPECT_EQ(8u, TypeItem(p).typeSize());
    EXPECT_EQ(8u, TypeItem(0xA2u).typeSize());
    EXPECT_EQ(8u, TypeItem::simpleType(t_signedLongInt)->typeSize());
    // With 64-bit width the long kinds move to other numbers: 156 is the 8-byte "unsigned long
    // long" of the predefined table, while t_signedInt on the next line stays at 4 bytes.
    EXPECT_TRUE(TypeItem::simpleType(t_unsignedLongInt)->index() == 156u);
    EXPECT_EQ(4u, TypeItem::simpleType(t_signedInt)->typeSize());
    // Plain char maps to the unsigned number, 132, and not to 128.
    EXPECT_TRUE(TypeItem::simpleType(t_char)->index() == 132u);
    EXPECT_EQ(16u, TypeItem::simpleType(t_longDouble)->typeSize());
    // A pointer or a named type needs more than a kind to describe it, so simpleType() raises for
    // both.
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([] { TypeItem::simpleType(t_pointer); }));
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([] { TypeItem::simpleType(t_namedType); }));
}

// An item over a typedef is a named type with the typedef's own spelling, and reduce() leads to
// the number beneath. Here "long int" and "int" both rest on 130, so the two differ by name alone.
TEST_F(TypesTest, DwarfBaseTypeIsANamedTypedefOverAPredefinedNumber) {
    R u(1);
    const _TYPE_INDEX i = u.userdef(1, "int", R::pre(130));
    const _TYPE_INDEX li = u.userdef(2, "long int", R::pre(130));
    const _TYPE_INDEX myint = u.userdef(3, "myint", li);  // a typedef of a base type
    const TypeItem t(i);
    EXPECT_EQ(t_namedType, t.kind());
    EXPECT_STREQ("int", t.demangledTypeName());
    EXPECT_EQ(4u, t.typeSize());
    EXPECT_EQ(t_signedLongInt, t.reduce()->kind());
    EXPECT_STREQ("int", t.reduce()->demangledTypeName());
    const TypeItem m(myint);
    // The outermost name wins and is kept: the chain runs myint, long int, 130, and the item still
    // spells "myint" after its index has become 130, whose own spelling is "int".
    EXPECT_STREQ("myint", m.demangledTypeName());
    EXPECT_TRUE(m.index() == 130u);  // the chain resolved for good
    EXPECT_EQ(4u, m.typeSize());
    EXPECT_STREQ("long int", TypeItem(li).demangledTypeName());
}

// A typedef named wchar_t is replaced according to the size of what it rests on. The 4-byte
// numbers 134, 130 and 146 become 150, the 2-byte numbers 129, 133 and 145 become 149, and the
// 1-byte 132 has no wide counterpart and stays.
TEST_F(TypesTest, WcharTypedefBecomesTheWideCharacterNumber) {
    R u(1);
    const struct {
        unsigned under, becomes;
    } cases[] = {{134, 150}, {130, 150}, {146, 150}, {129, 149}, {133, 149}, {145, 149}, {132, 132}};
    unsigned code = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.under);
        const TypeItem t(u.userdef(code++, "wchar_t", R::pre(c.under)));
        EXPECT_EQ(1, t.simplify());  // passed the typedef
        EXPECT_TRUE(t.index() == c.becomes);
        // This holds for the 132 row too, where the number's own spelling would be "unsigned
        // char".
        EXPECT_STREQ("wchar_t", t.demangledTypeName());
        // Both wide numbers, 149 and 150, pass this bound, and 132 does not, so the expectation is
        // derived from the row without another column.
        EXPECT_EQ(c.becomes >= 149, t.isWChar() != 0);
    }
}

// The record's byte size decides together with its type number. 137 with 8 bytes stays double, but
// with 16 it becomes 138, long double; 140 with 32 bytes becomes 142. A pair with no match, such
// as 137 with 12 bytes, becomes index 0.
TEST_F(TypesTest, FloatingPointRecordsBecomePredefinedNumbers) {
    R u(1);
    const struct {
        unsigned type, size, becomes;
    } cases[] = {{136, 4, 136}, {137, 8, 137}, {137, 16, 138}, {138, 16, 138}, {137, 12, 0},
                 {140, 8, 140}, {141, 16, 141}, {140, 32, 142}, {141, 12, 0},  {130, 4, 0}};
    unsigned code = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.size);
        const TypeItem t(u.floating(code++, c.type, c.size));
        EXPECT_EQ(0, t.simplify());  // the replacement alone answers 0
        EXPECT_TRUE(t.index() == c.becomes);
        // No record remains behind the item, whether it became a number or index 0.
        EXPECT_EQ(nullptr, t.typeEntry());
        // An unmatched record loses its size as well: 137 with 12 bytes answers 0, not 12.
        EXPECT_EQ(c.becomes != 0 ? c.size : 0u, t.typeSize());
    }
}

// Records hold total bytes and no element count, so each dimension is a division: the outer array
// has 48 / 16 = 3 elements and the inner one 16 / 4 = 4, which gives "int[3][4]".
TEST_F(TypesTest, ArraySpellings) {
    R u(1);
    const _TYPE_INDEX inner = u.array(1, R::pre(130), 16);
    const _TYPE_INDEX outer = u.array(2, inner, 48);
    EXPECT_STREQ("int[3][4]", TypeItem(outer).demangledTypeName());
    EXPECT_EQ(48u, TypeItem(outer).typeSize());
    EXPECT_EQ(t_array, TypeItem(outer).kind());
    EXPECT_STREQ("long double[3]", TypeItem(u.array(3, R::pre(138), 48)).demangledTypeName());
    // Elements of size 0: no count to divide out.
    EXPECT_STREQ("void[]", TypeItem(u.array(4, R::pre(151), 0)).demangledTypeName());
    // An empty array has size 0 itself, so the outer dimension stays blank for the same reason as
    // the inner one.
    const _TYPE_INDEX ofEmpty = u.array(5, u.array(6, R::pre(151), 0), 0);
    EXPECT_STREQ("void[][]", TypeItem(ofEmpty).demangledTypeName());
    EXPECT_STREQ("??[]", TypeItem(u.array(7, R::pre(200), 8)).demangledTypeName());
    // A nested chain that names itself ends.
    u.array(8, u.at(8), 16);
    // The element is this same 16-byte array, so the count is 16 / 16 = 1, and one dimension is
    // spelled before the walk stops.
    EXPECT_STREQ("<Unknown>[1]", TypeItem(u.at(8)).demangledTypeName());
    // Dereferencing an array removes the leftmost dimension, leaving the inner record.
    const TypeItem element = TypeItem(outer).dereference();
    EXPECT_STREQ("int[4]", element.demangledTypeName());
}

// One spelling rule per record type. Records for which the builder has no helper are filled in by
// hand and registered with add().
TEST_F(TypesTest, RecordSpellings) {
    R u(1);
    const _TYPE_INDEX i = u.userdef(1, "int", R::pre(130));
    EXPECT_STREQ("int*", TypeItem(u.pointer(2, i)).demangledTypeName());
    TYPE_ENTRY ref(TE_REFERENCE);
    ref.reference.type = i;
    EXPECT_STREQ("int&", TypeItem(u.add(3, ref)).demangledTypeName());
    EXPECT_STREQ("int ()", TypeItem(u.function(4, i)).demangledTypeName());
    // The base word follows the kSigned flag, and the number after the colon is the width in bits.
    EXPECT_STREQ("int:3", TypeItem(u.bitstring(5, 3, 0, TNbitstring::kSigned)).demangledTypeName());
    EXPECT_STREQ("unsigned:3", TypeItem(u.bitstring(6, 3, 0, 0)).demangledTypeName());
    TYPE_ENTRY en(TE_ENUM);
    en.enumType.name = "color";
    en.enumType.type = R::pre(134);
    const TypeItem e(u.add(7, en));
    EXPECT_STREQ("enum color", e.demangledTypeName());
    EXPECT_STREQ("color", e.shortTypeName());
    // The enum's size comes from its underlying type, 134, which has 4 bytes.
    EXPECT_EQ(4u, e.typeSize());
    EXPECT_EQ(t_enum, e.kind());
    EXPECT_TRUE(e.enumType()->index() == 134u);
    // This placeholder name is treated as no name, so only the keyword is left.
    en.enumType.name = "__anon";
    EXPECT_STREQ("enum", TypeItem(u.add(8, en)).demangledTypeName());
    TYPE_ENTRY mf(TE_MEMBERFUNCTION);
    EXPECT_STREQ("memberFunction()", TypeItem(u.add(9, mf)).demangledTypeName());
    // A name that already has its parameter list is used unchanged; "A::g" below has none and gets
    // "()" appended.
    mf.memberfunction.demangledName = "A::f(int)";
    EXPECT_STREQ("A::f(int)", TypeItem(u.add(10, mf)).demangledTypeName());
    mf.memberfunction.demangledName = "A::g";
    EXPECT_STREQ("A::g()", TypeItem(u.add(11, mf)).demangledTypeName());
    // A record type without a spelling rule still yields text, but kind() raises for it on the
    // next line.
    EXPECT_STREQ("<Unknown>", TypeItem(u.add(12, TYPE_ENTRY(TE_SET))).demangledTypeName());
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { TypeItem(u.at(12)).kind(); }));
    // Widths between the known ranges have no kind: 20 bits raise, while the next test expects a
    // kind for 12 and for 25.
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { TypeItem(u.bitstring(13, 20, 0, 0)).kind(); }));
}

// The bit offset counts towards the size: 7 bits from offset 2 end at bit 9 and need a short, and
// 31 bits from offset 1 end at bit 32 and need a long. A single bit is unsigned even when its
// record is flagged signed.
TEST_F(TypesTest, BitStringKindsBySize) {
    R u(1);
    const struct {
        unsigned bits;
        unsigned char offset;
        unsigned flags;
        TypeKind kind;
    } cases[] = {{1, 0, TNbitstring::kSigned, t_unsignedChar}, {3, 0, TNbitstring::kSigned, t_signedChar},
                 {3, 0, 0, t_unsignedChar},                    {7, 2, 0, t_unsignedShortInt},
                 {12, 0, TNbitstring::kSigned, t_signedShortInt}, {25, 0, TNbitstring::kSigned, t_signedLongInt},
                 {31, 1, 0, t_unsignedLongInt}};
    unsigned code = 1;
    for (const auto& c : cases) {
        // Traced before the increment in the next line, so it shows the code of the row being
        // checked.
        SCOPED_TRACE(code);
        EXPECT_EQ(c.kind, TypeItem(u.bitstring(code++, c.bits, c.offset, c.flags)).kind());
    }
}

// These records carry no mark for unions; the builder only sets or clears kStruct. The keyword
// "union" is therefore concluded from the offsets: a and b0 both lie at 0, whereas a and b4 lie at
// 0 and 4.
TEST_F(TypesTest, ClassSpellingsAndUnionsByMemberOffsets) {
    R u(1);
    const _TYPE_INDEX i = R::pre(130);
    const _TYPE_INDEX a = u.member(1, "a", i, 0), b0 = u.member(2, "b", i, 0), b4 = u.member(3, "b", i, 4);
    const _TYPE_INDEX s0 = u.member(4, "s", i, 0, TNclassmember::kStatic);
    // Starts at byte 0 like member a, but at bit 3 inside it, so the two do not begin at the same
    // place.
    const _TYPE_INDEX shifted = u.member(5, "f", u.bitstring(6, 3, 3, 0), 0);
    const TypeItem anon(u.classType(10, nullptr, 8, u.typeList(11, {a, b4}), true, 2));
    EXPECT_STREQ("struct", anon.demangledTypeName());
    EXPECT_STREQ("struct", anon.shortTypeName());
    const TypeItem foo(u.classType(12, "Foo", 8, u.typeList(13, {a, b4}), false, 2));
    EXPECT_STREQ("class Foo", foo.demangledTypeName());
    EXPECT_STREQ("Foo", foo.shortTypeName());
    EXPECT_EQ(t_namedType, foo.kind());
    EXPECT_EQ(8u, foo.typeSize());
    EXPECT_STREQ("union U", TypeItem(u.classType(14, "U", 4, u.typeList(15, {a, b0}), true, 2)).demangledTypeName());
    // One member at offset 0 proves nothing, so a lone member keeps the spelling "struct".
    EXPECT_STREQ("struct One", TypeItem(u.classType(16, "One", 4, u.typeList(17, {a}), true, 1)).demangledTypeName());
    // A static member does not count; a shifted bit field is not a union.
    EXPECT_STREQ("struct S", TypeItem(u.classType(18, "S", 4, u.typeList(19, {a, s0}), true, 2)).demangledTypeName());
    EXPECT_STREQ("struct B",
                 TypeItem(u.classType(20, "B", 4, u.typeList(21, {a, shifted}), true, 2)).demangledTypeName());
    EXPECT_TRUE(foo.isClassOrStruct());
    EXPECT_FALSE(foo.isEmptyClassOrStruct());
    EXPECT_TRUE(TypeItem(u.classType(22, "E", 1, u.typeList(23, {}), true, 0)).isEmptyClassOrStruct());
    // A plain number counts as empty too, so this answer tells something about a class only
    // together with isClassOrStruct().
    EXPECT_TRUE(TypeItem(130u).isEmptyClassOrStruct());
    EXPECT_FALSE(TypeItem(130u).isClassOrStruct());
}

// TE_STRUCTURE keeps its members in two parallel lists, names with offsets in one and types in the
// other. The union rule applies here as well, with the offsets read from the name list.
TEST_F(TypesTest, OtherLanguagesStructureRecords) {
    R u(1);
    TN_NAMELIST n2{"b", {0, 0}, nullptr}, n1{"a", {0, 0}, &n2};
    TYPE_ENTRY names(TE_LIST);
    names.list.kind = TNlist::kNameList;
    names.list.first.names = &n1;
    TYPE_ENTRY s(TE_STRUCTURE);
    s.structure.name = "V";
    s.structure.size = 4;
    s.structure.n = 2;
    s.structure.nameList = u.add(1, names);
    s.structure.typeList = u.typeList(2, {R::pre(130), R::pre(137)});
    const TypeItem v(u.add(3, s));
    EXPECT_STREQ("union V", v.demangledTypeName());
    EXPECT_EQ(4u, v.typeSize());
    EXPECT_FALSE(v.isEmptyClassOrStruct());
    // The registered list points at these local cells, so this change is seen through record 1
    // without registering it again. The offsets are now 0 and 4, and the same lists describe a
    // struct.
    n2.offset.low = 4;
    // The lambda returns a std::string because the spelling is read from a temporary item, which
    // is gone before the comparison runs.
    EXPECT_STREQ("struct W", [&] {
        s.structure.name = "W";
        return std::string(TypeItem(u.add(4, s)).demangledTypeName());
    }().c_str());
}

// A class definition is passed like a typedef: the index ends at the body, and the body's kStruct
// flag chooses between "struct" and "class".
TEST_F(TypesTest, ClassDefinitionNamesTheClass) {
    R u(1);
    const _TYPE_INDEX body = u.classType(1, "Node", 8, u.typeList(2, {u.member(3, "v", R::pre(130), 0)}), true, 1);
    const TypeItem t(u.classdef(4, "Node", body));
    EXPECT_STREQ("struct Node", t.demangledTypeName());
    EXPECT_TRUE(t.flags().isNamed);
    EXPECT_TRUE(t.index() == body);
    const TypeItem cls(u.classdef(5, "K", u.classType(6, "K", 4, u.typeList(7, {}), false, 0)));
    EXPECT_STREQ("class K", cls.demangledTypeName());
}

// Each walk over a cyclic record must stop by itself. The spelling of the pointer to itself is cut
// to 209 characters, 9 for "<Unknown>" and 200 stars, so the test demands at least 200 levels
// without fixing the exact limit.
TEST_F(TypesTest, LoopingTypedefChainEndsUnresolved) {
    R u(1);
    // at(2) only forms an index, so a record can refer to one that is registered later; the cycle
    // is built this way.
    u.userdef(1, "a", u.at(2));
    u.userdef(2, "b", u.at(3));
    u.userdef(3, "c", u.at(1));
    const TypeItem t(u.at(1));
    EXPECT_EQ(nullptr, t.typeEntry());
    EXPECT_EQ(t_namedType, t.kind());
    const TypeItem self(u.classdef(4, "S", u.at(4)));
    EXPECT_EQ(nullptr, self.typeEntry());
    EXPECT_EQ(0u, self.typeSize());
    // Bounds the record requests of both loops together, so a walk that ends only after many
    // rounds fails here.
    EXPECT_LE(scripted::script().calls[1], 8u);
    // Records that contain themselves: a pointer to itself, a class that is
    // its own base, an enum over itself.
    EXPECT_STREQ(std::string(200, '*').insert(0, "<Unknown>").c_str(),
                 std::string(TypeItem(u.pointer(5, u.at(5))).demangledTypeName()).substr(0, 209).c_str());
    TYPE_ENTRY base(TE_BASECLASS);
    // Record 7 is registered on the next line with a list holding this base, which closes the
    // cycle.
    base.baseclass.type = u.at(7);
    u.classType(7, "C", 1, u.typeList(8, {u.add(6, base)}), false, 1);
    EXPECT_TRUE(TypeItem(u.at(7)).isEmptyClassOrStruct());
    TYPE_ENTRY en(TE_ENUM);
    en.enumType.type = u.at(9);
    EXPECT_EQ(0u, TypeItem(u.add(9, en)).typeSize());
}

TEST_F(TypesTest, UnresolvedIndexIsClassifiedByItsNumber) {
    R u(1);
    // Not registered: the engine answers code 4 and the wrapper's substitute
    // (a nameless typedef over void) is passed.
    const TypeItem t(u.at(99));
    EXPECT_STREQ("void", t.demangledTypeName());
    EXPECT_EQ(0u, t.typeSize());
}

// Covers what an item carries along when copied and what it must drop when its index changes:
// flags, function information and the name.
TEST_F(TypesTest, CopyAndAssignment) {
    R u(1);
    const _TYPE_INDEX f = u.function(1, R::pre(130));
    const _TYPE_INDEX g = u.function(2, R::pre(137));
    const TypeItem fn(f);
    fn.setTypeFlags();
    // setTypeFlags() is not called on the copy, so the flags below can only have come from fn.
    const TypeItem copy(fn);
    EXPECT_TRUE(copy.flags().isFunction);
    EXPECT_TRUE(copy.flags().flagsSet);
    EXPECT_EQ(t_function, copy.kind());

    TypeItem item(f);
    FunctionInfoBlock* block = item.functionInfoBlock();
    ASSERT_NE(nullptr, block);
    // The block is built once and kept by the item; asking again gives the same pointer.
    EXPECT_EQ(block, item.functionInfoBlock());
    EXPECT_STREQ("int", block->returnType->demangledTypeName());
    EXPECT_EQ(0u, block->parameterCount);
    // The block is fetched again after this, since a kept one would still answer "int" where g
    // returns double.
    item = EvaluatorTypeIndex(g);  // the old block described f
    ASSERT_NE(nullptr, item.functionInfoBlock());
    EXPECT_STREQ("double", item.functionInfoBlock()->returnType->demangledTypeName());
    item = TypeItem(f);
    EXPECT_STREQ("int", item.functionInfoBlock()->returnType->demangledTypeName());
    EXPECT_EQ(nullptr, TypeItem(130u).functionInfoBlock());

    // Assignment of an item of the same index: each side takes what it lacks.
    const TypeItem named(u.pointer(3, R::pre(130)));
    // Called only for its effect: it makes the name known in the source item, which the assignment
    // then passes on.
    named.demangledTypeName();
    TypeItem other(u.at(3));
    other = named;
    EXPECT_TRUE(other.flags().nameKnown);
    EXPECT_STREQ("int*", other.demangledTypeName());
    TypeItem reset(u.at(3));
    reset.demangledTypeName();
    // A different index must discard the kept name, or the item would go on answering "int*".
    reset = EvaluatorTypeIndex(130u);
    EXPECT_STREQ("int", reset.demangledTypeName());
}

// The marker has all bits set, which differs both from a real table and from the null table of
// predefined numbers. Items carrying it must be recognized before any lookup, hence the expected
// count of 0 requests.
TEST_F(TypesTest, CreatedMarkerIsNeverATablePointerAndNeverAsked) {
    const EvaluatorTypeIndex created(EvaluatorTypeIndex::createdTable(), 5);
    EXPECT_TRUE(created.isCreated());
    EXPECT_EQ(~std::uintptr_t(0), reinterpret_cast<std::uintptr_t>(created.table));
    const TypeItem t(created);
    EXPECT_EQ(nullptr, t.typeEntry());
    EXPECT_EQ(0u, scripted::script().calls[1]);
}

TEST_F(TypesTest, KindTracesItsAnswer) {
    // The answer is dropped because only the trace matters: it shows the kind's enumerator, the
    // spelling and the number.
    TypeItem(130u).kind();
    EXPECT_NE(std::string::npos, scripted::joined().find("Returns t_signedLongInt for type \"int\" = [130]"))
        << scripted::joined();
}

}  // namespace
