/* A debuggee of linux_probe that leaves two calls through longjmp: once
   traced main calls middle, whose callee jumps back to the setjmp in main;
   the second return of setjmp ends the program with status 7. */
#include "wait_for_tracer.h"
#include <setjmp.h>
#include <stdio.h>
#include <unistd.h>

static jmp_buf buffer;

__attribute__((noinline)) void jumper(int value) { longjmp(buffer, value); }

__attribute__((noinline)) void middle(int value) {
    jumper(value);
    puts("not reached");
}

int main(void) {
    wait_for_tracer();
    if (setjmp(buffer) == 0) middle(1);
    return 7;
}
