# Writes float_cases.inc: floating and complex operations, their results
# computed by a C program compiled with powerpc-linux-gnu-gcc
# -ffp-contract=off and run under qemu-ppc. Float items compute in double
# and round once when their bytes are produced, as the C expressions below
# do. Run from a scratch directory: python3 make_float_cases.py
import subprocess, itertools
vals = ["1.5", "-2.25", "0.1", "1e30", "3.4e38", "1e-40", "-0.0", "7.0", "0.3333333333333333", "1e308", "-1e-310"]
ops = ["+", "-", "*", "/", "==", "!=", "<", "<=", ">", ">="]
names = {"+": "add", "-": "sub", "*": "mul", "/": "div", "==": "eq", "!=": "ne", "<": "lt", "<=": "le", ">": "gt", ">=": "ge"}
cvals = [("1.0", "2.0"), ("3.0", "4.0"), ("-0.5", "1e20"), ("1e-3", "-7.25"), ("0.1", "0.2")]
cops = ["+", "-", "*"]
lines = ['#include <stdio.h>', '#include <string.h>', '#include <complex.h>',
         'static unsigned fb(float f){unsigned u; memcpy(&u,&f,4); return u;}',
         'static unsigned long long db(double d){unsigned long long u; memcpy(&u,&d,8); return u;}',
         'int main(void){']
rows = []
for kind in ["F", "D"]:
    for a, b in itertools.product(vals, vals):
        for op in ops:
            if op == "/" and float(b) == 0.0: continue
            # The operands as the item holds them: a float item holds a float.
            if kind == "F":
                decl = "{ volatile float fa = %s, fb_ = %s; double va = fa, vb = fb_; " % (a, b)
            else:
                decl = "{ volatile double va = %s, vb = %s; " % (a, b)
            if op in ["==", "!=", "<", "<=", ">", ">="]:
                e = 'printf("%%llx\\n", (unsigned long long)(va %s vb));' % op
            elif kind == "F":
                e = 'printf("%%x\\n", fb((float)(va %s vb)));' % op
            else:
                e = 'printf("%%llx\\n", db(va %s vb));' % op
            lines.append(decl + e + " }")
            rows.append((kind, names[op], a, b, "", ""))
for kind in ["CF", "CD"]:
    t = "float" if kind == "CF" else "double"
    for (ar, ai), (br, bi) in itertools.product(cvals, cvals):
        for op in cops:
            # Both kinds compute in double precision; float parts round at the end.
            decl = "{ volatile %s ar = %s, ai = %s, br = %s, bi = %s; double _Complex x = (double)ar + (double)ai * I, y = (double)br + (double)bi * I, r = x %s y; " % (t, ar, ai, br, bi, op)
            if kind == "CF":
                e = 'printf("%x %x\\n", fb((float)creal(r)), fb((float)cimag(r)));'
            else:
                e = 'printf("%llx %llx\\n", db(creal(r)), db(cimag(r)));'
            lines.append(decl + e + " }")
            rows.append((kind, names[op], ar + ", " + ai, br + ", " + bi, "", ""))
lines.append("return 0;}")
open("floats.c", "w").write("\n".join(lines))
subprocess.check_call(["powerpc-linux-gnu-gcc", "-O0", "-ffp-contract=off", "-o", "floats", "floats.c", "-lm"])
out = subprocess.check_output(["qemu-ppc", "-L", "/usr/powerpc-linux-gnu", "./floats"]).decode().strip().split("\n")
assert len(out) == len(rows)
with open("float_cases.inc", "w") as f:
    for (kind, op, a, b, _, _), r in zip(rows, out):
        parts = r.split()
        if kind in ["F", "D"]:
            f.write("    {%s, %s, %s, 0, %s, 0, 0x%sull, 0},\n" % (kind, op, a, b, parts[0]))
        else:
            f.write("    {%s, %s, %s, %s, 0x%sull, 0x%sull},\n" % (kind, op, a, b, parts[0], parts[1]))
print(len(rows))
