/*
 * Checks the factory that turns a node type number or a filled TYPE_ENTRY into a debug type
 * object, and the field order of the records behind it. The factory tests make one unit in a
 * TypesModule and create objects straight from the factory, without adding them to the unit's type
 * table. A refused number or a wrong kind of entry shows up as a trace line and not as an
 * exception, so the tests that look for one set a TraceMark first and search the text that arrived
 * after it.
 */
#include "symbols/irdr_type_entry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <typeinfo>

#include "symbols/tests/type_table_fixtures.h"

using namespace type_fixtures;

namespace {

// The node types that have a class.
const std::set<unsigned> kWithClass = {0,  1,  2,  4,  5,  6,  7,  8,  9,  11, 12, 16, 18, 19, 21, 22, 24, 25, 26,
                                       27, 28, 29, 30, 31, 33, 35, 36, 37, 40, 41, 42, 44, 45, 46, 47, 48, 49};

// Compares the whole record, including bytes that the entry's own kind does not use. It therefore
// holds only if the constructor clears everything and a copy takes everything.
bool sameBytes(const TYPE_ENTRY& a, const TYPE_ENTRY& b) { return std::memcmp(&a, &b, sizeof(TYPE_ENTRY)) == 0; }

}  // namespace

TEST(TypeEntryFactory, MakesTheClassOfEveryNodeTypeAndRefusesTheOthers) {
    TypesModule m;
    TypesUnitReader& unit = m.unit("types.c");
    // The range runs past 49, the highest number with a class, so both the gaps (3, 10) and
    // numbers beyond the end are tried.
    for (unsigned code = 0; code < 60; ++code) {
        const bool expected = kWithClass.count(code) != 0;
        EXPECT_EQ(expected, IRDR_TypeEntry::hasClass(code)) << code;
        // The mark stands before both factory calls, which is why a refused number must give
        // exactly two lines.
        testing_support::TraceMark mark(trace());
        RDR_Debug_Type* made = IRDR_TypeEntry::createDebugType(code, unit);
        TYPE_ENTRY given(code);
        // Makes the entry differ from a freshly cleared one, so a factory that ignored its
        // argument and built from the number alone would be caught.
        given.pointer.name = "given";
        RDR_Debug_Type* copied = IRDR_TypeEntry::createDebugType(given, unit);
        const std::string traced = mark.since();
        if (!expected) {
            EXPECT_EQ(nullptr, made) << code;
            EXPECT_EQ(nullptr, copied) << code;
            EXPECT_EQ(2, countOf(traced, "Bad type entry")) << code;
            // Both pointers are null here, and the checks below would dereference them.
            continue;
        }
        ASSERT_NE(nullptr, made) << code;
        ASSERT_NE(nullptr, copied) << code;
        EXPECT_EQ(std::string::npos, traced.find("Bad type entry")) << code;
        // The class constructors trace a check on a.NodeType when the entry is of another kind;
        // its absence shows that the factory paired number and class correctly.
        EXPECT_EQ(std::string::npos, traced.find("a.NodeType")) << code;
        EXPECT_EQ(code, static_cast<IRDR_TypeEntry*>(made)->type());
        EXPECT_TRUE(sameBytes(TYPE_ENTRY(code), *made->type_entry())) << "zero-filled but the node type: " << code;
        EXPECT_TRUE(sameBytes(given, *copied->type_entry())) << code;
        // typeid of the dereferenced pointers gives the dynamic class, so the two overloads must
        // agree on it.
        EXPECT_EQ(typeid(*made), typeid(*copied)) << code;
    }
    // Two classes by name.
    RDR_Debug_Type* file = IRDR_TypeEntry::createDebugType(TE_FILE, unit);
    EXPECT_NE(nullptr, dynamic_cast<IRDR_Type_File*>(file));
    EXPECT_EQ(12u, file->type_entry()->NodeType) << "a TE_FILE entry is the single word 12";
    EXPECT_NE(nullptr, dynamic_cast<IRDR_Type_Pointer*>(IRDR_TypeEntry::createDebugType(TE_POINTER, unit)));
    EXPECT_NE(nullptr, dynamic_cast<IRDR_Type_LookupBySymbol*>(IRDR_TypeEntry::createDebugType(49, unit)));
}

TEST(TypeEntryFactory, ACopyIsIndependentOfItsEntry) {
    TypesModule m;
    TypesUnitReader& unit = m.unit("types.c");
    TYPE_ENTRY entry(TE_CLASS);
    entry.classType.flags = TNclass::kStruct;
    entry.classType.bytes = 24;
    entry.classType.items = 3;
    entry.classType.itemList = _TYPE_INDEX(&unit.table, 7);
    entry.classType.mangledName = "3Foo";
    entry.classType.name = "Foo";
    RDR_Debug_Type* copy = IRDR_TypeEntry::createDebugType(entry, unit);
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(&entry, copy->type_entry());
    EXPECT_TRUE(sameBytes(entry, *copy->type_entry()));
    // entryOf casts the const away to write into the object's own record. If the object shared
    // storage with entry, the 24 and 7 expected below would read 99 and 8.
    TypesUnitReader::entryOf(copy).classType.bytes = 99;
    TypesUnitReader::entryOf(copy).classType.itemList.code = 8;
    EXPECT_EQ(24u, entry.classType.bytes);
    EXPECT_EQ(7u, entry.classType.itemList.code);
    EXPECT_EQ(99u, copy->type_entry()->classType.bytes);
}

TEST(TypeEntryFactory, AClassBuiltFromAnotherKindTracesItsCheck) {
    TypesModule m;
    TypesUnitReader& unit = m.unit("types.c");
    testing_support::TraceMark mark(trace());
    IRDR_Type_Pointer* p = new (unit) IRDR_Type_Pointer(TYPE_ENTRY(TE_CLASS));
    EXPECT_EQ(1, countOf(mark.since(), "a.NodeType == 25"));
    IRDR_Type_Pointer* q = new (unit) IRDR_Type_Pointer(TYPE_ENTRY(TE_POINTER));
    // The mark has not moved, so the count still includes the line from p; staying at 1 means q
    // added none.
    EXPECT_EQ(1, countOf(mark.since(), "a.NodeType == 25")) << "an entry of its own kind passes";
    EXPECT_EQ(unsigned(TE_POINTER), q->type());
    delete p;  // runs the destructor; the memory stays with the module
    delete q;
}

TEST(TypeEntryRecords, HostLayoutKeepsTheFieldOrder) {
    // Pointer fields are pointer-sized and the order is that of the target.
    EXPECT_EQ(sizeof(void*), offsetof(_TYPE_INDEX, code));
    // Only the relative order is tested, since the absolute offsets change with the pointer size
    // of the host.
    EXPECT_LT(offsetof(TNclass, items), offsetof(TNclass, itemList));
    EXPECT_LT(offsetof(TNclass, itemList), offsetof(TNclass, mangledName));
    EXPECT_LT(offsetof(TNclass, mangledName), offsetof(TNclass, name));
    EXPECT_LT(offsetof(TNclass, name), offsetof(TNclass, somName));
    // offset and expression.bytes are alternatives that share the same place in the record.
    EXPECT_EQ(offsetof(TNbaseclass, offset), offsetof(TNbaseclass, expression.bytes));
    EXPECT_EQ(sizeof(void*), sizeof(static_cast<TNbaseclass*>(nullptr)->expression.bytes));
    EXPECT_LT(offsetof(TNbaseclass, expression.bytes), offsetof(TNbaseclass, expression.length));
    EXPECT_LT(offsetof(TNenum, maxNdx), offsetof(TNenum, minNdxHigh));
    EXPECT_LT(offsetof(TNenum, maxNdxHigh), offsetof(TNenum, word));
    EXPECT_LT(offsetof(_TN_INDEXLIST, next), offsetof(_TN_INDEXLIST, valueHigh));
    EXPECT_EQ(offsetof(TYPE_ENTRY, area), offsetof(TYPE_ENTRY, lookupBySymbol));
    EXPECT_GE(offsetof(TYPE_ENTRY, area), sizeof(unsigned int));
}
