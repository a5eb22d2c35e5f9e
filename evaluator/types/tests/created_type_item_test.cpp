// Created types: copies found again by index and name, pointers by width,
// references, arrays and their elements, typedefs, the dereference lookups,
// the embedded records seen through the type-entry wrapper, numbers that
// keep growing over a handle reset.
#include <gtest/gtest.h>

#include <string>

#include "evaluator/interface/internal_representation.h"
#include "evaluator/types/created_type_item.h"
#include "evaluator/types/tests/types_fixture.h"

namespace {

using R = TypeRecords;

// struct S { int a; } of one unit.
_TYPE_INDEX structS(R& u) {
    // Each caller's unit gets the same numbers (record 10, field list 11, member 12), so
    // structures built for two units differ in their table but not in name, size or members.
    // Changing one number here changes it for both sides of such a comparison.
    return u.classType(10, "S", 4, u.typeList(11, {u.member(12, "a", R::pre(130), 0)}), true, 1);
}

// The lookup must match a structure by its declaration, not by its index alone: S of unit 1 and S
// of unit 2 have different indexes, yet both have to lead to one pointer item.
TEST_F(TypesTest, PointerToAClassIsFoundAgainAcrossUnits) {
    R a(1), b(2);
    const TypeItem s1(structS(a)), s2(structS(b));
    const TypeItem* p = CreatedPointerTypeItem::findPointerType(s1);
    EXPECT_STREQ("struct S*", p->demangledTypeName());
    EXPECT_TRUE(p->index().isCreated());
    EXPECT_EQ(4u, p->typeSize());
    const unsigned made = createdCount();
    EXPECT_EQ(p, CreatedPointerTypeItem::findPointerType(s1));
    EXPECT_EQ(p, CreatedPointerTypeItem::findPointerType(s2));  // the same structure declared again
    // An unchanged count shows that the two repeated lookups added no item to the list, which
    // equal return values alone would not prove.
    EXPECT_EQ(made, createdCount());
    EXPECT_EQ(TNpointer::k32Bit, p->typeEntry()->pointer.flags);
    // A created pointer can itself be the pointee, and the result is a second item whose spelling
    // gains one more star.
    const TypeItem* pp = CreatedPointerTypeItem::findPointerType(*p);
    EXPECT_STREQ("struct S**", pp->demangledTypeName());
    EXPECT_NE(pp, p);
    // An empty pointee is refused with an exception rather than answered with null, so callers
    // need no null check for this case.
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([] { CreatedPointerTypeItem::findPointerType(TypeItem()); }));
}

// Two outcomes are possible. A 32-bit pointer to a plain predefined type has a predefined number
// of its own and needs no record; a 64-bit pointer, or a pointer to a pointer, gets a created
// index with an embedded record.
TEST_F(TypesTest, PointerToAPredefinedTypeByWidth) {
    const struct {
        bool wide;
        unsigned pointee;
        const char* spelling;
        unsigned size;
        bool numbered;  // a created index with a record, else the predefined pointer number
    } cases[] = {
        {false, 130, "int*", 4, false},          {false, 151, "void*", 4, false},
        {false, 137, "double*", 4, false},       {true, 130, "int*", 8, true},
        {true, 151, "void*", 8, true},           {true, 0xA2, "int**", 8, true},
        {false, 0xA2, "int**", 4, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.spelling + std::string(c.wide ? " 64" : " 32"));
        // A handle has one width from its validation on.
        delete state_._createdTypes;
        // Must be cleared after the delete, or the next lookup would walk a destroyed list.
        // Starting empty also keeps the rows apart: the last two both ask for int**, first at 8
        // bytes and then at 4.
        state_._createdTypes = nullptr;
        state_._addr32 = c.wide ? 0 : 1;
        const TypeItem* p = CreatedPointerTypeItem::findPointerType(TypeItem(c.pointee));
        EXPECT_STREQ(c.spelling, p->demangledTypeName());
        EXPECT_EQ(c.size, p->typeSize());
        EXPECT_EQ(t_pointer, p->kind());
        EXPECT_EQ(c.numbered, p->index().isCreated());
        // The record is examined just for created indexes; ASSERT stops the test before a null
        // record would be read below.
        if (c.numbered) {
            ASSERT_NE(nullptr, p->typeEntry());
            EXPECT_EQ(c.wide ? TNpointer::k64Bit : TNpointer::k32Bit, p->typeEntry()->pointer.flags);
            EXPECT_TRUE(EvaluatorTypeIndex(p->typeEntry()->pointer.type) == c.pointee);
        } else {
            // For int in a 32-bit handle the expected index is 130 + TE_Primitive::kPointer,
            // derived from the pointee's number without any record.
            EXPECT_TRUE(p->index() == c.pointee + TE_Primitive::kPointer);
        }
        // Holds for both outcomes: even a pointer with a predefined number is kept as one item and
        // returned again.
        EXPECT_EQ(p, CreatedPointerTypeItem::findPointerType(TypeItem(c.pointee)));
    }
    EXPECT_EQ(0u, scripted::script().calls[1]);  // the engine is never asked for a created index
}

// An item built from nothing but a created index has to find its way back to the item that holds
// the record. Width 64 is set first because a 32-bit int* would have a predefined number and no
// record to find.
TEST_F(TypesTest, FreshItemOverACreatedIndexSeesTheEmbeddedRecord) {
    width64();
    const TypeItem* p = CreatedPointerTypeItem::findPointerType(TypeItem(130u));
    const TypeItem fresh(p->index());
    // Comparing addresses shows that the fresh item reads the very record embedded in p, not a
    // duplicate of it.
    ASSERT_EQ(p->typeEntry(), fresh.typeEntry());
    EXPECT_EQ(8u, fresh.typeSize());
    EXPECT_STREQ("int*", fresh.demangledTypeName());
    EXPECT_STREQ("int", fresh.dereference().demangledTypeName());
    EXPECT_NE(std::string::npos, scripted::joined().find("SVC::ExprGetTypeEntry found typenode for type ffffffff"))
        << scripted::joined();
    // An index of the marker that no item holds gets the substitute.
    const TypeItem gone(EvaluatorTypeIndex(EvaluatorTypeIndex::createdTable(), CreatedTypeItem::nextIndex() + 7));
    EXPECT_EQ(nullptr, gone.typeEntry());
    // Still zero after the failed lookup too: an unknown created index is not passed on to the
    // engine.
    EXPECT_EQ(0u, scripted::script().calls[1]);
}

TEST_F(TypesTest, ArraysByElementAndCount) {
    const TypeItem* a3 = CreatedArrayTypeItem::findArrayType(TypeItem(130u), 3);
    EXPECT_STREQ("int[3]", a3->demangledTypeName());
    // The record holds the total byte count, not the element count: 3 elements of 4 bytes give 12.
    EXPECT_EQ(12u, a3->typeEntry()->array.bytes);
    EXPECT_EQ(12u, a3->typeSize());
    EXPECT_EQ(t_array, a3->kind());
    EXPECT_EQ(a3, CreatedArrayTypeItem::findArrayType(TypeItem(130u), 3));
    const TypeItem* a4 = CreatedArrayTypeItem::findArrayType(TypeItem(130u), 4);
    // The count is part of what identifies an array, so the same element type with 3 and with 4
    // elements makes two items.
    EXPECT_NE(a3, a4);
    EXPECT_STREQ("int[4]", a4->demangledTypeName());
    // Three int[4] is int[3][4], 48 bytes; its element is int[4] again.
    const TypeItem* a34 = CreatedArrayTypeItem::findArrayType(*a4, 3);
    // The new count goes in front of the element's own dimensions; appending it would spell
    // int[4][3], a different type.
    EXPECT_STREQ("int[3][4]", a34->demangledTypeName());
    EXPECT_EQ(48u, a34->typeSize());
    const TypeItem* element = CreatedDereferenceTypeItem::findArrayElement(*a34);
    // Taking the element removes just the outer dimension: 48 bytes over 3 elements leaves 16, the
    // size of int[4].
    EXPECT_EQ(16u, element->typeSize());
    EXPECT_STREQ("int[4]", element->demangledTypeName());
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([] { CreatedArrayTypeItem::findArrayType(TypeItem(), 2); }));
    EXPECT_NE(std::string::npos, scripted::joined().find("Find array int[3ll]")) << scripted::joined();
}

// An element keeps its own number and size in either width.
TEST_F(TypesTest, ArrayElementsKeepTheirOwnType) {
    // Several numbers share a size (130, 134 and 146 have 4 bytes, 145 and 129 have 2), so a
    // mix-up between them would pass a size check. That is why the index is compared as well.
    const struct {
        unsigned number;
        unsigned size;
    } elements[] = {{130, 4}, {134, 4}, {146, 4}, {145, 2}, {129, 2}, {155, 8}, {138, 16}};
    for (const bool wide : {false, true}) {
        // Unlike in the pointer test, the list is not emptied when the width changes, since
        // neither the numbers nor the sizes expected here depend on it.
        state_._addr32 = wide ? 0 : 1;
        for (const auto& e : elements) {
            SCOPED_TRACE(std::to_string(e.number) + (wide ? " 64" : " 32"));
            const TypeItem* array = CreatedArrayTypeItem::findArrayType(TypeItem(e.number), 5);
            // For number 138 this is 5 * 16 = 80 bytes.
            EXPECT_EQ(5 * e.size, array->typeSize());
            const TypeItem* element = CreatedDereferenceTypeItem::findArrayElement(*array);
            EXPECT_TRUE(element->index() == e.number);
            EXPECT_EQ(e.size, element->typeSize());
            EXPECT_EQ(element, CreatedDereferenceTypeItem::findArrayElement(*array));
        }
    }
    // A type that is not an array has no element, and asking for one raises the exception.
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([] { CreatedDereferenceTypeItem::findArrayElement(TypeItem(130u)); }));
}

TEST_F(TypesTest, ReferencesMeetTheReadersReferences) {
    R u(1);
    TYPE_ENTRY ref(TE_REFERENCE);
    ref.reference.type = R::pre(130);
    ref.reference.flags = TNreference::k32BitUnit;
    const TypeItem reader32(u.add(1, ref));
    ref.reference.flags = TNreference::k64BitUnit;
    const TypeItem reader64(u.add(2, ref));

    const TypeItem* r = CreatedReferenceTypeItem::findReferenceType(TypeItem(130u));
    EXPECT_STREQ("int&", r->demangledTypeName());
    EXPECT_EQ(4u, r->typeSize());
    // Equality looks past the index: one side has an item made by the evaluator, the other a
    // record of unit 1, and they match by referent and width.
    EXPECT_TRUE(*r == reader32);
    // Both refer to int and differ just in the width flag, which is enough to make them unequal.
    EXPECT_TRUE(*r != reader64);
    EXPECT_EQ(r, CreatedReferenceTypeItem::findReferenceType(TypeItem(130u)));
    EXPECT_STREQ("int", CreatedDereferenceTypeItem::findReferencedType(*r)->demangledTypeName());

    width64();
    // The referent changes to 137 here, so the 32-bit int& made above cannot answer this lookup.
    const TypeItem* r64 = CreatedReferenceTypeItem::findReferenceType(TypeItem(137u));
    EXPECT_EQ(8u, r64->typeSize());
    ref.reference.type = R::pre(137);
    // The record still carries the 64-bit flag set for reader64; just its referent was replaced.
    EXPECT_TRUE(*r64 == TypeItem(u.add(3, ref)));

    // The empty referent is traced, then refused.
    scripted::script().lines.clear();
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([] { CreatedReferenceTypeItem::findReferenceType(TypeItem()); }));
    EXPECT_NE(std::string::npos, scripted::joined().find("Find reference to")) << scripted::joined();
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([] { CreatedDereferenceTypeItem::findReferencedType(TypeItem(130u)); }));
}

TEST_F(TypesTest, CopiesAndTypedefsAreFoundByIndexAndName) {
    R u(1);
    // A chain of two typedefs: record 1, myint, names record 2, int, which names the predefined
    // type 130.
    const TypeItem myint(u.userdef(1, "myint", u.userdef(2, "int", R::pre(130))));
    const CreatedTypeItem* plain = CreatedTypeItem::findOrCreateType(TypeItem(130u));
    EXPECT_EQ(plain, CreatedTypeItem::findOrCreateType(TypeItem(130u)));
    EXPECT_FALSE(plain->flags().isNamed);

    const TypeItem* td = CreatedTypedefTypeItem::findTypedef(TypeItem(130u), "myint");
    EXPECT_STREQ("myint", td->demangledTypeName());
    EXPECT_TRUE(td->flags().isNamed);
    // Index 130 now has two items, one without a name and one named myint, so the index alone does
    // not identify a created type.
    EXPECT_NE(static_cast<const TypeItem*>(plain), td);
    // Sizing sets the flags; the item stays named and is found again.
    EXPECT_EQ(4u, td->typeSize());
    EXPECT_TRUE(td->flags().isNamed);
    EXPECT_EQ(td, CreatedTypedefTypeItem::findTypedef(TypeItem(130u), "myint"));
    EXPECT_EQ(td, CreatedTypeItem::findType(TypeItem(130u), "myint"));
    // A null name asks for the unnamed copy, so it must not match the myint item that has the same
    // index.
    EXPECT_EQ(plain, CreatedTypeItem::findType(TypeItem(130u), nullptr));
    EXPECT_EQ(nullptr, CreatedTypeItem::findType(TypeItem(130u), "int"));  // the unnamed copy has no name to match

    // A typedef of the debug information: its copy by name, with ignoreName 0.
    const CreatedTypeItem* named = CreatedTypeItem::findOrCreateType(myint, 0);
    EXPECT_STREQ("myint", named->demangledTypeName());
    // A separate TypeItem over the same record finds the existing copy, so the match does not rest
    // on the identity of the item passed in.
    EXPECT_EQ(named, CreatedTypeItem::findOrCreateType(TypeItem(u.at(1)), 0));
    EXPECT_EQ(t_namedType, named->kind());
    EXPECT_STREQ("int", named->reduce()->demangledTypeName());

    // A typedef needs a name to be found by, so null and the empty string are both refused.
    for (const char* bad : {static_cast<const char*>(nullptr), ""})
        EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { CreatedTypedefTypeItem::findTypedef(TypeItem(130u), bad); }));
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([] { CreatedTypedefTypeItem::findTypedef(TypeItem(), "t"); }));
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([] { CreatedTypeItem::findOrCreateType(TypeItem()); }));
}

// A typedef item answers the same kind before and after its flags are set.
TEST_F(TypesTest, TypedefKeepsItsNamedKindAfterSizing) {
    R u(1);
    const TypeItem t(u.userdef(1, "counter", u.userdef(2, "long int", R::pre(130))));
    EXPECT_EQ(t_namedType, t.kind());
    // Asking for the size is what sets the flags, so the kind is read once before this call and
    // once after it.
    EXPECT_EQ(4u, t.typeSize());
    EXPECT_EQ(t_namedType, t.kind());
    TypeItem assigned;
    // The assignment comes after sizing, so the flags already set have to carry over without
    // turning the typedef into its underlying kind.
    assigned = t;
    EXPECT_EQ(t_namedType, assigned.kind());
}

TEST_F(TypesTest, DereferencedTypes) {
    R u(1);
    const TypeItem s(structS(u));
    const TypeItem* p = CreatedPointerTypeItem::findPointerType(s);
    const TypeItem* target = CreatedDereferenceTypeItem::findDereferencedType(*p);
    EXPECT_STREQ("struct S", target->demangledTypeName());
    EXPECT_EQ(4u, target->typeSize());
    EXPECT_EQ(target, CreatedDereferenceTypeItem::findDereferencedType(*p));
    // A predefined pointer number can be dereferenced as well, although no pointer record was
    // built for it here.
    EXPECT_STREQ("int", CreatedDereferenceTypeItem::findDereferencedType(TypeItem(0xA2u))->demangledTypeName());
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([] { CreatedDereferenceTypeItem::findDereferencedType(TypeItem(130u)); }));
}

TEST_F(TypesTest, NumbersGrowOverAHandleReset) {
    HandleState::makeCurrent(nullptr);
    InternalRepresentation handle(0, nullptr);
    // At 64 bits a pointer to int takes a created number. At 32 bits its index would be the
    // predefined one, and the numbers compared below would say nothing about the counter.
    handle._state._addr32 = 0;
    handle.makeCurrent(nullptr);
    const unsigned first = CreatedPointerTypeItem::findPointerType(TypeItem(130u))->index().code;
    CreatedArrayTypeItem::findArrayType(TypeItem(130u), 2);
    handle.reset();
    EXPECT_EQ(nullptr, handle._state._createdTypes);
    handle.makeCurrent(nullptr);
    const unsigned after = CreatedPointerTypeItem::findPointerType(TypeItem(130u))->index().code;
    // If the first pointer has number n, the array takes n + 1 and the pointer made after the
    // reset n + 2. Because counting goes on, an index kept from before the reset cannot come to
    // mean a newer item.
    EXPECT_EQ(first + 2, after);
    // The local handle ends with this test, so the fixture's own state has to be current again
    // before that.
    HandleState::makeCurrent(&state_);
}

// A long list is destroyed without deep recursion.
TEST_F(TypesTest, LongListIsDestroyed) {
    // Constructing an item directly puts it on the current list without a search, and the list
    // owns it, so nothing is deleted here. Indexes run from 1 to 300000, all different.
    for (unsigned i = 0; i < 300000; ++i) new CreatedTypeItem(TypeItem(EvaluatorTypeIndex(R::table(1), i + 1)));
    EXPECT_EQ(300000u, createdCount());
}

}  // namespace
