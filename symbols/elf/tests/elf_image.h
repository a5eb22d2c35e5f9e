// ElfImage: a test's view of an ELF image's bytes, to find and change
// header, table and symbol fields (big-endian, ELF32 or ELF64).
#ifndef SYMBOLS_ELF_TESTS_ELF_IMAGE_H
#define SYMBOLS_ELF_TESTS_ELF_IMAGE_H

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/target_bytes.h"

// Holds an image's bytes in one string and reads or writes numbers in it at offsets worked out
// from the image's own headers. Methods ending in At, with section and symbol, return a byte
// offset to pass to word or setWord. Nothing is cached, so after a header field is changed, later
// calls that depend on it follow the new value. Offsets are not checked against the size, so a
// caller must ask only for fields the bytes still hold.
class ElfImage {
public:
    explicit ElfImage(std::string bytes) : bytes(std::move(bytes)) {}
    static ElfImage load(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return ElfImage(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }

    // Byte 4 is the ELF class, where 2 means 64-bit. An image too short to have it counts as
    // 32-bit.
    bool is64() const { return bytes.size() > 4 && bytes[4] == 2; }
    // The pointer goes into the string itself, so a resize or append of bytes can leave it
    // dangling.
    unsigned char* at(size_t offset) { return reinterpret_cast<unsigned char*>(&bytes[offset]); }
    const unsigned char* at(size_t offset) const { return reinterpret_cast<const unsigned char*>(&bytes[offset]); }

    unsigned long long word(size_t offset, unsigned int size) const { return target_bytes::readUnsigned(at(offset), size); }
    void setWord(size_t offset, unsigned int size, unsigned long long v) { target_bytes::writeUnsigned(at(offset), size, v); }
    unsigned int addressSize() const { return is64() ? 8 : 4; }

    // Header fields.
    unsigned long long phoff() const { return word(is64() ? 32 : 28, addressSize()); }
    unsigned long long shoff() const { return word(is64() ? 40 : 32, addressSize()); }
    size_t phentsizeAt() const { return is64() ? 54 : 42; }
    size_t phnumAt() const { return is64() ? 56 : 44; }
    size_t shentsizeAt() const { return is64() ? 58 : 46; }
    size_t shnumAt() const { return is64() ? 60 : 48; }
    size_t shstrndxAt() const { return is64() ? 62 : 50; }
    size_t phoffAt() const { return is64() ? 32 : 28; }
    size_t shoffAt() const { return is64() ? 40 : 32; }
    unsigned int phentsize() const { return static_cast<unsigned>(word(phentsizeAt(), 2)); }
    unsigned int phnum() const { return static_cast<unsigned>(word(phnumAt(), 2)); }
    unsigned int shentsize() const { return static_cast<unsigned>(word(shentsizeAt(), 2)); }
    unsigned int shnum() const { return static_cast<unsigned>(word(shnumAt(), 2)); }
    unsigned int shstrndx() const { return static_cast<unsigned>(word(shstrndxAt(), 2)); }

    // Section header i and its fields.
    size_t section(unsigned int i) const { return static_cast<size_t>(shoff()) + static_cast<size_t>(i) * shentsize(); }
    size_t nameAt(unsigned int i) const { return section(i); }
    size_t addrAt(unsigned int i) const { return section(i) + (is64() ? 16 : 12); }
    size_t offsetAt(unsigned int i) const { return section(i) + (is64() ? 24 : 16); }
    size_t sizeAt(unsigned int i) const { return section(i) + (is64() ? 32 : 20); }
    unsigned long long sectionOffset(unsigned int i) const { return word(offsetAt(i), addressSize()); }
    unsigned long long sectionSize(unsigned int i) const { return word(sizeAt(i), addressSize()); }
    unsigned long long sectionAddress(unsigned int i) const { return word(addrAt(i), addressSize()); }
    std::string sectionName(unsigned int i) const {
        const size_t names = static_cast<size_t>(sectionOffset(shstrndx()));
        // The name ends at the first zero byte from there on, even if that byte lies beyond the
        // name table.
        return std::string(reinterpret_cast<const char*>(at(names + word(nameAt(i), 4))));
    }
    // The index of the section of that name; 0 when none.
    unsigned int find(const std::string& name) const {
        // Section 0 is ELF's null entry, so skipping it frees 0 to mean "none". With duplicate
        // names the lowest index wins.
        for (unsigned int i = 1; i < shnum(); ++i)
            if (sectionName(i) == name) return i;
        return 0;
    }
    unsigned int symbolSize() const { return is64() ? 24 : 16; }
    // Fields of symbol k of the table in section s.
    size_t symbol(unsigned int s, unsigned int k) const {
        return static_cast<size_t>(sectionOffset(s)) + static_cast<size_t>(k) * symbolSize();
    }
    // The two layouts order the fields differently: ELF64 puts the section index before the value
    // and size, ELF32 after them.
    size_t symbolShndxAt(unsigned int s, unsigned int k) const { return symbol(s, k) + (is64() ? 6 : 14); }
    // Division drops a partial symbol at the end: 37 bytes of 16-byte symbols count as 2.
    unsigned int symbolCount(unsigned int s) const { return static_cast<unsigned>(sectionSize(s) / symbolSize()); }

    std::string bytes;
};

#endif
