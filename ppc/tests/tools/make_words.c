/* Writes the instruction words of the disassembler's sweep and random
   tests as big-endian binary files: make_words <sweep file> <random file>. */
#include <stdio.h>
#include <stdlib.h>

static unsigned state = 0x2545F491u;

static unsigned next(void) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

static void put(FILE* f, unsigned w) {
    unsigned char b[4] = {(unsigned char)(w >> 24), (unsigned char)(w >> 16),
                          (unsigned char)(w >> 8), (unsigned char)w};
    fwrite(b, 1, 4, f);
}

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    FILE* sweep = fopen(argv[1], "wb");
    FILE* random = fopen(argv[2], "wb");
    if (!sweep || !random) return 1;
    /* Every primary opcode with every value of the low 11 bits (which hold
       all extended opcodes), once with the other fields zero and once with
       random ones. */
    for (unsigned op = 0; op < 64; ++op)
        for (unsigned low = 0; low < 2048; ++low) {
            put(sweep, op << 26 | low);
            put(sweep, op << 26 | (next() & 0x03FFF800u) | low);
        }
    /* The branch opcodes with every branch-option value. */
    for (unsigned op = 16; op <= 19; ++op)
        for (unsigned bo = 0; bo < 32; ++bo)
            for (unsigned low = 0; low < 2048; low += (op == 19 ? 1 : 509)) {
                put(sweep, op << 26 | bo << 21 | low);
                put(sweep, op << 26 | bo << 21 | (next() & 0x001FF800u) | low);
            }
    state = 0x12345678u;
    for (unsigned i = 0; i < 1000000; ++i) put(random, next());
    return fclose(sweep) != 0 || fclose(random) != 0;
}
