/* The debuggee of linux_probe: once traced it calls probe with known
   arguments (k, 2k, k + 0.5) as often as its argument says (3 when none),
   then ends with status 3. */
#include "wait_for_tracer.h"
#include <stdlib.h>
#include <unistd.h>

volatile double total;

__attribute__((noinline)) double probe(int a, int b, double f) { return a + b + f; }

int main(int argc, char **argv) {
    long n = argc > 1 ? atol(argv[1]) : 3;
    wait_for_tracer();
    for (long k = 1; k <= n; ++k) total += probe((int)k, (int)(2 * k), (double)k + 0.5);
    return 3;
}
