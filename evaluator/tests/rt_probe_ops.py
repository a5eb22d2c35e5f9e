#!/usr/bin/env python3
"""Writes the byte-code programs of evaluator_rt_probe's op, run and zero
commands over constants of every predefined type, and a C program that
prints, line by line, the answers the probe must give: the same operations
done by the C compiler of the debuggee.

rt_probe_ops.py COMMANDS-FILE C-FILE

Where C leaves the answer open the run time's own rules are written out:
division by zero fails, INT_MIN / -1 is INT_MIN and INT_MIN % -1 is 0, a
floating value converts to an integer truncated toward zero and clamped to
64 bits before it is cut to the width (negative to unsigned is 0), booleans
and wchar_t are unsigned integers of their width, long double works in
double precision (its low double 0), complex division follows
((a*c + b*d) + (b*c - a*d)i) / (c*c + d*d) in double precision. A floating
item holds a double until its bytes are made, so a float made from a
literal computes with the literal's double value."""
import sys

commands_file, c_file = sys.argv[1], sys.argv[2]

# number, probe spelling, size, C type holding the value, family
INTS = [
    (128, "signed char", 1, "signed char", "s"),
    (129, "short", 2, "short", "s"),
    (130, "int", 4, "int", "s"),
    (155, "long long", 8, "long long", "s"),
    (132, "unsigned char", 1, "unsigned char", "u"),
    (133, "unsigned short", 2, "unsigned short", "u"),
    (134, "unsigned int", 4, "unsigned int", "u"),
    (156, "unsigned long long", 8, "unsigned long long", "u"),
]
# Booleans and wide characters: unsigned integers of their width.
OTHERS = [
    (144, "boolean", 1, "unsigned char", "u"),
    (145, "boolean", 2, "unsigned short", "u"),
    (146, "boolean", 4, "unsigned int", "u"),
    (149, "wchar_t", 2, "unsigned short", "u"),
    (150, "wchar_t", 4, "unsigned int", "u"),
]
FLOATS = [
    (136, "float", 4, "float", "f"),
    (137, "double", 8, "double", "f"),
    (138, "long double", 16, "long double", "f"),
]
COMPLEX = [
    (140, "float _Complex", 8, "float _Complex", "c"),
    (141, "double _Complex", 16, "double _Complex", "c"),
    (142, "long double _Complex", 32, "long double _Complex", "c"),
]

def int_values(t):
    bits = 8 * t[2]
    if t[4] == "s":
        return [-(1 << (bits - 1)), (1 << (bits - 1)) - 1, -1, 0, 7, -7, 100]
    return [0, (1 << bits) - 1, 7, 1 << (bits - 1), 100]

FLOAT_VALUES = ["0.0", "1.5", "-2.75", "100.25", "0.1", "1e10", "-1e-5", "3.0"]

cmds = []
c = ['#include <stdio.h>', '#include <string.h>', '#include <wchar.h>',
     'static void hex(const void* p, unsigned n) {',
     '    const unsigned char* b = p;',
     '    for (unsigned i = 0; i < n; ++i) printf("%02x", b[i]);',
     '}',
     'static void run(unsigned size, const char* spelling, const void* p) {',
     '    printf("run\\t%u\\t%s\\t", size, spelling); hex(p, size); printf("\\t-\\n");',
     '}',
     'static void fail(const char* code) { printf("run\\terror\\t%s\\n", code); }',
     'static void ok(void) { printf("op\\tok\\n"); }',
     '/* The low double of a long double made from a double is +0 here. */',
     'static void runLongDouble(double d) {',
     '    unsigned char b[16]; memset(b, 0, sizeof b); memcpy(b, &d, 8); run(16, "long double", b);',
     '}',
     'static void runLongComplex(double re, double im) {',
     '    unsigned char b[32]; memset(b, 0, sizeof b); memcpy(b, &re, 8); memcpy(b + 16, &im, 8);',
     '    run(32, "long double _Complex", b);',
     '}',
     'int main(void) {']

def op(text):
    cmds.append("op " + text)
    c.append("    ok();")

def load_int(v, t):
    """Pushes the integer v as an item of type t."""
    if v < 0:
        op("genLoadIntegralConstant %d 155 1 8" % v)
    else:
        op("genLoadIntegralConstant 0x%x 156 0 8" % v)
    op("genConvert %d" % t[0])

def load_float(text, t):
    op('genLoadRealValue "%s"' % text)
    op("genConvert %d" % t[0])

def c_int(v, ctype):
    if v == -(1 << 63):
        return "(%s)(-0x7fffffffffffffffLL - 1)" % ctype
    return "(%s)%dLL" % (ctype, v) if v < 0 else "(%s)%dULL" % (ctype, v)

def block(lines):
    c.append("    { " + " ".join(lines) + " }")

def expect_run(t, expr, decls=""):
    """The result of C expression expr in type t."""
    if t[0] == 138:
        block([decls, "volatile double r = (double)(%s); runLongDouble(r);" % expr])
    else:
        block([decls, "volatile %s r = (%s)(%s); run(%d, \"%s\", (const void*)&r);" % (t[3], t[3], expr, t[2], t[1])])

def expect_bool(expr, decls=""):
    block([decls, "unsigned char r = (%s) ? 1 : 0; run(1, \"boolean\", &r);" % expr])

def run_cmd():
    cmds.append("run")

# Integer arithmetic, bit operations, shifts, comparisons, unary operations.
BIN = [("genAdd", "+"), ("genSubtract", "-"), ("genMult", "*"), ("genDivide", "/"), ("genModulus", "%"),
       ("genBitAnd", "&"), ("genBitOr", "|"), ("genBitXor", "^")]
REL = [("genEQ", "=="), ("genNE", "!="), ("genLT", "<"), ("genLE", "<="), ("genGT", ">"), ("genGE", ">=")]
for t in INTS:
    vals = int_values(t)
    unsigned_type = t[3] if t[4] == "u" else "unsigned " + t[3].replace("signed ", "")
    wide = "unsigned long long" if t[2] == 8 else "unsigned"
    minimum = -(1 << (8 * t[2] - 1))
    for a in vals:
        for b in vals:
            d = "volatile %s a = %s, b = %s;" % (t[3], c_int(a, t[3]), c_int(b, t[3]))
            for name, sym in BIN:
                load_int(a, t); load_int(b, t); op(name); run_cmd()
                if sym in "/%" and b == 0:
                    c.append('    fail("RTRC_DivideByZero");')
                elif sym in "/%" and t[4] == "s" and a == minimum and b == -1:
                    expect_run(t, "a" if sym == "/" else "0", d)
                elif sym in "+-*":
                    expect_run(t, "(%s)a %s (%s)b" % (wide, sym, wide), d)
                else:
                    expect_run(t, "a %s b" % sym, d)
            for name, sym in REL:
                load_int(a, t); load_int(b, t); op(name); run_cmd()
                expect_bool("a %s b" % sym, d)
        d = "volatile %s a = %s;" % (t[3], c_int(a, t[3]))
        for name, expr in [("genNegate", "0 - (%s)a" % wide), ("genComplement", "~a")]:
            load_int(a, t); op(name); run_cmd(); expect_run(t, expr, d)
        load_int(a, t); op("genNot"); run_cmd(); expect_bool("!a", d)
        for n in sorted({0, 1, 3, 8 * t[2] - 1}):
            for name, expr in [("genLogicalShiftLeft", "(%s)a << %d" % (wide, n)),
                               ("genArithmeticShiftRight", "a >> %d" % n),
                               ("genLogicalShiftRight", "(%s)a >> %d" % (unsigned_type, n))]:
                load_int(a, t); load_int(n, INTS[2]); op(name); run_cmd(); expect_run(t, expr, d)
        # The value as zero or not.
        load_int(a, t); cmds.append("zero"); c.append('    printf("zero\\t%%d\\n", %d);' % (1 if a == 0 else 0))

# Floating arithmetic, comparisons and unary operations in double precision.
for t in FLOATS:
    for a in FLOAT_VALUES:
        for b in FLOAT_VALUES:
            d = "volatile double a = %s, b = %s;" % (a, b)
            for name, sym in BIN[:4]:
                load_float(a, t); load_float(b, t); op(name); run_cmd()
                if sym == "/" and float(b) == 0.0:
                    c.append('    fail("RTRC_DivideByZero");')
                else:
                    expect_run(t, "a %s b" % sym, d)
            for name, sym in REL:
                load_float(a, t); load_float(b, t); op(name); run_cmd(); expect_bool("a %s b" % sym, d)
        d = "volatile double a = %s;" % a
        load_float(a, t); op("genNegate"); run_cmd(); expect_run(t, "-a", d)
        load_float(a, t); op("genNot"); run_cmd(); expect_bool("!a", d)

# Conversions between every pair of predefined arithmetic types.
ALL = INTS + OTHERS + FLOATS
def c_convert(src_expr, src, dst, value_is_negative):
    """C's conversion, with the run time's answer for a negative floating
    value to an unsigned integer."""
    if src[4] == "f" and dst[4] == "u":
        return "(%s)(%s < 0 ? 0 : (unsigned long long)(%s))" % (dst[3], src_expr, src_expr)
    if src[4] == "f" and dst[4] == "s":
        return "(%s)(long long)(%s)" % (dst[3], src_expr)
    return "(%s)(%s)" % (dst[3], src_expr)

for s in ALL:
    if s[4] == "f":
        values = ["1.5", "-2.75", "100.25", "0.1", "-3.9", "1e10", "-1e10", "1e20"]
    else:
        values = int_values(s)
    for v in values:
        for dst in ALL:
            if s[4] == "f":
                load_float(v, s)
                d = "volatile double a = %s;" % v
                # Clamped to the signed or unsigned 64-bit range first.
                if dst[4] == "s" and abs(float(v)) >= 2.0 ** 63:
                    src = "(%s)%s" % (dst[3], "0x7fffffffffffffffLL" if float(v) > 0 else "(-0x7fffffffffffffffLL - 1)")
                    op("genConvert %d" % dst[0]); run_cmd(); expect_run(dst, src, d)
                    continue
                if dst[4] == "u" and float(v) >= 2.0 ** 64:
                    continue
            else:
                load_int(v, s)
                d = "volatile %s a = %s;" % (s[3], c_int(v, s[3]))
            op("genConvert %d" % dst[0]); run_cmd()
            if dst[0] == 138:
                expect_run(dst, "(double)a", d)
            else:
                expect_run(dst, c_convert("a", s, dst, False), d)

# Complex arithmetic: a + bi built from its parts; +, - and * as C's _Complex,
# / by the quotient formula in double precision.
CPLX_VALUES = [("1.5", "2.0"), ("-3.0", "0.5"), ("0.0", "0.0"), ("4.0", "-2.0")]
def load_complex(re, im, t):
    load_float(re, FLOATS[1]); op("genConvert %d" % t[0])
    load_float(im, FLOATS[1]); op("genConvert %d" % t[0])
    op("genLoadI %d" % (4 if t[0] == 140 else 8)); op("genMult"); op("genAdd")

for t in COMPLEX:
    part = {140: "float", 141: "double", 142: "double"}[t[0]]
    for (a, b) in CPLX_VALUES:
        for (cc, dd) in CPLX_VALUES:
            d = ("volatile %s a = %s, b = %s, c = %s, d = %s; %s _Complex x, y, r;"
                 " __real__ x = a; __imag__ x = b; __real__ y = c; __imag__ y = d;") % (part, a, b, cc, dd, part)
            for name, sym in BIN[:4]:
                load_complex(a, b, t); load_complex(cc, dd, t); op(name); run_cmd()
                if sym == "/":
                    if float(cc) == 0 and float(dd) == 0:
                        c.append('    fail("RTRC_DivideByZero");')
                        continue
                    e = ("double den = (double)c * c + (double)d * d;"
                         " __real__ r = ((double)a * c + (double)b * d) / den;"
                         " __imag__ r = ((double)b * c - (double)a * d) / den;")
                else:
                    e = "r = x %s y;" % sym
                if t[0] == 142:
                    block([d, e, "runLongComplex(__real__ r, __imag__ r);"])
                else:
                    block([d, e, "run(%d, \"%s\", (const void*)&r);" % (t[2], t[1])])

def complex_result(t, re, im, decls=""):
    """C's complex value re + im i stored in type t."""
    if t[0] == 142:
        block([decls, "runLongComplex(%s, %s);" % (re, im)])
    else:
        part = "float" if t[0] == 140 else "double"
        block([decls, "%s _Complex r; __real__ r = %s; __imag__ r = %s; run(%d, \"%s\", (const void*)&r);"
               % (part, re, im, t[2], t[1])])

# Complex negation, parts, equality, mixed real operands, conversions from
# every real type and between the complex types; a complex value has no
# real or integer conversion.
for t in COMPLEX:
    for (a, b) in CPLX_VALUES:
        d = "volatile double a = %s, b = %s;" % (a, b)
        load_complex(a, b, t); op("genNegate"); run_cmd(); complex_result(t, "-a", "-b", d)
        for name, expr in [("genRealPart", "a"), ("genImaginaryPart", "b")]:
            load_complex(a, b, t); op(name); run_cmd()
            block([d, "runLongDouble(%s);" % expr])
        load_complex(a, b, t); load_float("2.5", FLOATS[1]); op("genAdd"); run_cmd()
        complex_result(t, "a + 2.5", "b", d)
        load_complex(a, b, t); op("genNot"); run_cmd(); expect_bool("a == 0 && b == 0", d)
        load_complex(a, b, t); cmds.append("zero")
        c.append("    printf(\"zero\\t%d\\n\", " + str(1 if float(a) == 0 and float(b) == 0 else 0) + ");")
        for (cc, dd) in CPLX_VALUES:
            e = "volatile double a = %s, b = %s, c = %s, d = %s;" % (a, b, cc, dd)
            for name, expr in [("genEQ", "a == c && b == d"), ("genNE", "a != c || b != d")]:
                load_complex(a, b, t); load_complex(cc, dd, t); op(name); run_cmd(); expect_bool(expr, e)
        for dst in COMPLEX:
            load_complex(a, b, t); op("genConvert %d" % dst[0]); run_cmd()
            if dst[0] == 140:
                complex_result(dst, "(float)a", "(float)b", d)
            else:
                complex_result(dst, "a", "b", d)
        for dst in INTS[2:3] + FLOATS[1:2]:
            load_complex(a, b, t); op("genConvert %d" % dst[0]); run_cmd()
            c.append('    fail("RTRC_IncompatTypes");')
    for s_t in INTS + FLOATS:
        v = "3.0" if s_t[4] == "f" else 3
        if s_t[4] == "f":
            load_float(v, s_t)
        else:
            load_int(v, s_t)
        op("genConvert %d" % t[0]); run_cmd(); complex_result(t, "3.0", "0.0")

# The stack's own operations: a copy of the top, and popping it.
for t in [INTS[2], FLOATS[1]]:
    load_int(5, t) if t[4] != "f" else load_float("5.0", t)
    op("genDupValue"); op("genMult"); run_cmd(); expect_run(t, "25")
    load_int(5, INTS[2]); load_int(6, INTS[2]); op("genPop"); run_cmd(); expect_run(INTS[2], "5")
op("genPop"); run_cmd(); c.append('    fail("RTRC_Empty_Stack");')
run_cmd(); c.append('    fail("RTRC_Empty_Stack");')

# Jumps and labels: c ? A : B, a skipped branch that would fail, nested
# conditions.
for cond in [0, 1, 5]:
    for jump in ["genFalseJump", "genTrueJump"]:
        load_int(cond, INTS[2]); op("%s 1" % jump)
        load_int(11, INTS[2]); op("genJump 2"); op("genLabel 1")
        load_int(22, INTS[2]); op("genLabel 2"); run_cmd()
        taken = (cond == 0) if jump == "genFalseJump" else (cond != 0)
        expect_run(INTS[2], "%d" % (22 if taken else 11))
    # The skipped branch divides by zero: nothing of it runs.
    load_int(cond, INTS[2]); op("genFalseJump 7")
    load_int(1, INTS[2]); load_int(0, INTS[2]); op("genDivide"); op("genPop"); op("genLabel 7")
    load_int(3, INTS[2]); run_cmd()
    if cond:
        c.append('    fail("RTRC_DivideByZero");')
    else:
        expect_run(INTS[2], "3")
    # (cond && 4 > 3) ? 5 : 6 with the second test nested.
    load_int(cond, INTS[2]); op("genFalseJump 10")
    load_int(4, INTS[2]); load_int(3, INTS[2]); op("genGT"); op("genFalseJump 10")
    load_int(5, INTS[2]); op("genJump 11"); op("genLabel 10"); load_int(6, INTS[2]); op("genLabel 11"); run_cmd()
    expect_run(INTS[2], "%d" % (5 if cond else 6))

# Character literals: every escape as gcc compiles it.
ESCAPES = ["A", "\\n", "\\t", "\\v", "\\b", "\\r", "\\f", "\\a", "\\\\", "\\?", "\\'", '\\"', "\\0", "\\101",
           "\\7", "\\377", "\\x41", "\\xff", "\\x7", "\\q"]
for e in ESCAPES:
    op('genLoadChar "%s"' % e); op("genConvert 156"); run_cmd()
    expect_run(INTS[7], "(unsigned char)'%s'" % e)
for e in ["A", "\\n", "\\x141", "\\x12345678", "\\0", "\\377"]:
    op('genLoadWChar "%s"' % e); op("genConvert 156"); run_cmd()
    expect_run(INTS[7], "(unsigned int)L'%s'" % e)
# Integer literals: their values.
LITERALS = ["0", "7", "077", "0x7f", "2147483646", "2147483647", "2147483648", "4294967294", "4294967295",
            "4294967296", "0xffffffff", "1u", "10L", "10UL", "123456789012LL", "0xffffffffffffffffULL",
            "9223372036854775807", "0X1aB", "0777777777777"]
for lit in LITERALS:
    op('genLoadIntegralValue "%s"' % lit); op("genConvert 156"); run_cmd()
    expect_run(INTS[7], "(unsigned long long)%s" % lit)

c.append("    return 0;")
c.append("}")
with open(commands_file, "w") as f:
    f.write("\n".join(cmds) + "\n")
with open(c_file, "w") as f:
    f.write("\n".join(c) + "\n")
