/* The debuggee of the stack-walk test: main calls outer, outer calls
   middle, middle calls inner; inner passes the label stack_stop with its
   frame set up, three times, then the program ends with status 3. */
#include "wait_for_tracer.h"
#include <unistd.h>

volatile long total;

__attribute__((noinline)) void sink(long n) { total += n; }

__attribute__((noinline)) void inner(long n) {
    total += n;
    __asm__ volatile(".globl stack_stop\nstack_stop:");
    sink(n);
}

__attribute__((noinline)) void middle(long n) {
    inner(n + 1);
    total += 2;
}

__attribute__((noinline)) void outer(long n) {
    middle(n + 1);
    total += 3;
}

int main(void) {
    wait_for_tracer();
    for (long k = 0; k < 3; ++k) outer(k);
    return 3;
}
