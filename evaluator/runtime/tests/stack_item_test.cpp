// The stack item protocol and the integer items: the defaults every family
// inherits, reading from locations, copying, and integer arithmetic,
// shifts, comparisons and conversions in every width against the results of
// the same operations compiled by powerpc-linux-gnu-gcc -fwrapv and run
// under qemu-ppc (integer_cases.inc).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "evaluator/runtime/debuggee_address.h"
#include "evaluator/runtime/stack_item.h"
#include "evaluator/runtime/stack_item_integer.h"
#include "evaluator/services/tests/scripted_fixture.h"

namespace {

using scripted::script;

// The script is state shared by all tests, reached through script(), so SetUp replaces it with a
// fresh one each time. Without that, register widths, register kinds or memory set by one test
// would leak into the next.
class StackItemTest : public ScriptedServicesTest {
protected:
    void SetUp() override {
        ScriptedServicesTest::SetUp();
        script() = scripted::Script();
    }
};

// Overrides only what it must: every other operation is the default.
class BareItem : public StackItem {
public:
    // Passes type code 130 up to the base; StackItemS4 reports the same code in the copy test
    // below.
    explicit BareItem(HandleState& rep) : StackItem(rep, 130, nullptr) {}
    // The caller owns the raw pointer that comes back; the tests that clone wrap it in a
    // unique_ptr at once.
    StackItem* clone() const override { return new BareItem(*this); }
    // load() asks for this many bytes, so a location that can supply only 2 makes it fail.
    unsigned size() const override { return 4; }
};

// A 4-byte buffer value, for the base class's load.
class BufferItem : public BareItem {
public:
    using BareItem::BareItem;
    // The override is const but load() writes through the pointer, hence the const_cast. The
    // inherited version returns null, which load() refuses.
    void* resultBuffer() const override { return const_cast<unsigned char*>(bytes); }
    unsigned char bytes[4] = {};
};

TEST_F(StackItemTest, DefaultsFailAsIncompatible) {
    BareItem item(state_);
    const BareItem other(state_);
    // The lambdas are only stored here and run one by one in the loop below. They capture item and
    // other by reference, so both must outlive the list.
    const std::vector<std::function<void()>> calls = {
        [&] { item.genPointerAdd(other); },  [&] { item.genAdd(other); },
        [&] { item.genPointerSubtract(other); }, [&] { item.genSubtract(other); },
        [&] { item.genMult(other); },        [&] { item.genDivide(other); },
        [&] { item.genModulus(other); },     [&] { item.genBitAnd(other); },
        [&] { item.genBitOr(other); },       [&] { item.genBitXor(other); },
        [&] { item.genConcatenate(other); }, [&] { item.genIndex(other, 4); },
        [&] { item.genNegate(); },           [&] { item.genComplement(); },
        [&] { item.genNot(); },              [&] { item.genConvert(other); },
        [&] { item.genLogicalShiftLeft(other); }, [&] { item.genLogicalShiftRight(other); },
        [&] { item.genArithmeticShiftRight(other); }, [&] { item.genEQ(other); },
        [&] { item.genNE(other); },          [&] { item.genLT(other); },
        [&] { item.genLE(other); },          [&] { item.genGT(other); },
        [&] { item.genGE(other); },          [&] { item.isZero(); },
        [&] { item.asUnsigned(); },          [&] { item.asSigned(); },
        [&] { item.asLongDouble(); },        [&] { item.realPart(); },
        [&] { item.imaginaryPart(); },
    };
    for (std::size_t i = 0; i < calls.size(); ++i) {
        // A failure prints the position in the list, counted from 0: trace 1 is genAdd, trace 2 is
        // genPointerSubtract.
        SCOPED_TRACE(i);
        EXPECT_EQ(InvalidOp::RTRC_IncompatTypes, raised(calls[i]));
    }
    // These queries have a harmless default answer in place of an exception, so callers may ask
    // them of any item.
    EXPECT_FALSE(item.isArray());
    EXPECT_FALSE(item.mayBeAddress());
    EXPECT_EQ(nullptr, item.resultBuffer());
    // The order matters: stringLength() raises until the item is marked as lying in debugger
    // memory, and then the default answers 0.
    EXPECT_EQ(InvalidOp::RTRC_AssertFail, raised([&] { item.stringLength(); }));
    item.setInDebuggerAddressSpace();
    EXPECT_EQ(0u, item.stringLength());
    // No buffer: nothing to load into.
    script().memory[0x1000] = 1;
    // RTRC_Other, as opposed to RTRC_ReadMemoryFailed, tells a missing buffer from memory that
    // can't be read.
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { item.load(DebuggeeLocation(DebuggeeAddress(0x1000u))); }));
}

// One item is loaded again and again, so each load must replace the bytes, location and flags left
// by the one before.
TEST_F(StackItemTest, LoadsFromLocations) {
    scripted::poke(0x2000, {0x12, 0x34, 0x56, 0x78});
    scripted::poke(0x3000, {0xAA, 0xBB});
    BufferItem item(state_);
    // Set beforehand so that the check after the load proves that reading debuggee memory clears
    // the mark.
    item.setInDebuggerAddressSpace();
    item.load(DebuggeeLocation(DebuggeeAddress(0x2000u)));
    EXPECT_EQ((std::vector<unsigned char>{0x12, 0x34, 0x56, 0x78}), std::vector<unsigned char>(item.bytes, item.bytes + 4));
    EXPECT_EQ(DebuggeeLocation::kMemory, item.location().kind());
    EXPECT_EQ(0x2000u, item.location().address().addr());
    EXPECT_FALSE(item.inDebuggerAddressSpace());
    EXPECT_FALSE(item.readFromRegister());

    // Only 2 of 4 bytes: the read fails and the item has no location.
    EXPECT_EQ(InvalidOp::RTRC_ReadMemoryFailed, raised([&] { item.load(DebuggeeLocation(DebuggeeAddress(0x3000u))); }));
    // The load before this one succeeded at 0x2000; a failed load must drop that location, or the
    // item would claim bytes it no longer matches.
    EXPECT_EQ(DebuggeeLocation::kNone, item.location().kind());
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { item.load(DebuggeeLocation()); }));

    // From debugger memory; then from a register, which marks the item.
    unsigned char literal[4] = {1, 2, 3, 4};
    // The cast to void* picks the constructor for debugger memory; the UBYTEP argument further
    // down picks the one for a register.
    item.load(DebuggeeLocation(static_cast<void*>(literal)));
    EXPECT_EQ(4, item.bytes[3]);
    EXPECT_FALSE(item.readFromRegister());
    // 32 bits match the item's 4 bytes, so the register is taken whole and its first byte, 9,
    // lands in bytes[0].
    script().registerBits = 32;
    script().registerBytes = {9, 8, 7, 6};
    item.load(DebuggeeLocation(UBYTEP(5)));
    EXPECT_TRUE(item.readFromRegister());
    EXPECT_EQ(9, item.bytes[0]);
    EXPECT_EQ(DebuggeeLocation::kRegister, item.location().kind());
    // An item narrower than its integer register (an int of a 64-bit
    // thread) takes the register's low-order bytes.
    script().registerBits = 64;
    // The value 18 sits in the last four bytes. Taking the first four would give FF FF FF FF, so
    // the pattern shows which half was read.
    script().registerBytes = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 18};
    item.load(DebuggeeLocation(UBYTEP(6)));
    EXPECT_EQ((std::vector<unsigned char>{0, 0, 0, 18}), std::vector<unsigned char>(item.bytes, item.bytes + 4));
    EXPECT_EQ(DebuggeeLocation::kRegister, item.location().kind());
    // A floating register holds no narrower value that way.
    script().registerKind = 2;
    // Width and item size are as in the integer case above; only registerKind differs, and that
    // alone turns the load into a failure.
    EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { item.load(DebuggeeLocation(UBYTEP(7))); }));
    script().registerKind = 1;
}

TEST_F(StackItemTest, CopiesKeepAddressAndDebuggerSpaceOnly) {
    scripted::poke(0x2000, {0, 0, 0, 42});
    StackItemS4 item(state_, 0);
    // Gives the original a memory location, so that kNone in the copy means it was left behind and
    // not that it never existed.
    item.load(DebuggeeLocation(DebuggeeAddress(0x2000u)));
    // Every mark is set on the original, since a false in the copy would prove nothing if the
    // original were false too.
    item.setFromRegisterVariable();
    item.setReadFromRegister();
    item.setInDebuggerAddressSpace();
    StackItemS4 below(state_, 1);
    item.setNext(&below);
    std::unique_ptr<StackItem> copy(item.clone());
    EXPECT_EQ(nullptr, copy->next());
    EXPECT_TRUE(copy->inDebuggerAddressSpace());
    EXPECT_FALSE(copy->fromRegisterVariable());
    EXPECT_FALSE(copy->readFromRegister());
    EXPECT_EQ(DebuggeeLocation::kNone, copy->location().kind());
    EXPECT_EQ(42u, copy->asUnsigned());
    EXPECT_EQ(130u, copy->type().index().code);
    // below is declared after item and so is destroyed first. Unlinking keeps item from pointing
    // at a dead object when its own destructor runs.
    item.setNext(nullptr);
}

TEST_F(StackItemTest, NullScopeIsTheFileScope) {
    // Scopes are only compared by address in this test, so any two distinct non-null pointers will
    // do and no ScopeItem has to be built.
    ScopeItem* const file = reinterpret_cast<ScopeItem*>(&state_);
    state_._fileScope = file;
    StackItemU1 item(state_, 1);
    EXPECT_EQ(file, item.scope());
    const ScopeItem* const other = reinterpret_cast<const ScopeItem*>(&item);
    item.setScope(other);
    EXPECT_EQ(other, item.scope());
    // Null is not stored as "no scope": the item answers with the handle's file scope again, as it
    // did before any scope was set.
    item.setScope(nullptr);
    EXPECT_EQ(file, item.scope());
}

// The letter gives the signedness and the digit the width in bytes. The case table is written with
// these names.
enum Kind { s1, s2, s4, s8, u1, u2, u4, u8 };
// The order carries meaning: the six comparisons eq to ge must stay adjacent, because
// IntegerOperationsEqualC tells them from the other operations by range.
enum Op { add, sub, mul, div, mod, band, bor, bxor, eq, ne, lt, le, gt, ge, neg, bnot, lnot, shl, asr, lsr };

// The cast cuts v to the width of the kind, so one 64-bit pattern serves them all: 0x80 as s1 is
// -128, and all ones is -1 in every signed kind.
std::unique_ptr<StackItem> make(HandleState& rep, Kind k, std::uint64_t v) {
    switch (k) {
        case s1: return std::make_unique<StackItemS1>(rep, static_cast<std::int8_t>(v));
        case s2: return std::make_unique<StackItemS2>(rep, static_cast<std::int16_t>(v));
        case s4: return std::make_unique<StackItemS4>(rep, static_cast<std::int32_t>(v));
        case s8: return std::make_unique<StackItemS8>(rep, static_cast<std::int64_t>(v));
        case u1: return std::make_unique<StackItemU1>(rep, static_cast<std::uint8_t>(v));
        case u2: return std::make_unique<StackItemU2>(rep, static_cast<std::uint16_t>(v));
        case u4: return std::make_unique<StackItemU4>(rep, static_cast<std::uint32_t>(v));
        case u8: return std::make_unique<StackItemU8>(rep, v);
    }
    // Reached only for a value outside the enumeration, as each of the eight kinds returns above.
    return nullptr;
}

// For a comparison, expected is the 0 or 1 returned; for the rest it is the item's bytes without
// sign extension, so -1 as s1 is 0xFF. The unary operations ignore b, and shifts take it as the
// count.
struct IntegerCase {
    Kind kind;
    Op op;
    unsigned long long a, b, expected;
};
const IntegerCase integerCases[] = {
#include "evaluator/runtime/tests/integer_cases.inc"
};

// The item's bytes as a number, most significant first.
std::uint64_t bytesOf(const StackItem& item) {
    const unsigned char* p = static_cast<const unsigned char*>(item.resultBuffer());
    std::uint64_t v = 0;
    // Nothing is sign-extended: the bytes FF FE give 0xFFFE, also for a signed item. The table's
    // expected values must be written the same way.
    for (unsigned i = 0; i < item.size(); ++i) v = (v << 8) | p[i];
    return v;
}

TEST_F(StackItemTest, IntegerOperationsEqualC) {
    // An empty or truncated table would let the loop pass with little or nothing checked, so the
    // test stops here instead.
    ASSERT_GT(sizeof integerCases / sizeof *integerCases, 3000u);
    for (const IntegerCase& c : integerCases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " op " << c.op << " a " << std::hex << c.a << " b "
                                        << c.b);
        // The operations store their result in the left item, so both operands are built anew for
        // each case.
        std::unique_ptr<StackItem> a = make(state_, c.kind, c.a);
        const std::unique_ptr<StackItem> b = make(state_, c.kind, c.b);
        std::uint64_t result = 0;
        switch (c.op) {
            case add: a->genAdd(*b); break;
            case sub: a->genSubtract(*b); break;
            case mul: a->genMult(*b); break;
            case div: a->genDivide(*b); break;
            case mod: a->genModulus(*b); break;
            case band: a->genBitAnd(*b); break;
            case bor: a->genBitOr(*b); break;
            case bxor: a->genBitXor(*b); break;
            case neg: a->genNegate(); break;
            case bnot: a->genComplement(); break;
            case lnot: a->genNot(); break;
            // The count is a u4 whatever the kind of a. Built as the case's own kind it could
            // change: 200 as s1 would become -56.
            case shl: a->genLogicalShiftLeft(*make(state_, u4, c.b)); break;
            case asr: a->genArithmeticShiftRight(*make(state_, u4, c.b)); break;
            case lsr: a->genLogicalShiftRight(*make(state_, u4, c.b)); break;
            case eq: result = a->genEQ(*b); break;
            case ne: result = a->genNE(*b); break;
            case lt: result = a->genLT(*b); break;
            case le: result = a->genLE(*b); break;
            case gt: result = a->genGT(*b); break;
            case ge: result = a->genGE(*b); break;
        }
        // Comparisons have already put their answer in result; every other operation left it in
        // a's buffer.
        if (c.op < eq || c.op > ge) result = bytesOf(*a);
        EXPECT_EQ(c.expected, result);
    }
}

// The true quotient doesn't fit: -128 / -1 is 128, which in one byte is 0x80 again, that is -128.
// The remainder is 0. A plain machine division may trap on these operands, so the items must
// handle them apart.
TEST_F(StackItemTest, MostNegativeOverMinusOneInEveryWidth) {
    const struct {
        Kind kind;
        std::uint64_t min;
    } cases[] = {{s1, 0x80}, {s2, 0x8000}, {s4, 0x80000000u}, {s8, 0x8000000000000000ull}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Division and remainder each overwrite their left operand, so each needs its own copy of
        // the minimum.
        auto q = make(state_, c.kind, c.min);
        auto r = make(state_, c.kind, c.min);
        const auto minusOne = make(state_, c.kind, ~std::uint64_t(0));
        q->genDivide(*minusOne);
        r->genModulus(*minusOne);
        EXPECT_EQ(c.min, bytesOf(*q));
        EXPECT_EQ(0u, bytesOf(*r));
    }
}

TEST_F(StackItemTest, DivisionByZeroChangesNothing) {
    scripted::poke(0x2000, {0, 0, 0, 9});
    StackItemS4 a(state_, 0);
    // The value is loaded and not just constructed, because a finished arithmetic operation clears
    // the location. Finding kMemory afterwards shows that the zero was caught before anything was
    // stored.
    a.load(DebuggeeLocation(DebuggeeAddress(0x2000u)));
    const StackItemU8 zero(state_, 0);
    EXPECT_EQ(InvalidOp::RTRC_DivideByZero, raised([&] { a.genDivide(zero); }));
    EXPECT_EQ(InvalidOp::RTRC_DivideByZero, raised([&] { a.genModulus(zero); }));
    EXPECT_EQ(9u, a.asUnsigned());
    EXPECT_EQ(DebuggeeLocation::kMemory, a.location().kind());
}

TEST_F(StackItemTest, IntegerEdges) {
    // The left item's signedness reads the operand: -1 is not 4294967295.
    const StackItemS1 minusOne(state_, -1);
    const StackItemU4 allOnes(state_, 0xFFFFFFFFu);
    EXPECT_EQ(0, minusOne.genEQ(allOnes));
    EXPECT_EQ(1, minusOne.genLT(allOnes));
    // With an unsigned left item, -1 is read as 64 one-bits, which differs from 4294967295 too.
    EXPECT_EQ(0, allOnes.genEQ(minusOne));
    // An unsigned 4-byte item widens with zeros even when asked for a signed value, whereas
    // asUnsigned() on the signed item below extends the sign.
    EXPECT_EQ(4294967295u, static_cast<std::uint64_t>(allOnes.asSigned()));
    EXPECT_EQ(~std::uint64_t(0), minusOne.asUnsigned());
    EXPECT_EQ(-1.0, minusOne.asLongDouble().value());
    EXPECT_EQ(4294967295.0, allOnes.asLongDouble().value());
    EXPECT_EQ(0.0, allOnes.imaginaryPart().value());
    EXPECT_TRUE(allOnes.imaginaryPart().universal());
    EXPECT_TRUE(allOnes.mayBeAddress());

    // Conversions keep the low bits; a boolean target is 1 for every value
    // that is not zero, whatever its low bits.
    const StackItemS4 big(state_, 256 + 7);
    StackItemU1 narrow(state_, 0);
    narrow.genConvert(big);
    EXPECT_EQ(7u, narrow.asUnsigned());
    struct ToBool {
        std::int64_t value;
        std::uint64_t expected;
    };
    // 256 and 0x100000000 have a zero low byte: cutting to one byte before testing for zero would
    // wrongly give 0. The value 2 shows that the result is made 1 and not just copied.
    for (const ToBool& c : {ToBool{256, 1}, ToBool{0, 0}, ToBool{-1, 1}, ToBool{0x100000000ll, 1}, ToBool{2, 1}}) {
        StackItemB1 flag(state_, 0);
        flag.genConvert(StackItemS8(state_, c.value));
        EXPECT_EQ(c.expected, flag.asUnsigned()) << c.value;
        EXPECT_EQ(144u, flag.type().index().code);
    }
    StackItemS8 wide(state_, 0);
    // The source's sign decides the widening: -1 in one byte fills all 8 bytes with ones, for the
    // signed and the unsigned target alike.
    wide.genConvert(minusOne);
    EXPECT_EQ(-1, wide.asSigned());
    StackItemU8 wideU(state_, 0);
    wideU.genConvert(minusOne);
    EXPECT_EQ(~std::uint64_t(0), wideU.asUnsigned());
    EXPECT_EQ(InvalidOp::RTRC_IncompatTypes, raised([&] { wide.genConvert(BareItem(state_)); }));

    // Comparisons leave both operands as they were, location included.
    scripted::poke(0x2000, {0, 5});
    StackItemS2 loaded(state_, 0);
    loaded.load(DebuggeeLocation(DebuggeeAddress(0x2000u)));
    EXPECT_EQ(1, loaded.genGT(minusOne));
    EXPECT_EQ(DebuggeeLocation::kMemory, loaded.location().kind());
    EXPECT_EQ(5u, loaded.asUnsigned());
    // An arithmetic result has none.
    loaded.genAdd(minusOne);
    EXPECT_EQ(4u, loaded.asUnsigned());
    // The value 4 is no longer what memory at 0x2000 holds, so the old location must not survive
    // the addition.
    EXPECT_EQ(DebuggeeLocation::kNone, loaded.location().kind());

    StackItemS4 five(state_, 5);
    // Logical not writes 0 over the value but keeps the item's type width, so size() is still 4.
    five.genNot();
    EXPECT_EQ(0u, five.asUnsigned());
    EXPECT_EQ(4u, five.size());
    EXPECT_EQ(0, five.genNE(StackItemU1(state_, 0)));

    // Shift counts at or above the computing width give a value, not a trap.
    for (std::uint64_t count : {32ull, 33ull, 64ull, 0xFFFFFFFFull, 0x100000001ull}) {
        // No result is compared, as only completion is required here. Fresh items in each round
        // keep one shift from feeding the next.
        StackItemS4 x(state_, -8);
        x.genArithmeticShiftRight(StackItemU8(state_, count));
        StackItemS8 y(state_, -8);
        y.genLogicalShiftLeft(StackItemU8(state_, count));
    }
    // Only the low 32 bits of the count are taken.
    StackItemU1 shifted(state_, 200);
    shifted.genLogicalShiftLeft(StackItemU8(state_, 0x100000001ull));
    // 0x100000001 is cut to 1, and 200 << 1 is 400, or 0x190, whose low byte is 0x90, that is 144.
    EXPECT_EQ(144u, shifted.asUnsigned());
}

TEST_F(StackItemTest, ByteOrderIsTheDebuggees) {
    const StackItemS4 v(state_, 0x01020304);
    // The buffer is most significant byte first whatever the host's order, so code that reads it
    // as a host integer must convert it.
    const unsigned char* p = static_cast<const unsigned char*>(v.resultBuffer());
    EXPECT_EQ((std::vector<unsigned char>{1, 2, 3, 4}), std::vector<unsigned char>(p, p + 4));
    const StackItemU2 w(state_, 0xBEEF);
    p = static_cast<const unsigned char*>(w.resultBuffer());
    EXPECT_EQ(0xBE, p[0]);
    EXPECT_EQ(0xEF, p[1]);
    // Loaded bytes are the value as the debuggee holds it.
    scripted::poke(0x4000, {0xFF, 0xFE});
    StackItemS2 s(state_, 0);
    s.load(DebuggeeLocation(DebuggeeAddress(0x4000u)));
    // FF FE is 0xFFFE, which is -2 as a signed 16-bit number.
    EXPECT_EQ(-2, s.asSigned());
}

}  // namespace
