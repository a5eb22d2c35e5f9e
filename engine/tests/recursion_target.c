/* A recursion three deep for the stack tests: main calls depth(2), which
   calls depth(1), which calls depth(0), which counts to the limit given
   (first argument) before all return. */
#include <stdio.h>
#include <stdlib.h>

static volatile long counted;

static int depth(int n, long limit) {
    int below = 0;
    if (n > 0)
        below = depth(n - 1, limit) + 1; /* call */
    else
        for (counted = 0; counted < limit; ++counted) continue; /* stop */
    return below; /* back */
}

int main(int argc, char** argv) {
    const long limit = argc > 1 ? atol(argv[1]) : 1;
    int result = depth(2, limit); /* outer call */
    printf("depth %d\n", result);
    return result == 2 ? 0 : 1;
}
