/*
 * Tests a unit's type table: finding types by index and by name, completing empty classes,
 * resolving look-ups by symbol, computing sizes and stopping on chains that loop. Entries are
 * added through a TypesUnitReader or left in its buildable map, from which get_type can have them
 * made on demand. The order of calls matters, since get_type may build, complete or replace a
 * type, and counters in the readers show that this work happens once. Trace checks look only at
 * the text written since a TraceMark.
 */
#include "symbols/debug_type_table.h"

#include <gtest/gtest.h>

#include <string>

#include "symbols/tests/type_table_fixtures.h"

using namespace type_fixtures;

namespace {

// Fills the name field that belongs to the node type, as each kind of entry keeps its name in a
// different member. Node types not listed come back without a name.
TYPE_ENTRY named(unsigned int nodeType, const char* name) {
    TYPE_ENTRY e(nodeType);
    switch (nodeType) {
        case TE_STRUCTURE: e.structure.name = name; break;
        case TE_ENUM: e.enumType.name = name; break;
        case TE_USERDEF: e.userdef.name = name; break;
        // Both names get the same text, so a class is found whichever of the two serves as its
        // key.
        case TE_CLASS: e.classType.mangledName = name; e.classType.name = name; break;
        case TE_POINTER: e.pointer.name = name; break;
        default: break;
    }
    return e;
}

// An unnamed userdef that merely refers on to another type. The tests for sizes and loops string
// these together into chains.
TYPE_ENTRY userdefOf(const _TYPE_INDEX& type) {
    TYPE_ENTRY e(TE_USERDEF);
    e.userdef.type = type;
    return e;
}

// The flags select where the symbol is searched for: the unit's symbols, the class types, the
// module's tags or its exported data.
TYPE_ENTRY lookupOf(const char* name, unsigned int flags) {
    TYPE_ENTRY e(TE_LOOKUP_BY_SYMBOL);
    e.lookupBySymbol.symName = name;
    e.lookupBySymbol.flags = flags;
    return e;
}

// A top-level static variable of the unit.
IRDR_Symbol_Static* addStatic(TypesUnitReader& unit, const char* name, const _TYPE_INDEX& type) {
    IRDR_Symbol_Static* s = unit.named<IRDR_Symbol_Static>(name);
    s->entry().body.staticVariable.type = type;
    // Resolution with kUnitSymbols goes through the unit's top-level symbols, so the variable has
    // to be entered there and not just created.
    unit.addTopLevel(*s);
    return s;
}

// This creates the tag without entering it anywhere. The caller puts it into the module reader's
// tags, where completion and kGlobalTags look-ups find it.
IRDR_Symbol_Tag* tagOf(TypesUnitReader& unit, const char* name, const _TYPE_INDEX& type) {
    IRDR_Symbol_Tag* t = unit.named<IRDR_Symbol_Tag>(name);
    t->entry().body.tag.type = type;
    return t;
}

}  // namespace

TEST(DebugTypeTable, TypesByIndexTheLastAddedWins) {
    TypesModule m;
    TypesUnitReader& u = m.unit("unit.c");
    Debug_Type_Table& t = u.table;
    EXPECT_EQ("unit.c", str(t.name()));
    EXPECT_EQ(&u, &t.objectModuleReader());
    EXPECT_EQ(&t, u.debug_type_table());

    // Nothing at an index: null from the look-up, the table's empty type from
    // get_type after the reader could build nothing.
    EXPECT_EQ(nullptr, t.lookup_type(4u));
    // get_type answers an empty index with an object whose type_entry is null, not with a null
    // pointer, so callers have to test the entry. The attempt to build the type counts as one
    // build.
    RDR_Debug_Type* none = t.get_type(4);
    ASSERT_NE(nullptr, none);
    EXPECT_EQ(nullptr, none->type_entry());
    EXPECT_EQ(1, u.builds);

    // Types at one index stack up: the enum hides the structure until remove_type takes the enum
    // away, and a second removal empties the index.
    RDR_Debug_Type* first = u.add(4, named(TE_STRUCTURE, "S"));
    RDR_Debug_Type* second = u.add(4, named(TE_ENUM, "E"));
    EXPECT_EQ(second, t.lookup_type(4u)) << "the type added last is found";
    EXPECT_EQ(second, t.get_type(4));
    EXPECT_EQ(4u, t.get_max_type_index());
    t.remove_type(4);
    EXPECT_EQ(first, t.get_type(4)) << "removing the newest uncovers the older";
    t.remove_type(4);
    EXPECT_EQ(nullptr, t.lookup_type(4u));
    t.remove_type(4);  // nothing left: no effect

    // get_type builds a missing type through the reader once.
    u.buildable[9] = named(TE_POINTER, "p");
    RDR_Debug_Type* built = t.get_type(9);
    ASSERT_NE(nullptr, built);
    EXPECT_EQ(unsigned(TE_POINTER), built->type_entry()->NodeType);
    EXPECT_EQ(built, t.get_type(9));
    // The count goes from 1 to 2 although lookup_type was asked about the emptied index 4 in
    // between. lookup_type does not make the reader build anything, and the second get_type(9)
    // finds the type in the table.
    EXPECT_EQ(2, u.builds);
    EXPECT_EQ(9u, t.get_max_type_index());

    _TYPE_INDEX handle;
    // Making a handle needs no type at that index. It still raises the greatest index to 20, and
    // the smaller index 3 afterwards does not lower it.
    t.build_type_index(20, handle);
    EXPECT_EQ(&t, handle.table);
    EXPECT_EQ(20u, handle.code);
    EXPECT_EQ(20u, t.get_max_type_index());
    t.build_type_index(3, handle);
    EXPECT_EQ(20u, t.get_max_type_index());

    EXPECT_STREQ("p", t.mangledTypeName(9));
    // Index 10 holds no type and index 11 a type without a name. Both answer null, so a caller
    // cannot tell the two apart from this result.
    EXPECT_EQ(nullptr, t.mangledTypeName(10));
    u.add(11, TYPE_ENTRY(TE_ARRAY));
    EXPECT_EQ(nullptr, t.mangledTypeName(11)) << "an empty name is none";
}

TEST(DebugTypeTable, TypesByName) {
    TypesModule m;
    TypesUnitReader& u = m.unit("unit.c");
    Debug_Type_Table& t = u.table;
    // An arbitrary starting value, which shows that a look-up that finds nothing leaves the
    // caller's index untouched.
    unsigned int index = 77;
    EXPECT_EQ(nullptr, t.lookup_type("S", index, 0)) << "an empty table";
    EXPECT_EQ(77u, index);

    RDR_Debug_Type* s1 = u.add(1, named(TE_STRUCTURE, "S"));
    RDR_Debug_Type* s2 = u.add(2, named(TE_STRUCTURE, "S"));
    RDR_Debug_Type* c = u.add(3, named(TE_CLASS, "C"));
    TYPE_ENTRY ud = named(TE_USERDEF, "plain");
    // With both names set, the mangled one becomes the key, and the plain one no longer finds the
    // type.
    ud.userdef.mangledName = "mangled";
    RDR_Debug_Type* u4 = u.add(4, ud);
    // This entry has no name. It is there so that looking up the empty string below could find
    // something, and must not.
    u.add(5, TYPE_ENTRY(TE_LIST));

    // The look-up that builds the name table answers the last one walked;
    // the table itself keeps the first added.
    EXPECT_EQ(s2, t.lookup_type("S", index, 0));
    EXPECT_EQ(2u, index);
    EXPECT_EQ(s1, t.lookup_type("S", index, 0));
    EXPECT_EQ(1u, index);
    EXPECT_EQ(c, t.lookup_type(ByteString("C", 1), index, 0));
    EXPECT_EQ(3u, index);
    EXPECT_EQ(u4, t.lookup_type("mangled", 0)) << "a userdef is known by its second name when set";
    EXPECT_EQ(nullptr, t.lookup_type("plain", 0));
    EXPECT_EQ(nullptr, t.lookup_type("", 0));
    EXPECT_EQ(nullptr, t.lookup_type(static_cast<const char*>(nullptr), 0));

    // Later adds go into the name table; removals take their key out.
    RDR_Debug_Type* e = u.add(6, named(TE_ENUM, "E"));
    EXPECT_EQ(e, t.lookup_type(ByteString("E", 1), 0));
    // Removing by index also has to take the key out of the name table, or the look-up by name
    // would still return the removed type.
    t.remove_type(6);
    EXPECT_EQ(nullptr, t.lookup_type("E", 0));
    EXPECT_EQ(c, t.lookup_type("C", 0));
}

TEST(DebugTypeTable, NameKeys) {
    TYPE_ENTRY a = named(TE_STRUCTURE, "abcd");
    TYPE_ENTRY b = named(TE_STRUCTURE, "abcde");
    Dummy_Debug_Type ta(&a), tb(&b), none(nullptr);
    // The hash packs four bytes of the name into a word with the first byte on top: "abcd" is 61
    // 62 63 64 in hex. For "abcde" the fifth byte starts a new word, 0x65000000, which is combined
    // with the first by exclusive or.
    EXPECT_EQ(0x61626364u, RDR_DebugTypeType(&ta).hashValue());
    EXPECT_EQ(0x61626364u ^ 0x65000000u, RDR_DebugTypeType(&tb).hashValue());
    TYPE_ENTRY list(TE_LIST);
    Dummy_Debug_Type tl(&list);
    EXPECT_EQ(unsigned(TE_LIST), RDR_DebugTypeType(&tl).hashValue())
        << "an empty name hashes as its node type";
    EXPECT_EQ(0u, RDR_DebugTypeType(&none).hashValue());
    EXPECT_STREQ("", RDR_DebugTypeType(&none).mangledTypeName());

    // Only the first 128 bytes count.
    const std::string longer(128, 'x');
    // Each name has 129 bytes, and they differ only in the last one. The hash therefore comes out
    // equal, while the comparison for equality still reads the whole name and keeps the keys
    // apart.
    const std::string one = longer + "1", two = longer + "2";
    TYPE_ENTRY l1 = named(TE_STRUCTURE, one.c_str()), l2 = named(TE_STRUCTURE, two.c_str());
    Dummy_Debug_Type t1(&l1), t2(&l2);
    EXPECT_EQ(RDR_DebugTypeType(&t1).hashValue(), RDR_DebugTypeType(&t2).hashValue());
    EXPECT_FALSE(RDR_DebugTypeType(&t1) == RDR_DebugTypeType(&t2));

    // Equal keys: the node type too, unless one is the probe.
    TYPE_ENTRY e = named(TE_ENUM, "abcd");
    // The probe stands for a name whose node type is not known, and carries it in compileopt.text.
    // It equals both the structure and the enum named "abcd" although those two differ, so
    // equality among keys is not transitive once a probe takes part.
    TYPE_ENTRY probe(RDR_DebugTypeType::kProbe);
    probe.compileopt.text = "abcd";
    Dummy_Debug_Type te(&e), tp(&probe);
    EXPECT_FALSE(RDR_DebugTypeType(&ta) == RDR_DebugTypeType(&te));
    EXPECT_TRUE(RDR_DebugTypeType(&tp) == RDR_DebugTypeType(&te));
    EXPECT_TRUE(RDR_DebugTypeType(&ta) == RDR_DebugTypeType(&tp));
    // Both names are "abcd", so the node type decides here. Between two structures the names
    // decide, and the shorter "abcd" sorts before "abcde".
    EXPECT_TRUE(RDR_DebugTypeType(&te) < RDR_DebugTypeType(&ta)) << "by node type first";
    EXPECT_TRUE(RDR_DebugTypeType(&ta) < RDR_DebugTypeType(&tb));
    EXPECT_TRUE(RDR_DebugTypeType(&tb) > RDR_DebugTypeType(&ta));
}

TEST(DebugTypeTable, EmptyClassIsCompletedOnceFromAnotherUnit) {
    TypesModule m;
    TypesUnitReader& a = m.unit("a.cpp");
    TypesUnitReader& b = m.unit("b.cpp");
    TYPE_ENTRY declared = named(TE_CLASS, "Foo");
    RDR_Debug_Type* empty = a.add(5, declared);
    TYPE_ENTRY full = named(TE_CLASS, "Foo");
    full.classType.bytes = 12;
    full.classType.items = 2;
    // The item list refers to index 10 of the other unit's table. Completion has to carry the
    // table along with the number, because 10 would mean something else in the table of "a.cpp".
    full.classType.itemList = _TYPE_INDEX(&b.table, 10);
    b.buildable[9] = full;  // made when the completion asks for it
    // The tag is the link between the units: it leads from the name "Foo" to index 9 of the second
    // table, where the class has yet to be built.
    m.reader->tags = tagOf(b, "Foo", _TYPE_INDEX(&b.table, 9));

    EXPECT_EQ(empty, a.table.lookup_type(5u)) << "a look-up takes the class as it is";
    EXPECT_EQ(0u, empty->type_entry()->classType.bytes);
    EXPECT_EQ(0, m.reader->tagRequests);

    // The class is completed in place and the same object is returned, so pointers obtained
    // earlier see the new contents. The path runs from get_type through one request for the
    // module's tags to the other table, which builds index 9, and then the size, item count and
    // item list are taken over.
    EXPECT_EQ(empty, a.table.get_type(5));
    EXPECT_EQ(1, m.reader->tagRequests);
    EXPECT_EQ(1, b.builds) << "the other table built its class";
    EXPECT_EQ(12u, empty->type_entry()->classType.bytes);
    EXPECT_EQ(2u, empty->type_entry()->classType.items);
    EXPECT_EQ(&b.table, empty->type_entry()->classType.itemList.table);
    EXPECT_NE(0u, empty->type_entry()->classType.flags & TNclass::kCompletionTried);
    EXPECT_EQ(12u, a.table.get_type_size(_TYPE_INDEX(&a.table, 5)));

    // A class that finds no definition is tried once too.
    RDR_Debug_Type* lonely = a.add(6, named(TE_CLASS, "Lonely"));
    EXPECT_EQ(lonely, a.table.get_type(6));
    EXPECT_EQ(lonely, a.table.get_type(6));
    EXPECT_EQ(empty, a.table.get_type(5));
    EXPECT_EQ(2, m.reader->tagRequests) << "one search for Lonely, none again for either class";
    EXPECT_EQ(0u, lonely->type_entry()->classType.bytes);
    EXPECT_NE(0u, lonely->type_entry()->classType.flags & TNclass::kCompletionTried);
}

TEST(DebugTypeTable, LookupBySymbolResolution) {
    TypesModule m;
    TypesUnitReader& a = m.unit("a.c");
    TypesUnitReader& b = m.unit("b.c");
    Debug_Type_Table& t = a.table;
    RDR_Debug_Type* node = a.add(3, named(TE_STRUCTURE, "node"));
    addStatic(a, "count", _TYPE_INDEX(nullptr, TE_Primitive::SBYTE4));
    // A second variable of a different primitive type, placed after the match, would show up in
    // the result if the search let later symbols overwrite it.
    addStatic(a, "other", _TYPE_INDEX(nullptr, 0x86));
    addStatic(a, "list", _TYPE_INDEX(&t, 3));

    // A name whose symbol has a primitive type: replaced by a userdef at the
    // same index, which later requests answer. The sibling after the
    // matching symbol does not undo the answer.
    RDR_Debug_Type* lookup = a.add(7, lookupOf("count", TNlookupBySymbol::kUnitSymbols));
    // A primitive type has a null table and so no type object that could be returned. The userdef
    // put in place of the look-up supplies one, carrying the symbol's name and the type code. As
    // the look-up at index 7 is hidden by it, later requests need no search.
    RDR_Debug_Type* userdef = t.get_type(7);
    ASSERT_NE(nullptr, userdef);
    EXPECT_NE(lookup, userdef);
    ASSERT_EQ(unsigned(TE_USERDEF), userdef->type_entry()->NodeType);
    EXPECT_EQ(nullptr, userdef->type_entry()->userdef.type.table);
    EXPECT_EQ(0x82u, userdef->type_entry()->userdef.type.code);
    EXPECT_STREQ("count", userdef->type_entry()->userdef.name);
    EXPECT_EQ(userdef, t.get_type(7));
    EXPECT_EQ(userdef, t.lookup_type(7u));
    EXPECT_EQ(4u, t.get_type_size(_TYPE_INDEX(&t, 7)));

    // A name whose symbol has a type of a table: that type.
    RDR_Debug_Type* viaList = a.add(8, lookupOf("list", TNlookupBySymbol::kUnitSymbols));
    EXPECT_EQ(node, t.get_type(8));
    EXPECT_EQ(unsigned(TE_LOOKUP_BY_SYMBOL), viaList->type_entry()->NodeType) << "kept, with its resolved type";
    EXPECT_EQ(&t, viaList->type_entry()->lookupBySymbol.resolved.table);
    EXPECT_EQ(3u, viaList->type_entry()->lookupBySymbol.resolved.code);

    // No symbol of that name: failed once, and not searched again.
    RDR_Debug_Type* missing = a.add(12, lookupOf("nothing", TNlookupBySymbol::kUnitSymbols));
    EXPECT_EQ(nullptr, t.lookup_type(12u));
    EXPECT_NE(0u, missing->type_entry()->lookupBySymbol.flags & TNlookupBySymbol::kFailed);
    // After the same failure lookup_type gives null while get_type gives the empty type, so their
    // callers need different tests.
    RDR_Debug_Type* dummy = t.get_type(12);
    EXPECT_EQ(nullptr, dummy->type_entry()) << "get_type of a failed look-up gives the empty type";

    // The class type of the module reader, asked under the module mutex.
    RDR_Debug_Type* other = b.add(4, named(TE_CLASS, "Widget"));
    m.reader->classTypes["Widget"] = _TYPE_INDEX(&b.table, 4);
    a.add(13, lookupOf("Widget", TNlookupBySymbol::kClassType));
    EXPECT_EQ(other, t.lookup_type(13u));
    EXPECT_EQ(1, m.reader->classTypeRequests);
    EXPECT_TRUE(m.reader->classTypeHeld);
    EXPECT_EQ(other, t.lookup_type(13u));
    EXPECT_EQ(1, m.reader->classTypeRequests) << "the resolved type is kept";

    // Flags 4 then 8: the module's tags, then its exported data symbols.
    m.reader->tags = tagOf(b, "gadget", _TYPE_INDEX(&b.table, 4));
    RDR_Debug_Type* viaTags =
        a.add(14, lookupOf("gadget", TNlookupBySymbol::kGlobalTags | TNlookupBySymbol::kExportedData));
    EXPECT_EQ(other, t.lookup_type(14u));
    EXPECT_EQ(TNlookupBySymbol::kGlobalTags | TNlookupBySymbol::kExportedData,
              viaTags->type_entry()->lookupBySymbol.flags)
        << "the entry's flags stay as they were";
}

TEST(DebugTypeTable, SizesIn32And64BitUnits) {
    for (int is64 = 0; is64 <= 1; ++is64) {
        TypesModule m;
        TypesUnitReader& a = m.unit("a.c");
        TypesUnitReader& b = m.unit("b.c");
        // Only this unit's width changes between the rounds. Types without a pointer primitive
        // have to keep the same size in both.
        a.is64 = is64;
        Debug_Type_Table& t = a.table;
        auto at = [&](unsigned int i) { return _TYPE_INDEX(&t, i); };
        TYPE_ENTRY e;
        e = TYPE_ENTRY(TE_AREA), e.area.size = 6, a.add(1, e);
        e = TYPE_ENTRY(TE_ARRAY), e.array.bytes = 40, a.add(2, e);
        e = TYPE_ENTRY(TE_CLASS), e.classType.bytes = 12, a.add(3, e);
        // 13 bits from bit 3 on end at bit 16, which makes 2 bytes.
        e = TYPE_ENTRY(TE_BITSTRING), e.bitstring.numBits.low = 13, e.bitstring.offset = 3, a.add(4, e);
        e = TYPE_ENTRY(TE_CLASSDEF), e.classdef.type = _TYPE_INDEX(nullptr, TE_Primitive::REAL64), a.add(5, e);
        // Refers to the array at index 2 and so takes its size, 40.
        e = TYPE_ENTRY(TE_SCALAR), e.scalar.type = at(2), a.add(6, e);
        e = TYPE_ENTRY(TE_ENUM), e.enumType.type = _TYPE_INDEX(nullptr, TE_Primitive::UBYTE2), a.add(7, e);
        // Two steps to follow: userdef 8 refers to enum 7, whose underlying type UBYTE2 gives 2
        // bytes.
        a.add(8, userdefOf(at(7)));
        // Entries for pointers and references carry their own width in flags, so the expected 8
        // and 4 hold in both rounds, unlike the primitive pointer codes in the table below.
        e = TYPE_ENTRY(TE_POINTER), e.pointer.flags = TNpointer::k64Bit, a.add(9, e);
        e = TYPE_ENTRY(TE_POINTER), e.pointer.flags = TNpointer::k32Bit, a.add(10, e);
        e = TYPE_ENTRY(TE_REFERENCE), e.reference.flags = TNreference::k32BitUnit, a.add(11, e);
        e = TYPE_ENTRY(TE_REFERENCE), e.reference.flags = TNreference::k64BitUnit, a.add(12, e);
        e = TYPE_ENTRY(TE_STRUCTURE), e.structure.size = 24, a.add(13, e);
        e = TYPE_ENTRY(TE_CHARSTRING), e.charstring.size = 5, a.add(14, e);
        e = TYPE_ENTRY(TE_STACK), e.stack.size = 7, a.add(15, e);
        e = TYPE_ENTRY(TE_GRAPHIC), e.graphic.size = 9, a.add(16, e);
        a.add(17, TYPE_ENTRY(TE_LIST));
        a.add(18, userdefOf(_TYPE_INDEX(nullptr, TE_Primitive::REAL80)));
        // Index 2 is used in both tables with different sizes, 40 in the first and 36 in the
        // second. Following the index while ignoring the handle's table would give 40 for type 19.
        e = TYPE_ENTRY(TE_STRUCTURE), e.structure.size = 36, b.add(2, e);
        a.add(19, userdefOf(_TYPE_INDEX(&b.table, 2)));
        e = TYPE_ENTRY(TE_AREA), e.area.size = 3;
        // This type is left with the unit and not added to the table. Its size is expected to be
        // found all the same, whereas index 31, known to neither, gives 0 and a trace message.
        a.missing[30] = new (a) IRDR_Type_Area(e);

        // The width expected for primitive codes that stand for pointers, which depends on the
        // unit.
        const unsigned pointer = is64 ? 8 : 4;
        const struct {
            _TYPE_INDEX type;
            // These are storage sizes: REAL80 takes 16 bytes and COMPLEX160 takes 32, not the 10
            // and 20 their bit counts would give.
            unsigned size;
            // A size of 0 has two meanings, and this field separates them. For VOID or a list it
            // is a proper answer and nothing may be traced, while an unknown code or index must
            // leave exactly one message.
            const char* assertion;  // traced, when one is due
        } cases[] = {
            {_TYPE_INDEX(nullptr, TE_Primitive::SBYTE1), 1, nullptr},
            {_TYPE_INDEX(nullptr, TE_Primitive::CHAR16), 2, nullptr},
            {_TYPE_INDEX(nullptr, 152), 2, nullptr},
            {_TYPE_INDEX(nullptr, 153), 3, nullptr},
            {_TYPE_INDEX(nullptr, TE_Primitive::REAL32), 4, nullptr},
            {_TYPE_INDEX(nullptr, TE_Primitive::COMPLEX64), 8, nullptr},
            {_TYPE_INDEX(nullptr, TE_Primitive::UBYTE8), 8, nullptr},
            {_TYPE_INDEX(nullptr, TE_Primitive::REAL80), 16, nullptr},
            {_TYPE_INDEX(nullptr, TE_Primitive::COMPLEX128), 16, nullptr},
            {_TYPE_INDEX(nullptr, TE_Primitive::COMPLEX160), 32, nullptr},
            {_TYPE_INDEX(nullptr, TE_Primitive::VOID), 0, nullptr},
            {_TYPE_INDEX(nullptr, TE_Primitive::CRAY_PTR), 0, nullptr},
            {_TYPE_INDEX(nullptr, 0xA2), pointer, nullptr},
            {_TYPE_INDEX(nullptr, 0x20), pointer, nullptr},
            {_TYPE_INDEX(nullptr, 0x83), 0, "No primitive type size"},
            {_TYPE_INDEX(nullptr, 0), 0, "No primitive type size"},
            {at(1), 6, nullptr},
            {at(2), 40, nullptr},
            {at(3), 12, nullptr},
            {at(4), 2, nullptr},
            {at(5), 8, nullptr},
            {at(6), 40, nullptr},
            {at(7), 2, nullptr},
            {at(8), 2, nullptr},
            {at(9), 8, nullptr},
            {at(10), 4, nullptr},
            {at(11), 4, nullptr},
            {at(12), 8, nullptr},
            {at(13), 24, nullptr},
            {at(14), 5, nullptr},
            {at(15), 7, nullptr},
            {at(16), 9, nullptr},
            {at(17), 0, nullptr},
            {at(18), 16, nullptr},
            {at(19), 36, nullptr},
            {_TYPE_INDEX(&b.table, 2), 36, nullptr},
            {at(30), 3, nullptr},
            {at(31), 0, "No type found"},
        };
        for (const auto& c : cases) {
            // A new mark for each case keeps messages of earlier cases out of the count.
            testing_support::TraceMark mark(trace());
            EXPECT_EQ(c.size, t.get_type_size(c.type)) << is64 << " " << c.type.code;
            if (c.assertion != nullptr)
                EXPECT_EQ(1, countOf(mark.since(), c.assertion)) << c.type.code;
            else
                EXPECT_EQ("", mark.since()) << c.type.code;
        }
        EXPECT_TRUE(a.is64Held) << "the unit is asked under the module mutex";
        // The handle's own entry point asks the table of its first word.
        EXPECT_EQ(40u, _TYPE_INDEX::__typeSize(at(2)));
        // The answer is 4 in the 64-bit round as well, since a handle without a table leads to no
        // unit that could be asked for its width.
        EXPECT_EQ(4u, _TYPE_INDEX::__typeSize(_TYPE_INDEX(nullptr, 0xA2))) << "without a table a pointer is 4";
        EXPECT_EQ(32u, _TYPE_INDEX::__typeSize(_TYPE_INDEX(nullptr, TE_Primitive::COMPLEX160)));
    }
}

TEST(DebugTypeTable, ChainsThatComeBackAreTracedAndAnswerNothing) {
    TypesModule m;
    TypesUnitReader& a = m.unit("a.c");
    TypesUnitReader& b = m.unit("b.c");
    Debug_Type_Table& t = a.table;
    auto at = [&](unsigned int i) { return _TYPE_INDEX(&t, i); };
    a.add(1, userdefOf(at(1)));              // itself
    a.add(2, userdefOf(at(3)));              // 2 -> 3 -> 2
    a.add(3, userdefOf(at(2)));
    TYPE_ENTRY e(TE_ENUM);
    // The enum at index 4 refers to index 1 of the second table, which refers back to index 4
    // here. A check for loops has to compare table and index together, as index 1 exists in both
    // tables.
    e.enumType.type = _TYPE_INDEX(&b.table, 1);  // across two tables and back
    a.add(4, e);
    b.add(1, userdefOf(at(4)));
    // A long chain that ends well, and one too long to follow.
    for (unsigned i = 100; i < 100 + Debug_Type_Table::kMaxTypeChain - 1; ++i) a.add(i, userdefOf(at(i + 1)));
    a.add(100 + Debug_Type_Table::kMaxTypeChain - 1, userdefOf(_TYPE_INDEX(nullptr, TE_Primitive::UBYTE4)));
    // Together with index 300 these are 101 userdefs ending in a valid primitive, so the expected
    // 0 is due to the length alone. The numbers require kMaxTypeChain to be at most 100: otherwise
    // the first chain would run into index 200 and this one would no longer be too long.
    for (unsigned i = 200; i < 300; ++i) a.add(i, userdefOf(at(i + 1)));
    a.add(300, userdefOf(_TYPE_INDEX(nullptr, TE_Primitive::UBYTE4)));

    const struct {
        unsigned index;
        unsigned size;
        const char* traced;
    } sizes[] = {
        {1, 0, "comes back on itself"},
        {2, 0, "comes back on itself"},
        {4, 0, "comes back on itself"},
        {100, 4, nullptr},
        {200, 0, "chain of more than"},
    };
    for (const auto& c : sizes) {
        testing_support::TraceMark mark(trace());
        EXPECT_EQ(c.size, t.get_type_size(at(c.index))) << c.index;
        if (c.traced != nullptr)
            EXPECT_EQ(1, countOf(mark.since(), c.traced)) << c.index << mark.since();
        else
            EXPECT_EQ("", mark.since());
    }

    // Look-ups by symbol whose symbols name themselves, in one table and
    // across two.
    a.add(10, lookupOf("self", TNlookupBySymbol::kUnitSymbols));
    addStatic(a, "self", at(10));
    // The longer loop: index 11 leads through "there" to index 5 of the second table, and from
    // there through "back" to index 11 again. Each unit searches its own symbols, so neither table
    // sees the whole loop by itself.
    a.add(11, lookupOf("there", TNlookupBySymbol::kUnitSymbols));
    addStatic(a, "there", _TYPE_INDEX(&b.table, 5));
    b.add(5, lookupOf("back", TNlookupBySymbol::kUnitSymbols));
    addStatic(b, "back", at(11));
    for (unsigned index : {10u, 11u}) {
        testing_support::TraceMark mark(trace());
        EXPECT_EQ(nullptr, t.lookup_type(index)) << index;
        // The count is taken before get_type and get_type_size run, so it covers the one call of
        // lookup_type.
        EXPECT_EQ(1, countOf(mark.since(), "refers back to itself")) << index << mark.since();
        RDR_Debug_Type* got = t.get_type(index);
        ASSERT_NE(nullptr, got);
        EXPECT_EQ(nullptr, got->type_entry()) << "the empty type";
        EXPECT_EQ(0u, t.get_type_size(at(index)));
    }
}
