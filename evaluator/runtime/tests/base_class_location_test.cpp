// Base-class parts of objects over reader records and scripted memory:
// offsets, virtual-base pointers, virtual-table offsets, DWARF locations and
// every failure as the address 0; the type index of each kind of symbol.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <vector>

#include "evaluator/runtime/base_class_location.h"
#include "evaluator/runtime/fp_control_setup.h"
#include "evaluator/runtime/symbol_type.h"
#include "evaluator/types/tests/types_fixture.h"
#include "evaluator/types/type_item.h"
#include "foundation/target_bytes.h"

namespace {

using scripted::script;

// Lays out a class D in records and scripted memory so that each way of finding its base B can be
// tried at both address widths. The helpers follow state_._addr32, so a test must set the width
// before using them.
class BaseClassLocationTest : public TypesTest {
protected:
    // A 32-bit or 64-bit address of the handle's width.
    DebuggeeAddress at(unsigned long long value) const {
        // The constructor's argument type picks the width: an unsigned makes a 32-bit address, an
        // unsigned long long a 64-bit one.
        return state_._addr32 != 0 ? DebuggeeAddress(static_cast<unsigned>(value)) : DebuggeeAddress(value);
    }
    unsigned width() const { return state_._addr32 != 0 ? 4u : 8u; }
    void pokePointer(unsigned long long where, unsigned long long value) {
        std::vector<unsigned char> bytes(width());
        // Writes the highest byte first, as the debuggee stores it: 0x7000 in four bytes is 00 00
        // 70 00.
        for (unsigned i = 0; i < width(); ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * (width() - 1 - i)));
        scripted::poke(where, bytes);
    }
    _TYPE_INDEX base(unsigned code, _TYPE_INDEX type, unsigned flags, unsigned offset) {
        TYPE_ENTRY e(TE_BASECLASS);
        e.baseclass.flags = flags;
        e.baseclass.type = type;
        e.baseclass.offset.low = offset;
        return unit.add(code, e);
    }
    _TYPE_INDEX located(unsigned code, _TYPE_INDEX type, const std::vector<unsigned char>& expression) {
        TYPE_ENTRY e(TE_BASECLASS);
        e.baseclass.flags = TNbaseclass::kOffsetExpression | TNbaseclass::kVirtual;
        e.baseclass.type = type;
        // The record points into the caller's vector and does not copy it, so the vector must live
        // as long as the record is used.
        e.baseclass.expression.bytes = expression.data();
        e.baseclass.expression.length = static_cast<unsigned>(expression.size());
        return unit.add(code, e);
    }
    // class D : virtual B, with a virtual-table pointer at 0, a virtual-base
    // pointer to C at 4 and the given members after it; its list and class
    // records at code and code + 1 (the handle caches records by index).
    _TYPE_INDEX derived(unsigned code, unsigned flags, std::initializer_list<_TYPE_INDEX> more) {
        // The virtual-table pointer and the pointer to C come before the members passed in, so a
        // search for B must step over both.
        std::vector<_TYPE_INDEX> items = {unit.member(20, "_vptr", unit.pointer(21, TypeRecords::pre(151)), 0,
                                                       TNclassmember::kVtablePointer),
                                          unit.member(22, "_vb_C", unit.pointer(23, classC), 4,
                                                      TNclassmember::kVbasePointer)};
        items.insert(items.end(), more);
        // The list is linked from its last cell to its first, so each new cell can point at the
        // one already made after it.
        TN_TYPELIST* first = nullptr;
        for (auto i = items.rbegin(); i != items.rend(); ++i) {
            // A deque does not move its elements on push_back, so the addresses kept in earlier
            // links stay valid; a vector could break them.
            cells_.push_back(TN_TYPELIST{*i, first});
            first = &cells_.back();
        }
        TYPE_ENTRY list(TE_LIST);
        list.list.kind = TNlist::kTypeList;
        list.list.first.types = first;
        const _TYPE_INDEX listIndex = unit.add(code, list);
        const _TYPE_INDEX d =
            unit.classType(code + 1, "D", 32, listIndex, false, static_cast<unsigned short>(items.size()));
        // The flags are set on the stored record after it has been added, and before a TypeItem is
        // made from its index.
        unit.entry(code + 1).classType.flags = flags;
        return d;
    }
    // The records go in after the scripted table is made afresh.
    void SetUp() override {
        TypesTest::SetUp();
        classB = unit.classType(2, "B", 4, _TYPE_INDEX(), false, 0);
        classC = unit.classType(3, "C", 4, _TYPE_INDEX(), false, 0);
        toB = unit.pointer(4, classB);
    }
    TypeRecords unit{1};
    _TYPE_INDEX classB, classC, toB;
    // Owns the list cells for the whole test, because the records hold plain pointers to them.
    std::deque<TN_TYPELIST> cells_;
};

TEST_F(BaseClassLocationTest, NonVirtualBasesByOffset) {
    // Each width runs the same numbers, so the two passes differ only in the size of the
    // addresses.
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide);
        state_._addr32 = wide ? 0 : 1;
        const TypeItem b(base(10, classB, 0, 8));
        const TypeItem d(derived(102, 0, {}));
        const DebuggeeAddress found = baseClassLocation(at(0x1000), b, d);
        EXPECT_EQ(width() * 8, found.bits());
        EXPECT_EQ(0x1008ull, found.addr());
        // A fixed offset needs no look into the object: 0x1000 + 8 is computed without reading
        // memory.
        EXPECT_EQ(0u, script().calls[9]);
    }
}

TEST_F(BaseClassLocationTest, VirtualBaseThroughItsPointerMember) {
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide);
        // Bytes written at the other width must not be left for this pass to read.
        script().memory.clear();
        state_._addr32 = wide ? 0 : 1;
        const TypeItem b(base(10, classB, TNbaseclass::kVirtual, 0));
        // The pointer to C comes first and is not taken; the one to B at 8.
        const TypeItem d(derived(104, 0, {unit.member(24, "_vb_B", toB, 8, TNclassmember::kVbasePointer)}));
        // With 64-bit pointers the two slots overlap, 0x1004 to 0x100B and 0x1008 to 0x100F. The
        // pointer to B is written last so that it is whole.
        pokePointer(0x1004, 0x7000);
        pokePointer(0x1008, 0x6000);
        const DebuggeeAddress found = baseClassLocation(at(0x1000), b, d);
        EXPECT_EQ(width() * 8, found.bits());
        // The member's value is itself the address of B; nothing is added to it.
        EXPECT_EQ(0x6000ull, found.addr());
    }
}

TEST_F(BaseClassLocationTest, VirtualBaseThroughTheVirtualTable) {
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide);
        script().memory.clear();
        state_._addr32 = wide ? 0 : 1;
        const TypeItem b(base(10, classB, TNbaseclass::kVirtual, 0));
        // With this flag the member's offset, 12, is a position in the virtual table and not in
        // the object.
        const TypeItem d(derived(106, TNclass::kVbaseOffsetsInVtable,
                                 {unit.member(24, "_vb_B", toB, 12, TNclassmember::kVbasePointer)}));
        // The object's first pointer leads to the table at 0x8000, the slot at 0x8000 + 12 =
        // 0x800C holds 0x20, and B lies at 0x1000 + 0x20 = 0x1020.
        pokePointer(0x1000, 0x8000);     // the virtual table
        pokePointer(0x800C, 0x20);       // B's offset in it
        EXPECT_EQ(0x1020ull, baseClassLocation(at(0x1000), b, d).addr());
        // A negative offset, in the pointer's width.
        pokePointer(0x800C, wide ? 0xFFFFFFFFFFFFFFF0ull : 0xFFFFFFF0ull);
        const DebuggeeAddress below = baseClassLocation(at(0x1000), b, d);
        // The slot now means -16, so B lies below the object at 0x1000 - 0x10 = 0xFF0. At 32 bits
        // the sum 0x100000FF0 has to wrap to the same address.
        EXPECT_EQ(0xFF0ull, below.addr());
        EXPECT_EQ(width() * 8, below.bits());
    }
}

TEST_F(BaseClassLocationTest, DwarfLocatedBaseAskedOfTheEngine) {
    static const std::vector<unsigned char> plus8 = {0x23, 0x08};  // DW_OP_plus_uconst 8
    // Any non-null value will do as a context; the test only checks that the same pointer reaches
    // the engine.
    state_._context = reinterpret_cast<CONTEXT_INFO*>(&state_);
    const TypeItem b(located(10, classB, plus8));
    const TypeItem d(derived(108, 0, {}));
    // The engine's answer is scripted, so the result shows that it is passed on and not that the
    // expression was evaluated.
    script().address.bits = 32;
    script().address.value32 = 0x2010;
    const DebuggeeAddress found = baseClassLocation(DebuggeeAddress(0x2008u), b, d);
    EXPECT_EQ(0x2010ull, found.addr());
    // One call must carry the expression bytes unchanged, the object's address at its own width,
    // and the handle's context.
    EXPECT_EQ(1u, script().calls[35]);
    EXPECT_EQ(plus8, script().expression);
    EXPECT_EQ(32u, script().lastAddress.bits);
    EXPECT_EQ(0x2008u, script().lastAddress.value32);
    EXPECT_EQ(state_._context, script().lastContext);
    // The engine's failure is the address 0, not an exception.
    script().rc[35] = 15;
    const DebuggeeAddress failed = baseClassLocation(DebuggeeAddress(0x2008u), b, d);
    EXPECT_EQ(0ull, failed.addr());
    // The zero keeps the width of the object's address.
    EXPECT_EQ(32u, failed.bits());
}

TEST_F(BaseClassLocationTest, FailuresGiveAddressZero) {
    TYPE_ENTRY structure(TE_STRUCTURE);
    const TypeItem notClass(unit.add(40, structure));
    const TypeItem virtualB(base(10, classB, TNbaseclass::kVirtual, 0));
    const TypeItem plainB(base(11, classB, 0, 8));
    TYPE_ENTRY names(TE_LIST);
    names.list.kind = TNlist::kNameList;
    const _TYPE_INDEX nameList = unit.add(41, names);
    // The class's item list is a name list, so it has no type cells to search for a base pointer.
    const TypeItem badList(unit.classType(42, "E", 8, nameList, false, 0));
    // This D has a pointer member for C but none for B.
    const TypeItem noMember(derived(110, 0, {}));
    state_._addr32 = 1;
    // The reference members may be given temporaries here: brace initialization of an aggregate
    // extends their lives to that of the table.
    const struct {
        const char* what;
        const TypeItem& base;
        const TypeItem& derived;
    } cases[] = {
        {"derived is a TE_STRUCTURE", plainB, notClass},
        {"base is no TE_BASECLASS", TypeItem(classB), noMember},
        {"base index without a record", TypeItem(unit.at(99)), noMember},
        {"item list of another kind", virtualB, badList},
        {"no virtual-base pointer to B", virtualB, noMember},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const DebuggeeAddress found = baseClassLocation(DebuggeeAddress(0x1000u), c.base, c.derived);
        EXPECT_EQ(0ull, found.addr());
        EXPECT_EQ(32u, found.bits());
    }
    // An unreadable pointer member is passed over for a later one.
    const TypeItem twice(derived(112, 0, {unit.member(24, "_vb_B", toB, 8, TNclassmember::kVbasePointer),
                                     unit.member(25, "_vb_B2", toB, 16, TNclassmember::kVbasePointer)}));
    // Only the second pointer, at 0x1000 + 16, is readable; the first, at 0x1008, fails and must
    // not end the search.
    pokePointer(0x1010, 0x6000);
    EXPECT_EQ(0x6000ull, baseClassLocation(DebuggeeAddress(0x1000u), virtualB, twice).addr());
    script().memory.clear();
    pokePointer(0x2000, 0x9000);  // something readable, but not at the members
    EXPECT_EQ(0ull, baseClassLocation(DebuggeeAddress(0x1000u), virtualB, twice).addr());
    // Through the virtual table: an unreadable table or a missing member.
    const TypeItem tabled(derived(114, TNclass::kVbaseOffsetsInVtable,
                                  {unit.member(26, "_vb_B", toB, 12, TNclassmember::kVbasePointer)}));
    // Memory now holds bytes at 0x2000 alone, so reading the table pointer at 0x1000 fails before
    // any slot is looked at.
    EXPECT_EQ(0ull, baseClassLocation(DebuggeeAddress(0x1000u), virtualB, tabled).addr());
    const TypeItem untabled(derived(116, TNclass::kVbaseOffsetsInVtable, {}));
    // The table can be reached this time, but no member names B, so there is no slot to read.
    pokePointer(0x1000, 0x2000);
    EXPECT_EQ(0ull, baseClassLocation(DebuggeeAddress(0x1000u), virtualB, untabled).addr());
    // A 64-bit object answers a 64-bit zero; no object, no address.
    state_._addr32 = 0;
    EXPECT_EQ(64u, baseClassLocation(DebuggeeAddress(0x1000ull), TypeItem(classB), noMember).bits());
    // An invalid object address gives back an invalid address, which is not the same as the
    // address 0 used for failures.
    EXPECT_FALSE(baseClassLocation(DebuggeeAddress(), plainB, noMember).isValid());
}

TEST_F(BaseClassLocationTest, TypesOfSymbolKinds) {
    const TypeRecords other(2);
    const unsigned short kinds[] = {
        SE_PROCEDURE, SE_STATIC, SE_PUBLIC, SE_TABLE, SE_SCOPED_STATIC, SE_NAMESPACE_PROC,
        SE_AUTO, SE_SCOPED_AUTO, SE_THREAD_STATIC, SE_REGISTER, SE_CONSTANT, SE_TYPEDEF,
        SE_BASED, SE_TAG, SE_COMPONENT, SE_ARRAY, SE_MEMBER_FUNCTION,
    };
    // Each kind gets a recognizable index in the one field where its type belongs, chosen here
    // independently of the function under test.
    for (unsigned short kind : kinds) {
        SCOPED_TRACE(kind);
        scripted::SymbolRecord r;
        r->kind = kind;
        SYMBOL_ENTRY::Body& b = r->body;
        _TYPE_INDEX* field = nullptr;
        switch (kind) {
            case SE_PROCEDURE: case SE_NAMESPACE_PROC: field = &b.procedure.type; break;
            case SE_STATIC: case SE_PUBLIC: case SE_SCOPED_STATIC: field = &b.staticVariable.type; break;
            case SE_TABLE: field = &b.table.type; break;
            case SE_AUTO: case SE_SCOPED_AUTO: case SE_THREAD_STATIC: field = &b.autoVariable.type; break;
            case SE_REGISTER: field = &b.registerVariable.type; break;
            case SE_CONSTANT: field = &b.constant.type; break;
            case SE_TYPEDEF: case SE_ARRAY: field = &b.typeDefinition.type; break;
            case SE_BASED: field = &b.based.type; break;
            case SE_TAG: field = &b.tag.type; break;
            case SE_COMPONENT: field = &b.component.type; break;
            case SE_MEMBER_FUNCTION: field = &b.memberFunction.type; b.memberFunction.classType = classB; break;
            default: break;
        }
        // Stops the test if a kind is added to the list above without a case in the switch.
        ASSERT_NE(nullptr, field);
        *field = other.at(77);
        const _TYPE_INDEX& t = typeOfSymbol(*r);
        // Comparing addresses shows that the reference leads into the entry itself and not to a
        // copy.
        EXPECT_EQ(field, &t);
        EXPECT_EQ(77u, t.code);
    }
    for (unsigned short kind : {SE_BLOCK, SE_LABEL, SE_ENTRY, SE_MEMBER, SE_FRAME_AUTO, SE_NAMESPACE,
                                SE_LINK_SYMBOL, SE_TOC_PTR, static_cast<SE_Kind>(40)}) {
        SCOPED_TRACE(kind);
        scripted::SymbolRecord r;
        r->kind = kind;
        // The body is filled with 0x11 bytes so that reading any field of it by mistake would give
        // an index other than zero.
        std::memset(static_cast<void*>(&r->body), 0x11, sizeof r->body);
        const _TYPE_INDEX& t = typeOfSymbol(*r);
        EXPECT_EQ(nullptr, t.table);
        EXPECT_EQ(0u, t.code);
    }
    // An enumeration constant: the enumeration's underlying type, through a typedef.
    TYPE_ENTRY e(TE_ENUM);
    e.enumType.type = TypeRecords::pre(130);
    const _TYPE_INDEX colour = unit.add(50, e);
    const _TYPE_INDEX named = unit.userdef(51, "colour_t", colour);
    // The enumeration is reached both directly and through a typedef, and each must answer the
    // underlying type 130.
    for (const _TYPE_INDEX& type : {colour, named}) {
        scripted::SymbolRecord r;
        r->kind = SE_ENUM_CONST;
        r->body.enumConst.type = type;
        EXPECT_EQ(130u, typeOfSymbol(*r).code);
        EXPECT_EQ(nullptr, typeOfSymbol(*r).table);
    }
    scripted::SymbolRecord notEnum;
    notEnum->kind = SE_ENUM_CONST;
    // A class in place of an enumeration gives the empty index instead of the class's own type.
    notEnum->body.enumConst.type = classB;
    EXPECT_EQ(0u, typeOfSymbol(*notEnum).code);
    // An index without a record must give the same empty answer, with no exception reaching the
    // caller.
    notEnum->body.enumConst.type = unit.at(98);  // no record
    EXPECT_EQ(0u, typeOfSymbol(*notEnum).code);
    // Nothing is asserted about the guard; it is just constructed here and destroyed when the test
    // ends.
    const FP_Control_Setup guard;
    (void)guard;
}

}  // namespace
