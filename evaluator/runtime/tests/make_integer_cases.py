# Writes integer_cases.inc: integer operations in every width, their results
# computed by a C program compiled with powerpc-linux-gnu-gcc -fwrapv and run
# under qemu-ppc. Run from a scratch directory: python3 make_integer_cases.py
import subprocess, itertools
types = [("s1","signed char",1,True),("s2","short",2,True),("s4","int",4,True),("s8","long long",8,True),
         ("u1","unsigned char",1,False),("u2","unsigned short",2,False),("u4","unsigned int",4,False),("u8","unsigned long long",8,False)]
def vals(w,s):
    bits=8*w
    if s: mn=-(1<<(bits-1)); mx=(1<<(bits-1))-1; return [mn, mx, -1, 0, 7, -7]
    mx=(1<<bits)-1; return [0, mx, 7, 1<<(bits-1)]
binops=["+","-","*","/","%","&","|","^","==","!=","<","<=",">",">="]
cases=[]
for name,ct,w,s in types:
    vs=vals(w,s)
    for op in binops:
        for a,b in itertools.product(vs,vs):
            if op in "/%" and b==0: continue
            if op in "/%" and s and b==-1 and a==-(1<<(8*w-1)) and w>=4: continue
            cases.append((name,ct,w,s,op,a,b))
    for a in vs:
        for op in ["neg","~","!"]:
            cases.append((name,ct,w,s,op,a,0))
        for n in [0,1,3,8*w-1] + ([8,31] if w<4 else []):
            for op in ["<<",">>","lsr"]:
                cases.append((name,ct,w,s,op,a,n))
def lit(v,ct,w,s):
    if s and v==-(1<<(8*w-1)): return "(%s)(%dLL-1)"%(ct,v+1)
    return "(%s)%dLL"%(ct,v) if s else "(%s)%dULL"%(ct,v)
lines=['#include <stdio.h>','int main(void){']
for (name,ct,w,s,op,a,b) in cases:
    A="va"; B="vb"
    decl="{ volatile %s va = %s, vb = %s; "%(ct,lit(a,ct,w,s),lit(b,ct,w,s))
    u="unsigned "+ct.replace("signed ","") if s else ct
    if op in ["==","!=","<","<=",">",">="]: e="(unsigned long long)(%s %s %s)"%(A,op,B)
    elif op=="neg": e="(unsigned long long)(%s)(0ULL-(unsigned long long)%s)"%(u,A)
    elif op=="~": e="(unsigned long long)(%s)(~%s)"%(u,A)
    elif op=="!": e="(unsigned long long)(%s)(!%s)"%(u,A)
    elif op=="<<": e="(unsigned long long)(%s)((%s)%s << %d)"%(u,"unsigned long long" if w==8 else "unsigned",A,b)
    elif op==">>": e="(unsigned long long)(%s)(%s >> %d)"%(u,A,b)
    elif op=="lsr": e="(unsigned long long)(%s)((%s)%s >> %d)"%(u,u,A,b)
    else: e="(unsigned long long)(%s)(%s %s %s)"%(u,A,op,B)
    lines.append(decl+'printf("%%llx\\n", %s); }'%e)
lines.append('return 0;}')
open("ints.c","w").write("\n".join(lines))
subprocess.check_call(["powerpc-linux-gnu-gcc","-O0","-fwrapv","-ffp-contract=off","-o","ints","ints.c"])
out=subprocess.check_output(["qemu-ppc","-L","/usr/powerpc-linux-gnu","./ints"]).decode().split()
assert len(out)==len(cases)
opname={"+":"add","-":"sub","*":"mul","/":"div","%":"mod","&":"band","|":"bor","^":"bxor","==":"eq","!=":"ne","<":"lt","<=":"le",">":"gt",">=":"ge","neg":"neg","~":"bnot","!":"lnot","<<":"shl",">>":"asr","lsr":"lsr"}
rows=[]
for (name,ct,w,s,op,a,b),r in zip(cases,out):
    au=a & ((1<<64)-1); bu=b & ((1<<64)-1)
    rows.append('    {%s, %s, 0x%xull, 0x%xull, 0x%sull},'%(name,opname[op],au,bu,r))
open("integer_cases.inc","w").write("\n".join(rows)+"\n")
print(len(rows))
