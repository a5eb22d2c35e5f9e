// Address, array and null items over reader records and scripted memory:
// class pointers moved to bases and back, virtual bases refused, indexing and
// arithmetic within the address width, comparisons, arrays as the address of
// their first element, bytes in the debuggee's order.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "evaluator/runtime/stack_item_address.h"
#include "evaluator/runtime/stack_item_integer.h"
#include "evaluator/runtime/stack_item_null.h"
#include "evaluator/types/tests/types_fixture.h"

namespace {

using scripted::script;

// Builds class records by hand and runs address items against the scripted engine; the codes given
// to the helpers must differ within a test, as each names one record.
class AddressItemTest : public TypesTest {
protected:
    // The script is global state, so it is reset before each test to drop the memory, answers and
    // call counts of the one before.
    void SetUp() override {
        TypesTest::SetUp();
        script() = scripted::Script();
    }
    _TYPE_INDEX base(unsigned code, _TYPE_INDEX type, unsigned offset, unsigned flags = 0) {
        TYPE_ENTRY e(TE_BASECLASS);
        e.baseclass.flags = flags;
        e.baseclass.type = type;
        e.baseclass.offset.low = offset;
        return unit.add(code, e);
    }
    _TYPE_INDEX leaf(unsigned code, const char* name, unsigned bytes) {
        return unit.classType(code, name, bytes, _TYPE_INDEX(nullptr, 0), false, 0);
    }
    // The result is dereferenced unchecked, so the class must already have been added to the
    // records.
    const TypeItem& pointerTo(_TYPE_INDEX cls) {
        return *CreatedPointerTypeItem::findPointerType(TypeItem(cls));
    }
    // The value of a pointer item of type `to` converted from one of type
    // `from` holding `value`.
    std::uint64_t convert(const TypeItem& from, std::uint64_t value, const TypeItem& to) {
        // The value is cut to 32 bits, which makes the source a 32-bit address.
        const StackItemAddress source(state_, from, DebuggeeAddress(static_cast<unsigned>(value)));
        StackItemAddress target(state_, to);
        target.genConvert(source);
        return target.asUnsigned();
    }
    TypeRecords unit{0};
};

TEST_F(AddressItemTest, ClassPointersMoveToBasesAndBack) {
    // class D : A, B with B at 8.
    const _TYPE_INDEX a = leaf(1, "A", 8), b = leaf(2, "B", 8);
    // Each class lists its bases through a type list, so the base records and the list are added
    // before the class that refers to them.
    const _TYPE_INDEX d = unit.classType(13, "D", 16, unit.typeList(12, {base(10, a, 0), base(11, b, 8)}), false, 2);
    // class C : B2 with B2 at 8; class B2 : A2 with A2 at 4.
    const _TYPE_INDEX a2 = leaf(20, "A2", 4);
    const _TYPE_INDEX b2 = unit.classType(23, "B2", 12, unit.typeList(22, {base(21, a2, 4)}), false, 1);
    const _TYPE_INDEX c = unit.classType(26, "C", 24, unit.typeList(25, {base(24, b2, 8)}), false, 1);
    // Moving to a base adds its offset and moving back subtracts it; offsets add up along the
    // path, so C to A2 is 0x2000 + 8 + 4 = 0x200C. A null pointer must stay null and not become 8,
    // and unrelated classes leave the value alone.
    const struct {
        const char* what;
        _TYPE_INDEX from;
        std::uint64_t value;
        _TYPE_INDEX to;
        std::uint64_t expected;
    } cases[] = {
        {"D to its second base", d, 0x1000, b, 0x1008},
        {"D to its first base", d, 0x1000, a, 0x1000},
        {"second base back to D", b, 0x1008, d, 0x1000},
        {"null D to B stays null", d, 0, b, 0},
        {"C to its base's base", c, 0x2000, a2, 0x200C},
        {"base's base back to C", a2, 0x200C, c, 0x2000},
        {"unrelated classes: plain", a, 0x3000, b, 0x3000},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(k.expected, convert(pointerTo(k.from), k.value, pointerTo(k.to)));
    }
    // Not to a class: the value as it is.
    EXPECT_EQ(0x1000u, convert(pointerTo(d), 0x1000, *CreatedPointerTypeItem::findPointerType(TypeItem(130u))));
}

TEST_F(AddressItemTest, ThroughAVirtualBaseIsRefused) {
    // class E : virtual V.
    const _TYPE_INDEX v = leaf(1, "V", 4);
    const _TYPE_INDEX e = unit.classType(4, "E", 12, unit.typeList(3, {base(2, v, 8, TNbaseclass::kVirtual)}), false, 1);
    // The conversion runs from the virtual base to the derived class. A virtual base's place
    // depends on the complete object, so no fixed offset can be subtracted.
    const StackItemAddress source(state_, pointerTo(v), DebuggeeAddress(0x4008u));
    StackItemAddress target(state_, pointerTo(e));
    EXPECT_EQ(InvalidOp::RTRC_ParserError, raised([&] { target.genConvert(source); }));
}

TEST_F(AddressItemTest, ArithmeticWithinTheWidth) {
    const TypeItem intPointer = *CreatedPointerTypeItem::findPointerType(TypeItem(130u));
    // Sums wrap at 32 bits. 3 * 12 = 0x24 gives 0x124; 0xFFFFFFFF * 4 leaves 0xFFFFFFFC in the low
    // word, which acts as -4 and gives 0xFC; -1 * 8 and 2 * -4 both step back 8 bytes to 0xF8.
    const struct {
        const char* what;
        std::uint64_t start;
        std::uint64_t index;
        int elementSize;
        std::uint64_t expected;
    } cases[] = {
        {"index 3 of 12 bytes", 0x100, 3, 12, 0x124},
        {"index all ones of 4 bytes", 0x100, 0xFFFFFFFFu, 4, 0xFC},
        {"index -1 of 8 bytes", 0x100, ~0ull, 8, 0xF8},
        {"negative element size", 0x100, 2, -4, 0xF8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StackItemAddress p(state_, intPointer, DebuggeeAddress(static_cast<unsigned>(c.start)));
        p.genIndex(StackItemU8(state_, c.index), c.elementSize);
        EXPECT_EQ(c.expected, p.asUnsigned());
        // A 64-bit index must not widen the address.
        EXPECT_EQ(32u, p.address().bits());
    }
    // 0xFFFFFFFC + 8 is 0x100000004, whose low 32 bits are 4; subtracting 8 wraps back to the
    // start.
    StackItemAddress top(state_, intPointer, DebuggeeAddress(0xFFFFFFFCu));
    top.genPointerAdd(StackItemS4(state_, 8));
    EXPECT_EQ(4u, top.asUnsigned());
    top.genPointerSubtract(StackItemS4(state_, 8));
    EXPECT_EQ(0xFFFFFFFCu, top.asUnsigned());
    // Adding two pointers has no meaning and is refused, while subtracting them is allowed.
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { top.genPointerAdd(top); }));
    const StackItemAddress other(state_, intPointer, DebuggeeAddress(0xFFFFFFF0u));
    // The difference counts bytes and is not divided by the element size: 0xFFFFFFFC - 0xFFFFFFF0
    // = 12.
    top.genPointerSubtract(other);
    EXPECT_EQ(12u, top.asUnsigned());

    // 64-bit addresses wrap at 64 bits.
    width64();
    // The sum that wrapped to 4 above keeps its carry here.
    StackItemAddress wide(state_, intPointer, DebuggeeAddress(0xFFFFFFFCull));
    wide.genPointerAdd(StackItemS4(state_, 8));
    EXPECT_EQ(0x100000004ull, wide.asUnsigned());
}

TEST_F(AddressItemTest, ValuesComparisonsAndBytes) {
    const TypeItem intPointer = *CreatedPointerTypeItem::findPointerType(TypeItem(130u));
    // An item without a value is not a null pointer: isZero is false, and asking for its value or
    // size throws, yet it still counts as an address.
    StackItemAddress none(state_, intPointer);
    EXPECT_FALSE(none.isZero());
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { none.asUnsigned(); }));
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { none.size(); }));
    EXPECT_TRUE(none.isAddress());
    EXPECT_TRUE(none.mayBeAddress());

    const StackItemAddress low(state_, intPointer, DebuggeeAddress(0x10u)), high(state_, intPointer, DebuggeeAddress(0x20u));
    EXPECT_EQ(1, low.genLT(high));
    EXPECT_EQ(0, low.genEQ(high));
    EXPECT_EQ(1, high.genGE(low));
    // An integer operand is refused even though its number equals the address.
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { low.genEQ(StackItemS4(state_, 0x10)); }));
    EXPECT_TRUE(StackItemAddress(state_, intPointer, DebuggeeAddress(0u)).isZero());

    // The buffer is eight bytes even for a 32-bit address: the value fills the first four, highest
    // byte first, and the rest stay zero. size() tells how many of them count.
    EXPECT_EQ((std::vector<unsigned char>{0, 0, 0, 0x10, 0, 0, 0, 0}),
              std::vector<unsigned char>(static_cast<unsigned char*>(low.resultBuffer()),
                                         static_cast<unsigned char*>(low.resultBuffer()) + 8));
    EXPECT_EQ(4u, low.size());

    // Loaded at the debuggee's width.
    scripted::poke(0x500, {0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0});
    // The same eight bytes serve both widths: a 32-bit load takes the first four, a 64-bit load
    // takes them all.
    StackItemAddress p(state_, intPointer);
    p.load(DebuggeeLocation(DebuggeeAddress(0x500u)));
    EXPECT_EQ(0x12345678u, p.asUnsigned());
    width64();
    p.load(DebuggeeLocation(DebuggeeAddress(0x500ull)));
    EXPECT_EQ(0x123456789abcdef0ull, p.asUnsigned());
    EXPECT_EQ(8u, p.size());
    const unsigned char* bytes = static_cast<const unsigned char*>(p.resultBuffer());
    EXPECT_EQ((std::vector<unsigned char>{0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0}),
              std::vector<unsigned char>(bytes, bytes + 8));
    // An integer item takes a pointer's value.
    StackItemU4 n(state_, 0);
    n.genConvert(low);
    EXPECT_EQ(0x10u, n.asUnsigned());
}

TEST_F(AddressItemTest, ArraysAreTheAddressOfTheirFirstElement) {
    const TypeItem ints(unit.array(30, TypeRecords::pre(130), 40));
    StackItemArray a(state_, ints);
    EXPECT_TRUE(a.isArray());
    // Loading an array stores where it lies rather than what it holds, so no memory is read and
    // the item keeps no location.
    a.load(DebuggeeLocation(DebuggeeAddress(0x3000u)));
    EXPECT_EQ(0x3000u, a.asUnsigned());
    EXPECT_EQ(DebuggeeLocation::kNone, a.location().kind());
    EXPECT_EQ(0u, script().calls[9]);  // nothing read
    // Indexing turns the array into a pointer to its element type, at 0x3000 + 2 * 4 = 0x3008.
    a.genIndex(StackItemS4(state_, 2), 4);
    EXPECT_EQ(0x3008u, a.asUnsigned());
    EXPECT_EQ(t_pointer, a.type().kind());
    EXPECT_TRUE(a.type().dereference() == TypeItem(130u));

    // An array in a register has no memory address to stand for, so the load fails although the
    // register's bytes are available.
    StackItemArray b(state_, ints);
    script().registerBits = 32;
    script().registerBytes = {0, 0, 0, 0};
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { b.load(DebuggeeLocation(UBYTEP(4))); }));
    // Pointer arithmetic needs the array's element type, which this item's type cannot supply.
    StackItemArray notArray(state_, TypeItem(130u), DebuggeeAddress(0x10u));
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { notArray.genPointerAdd(StackItemS4(state_, 1)); }));
}

TEST_F(AddressItemTest, NullItems) {
    StackItemNull n(state_);
    // Set on the original so that the check on the copy shows that clone does not carry the flag
    // over.
    n.setReadFromRegister();
    EXPECT_EQ(0u, n.size());
    EXPECT_EQ(InvalidOp::RTRC_NotAllocated, raised([&] { n.isZero(); }));
    std::unique_ptr<StackItem> copy(n.clone());
    EXPECT_NE(nullptr, dynamic_cast<StackItemNull*>(copy.get()));
    EXPECT_EQ(&state_, &copy->rep());
    EXPECT_FALSE(copy->readFromRegister());
    EXPECT_EQ(0u, copy->size());
    // The operand is a null item as well, yet the addition is refused instead of giving another
    // null.
    EXPECT_EQ(InvalidOp::RTRC_IncompatTypes, raised([&] { copy->genAdd(n); }));
}

}  // namespace
