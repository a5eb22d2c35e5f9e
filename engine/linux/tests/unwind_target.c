/* The debuggee of the call-frame rules test, dynamically linked:
   - recurse calls itself until it is 10 deep, then passes the label
     unwind_stop;
   - long_prologue saves the nonvolatile registers and stores its
     arguments before its first statement: a prologue of more than 244
     bytes, with its frame and return address saved at its start;
   - pid_of calls getppid through the procedure linkage table.
   Each runs once; the program ends with status 5. */
#include <unistd.h>

volatile long total;

__attribute__((noinline)) void sink(long n) { total += n; }

__attribute__((noinline)) void recurse(long n) {
    if (n > 0) {
        recurse(n - 1);
        total += 1;
        return;
    }
    __asm__ volatile(".globl unwind_stop\nunwind_stop:");
    sink(n);
}

/* r30 holds the 32-bit program's global offset table pointer. */
#ifdef __powerpc64__
#define LONG_PROLOGUE_R30 "r30",
#else
#define LONG_PROLOGUE_R30
#endif

__attribute__((noinline)) double long_prologue(long a, long b, long c, long d, long e, long f, long g, long h,
                                               double fa, double fb, double fc, double fd, double fe, double ff,
                                               double fg, double fh, double fi, double fj, double fk,
                                               double fl, double fm) {
    __asm__ volatile("" ::: LONG_PROLOGUE_R30 "r14", "r15", "r16", "r17", "r18", "r19", "r20", "r21", "r22", "r23", "r24", "r25",
                     "r26", "r27", "r28", "r29", "fr14", "fr15", "fr16", "fr17", "fr18", "fr19", "fr20",
                     "fr21", "fr22", "fr23", "fr24", "fr25", "fr26", "fr27", "fr28", "fr29", "fr30", "fr31", "cr2", "cr3", "cr4");
    return a + b + c + d + e + f + g + h + fa + fb + fc + fd + fe + ff + fg + fh + fi + fj + fk + fl + fm;
}

__attribute__((noinline)) long pid_of(void) { return (long)getppid(); }

int main(void) {
    recurse(9);
    total += (long)long_prologue(1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13);
    total += pid_of();
    return 5;
}
