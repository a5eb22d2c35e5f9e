/* The second unit of parts_target. */
unsigned long count_on(unsigned long n) {
    unsigned long next = n;
    next = next + 2;
    return next;
}
