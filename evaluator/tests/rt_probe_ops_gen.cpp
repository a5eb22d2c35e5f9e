// evaluator_rt_probe_ops_gen COMMANDS-FILE C-FILE: writes the byte-code
// programs of evaluator_rt_probe's op, run and zero commands over constants
// of every predefined type, and a C program that prints, line by line, the
// answers the probe must give: the same operations done by the C compiler
// of the debuggee.
//
// Where C leaves the answer open the run time's own rules are written out:
// division by zero fails, INT_MIN / -1 is INT_MIN and INT_MIN % -1 is 0, a
// floating value converts to an integer truncated toward zero and clamped
// to 64 bits before it is cut to the width (negative to unsigned is 0),
// booleans are unsigned integers of their width holding 0 or 1 (a value
// converted to one is true when it is not zero), wchar_t is unsigned, long double
// works in double precision (its low double 0), complex division follows
// ((a*c + b*d) + (b*c - a*d)i) / (c*c + d*d) in double precision, and a
// complex value has no real conversion. A floating item holds a double
// until its bytes are made, so a float made from a literal computes with
// the literal's double value.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// The number is the operand that genConvert takes. The C type can differ from the spelling: a
// boolean of 2 bytes is held in an unsigned short. The family decides which test values a type
// gets and how conversions to and from it are written.
struct Type {
    unsigned number;
    const char* spelling;  // as the probe answers it
    unsigned size;
    const char* cType;     // the C type holding the value
    char family;           // s signed, u unsigned, f floating, c complex
};

// Other code picks entries by position: kInt is entry 2, kULongLong entry 7, and limits() reads
// entry 4 as unsigned char. Add new types at the end, or adjust those indexes.
const std::vector<Type> kInts = {
    {128, "signed char", 1, "signed char", 's'},
    {129, "short", 2, "short", 's'},
    {130, "int", 4, "int", 's'},
    {155, "long long", 8, "long long", 's'},
    {132, "unsigned char", 1, "unsigned char", 'u'},
    {133, "unsigned short", 2, "unsigned short", 'u'},
    {134, "unsigned int", 4, "unsigned int", 'u'},
    {156, "unsigned long long", 8, "unsigned long long", 'u'},
};
// Booleans (0 or 1) and wide characters: unsigned integers of their width.
const std::vector<Type> kOthers = {
    {144, "boolean", 1, "unsigned char", 'u'},  {145, "boolean", 2, "unsigned short", 'u'},
    {146, "boolean", 4, "unsigned int", 'u'},   {149, "wchar_t", 2, "unsigned short", 'u'},
    {150, "wchar_t", 4, "unsigned int", 'u'},
};
// kDouble below refers to entry 1, so the order matters here too.
const std::vector<Type> kFloats = {
    {136, "float", 4, "float", 'f'},
    {137, "double", 8, "double", 'f'},
    {138, "long double", 16, "long double", 'f'},
};
const std::vector<Type> kComplex = {
    {140, "float _Complex", 8, "float _Complex", 'c'},
    {141, "double _Complex", 16, "double _Complex", 'c'},
    {142, "long double _Complex", 32, "long double _Complex", 'c'},
};
// These references rely on the tables being defined above them in the same source, where
// initialization runs top to bottom. They stay valid because the tables are const and never
// reallocate.
const Type& kInt = kInts[2];
const Type& kULongLong = kInts[7];
const Type& kDouble = kFloats[1];

// An integer constant: its 64 bits, and whether it is the negative value
// they hold as a signed number.
struct Int {
    unsigned long long bits;
    // The bits alone are ambiguous: 64 one bits are -1 when this is set and 18446744073709551615
    // when it is not.
    bool negative;
};
Int value(long long v) { return {static_cast<unsigned long long>(v), v < 0}; }
Int unsignedValue(unsigned long long v) { return {v, false}; }
// Comparing the sign as well keeps -1 apart from the largest unsigned long long, which has the
// same bits.
bool operator==(const Int& a, const Int& b) { return a.bits == b.bits && a.negative == b.negative; }
std::string decimal(const Int& v) {
    return v.negative ? std::to_string(static_cast<long long>(v.bits)) : std::to_string(v.bits);
}

// The attribute lets the compiler check the arguments against the format string. It stands on a
// separate declaration because GCC does not accept it in this place on a definition.
std::string format(const char* f, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* f, ...) {
    // vsnprintf cuts text beyond 1023 characters without an error, so long operands, such as the
    // 4087-byte strings in limits(), are joined as std::string and do not pass through here.
    char buffer[1024];
    va_list list;
    va_start(list, f);
    std::vsnprintf(buffer, sizeof buffer, f, list);
    va_end(list);
    return buffer;
}

// Gives the edge values of the type and a few ordinary ones. The order is fixed, since
// conversions() calls this again for each index and expects the same list.
std::vector<Int> intValues(const Type& t) {
    const unsigned bits = 8 * t.size;
    if (t.family == 's') {
        // The shift leaves the sign bit and all bits above it set, which is the sign-extended
        // minimum: for 8 bits ...ff80, or -128. The next line keeps bits - 1 ones, here 127. With
        // 64 bits the shifts are 63 and 1, so neither reaches the width of the operand.
        const long long minimum = static_cast<long long>(~0ULL << (bits - 1));
        const long long maximum = static_cast<long long>(~0ULL >> (65 - bits));
        return {value(minimum), value(maximum), value(-1), value(0), value(7), value(-7), value(100)};
    }
    const unsigned long long maximum = ~0ULL >> (64 - bits);
    // The value with just the top bit set, 128 for 8 bits, would be negative if read as signed, so
    // it shows up a comparison or right shift done with the wrong signedness.
    return {unsignedValue(0), unsignedValue(maximum), unsignedValue(7), unsignedValue(1ULL << (bits - 1)),
            unsignedValue(100)};
}

// Kept as text because the same characters go into the probe's command, into the C initializer and
// through strtod here. An entry must be valid for each of them. The leading 0.0 produces the
// division by zero cases.
const std::vector<std::string> kFloatValues = {"0.0", "1.5", "-2.75", "100.25", "0.1", "1e10", "-1e-5", "3.0"};

// The two outputs grow in step: a command that the probe answers needs one statement in the C
// program that prints one line. An expectation missing or given twice shifts all answers after it.
std::vector<std::string> cmds;
// Starts as the head of the C program, with main left open. The generators append statements to
// main, and the closing lines are added at the very end. The helpers print the value's bytes in
// memory order, so the output depends on the byte order of the machine that runs it.
std::vector<std::string> c = {
    "#include <stdio.h>",
    "#include <string.h>",
    "#include <wchar.h>",
    "static void hex(const void* p, unsigned n) {",
    "    const unsigned char* b = p;",
    "    for (unsigned i = 0; i < n; ++i) printf(\"%02x\", b[i]);",
    "}",
    "static void run(unsigned size, const char* spelling, const void* p) {",
    "    printf(\"run\\t%u\\t%s\\t\", size, spelling); hex(p, size); printf(\"\\t-\\n\");",
    "}",
    "static void fail(const char* code) { printf(\"run\\terror\\t%s\\n\", code); }",
    "static void ok(void) { printf(\"op\\tok\\n\"); }",
    "/* The low double of a long double made from a double is +0 here. */",
    "static void runLongDouble(double d) {",
    "    unsigned char b[16]; memset(b, 0, sizeof b); memcpy(b, &d, 8); run(16, \"long double\", b);",
    "}",
    "static void runLongComplex(double re, double im) {",
    "    unsigned char b[32]; memset(b, 0, sizeof b); memcpy(b, &re, 8); memcpy(b + 16, &im, 8);",
    "    run(32, \"long double _Complex\", b);",
    "}",
    "int main(void) {",
};

// Expects the append to succeed. Where it must be refused, the caller replaces the answer through
// c.back() directly after this call.
void op(const std::string& text) {
    cmds.push_back("op " + text);
    c.push_back("    ok();");
}
// Adds no answer by itself. The caller must follow it with exactly one expectation: fail,
// expectRun, expectBool, complexResult or a block that prints one run line.
void runCommand() { cmds.push_back("run"); }
void fail(const char* code) { c.push_back(format("    fail(\"%s\");", code)); }
// Unlike runCommand, this adds command and answer together. The doubled percent sign survives
// format() as a single one, so the C line reads printf("zero\t%d\n", 1) for a zero value.
void zero(bool isZero) {
    cmds.push_back("zero");
    c.push_back(format("    printf(\"zero\\t%%d\\n\", %d);", isZero ? 1 : 0));
}

// Pushes the integer v as an item of type t.
void loadInt(const Int& v, const Type& t) {
    // The constant is loaded at 64 bits and then narrowed, so -7 as a short becomes a load of -7
    // with type 155 followed by genConvert 129. The sign flag picks the signed or unsigned 64-bit
    // type, because the bits alone would not tell them apart.
    if (v.negative)
        op("genLoadIntegralConstant " + decimal(v) + " 155 1 8");
    else
        op(format("genLoadIntegralConstant 0x%llx 156 0 8", v.bits));
    op(format("genConvert %u", t.number));
}
// The text is sent in quotes, unparsed, so the probe does its own reading of the literal.
void loadFloat(const std::string& text, const Type& t) {
    op("genLoadRealValue \"" + text + "\"");
    op(format("genConvert %u", t.number));
}

std::string cInt(const Int& v, const std::string& cType) {
    // C has no negative literals: -9223372036854775808LL would negate a constant that does not fit
    // long long. The minimum is therefore written as the negated maximum minus 1.
    if (v.negative && v.bits == 1ULL << 63) return "(" + cType + ")(-0x7fffffffffffffffLL - 1)";
    // The suffix makes the constant 64 bits wide before the cast narrows it. For -7 and short this
    // gives (short)-7LL.
    return "(" + cType + ")" + decimal(v) + (v.negative ? "LL" : "ULL");
}

// The braces give each expectation its own scope, so that a, b and r can be declared again and
// again in the one main. Joining the parts into a single entry keeps one element of c per answer.
// An empty declaration string only adds a space.
void block(const std::vector<std::string>& lines) {
    std::string text = "    {";
    for (const std::string& l : lines) text += " " + l;
    c.push_back(text + " }");
}

// The result of the C expression in type t.
void expectRun(const Type& t, const std::string& expr, const std::string& decls = "") {
    // The debuggee's own long double bytes are not printed for type 138: the result is reduced to
    // a double and the helper lays out the 16 bytes. Other types are cast to their C type and
    // printed as stored. The expression may use the names that decls declares.
    if (t.number == 138)
        block({decls, "volatile double r = (double)(" + expr + "); runLongDouble(r);"});
    else
        block({decls, format("volatile %s r = (%s)(%s); run(%u, \"%s\", (const void*)&r);", t.cType, t.cType,
                             expr.c_str(), t.size, t.spelling)});
}
void expectBool(const std::string& expr, const std::string& decls = "") {
    // The answer is one byte wide and spelled boolean whatever the operands were, even for two
    // long long or complex values.
    block({decls, "unsigned char r = (" + expr + ") ? 1 : 0; run(1, \"boolean\", &r);"});
}

struct Named {
    const char* name;
    const char* symbol;
};
// floats() and complexes() take the first four entries by index, as the remaining operators have
// no floating form. Keep add, subtract, multiply and divide in front.
const std::vector<Named> kBinary = {{"genAdd", "+"},    {"genSubtract", "-"}, {"genMult", "*"},
                                    {"genDivide", "/"}, {"genModulus", "%"},  {"genBitAnd", "&"},
                                    {"genBitOr", "|"},  {"genBitXor", "^"}};
const std::vector<Named> kRelations = {{"genEQ", "=="}, {"genNE", "!="}, {"genLT", "<"},
                                       {"genLE", "<="}, {"genGT", ">"},  {"genGE", ">="}};

// Integer arithmetic, bit operations, shifts, comparisons, unary operations.
void integers() {
    for (const Type& t : kInts) {
        const std::vector<Int> values = intValues(t);
        std::string unsignedType = t.cType;
        if (t.family == 's') {
            unsignedType = t.cType;
            // The prefix has to go first, or signed char would become "unsigned signed char". The
            // other signed names, such as short, just get unsigned put before them.
            if (unsignedType.rfind("signed ", 0) == 0) unsignedType = unsignedType.substr(7);
            unsignedType = "unsigned " + unsignedType;
        }
        // Sums, differences and products are computed unsigned so that they wrap. Signed overflow
        // is undefined in C, and promotion makes this matter for narrow unsigned types too: 65535
        // * 65535 as unsigned short would be multiplied as int and overflow.
        const std::string wide = t.size == 8 ? "unsigned long long" : "unsigned";
        // Computed for each type but compared only when the type is signed. For int the bits are
        // ...80000000, which is -2147483648 with the negative flag set.
        const Int minimum = value(static_cast<long long>(~0ULL << (8 * t.size - 1)));
        for (const Int& a : values) {
            for (const Int& b : values) {
                // The operands are volatile so that the generated program reads them at run time
                // and the compiler cannot fold the operation away.
                const std::string d =
                    "volatile " + std::string(t.cType) + " a = " + cInt(a, t.cType) + ", b = " + cInt(b, t.cType) + ";";
                for (const Named& n : kBinary) {
                    loadInt(a, t);
                    loadInt(b, t);
                    op(n.name);
                    runCommand();
                    const std::string sym = n.symbol;
                    const bool division = sym == "/" || sym == "%";
                    // These cases come before the general one so that the C program never executes
                    // an undefined division. The second serves each signed width: -128 / -1 in
                    // signed char is 128 after promotion, which cut to a byte is -128 again, the
                    // same as a.
                    if (division && b.bits == 0)
                        fail("RTRC_DivideByZero");
                    else if (division && t.family == 's' && a == minimum && b == value(-1))
                        expectRun(t, sym == "/" ? "a" : "0", d);
                    else if (sym == "+" || sym == "-" || sym == "*")
                        expectRun(t, "(" + wide + ")a " + sym + " (" + wide + ")b", d);
                    else
                        expectRun(t, "a " + sym + " b", d);
                }
                for (const Named& n : kRelations) {
                    loadInt(a, t);
                    loadInt(b, t);
                    op(n.name);
                    runCommand();
                    expectBool("a " + std::string(n.symbol) + " b", d);
                }
            }
            const std::string d = "volatile " + std::string(t.cType) + " a = " + cInt(a, t.cType) + ";";
            // Both expressions are computed in int or wider and cut to the type by expectRun. For
            // unsigned char 7, ~a is -8 as an int and 0xf8 as the result. Negating through the
            // unsigned type lets the minimum wrap to itself.
            for (const auto& unary : std::vector<std::pair<const char*, std::string>>{
                     {"genNegate", "0 - (" + wide + ")a"}, {"genComplement", "~a"}}) {
                loadInt(a, t);
                op(unary.first);
                runCommand();
                expectRun(t, unary.second, d);
            }
            loadInt(a, t);
            op("genNot");
            runCommand();
            expectBool("!a", d);
            // The largest count is the width less one, as shifting an int or long long by its full
            // width is undefined in C.
            for (unsigned n : std::set<unsigned>{0, 1, 3, 8 * t.size - 1}) {
                const std::string count = std::to_string(n);
                // The right shifts differ for negative values: -7 as signed char shifted by 1 is
                // -4 arithmetically, but 249 >> 1 = 124 logically, hence the cast to the unsigned
                // type. The count is pushed as an int whatever the type of a.
                for (const auto& shift : std::vector<std::pair<const char*, std::string>>{
                         {"genLogicalShiftLeft", "(" + wide + ")a << " + count},
                         {"genArithmeticShiftRight", "a >> " + count},
                         {"genLogicalShiftRight", "(" + unsignedType + ")a >> " + count}}) {
                    loadInt(a, t);
                    loadInt(unsignedValue(n), kInt);
                    op(shift.first);
                    runCommand();
                    expectRun(t, shift.second, d);
                }
            }
            // The value as zero or not.
            loadInt(a, t);
            zero(a.bits == 0);
        }
    }
}

// Floating arithmetic, comparisons and unary operations in double precision.
void floats() {
    for (const Type& t : kFloats) {
        for (const std::string& a : kFloatValues) {
            for (const std::string& b : kFloatValues) {
                // The C operands are double even when the items are float or long double. Only
                // expectRun brings the result to the item's type, so the operation is rounded in
                // double first.
                const std::string d = "volatile double a = " + a + ", b = " + b + ";";
                // Stops after genDivide, since % and the bit operators do not apply to floating
                // values.
                for (size_t i = 0; i < 4; ++i) {
                    loadFloat(a, t);
                    loadFloat(b, t);
                    op(kBinary[i].name);
                    runCommand();
                    // The divisor is tested by value here because C itself would give an infinity
                    // or NaN and not an error.
                    if (std::string(kBinary[i].symbol) == "/" && std::strtod(b.c_str(), nullptr) == 0.0)
                        fail("RTRC_DivideByZero");
                    else
                        expectRun(t, "a " + std::string(kBinary[i].symbol) + " b", d);
                }
                for (const Named& n : kRelations) {
                    loadFloat(a, t);
                    loadFloat(b, t);
                    op(n.name);
                    runCommand();
                    expectBool("a " + std::string(n.symbol) + " b", d);
                }
            }
            const std::string d = "volatile double a = " + a + ";";
            loadFloat(a, t);
            op("genNegate");
            runCommand();
            expectRun(t, "-a", d);
            loadFloat(a, t);
            op("genNot");
            runCommand();
            expectBool("!a", d);
        }
    }
}

bool isBool(const Type& t) { return t.number >= 144 && t.number <= 146; }

// C's conversion, with the run time's answer for a negative floating value
// to an unsigned integer.
std::string cConvert(const Type& src, const Type& dst) {
    // Booleans must be tested first because their family is also unsigned. As a plain unsigned
    // conversion 0.1 would be truncated to 0, but as a boolean it is true. The returned expression
    // reads a variable a that the caller has to declare.
    if (isBool(dst)) return "(a) != 0";
    // Going through 64 bits keeps the cast defined when the value does not fit the target: 1e10 to
    // unsigned int is 10000000000 cut to 32 bits, 1410065408, and -2.75 gives 0.
    if (src.family == 'f' && dst.family == 'u')
        return format("(%s)(a < 0 ? 0 : (unsigned long long)(a))", dst.cType);
    // The same two steps with sign: -1e10 to int passes through long long and ends as -1410065408.
    if (src.family == 'f' && dst.family == 's') return format("(%s)(long long)(a)", dst.cType);
    return format("(%s)(a)", dst.cType);
}

// Conversions between every pair of predefined arithmetic types.
void conversions() {
    // Complex types are left out of this table, as complexes() covers conversions to and from
    // them.
    std::vector<Type> all = kInts;
    all.insert(all.end(), kOthers.begin(), kOthers.end());
    all.insert(all.end(), kFloats.begin(), kFloats.end());
    const std::vector<std::string> floatValues = {"1.5", "-2.75", "100.25", "0.1", "-3.9", "1e10", "-1e10", "1e20"};
    for (const Type& s : all) {
        const size_t count = s.family == 'f' ? floatValues.size() : intValues(s).size();
        for (size_t i = 0; i < count; ++i) {
            for (const Type& dst : all) {
                std::string d;
                if (s.family == 'f') {
                    const std::string& v = floatValues[i];
                    const double x = std::strtod(v.c_str(), nullptr);
                    loadFloat(v, s);
                    d = "volatile double a = " + v + ";";
                    // Clamped to the signed or unsigned 64-bit range first.
                    if (dst.family == 's' && (x >= 9223372036854775808.0 || x <= -9223372036854775808.0)) {
                        // The bound replaces a C cast that would be undefined. Cutting it to the
                        // width follows: 1e20 clamps to 0x7fffffffffffffff, whose low 32 bits make
                        // the int result -1.
                        const std::string bound = x > 0 ? "0x7fffffffffffffffLL" : "(-0x7fffffffffffffffLL - 1)";
                        op(format("genConvert %u", dst.number));
                        runCommand();
                        expectRun(dst, "(" + std::string(dst.cType) + ")" + bound, d);
                        continue;
                    }
                    if (dst.family == 'u' && x >= 18446744073709551616.0) continue;
                } else {
                    // A boolean source gets the test values of its width, such as 255, and loadInt
                    // turns them into true. The C variable must therefore hold 1 and not 255,
                    // which the comparison with 0 below provides.
                    const Int v = intValues(s)[i];
                    loadInt(v, s);
                    d = "volatile " + std::string(s.cType) + " a = " +
                        (isBool(s) ? "(" + cInt(v, "unsigned long long") + ") != 0" : cInt(v, s.cType)) + ";";
                }
                op(format("genConvert %u", dst.number));
                runCommand();
                // The value goes straight to double, so a long long of 9223372036854775807 is
                // rounded to 9223372036854775808.0 before it is printed.
                if (dst.number == 138)
                    expectRun(dst, "(double)a", d);
                else
                    expectRun(dst, cConvert(s, dst), d);
            }
        }
    }
}

// The parts are exact in float, so a trip through float _Complex and back changes nothing and the
// expected values can be written in double. The zero pair supplies division by zero and the true
// case of genNot.
const std::vector<std::pair<std::string, std::string>> kComplexValues = {
    {"1.5", "2.0"}, {"-3.0", "0.5"}, {"0.0", "0.0"}, {"4.0", "-2.0"}};

// Pushes re + im i as an item of the complex type t.
void loadComplex(const std::string& re, const std::string& im, const Type& t) {
    // Builds the value from operations: the stack holds re, im and i, genMult makes im * i, and
    // genAdd joins it to re. A failure in complex multiplication or addition thus shows up in the
    // other complex tests as well.
    loadFloat(re, kDouble);
    op(format("genConvert %u", t.number));
    loadFloat(im, kDouble);
    op(format("genConvert %u", t.number));
    // Type 142 uses 8 like double _Complex, since its parts are computed as doubles.
    op(t.number == 140 ? "genLoadI 4" : "genLoadI 8");
    op("genMult");
    op("genAdd");
}

// C's complex value re + im i stored in type t.
void complexResult(const Type& t, const std::string& re, const std::string& im, const std::string& decls = "") {
    if (t.number == 142) {
        block({decls, "runLongComplex(" + re + ", " + im + ");"});
    } else {
        const char* part = t.number == 140 ? "float" : "double";
        block({decls, format("%s _Complex r; __real__ r = %s; __imag__ r = %s; run(%u, \"%s\", (const void*)&r);",
                             part, re.c_str(), im.c_str(), t.size, t.spelling)});
    }
}

// Complex arithmetic: +, - and * as C's _Complex, / by the quotient formula
// in double precision; negation, parts, equality, mixed real operands,
// conversions from every real type and between the complex types.
void complexes() {
    for (const Type& t : kComplex) {
        // Type 142 is also computed with double parts. Only its printing differs, where
        // runLongComplex places the two doubles at bytes 0 and 16.
        const char* part = t.number == 140 ? "float" : "double";
        for (const auto& x : kComplexValues) {
            for (const auto& y : kComplexValues) {
                const std::string d = format(
                    "volatile %s a = %s, b = %s, c = %s, d = %s; %s _Complex x, y, r;"
                    " __real__ x = a; __imag__ x = b; __real__ y = c; __imag__ y = d;",
                    part, x.first.c_str(), x.second.c_str(), y.first.c_str(), y.second.c_str(), part);
                for (size_t i = 0; i < 4; ++i) {
                    loadComplex(x.first, x.second, t);
                    loadComplex(y.first, y.second, t);
                    op(kBinary[i].name);
                    runCommand();
                    std::string e;
                    if (std::string(kBinary[i].symbol) == "/") {
                        // Both parts must be zero for the division to fail. The continue is needed
                        // because fail() has already given the answer for this run, and a block
                        // after it would print a second one.
                        if (std::strtod(y.first.c_str(), nullptr) == 0 && std::strtod(y.second.c_str(), nullptr) == 0) {
                            fail("RTRC_DivideByZero");
                            continue;
                        }
                        // For (1.5 + 2i) / (4 - 2i), den is 16 + 4 = 20, the real part (6 - 4) /
                        // 20 = 0.1 and the imaginary part (8 + 3) / 20 = 0.55. The formula is
                        // spelled out because a compiler's own complex division may round or scale
                        // differently.
                        e = "double den = (double)c * c + (double)d * d;"
                            " __real__ r = ((double)a * c + (double)b * d) / den;"
                            " __imag__ r = ((double)b * c - (double)a * d) / den;";
                    } else {
                        e = "r = x " + std::string(kBinary[i].symbol) + " y;";
                    }
                    if (t.number == 142)
                        block({d, e, "runLongComplex(__real__ r, __imag__ r);"});
                    else
                        block({d, e, format("run(%u, \"%s\", (const void*)&r);", t.size, t.spelling)});
                }
            }
        }
    }
    for (const Type& t : kComplex) {
        for (const auto& x : kComplexValues) {
            const std::string& a = x.first;
            const std::string& b = x.second;
            const std::string d = "volatile double a = " + a + ", b = " + b + ";";
            loadComplex(a, b, t);
            op("genNegate");
            runCommand();
            complexResult(t, "-a", "-b", d);
            for (const auto& p : std::vector<std::pair<const char*, const char*>>{{"genRealPart", "a"},
                                                                                  {"genImaginaryPart", "b"}}) {
                loadComplex(a, b, t);
                op(p.first);
                runCommand();
                // The part comes back as a long double item for each of the three complex types,
                // even from float _Complex.
                block({d, format("runLongDouble(%s);", p.second)});
            }
            // A real operand added to a complex one changes the real part alone, and the result
            // keeps the complex type t and does not become double _Complex.
            loadComplex(a, b, t);
            loadFloat("2.5", kDouble);
            op("genAdd");
            runCommand();
            complexResult(t, "a + 2.5", "b", d);
            loadComplex(a, b, t);
            op("genNot");
            runCommand();
            expectBool("a == 0 && b == 0", d);
            loadComplex(a, b, t);
            zero(std::strtod(a.c_str(), nullptr) == 0 && std::strtod(b.c_str(), nullptr) == 0);
            for (const auto& y : kComplexValues) {
                const std::string e = "volatile double a = " + a + ", b = " + b + ", c = " + y.first +
                                      ", d = " + y.second + ";";
                // Equality needs both parts to match, while inequality is satisfied by one
                // differing part.
                for (const auto& r : std::vector<std::pair<const char*, const char*>>{
                         {"genEQ", "a == c && b == d"}, {"genNE", "a != c || b != d"}}) {
                    loadComplex(a, b, t);
                    loadComplex(y.first, y.second, t);
                    op(r.first);
                    runCommand();
                    expectBool(r.second, e);
                }
            }
            for (const Type& dst : kComplex) {
                loadComplex(a, b, t);
                op(format("genConvert %u", dst.number));
                runCommand();
                if (dst.number == 140)
                    complexResult(dst, "(float)a", "(float)b", d);
                else
                    complexResult(dst, "a", "b", d);
            }
            // The conversion is accepted when appended, so op() still expects ok. The type error
            // is the answer of the run.
            for (const Type* dst : {&kInt, &kDouble}) {
                loadComplex(a, b, t);
                op(format("genConvert %u", dst->number));
                runCommand();
                fail("RTRC_IncompatTypes");
            }
        }
        // The real sources are the integer and floating tables without the booleans and wide
        // characters. The value 3 gains a zero imaginary part.
        std::vector<Type> reals = kInts;
        reals.insert(reals.end(), kFloats.begin(), kFloats.end());
        for (const Type& s : reals) {
            if (s.family == 'f')
                loadFloat("3.0", s);
            else
                loadInt(unsignedValue(3), s);
            op(format("genConvert %u", t.number));
            runCommand();
            complexResult(t, "3.0", "0.0");
        }
    }
}

// The stack's own operations: a copy of the top, and popping it.
void stackOperations() {
    for (const Type* t : {&kInt, &kDouble}) {
        if (t->family == 'f')
            loadFloat("5.0", *t);
        else
            loadInt(unsignedValue(5), *t);
        // Multiplying the top by its copy gives 25 from a single 5, which proves that the copy is
        // a second item. Below, popping the 6 must uncover the 5.
        op("genDupValue");
        op("genMult");
        runCommand();
        expectRun(*t, "25");
        loadInt(unsignedValue(5), kInt);
        loadInt(unsignedValue(6), kInt);
        op("genPop");
        runCommand();
        expectRun(kInt, "5");
    }
    // Nothing is pushed in this program, and the error appears at the run and not at the append.
    // The second run has no operations of its own and must report the same, so nothing carries
    // over from the program before it.
    op("genPop");
    runCommand();
    fail("RTRC_Empty_Stack");
    runCommand();
    fail("RTRC_Empty_Stack");
}

// Jumps and labels: c ? A : B, a skipped branch that would fail, nested
// conditions.
void jumps() {
    // 5 is included to show that any non-zero value counts as true, not just 1.
    for (unsigned cond : {0u, 1u, 5u}) {
        for (const char* jump : {"genFalseJump", "genTrueJump"}) {
            loadInt(unsignedValue(cond), kInt);
            // With genFalseJump and 0 the first load is skipped and 22 remains. With 5 control
            // falls through, loads 11, and genJump 2 passes over the 22. Exactly one value is left
            // either way.
            op(std::string(jump) + " 1");
            loadInt(unsignedValue(11), kInt);
            op("genJump 2");
            op("genLabel 1");
            loadInt(unsignedValue(22), kInt);
            op("genLabel 2");
            runCommand();
            const bool taken = std::string(jump) == "genFalseJump" ? cond == 0 : cond != 0;
            expectRun(kInt, taken ? "22" : "11");
        }
        // The skipped branch divides by zero: nothing of it runs.
        loadInt(unsignedValue(cond), kInt);
        op("genFalseJump 7");
        loadInt(unsignedValue(1), kInt);
        loadInt(unsignedValue(0), kInt);
        op("genDivide");
        op("genPop");
        op("genLabel 7");
        loadInt(unsignedValue(3), kInt);
        runCommand();
        if (cond != 0)
            fail("RTRC_DivideByZero");
        else
            expectRun(kInt, "3");
        // (cond && 4 > 3) ? 5 : 6 with the second test nested.
        loadInt(unsignedValue(cond), kInt);
        // Both tests jump to the same label, as a short-circuit && does. Since 4 > 3 holds, cond
        // alone decides between 5 and 6.
        op("genFalseJump 10");
        loadInt(unsignedValue(4), kInt);
        loadInt(unsignedValue(3), kInt);
        op("genGT");
        op("genFalseJump 10");
        loadInt(unsignedValue(5), kInt);
        op("genJump 11");
        op("genLabel 10");
        loadInt(unsignedValue(6), kInt);
        op("genLabel 11");
        runCommand();
        expectRun(kInt, cond != 0 ? "5" : "6");
    }
}

// Character literals: every escape as gcc compiles it; integer literals:
// their values.
void literals() {
    const std::vector<std::string> escapes = {"A",    "\\n",   "\\t",   "\\v",   "\\b",   "\\r",   "\\f",
                                              "\\a",  "\\\\",  "\\?",   "\\'",   "\\\"",  "\\0",   "\\101",
                                              "\\7",  "\\377", "\\x41", "\\xff", "\\x7",  "\\q"};
    for (const std::string& e : escapes) {
        // The backslashes are sent as they stand, so the probe resolves the escape itself, and the
        // same text stands between single quotes in the C program.
        op("genLoadChar \"" + e + "\"");
        op("genConvert 156");
        runCommand();
        // Plain char may be signed, where '\377' is -1. The cast to unsigned char makes the
        // expected value 255 in either case.
        expectRun(kULongLong, "(unsigned char)'" + e + "'");
    }
    // \x141 needs more than one byte and \x12345678 needs a wchar_t of 4 bytes, so a reader that
    // keeps only a byte is noticed.
    for (const std::string e : {"A", "\\n", "\\x141", "\\x12345678", "\\0", "\\377"}) {
        op("genLoadWChar \"" + e + "\"");
        op("genConvert 156");
        runCommand();
        expectRun(kULongLong, "(unsigned int)L'" + e + "'");
    }
    // The values lie on both sides of the limits of int and unsigned int, with octal, hexadecimal
    // and suffixed forms: 077 must give 63. None is negative, so widening to 64 bits never extends
    // a sign.
    for (const std::string lit :
         {"0", "7", "077", "0x7f", "2147483646", "2147483647", "2147483648", "4294967294", "4294967295",
          "4294967296", "0xffffffff", "1u", "10L", "10UL", "123456789012LL", "0xffffffffffffffffULL",
          "9223372036854775807", "0X1aB", "0777777777777"}) {
        op("genLoadIntegralValue \"" + lit + "\"");
        op("genConvert 156");
        runCommand();
        expectRun(kULongLong, "(unsigned long long)" + lit);
    }
}

// Programs over many chunks, operands at the longest an instruction holds
// and one byte longer (refused when appended), the label that never ends a
// skip.
void limits() {
    // One program of 2000 additions to a starting 0, run once at the end. The sum is 2001000.
    loadInt(unsignedValue(0), kInt);
    for (unsigned i = 1; i <= 2000; ++i) {
        op(format("genLoadIntegralConstant %u 130 1 4", i));
        op("genAdd");
    }
    runCommand();
    expectRun(kInt, "2000 * 2001 / 2");
    const std::string longest(4087, 'x');  // bytes
    op("genString \"" + longest + "y\"");
    // Replaces the ok that op() has just added, so it must directly follow that call. The refused
    // instruction leaves no part in the program, and the shorter string after it is the first
    // operand.
    c.back() = "    printf(\"op\\terror\\toperand too long\\n\");";
    op("genString \"" + longest + "\"");
    // Index 4086 is the last of the 4087 characters. Reading an x there shows that the string was
    // kept to its end.
    op("genLoadIntegralConstant 4086 130 1 4");
    op("genIndex 1");
    op("genLoadIndirect 0 132");
    runCommand();
    expectRun(kInts[4], "'x'");
    const std::string zeros(4087, '0');  // with the 7 and the NUL the longest text
    op("genLoadIntegralValue \"" + zeros + "07\"");
    c.back() = "    printf(\"op\\terror\\toperand too long\\n\");";
    // The zeros make the literal octal, so its value stays 7 at whatever length.
    op("genLoadIntegralValue \"" + zeros + "7\"");
    op("genConvert 130");
    runCommand();
    expectRun(kInt, "07");
    runCommand();
    fail("RTRC_Empty_Stack");
    // No genLabel carries this number, so the skip runs past the load to the end of the program,
    // and the run fails although a value would have been pushed.
    op("genJump 0xFFFFFFFF");
    loadInt(unsignedValue(1), kInt);
    runCommand();
    fail("RTRC_Other");
}

// A path that cannot be opened leaves the stream in a failed state, so the output lines do nothing
// and the result is false.
bool write(const char* path, const std::vector<std::string>& lines) {
    std::ofstream out(path);
    for (const std::string& l : lines) out << l << '\n';
    return static_cast<bool>(out);
}

}  // namespace

// Returns 2 for wrong usage, 1 when writing fails and 0 otherwise. The sections can run in any
// order as each ends its last program with a run, but the lines closing the C main must come after
// them.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s COMMANDS-FILE C-FILE\n", argv[0]);
        return 2;
    }
    integers();
    floats();
    conversions();
    complexes();
    stackOperations();
    jumps();
    literals();
    limits();
    c.push_back("    return 0;");
    c.push_back("}");
    // The C program is not written if the commands file fails.
    return write(argv[1], cmds) && write(argv[2], c) ? 0 : 1;
}
