/* Run set-uid by the kicker tests: asks the kicker to start the engine and
   prints the result. */
#include <stdio.h>

#include "kicker/kicker.h"

/* A set-uid program cannot be traced, so the leak checker cannot run. */
const char* __asan_default_options(void);
const char* __asan_default_options(void)
{
    return "detect_leaks=0";
}

int main(void)
{
    printf("%d\n", _debug_attach(0, 0, 0));
    return 0;
}
