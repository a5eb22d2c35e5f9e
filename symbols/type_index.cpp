/*
 * Gives the size in bytes of a type index. An index with a table asks that table; one without is a
 * primitive code, looked up in an array that is filled on first use.
 */
#include "symbols/rdr_type_index.h"

#include "symbols/rdr_debug_type_table.h"

namespace {

const unsigned kCodes = 256;

unsigned primitiveSizes[kCodes];

unsigned sizeOfCode(unsigned c) {
    // This test comes before the switch and wins over it: 0xA2 and 0x20 both give 4.
    if ((c & 0x20) != 0) return 4;
    switch (c) {
        case 0x80: case 0x84: case 0x90: case 0x94:
            return 1;
        case 0x81: case 0x85: case 0x91: case 0x95: case 0x98:
            return 2;
        case 0x99:
            return 3;
        case 0x82: case 0x86: case 0x88: case 0x92: case 0x96: case 0x9A:
            return 4;
        case 0x89: case 0x8C: case 0x9B: case 0x9C: case 0x9D:
            return 8;
        case 0x8A: case 0x8D:
            return 16;
        case 0x8E:
            return 32;
        default:
            return 0;
    }
}

// Filled once; entry 0x80 (always 1) says the table is filled. Two threads
// that fill it at once write the same values.
void fillSizes() {
    for (unsigned c = 0; c < kCodes; ++c) __atomic_store_n(&primitiveSizes[c], sizeOfCode(c), __ATOMIC_RELAXED);
}

}  // namespace

unsigned int _TYPE_INDEX::primitiveSize(unsigned int code) {
    // Keeps the array index in range. The 0 returned here is the same answer that a code without a
    // known size gets.
    if (code == 0 || code >= kCodes) return 0;
    if (__atomic_load_n(&primitiveSizes[0x80], __ATOMIC_RELAXED) == 0) fillSizes();
    return __atomic_load_n(&primitiveSizes[code], __ATOMIC_RELAXED);
}

unsigned int _TYPE_INDEX::__typeSize(const _TYPE_INDEX& type) {
    if (type.table != nullptr) return type.table->get_type_size(type);
    return primitiveSize(type.code);
}
