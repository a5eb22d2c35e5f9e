// Floating and complex items: arithmetic and relations against the results
// of the same C operations compiled by powerpc-linux-gnu-gcc and run under
// qemu-ppc (float_cases.inc, made by make_float_cases.py), bytes in the
// debuggee's order, loads, conversions, division by zero.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "evaluator/runtime/debuggee_address.h"
#include "evaluator/runtime/stack_item_complex.h"
#include "evaluator/runtime/stack_item_float.h"
#include "evaluator/runtime/stack_item_integer.h"
#include "evaluator/services/tests/scripted_fixture.h"

namespace {

using scripted::script;

// Each test starts from a newly built Script, so replies and register settings left by an earlier
// test cannot influence it.
class FloatItemTest : public ScriptedServicesTest {
protected:
    void SetUp() override {
        ScriptedServicesTest::SetUp();
        script() = scripted::Script();
    }
};

using Bytes = std::vector<unsigned char>;

// The copy takes exactly size() bytes, so comparing it with an expected vector checks the item's
// width as well as its contents.
Bytes bytesOf(const StackItem& item) {
    const unsigned char* p = static_cast<const unsigned char*>(item.resultBuffer());
    return Bytes(p, p + item.size());
}

// Reads n bytes from offset from, most significant first: 3f 80 00 00 becomes 0x3f800000. Nothing
// is bounds-checked, so from + n must not exceed the vector's length, and with n above 8 the
// leading bytes would shift out.
std::uint64_t number(const Bytes& b, unsigned from, unsigned n) {
    std::uint64_t v = 0;
    for (unsigned i = 0; i < n; ++i) v = (v << 8) | b[from + i];
    return v;
}

// The value as an item of n bytes holds it after reading its own bytes.
FloatNumber stored(double d, unsigned n) {
    // Eight bytes bound n. For n = 4 the round trip rounds the double to single precision, and the
    // number read back is no longer universal, like one loaded from the debuggee.
    unsigned char b[8];
    FloatNumber(d).format(FloatNumber::native, b, n);
    return FloatNumber(b, static_cast<int>(n), FloatNumber::native);
}

// F and D select real items of 4 and 8 bytes, CF and CD complex items with two parts of those
// widths; make() does the mapping.
enum Kind { F, D, CF, CD };
// The first four change the left item, the other six return an answer. A failure trace prints the
// enumerator's number, so op 3 is div and op 6 is lt.
enum Op { add, sub, mul, div, eq, ne, lt, le, gt, ge };

// Operands are kept as doubles for all kinds, and make() narrows them. The real kinds ignore ai
// and bi, and imaginary is compared just for complex arithmetic.
struct FloatCase {
    Kind kind;
    Op op;
    double ar, ai, br, bi;
    unsigned long long real, imaginary;  // result bits, or the relation's answer in real
};
const FloatCase floatCases[] = {
#include "evaluator/runtime/tests/float_cases.inc"
};

// Real items receive a number that went through its stored form, complex items receive their parts
// directly. For F and D the argument i is dropped.
std::unique_ptr<StackItem> make(HandleState& rep, Kind k, double r, double i) {
    switch (k) {
        case F: return std::make_unique<StackItemF>(rep, stored(r, 4));
        case D: return std::make_unique<StackItemD>(rep, stored(r, 8));
        case CF: return std::make_unique<StackItemComplexF>(rep, ComplexF{static_cast<float>(r), static_cast<float>(i)});
        case CD: return std::make_unique<StackItemComplexD>(rep, ComplexD{r, i});
    }
    return nullptr;
}

TEST_F(FloatItemTest, OperationsEqualC) {
    // An empty or shortened include would let the loop below pass while checking little or
    // nothing, so the table's size is asserted first.
    ASSERT_GT(sizeof floatCases / sizeof *floatCases, 2000u);
    for (const FloatCase& c : floatCases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << " op " << c.op << " " << c.ar << "," << c.ai << " "
                                        << c.br << "," << c.bi);
        // Arithmetic writes its result into the left item, so both operands are built afresh for
        // each row and a is not const.
        std::unique_ptr<StackItem> a = make(state_, c.kind, c.ar, c.ai);
        const std::unique_ptr<StackItem> b = make(state_, c.kind, c.br, c.bi);
        // A divisor that rounds to zero in a float item: C gives an infinity.
        if (c.op == div && b->isZero()) {
            EXPECT_EQ(InvalidOp::RTRC_DivideByZero, raised([&] { a->genDivide(*b); }));
            // The item raises where C produced a value, so the expected bits of this row have no
            // counterpart to compare with.
            continue;
        }
        // A relation answers 0 or 1, so a value still at -1 after the switch means that arithmetic
        // was done and the result bytes must be checked instead.
        int relation = -1;
        switch (c.op) {
            case add: a->genAdd(*b); break;
            case sub: a->genSubtract(*b); break;
            case mul: a->genMult(*b); break;
            case div: a->genDivide(*b); break;
            case eq: relation = a->genEQ(*b); break;
            case ne: relation = a->genNE(*b); break;
            case lt: relation = a->genLT(*b); break;
            case le: relation = a->genLE(*b); break;
            case gt: relation = a->genGT(*b); break;
            case ge: relation = a->genGE(*b); break;
        }
        if (relation >= 0) {
            EXPECT_EQ(c.real, static_cast<unsigned long long>(relation));
            continue;
        }
        const Bytes out = bytesOf(*a);
        // Width of one part. The imaginary part follows the real one directly, so for CD the parts
        // are bytes 0 to 7 and 8 to 15.
        const unsigned part = c.kind == F || c.kind == CF ? 4 : 8;
        // Comparing bits rather than values also catches a wrong sign of zero or a different NaN,
        // which == on doubles would miss or reject.
        EXPECT_EQ(c.real, number(out, 0, part));
        if (c.kind == CF || c.kind == CD) {
            EXPECT_EQ(c.imaginary, number(out, part, part));
        }
    }
}

TEST_F(FloatItemTest, SinglePrecisionOnlyWhenBytesAreMade) {
    StackItemF x(state_, 1.0f);
    x.genDivide(StackItemS4(state_, 3));
    x.genMult(StackItemS4(state_, 3));
    // In double 1/3*3 is 1; in float it would be 1 too, so check the double.
    EXPECT_EQ(1.0, x.value().value());
    StackItemF y(state_, 0.1f);
    y.genMult(StackItemD(state_, 10.0));
    // (double)0.1f * 10 is not 1, and its float rounding is 0x3f800000.
    EXPECT_NE(1.0, y.value().value());
    EXPECT_EQ((Bytes{0x3f, 0x80, 0x00, 0x00}), bytesOf(y));
    EXPECT_EQ(4u, StackItemF(state_, 0.0f).size());
    EXPECT_EQ(8u, StackItemD(state_, 0.0).size());
    EXPECT_EQ(16u, StackItemLD(state_, 0.0).size());
    EXPECT_EQ(138u, StackItemLD(state_, 0.0).type().index().code);
    // A long double's bytes: the target's pair of doubles.
    EXPECT_EQ((Bytes{0xc0, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}), bytesOf(StackItemLD(state_, -2.5)));
}

// The divisor is tested before the left item is touched, so after two refused divisions x still
// holds 5.5. Negative zero counts as zero, and a complex divisor is refused when both of its parts
// are zero.
TEST_F(FloatItemTest, DivisionByZeroChangesNothing) {
    StackItemD x(state_, 5.5);
    EXPECT_EQ(InvalidOp::RTRC_DivideByZero, raised([&] { x.genDivide(StackItemS4(state_, 0)); }));
    EXPECT_EQ(InvalidOp::RTRC_DivideByZero, raised([&] { x.genDivide(StackItemD(state_, -0.0)); }));
    EXPECT_EQ(5.5, x.value().value());
    StackItemComplexD z(state_, ComplexD{1, 2});
    EXPECT_EQ(InvalidOp::RTRC_DivideByZero, raised([&] { z.genDivide(StackItemS4(state_, 0)); }));
    EXPECT_EQ(InvalidOp::RTRC_DivideByZero, raised([&] { z.genDivide(StackItemComplexD(state_, ComplexD{0, 0})); }));
    EXPECT_EQ(1.0, z.realPart().value());
    // Integer division by a floating value below 1 in magnitude divides by 0.
    StackItemS4 i(state_, 7);
    // The integer left side truncates 0.5 to 0 before dividing, so the refusal depends on the left
    // item's type and not just on the divisor's own value.
    EXPECT_EQ(InvalidOp::RTRC_DivideByZero, raised([&] { i.genDivide(StackItemD(state_, 0.5)); }));
    EXPECT_EQ(7u, i.asUnsigned());
}

TEST_F(FloatItemTest, ConversionsAndIntegerViews) {
    const StackItemD neg(state_, -3.9);
    StackItemS4 s(state_, 0);
    // genConvert takes over the value and keeps the left item's type. Truncation is toward zero,
    // so -3.9 gives -3 and not -4.
    s.genConvert(neg);
    EXPECT_EQ(-3, s.asSigned());
    StackItemU4 u(state_, 0);
    // A negative value becomes 0 for an unsigned target; it does not wrap to 4294967293.
    u.genConvert(neg);
    EXPECT_EQ(0u, u.asUnsigned());
    EXPECT_EQ(INT64_MAX, StackItemD(state_, 1e30).asSigned());
    StackItemU1 b(state_, 9);
    // 256 fits the 64-bit integer in between and is then cut to one byte, leaving 0. Clamping to
    // the byte's range would have given 255.
    b.genConvert(StackItemD(state_, 256.0));
    EXPECT_EQ(0u, b.asUnsigned());
    StackItemS8 nan(state_, 5);
    nan.genConvert(StackItemD(state_, std::nan("")));  // some value, no trap
    StackItemF f(state_, 0.0f);
    f.genConvert(StackItemS8(state_, -7));
    EXPECT_EQ(-7.0, f.value().value());
    // A number made from an integer is universal, so it can stand on the right of a number in any
    // format.
    EXPECT_TRUE(f.value().universal());
    EXPECT_EQ(InvalidOp::RTRC_IncompatTypes, raised([&] { f.genConvert(StackItemComplexD(state_, ComplexD{1, 2})); }));

    StackItemComplexD c(state_, ComplexD{0, 0});
    c.genConvert(StackItemD(state_, 2.5));
    EXPECT_EQ(2.5, c.realPart().value());
    EXPECT_EQ(0.0, c.imaginaryPart().value());
    // The imaginary part of c is 0 at this point, yet the conversion is refused: the item's type
    // decides, not its value.
    EXPECT_EQ(InvalidOp::RTRC_IncompatTypes, raised([&] { StackItemD(state_, 0).genConvert(c); }));
    EXPECT_EQ(InvalidOp::RTRC_IncompatTypes, raised([&] { c.asSigned(); }));
    // Complex items support equality but have no order, so lt raises instead of comparing the real
    // parts.
    EXPECT_EQ(InvalidOp::RTRC_IncompatTypes, raised([&] { c.genLT(c); }));

    EXPECT_TRUE(StackItemD(state_, -0.0).isZero());
    EXPECT_FALSE(StackItemD(state_, std::nan("")).isZero());
    // The same item is used on both sides, so a shortcut that treats an item as equal to itself
    // would fail here.
    const StackItemD n(state_, std::nan(""));
    EXPECT_EQ(1, n.genNE(n));
    EXPECT_EQ(0, n.genEQ(n));
    // The zero imaginary part of a real value adds nothing.
    StackItemD fromDebuggee(state_, 4.25);
    fromDebuggee.genAdd(StackItemS4(state_, 3));
    fromDebuggee.genSubtract(StackItemS4(state_, 3));
    EXPECT_EQ(4.25, fromDebuggee.value().value());
    StackItemD im(state_, 1.5);
    im.genAdd(*std::unique_ptr<StackItem>(new StackItemD(state_, StackItemS4(state_, 9).imaginaryPart())));
    EXPECT_EQ(1.5, im.value().value());
}

TEST_F(FloatItemTest, ComplexEdges) {
    StackItemComplexD a(state_, ComplexD{1, 2});
    // (1 + 2i)(3 + 4i) has real part 3 - 8 = -5 and imaginary part 4 + 6 = 10. Both need the old
    // real part, so it must not be overwritten before the imaginary part is computed.
    a.genMult(StackItemComplexD(state_, ComplexD{3, 4}));
    EXPECT_EQ(-5.0, a.realPart().value());
    EXPECT_EQ(10.0, a.imaginaryPart().value());
    StackItemComplexD q(state_, ComplexD{1, 2});
    q.genDivide(StackItemComplexD(state_, ComplexD{3, 4}));
    // (1*3 + 2*4) / 25 and (2*3 - 1*4) / 25 in double.
    EXPECT_EQ(11.0 / 25.0, q.realPart().value());
    EXPECT_EQ(2.0 / 25.0, q.imaginaryPart().value());
    StackItemComplexD p(state_, ComplexD{1, 2});
    // A real right operand acts as 2.5 + 0i, so the imaginary part stays 2.
    p.genAdd(StackItemD(state_, 2.5));
    EXPECT_EQ(3.5, p.realPart().value());
    EXPECT_EQ(2.0, p.imaginaryPart().value());
    // The real parts agree, so this answer depends on the imaginary parts being compared too.
    EXPECT_EQ(0, StackItemComplexD(state_, ComplexD{1, 2}).genEQ(StackItemComplexD(state_, ComplexD{1, 3})));
    EXPECT_EQ(1, StackItemComplexD(state_, ComplexD{1, 2}).genNE(StackItemComplexD(state_, ComplexD{1, 3})));
    EXPECT_EQ(1, StackItemComplexD(state_, ComplexD{1, 0}).genEQ(StackItemS4(state_, 1)));
    StackItemComplexF neg(state_, ComplexF{1.5f, -2});
    neg.genNegate();
    // Negation flips the sign of both parts: -1.5 is bf c0 00 00 and 2.0 is 40 00 00 00, real part
    // first.
    EXPECT_EQ((Bytes{0xbf, 0xc0, 0, 0, 0x40, 0, 0, 0}), bytesOf(neg));
    EXPECT_TRUE(StackItemComplexF(state_, ComplexF{0, -0.0f}).isZero());
    EXPECT_EQ(8u, StackItemComplexF(state_, ComplexF{}).size());
    EXPECT_EQ(16u, StackItemComplexD(state_, ComplexD{}).size());
    EXPECT_EQ(32u, StackItemComplexLD(state_, ComplexLD{}).size());
}

TEST_F(FloatItemTest, LoadsFromMemoryOnly) {
    // float _Complex at 0x100: 1.5 then -2.0 at 0x104; a double _Complex at
    // 0x200 has its imaginary part at 0x208.
    scripted::poke(0x100, {0x3f, 0xc0, 0, 0, 0xc0, 0, 0, 0});
    // 40 04 begins the double 2.5 and 3f f0 the double 1.0. The same 16 bytes are read below as a
    // double _Complex, a double and a long double.
    scripted::poke(0x200, {0x40, 0x04, 0, 0, 0, 0, 0, 0, 0x3f, 0xf0, 0, 0, 0, 0, 0, 0});
    StackItemComplexF cf(state_, ComplexF{});
    cf.load(DebuggeeLocation(DebuggeeAddress(0x100u)));
    EXPECT_EQ(1.5, cf.realPart().value());
    EXPECT_EQ(-2.0, cf.imaginaryPart().value());
    EXPECT_EQ(0x100u, cf.location().address().addr());
    StackItemComplexD cd(state_, ComplexD{});
    cd.load(DebuggeeLocation(DebuggeeAddress(0x200u)));
    EXPECT_EQ(2.5, cd.realPart().value());
    EXPECT_EQ(1.0, cd.imaginaryPart().value());
    cd.genNegate();
    // Once negated, cd no longer equals the object at 0x200, so it must stop naming that address
    // as its location.
    EXPECT_EQ(DebuggeeLocation::kNone, cd.location().kind());

    StackItemD d(state_, 0.0);
    d.load(DebuggeeLocation(DebuggeeAddress(0x200u)));
    EXPECT_EQ(2.5, d.value().value());
    EXPECT_FALSE(d.value().universal());
    StackItemF f(state_, 0.0f);
    f.load(DebuggeeLocation(DebuggeeAddress(0x104u)));
    EXPECT_EQ(-2.0, f.value().value());
    // A long double: the pair (2.5, 1.0) is 3.5.
    StackItemLD ld(state_, 0.0);
    ld.load(DebuggeeLocation(DebuggeeAddress(0x200u)));
    EXPECT_EQ(3.5, ld.value().value());

    unsigned char literal[8] = {};
    script().registerBits = 64;
    // Register contents are supplied, so the refusals below do not come from a register that has
    // nothing to give.
    script().registerBytes = Bytes(8, 0);
    for (const DebuggeeLocation& where : {DebuggeeLocation(UBYTEP(3)), DebuggeeLocation(static_cast<void*>(literal))}) {
        EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { d.load(where); }));
        EXPECT_EQ(InvalidOp::RTRC_Other, raised([&] { cd.load(where); }));
    }
}

}  // namespace
