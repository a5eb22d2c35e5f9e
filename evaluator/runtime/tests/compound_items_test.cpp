// Compound items and the item made for each type: bit fields read from the
// most significant bit, enumerations through their integer item, opaque
// structures, and the class that fits every predefined number and record.
#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

#include "evaluator/runtime/runtime_stack.h"
#include "evaluator/runtime/stack_item_address.h"
#include "evaluator/runtime/stack_item_complex.h"
#include "evaluator/runtime/stack_item_compound.h"
#include "evaluator/runtime/stack_item_float.h"
#include "evaluator/runtime/stack_item_integer.h"
#include "evaluator/runtime/stack_item_null.h"
#include "evaluator/types/tests/types_fixture.h"

namespace {

using scripted::script;

// Adds builders for type records to the fixture it derives from. Every builder needs a code, and
// the tests number their records from 1 upwards, so no two records in one table share a code.
class CompoundItemTest : public TypesTest {
protected:
    void SetUp() override {
        TypesTest::SetUp();
        // A fresh script for each test, so bytes poked by one test cannot answer a load in the
        // next.
        script() = scripted::Script();
    }
    // Width and offset are stored unchecked, apart from the offset being cut to eight bits, so
    // fields that must be refused can be built too.
    _TYPE_INDEX bits(unsigned code, unsigned width, unsigned offset, bool isSigned) {
        TYPE_ENTRY e(TE_BITSTRING);
        e.bitstring.flags = isSigned ? static_cast<unsigned>(TNbitstring::kSigned) : 0u;
        e.bitstring.offset = static_cast<unsigned char>(offset);
        e.bitstring.numBits.low = width;
        return unit.add(code, e);
    }
    // `underlying` is the number of a predefined type, such as 130 for a signed four-byte integer;
    // it decides how the enumeration's bytes are read.
    _TYPE_INDEX enumeration(unsigned code, unsigned underlying) {
        TYPE_ENTRY e(TE_ENUM);
        e.enumType.type = TypeRecords::pre(underlying);
        e.enumType.name = "colour";
        return unit.add(code, e);
    }
    // The caller owns the new item. An error raised while making it passes through, which the
    // refusal checks further down rely on.
    std::unique_ptr<StackItem> make(const TypeItem& t) { return std::unique_ptr<StackItem>(RuntimeStack::makeStackItem(t)); }
    TypeRecords unit{0};
};

TEST_F(CompoundItemTest, BitFields) {
    // In 0xA0 (1010 0000) the top three bits are 101: 5 unsigned, 5 - 8 = -3 signed. In 0x28 (0010
    // 1000) the same bits follow two skipped ones. 0x0ABC without its first four bits leaves
    // 0xABC, and 0x80000001 read as signed is -2147483647.
    const struct {
        const char* what;
        unsigned width, offset;
        bool isSigned;
        std::vector<unsigned char> bytes;
        std::int64_t asSigned;
        std::uint64_t asUnsigned;
    } cases[] = {
        {"signed 101 at the top", 3, 0, true, {0xA0}, -3, 5},
        {"unsigned 101 at the top", 3, 0, false, {0xA0}, 5, 5},
        {"101 two bits in", 3, 2, true, {0x28}, -3, 5},
        {"one signed bit", 1, 7, true, {0x01}, -1, 1},
        {"12 bits over two bytes", 12, 4, false, {0x0A, 0xBC}, 0xABC, 0xABC},
        {"32 bits", 32, 0, true, {0x80, 0, 0, 1}, -2147483647, 0x80000001u},
    };
    unsigned code = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the previous case's bytes, so a field can only be filled from its own.
        script().memory.clear();
        scripted::poke(0x100, c.bytes);
        const TypeItem field(bits(code++, c.width, c.offset, c.isSigned));
        std::unique_ptr<StackItem> item = make(field);
        ASSERT_NE(nullptr, dynamic_cast<StackItemCompound*>(item.get()));
        item->load(DebuggeeLocation(DebuggeeAddress(0x100u)));
        EXPECT_EQ(c.asSigned, item->asSigned());
        // The unsigned answer is the bare field without sign extension: signed 101 gives 5 here,
        // not 2^64 - 3.
        EXPECT_EQ(c.asUnsigned, item->asUnsigned());
        EXPECT_EQ(static_cast<double>(c.asSigned), item->asLongDouble().value());
        EXPECT_EQ(0.0, item->imaginaryPart().value());
        EXPECT_FALSE(item->isZero());
    }
    // Widths outside 1 to 32 are refused on reading, not on creation: `make` runs outside
    // `raised`, where an error would end the test.
    for (unsigned width : {0u, 33u}) {
        const TypeItem field(bits(code++, width, 0, false));
        std::unique_ptr<StackItem> item = make(field);
        EXPECT_EQ(InvalidOp::RTRC_NotSupported, raised([&] { item->asUnsigned(); }));
    }
    // A width of 8 is fine in itself, but from offset 28 the field would end at bit 36, past the
    // 32 bits a field may span.
    const TypeItem past(bits(code++, 8, 28, false));
    EXPECT_EQ(InvalidOp::RTRC_NotSupported, raised([&] { make(past)->asUnsigned(); }));
}

TEST_F(CompoundItemTest, EnumerationsAnswerThroughTheirIntegers) {
    const TypeItem colour(enumeration(1, 130));
    // Big-endian 0xFFFFFFFE is -2 in four signed bytes.
    scripted::poke(0x200, {0xFF, 0xFF, 0xFF, 0xFE});
    std::unique_ptr<StackItem> e = make(colour);
    EXPECT_EQ(4u, e->size());
    e->load(DebuggeeLocation(DebuggeeAddress(0x200u)));
    EXPECT_EQ(-2, e->asSigned());
    EXPECT_EQ(0x200u, e->location().address().addr());
    StackItemS4 ten(state_, 10);
    // An enumeration may be the right operand: 10 + (-2) = 8. As the left operand, below, it is
    // refused for addition and comparison alike.
    ten.genAdd(*e);
    EXPECT_EQ(8, ten.asSigned());
    EXPECT_EQ(InvalidOp::RTRC_IncompatTypes, raised([&] { e->genAdd(ten); }));
    EXPECT_EQ(InvalidOp::RTRC_IncompatTypes, raised([&] { e->genLT(ten); }));
    // Conversion takes over the value and drops the location, since 7 is not what stands at 0x200.
    // The clone's buffer shows it stored in the enumeration's four bytes, most significant first.
    e->genConvert(StackItemU8(state_, 7));
    EXPECT_EQ(7u, e->asUnsigned());
    EXPECT_EQ(DebuggeeLocation::kNone, e->location().kind());
    std::unique_ptr<StackItem> copy(e->clone());
    EXPECT_EQ(7, copy->asSigned());
    const unsigned char* b = static_cast<const unsigned char*>(copy->resultBuffer());
    EXPECT_EQ((std::vector<unsigned char>{0, 0, 0, 7}), std::vector<unsigned char>(b, b + 4));
}

TEST_F(CompoundItemTest, StructuresAreOpaqueBytes) {
    // Six bytes, a size that none of the predefined types in the table below has.
    const TypeItem s(unit.classType(1, "S", 6, _TYPE_INDEX(nullptr, 0), true, 0));
    scripted::poke(0x300, {1, 2, 3, 4, 5, 6});
    std::unique_ptr<StackItem> item = make(s);
    item->load(DebuggeeLocation(DebuggeeAddress(0x300u)));
    // The bytes are checked through the clone, so it must carry the loaded contents along.
    std::unique_ptr<StackItem> copy(item->clone());
    const unsigned char* b = static_cast<const unsigned char*>(copy->resultBuffer());
    EXPECT_EQ((std::vector<unsigned char>{1, 2, 3, 4, 5, 6}), std::vector<unsigned char>(b, b + 6));
    // Bit fields and enumerations use the same item class and do answer with numbers, so the
    // refusal depends on the type record. It covers the zero test and conversion too.
    EXPECT_EQ(InvalidOp::RTRC_IncompatTypes, raised([&] { item->asSigned(); }));
    EXPECT_EQ(InvalidOp::RTRC_IncompatTypes, raised([&] { item->isZero(); }));
    EXPECT_EQ(InvalidOp::RTRC_IncompatTypes, raised([&] { item->genConvert(StackItemS4(state_, 1)); }));
}

TEST_F(CompoundItemTest, TheItemForEachType) {
    const struct {
        unsigned number;
        // A type_info cannot be copied, so the table holds a reference; the object it names lives
        // until the program ends.
        const std::type_info& item;
        unsigned size;
    } predefined[] = {
        {128, typeid(StackItemS1), 1}, {129, typeid(StackItemS2), 2}, {130, typeid(StackItemS4), 4},
        {155, typeid(StackItemS8), 8}, {132, typeid(StackItemU1), 1}, {144, typeid(StackItemU1), 1},
        {148, typeid(StackItemU1), 1}, {133, typeid(StackItemU2), 2}, {145, typeid(StackItemU2), 2},
        {149, typeid(StackItemU2), 2}, {134, typeid(StackItemU4), 4}, {146, typeid(StackItemU4), 4},
        {150, typeid(StackItemU4), 4}, {156, typeid(StackItemU8), 8}, {157, typeid(StackItemU8), 8},
        {136, typeid(StackItemF), 4},  {137, typeid(StackItemD), 8},  {138, typeid(StackItemLD), 16},
        {140, typeid(StackItemComplexF), 8}, {141, typeid(StackItemComplexD), 16},
        {142, typeid(StackItemComplexLD), 32}, {151, typeid(StackItemNull), 0},
    };
    for (const auto& p : predefined) {
        SCOPED_TRACE(p.number);
        std::unique_ptr<StackItem> item = make(TypeItem(p.number));
        // typeid of the dereferenced item gives its dynamic type and must match exactly: an item
        // of a class derived from the expected one would fail.
        EXPECT_TRUE(typeid(*item) == p.item) << typeid(*item).name();
        EXPECT_EQ(p.number, item->type().index().code);
        EXPECT_EQ(p.size, item->size());
        // Items are zero before any load; the item of size 0 made for 151 is not asked.
        if (p.number != 151) {
            EXPECT_TRUE(item->isZero());
        }
        // `make` passes no state, yet the item must refer to the fixture's own.
        EXPECT_EQ(&state_, &item->rep());
    }
    // These numbers raise RTRC_NotSupported, while number 0 below raises RTRC_Other, so a caller
    // can tell the two apart.
    for (unsigned number : {152u, 153u, 154u, 131u, 200u}) {
        SCOPED_TRACE(number);
        EXPECT_EQ(InvalidOp::RTRC_NotSupported, raised([&] { make(TypeItem(number)); }));
    }
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { make(TypeItem(0u)); }));
    // 0xA2 is a pointer to int.
    EXPECT_TRUE(typeid(*make(TypeItem(0xA2u))) == typeid(StackItemAddress));

    TYPE_ENTRY ref(TE_REFERENCE);
    ref.reference.type = TypeRecords::pre(130);
    // Elements of a braced list are evaluated in order, so the records are added with codes 1 to 6
    // as listed, and the function type follows with 7.
    const struct {
        const char* what;
        _TYPE_INDEX type;
        const std::type_info& item;
    } records[] = {
        {"array", unit.array(1, TypeRecords::pre(130), 12), typeid(StackItemArray)},
        {"pointer", unit.pointer(2, TypeRecords::pre(130)), typeid(StackItemAddress)},
        {"reference", unit.add(3, ref), typeid(StackItemAddress)},
        {"enumeration", enumeration(4, 134), typeid(StackItemCompound)},
        {"bit field", bits(5, 3, 0, false), typeid(StackItemCompound)},
        {"class", unit.classType(6, "K", 4, _TYPE_INDEX(nullptr, 0), false, 0), typeid(StackItemCompound)},
    };
    for (const auto& r : records) {
        SCOPED_TRACE(r.what);
        EXPECT_TRUE(typeid(*make(TypeItem(r.type))) == r.item);
    }
    // A function has a type record but no item, and is refused with a different code from the
    // unsupported numbers above.
    const TypeItem function(unit.add(7, TYPE_ENTRY(TE_FUNCTION)));
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { make(function); }));
}

}  // namespace
