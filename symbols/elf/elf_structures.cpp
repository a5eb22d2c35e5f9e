/*
 * Checks an ELF image's identification bytes and looks up symbol names and name hashes through
 * views that point into the caller's buffers. Comparison and hashing both go through name(), so a
 * key and a table symbol with equal text compare and hash alike.
 */
#include "symbols/elf/elf_structures.h"

#include "symbols/string_heap.h"

void ELF_Header::check(const unsigned char* bytes) {
    bytes_ = bytes;
    valid_ = 0;
    is64_ = 0;
    if (bytes == nullptr) return;
    if (bytes[0] != 0x7f || bytes[1] != 'E' || bytes[2] != 'L' || bytes[3] != 'F') return;
    if (bytes[4] != 1 && bytes[4] != 2) return;
    if (bytes[6] != 1) return;
    // ELFDATA2MSB only: the image is decoded in its own (big-endian) order
    // on any host, which on the big-endian target is the host's order.
    if (bytes[5] != 2) return;
    is64_ = bytes[4] == 2 ? 1 : 0;
    valid_ = 1;
}

const char* elf_table_text(const unsigned char* table, unsigned int size, std::uint32_t offset) {
    if (table == nullptr || offset >= size) return IRDR_EmptyString;
    const char* text = reinterpret_cast<const char*>(table) + offset;
    // A table ending in a zero byte terminates whatever text starts inside it, so the scan is
    // needed only for other tables.
    if (table[size - 1] != 0 && std::memchr(text, 0, size - offset) == nullptr) return IRDR_EmptyString;
    return text;
}

const char* Elf_Sym::name() const {
    if (key_) return reinterpret_cast<const char*>(strtab_);
    return elf_table_text(strtab_, strtabSize_, st_name());
}

const unsigned char* Elf_Sym::increment(unsigned int n) {
    if (entry_ != nullptr) entry_ += static_cast<unsigned long>(n == 0 ? 1 : n) * entrySize();
    return entry_;
}

int Elf_Sym::compareNames(const Elf_Sym& other) const { return std::strcmp(name(), other.name()); }

unsigned int Elf_Sym::hashValue() const {
    unsigned char b[4] = {0, 0, 0, 0};
    int slot = 3;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name()); *p != 0; ++p) {
        b[slot] = static_cast<unsigned char>(b[slot] + *p);
        // The slots run 3, 2, 1, 3 and each sum wraps at 256: "abcd" gives 0x6362c5, its low byte
        // being 97 + 100.
        slot = slot == 1 ? 3 : slot - 1;
    }
    return (unsigned{b[1]} << 16) | (unsigned{b[2]} << 8) | b[3];
}
