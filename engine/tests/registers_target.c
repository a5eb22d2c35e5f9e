/* Known register values and a global table for the register and storage
   tests in the test machine: main prints its r1, r2 and r13, loads known
   values into r14-r16 and f14, stops, changes one byte of the table, then
   prints what r15 and f14 hold and the table's bytes. */
#include <stdio.h>

unsigned char table[64];
int counter = 5;
static const double known = 2.5;

int main(void)
{
    unsigned long r1, r2, r13, r15;
    double f14;
    int i;
    __asm__ volatile("mr %0,1\n\tmr %1,2\n\tmr %2,13" : "=r"(r1), "=r"(r2), "=r"(r13));
    for (i = 0; i < 64; i++)
        table[i] = (unsigned char)i;
    printf("r1 %lx r2 %lx r13 %lx\n", r1, r2, r13);
    fflush(stdout);
    __asm__ volatile("li 14,0x1414\n\tli 15,0x1515\n\tli 16,0x1616\n\tlfd 14,0(%0)"
                     : : "b"(&known) : "r14", "r15", "r16", "fr14");
    counter = 6; /* stop */
    table[5] = 0x5A; /* change */
    __asm__ volatile("mr %0,15" : "=r"(r15));
    __asm__ volatile("stfd 14,0(%0)" : : "b"(&f14) : "memory");
    printf("r15 %lx f14 %g\n", r15, f14); /* after */
    printf("table");
    for (i = 0; i < 24; i++)
        printf(" %02x", table[i]);
    printf("\n");
    return counter == 6 ? 0 : 1;
}
